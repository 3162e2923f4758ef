// The fast encoder's kernels in SSE2, the x86-64 baseline
// (FastEncodeKernels.h). They do the work of the AVX2 set
// (FastEncodeAvx2.cpp) at half the width, in SSE2 alone (no byte shuffles,
// byte multiply-adds, blends or 32-bit minima), so that the WebAssembly
// build's SSE2 headers take them too:
//
// - a pixel column one register: colours A8 and B8 in the 16-bit lanes of
//   an upscaled row, as the hardware blend works them out (shifts and adds
//   for each of the four row mixes); A8 and B8 - A8 of the colour channels
//   by one 16-bit multiply-add each, a decoded pixel by one by (8 - w, w);
// - the translucent 4 bpp and the 2 bpp modulation: 8 pixels in a row taken
//   apart by channel (PixelChannels: the pixel columns' colours transposed
//   by interleaves, the targets gathered likewise), so that each weight's
//   decoded channels A8 + ((B8 - A8) w >> 3) come 8 pixels at a time by
//   shifts and adds, their squares summed by 16-bit multiply-adds of pairs
//   of channels;
// - 4 pixels' values in pixel order, their codes from compare masks
//   (Interleave) and the best of several candidates by and / and-not / or;
// - band sums: a group's 4 pixels put into the column-sum lanes by a dword
//   shuffle and a byte interleave, widened against 0; the rows weighed by
//   running sums as in the AVX2 set, each row's code unrolled; the first
//   band takes a group's colours apart once for its 4 rows (GroupColors);
// - word sums: 16-bit multiply-adds of each pair of pixels' lanes by their
//   bilinear weights;
// - block statistics: each word's channels gathered by interleaves, summed
//   by byte differences against 0, multiplied by 16-bit multiply-adds.
//
// Shuffle patterns are written as constants, as the WebAssembly headers
// need them.

#include "pvrtc/kernels/FastEncodeKernels.h"

#if defined(__SSE2__)
#include <cstring>

#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/kernels/Sse2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__)

namespace {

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

// ---- Colours of a pixel row ------------------------------------------------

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

// Two pixels decoded at the weights `pairs` from their colours, channels
// in 16-bit lanes 0 to 3 (the first) and 4 to 7 (the second).
inline __m128i DecodedPair(__m128i eight0, __m128i eight1, __m128i pairs0, __m128i pairs1)
{
    return _mm_srli_epi16(_mm_packs_epi32(_mm_madd_epi16(eight0, pairs0), _mm_madd_epi16(eight1, pairs1)), 3);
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

// The error of two pixels (16-bit lanes as Widened) in two partial sums each.
template <bool Translucent>
inline __m128i PartialErrors(__m128i target, __m128i decoded)
{
    const __m128i noAlpha = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i diff = Translucent ? _mm_sub_epi16(target, Premultiplied(decoded))
                                     : _mm_and_si128(_mm_sub_epi16(target, decoded), noAlpha);
    return _mm_madd_epi16(diff, diff);
}

// ---- Projection of opaque pixels --------------------------------------------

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

// The projections of the 4 pixels of a group, targets `pixels`, in a pixel
// row mixing its upscaled rows with weights 4 - K, K.
template <int K>
inline Thresholds Project(const std::uint16_t* first, const std::uint16_t* second, __m128i pixels)
{
    const __m128i colorA = _mm_setr_epi16(1, 0, 1, 0, 1, 0, 0, 0);
    const __m128i difference = _mm_setr_epi16(-1, 1, -1, 1, -1, 1, 0, 0);
    __m128i dots[2], lengths[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i e0 = Eight<4, K, false>(first + 2 * h * HW_LANES, second + 2 * h * HW_LANES);
        const __m128i e1 = Eight<4, K, false>(first + (2 * h + 1) * HW_LANES, second + (2 * h + 1) * HW_LANES);
        // A8 and B8 - A8 of both pixels' colour channels (alpha lanes 0).
        const __m128i a = _mm_packs_epi32(_mm_madd_epi16(e0, colorA), _mm_madd_epi16(e1, colorA));
        const __m128i d = _mm_packs_epi32(_mm_madd_epi16(e0, difference), _mm_madd_epi16(e1, difference));
        dots[h] = _mm_madd_epi16(_mm_sub_epi16(Widened(pixels, h), a), d);
        lengths[h] = _mm_madd_epi16(d, d);
    }
    return Thresholds::Of(_mm_slli_epi32(PixelSums(dots[0], dots[1]), 4), PixelSums(lengths[0], lengths[1]));
}

// ---- Pixels by channel ---------------------------------------------------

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

// ---- 4 bpp modulation -----------------------------------------------------

template <int K>
void Modulate4OpaqueRows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                         int row, int count, ModulationWord* words)
{
    for (int i = 0; i < count; ++i) {
        const Thresholds t = Project<K>(first + HW_LANES * 4 * i, second + HW_LANES * 4 * i, Load128(pixels + 16 * i));
        words[i].bits[0] |= static_cast<std::uint32_t>(Interleave(t.Low(), t.High())) << (8 * row);
    }
}

// The pixel rows of a word row mix their upscaled rows with weights (2, 2),
// (1, 3), (4, 0) and (3, 1): one loop for each.
void Modulate4Opaque(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                     const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    (void)w0;
    switch (w1) {
    case 0: Modulate4OpaqueRows<0>(first, second, pixels, row, count, words); break;
    case 1: Modulate4OpaqueRows<1>(first, second, pixels, row, count, words); break;
    case 2: Modulate4OpaqueRows<2>(first, second, pixels, row, count, words); break;
    default: Modulate4OpaqueRows<3>(first, second, pixels, row, count, words); break;
    }
}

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

// Translucent pixels: every code of both modes against the decoded pixel,
// two words at a time (pixels 0 to 3 of word i in lo, of word i + 1 in hi;
// past the last word, the rows' room is read and nothing written).
template <int K>
void Modulate4TranslucentRows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                              int row, int count, ModulationWord* words)
{
    for (int i = 0; i < count; i += 2) {
        const PixelChannels<4, K, true> eight(first + HW_LANES * 4 * i, second + HW_LANES * 4 * i, pixels + 16 * i);
        __m128i e[2][6];
        eight.template ErrorsAt<0>(e[0][0], e[1][0]);
        eight.template ErrorsAt<3>(e[0][1], e[1][1]);
        eight.template ErrorsAt<5>(e[0][2], e[1][2]);
        eight.template ErrorsAt<8>(e[0][3], e[1][3]);
        eight.template ErrorsAt<4>(e[0][4], e[1][4]);
        eight.PunchedErrors(e[0][5], e[1][5]);
        for (int h = 0; h < 2 && i + h < count; ++h) {
            const __m128i candidates[2][4] = {{e[h][0], e[h][1], e[h][2], e[h][3]}, {e[h][0], e[h][4], e[h][5], e[h][3]}};
            for (int m = 0; m < 2; ++m) {
                __m128i best, code;
                Lowest(candidates[m], best, code);
                words[i + h].bits[m] |= static_cast<std::uint32_t>(Interleave(LaneBits(code, 0), LaneBits(code, 1)))
                                        << (8 * row);
                words[i + h].error[m] += static_cast<std::uint32_t>(SumOfLanes(best));
            }
        }
    }
}

void Modulate4Translucent(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                          const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    (void)w0;
    switch (w1) {
    case 0: Modulate4TranslucentRows<0>(first, second, pixels, row, count, words); break;
    case 1: Modulate4TranslucentRows<1>(first, second, pixels, row, count, words); break;
    case 2: Modulate4TranslucentRows<2>(first, second, pixels, row, count, words); break;
    default: Modulate4TranslucentRows<3>(first, second, pixels, row, count, words); break;
    }
}

// ---- 2 bpp modulation -----------------------------------------------------

template <int K, bool Translucent>
void Modulate2Rows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels, int row,
                   int count, unsigned char* raw, Modulation2Row* rows)
{
    // Lanes are 4 pixels of a word; stored pixels: lx + row even (the same
    // lanes in both halves of the word).
    const __m128i stored = (row & 1) == 0 ? _mm_setr_epi32(-1, 0, -1, 0) : _mm_setr_epi32(0, -1, 0, -1);
    // Pixel (0, 0) keeps one bit (in row 0): the direct choice, stored as code 2 or 0.
    const __m128i oneBit = row == 0 ? _mm_setr_epi32(-1, 0, 0, 0) : _mm_setzero_si128();
    // Stored values at bits 2 (lx / 2): factors of the stored lanes of each half.
    const __m128i place[2] = {_mm_setr_epi32(1, 1, 4, 4), _mm_setr_epi32(16, 16, 64, 64)};
    const __m128i mean = _mm_set1_epi32(HW_MEAN_OF_FOUR);
    for (int i = 0; i < count; ++i) {
        __m128i directs[2], storedErrors[2], bits[2], weights[2];
        unsigned up = 0;
        const PixelChannels<2, K, Translucent> word(first + HW_LANES * 8 * i, second + HW_LANES * 8 * i, pixels + 32 * i);
        __m128i errors[2][4];
        word.template ErrorsAt<0>(errors[0][0], errors[1][0]);
        word.template ErrorsAt<3>(errors[0][1], errors[1][1]);
        word.template ErrorsAt<5>(errors[0][2], errors[1][2]);
        word.template ErrorsAt<8>(errors[0][3], errors[1][3]);
        for (int h = 0; h < 2; ++h) {
            const __m128i* e = errors[h];
            const __m128i high = _mm_cmpgt_epi32(e[0], e[3]);  // weight 8 beats 0
            const __m128i direct = Select(high, e[0], e[3]);
            __m128i best, code;
            Lowest(e, best, code);
            if (h == 0) {
                best = Select(oneBit, best, direct);
                code = Select(oneBit, code, _mm_and_si128(high, _mm_set1_epi32(3)));
            }
            // The stored values' bits: the code, or 2 for a set one-bit pixel.
            const __m128i value =
                h == 0 ? Select(oneBit, code, _mm_and_si128(high, _mm_set1_epi32(2))) : code;
            up |= LaneBits(high, 31) << (4 * h);
            directs[h] = direct;
            storedErrors[h] = _mm_and_si128(best, stored);
            bits[h] = _mm_mullo_epi16(_mm_and_si128(value, stored), place[h]);
            // The code's weight 0, 3, 5 or 8 (3 code, less 1 from code 2), or
            // where the pixel stores nothing the code of the mean of four.
            const __m128i weight =
                _mm_add_epi32(_mm_add_epi32(code, _mm_add_epi32(code, code)), _mm_cmpgt_epi32(code, _mm_set1_epi32(1)));
            weights[h] = Select(stored, mean, weight);
        }
        alignas(16) std::int32_t totals[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(totals),
                        SumsOfFour(_mm_add_epi32(directs[0], directs[1]), _mm_add_epi32(storedErrors[0], storedErrors[1]),
                                   _mm_add_epi32(bits[0], bits[1]), _mm_setzero_si128()));
        Modulation2Row& out = rows[i];
        out.directError = static_cast<std::uint32_t>(totals[0]);
        out.storedError = static_cast<std::uint32_t>(totals[1]);
        out.direct = static_cast<std::uint8_t>(up);
        out.stored = static_cast<std::uint8_t>(totals[2]);
        const __m128i bytes = _mm_packs_epi32(weights[0], weights[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + 8 * i), _mm_packus_epi16(bytes, bytes));
    }
}

template <bool Translucent>
void Modulate2(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const unsigned char* pixels,
               int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    (void)w0;
    switch (w1) {
    case 0: Modulate2Rows<0, Translucent>(first, second, pixels, row, count, raw, rows); break;
    case 1: Modulate2Rows<1, Translucent>(first, second, pixels, row, count, raw, rows); break;
    case 2: Modulate2Rows<2, Translucent>(first, second, pixels, row, count, raw, rows); break;
    default: Modulate2Rows<3, Translucent>(first, second, pixels, row, count, raw, rows); break;
    }
}

// The error of each word's unstored pixels (lx + row odd: 4 of its 8),
// taken from its two halves' 16 bytes of targets by one dword shuffle, each
// decoded at the mean of its neighbours' raw bytes.
template <int K, bool Translucent>
void UnstoredRows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* raw,
                  const unsigned char* up, const unsigned char* down, const unsigned char* pixels, int row, int count,
                  ModulationWord* words)
{
    const int p0 = (row + 1) & 1;  // the first unstored pixel of a word
    const auto unstored = [row](const unsigned char* p) {
        const __m128 a = _mm_castsi128_ps(Load128(p)), b = _mm_castsi128_ps(Load128(p + 16));
        return _mm_castps_si128((row & 1) == 0 ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))
                                               : _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        const int x0 = 8 * i + p0;
        // Raw bytes x0 - 1 + j in 16-bit lane j, and x0 + 1 + j: lane 2k holds
        // the left and the right neighbour of unstored pixel k.
        const __m128i around = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + x0 - 1));
        const __m128i left = _mm_unpacklo_epi8(around, zero);
        const __m128i right = _mm_unpacklo_epi8(_mm_srli_si128(around, 2), zero);
        const __m128i above = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up + x0)), zero);
        const __m128i below = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(down + x0)), zero);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(above, below));
        const __m128i w = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2), _mm_set1_epi32(0xFFFF));
        // (8 - w, w) in the 32-bit lane of each unstored pixel.
        const __m128i pairs = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(8), w), _mm_slli_epi32(w, 16));
        const __m128i each[4] = {_mm_shuffle_epi32(pairs, 0x00), _mm_shuffle_epi32(pairs, 0x55),
                                 _mm_shuffle_epi32(pairs, 0xAA), _mm_shuffle_epi32(pairs, 0xFF)};
        __m128i eight[4];
        for (int k = 0; k < 4; ++k) {
            const int x = x0 + 2 * k;
            eight[k] = Eight<2, K, Translucent>(first + HW_LANES * x, second + HW_LANES * x);
        }
        const __m128i t = unstored(pixels + 32 * i);
        __m128i total = zero;
        for (int h = 0; h < 2; ++h) {
            const __m128i target = Translucent ? Premultiplied(Widened(t, h)) : Widened(t, h);
            const __m128i decoded = DecodedPair(eight[2 * h], eight[2 * h + 1], each[2 * h], each[2 * h + 1]);
            total = _mm_add_epi32(total, PartialErrors<Translucent>(target, decoded));
        }
        words[i].error[1] += static_cast<std::uint32_t>(SumOfLanes(total));
    }
}

template <bool Translucent>
void Unstored(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const unsigned char* raw,
              const unsigned char* up, const unsigned char* down, const unsigned char* pixels, int row, int count,
              ModulationWord* words)
{
    (void)w0;
    switch (w1) {
    case 0: UnstoredRows<0, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    case 1: UnstoredRows<1, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    case 2: UnstoredRows<2, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    default: UnstoredRows<3, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    }
}

// ---- Band sums ------------------------------------------------------------

// A group's 4 pixels (16 bytes, or 4 weight entries) in the column-sum
// lanes, widened to 16 bits: out[k] lane 2c + j from byte c of pixel 2k + j.
inline void Pairs(__m128i bytes, __m128i out[2])
{
    const __m128i s = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0));  // pixels 0, 2, 1, 3
    const __m128i u = _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8));
    out[0] = _mm_unpacklo_epi8(u, _mm_setzero_si128());
    out[1] = _mm_unpackhi_epi8(u, _mm_setzero_si128());
}

// A band's running sums of one quantity, each pair of pixels in a vector:
// sum the sum of the rows so far (from the last), below the sum of sum over
// rows 3, 2, 1.
struct Running {
    __m128i sum[2];
    __m128i below[2];

    template <int K>
    void Add(int h, __m128i q)
    {
        if (K == 3) {
            sum[h] = below[h] = q;
            return;
        }
        sum[h] = _mm_add_epi16(sum[h], q);
        if (K > 0) below[h] = _mm_add_epi16(below[h], sum[h]);
    }

    // 4 (Q0 + .. + Q3) - (Q1 + 2 Q2 + 3 Q3) = 4 Q0 + 3 Q1 + 2 Q2 + Q3.
    void Finish(std::int16_t* own, std::int16_t* belowOut) const
    {
        for (int h = 0; h < 2; ++h) {
            const __m128i mine = _mm_sub_epi16(_mm_slli_epi16(sum[h], 2), below[h]);
            Store128(own + 8 * h, _mm_add_epi16(Load128(own + 8 * h), mine));
            Store128(belowOut + 8 * h, below[h]);
        }
    }
};

// The sums of squared weights of a band: 16, 9, 4, 1 (own) and 0, 1, 4, 9
// (below) for rows 0 to 3.
struct Squares {
    __m128i own[2];
    __m128i below[2];

    template <int K>
    void Add(int h, __m128i q)
    {
        const __m128i q4 = _mm_slli_epi16(q, 2);
        const __m128i q9 = _mm_add_epi16(_mm_slli_epi16(q, 3), q);
        if (K == 3) {
            own[h] = q;
            below[h] = q9;
        } else if (K == 2) {
            own[h] = _mm_add_epi16(own[h], q4);
            below[h] = _mm_add_epi16(below[h], q4);
        } else if (K == 1) {
            own[h] = _mm_add_epi16(own[h], q9);
            below[h] = _mm_add_epi16(below[h], q);
        } else {
            own[h] = _mm_add_epi16(own[h], _mm_slli_epi16(q, 4));
        }
    }

    void Finish(std::int16_t* ownOut, std::int16_t* belowOut, int vectors) const
    {
        for (int h = 0; h < vectors; ++h) {
            Store128(ownOut + 8 * h, _mm_add_epi16(Load128(ownOut + 8 * h), own[h]));
            Store128(belowOut + 8 * h, below[h]);
        }
    }
};

// Dwords of the column-sum lanes: channel (or quantity) c of a pair in dword c.
inline __m128i DwordMask(int a, int b, int c, int d)
{
    return _mm_setr_epi32(a, b, c, d);
}

// The running sums of a band's quantities.
struct BandSums {
    Running q1, q2;
    Squares m1, m2;

    // One opaque row's quantities of pair h: r the colour residuals (alpha
    // lanes 0), w the pair's weights (w of both pixels in every dword).
    template <int K, bool Moments = true>
    void AddOpaque(int h, __m128i r, __m128i w)
    {
        q1.Add<K>(h, r);
        q2.Add<K>(h, _mm_mullo_epi16(r, w));
        if (!Moments) return;
        // m1: w, w^2, 0, 0.
        const __m128i factors =
            _mm_or_si128(_mm_and_si128(w, DwordMask(0, -1, 0, 0)), _mm_setr_epi32(0x10001, 0, 0, 0));
        m1.Add<K>(h, _mm_mullo_epi16(w, factors));
    }

    // One translucent row of targets t, decoded pixels d and entries e
    // (16 bytes each).
    template <int K, bool Moments>
    void AddTranslucent(__m128i t, __m128i d, __m128i entry)
    {
        const __m128i noAlpha = DwordMask(-1, -1, -1, 0);
        const __m128i alpha = DwordMask(0, 0, 0, -1);
        const __m128i ones = _mm_set1_epi16(1);
        __m128i tp[2], dp[2], ep[2];
        Pairs(t, tp);
        Pairs(d, dp);
        Pairs(entry, ep);
        // o: the pixel's colour counts (not punched through, alpha 64 or more).
        const __m128i zero = _mm_setzero_si128();
        const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(entry, 16), zero),
                                              _mm_cmpeq_epi32(_mm_srli_epi32(t, 30), zero));
        const __m128i counts = _mm_packs_epi32(_mm_xor_si128(excluded, _mm_set1_epi32(-1)), zero);
        for (int h = 0; h < 2; ++h) {
            const __m128i o = h == 0 ? _mm_shuffle_epi32(counts, 0x00) : _mm_shuffle_epi32(counts, 0x55);
            const __m128i e = ep[h];
            const __m128i r = _mm_sub_epi16(tp[h], dp[h]);
            const __m128i oOrAlpha = _mm_or_si128(o, alpha);
            // q1: o r for colours, (8 - wa) r for alpha; q2: o w r, wa r.
            const __m128i e2 = _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 2, 2, 2));
            const __m128i f1 = _mm_or_si128(_mm_and_si128(_mm_and_si128(o, ones), noAlpha), _mm_and_si128(e2, alpha));
            const __m128i f2 = _mm_and_si128(_mm_shuffle_epi32(e, _MM_SHUFFLE(3, 1, 1, 1)), oOrAlpha);
            q1.Add<K>(h, _mm_mullo_epi16(r, f1));
            q2.Add<K>(h, _mm_mullo_epi16(r, f2));
            if (!Moments) continue;
            // m1: o, o w, o w^2, (8 - wa)^2 as (o, o w, o w, e2) (1, 1, w, e2).
            const __m128i wwwe2 = _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 1, 1, 1));
            const __m128i a = Select(DwordMask(-1, 0, 0, 0), _mm_and_si128(wwwe2, oOrAlpha), _mm_and_si128(o, ones));
            const __m128i b = Select(DwordMask(-1, -1, 0, 0), wwwe2, ones);
            m1.Add<K>(h, _mm_mullo_epi16(a, b));
        }
        if (!Moments) return;
        // m2 (both pairs in one vector): e2 wa, wa^2.
        const __m128i m2a = _mm_unpackhi_epi64(ep[0], ep[1]);  // e2, wa of pair 0, then of pair 1
        const __m128i m2b = _mm_shuffle_epi32(m2a, _MM_SHUFFLE(3, 3, 1, 1));
        m2.Add<K>(0, _mm_mullo_epi16(m2a, m2b));
    }

    void Finish(ColumnGroup& own, ColumnGroup& below, bool translucent, bool moments = true) const
    {
        q1.Finish(own.q1, below.q1);
        q2.Finish(own.q2, below.q2);
        if (!moments) return;
        m1.Finish(own.m1, below.m1, 2);
        if (translucent) m2.Finish(own.m2, below.m2, 1);
    }
};

template <int K, bool Translucent, bool Moments>
inline void BandRow(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
                    const std::uint32_t* const entries[4], int g, BandSums& sums)
{
    const __m128i t = Load128(pixels[K] + 16 * g);
    const __m128i d = Load128(decoded[K] + 16 * g);
    const __m128i entry = Load128(entries[K] + 4 * g);
    if (Translucent) {
        sums.AddTranslucent<K, Moments>(t, d, entry);
        return;
    }
    __m128i tp[2], dp[2];
    Pairs(t, tp);
    Pairs(d, dp);
    // The weights w (byte 1 of each entry) of pixels 0, 1 | 2, 3.
    const __m128i w32 = _mm_srli_epi32(_mm_and_si128(entry, _mm_set1_epi32(0xFF00)), 8);
    const __m128i w = _mm_packs_epi32(w32, w32);
    const __m128i noAlpha = DwordMask(-1, -1, -1, 0);
    sums.AddOpaque<K, Moments>(0, _mm_and_si128(_mm_sub_epi16(tp[0], dp[0]), noAlpha), _mm_shuffle_epi32(w, 0x00));
    sums.AddOpaque<K, Moments>(1, _mm_and_si128(_mm_sub_epi16(tp[1], dp[1]), noAlpha), _mm_shuffle_epi32(w, 0x55));
}

template <bool Translucent, bool Moments>
void Band(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
          const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        BandSums sums{};
        BandRow<3, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<2, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<1, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<0, Translucent, Moments>(pixels, decoded, entries, g, sums);
        sums.Finish(own[g], below[g], Translucent, Moments);
    }
}

// The first band of opaque 4 bpp words. A group's colours are taken apart
// once for its 4 rows: A and B of the colour channels of pixels 0, 1 and
// 2, 3 (16-bit lanes 4 a pixel, alpha 0) of the upscaled row of word row y
// (f) and the difference of word row y + 1's (d), so that row K mixes them
// as 4 f + K d. Each row's codes are chosen by projection, their entries
// written, and the pixels decoded at them as A8 + ((B8 - A8) w >> 3)
// (exactly (A8 (8 - w) + B8 w) >> 3, as 8 A8 is a multiple of 8).
struct GroupColors {
    __m128i f[4];  // A of pixels 0, 1; A of 2, 3; B of 0, 1; B of 2, 3
    __m128i d[4];

    GroupColors(const std::uint16_t* first, const std::uint16_t* second)
    {
        const __m128i colorA = _mm_setr_epi16(1, 0, 1, 0, 1, 0, 0, 0);
        const __m128i colorB = _mm_setr_epi16(0, 1, 0, 1, 0, 1, 0, 0);
        for (int h = 0; h < 2; ++h) {
            const __m128i f0 = Load128(first + 2 * h * HW_LANES), f1 = Load128(first + (2 * h + 1) * HW_LANES);
            const __m128i s0 = Load128(second + 2 * h * HW_LANES), s1 = Load128(second + (2 * h + 1) * HW_LANES);
            f[h] = _mm_packs_epi32(_mm_madd_epi16(f0, colorA), _mm_madd_epi16(f1, colorA));
            f[2 + h] = _mm_packs_epi32(_mm_madd_epi16(f0, colorB), _mm_madd_epi16(f1, colorB));
            d[h] = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(s0, colorA), _mm_madd_epi16(s1, colorA)), f[h]);
            d[2 + h] = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(s0, colorB), _mm_madd_epi16(s1, colorB)), f[2 + h]);
        }
        for (int k = 0; k < 4; ++k) f[k] = _mm_slli_epi16(f[k], 2);
    }
};

template <int K>
inline void ProjectRow(const GroupColors& colors, const unsigned char* pixels, std::uint32_t* entries,
                       BandSums& sums)
{
    // A8 and B8 of row K: v = 4 f + K d, then (v >> 1) + (v >> 6).
    __m128i eight[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i kd = K == 0 ? _mm_setzero_si128()
                           : K == 1 ? colors.d[k]
                           : K == 2 ? _mm_slli_epi16(colors.d[k], 1)
                                    : _mm_add_epi16(colors.d[k], _mm_slli_epi16(colors.d[k], 1));
        const __m128i v = _mm_add_epi16(colors.f[k], kd);
        eight[k] = _mm_add_epi16(_mm_srli_epi16(v, 1), _mm_srli_epi16(v, 6));
    }
    const __m128i t = _mm_and_si128(Load128(pixels), _mm_set1_epi32(0x00FFFFFF));
    const __m128i target[2] = {Widened(t, 0), Widened(t, 1)};
    const __m128i difference[2] = {_mm_sub_epi16(eight[2], eight[0]), _mm_sub_epi16(eight[3], eight[1])};
    const __m128i dot = _mm_slli_epi32(PixelSums(_mm_madd_epi16(_mm_sub_epi16(target[0], eight[0]), difference[0]),
                                                 _mm_madd_epi16(_mm_sub_epi16(target[1], eight[1]), difference[1])),
                                       4);
    const __m128i length =
        PixelSums(_mm_madd_epi16(difference[0], difference[0]), _mm_madd_epi16(difference[1], difference[1]));
    const __m128i w = Thresholds::Of(dot, length).Weights();
    // Entries (8 - w, w, 8 - w, w): with v = w (1 + 2^16), 8 (1 + 2^16) - v + 2^8 v.
    const __m128i v = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    Store128(entries, _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(0x00080008), v), _mm_slli_epi32(v, 8)));
    // w of pixels 0 to 3 in 16-bit lanes 0 to 3, then each in its pixel's 4 lanes.
    const __m128i w16 = _mm_packs_epi32(w, w);
    const __m128i twice = _mm_unpacklo_epi16(w16, w16);
    const __m128i spread[2] = {_mm_unpacklo_epi32(twice, twice), _mm_unpackhi_epi32(twice, twice)};
    for (int h = 0; h < 2; ++h) {
        const __m128i decoded =
            _mm_add_epi16(eight[h], _mm_srai_epi16(_mm_mullo_epi16(difference[h], spread[h]), 3));
        // Residuals of pixels 2h, 2h + 1 into the column-sum lanes.
        const __m128i r = _mm_sub_epi16(target[h], decoded);
        const __m128i rp = _mm_unpacklo_epi16(r, _mm_unpackhi_epi64(r, r));
        sums.AddOpaque<K>(h, rp, h == 0 ? _mm_shuffle_epi32(w16, 0x00) : _mm_shuffle_epi32(w16, 0x55));
    }
}

void ProjectBand(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                 std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        BandSums sums{};
        const std::size_t lane = static_cast<std::size_t>(HW_LANES) * 4 * g;
        const GroupColors colors(first + lane, second + lane);
        ProjectRow<3>(colors, pixels[3] + 16 * g, entries[3] + 4 * g, sums);
        ProjectRow<2>(colors, pixels[2] + 16 * g, entries[2] + 4 * g, sums);
        ProjectRow<1>(colors, pixels[1] + 16 * g, entries[1] + 4 * g, sums);
        ProjectRow<0>(colors, pixels[0] + 16 * g, entries[0] + 4 * g, sums);
        sums.Finish(own[g], below[g], false);
    }
}

// ---- Word sums ------------------------------------------------------------

// Bilinear weights of the 4 pixels of a group at `offset` columns from a
// word's colour column, or their squares, in the lanes of each pair:
// pairs[k] lanes 2i + j for pixel 2k + j.
inline void GroupWeights(int bw, int offset, bool squared, __m128i pairs[2])
{
    short w[4];
    for (int j = 0; j < 4; ++j) {
        const int d = offset + j;
        const int f = bw - (d < 0 ? -d : d);
        w[j] = static_cast<short>(f <= 0 ? 0 : squared ? f * f : f);
    }
    pairs[0] = _mm_setr_epi16(w[0], w[1], w[0], w[1], w[0], w[1], w[0], w[1]);
    pairs[1] = _mm_setr_epi16(w[2], w[3], w[2], w[3], w[2], w[3], w[2], w[3]);
}

template <int Bw, bool Translucent>
void Words(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count, FitRow* sums)
{
    // A word's reach starts in the group 4 columns before its first column:
    // 3 groups at 4 bpp, 4 at 2 bpp.
    constexpr int GROUPS = Bw == 4 ? 3 : 4;
    __m128i linear[GROUPS][2], squared[GROUPS][2], squared8[GROUPS];
    for (int k = 0; k < GROUPS; ++k) {
        const int offset = 4 * k - 4 - Bw / 2;  // of the group's first column from the colour column
        GroupWeights(Bw, offset, false, linear[k]);
        GroupWeights(Bw, offset, true, squared[k]);
        // In the lanes of m2 (lane 4k + 2i + j: pixel 2k + j).
        squared8[k] = _mm_unpacklo_epi64(squared[k][0], squared[k][1]);
    }
    const __m128i alpha = DwordMask(0, 0, 0, -1);
    constexpr int F2 = Bw == 4 ? 44 * 44 : 344 * 44;
    for (int n = 0; n < count; ++n) {
        const int word = first + n * step;
        const ColumnGroup* g = columns + (Bw * word) / 4 - 1;
        const ColumnGroup* gm = moments + (Bw * word) / 4 - 1;
        __m128i s1 = _mm_setzero_si128(), s2 = s1, m1 = s1, m2 = s1;
        for (int k = 0; k < GROUPS; ++k) {
            for (int h = 0; h < 2; ++h) {
                s1 = _mm_add_epi32(s1, _mm_madd_epi16(Load128(g[k].q1 + 8 * h), linear[k][h]));
                s2 = _mm_add_epi32(s2, _mm_madd_epi16(Load128(g[k].q2 + 8 * h), linear[k][h]));
                m1 = _mm_add_epi32(m1, _mm_madd_epi16(Load128(gm[k].m1 + 8 * h), squared[k][h]));
            }
            if (Translucent) m2 = _mm_add_epi32(m2, _mm_madd_epi16(Load128(gm[k].m2), squared8[k]));
        }
        FitRow& out = sums[n];
        // Colours u = 8 s1 - s2, v = s2; alpha u = s1, v = s2 (opaque: 0).
        const __m128i u = _mm_sub_epi32(_mm_slli_epi32(s1, 3), s2);
        Store128(out.u, Translucent ? Select(alpha, u, s1) : _mm_andnot_si128(alpha, u));
        Store128(out.v, Translucent ? s2 : _mm_andnot_si128(alpha, s2));
        alignas(16) std::int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), m1);
        if (Translucent) {
            alignas(16) std::int32_t r[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(r), m2);
            SetColourMoments(out, q[0], q[1], q[2]);
            out.m[3] = q[3];
            out.m[4] = r[0] + r[2];
            out.m[5] = r[1] + r[3];
        } else {
            SetColourMoments(out, F2, q[0], q[1]);
            out.m[3] = out.m[4] = out.m[5] = 0;
        }
        out.unused[0] = out.unused[1] = 0;
    }
}

// ---- Block statistics -----------------------------------------------------

// The sums and cross products of 16 pixels in 4 rows of 4 (16 bytes each),
// added to sum[4] and cross[6].
inline void AddStats(const __m128i rows[4], __m128i& sums, __m128i& cross0123, __m128i& cross45)
{
    // Channel c of all 16 pixels in channel[c], by three rounds of interleaves.
    const __m128i a = _mm_unpacklo_epi8(rows[0], rows[1]), b = _mm_unpackhi_epi8(rows[0], rows[1]);
    const __m128i c = _mm_unpacklo_epi8(rows[2], rows[3]), d = _mm_unpackhi_epi8(rows[2], rows[3]);
    const __m128i p0 = _mm_unpacklo_epi16(a, c), p1 = _mm_unpackhi_epi16(a, c);  // dword c: channel c
    const __m128i p2 = _mm_unpacklo_epi16(b, d), p3 = _mm_unpackhi_epi16(b, d);
    const __m128i i01 = _mm_unpacklo_epi32(p0, p1), j01 = _mm_unpackhi_epi32(p0, p1);
    const __m128i i23 = _mm_unpacklo_epi32(p2, p3), j23 = _mm_unpackhi_epi32(p2, p3);
    const __m128i channel[4] = {_mm_unpacklo_epi64(i01, i23), _mm_unpackhi_epi64(i01, i23),
                                _mm_unpacklo_epi64(j01, j23), _mm_unpackhi_epi64(j01, j23)};
    const __m128i zero = _mm_setzero_si128();
    __m128i low[4], high[4], sad[4];
    for (int k = 0; k < 4; ++k) {
        sad[k] = _mm_sad_epu8(channel[k], zero);
        low[k] = _mm_unpacklo_epi8(channel[k], zero);
        high[k] = _mm_unpackhi_epi8(channel[k], zero);
    }
    const auto product = [&](int x, int y) {
        return _mm_add_epi32(_mm_madd_epi16(low[x], low[y]), _mm_madd_epi16(high[x], high[y]));
    };
    // Each sad holds two 64-bit halves: sums of channels 0, 1 | 2, 3 as dwords 0, 2.
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(sad[0], sad[1]), _mm_unpackhi_epi32(sad[0], sad[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(sad[2], sad[3]), _mm_unpackhi_epi32(sad[2], sad[3]));
    sums = _mm_add_epi32(sums, _mm_unpacklo_epi64(s01, s23));
    cross0123 = _mm_add_epi32(cross0123, SumsOfFour(product(0, 1), product(0, 2), product(0, 3), product(1, 2)));
    cross45 = _mm_add_epi32(cross45, SumsOfFour(product(1, 3), product(2, 3), zero, zero));
}

template <int Bw>
void Stats(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats)
{
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = pixels + 4 * Bw * i;
        __m128i low = _mm_set1_epi8(-1), high = _mm_setzero_si128();
        __m128i sums = _mm_setzero_si128(), cross0123 = sums, cross45 = sums;
        // 8 pixels a row at 2 bpp: two halves of 4.
        for (int h = 0; h < Bw / 4; ++h) {
            __m128i rows[4];
            for (int r = 0; r < 4; ++r) {
                rows[r] = Load128(p + r * stride + 16 * h);
                low = _mm_min_epu8(low, rows[r]);
                high = _mm_max_epu8(high, rows[r]);
            }
            AddStats(rows, sums, cross0123, cross45);
        }
        BlockStats& s = stats[i];
        alignas(16) std::int32_t values[12];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 4), cross0123);
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 8), cross45);
        std::memcpy(s.sum, values, sizeof s.sum);
        std::memcpy(s.cross, values + 4, sizeof s.cross);
        const int lows = _mm_cvtsi128_si32(Sse2::MinimumOfPixels(low));
        const int highs = _mm_cvtsi128_si32(Sse2::MaximumOfPixels(high));
        std::memcpy(s.minimum, &lows, 4);
        std::memcpy(s.maximum, &highs, 4);
    }
}

const FastEncodeKernels SSE2 = {
    "sse2",
    {Stats<4>, Stats<8>},
    {Modulate4Opaque, Modulate4Translucent},
    {Modulate2<false>, Modulate2<true>},
    {Unstored<false>, Unstored<true>},
    {{Band<false, false>, Band<false, true>}, {Band<true, false>, Band<true, true>}},
    ProjectBand,
    {{Words<4, false>, Words<4, true>}, {Words<8, false>, Words<8, true>}},
};

}  // namespace

const FastEncodeKernels* Sse2FastEncodeKernels()
{
    return &SSE2;
}

#else

const FastEncodeKernels* Sse2FastEncodeKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
