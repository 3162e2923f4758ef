#pragma once

// What the AVX2 kernel units share: the attribute that compiles a function
// for AVX2 (the units run it only after the processor has said that it has
// it) and the unaligned loads and stores. Included by those units only.

#include <immintrin.h>

#define PVRTC_AVX2 __attribute__((target("avx2")))

namespace Ostrel {
namespace Internal {
namespace Avx2 {

PVRTC_AVX2 inline __m256i Load256(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

PVRTC_AVX2 inline void Store256(void* p, __m256i x)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), x);
}

inline __m128i Load128(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void Store128(void* p, __m128i x)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), x);
}

}  // namespace Avx2
}  // namespace Internal
}  // namespace Ostrel
