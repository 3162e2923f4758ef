#pragma once

// What the fast encoder's AVX2 kernel units share (included by them only):
// colours A8 and B8 of a pixel as the hardware blend works them out (the
// pair of shifts as high halves of products, or shifts and adds), packed to
// bytes, A and B of a channel side by side, so that one byte multiply-add by
// (-1, 1) gives B8 - A8 and one by (8 - w, w) a decoded channel; the
// targets in the same lanes; and the functions by which each unit puts its
// kernels into the set (FastEncodeAvx2.cpp). Each kernel follows the
// portable one of the same name (FastEncodePortable.cpp).

#include "pvrtc/kernels/FastEncodeKernels.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define PVRTC_FAST_AVX2

#include <immintrin.h>

#include "pvrtc/kernels/Avx2Parts.h"
#include "pvrtc/kernels/HardwareKernels.h"

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

using namespace Avx2;

// The 4 target pixels (16 bytes) with channels widened to 16 bits: pixels 0 and 2
// in the low half, 1 and 3 in the high (the order of two pixel columns
// of colours packed to bytes, FourTargets' order in what follows).
PVRTC_AVX2 inline __m256i FourTargets(const unsigned char* pixels)
{
    const __m256i t = _mm256_broadcastsi128_si256(Load128(pixels));
    const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 4, -1, 5, -1, 6,
                                            -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    return _mm256_shuffle_epi8(t, spread);
}

// Colours A8 and B8 of two pixel columns (colour lanes; alpha left out)
// for the band row k, which mixes its upscaled rows with weights 4 - k, k:
// shifts and adds instead of products.
template <int K>
PVRTC_AVX2 inline __m256i BandEight(const std::uint16_t* first, const std::uint16_t* second)
{
    const __m256i f = Load256(first);
    // v = (4 - K) first + K second; then (v >> 1) + (v >> 6).
    if (K == 0) return _mm256_add_epi16(_mm256_slli_epi16(f, 1), _mm256_srli_epi16(f, 4));
    const __m256i s = Load256(second);
    if (K == 2) {
        const __m256i h = _mm256_add_epi16(f, s);
        return _mm256_add_epi16(h, _mm256_srli_epi16(h, 5));
    }
    const __m256i v = K == 1 ? _mm256_add_epi16(_mm256_add_epi16(f, _mm256_slli_epi16(f, 1)), s)
                             : _mm256_add_epi16(_mm256_add_epi16(s, _mm256_slli_epi16(s, 1)), f);
    return _mm256_add_epi16(_mm256_srli_epi16(v, 1), _mm256_srli_epi16(v, 6));
}

// (8 - w, w) byte pairs.
PVRTC_AVX2 inline __m256i WeightPairs(int w)
{
    return _mm256_set1_epi16(static_cast<short>((8 - w) | w << 8));
}

// Colours in the 16-bit lanes of FourTargets as the error weighs them:
// (c a) >> 5 for colours, 8 a for alpha.
PVRTC_AVX2 inline __m256i Premultiplied(__m256i v)
{
    // Factors a for the colour lanes and 256 for alpha ((a 256) >> 5 = 8 a).
    const __m256i alphaToColors = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, -128, -128, 14, 15, 14, 15, 14, 15, -128, -128, 6,
                                                   7, 6, 7, 6, 7, -128, -128, 14, 15, 14, 15, 14, 15, -128, -128);
    const __m256i alphaFactor = _mm256_setr_epi16(0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0, 256);
    const __m256i factors = _mm256_or_si256(_mm256_shuffle_epi8(v, alphaToColors), alphaFactor);
    return _mm256_srli_epi16(_mm256_mullo_epi16(v, factors), 5);
}

// (8 - w, w) byte pairs in the colour lanes, (8, 8) in the alpha lanes.
PVRTC_AVX2 inline __m256i ColourWeightPairs(int w)
{
    const short c = static_cast<short>((8 - w) | w << 8), a = 8 | 8 << 8;
    return _mm256_setr_epi16(c, c, c, a, c, c, c, a, c, c, c, a, c, c, c, a);
}

// Byte indices that put byte `at` of each pixel's 8 (in the 16-bit lanes of
// FourTargets) into the high byte of all 4 of its lanes, the low bytes 0.
PVRTC_AVX2 inline __m256i HighBytesOf(int at)
{
    const char p = static_cast<char>(at), q = static_cast<char>(at + 8), z = -128;
    return _mm256_setr_epi8(z, p, z, p, z, p, z, p, z, q, z, q, z, q, z, q, z, p, z, p, z, p, z, p, z, q, z, q, z, q,
                            z, q);
}

// A translucent decoded pixel premultiplied by one product's high half:
// x = 8 d (the colour lanes' (8 - w) A8 + w B8 with its low 3 bits cleared,
// or as they are where w is 0 or 8) in the lanes of colours `marked` (as
// MarkAlpha leaves them) weighed by `weights` (ColourWeightPairs), times
// y = 256 da (the decoded alpha, byte `alphaOf` of `alphas`, put into the
// high byte of each lane: HighBytesOf), over 2^16: (d da) >> 5 in the
// colour lanes and 8 da in the alpha lane, whose x is 2048: the lanes of
// Premultiplied.
PVRTC_AVX2 inline __m256i PremultipliedAt(__m256i marked, __m256i weights, bool whole, __m256i alphas, __m256i alphaOf)
{
    __m256i eight = _mm256_maddubs_epi16(marked, weights);
    if (!whole) eight = _mm256_and_si256(eight, _mm256_set1_epi16(static_cast<short>(0xFFF8)));
    return _mm256_mulhi_epu16(eight, _mm256_shuffle_epi8(alphas, alphaOf));
}

// Colours A8 and B8 packed to bytes with the alpha lanes' pair made (255,
// 1): weighed (8, 8) they give 2048.
PVRTC_AVX2 inline __m256i MarkAlpha(__m256i colors)
{
    return _mm256_blend_epi16(colors, _mm256_set1_epi16(static_cast<short>(255 | 1 << 8)), 0x88);
}

// The alpha decoded at the weights 3, 5 and 4 from colours A8 and B8
// packed to bytes: lanes 0, 1, 2 of each pixel's 4 (bytes 0, 2, 4 of its
// 8), lane 3 0.
PVRTC_AVX2 inline __m256i DecodedAlphas(__m256i colors)
{
    // The alpha pair (A8, B8) into every lane of its pixel, and the weights.
    const __m256i alphaPairs = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                                7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i weights = _mm256_setr_epi16(5 | 3 << 8, 3 | 5 << 8, 4 | 4 << 8, 0, 5 | 3 << 8, 3 | 5 << 8,
                                              4 | 4 << 8, 0, 5 | 3 << 8, 3 | 5 << 8, 4 | 4 << 8, 0, 5 | 3 << 8,
                                              3 | 5 << 8, 4 | 4 << 8, 0);
    return _mm256_srli_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(colors, alphaPairs), weights), 3);
}

// The kernels of each unit put into `set`.
void SetModulation4(FastEncodeKernels& set);  // FastEncodeAvx2Modulation4.cpp
void SetModulation2(FastEncodeKernels& set);  // FastEncodeAvx2Modulation2.cpp
void SetBands(FastEncodeKernels& set);        // FastEncodeAvx2Bands.cpp
void SetWordSums(FastEncodeKernels& set);     // FastEncodeAvx2WordSums.cpp
void SetStats(FastEncodeKernels& set);        // FastEncodeAvx2Stats.cpp
void SetColors(FastEncodeKernels& set);       // FastEncodeAvx2Colors.cpp

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
