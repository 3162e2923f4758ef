// The refining search's kernels in SSE2 (Refine4BppKernels.h), eight pixels'
// 16-bit values or four pixels' float errors a register. A difference d of
// 16-bit lanes is squared exactly as the multiply-add of the pairs (d, 0).

#include "pvrtc/kernels/Refine4BppKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__)

namespace {

// Computes the same errors and sums as the portable set, several pixels at a time. Ends and Middle
// work on eight 16-bit lanes and hand their differences to StoreSquares, which widens them to
// floats; Least then reads such rows four lanes at a time through LeastOf and LeastAt. The loops
// have no tail, which relies on REFINE_PIXELS and REFINE_OWN_PIXELS being multiples of 8 and 4.
// Loads and stores of the caller's rows are unaligned, so those arrays need no special alignment.
inline __m128i Load(const std::int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128 LoadMask(const std::int32_t* p)
{
    return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The squares of eight 16-bit differences as floats.
inline void StoreSquares(__m128i d, float* out)
{
    const __m128i zero = _mm_setzero_si128();
    // Zero, not the sign, fills each pair's upper half: a difference of -3 becomes (-3, 0) and
    // gives 9 + 0, where sign extension would give (-3, -1) and 10.
    const __m128i low = _mm_unpacklo_epi16(d, zero), high = _mm_unpackhi_epi16(d, zero);
    _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_madd_epi16(low, low)));
    _mm_storeu_ps(out + 4, _mm_cvtepi32_ps(_mm_madd_epi16(high, high)));
}

void Ends(const std::int16_t* sum, const std::int16_t* share, int delta, const std::int16_t* target, std::int16_t* end,
          float* error)
{
    const __m128i steps = _mm_set1_epi16(static_cast<std::int16_t>(delta));
    for (int i = 0; i < REFINE_PIXELS; i += 8) {
        // The multiply keeps the low 16 bits of each product, as the portable loop's cast to 16
        // bits does, so negative deltas work too.
        const __m128i s = _mm_add_epi16(Load(sum + i), _mm_mullo_epi16(Load(share + i), steps));
        const __m128i e = _mm_add_epi16(_mm_srai_epi16(s, 1), _mm_srai_epi16(s, 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end + i), e);
        StoreSquares(_mm_sub_epi16(Load(target + i), e), error + i);
    }
}

void Middle(const std::int16_t* endA, const std::int16_t* endB, const std::int16_t* target,
            float (*out)[REFINE_PIXELS])
{
    for (int i = 0; i < REFINE_PIXELS; i += 8) {
        const __m128i a = Load(endA + i), b = Load(endB + i), t = Load(target + i);
        for (int w = 0; w < 3; ++w) {
            const __m128i wb = _mm_set1_epi16(static_cast<std::int16_t>(3 + w));
            const __m128i wa = _mm_set1_epi16(static_cast<std::int16_t>(5 - w));
            // With ends of 0 to 255 and weights adding up to 8, the sum is at most 2040, well
            // inside a signed 16-bit lane.
            const __m128i value = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 3);
            StoreSquares(_mm_sub_epi16(t, value), out[w] + i);
        }
    }
}

// The five weights' errors of the four pixels at lane i, with the least
// at the weights of mode 0 and of mode 1.
template <int TERMS>
inline void LeastAt(const RefineRows* const rows[3], int i, __m128& best0, __m128& best1)
{
    __m128 t[REFINE_CODE_WEIGHTS];
    for (int w = 0; w < REFINE_CODE_WEIGHTS; ++w) {
        t[w] = _mm_add_ps(_mm_loadu_ps((*rows[0])[w] + i), _mm_loadu_ps((*rows[1])[w] + i));
        if (TERMS == 3) t[w] = _mm_add_ps(t[w], _mm_loadu_ps((*rows[2])[w] + i));
    }
    const __m128 ends = _mm_min_ps(t[0], t[4]);
    best0 = _mm_min_ps(ends, _mm_min_ps(t[1], t[3]));
    best1 = _mm_min_ps(ends, t[2]);
}

// Adds the four lanes of v; the order does not matter while the partial sums are integers a float
// holds exactly.
inline float Total(__m128 v)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// TERMS is fixed at compile time, so the test for a third channel costs nothing inside the loop.
// The own block has its own loop and needs no mask.
template <int TERMS>
void LeastOf(const RefineRows* const rows[3], const std::int32_t* mode1, float sums[3])
{
    __m128 others = _mm_setzero_ps(), own0 = _mm_setzero_ps(), own1 = _mm_setzero_ps();
    __m128 best0, best1;
    for (int i = 0; i < REFINE_OWN_PIXELS; i += 4) {
        LeastAt<TERMS>(rows, i, best0, best1);
        own0 = _mm_add_ps(own0, best0);
        own1 = _mm_add_ps(own1, best1);
    }
    for (int i = REFINE_OWN_PIXELS; i < REFINE_PIXELS; i += 4) {
        LeastAt<TERMS>(rows, i, best0, best1);
        const __m128 modeMask = LoadMask(mode1 + i);
        // Picks best1 where the mask is set and best0 elsewhere, bit by bit. Each mask lane must
        // therefore be all ones or all zeros: a plain 1 would mix bits of the two floats.
        others = _mm_add_ps(others, _mm_or_ps(_mm_andnot_ps(modeMask, best0), _mm_and_ps(modeMask, best1)));
    }
    sums[0] = Total(others);
    sums[1] = Total(own0);
    sums[2] = Total(own1);
}

void Least(const RefineRows* const rows[3], int terms, const std::int32_t* mode1, float sums[3])
{
    // Every count other than 3 is taken as two channels.
    if (terms == 3) {
        LeastOf<3>(rows, mode1, sums);
    } else {
        LeastOf<2>(rows, mode1, sums);
    }
}

constexpr RefineKernels SSE2 = {"sse2", Ends, Middle, Least};

}  // namespace

const RefineKernels* Sse2RefineKernels()
{
    // No check of the processor is needed, as the whole build is already compiled for SSE2 here.
    return &SSE2;
}

#else

const RefineKernels* Sse2RefineKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
