#pragma once

// The SSE2 kernels and the helpers that the AVX2 kernels share with them:
// included by the two kernel units only. Each follows the portable kernel of
// the same name (PortableKernels.cpp) step by step, with the channels of one
// to four pixels side by side in 16-bit lanes:
//
// - every endpoint value is at most 16 * 255 and every blend w0 * ca + w1 * cb
//   at most 8 * 16 * 255, so 16-bit lanes hold them exactly;
// - the encoder's dot products of differences (at most 4 * 4080^2, times 16)
//   are formed in 32-bit lanes by multiply-add of 16-bit pairs;
// - a modulation word is put together from comparison masks: with m1, m2, m3
//   the three tests of the threshold (m3 implies m2 implies m1, as the length
//   is never negative), the value's low bit is m1 ^ m2 ^ m3 and its high bit m2.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "pvrtc/BitScale.h"
#include "pvrtc/MortonTable.h"
#include "pvrtc/kernels/Kernels.h"

namespace Ostrel {
namespace Internal {
namespace Sse2 {

// Unaligned loads and stores of 16 bytes, and a per-bit choice.
inline __m128i Load128(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void Store128(void* p, __m128i x)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), x);
}

// Where mask, b; else a.
inline __m128i Select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
}

// Puts bit k of each 16-bit mask at bit 2k (low) and 2k + 1 (high).
inline std::uint32_t Interleave(unsigned low, unsigned high)
{
    auto spread = [](unsigned bits) {
        return static_cast<std::uint32_t>(Data::MORTON_TABLE[bits & 0xFF]) |
               static_cast<std::uint32_t>(Data::MORTON_TABLE[(bits >> 8) & 0xFF]) << 16;
    };
    return spread(low) | spread(high) << 1;
}

// The 16 bytes from `p`, or as many of them as come before `end` followed
// by zeros.
inline __m128i LoadRow(const unsigned char* p, const unsigned char* end)
{
    if (end - p >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned char bytes[16] = {};
    std::memcpy(bytes, p, static_cast<std::size_t>(end - p));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Four 3-byte pixels (the first 12 bytes) as four 4-byte ones whose fourth
// byte is left over from the next pixel.
inline __m128i WidenRgb(__m128i x)
{
    const __m128i p01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    return _mm_unpacklo_epi64(p01, p23);
}

// One pixel row of a block as 4-byte pixels.
template <int BytesPerPixel>
inline __m128i LoadPixels(const unsigned char* p, const unsigned char* end)
{
    if (BytesPerPixel == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return WidenRgb(LoadRow(p, end));
}

// Four 4-byte pixels as 3-byte ones in the first 12 bytes, the rest 0.
inline __m128i NarrowToRgb(__m128i x)
{
    const __m128i rgb = _mm_and_si128(x, _mm_set1_epi32(0x00FFFFFF));
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(rgb, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(_mm_srli_epi64(rgb, 32), 24));
    const __m128i first = _mm_and_si128(pairs, _mm_set_epi32(0, 0, 0xFFFF, -1));
    const __m128i second =
        _mm_and_si128(_mm_srli_si128(pairs, 2), _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0));
    return _mm_or_si128(first, second);
}

// Stores the first 12 bytes of x; all 16 where the 4 after them are written
// again later, only 12 at the end of a run.
inline void StoreRgb(unsigned char* p, __m128i x, bool last)
{
    if (!last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
    std::memcpy(p + 8, &tail, 4);
}

// Minimum and maximum over the 4 pixels of each 16 bytes, in all 4 pixels.
inline __m128i MinimumOfPixels(__m128i x)
{
    x = _mm_min_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_min_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
}

inline __m128i MaximumOfPixels(__m128i x)
{
    x = _mm_max_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_max_epu8(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The first pixel of x, its alpha byte cleared for 3-byte pictures.
template <int BytesPerPixel>
inline std::uint32_t FirstPixel(__m128i x)
{
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(x)) & (BytesPerPixel == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu);
}

template <int BytesPerPixel>
inline void BoundsSse2(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* end,
                std::uint32_t* minimum, std::uint32_t* maximum)
{
    for (int i = 0; i < count; ++i) {
        const unsigned char* block = pixels + 4 * BytesPerPixel * i;
        __m128i low = LoadPixels<BytesPerPixel>(block, end);
        __m128i high = low;
        for (int py = 1; py < 4; ++py) {
            const __m128i row = LoadPixels<BytesPerPixel>(block + py * stride, end);
            low = _mm_min_epu8(low, row);
            high = _mm_max_epu8(high, row);
        }
        minimum[i] = FirstPixel<BytesPerPixel>(MinimumOfPixels(low));
        maximum[i] = FirstPixel<BytesPerPixel>(MaximumOfPixels(high));
    }
}

inline __m128i Load(const std::uint16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(std::uint16_t* p, __m128i x)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// Lanes of two pixels: the first four hold a, the last four b.
inline __m128i PairOfPixels(int a, int b)
{
    return _mm_set_epi16(static_cast<short>(b), static_cast<short>(b), static_cast<short>(b), static_cast<short>(b),
                         static_cast<short>(a), static_cast<short>(a), static_cast<short>(a), static_cast<short>(a));
}

inline void UpscaleSse2(const Endpoints* endpoints, int count, std::uint16_t* row)
{
    // Weights of the first and second packet for pixel columns 0, 1 and 2, 3.
    const __m128i first01 = PairOfPixels(HorizontalWeight(0, 0), HorizontalWeight(1, 0));
    const __m128i second01 = PairOfPixels(HorizontalWeight(0, 1), HorizontalWeight(1, 1));
    const __m128i first23 = PairOfPixels(HorizontalWeight(2, 0), HorizontalWeight(3, 0));
    const __m128i second23 = PairOfPixels(HorizontalWeight(2, 1), HorizontalWeight(3, 1));
    for (int i = 0; i < count; ++i, row += ROW_VALUES) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(endpoints + i));
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(endpoints + i + 1));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(endpoints + i + 2));
        const __m128i blend[2][3] = {
            {_mm_unpacklo_epi64(left, left), _mm_unpacklo_epi64(own, own), _mm_unpacklo_epi64(right, right)},
            {_mm_unpackhi_epi64(left, left), _mm_unpackhi_epi64(own, own), _mm_unpackhi_epi64(right, right)},
        };
        for (int colour = 0; colour < 2; ++colour) {
            const __m128i* e = blend[colour];
            Store(row + 16 * colour, _mm_add_epi16(_mm_mullo_epi16(e[0], first01), _mm_mullo_epi16(e[1], second01)));
            Store(row + 16 * colour + 8,
                  _mm_add_epi16(_mm_mullo_epi16(e[1], first23), _mm_mullo_epi16(e[2], second23)));
        }
    }
}

// Vertical weights and upscaled rows of each pixel row of a block.
struct VerticalSse2 {
    __m128i w0[4];
    __m128i w1[4];

    VerticalSse2()
    {
        for (int py = 0; py < 4; ++py) {
            w0[py] = _mm_set1_epi16(static_cast<short>(VerticalWeight(py, 0)));
            w1[py] = _mm_set1_epi16(static_cast<short>(VerticalWeight(py, 1)));
        }
    }

    // Endpoint colour (offset 0: A, 16: B) of pixels 2 * half and 2 * half + 1
    // of pixel row py of block i, on the scale of 16.
    __m128i Color(const RowWindow& window, int i, int py, int offset) const
    {
        const std::uint16_t* first = (py < 2 ? window.above : window.own) + ROW_VALUES * i + offset;
        const std::uint16_t* second = (py < 2 ? window.own : window.below) + ROW_VALUES * i + offset;
        return _mm_add_epi16(_mm_mullo_epi16(Load(first), w0[py]), _mm_mullo_epi16(Load(second), w1[py]));
    }
};

// Sum of each pixel's two 32-bit halves, for the four pixels of x and y.
inline __m128i PixelSums(__m128i x, __m128i y)
{
    const __m128 a = _mm_castsi128_ps(x);
    const __m128 b = _mm_castsi128_ps(y);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The low and high bits of the modulation values of 4 or 8 pixels, bit k for
// pixel k.
struct ValueMasks {
    unsigned low;
    unsigned high;
};

// The values of 4 pixels from projection = 16 * (v . d) and lengthSquared =
// d . d: the tests projection > 3, 8 and 13 times lengthSquared, with 3L =
// 2L + L and 13L = 8L + 3L + 2L.
inline ValueMasks ThresholdMasks(__m128i projection, __m128i lengthSquared)
{
    const __m128i twice = _mm_slli_epi32(lengthSquared, 1);
    const __m128i three = _mm_add_epi32(twice, lengthSquared);
    const __m128i eight = _mm_slli_epi32(lengthSquared, 3);
    const __m128i thirteen = _mm_add_epi32(_mm_add_epi32(eight, three), twice);
    const unsigned m1 = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(projection, three))));
    const unsigned m2 = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(projection, eight))));
    const unsigned m3 = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(projection, thirteen))));
    return {m1 ^ m2 ^ m3, m2};
}

template <int BytesPerPixel>
inline void ModulateSse2(const RowWindow& window, const unsigned char* pixels, std::ptrdiff_t stride, int count,
                  const unsigned char* end, std::uint32_t* modulation)
{
    const VerticalSse2 vertical;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        unsigned low = 0;
        unsigned high = 0;
        for (int py = 0; py < 4; ++py) {
            const __m128i p = LoadPixels<BytesPerPixel>(pixels + py * stride + 4 * BytesPerPixel * i, end);
            __m128i dot[2];
            __m128i length[2];
            for (int half = 0; half < 2; ++half) {
                const __m128i scaled =
                    _mm_slli_epi16(half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero), 4);
                const __m128i ca = vertical.Color(window, i, py, 8 * half);
                const __m128i cb = vertical.Color(window, i, py, 16 + 8 * half);
                const __m128i d = _mm_sub_epi16(cb, ca);
                dot[half] = _mm_madd_epi16(_mm_sub_epi16(scaled, ca), d);
                length[half] = _mm_madd_epi16(d, d);
            }
            const ValueMasks masks =
                ThresholdMasks(_mm_slli_epi32(PixelSums(dot[0], dot[1]), 4), PixelSums(length[0], length[1]));
            low |= masks.low << (4 * py);
            high |= masks.high << (4 * py);
        }
        modulation[i] = Interleave(low, high);
    }
}

template <int BytesPerPixel>
inline void DecodeSse2(const RowWindow& window, const PvrTcPacket* packets, int count, unsigned char* pixels,
                std::ptrdiff_t stride)
{
    const VerticalSse2 vertical;
    // Lane weights of colour A (first 4 lanes) and B (last 4) for each row of
    // WEIGHTS: w0, w0, w0, w2 and w1, w1, w1, w3.
    __m128i weights[8];
    for (int k = 0; k < 8; ++k) {
        const unsigned char* w = PvrTcPacket::WEIGHTS + 4 * k;
        weights[k] = _mm_set_epi16(w[3], w[1], w[1], w[1], w[2], w[0], w[0], w[0]);
    }
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        std::uint32_t modulation = packets[i].modulation;
        const __m128i* modeWeights = weights + 4 * packets[i].GetPunchThrough();
        for (int py = 0; py < 4; ++py) {
            __m128i half[2];
            for (int h = 0; h < 2; ++h, modulation >>= 4) {
                const __m128i first = modeWeights[modulation & 3];
                const __m128i second = modeWeights[(modulation >> 2) & 3];
                const __m128i wa = _mm_unpacklo_epi64(first, second);
                const __m128i wb = _mm_unpackhi_epi64(first, second);
                const __m128i ca = vertical.Color(window, i, py, 8 * h);
                const __m128i cb = vertical.Color(window, i, py, 16 + 8 * h);
                half[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ca, wa), _mm_mullo_epi16(cb, wb)), 7);
            }
            const __m128i bytes = _mm_packus_epi16(half[0], half[1]);
            unsigned char* out = pixels + py * stride + 4 * BytesPerPixel * i;
            if (BytesPerPixel == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            } else {
                StoreRgb(out, NarrowToRgb(bytes), last);
            }
        }
    }
}

inline void Alpha2Sse2(const unsigned char* pixels, std::ptrdiff_t stride, int count, std::uint32_t* modulation)
{
    for (int i = 0; i < count; ++i) {
        const unsigned char* block = pixels + 8 * i;
        auto row = [&](int py) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + py * stride)); };
        // The top bit of each byte is alpha >> 7.
        const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi64(row(0), row(1))));
        const unsigned bottom = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi64(row(2), row(3))));
        modulation[i] = top | bottom << 16;
    }
}

// The 2-bit values of 16 alphas, each in bits 2k and 2k + 1 of the result's
// 32 bits: pixel k's low bit from m1 ^ m2 ^ m3, its high bit from m2.
inline std::uint32_t AlphaValues(__m128i alpha, const __m128i* reached)
{
    __m128i m[3];
    for (int k = 0; k < 3; ++k) m[k] = _mm_cmpeq_epi8(_mm_max_epu8(alpha, reached[k]), alpha);
    const __m128i low = _mm_xor_si128(_mm_xor_si128(m[0], m[1]), m[2]);
    const unsigned first = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi8(low, m[1])));
    const unsigned second = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi8(low, m[1])));
    return first | second << 16;
}

inline void Alpha4Sse2(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* thresholds,
                std::uint32_t* modulation)
{
    __m128i reached[3];
    for (int k = 0; k < 3; ++k) reached[k] = _mm_set1_epi8(static_cast<char>(thresholds[k]));
    int i = 0;
    // Four blocks at a time: a pixel row of them gives each its byte of the word.
    for (; i + 4 <= count; i += 4) {
        std::uint32_t words[4] = {0, 0, 0, 0};
        for (int py = 0; py < 4; ++py) {
            const std::uint32_t row = AlphaValues(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + py * stride + 4 * i)), reached);
            for (int b = 0; b < 4; ++b) words[b] |= ((row >> (8 * b)) & 0xFF) << (8 * py);
        }
        std::memcpy(modulation + i, words, sizeof words);
    }
    for (; i < count; ++i) {
        int rows[4];
        for (int py = 0; py < 4; ++py) std::memcpy(rows + py, pixels + py * stride + 4 * i, 4);
        modulation[i] = AlphaValues(_mm_set_epi32(rows[3], rows[2], rows[1], rows[0]), reached);
    }
}

// The weights of the 4 unstored pixels x0, x0 + 2, x0 + 4, x0 + 6 of a 2 bpp
// word in the interpolated mode, the mean of the raw bytes left and right
// of each in its row `raw` and at it in the rows above and below (up,
// down), (l + r + u + d + 2) >> 2: weight k in 32-bit lane k.
inline __m128i InterpolatedWeights(const unsigned char* raw, const unsigned char* up, const unsigned char* down,
                                   int x0)
{
    const __m128i zero = _mm_setzero_si128();
    // Raw bytes x0 - 1 + j in 16-bit lane j, and x0 + 1 + j: lane 2k holds
    // the left and the right neighbour of unstored pixel k.
    const __m128i around = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + x0 - 1));
    const __m128i left = _mm_unpacklo_epi8(around, zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_srli_si128(around, 2), zero);
    const __m128i above = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up + x0)), zero);
    const __m128i below = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(down + x0)), zero);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(above, below));
    return _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2), _mm_set1_epi32(0xFFFF));
}

// The targets of a 2 bpp word's unstored pixels in pixel row `row` (lx +
// row odd) from the word's 32 bytes of pixels, in pixel order.
inline __m128i UnstoredTargets(const unsigned char* pixels, int row)
{
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)));
    return _mm_castps_si128((row & 1) == 0 ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))
                                           : _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}

}  // namespace Sse2
}  // namespace Internal
}  // namespace Ostrel
