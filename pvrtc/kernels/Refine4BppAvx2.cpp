// The refining search's kernels in AVX2 (Refine4BppKernels.h), which run only
// after the processor has said that it has it: eight pixels a register, their
// 16-bit values worked out in one SSE register and their squares and float
// errors in one AVX register. A difference d is squared exactly as the
// multiply-add of the pairs (d, 0) of its zero-extended lanes.

#include "pvrtc/kernels/Refine4BppKernels.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include "pvrtc/kernels/Avx2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)

namespace {

using namespace Avx2;

inline __m128i Load(const std::int16_t* p)
{
    return Load128(p);
}

PVRTC_AVX2 inline __m256 LoadMask(const std::int32_t* p)
{
    return _mm256_castsi256_ps(Load256(p));
}

// The squares of eight 16-bit differences as floats.
PVRTC_AVX2 inline void StoreSquares(__m128i d, float* out)
{
    const __m256i wide = _mm256_cvtepu16_epi32(d);
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_madd_epi16(wide, wide)));
}

PVRTC_AVX2 void Ends(const std::int16_t* sum, const std::int16_t* share, int delta, const std::int16_t* target,
                     std::int16_t* end, float* error)
{
    const __m128i steps = _mm_set1_epi16(static_cast<std::int16_t>(delta));
    for (int i = 0; i < REFINE_PIXELS; i += 8) {
        const __m128i s = _mm_add_epi16(Load(sum + i), _mm_mullo_epi16(Load(share + i), steps));
        const __m128i e = _mm_add_epi16(_mm_srai_epi16(s, 1), _mm_srai_epi16(s, 6));
        Store128(end + i, e);
        StoreSquares(_mm_sub_epi16(Load(target + i), e), error + i);
    }
}

// Middle weights 16 pixels a register, and the last 8 in one SSE
// register: with s = a + b and d = a - b, 5a + 3b = 4s + d, 4a + 4b = 4s and
// 3a + 5b = 4s - d. Ends and targets are 8-bit values, so each difference
// is at most 255 either way and its square a 16-bit lane's low product.
PVRTC_AVX2 void Middle(const std::int16_t* endA, const std::int16_t* endB, const std::int16_t* target,
                       float (*out)[REFINE_PIXELS])
{
    int i = 0;
    for (; i + 16 <= REFINE_PIXELS; i += 16) {
        const __m256i a = Load256(endA + i), b = Load256(endB + i), t = Load256(target + i);
        const __m256i four = _mm256_slli_epi16(_mm256_add_epi16(a, b), 2), apart = _mm256_sub_epi16(a, b);
        const __m256i values[3] = {_mm256_add_epi16(four, apart), four, _mm256_sub_epi16(four, apart)};
        for (int w = 0; w < 3; ++w) {
            const __m256i d = _mm256_sub_epi16(t, _mm256_srai_epi16(values[w], 3));
            const __m256i squares = _mm256_mullo_epi16(d, d);
            _mm256_storeu_ps(out[w] + i, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(squares))));
            _mm256_storeu_ps(out[w] + i + 8,
                             _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(squares, 1))));
        }
    }
    for (; i < REFINE_PIXELS; i += 8) {
        const __m128i a = Load(endA + i), b = Load(endB + i), t = Load(target + i);
        const __m128i four = _mm_slli_epi16(_mm_add_epi16(a, b), 2), apart = _mm_sub_epi16(a, b);
        const __m128i values[3] = {_mm_add_epi16(four, apart), four, _mm_sub_epi16(four, apart)};
        for (int w = 0; w < 3; ++w) {
            const __m128i d = _mm_sub_epi16(t, _mm_srai_epi16(values[w], 3));
            const __m128i squares = _mm_mullo_epi16(d, d);
            _mm256_storeu_ps(out[w] + i, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(squares)));
        }
    }
}

// The five weights' errors of the eight pixels at lane i, with the least
// at the weights of mode 0 and of mode 1.
template <int TERMS>
PVRTC_AVX2 inline void LeastAt(const RefineRows* const rows[3], int i, __m256& best0, __m256& best1)
{
    __m256 t[REFINE_CODE_WEIGHTS];
    for (int w = 0; w < REFINE_CODE_WEIGHTS; ++w) {
        t[w] = _mm256_add_ps(_mm256_loadu_ps((*rows[0])[w] + i), _mm256_loadu_ps((*rows[1])[w] + i));
        if (TERMS == 3) t[w] = _mm256_add_ps(t[w], _mm256_loadu_ps((*rows[2])[w] + i));
    }
    const __m256 ends = _mm256_min_ps(t[0], t[4]);
    best0 = _mm256_min_ps(ends, _mm256_min_ps(t[1], t[3]));
    best1 = _mm256_min_ps(ends, t[2]);
}

template <int TERMS>
PVRTC_AVX2 void LeastOf(const RefineRows* const rows[3], const std::int32_t* mode1, float sums[3])
{
    __m256 others = _mm256_setzero_ps(), own0 = _mm256_setzero_ps(), own1 = _mm256_setzero_ps();
    __m256 best0, best1;
    for (int i = 0; i < REFINE_OWN_PIXELS; i += 8) {
        LeastAt<TERMS>(rows, i, best0, best1);
        own0 = _mm256_add_ps(own0, best0);
        own1 = _mm256_add_ps(own1, best1);
    }
    for (int i = REFINE_OWN_PIXELS; i < REFINE_PIXELS; i += 8) {
        LeastAt<TERMS>(rows, i, best0, best1);
        others = _mm256_add_ps(others, _mm256_blendv_ps(best0, best1, LoadMask(mode1 + i)));
    }
    // The three sums' lanes added pairwise: (others, own0, own1, 0) in each
    // half, then the halves.
    const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(others, own0), _mm256_hadd_ps(own1, _mm256_setzero_ps()));
    const __m128 total = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, total);
    sums[0] = lanes[0];
    sums[1] = lanes[1];
    sums[2] = lanes[2];
}

PVRTC_AVX2 void Least(const RefineRows* const rows[3], int terms, const std::int32_t* mode1, float sums[3])
{
    if (terms == 3) {
        LeastOf<3>(rows, mode1, sums);
    } else {
        LeastOf<2>(rows, mode1, sums);
    }
}

constexpr RefineKernels AVX2 = {"avx2", Ends, Middle, Least};

}  // namespace

const RefineKernels* Avx2RefineKernels()
{
    return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

#else

const RefineKernels* Avx2RefineKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
