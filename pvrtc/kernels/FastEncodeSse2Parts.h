#pragma once

// What the fast encoder's SSE2 kernel units share (included by them only).
// They do the work of the AVX2 set (FastEncodeAvx2.cpp) at half the width,
// in SSE2 alone (no byte shuffles, byte multiply-adds, blends or 32-bit
// minima), so that the WebAssembly build's SSE2 headers take them too;
// shuffle patterns are written as constants, as those headers need them.
// Shared here:
//
// - a pixel column one register: colours A8 and B8 in the 16-bit lanes of
//   an upscaled row, as the hardware blend works them out (shifts and adds
//   for each of the four row mixes, Eight); A8 and B8 - A8 of the colour
//   channels by one 16-bit multiply-add each, a decoded pixel by one by
//   (8 - w, w);
// - 8 pixels in a row taken apart by channel (PixelChannels: the pixel
//   columns' colours transposed by interleaves, the targets gathered
//   likewise), so that each weight's decoded channels A8 + ((B8 - A8) w >> 3)
//   come 8 pixels at a time by shifts and adds, their squares summed by
//   16-bit multiply-adds of pairs of channels;
// - 4 pixels' codes from compare masks (Thresholds) and the best of several
//   candidates by and / and-not / or (Lowest);
// - the functions by which each unit puts its kernels into the set
//   (FastEncodeSse2.cpp).

#include "pvrtc/kernels/FastEncodeKernels.h"

#if defined(__SSE2__)
#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/kernels/Sse2Parts.h"

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

using Sse2::Interleave;
using Sse2::Load128;
using Sse2::PixelSums;
using Sse2::Select;
using Sse2::Store128;

// The sums of the lanes of a, b, c and d, in lanes 0 to 3.
inline __m128i SumsOfFour(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a, b, a, b
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

inline int SumOfLanes(__m128i x)
{
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(x);
}

// Bit k: bit `bit` of 32-bit lane k.
inline unsigned LaneBits(__m128i x, int bit)
{
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(x, 31 - bit))));
}


// Colours A8 and B8 of one pixel column (the 16-bit lanes of an upscaled
// row) of a pixel row that mixes its upscaled rows with weights 4 - K and K:
// v = (4 - K) first + K second, then (v >> 1) + (v >> 6) at 4 bpp and
// (v >> 2) + (v >> 7) at 2 bpp, with 2 v in the latter term in the alpha
// lanes where Alpha (else they hold the colours' formula, unused).
template <int Bpp, int K, bool Alpha>
inline __m128i Eight(const std::uint16_t* first, const std::uint16_t* second)
{
    const __m128i f = Load128(first);
    __m128i v;
    if (K == 0) {
        v = _mm_slli_epi16(f, 2);
    } else {
        const __m128i s = Load128(second);
        if (K == 1) v = _mm_add_epi16(_mm_add_epi16(f, _mm_slli_epi16(f, 1)), s);
        if (K == 2) v = _mm_slli_epi16(_mm_add_epi16(f, s), 1);
        if (K == 3) v = _mm_add_epi16(_mm_add_epi16(s, _mm_slli_epi16(s, 1)), f);
    }
    constexpr int shiftA = Bpp == 4 ? 1 : 2;
    constexpr int shiftB = Bpp == 4 ? 6 : 7;
    __m128i e = v;
    if (Alpha) e = _mm_add_epi16(v, _mm_and_si128(v, _mm_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1)));
    return _mm_add_epi16(_mm_srli_epi16(v, shiftA), _mm_srli_epi16(e, shiftB));
}

// 4-byte pixels 0, 1 (h = 0) or 2, 3 (h = 1) of 16 bytes, widened to 16 bits.
inline __m128i Widened(__m128i pixels, int h)
{
    return h == 0 ? _mm_unpacklo_epi8(pixels, _mm_setzero_si128()) : _mm_unpackhi_epi8(pixels, _mm_setzero_si128());
}

// Pixels of 16-bit lanes (4 each) as the translucent error weighs them:
// (c a) >> 5 for colours, 8 a (a 256 >> 5) for alpha.
inline __m128i Premultiplied(__m128i v)
{
    const __m128i colorLanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i alphaFactor = _mm_setr_epi16(0, 0, 0, 256, 0, 0, 0, 256);
    const __m128i va = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_srli_epi16(_mm_mullo_epi16(v, _mm_or_si128(_mm_and_si128(va, colorLanes), alphaFactor)), 5);
}

// Of 4 pixels (in pixel order): the masks of the thresholds 3/16, 8/16 and
// 13/16 that the projection of each on the line from A8 to B8 does not
// reach; the code is 3 less the number of them.
struct Thresholds {
    __m128i below3;
    __m128i below8;
    __m128i below13;

    // From 16 times each pixel's dot (t - A8).(B8 - A8) and its length |B8 - A8|^2.
    static Thresholds Of(__m128i dot, __m128i length)
    {
        const __m128i l8 = _mm_slli_epi32(length, 3);
        Thresholds t;
        t.below3 = _mm_cmpgt_epi32(_mm_add_epi32(length, _mm_slli_epi32(length, 1)), dot);
        t.below8 = _mm_cmpgt_epi32(l8, dot);
        t.below13 = _mm_cmpgt_epi32(_mm_add_epi32(l8, _mm_add_epi32(_mm_slli_epi32(length, 2), length)), dot);
        return t;
    }

    // The code's bits 0 (the parity of the three) and 1, 4 bits each.
    unsigned Low() const
    {
        return ~LaneBits(_mm_xor_si128(_mm_xor_si128(below3, below8), below13), 31) & 0xF;
    }
    unsigned High() const { return ~LaneBits(below8, 31) & 0xF; }

    // The weight of the code, 0, 3, 5 or 8, in each 32-bit lane.
    __m128i Weights() const
    {
        const __m128i three = _mm_set1_epi32(3);
        return _mm_add_epi32(_mm_add_epi32(_mm_andnot_si128(below3, three), _mm_andnot_si128(below13, three)),
                             _mm_andnot_si128(below8, _mm_set1_epi32(2)));
    }
};

// 8 pixels in a row (a 2 bpp word, or two 4 bpp ones) by channel: 16-bit
// lane j of each vector for pixel j. Colour A8 of channel c in a[c] (as
// Eight works it out, 8 pixel columns transposed), B8 - A8 in d[c]; the
// targets in t[c] (translucent: premultiplied as Premultiplied weighs them).
// B8 is not kept: a[c] + d[c], so that fewer vectors are held.
template <int Bpp, int K, bool Translucent>
struct PixelChannels {
    __m128i a[4];
    __m128i d[4];
    __m128i t[4];

    PixelChannels(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels)
    {
        __m128i e[8];
        for (int j = 0; j < 8; ++j) e[j] = Eight<Bpp, K, Translucent>(first + HW_LANES * j, second + HW_LANES * j);
        // Transposed: lane k of e[0 .. 7] into lanes 0 .. 7 (A0 B0 A1 B1 A2 B2 Aa Ba).
        __m128i u[8];
        for (int h = 0; h < 2; ++h) {
            const __m128i t0 = _mm_unpacklo_epi16(e[4 * h], e[4 * h + 1]), t1 = _mm_unpackhi_epi16(e[4 * h], e[4 * h + 1]);
            const __m128i t2 = _mm_unpacklo_epi16(e[4 * h + 2], e[4 * h + 3]);
            const __m128i t3 = _mm_unpackhi_epi16(e[4 * h + 2], e[4 * h + 3]);
            u[4 * h] = _mm_unpacklo_epi32(t0, t2);      // lanes 0, 1
            u[4 * h + 1] = _mm_unpackhi_epi32(t0, t2);  // 2, 3
            u[4 * h + 2] = _mm_unpacklo_epi32(t1, t3);  // 4, 5
            u[4 * h + 3] = _mm_unpackhi_epi32(t1, t3);  // 6, 7
        }
        for (int c = 0; c < 4; ++c) {
            a[c] = _mm_unpacklo_epi64(u[c], u[4 + c]);
            d[c] = _mm_sub_epi16(_mm_unpackhi_epi64(u[c], u[4 + c]), a[c]);
        }
        // Targets: the bytes of the 8 pixels gathered by channel.
        const __m128i p0 = Load128(pixels), p1 = Load128(pixels + 16);
        const __m128i x0 = _mm_unpacklo_epi8(p0, p1), x1 = _mm_unpackhi_epi8(p0, p1);
        const __m128i y0 = _mm_unpacklo_epi8(x0, x1), y1 = _mm_unpackhi_epi8(x0, x1);
        const __m128i c01 = _mm_unpacklo_epi8(y0, y1), c23 = _mm_unpackhi_epi8(y0, y1);
        const __m128i zero = _mm_setzero_si128();
        t[0] = _mm_unpacklo_epi8(c01, zero);
        t[1] = _mm_unpackhi_epi8(c01, zero);
        t[2] = _mm_unpacklo_epi8(c23, zero);
        t[3] = _mm_unpackhi_epi8(c23, zero);
        if (Translucent) {
            for (int c = 0; c < 3; ++c) t[c] = _mm_srli_epi16(_mm_mullo_epi16(t[c], t[3]), 5);
            t[3] = _mm_slli_epi16(t[3], 3);
        }
    }

    // The errors of the pixels decoded at weight W, pixels 0 to 3 in lo and
    // 4 to 7 in hi: the decoded channel A8 + ((B8 - A8) W >> 3), exactly
    // (A8 (8 - W) + B8 W) >> 3 as 8 A8 is a multiple of 8.
    template <int W>
    void ErrorsAt(__m128i& lo, __m128i& hi) const
    {
        __m128i diff[4];
        for (int c = 0; c < (Translucent ? 4 : 3); ++c) {
            __m128i v;
            if (W == 0) {
                v = a[c];
            } else if (W == 8) {
                v = _mm_add_epi16(a[c], d[c]);
            } else if (W == 4) {
                v = _mm_add_epi16(a[c], _mm_srai_epi16(d[c], 1));
            } else {
                const __m128i dw = W == 3 ? _mm_add_epi16(d[c], _mm_slli_epi16(d[c], 1))
                                          : _mm_add_epi16(d[c], _mm_slli_epi16(d[c], 2));
                v = _mm_add_epi16(a[c], _mm_srai_epi16(dw, 3));
            }
            diff[c] = v;
        }
        if (Translucent) {
            for (int c = 0; c < 3; ++c) diff[c] = _mm_sub_epi16(t[c], _mm_srli_epi16(_mm_mullo_epi16(diff[c], diff[3]), 5));
            diff[3] = _mm_sub_epi16(t[3], _mm_slli_epi16(diff[3], 3));
        } else {
            for (int c = 0; c < 3; ++c) diff[c] = _mm_sub_epi16(t[c], diff[c]);
            diff[3] = _mm_setzero_si128();
        }
        const __m128i p01lo = _mm_unpacklo_epi16(diff[0], diff[1]), p01hi = _mm_unpackhi_epi16(diff[0], diff[1]);
        const __m128i p23lo = _mm_unpacklo_epi16(diff[2], diff[3]), p23hi = _mm_unpackhi_epi16(diff[2], diff[3]);
        lo = _mm_add_epi32(_mm_madd_epi16(p01lo, p01lo), _mm_madd_epi16(p23lo, p23lo));
        hi = _mm_add_epi32(_mm_madd_epi16(p01hi, p01hi), _mm_madd_epi16(p23hi, p23hi));
    }

    // The errors of the pixels punched through (translucent): nothing shows,
    // so each is the target's own.
    void PunchedErrors(__m128i& lo, __m128i& hi) const
    {
        const __m128i p01lo = _mm_unpacklo_epi16(t[0], t[1]), p01hi = _mm_unpackhi_epi16(t[0], t[1]);
        const __m128i p23lo = _mm_unpacklo_epi16(t[2], t[3]), p23hi = _mm_unpackhi_epi16(t[2], t[3]);
        lo = _mm_add_epi32(_mm_madd_epi16(p01lo, p01lo), _mm_madd_epi16(p23lo, p23lo));
        hi = _mm_add_epi32(_mm_madd_epi16(p01hi, p01hi), _mm_madd_epi16(p23hi, p23hi));
    }
};

// The lowest of candidates[0 .. 3] in each lane (the first of equal ones)
// and its index.
inline void Lowest(const __m128i candidates[4], __m128i& best, __m128i& code)
{
    best = candidates[0];
    code = _mm_setzero_si128();
    for (int c = 1; c < 4; ++c) {
        const __m128i smaller = _mm_cmpgt_epi32(best, candidates[c]);
        best = Select(smaller, best, candidates[c]);
        // c where smaller: the codes rise with c and fit 16 bits.
        code = _mm_max_epi16(code, _mm_and_si128(smaller, _mm_set1_epi32(c)));
    }
}

// Dwords of the column-sum lanes: channel (or quantity) c of a pair in dword c.
inline __m128i DwordMask(int a, int b, int c, int d)
{
    return _mm_setr_epi32(a, b, c, d);
}

// The kernels of each unit put into `set`.
void SetModulation4(FastEncodeKernels& set);  // FastEncodeSse2Modulation4.cpp
void SetModulation2(FastEncodeKernels& set);  // FastEncodeSse2Modulation2.cpp
void SetBands(FastEncodeKernels& set);        // FastEncodeSse2Bands.cpp
void SetWordSums(FastEncodeKernels& set);     // FastEncodeSse2WordSums.cpp
void SetStats(FastEncodeKernels& set);        // FastEncodeSse2Stats.cpp

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
