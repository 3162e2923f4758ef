// The fast encoder's 4 bpp modulation in AVX2 (FastEncodeKernels.h:
// modulate4): opaque pixels by their projection on the line between their
// colours, translucent ones by the error at every weight of both modes, two
// words at a time so that the choice of codes and the sums fill every lane.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

#include <cstddef>

#ifdef PVRTC_FAST_AVX2

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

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
// channels, each as two partial sums (32-bit lanes in the order of FourTargets).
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

// Colours A8 and B8 of two pixel columns at 4 bpp with alpha, for the mix
// weights 4 - K, K: (v >> 1) + (v >> 6) for colours, (v >> 1) + (v >> 5)
// for alpha, the second shift as the high half of a product.
template <int K>
PVRTC_AVX2 inline __m256i EightWithAlpha(const std::uint16_t* first, const std::uint16_t* second)
{
    const __m256i lowShift = _mm256_setr_epi16(1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 11, 1 << 11,
                                               1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 11, 1 << 11);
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
    return _mm256_add_epi16(_mm256_srli_epi16(v, 1), _mm256_mulhi_epu16(v, lowShift));
}

// Translucent pixels: every code of both modes against the decoded pixel,
// two words at a time, each decoded pixel premultiplied as PremultipliedAt
// does it, the alpha of weights 3, 5 and 4 decoded once for all of them.
// Each candidate's errors fall in 32-bit lanes (word a's pixels 0, 2, word
// b's 0, 2 | a's 1, 3, b's 1, 3).
template <int K>
PVRTC_AVX2 void Modulate4TranslucentRows(const std::uint16_t* first, const std::uint16_t* second,
                                         const unsigned char* pixels, int row, int count, ModulationWord* words)
{
    static_assert(sizeof(ModulationWord) == 16 && offsetof(ModulationWord, error) == 8,
                  "a word's bits and errors are added as one vector");
    // Colour weights of codes 0 to 3 of mode 0 and of weight 4.
    const __m256i weights[5] = {ColourWeightPairs(0), ColourWeightPairs(3), ColourWeightPairs(5), ColourWeightPairs(8),
                                ColourWeightPairs(4)};
    // The decoded alpha of weights 0 and 8 from the colours (bytes 6, 7),
    // of 3, 5 and 4 from the alpha decoded (bytes 0, 2, 4).
    const __m256i alphaOf[5] = {HighBytesOf(6), HighBytesOf(0), HighBytesOf(2), HighBytesOf(7), HighBytesOf(4)};
    // Code bits 2 p of pixel p moved to byte `row`, the lanes as the errors'.
    const __m256i shifts = _mm256_add_epi32(_mm256_setr_epi32(0, 4, 0, 4, 2, 6, 2, 6), _mm256_set1_epi32(8 * row));
    for (int i = 0; i < count; i += 2) {
        // An odd last word is done twice.
        const int next = i + 1 < count ? i + 1 : i;
        __m256i partial[2][6];
        for (int w = 0; w < 2; ++w) {
            const int x = 4 * (w == 0 ? i : next);
            const __m256i colors = _mm256_packus_epi16(
                EightWithAlpha<K>(first + HW_LANES * x, second + HW_LANES * x),
                EightWithAlpha<K>(first + HW_LANES * (x + 2), second + HW_LANES * (x + 2)));
            const __m256i marked = MarkAlpha(colors);
            const __m256i alphas = DecodedAlphas(colors);
            const __m256i target = Premultiplied(FourTargets(pixels + 4 * x));
            for (int c = 0; c < 5; ++c) {
                const __m256i diff = _mm256_sub_epi16(
                    target, PremultipliedAt(marked, weights[c], c == 0 || c == 3, c == 0 || c == 3 ? colors : alphas,
                                            alphaOf[c]));
                partial[w][c] = _mm256_madd_epi16(diff, diff);
            }
            // Punch-through: nothing shows, so the error is the target's own.
            partial[w][5] = _mm256_madd_epi16(target, target);
        }
        __m256i e[6];
        for (int c = 0; c < 6; ++c) e[c] = _mm256_hadd_epi32(partial[0][c], partial[1][c]);
        // Mode 0: weights 0, 3, 5, 8; mode 1: 0, 4, punched, 8.
        const __m256i candidates[2][4] = {{e[0], e[1], e[2], e[3]}, {e[0], e[4], e[5], e[3]}};
        __m128i sums[2];
        for (int m = 0; m < 2; ++m) {
            __m256i best = candidates[m][0];
            __m256i code = _mm256_setzero_si256();
            for (int c = 1; c < 4; ++c) {
                const __m256i smaller = _mm256_cmpgt_epi32(best, candidates[m][c]);
                best = _mm256_min_epi32(best, candidates[m][c]);
                code = _mm256_blendv_epi8(code, _mm256_set1_epi32(c), smaller);
            }
            // Each word's errors and code bits summed: (a's error, b's, a's bits, b's).
            const __m256i pairs = _mm256_hadd_epi32(best, _mm256_sllv_epi32(code, shifts));
            sums[m] = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        }
        // Into each word as (bits[0], bits[1], error[0], error[1]): the bits
        // of other rows lie in other bytes, so adding them ORs them.
        const __m128i errors = _mm_unpacklo_epi32(sums[0], sums[1]);
        const __m128i bits = _mm_unpackhi_epi32(sums[0], sums[1]);
        __m128i* a = reinterpret_cast<__m128i*>(words + i);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_unpacklo_epi64(bits, errors)));
        if (next == i) continue;  // an odd last word, done twice, counts once
        __m128i* b = reinterpret_cast<__m128i*>(words + next);
        _mm_storeu_si128(b, _mm_add_epi32(_mm_loadu_si128(b), _mm_unpackhi_epi64(bits, errors)));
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

}  // namespace

void SetModulation4(FastEncodeKernels& set)
{
    set.modulate4[0] = Modulate4Opaque;
    set.modulate4[1] = Modulate4Translucent;
}

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
