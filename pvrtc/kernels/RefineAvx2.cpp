// The refining search's kernels in AVX2 (RefineKernels.h), which run only
// after the processor has said that it has it: eight pixels a register, their
// 16-bit values worked out in one SSE register and their squares and float
// errors in one AVX register. A difference d is squared exactly as the
// multiply-add of the pairs (d, 0) of its zero-extended lanes.

#include "pvrtc/kernels/RefineKernels.h"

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

PVRTC_AVX2 void Middle(const std::int16_t* endA, const std::int16_t* endB, const std::int16_t* target,
                       float (*out)[REFINE_PIXELS])
{
    for (int i = 0; i < REFINE_PIXELS; i += 8) {
        const __m128i a = Load(endA + i), b = Load(endB + i), t = Load(target + i);
        for (int w = 0; w < 3; ++w) {
            const __m128i wb = _mm_set1_epi16(static_cast<std::int16_t>(3 + w));
            const __m128i wa = _mm_set1_epi16(static_cast<std::int16_t>(5 - w));
            const __m128i value = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 3);
            StoreSquares(_mm_sub_epi16(t, value), out[w] + i);
        }
    }
}

template <int TERMS>
PVRTC_AVX2 void LeastOf(const RefineRows* const rows[3], const std::int32_t* own, const std::int32_t* mode1, float sums[3])
{
    __m256 others = _mm256_setzero_ps(), own0 = _mm256_setzero_ps(), own1 = _mm256_setzero_ps();
    for (int i = 0; i < REFINE_PIXELS; i += 8) {
        __m256 t[REFINE_CODE_WEIGHTS];
        for (int w = 0; w < REFINE_CODE_WEIGHTS; ++w) {
            t[w] = _mm256_add_ps(_mm256_loadu_ps((*rows[0])[w] + i), _mm256_loadu_ps((*rows[1])[w] + i));
            if (TERMS == 3) t[w] = _mm256_add_ps(t[w], _mm256_loadu_ps((*rows[2])[w] + i));
        }
        const __m256 ends = _mm256_min_ps(t[0], t[4]);
        const __m256 best0 = _mm256_min_ps(ends, _mm256_min_ps(t[1], t[3]));
        const __m256 best1 = _mm256_min_ps(ends, t[2]);
        const __m256 ownMask = LoadMask(own + i), modeMask = LoadMask(mode1 + i);
        const __m256 best = _mm256_blendv_ps(best0, best1, modeMask);
        others = _mm256_add_ps(others, _mm256_andnot_ps(ownMask, best));
        own0 = _mm256_add_ps(own0, _mm256_and_ps(ownMask, best0));
        own1 = _mm256_add_ps(own1, _mm256_and_ps(ownMask, best1));
    }
    alignas(32) float lanes[3][8];
    _mm256_store_ps(lanes[0], others);
    _mm256_store_ps(lanes[1], own0);
    _mm256_store_ps(lanes[2], own1);
    for (int s = 0; s < 3; ++s) {
        float sum = 0;
        for (int k = 0; k < 8; ++k) sum += lanes[s][k];
        sums[s] = sum;
    }
}

PVRTC_AVX2 void Least(const RefineRows* const rows[3], int terms, const std::int32_t* own, const std::int32_t* mode1,
                      float sums[3])
{
    if (terms == 3) {
        LeastOf<3>(rows, own, mode1, sums);
    } else {
        LeastOf<2>(rows, own, mode1, sums);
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
