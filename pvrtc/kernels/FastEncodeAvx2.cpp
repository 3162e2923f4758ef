// The fast encoder's kernels in AVX2 (FastEncodeKernels.h), which run only
// after the processor has said that it has it. Each follows the portable
// kernel of the same name:
//
// - colours A8 and B8 of a pixel as the hardware blend works them out (the
//   pair of shifts as high halves of products), packed to bytes, A and B of
//   a channel side by side, so that one byte multiply-add by (-1, 1) gives
//   B8 - A8 and one by (8 - w, w) a decoded channel;
// - band sums: a group's 4 pixels of each row shuffled into pairs of pixels
//   (the column-sum lanes) and widened to 16 bits; the rows weighed by
//   running sums (4, 3, 2, 1 is 4 (Q0 + .. + Q3) less 0, 1, 2, 3);
// - word sums: one 16-bit multiply-add of each group's lanes by the
//   bilinear weights of its pixels, the pair halves added;
// - block statistics: each word's channels gathered into 16 bytes (4 bpp;
//   32 at 2 bpp), summed by byte differences against 0, multiplied by
//   16-bit multiply-adds.

#include "pvrtc/kernels/FastEncodeKernels.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>

#include "pvrtc/kernels/Avx2Parts.h"

#include <cstring>

#include "pvrtc/kernels/HardwareKernels.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)

namespace {

using namespace Avx2;

// Lanes 0 to 3 of four vectors of 32-bit partial sums: the sums of each.
PVRTC_AVX2 inline __m128i SumsOfFour(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i ab = _mm256_hadd_epi32(a, b);
    const __m256i cd = _mm256_hadd_epi32(c, d);
    const __m256i abcd = _mm256_hadd_epi32(ab, cd);
    return _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
}

// ---- Colours of a pixel row ------------------------------------------------

// Colours A8 and B8 of two pixel columns (16-bit lanes as in an upscaled row).
template <int Bpp>
struct EightAvx2 {
    __m256i w0;
    __m256i w1;
    __m256i firstShift;
    __m256i secondShift;

    PVRTC_AVX2 EightAvx2(int vertical0, int vertical1)
        : w0(_mm256_set1_epi16(static_cast<short>(vertical0))),
          w1(_mm256_set1_epi16(static_cast<short>(vertical1))),
          firstShift(_mm256_set1_epi16(static_cast<short>(Bpp == 4 ? 1 << 15 : 1 << 14))),
          secondShift(Bpp == 4 ? _mm256_setr_epi16(1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 11,
                                                   1 << 11, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10,
                                                   1 << 11, 1 << 11)
                               : _mm256_setr_epi16(1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10,
                                                   1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10))
    {
    }

    PVRTC_AVX2 __m256i Of(const std::uint16_t* first, const std::uint16_t* second) const
    {
        const __m256i v =
            _mm256_add_epi16(_mm256_mullo_epi16(Load256(first), w0), _mm256_mullo_epi16(Load256(second), w1));
        return _mm256_add_epi16(_mm256_mulhi_epu16(v, firstShift), _mm256_mulhi_epu16(v, secondShift));
    }

    // Four pixel columns as bytes: pixels 0 and 2 in the low half, 1 and 3
    // in the high one, each A0 B0 A1 B1 A2 B2 Aa Ba.
    PVRTC_AVX2 __m256i Four(const std::uint16_t* first, const std::uint16_t* second) const
    {
        return _mm256_packus_epi16(Of(first, second), Of(first + 2 * HW_LANES, second + 2 * HW_LANES));
    }
};

// Per-pixel values held twice (pixel 0, 0, 2, 2 | 1, 1, 3, 3, as PixelErrors
// leaves them) in pixel order 0, 1, 2, 3 in lanes 0 to 3.
PVRTC_AVX2 inline __m128i PairsInPixelOrder(__m256i lanes)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lanes, order));
}

// The 4 target pixels (16 bytes) in the order of EightAvx2::Four, channels
// widened to 16 bits: pixels 0 and 2 in the low half, 1 and 3 in the high.
PVRTC_AVX2 inline __m256i FourTargets(const unsigned char* pixels)
{
    const __m256i t = _mm256_broadcastsi128_si256(Load128(pixels));
    const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 4, -1, 5, -1, 6,
                                            -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    return _mm256_shuffle_epi8(t, spread);
}

// 32-bit lanes (pixel 0, 2 | 1, 3 as laid out by EightAvx2::Four, one lane
// each in lanes 0, 1 | 4, 5) moved to pixel order 0, 1, 2, 3 in lanes 0 to 3.
PVRTC_AVX2 inline __m128i InPixelOrder(__m256i lanes)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lanes, order));
}

// ---- 4 bpp modulation -----------------------------------------------------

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


// The modulation byte of one word from its pixels' code bits: bits 0-3 of
// the index are bit 0 of the codes of pixels 0, 2, 1, 3, bits 4-7 bit 1.
struct CodeBytes {
    unsigned char of[256];
};

constexpr CodeBytes MakeCodeBytes()
{
    CodeBytes t = {};
    const int pixel[4] = {0, 2, 1, 3};
    for (int i = 0; i < 256; ++i) {
        int byte = 0;
        for (int k = 0; k < 4; ++k) byte |= ((i >> k & 1) | (i >> (k + 4) & 1) << 1) << (2 * pixel[k]);
        t.of[i] = static_cast<unsigned char>(byte);
    }
    return t;
}

constexpr CodeBytes CODE_BYTES = MakeCodeBytes();

// Per pixel of 4: the dot (t - A).(B - A) and |B - A|^2 over the colour
// channels, each as two partial sums (32-bit lanes in the order of Four).
template <int K>
PVRTC_AVX2 inline void Projection(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                                  __m256i& dots, __m256i& lengths)
{
    // Byte multiply-adds: (B - A) and A per colour channel, alpha left out.
    const __m256i difference = _mm256_setr_epi8(-1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1,
                                                 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0);
    const __m256i colorA = _mm256_setr_epi8(1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1,
                                            0, 1, 0, 1, 0, 0, 0);
    const __m256i noAlpha = _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i colors = _mm256_packus_epi16(BandEight<K>(first, second),
                                               BandEight<K>(first + 2 * HW_LANES, second + 2 * HW_LANES));
    const __m256i d = _mm256_maddubs_epi16(colors, difference);
    const __m256i a = _mm256_maddubs_epi16(colors, colorA);
    const __m256i u = _mm256_and_si256(_mm256_sub_epi16(FourTargets(pixels), a), noAlpha);
    dots = _mm256_madd_epi16(u, d);
    lengths = _mm256_madd_epi16(d, d);
}

template <int K>
PVRTC_AVX2 void Modulate4OpaqueRows(const std::uint16_t* first, const std::uint16_t* second,
                                    const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    for (int i = 0; i < count; i += 2) {
        // An odd last word is done twice.
        const int next = i + 1 < count ? i + 1 : i;
        __m256i dots[2], lengths[2];
        Projection<K>(first + HW_LANES * 4 * i, second + HW_LANES * 4 * i, pixels + 16 * i, dots[0], lengths[0]);
        Projection<K>(first + HW_LANES * 4 * next, second + HW_LANES * 4 * next, pixels + 16 * next, dots[1],
                      lengths[1]);
        // Lanes: word 0 pixels 0, 2, word 1 pixels 0, 2 | the same of pixels 1, 3.
        const __m256i dot = _mm256_slli_epi32(_mm256_hadd_epi32(dots[0], dots[1]), 4);
        const __m256i length = _mm256_hadd_epi32(lengths[0], lengths[1]);
        // 16 dot against 3, 8 and 13 times the length: the code is the number
        // of them that it reaches; its bit 1 whether it reaches 8, bit 0 the
        // parity of the three.
        const __m256i l8 = _mm256_slli_epi32(length, 3);
        const __m256i below3 = _mm256_cmpgt_epi32(_mm256_add_epi32(length, _mm256_slli_epi32(length, 1)), dot);
        const __m256i below8 = _mm256_cmpgt_epi32(l8, dot);
        const __m256i below13 =
            _mm256_cmpgt_epi32(_mm256_add_epi32(l8, _mm256_add_epi32(_mm256_slli_epi32(length, 2), length)), dot);
        const unsigned bit0 = ~static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_xor_si256(_mm256_xor_si256(below3, below8), below13))));
        const unsigned bit1 = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(below8)));
        // Word 0: mask bits 0, 1, 4, 5; word 1: 2, 3, 6, 7 (pixels 0, 2, 1, 3).
        const unsigned low0 = (bit0 & 3) | (bit0 >> 2 & 0xC), high0 = (bit1 & 3) | (bit1 >> 2 & 0xC);
        const unsigned low1 = (bit0 >> 2 & 3) | (bit0 >> 4 & 0xC), high1 = (bit1 >> 2 & 3) | (bit1 >> 4 & 0xC);
        // (ORed twice into an odd last word: the same bits.)
        words[i].bits[0] |= static_cast<std::uint32_t>(CODE_BYTES.of[low0 | high0 << 4]) << (8 * row);
        words[next].bits[0] |= static_cast<std::uint32_t>(CODE_BYTES.of[low1 | high1 << 4]) << (8 * row);
    }
}

// The pixel rows of a word row mix their upscaled rows with weights (2, 2),
// (1, 3), (4, 0) and (3, 1): one loop for each.
PVRTC_AVX2 void Modulate4Opaque(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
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

// (8 - w, w) byte pairs.
PVRTC_AVX2 inline __m256i WeightPairs(int w)
{
    return _mm256_set1_epi16(static_cast<short>((8 - w) | w << 8));
}

// Colours in the 16-bit lanes of EightAvx2::Four as the error weighs them:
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

// Each pixel's error, twice: 32-bit lanes (e0, e0, e2, e2 | e1, e1, e3, e3).
PVRTC_AVX2 inline __m256i PixelErrors(__m256i decoded, __m256i target)
{
    const __m256i diff = _mm256_sub_epi16(target, decoded);
    const __m256i squares = _mm256_madd_epi16(diff, diff);
    return _mm256_add_epi32(squares, _mm256_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Colours A8 and B8 of two pixel columns at 4 bpp with alpha, for the mix
// weights 4 - K, K.
template <int K>
PVRTC_AVX2 inline __m256i EightWithAlpha(const std::uint16_t* first, const std::uint16_t* second)
{
    const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1);
    const __m256i f = Load256(first);
    __m256i v;
    if (K == 0) {
        v = _mm256_slli_epi16(f, 2);
    } else {
        const __m256i s = Load256(second);
        if (K == 1) v = _mm256_add_epi16(_mm256_add_epi16(f, _mm256_slli_epi16(f, 1)), s);
        if (K == 2) v = _mm256_slli_epi16(_mm256_add_epi16(f, s), 1);
        if (K == 3) v = _mm256_add_epi16(_mm256_add_epi16(s, _mm256_slli_epi16(s, 1)), f);
    }
    const __m256i low = _mm256_blendv_epi8(_mm256_srli_epi16(v, 6), _mm256_srli_epi16(v, 5), alphaLanes);
    return _mm256_add_epi16(_mm256_srli_epi16(v, 1), low);
}

// The squared differences of decoded and target (both premultiplied) in
// two partial sums a pixel.
PVRTC_AVX2 inline __m256i PartialErrors(__m256i decoded, __m256i target)
{
    const __m256i diff = _mm256_sub_epi16(target, Premultiplied(decoded));
    return _mm256_madd_epi16(diff, diff);
}

// The squared differences of 4 pixels' translucent colours, premultiplied
// targets `target`, decoded at each weight of mode 0 and 1 and punched
// through, in two partial sums a pixel (as PartialErrors).
PVRTC_AVX2 inline void TranslucentPartials(const __m256i weights[5], __m256i colors, __m256i target, __m256i partial[6])
{
    for (int k = 0; k < 5; ++k) {
        partial[k] = PartialErrors(_mm256_srli_epi16(_mm256_maddubs_epi16(colors, weights[k]), 3), target);
    }
    // Punch-through: nothing shows, so the error is the target's own.
    partial[5] = _mm256_madd_epi16(target, target);
}

// Translucent pixels: every code of both modes against the decoded pixel,
// two words at a time. Each candidate's errors fall in 32-bit lanes (word
// a's pixels 0, 2, word b's 0, 2 | a's 1, 3, b's 1, 3).
template <int K>
PVRTC_AVX2 void Modulate4TranslucentRows(const std::uint16_t* first, const std::uint16_t* second,
                                         const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    // The weights 0, 3, 5, 8 and 4.
    const __m256i weights[5] = {WeightPairs(0), WeightPairs(3), WeightPairs(5), WeightPairs(8), WeightPairs(4)};
    // Code bits 2 p of pixel p, and the lanes of each word after the sums.
    const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 2, 6, 2, 6);
    for (int i = 0; i < count; i += 2) {
        // An odd last word is done twice.
        const int next = i + 1 < count ? i + 1 : i;
        __m256i pairs[2][3];
        for (int w = 0; w < 2; ++w) {
            const int x = 4 * (w == 0 ? i : next);
            const __m256i colors = _mm256_packus_epi16(
                EightWithAlpha<K>(first + HW_LANES * x, second + HW_LANES * x),
                EightWithAlpha<K>(first + HW_LANES * (x + 2), second + HW_LANES * (x + 2)));
            __m256i partial[6];
            TranslucentPartials(weights, colors, Premultiplied(FourTargets(pixels + 4 * x)), partial);
            // Lanes (pixel 0, 2 at the first candidate, at the second | 1, 3).
            pairs[w][0] = _mm256_hadd_epi32(partial[0], partial[1]);
            pairs[w][1] = _mm256_hadd_epi32(partial[2], partial[3]);
            pairs[w][2] = _mm256_hadd_epi32(partial[4], partial[5]);
        }
        const __m256i e0 = _mm256_unpacklo_epi64(pairs[0][0], pairs[1][0]);
        const __m256i e3 = _mm256_unpackhi_epi64(pairs[0][0], pairs[1][0]);
        const __m256i e5 = _mm256_unpacklo_epi64(pairs[0][1], pairs[1][1]);
        const __m256i e8 = _mm256_unpackhi_epi64(pairs[0][1], pairs[1][1]);
        const __m256i e4 = _mm256_unpacklo_epi64(pairs[0][2], pairs[1][2]);
        const __m256i punched = _mm256_unpackhi_epi64(pairs[0][2], pairs[1][2]);
        const __m256i candidates[2][4] = {{e0, e3, e5, e8}, {e0, e4, punched, e8}};
        for (int m = 0; m < 2; ++m) {
            __m256i best = candidates[m][0];
            __m256i code = _mm256_setzero_si256();
            for (int c = 1; c < 4; ++c) {
                const __m256i smaller = _mm256_cmpgt_epi32(best, candidates[m][c]);
                best = _mm256_min_epi32(best, candidates[m][c]);
                code = _mm256_blendv_epi8(code, _mm256_set1_epi32(c), smaller);
            }
            // Each word's 4 lanes summed (codes at their bits) into lanes 0 (a) and 2 (b).
            __m256i bits = _mm256_sllv_epi32(code, shifts);
            bits = _mm256_or_si256(bits, _mm256_shuffle_epi32(bits, _MM_SHUFFLE(2, 3, 0, 1)));
            best = _mm256_add_epi32(best, _mm256_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m128i byte = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
            const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
            words[i].bits[m] |= static_cast<std::uint32_t>(_mm_cvtsi128_si32(byte)) << (8 * row);
            words[i].error[m] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
            if (next == i) continue;  // an odd last word, done twice, counts once
            words[next].bits[m] |= static_cast<std::uint32_t>(_mm_extract_epi32(byte, 2)) << (8 * row);
            words[next].error[m] += static_cast<std::uint32_t>(_mm_extract_epi32(total, 2));
        }
    }
}

PVRTC_AVX2 void Modulate4Translucent(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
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

// ---- Band sums ------------------------------------------------------------

// Byte orders of a group's 4 pixels (16 bytes) in the column-sum lanes:
// lane 8k + 2c + j from pixel 2k + j, channel c.
#define PAIRS_OF(c0, c1, c2, c3)                                                                                      \
    _mm_setr_epi8(c0, 4 + (c0), c1, 4 + (c1), c2, 4 + (c2), c3, 4 + (c3), 8 + (c0), 12 + (c0), 8 + (c1), 12 + (c1), \
                  8 + (c2), 12 + (c2), 8 + (c3), 12 + (c3))

PVRTC_AVX2 inline __m256i Widened(__m128i bytes, __m128i order)
{
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(bytes, order));
}

// Adds one row's q to the running sums of a band: s the sum of the rows so
// far (from the last), below the sum of s over rows 3, 2, 1.
struct Running {
    __m256i sum;
    __m256i below;
};

PVRTC_AVX2 inline void AddRow(Running& r, __m256i q, int k)
{
    if (k == 3) {
        r.sum = q;
        r.below = q;
        return;
    }
    r.sum = _mm256_add_epi16(r.sum, q);
    if (k > 0) r.below = _mm256_add_epi16(r.below, r.sum);
}

// Squared weights 16, 9, 4, 1 (own) and 0, 1, 4, 9 (below) of row k.
PVRTC_AVX2 inline void AddSquared(__m256i& own, __m256i& below, __m256i q, int k)
{
    const __m256i q4 = _mm256_slli_epi16(q, 2);
    switch (k) {
    case 3:
        own = q;
        below = _mm256_add_epi16(_mm256_slli_epi16(q, 3), q);
        break;
    case 2:
        own = _mm256_add_epi16(own, q4);
        below = _mm256_add_epi16(below, q4);
        break;
    case 1:
        own = _mm256_add_epi16(own, _mm256_add_epi16(_mm256_slli_epi16(q, 3), q));
        below = _mm256_add_epi16(below, q);
        break;
    default: own = _mm256_add_epi16(own, _mm256_slli_epi16(q, 4)); break;
    }
}

PVRTC_AVX2 inline void Finish(const Running& r, std::int16_t* own, std::int16_t* below)
{
    // 4 (Q0 + .. + Q3) - (Q1 + 2 Q2 + 3 Q3) = 4 Q0 + 3 Q1 + 2 Q2 + Q3.
    const __m256i mine = _mm256_sub_epi16(_mm256_slli_epi16(r.sum, 2), r.below);
    Store256(own, _mm256_add_epi16(Load256(own), mine));
    Store256(below, r.below);
}

template <bool Translucent, bool Moments>
PVRTC_AVX2 void Band(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
                     const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    const __m128i channels = Translucent ? PAIRS_OF(0, 1, 2, 3) : PAIRS_OF(0, 1, 2, -128);
    const __m128i colorWeights = PAIRS_OF(1, 1, 1, 3);     // w, w, w, wa
    const __m128i punchWeights = PAIRS_OF(2, 2, 2, 2);     // 8 - wa
    const __m128i squareWeights = PAIRS_OF(1, 1, -128, -128);  // opaque m1: w, w
    const __m256i colorLanes = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i firstQuantity = _mm256_setr_epi16(1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i secondQuantity = _mm256_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0);
    for (int g = 0; g < count; ++g) {
        Running q1 = {_mm256_setzero_si256(), _mm256_setzero_si256()}, q2 = q1;
        __m256i m1Own = _mm256_setzero_si256(), m1Below = _mm256_setzero_si256();
        __m256i m2Own = _mm256_setzero_si256(), m2Below = _mm256_setzero_si256();
        for (int k = 3; k >= 0; --k) {
            const __m128i t = Load128(pixels[k] + 16 * g);
            const __m128i e = Load128(entries[k] + 4 * g);
            const __m256i r =
                _mm256_sub_epi16(Widened(t, channels), Widened(Load128(decoded[k] + 16 * g), channels));
            const __m256i w = Widened(e, colorWeights);
            if (!Translucent) {
                AddRow(q1, r, k);
                AddRow(q2, _mm256_mullo_epi16(r, w), k);
                if (!Moments) continue;
                // m1: w, w^2 for each pixel.
                const __m256i ws = Widened(e, squareWeights);
                const __m256i m = _mm256_mullo_epi16(ws, _mm256_or_si256(_mm256_and_si256(ws, secondQuantity),
                                                                         firstQuantity));
                AddSquared(m1Own, m1Below, m, k);
                continue;
            }
            // o: the pixel's colour counts (not punched through, alpha 64 or more).
            const __m128i counts32 = _mm_andnot_si128(
                _mm_cmpeq_epi32(_mm_srli_epi32(e, 16), _mm_setzero_si128()),
                _mm_xor_si128(_mm_cmpeq_epi32(_mm_srli_epi32(t, 30), _mm_setzero_si128()), _mm_set1_epi32(-1)));
            const __m256i counts = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(counts32, PAIRS_OF(0, 0, 0, 0)));
            const __m256i e2 = Widened(e, punchWeights);
            // q1: o r for colours, (8 - wa) r for alpha; q2: o w r, wa r.
            const __m256i one = _mm256_set1_epi16(1);
            const __m256i o = _mm256_and_si256(counts, one);
            const __m256i f1 = _mm256_blendv_epi8(e2, o, colorLanes);
            const __m256i f2 = _mm256_blendv_epi8(w, _mm256_and_si256(counts, w), colorLanes);
            AddRow(q1, _mm256_mullo_epi16(r, f1), k);
            AddRow(q2, _mm256_mullo_epi16(r, f2), k);
            if (!Moments) continue;
            // m1: o, o w, o w^2, (8 - wa)^2; m2: (8 - wa) wa, wa^2.
            const __m256i laneOf = _mm256_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3);
            const __m256i is0 = _mm256_cmpeq_epi16(laneOf, _mm256_setzero_si256());
            const __m256i is1 = _mm256_cmpeq_epi16(laneOf, one);
            const __m256i is3 = _mm256_cmpeq_epi16(laneOf, _mm256_set1_epi16(3));
            // Lanes of each quantity i: pixel pairs of o, w, (8 - wa) laid out as i.
            const __m256i oSpread = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(counts32, PAIRS_OF(0, 0, 0, 0)));
            const __m256i wSpread = Widened(e, PAIRS_OF(1, 1, 1, 1));
            const __m256i e2Spread = Widened(e, PAIRS_OF(2, 2, 2, 2));
            const __m256i oS = _mm256_and_si256(oSpread, one);
            const __m256i owS = _mm256_and_si256(oSpread, wSpread);
            // a: o, o w, o w, e2; b: 1, 1, w, e2.
            __m256i a = _mm256_blendv_epi8(owS, oS, is0);
            a = _mm256_blendv_epi8(a, e2Spread, is3);
            __m256i b = _mm256_blendv_epi8(wSpread, one, _mm256_or_si256(is0, is1));
            b = _mm256_blendv_epi8(b, e2Spread, is3);
            AddSquared(m1Own, m1Below, _mm256_mullo_epi16(a, b), k);
            // m2 (8 lanes, in the low half): e2 wa, wa^2.
            const __m256i m2a = Widened(e, _mm_setr_epi8(2, 6, 3, 7, 10, 14, 11, 15, -128, -128, -128, -128, -128,
                                                          -128, -128, -128));
            const __m256i m2b = Widened(e, _mm_setr_epi8(3, 7, 3, 7, 11, 15, 11, 15, -128, -128, -128, -128, -128,
                                                          -128, -128, -128));
            AddSquared(m2Own, m2Below, _mm256_mullo_epi16(m2a, m2b), k);
        }
        Finish(q1, own[g].q1, below[g].q1);
        Finish(q2, own[g].q2, below[g].q2);
        if (!Moments) continue;
        Store256(own[g].m1, _mm256_add_epi16(Load256(own[g].m1), m1Own));
        Store256(below[g].m1, m1Below);
        if (Translucent) {
            Store128(own[g].m2, _mm_add_epi16(Load128(own[g].m2), _mm256_castsi256_si128(m2Own)));
            Store128(below[g].m2, _mm256_castsi256_si128(m2Below));
        }
    }
}

#undef PAIRS_OF

// ---- Word sums ------------------------------------------------------------

// Bilinear weights of the 4 pixels of a group at `offset` columns from a
// word's colour column, or their squares: w[j] for pixel j.
inline void GroupWeights(int bw, int offset, bool squared, short w[4])
{
    for (int j = 0; j < 4; ++j) {
        const int d = offset + j;
        const int f = bw - (d < 0 ? -d : d);
        w[j] = static_cast<short>(f <= 0 ? 0 : squared ? f * f : f);
    }
}

// The weights in the lanes of q1, q2 and m1 (lane 8k + 2i + j: pixel 2k + j).
PVRTC_AVX2 inline __m256i Lanes16(const short w[4])
{
    return _mm256_setr_epi16(w[0], w[1], w[0], w[1], w[0], w[1], w[0], w[1], w[2], w[3], w[2], w[3], w[2], w[3], w[2],
                             w[3]);
}

// In the lanes of m2 (lane 4k + 2i + j: pixel 2k + j).
PVRTC_AVX2 inline __m128i Lanes8(const short w[4])
{
    return _mm_setr_epi16(w[0], w[1], w[0], w[1], w[2], w[3], w[2], w[3]);
}

template <int Bw, bool Translucent>
PVRTC_AVX2 void Words(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count,
                      FitRow* sums)
{
    // A word's reach starts in the group 4 columns before its first column:
    // 3 groups at 4 bpp, 4 at 2 bpp.
    constexpr int GROUPS = Bw == 4 ? 3 : 4;
    __m256i linear[GROUPS], squared[GROUPS];
    __m128i squared8[GROUPS];
    for (int k = 0; k < GROUPS; ++k) {
        const int offset = 4 * k - 4 - Bw / 2;  // of the group's first column from the colour column
        short w[4], w2[4];
        GroupWeights(Bw, offset, false, w);
        GroupWeights(Bw, offset, true, w2);
        linear[k] = Lanes16(w);
        squared[k] = Lanes16(w2);
        squared8[k] = Lanes8(w2);
    }
    constexpr int F2 = Bw == 4 ? 44 * 44 : 344 * 44;
    for (int n = 0; n < count; ++n) {
        const int word = first + n * step;
        const ColumnGroup* g = columns + (Bw * word) / 4 - 1;
        const ColumnGroup* gm = moments + (Bw * word) / 4 - 1;
        __m256i s1 = _mm256_setzero_si256(), s2 = _mm256_setzero_si256(), m1 = _mm256_setzero_si256();
        __m128i m2 = _mm_setzero_si128();
        for (int k = 0; k < GROUPS; ++k) {
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(Load256(g[k].q1), linear[k]));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(Load256(g[k].q2), linear[k]));
            m1 = _mm256_add_epi32(m1, _mm256_madd_epi16(Load256(gm[k].m1), squared[k]));
            if (Translucent) m2 = _mm_add_epi32(m2, _mm_madd_epi16(Load128(gm[k].m2), squared8[k]));
        }
        const __m128i a = _mm_add_epi32(_mm256_castsi256_si128(s1), _mm256_extracti128_si256(s1, 1));
        const __m128i b = _mm_add_epi32(_mm256_castsi256_si128(s2), _mm256_extracti128_si256(s2, 1));
        const __m128i m = _mm_add_epi32(_mm256_castsi256_si128(m1), _mm256_extracti128_si256(m1, 1));
        FitRow& out = sums[n];
        // Colours u = 8 s1 - s2, v = s2; alpha u = s1, v = s2 (opaque: 0).
        const __m128i u = _mm_sub_epi32(_mm_slli_epi32(a, 3), b);
        Store128(out.u, _mm_blend_epi16(u, Translucent ? a : _mm_setzero_si128(), 0xC0));
        Store128(out.v, Translucent ? b : _mm_blend_epi16(b, _mm_setzero_si128(), 0xC0));
        alignas(16) std::int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), m);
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

// The statistics of one word from its channels, 16 bytes each (c0 .. c3).
PVRTC_AVX2 inline void StatsOf(const __m128i channel[4], BlockStats& s)
{
    __m256i wide[4];
    for (int c = 0; c < 4; ++c) {
        const __m128i sad = _mm_sad_epu8(channel[c], _mm_setzero_si128());
        s.sum[c] = _mm_cvtsi128_si32(sad) + _mm_extract_epi16(sad, 4);
        wide[c] = _mm256_cvtepu8_epi16(channel[c]);
    }
    const __m128i cross0 = SumsOfFour(_mm256_madd_epi16(wide[0], wide[1]), _mm256_madd_epi16(wide[0], wide[2]),
                                      _mm256_madd_epi16(wide[0], wide[3]), _mm256_madd_epi16(wide[1], wide[2]));
    const __m256i c13 = _mm256_madd_epi16(wide[1], wide[3]), c23 = _mm256_madd_epi16(wide[2], wide[3]);
    const __m256i pairs = _mm256_hadd_epi32(c13, c23);
    const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    const __m128i cross1 = _mm_hadd_epi32(halves, halves);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.cross), cross0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.cross + 4), cross1);
}

template <int Bw>
PVRTC_AVX2 void Stats(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats)
{
    // Per row of 4 pixels: channel c's 4 bytes at 4c.
    const __m128i planar = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = pixels + 4 * Bw * i;
        __m128i low = _mm_set1_epi8(-1), high = _mm_setzero_si128();
        BlockStats& s = stats[i];
        if (Bw == 4) {
            __m128i rows[4];
            for (int r = 0; r < 4; ++r) {
                const __m128i row = Load128(p + r * stride);
                low = _mm_min_epu8(low, row);
                high = _mm_max_epu8(high, row);
                rows[r] = _mm_shuffle_epi8(row, planar);
            }
            // Channel c of all 16 pixels.
            const __m128i r01lo = _mm_unpacklo_epi32(rows[0], rows[1]);  // c0 r0, c0 r1, c1 r0, c1 r1
            const __m128i r01hi = _mm_unpackhi_epi32(rows[0], rows[1]);  // c2, c3
            const __m128i r23lo = _mm_unpacklo_epi32(rows[2], rows[3]);
            const __m128i r23hi = _mm_unpackhi_epi32(rows[2], rows[3]);
            const __m128i channel[4] = {_mm_unpacklo_epi64(r01lo, r23lo), _mm_unpackhi_epi64(r01lo, r23lo),
                                        _mm_unpacklo_epi64(r01hi, r23hi), _mm_unpackhi_epi64(r01hi, r23hi)};
            StatsOf(channel, s);
        } else {
            // 8 pixels a row: two halves of 4, each as a 4 bpp word.
            BlockStats halves[2];
            for (int h = 0; h < 2; ++h) {
                __m128i rows[4];
                for (int r = 0; r < 4; ++r) {
                    const __m128i row = Load128(p + r * stride + 16 * h);
                    low = _mm_min_epu8(low, row);
                    high = _mm_max_epu8(high, row);
                    rows[r] = _mm_shuffle_epi8(row, planar);
                }
                const __m128i r01lo = _mm_unpacklo_epi32(rows[0], rows[1]);
                const __m128i r01hi = _mm_unpackhi_epi32(rows[0], rows[1]);
                const __m128i r23lo = _mm_unpacklo_epi32(rows[2], rows[3]);
                const __m128i r23hi = _mm_unpackhi_epi32(rows[2], rows[3]);
                const __m128i channel[4] = {_mm_unpacklo_epi64(r01lo, r23lo), _mm_unpackhi_epi64(r01lo, r23lo),
                                            _mm_unpacklo_epi64(r01hi, r23hi), _mm_unpackhi_epi64(r01hi, r23hi)};
                StatsOf(channel, halves[h]);
            }
            for (int c = 0; c < 4; ++c) s.sum[c] = halves[0].sum[c] + halves[1].sum[c];
            for (int k = 0; k < 6; ++k) s.cross[k] = halves[0].cross[k] + halves[1].cross[k];
        }
        // The 4 pixels' minima and maxima folded into one.
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
        const int lows = _mm_cvtsi128_si32(low), highs = _mm_cvtsi128_si32(high);
        std::memcpy(s.minimum, &lows, 4);
        std::memcpy(s.maximum, &highs, 4);
    }
}

// ---- 2 bpp ----------------------------------------------------------------

// Colours A8 and B8 of two pixel columns at 2 bpp for the mix weights
// 4 - K, K (with Alpha, alpha as the hardware works it out: 2 v >> 7; else
// the alpha lanes as the colours', unused).
template <int K, bool Alpha = true>
PVRTC_AVX2 inline __m256i EightOf2Bpp(__m256i f, __m256i s)
{
    const __m256i alphaLanes = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1);
    __m256i v;
    if (K == 0) {
        v = _mm256_slli_epi16(f, 2);
    } else {
        if (K == 1) v = _mm256_add_epi16(_mm256_add_epi16(f, _mm256_slli_epi16(f, 1)), s);
        if (K == 2) v = _mm256_slli_epi16(_mm256_add_epi16(f, s), 1);
        if (K == 3) v = _mm256_add_epi16(_mm256_add_epi16(s, _mm256_slli_epi16(s, 1)), f);
    }
    const __m256i low =
        Alpha ? _mm256_blendv_epi8(_mm256_srli_epi16(v, 7), _mm256_srli_epi16(v, 6), alphaLanes) : _mm256_srli_epi16(v, 7);
    return _mm256_add_epi16(_mm256_srli_epi16(v, 2), low);
}

template <int K, bool Alpha = true>
PVRTC_AVX2 inline __m256i EightOf2Bpp(const std::uint16_t* first, const std::uint16_t* second)
{
    return EightOf2Bpp<K, Alpha>(Load256(first), K == 0 ? _mm256_setzero_si256() : Load256(second));
}

// The errors at the weights 0, 3, 5 and 8 of 4 pixels, by pairs of weights:
// pairs[0] 32-bit lanes (p0 at 0, p2 at 0, p0 at 3, p2 at 3 | the same of
// p1, p3), pairs[1] the same at 5 and 8.
template <int K, bool Translucent>
PVRTC_AVX2 inline void Errors2Bpp(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                                  __m256i pairs[2])
{
    // Opaque: alpha 0 in colours and targets, so that it adds nothing.
    const __m256i noAlphaBytes = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    __m256i colors = _mm256_packus_epi16(EightOf2Bpp<K, Translucent>(first, second),
                                         EightOf2Bpp<K, Translucent>(first + 2 * HW_LANES, second + 2 * HW_LANES));
    const __m256i t = FourTargets(pixels);
    __m256i target;
    if (Translucent) {
        target = Premultiplied(t);
    } else {
        colors = _mm256_and_si256(colors, noAlphaBytes);
        target = _mm256_and_si256(t, _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0));
    }
    const int weights[4] = {0, 3, 5, 8};
    __m256i squares[4];
    for (int k = 0; k < 4; ++k) {
        const __m256i d = _mm256_srli_epi16(_mm256_maddubs_epi16(colors, WeightPairs(weights[k])), 3);
        const __m256i diff = _mm256_sub_epi16(target, Translucent ? Premultiplied(d) : d);
        squares[k] = _mm256_madd_epi16(diff, diff);
    }
    pairs[0] = _mm256_hadd_epi32(squares[0], squares[1]);
    pairs[1] = _mm256_hadd_epi32(squares[2], squares[3]);
}

// Bits 0 to 3 of an index at bits 0, 2, 4, 6.
struct SpreadBits {
    unsigned char of[16];
};

constexpr SpreadBits MakeSpreadBits()
{
    SpreadBits t = {};
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 4; ++k) t.of[i] = static_cast<unsigned char>(t.of[i] | (i >> k & 1) << (2 * k));
    }
    return t;
}

constexpr SpreadBits SPREAD_BITS = MakeSpreadBits();

template <int K, bool Translucent>
PVRTC_AVX2 void Modulate2Rows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                              int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    // Lanes are the word's 8 pixels in the order 0, 2, 4, 6, 1, 3, 5, 7 (as
    // the pairs of Errors2Bpp fall). Stored pixels: lx + row even.
    const __m256i storedLanes = (row & 1) == 0 ? _mm256_setr_epi32(-1, -1, -1, -1, 0, 0, 0, 0)
                                               : _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
    // Pixel (0, 0) keeps one bit (in row 0): the direct choice, stored as code 2 or 0.
    const __m256i oneBit = row == 0 ? _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0) : _mm256_setzero_si256();
    // Stored values at bits 2 (lx / 2).
    const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // Raw bytes of the codes (the code plus 4 where the pixel stores nothing).
    const char mean = static_cast<char>(HW_MEAN_OF_FOUR);
    const __m128i weightOfCode = _mm_setr_epi8(0, 3, 5, 8, mean, mean, mean, mean, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i unstored = (row & 1) == 0 ? _mm_setr_epi8(0, 4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0)
                                            : _mm_setr_epi8(4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i firstBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int i = 0; i < count; ++i) {
        __m256i low[2], high[2];
        const int x = 8 * i;
        Errors2Bpp<K, Translucent>(first + HW_LANES * x, second + HW_LANES * x, pixels + 4 * x, low);
        Errors2Bpp<K, Translucent>(first + HW_LANES * (x + 4), second + HW_LANES * (x + 4), pixels + 4 * (x + 4), high);
        const __m256i e[4] = {_mm256_unpacklo_epi64(low[0], high[0]), _mm256_unpackhi_epi64(low[0], high[0]),
                              _mm256_unpacklo_epi64(low[1], high[1]), _mm256_unpackhi_epi64(low[1], high[1])};
        const __m256i up = _mm256_cmpgt_epi32(e[0], e[3]);  // weight 8 beats 0
        const __m256i direct = _mm256_min_epi32(e[0], e[3]);
        __m256i best = e[0], code = _mm256_setzero_si256();
        for (int k = 1; k < 4; ++k) {
            const __m256i smaller = _mm256_cmpgt_epi32(best, e[k]);
            best = _mm256_min_epi32(best, e[k]);
            code = _mm256_blendv_epi8(code, _mm256_set1_epi32(k), smaller);
        }
        best = _mm256_blendv_epi8(best, direct, oneBit);
        code = _mm256_blendv_epi8(code, _mm256_and_si256(up, _mm256_set1_epi32(3)), oneBit);
        // The stored values' bits: the code, or 2 for a set one-bit pixel.
        const __m256i bits = _mm256_blendv_epi8(code, _mm256_and_si256(up, _mm256_set1_epi32(2)), oneBit);
        __m256i packed = _mm256_and_si256(_mm256_sllv_epi32(bits, shifts), storedLanes);
        const __m256i storedError = _mm256_and_si256(best, storedLanes);
        // Sums and ORs over the 8 lanes.
        const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(direct, storedError), _mm256_setzero_si256());
        const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        packed = _mm256_or_si256(packed, _mm256_srli_si256(packed, 8));
        packed = _mm256_or_si256(packed, _mm256_srli_si256(packed, 4));
        Modulation2Row& out = rows[i];
        out.directError = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
        out.storedError = static_cast<std::uint32_t>(_mm_extract_epi32(total, 1));
        const unsigned ups = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(up)));
        out.direct = static_cast<std::uint8_t>(SPREAD_BITS.of[ups & 0xF] | SPREAD_BITS.of[ups >> 4] << 1);
        out.stored = static_cast<std::uint8_t>(_mm256_extract_epi32(packed, 0) | _mm256_extract_epi32(packed, 4));
        // The weights of the codes, a byte a pixel: the halves' bytes interleaved.
        const __m256i codes = _mm256_shuffle_epi8(code, firstBytes);
        const __m128i codeBytes = _mm_unpacklo_epi8(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + x),
                         _mm_shuffle_epi8(weightOfCode, _mm_or_si128(codeBytes, unstored)));
    }
}

template <bool Translucent>
PVRTC_AVX2 void Modulate2(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                          const unsigned char* pixels, int row, int count, unsigned char* raw, Modulation2Row* rows)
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
// each decoded at the mean of its neighbours' raw bytes. Unstored pixels
// 0 and 2 in the low half, 1 and 3 in the high one, as FourTargets.
template <int K, bool Translucent>
PVRTC_AVX2 void UnstoredRows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* raw,
                             const unsigned char* up, const unsigned char* down, const unsigned char* pixels, int row,
                             int count, ModulationWord* words)
{
    const int p0 = (row + 1) & 1;  // the first unstored pixel of a word
    const __m128i zero = _mm_setzero_si128();
    const __m256i noAlpha = _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
    // Each pixel's (8 - w, w) bytes in its 4 pairs of lanes (opaque: none for alpha).
    const char a0 = Translucent ? 0 : -128, a1 = Translucent ? 1 : -128;
    const char a4 = Translucent ? 4 : -128, a5 = Translucent ? 5 : -128;
    const char a8 = Translucent ? 8 : -128, a9 = Translucent ? 9 : -128;
    const char a12 = Translucent ? 12 : -128, a13 = Translucent ? 13 : -128;
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, a0, a1, 8, 9, 8, 9, 8, 9, a8, a9, 4, 5, 4, 5, 4, 5, a4,
                                            a5, 12, 13, 12, 13, 12, 13, a12, a13);
    const __m256i targetOrder = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 4, -1, 5,
                                                 -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    for (int i = 0; i < count; ++i) {
        const int x0 = 8 * i + p0;
        // Raw bytes x0 - 1 + j in 16-bit lane j, and x0 + 1 + j: lane 2k holds
        // the left and the right neighbour of unstored pixel k.
        const __m128i around = Load128(raw + x0 - 1);
        const __m128i left = _mm_unpacklo_epi8(around, zero);
        const __m128i right = _mm_unpacklo_epi8(_mm_srli_si128(around, 2), zero);
        const __m128i above = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up + x0)), zero);
        const __m128i below = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(down + x0)), zero);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(above, below));
        const __m128i w = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2), _mm_set1_epi32(0xFF));
        // (8 - w) | w << 8 in the low 16 bits of the 32-bit lane of each pixel.
        const __m128i pairs = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(8), w), _mm_slli_epi32(w, 8));
        const __m256i weights = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(pairs), spread);
        __m256i columns[2];
        for (int h = 0; h < 2; ++h) {
            const int x = x0 + 4 * h;
            const __m256i f = _mm256_set_m128i(Load128(first + HW_LANES * (x + 2)), Load128(first + HW_LANES * x));
            const __m256i s = _mm256_set_m128i(Load128(second + HW_LANES * (x + 2)), Load128(second + HW_LANES * x));
            columns[h] = EightOf2Bpp<K, Translucent>(f, s);
        }
        const __m256i colors = _mm256_packus_epi16(columns[0], columns[1]);
        // The unstored pixels' targets, picked from the word's 32 bytes.
        const __m128 a = _mm_castsi128_ps(Load128(pixels + 32 * i)), b = _mm_castsi128_ps(Load128(pixels + 32 * i + 16));
        const __m128i t = _mm_castps_si128((row & 1) == 0 ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))
                                                           : _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i widened = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t), targetOrder);
        const __m256i d = _mm256_srli_epi16(_mm256_maddubs_epi16(colors, weights), 3);
        const __m256i diff = Translucent ? _mm256_sub_epi16(Premultiplied(widened), Premultiplied(d))
                                         : _mm256_sub_epi16(_mm256_and_si256(widened, noAlpha), d);
        const __m256i squares = _mm256_madd_epi16(diff, diff);
        __m128i total = _mm_add_epi32(_mm256_castsi256_si128(squares), _mm256_extracti128_si256(squares, 1));
        total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
        total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
        words[i].error[1] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
    }
}

template <bool Translucent>
PVRTC_AVX2 void Unstored(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                         const unsigned char* raw, const unsigned char* up, const unsigned char* down,
                         const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    (void)w0;
    switch (w1) {
    case 0: UnstoredRows<0, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    case 1: UnstoredRows<1, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    case 2: UnstoredRows<2, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    default: UnstoredRows<3, Translucent>(first, second, raw, up, down, pixels, row, count, words); break;
    }
}

// 16-bit lanes in the order of EightAvx2::Four (pixels 0, 2 | 1, 3, 4 lanes
// each) moved to column-sum lanes (8k + 2c + j: pixel 2k + j).
PVRTC_AVX2 inline __m256i FourToPairs(__m256i v)
{
    const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
    return _mm256_set_m128i(_mm_unpackhi_epi16(low, high), _mm_unpacklo_epi16(low, high));
}

template <int K>
PVRTC_AVX2 inline void ProjectRow(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                                  std::uint32_t* entries, __m256i& r, __m256i& w)
{
    const __m256i difference = _mm256_setr_epi8(-1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1,
                                                 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0);
    const __m256i colorA = _mm256_setr_epi8(1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1,
                                            0, 1, 0, 1, 0, 0, 0);
    const __m256i noAlpha = _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i colors = _mm256_packus_epi16(BandEight<K>(first, second),
                                               BandEight<K>(first + 2 * HW_LANES, second + 2 * HW_LANES));
    const __m256i t = FourTargets(pixels);
    const __m256i d = _mm256_maddubs_epi16(colors, difference);
    const __m256i u = _mm256_and_si256(_mm256_sub_epi16(t, _mm256_maddubs_epi16(colors, colorA)), noAlpha);
    // Each pixel's dot and length in both of its 32-bit lanes.
    __m256i dot = _mm256_madd_epi16(u, d), length = _mm256_madd_epi16(d, d);
    dot = _mm256_slli_epi32(_mm256_add_epi32(dot, _mm256_shuffle_epi32(dot, _MM_SHUFFLE(2, 3, 0, 1))), 4);
    length = _mm256_add_epi32(length, _mm256_shuffle_epi32(length, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256i l8 = _mm256_slli_epi32(length, 3);
    const __m256i below3 = _mm256_cmpgt_epi32(_mm256_add_epi32(length, _mm256_slli_epi32(length, 1)), dot);
    const __m256i below8 = _mm256_cmpgt_epi32(l8, dot);
    const __m256i below13 =
        _mm256_cmpgt_epi32(_mm256_add_epi32(l8, _mm256_add_epi32(_mm256_slli_epi32(length, 2), length)), dot);
    // The code (3 less the thresholds not reached) picks the entry (8 - w, w,
    // 8 - w, w) of its weight, which is also the byte pairs that decode:
    // bytes 4 code + j of a table of the 4 entries.
    const __m256i code = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(3), below3), _mm256_add_epi32(below8, below13));
    const __m256i table = _mm256_broadcastsi128_si256(_mm_setr_epi32(static_cast<int>(HardwareWeightEntry(0)),
                                                                     static_cast<int>(HardwareWeightEntry(3)),
                                                                     static_cast<int>(HardwareWeightEntry(5)),
                                                                     static_cast<int>(HardwareWeightEntry(8))));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                            8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(_mm256_slli_epi32(code, 2), spread),
                                          _mm256_set1_epi32(0x03020100));
    const __m256i entry = _mm256_shuffle_epi8(table, index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(entry, _mm256_setr_epi32(0, 4, 2, 6, 0, 4, 2, 6))));
    const __m256i decoded = _mm256_srli_epi16(_mm256_maddubs_epi16(colors, entry), 3);
    r = FourToPairs(_mm256_and_si256(_mm256_sub_epi16(t, decoded), noAlpha));
    w = FourToPairs(_mm256_srli_epi16(entry, 8));
}

// Adds one row's quantities r (colour residuals) and w (weights) of an
// opaque band to its running sums.
PVRTC_AVX2 inline void AddOpaqueRow(Running& q1, Running& q2, __m256i& m1Own, __m256i& m1Below, __m256i r, __m256i w,
                                    int k)
{
    const __m256i firstQuantity = _mm256_setr_epi16(1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i secondQuantity = _mm256_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0);
    AddRow(q1, r, k);
    AddRow(q2, _mm256_mullo_epi16(r, w), k);
    // m1: w, w^2 (lanes of quantities 0 and 1).
    const __m256i both = _mm256_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    const __m256i ws = _mm256_and_si256(w, both);
    const __m256i m = _mm256_mullo_epi16(ws, _mm256_or_si256(_mm256_and_si256(ws, secondQuantity), firstQuantity));
    AddSquared(m1Own, m1Below, m, k);
}

PVRTC_AVX2 void ProjectBand(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                            std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        Running q1 = {_mm256_setzero_si256(), _mm256_setzero_si256()}, q2 = q1;
        __m256i m1Own = _mm256_setzero_si256(), m1Below = _mm256_setzero_si256();
        const std::size_t lane = static_cast<std::size_t>(HW_LANES) * 4 * g;
        __m256i r, w;
        ProjectRow<3>(first + lane, second + lane, pixels[3] + 16 * g, entries[3] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 3);
        ProjectRow<2>(first + lane, second + lane, pixels[2] + 16 * g, entries[2] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 2);
        ProjectRow<1>(first + lane, second + lane, pixels[1] + 16 * g, entries[1] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 1);
        ProjectRow<0>(first + lane, second + lane, pixels[0] + 16 * g, entries[0] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 0);
        Finish(q1, own[g].q1, below[g].q1);
        Finish(q2, own[g].q2, below[g].q2);
        Store256(own[g].m1, _mm256_add_epi16(Load256(own[g].m1), m1Own));
        Store256(below[g].m1, m1Below);
    }
}

const FastEncodeKernels AVX2 = {
    "avx2",
    {Stats<4>, Stats<8>},
    {Modulate4Opaque, Modulate4Translucent},
    {Modulate2<false>, Modulate2<true>},
    {Unstored<false>, Unstored<true>},
    {{Band<false, false>, Band<false, true>}, {Band<true, false>, Band<true, true>}},
    ProjectBand,
    {{Words<4, false>, Words<4, true>}, {Words<8, false>, Words<8, true>}},
};

}  // namespace

const FastEncodeKernels* Avx2FastEncodeKernels()
{
    return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

#else

const FastEncodeKernels* Avx2FastEncodeKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
