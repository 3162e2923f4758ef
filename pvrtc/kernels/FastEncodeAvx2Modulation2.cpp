// The fast encoder's 2 bpp modulation in AVX2 (FastEncodeKernels.h:
// modulate2 and unstored): each pixel's errors at the weights 0, 3, 5 and 8,
// summed by pairs of weights, and the interpolated mode's unstored pixels
// decoded at the mean of their neighbours' raw bytes.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

#include <cstddef>

#ifdef PVRTC_FAST_AVX2

#include "pvrtc/kernels/Sse2Parts.h"

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

// Colours A8 and B8 of two pixel columns at 2 bpp for the mix weights
// 4 - K, K (with Alpha, alpha as the hardware works it out: 2 v >> 7; else
// the alpha lanes as the colours', unused).
template <int K, bool Alpha = true>
PVRTC_AVX2 inline __m256i EightOf2Bpp(__m256i f, __m256i s)
{
    // v >> 7 for colours, v >> 6 for alpha: the high halves of products.
    const __m256i lowShift = _mm256_setr_epi16(1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10, 1 << 9,
                                               1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10);
    __m256i v;
    if (K == 0) {
        v = _mm256_slli_epi16(f, 2);
    } else {
        if (K == 1) v = _mm256_add_epi16(_mm256_add_epi16(f, _mm256_slli_epi16(f, 1)), s);
        if (K == 2) v = _mm256_slli_epi16(_mm256_add_epi16(f, s), 1);
        if (K == 3) v = _mm256_add_epi16(_mm256_add_epi16(s, _mm256_slli_epi16(s, 1)), f);
    }
    const __m256i low = Alpha ? _mm256_mulhi_epu16(v, lowShift) : _mm256_srli_epi16(v, 7);
    return _mm256_add_epi16(_mm256_srli_epi16(v, 2), low);
}

template <int K, bool Alpha = true>
PVRTC_AVX2 inline __m256i EightOf2Bpp(const std::uint16_t* first, const std::uint16_t* second)
{
    return EightOf2Bpp<K, Alpha>(Load256(first), K == 0 ? _mm256_setzero_si256() : Load256(second));
}

// The errors at the weights 0, 3, 5 and 8 of 4 pixels, each in two partial
// sums: squares[k] 32-bit lanes (p0, p0, p2, p2 | p1, p1, p3, p3) at weight k.
template <int K, bool Translucent>
PVRTC_AVX2 inline void Errors2Bpp(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                                  __m256i squares[4])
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
    if (Translucent) {
        // Each decoded pixel premultiplied as PremultipliedAt does it, the
        // alpha of weights 3 and 5 decoded once for both.
        const __m256i marked = MarkAlpha(colors);
        const __m256i alphas = DecodedAlphas(colors);
        const __m256i weights[4] = {ColourWeightPairs(0), ColourWeightPairs(3), ColourWeightPairs(5),
                                    ColourWeightPairs(8)};
        const __m256i alphaOf[4] = {HighBytesOf(6), HighBytesOf(0), HighBytesOf(2), HighBytesOf(7)};
        for (int k = 0; k < 4; ++k) {
            const bool whole = k == 0 || k == 3;
            const __m256i diff =
                _mm256_sub_epi16(target, PremultipliedAt(marked, weights[k], whole, whole ? colors : alphas, alphaOf[k]));
            squares[k] = _mm256_madd_epi16(diff, diff);
        }
    } else {
        const int weights[4] = {0, 3, 5, 8};
        for (int k = 0; k < 4; ++k) {
            // Weights 0 and 8 decode to A8 and B8 themselves: the low and high bytes.
            const __m256i d = k == 0   ? _mm256_and_si256(colors, _mm256_set1_epi16(0xFF))
                              : k == 3 ? _mm256_srli_epi16(colors, 8)
                                       : _mm256_srli_epi16(_mm256_maddubs_epi16(colors, WeightPairs(weights[k])), 3);
            const __m256i diff = _mm256_sub_epi16(target, d);
            squares[k] = _mm256_madd_epi16(diff, diff);
        }
    }
}

static_assert(offsetof(Modulation2Row, directError) == 0 && offsetof(Modulation2Row, storedError) == 4,
              "a row's two errors are stored as one 64-bit value");

// OneBit: row 0, whose pixel (0, 0) keeps one bit.
template <int K, bool Translucent, bool OneBit>
PVRTC_AVX2 void Modulate2Rows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                              int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    // Lanes are the word's 8 pixels in the order 0, 2, 4, 6, 1, 3, 5, 7 (as
    // the partial sums of Errors2Bpp's halves add up). Stored pixels: lx + row even.
    const __m256i storedLanes = (row & 1) == 0 ? _mm256_setr_epi32(-1, -1, -1, -1, 0, 0, 0, 0)
                                               : _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
    // Pixel (0, 0) keeps one bit (in row 0): the direct choice, stored as code 2 or 0.
    const __m256i oneBit = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
    // Stored values at bits 2 (lx / 2), direct ones at bit lx.
    const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i directBits = _mm256_setr_epi32(1, 4, 16, 64, 2, 8, 32, 128);
    // Raw bytes of the codes (the code plus 4 where the pixel stores nothing).
    const char mean = static_cast<char>(HW_MEAN_OF_FOUR);
    const __m128i weightOfCode = _mm_setr_epi8(0, 3, 5, 8, mean, mean, mean, mean, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i unstored = (row & 1) == 0 ? _mm_setr_epi8(0, 4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0)
                                            : _mm_setr_epi8(4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i firstBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int i = 0; i < count; ++i) {
        __m256i low[4], high[4];
        const int x = 8 * i;
        Errors2Bpp<K, Translucent>(first + HW_LANES * x, second + HW_LANES * x, pixels + 4 * x, low);
        Errors2Bpp<K, Translucent>(first + HW_LANES * (x + 4), second + HW_LANES * (x + 4), pixels + 4 * (x + 4), high);
        // Each weight's errors of pixels 0, 2, 4, 6 | 1, 3, 5, 7.
        __m256i e[4];
        for (int k = 0; k < 4; ++k) e[k] = _mm256_hadd_epi32(low[k], high[k]);
        const __m256i up = _mm256_cmpgt_epi32(e[0], e[3]);  // weight 8 beats 0
        const __m256i direct = _mm256_min_epi32(e[0], e[3]);
        __m256i best = e[0], code = _mm256_setzero_si256();
        for (int k = 1; k < 4; ++k) {
            const __m256i smaller = _mm256_cmpgt_epi32(best, e[k]);
            best = _mm256_min_epi32(best, e[k]);
            code = _mm256_blendv_epi8(code, _mm256_set1_epi32(k), smaller);
        }
        __m256i bits = code;
        if (OneBit) {
            best = _mm256_blendv_epi8(best, direct, oneBit);
            code = _mm256_blendv_epi8(code, _mm256_and_si256(up, _mm256_set1_epi32(3)), oneBit);
            // The stored values' bits: the code, or 2 for a set one-bit pixel.
            bits = _mm256_blendv_epi8(code, _mm256_and_si256(up, _mm256_set1_epi32(2)), oneBit);
        }
        const __m256i packed = _mm256_and_si256(_mm256_sllv_epi32(bits, shifts), storedLanes);
        const __m256i storedError = _mm256_and_si256(best, storedLanes);
        // Sums over the 8 lanes: the direct and stored errors, the stored
        // bits and the direct ones (apart in each lane, so that adding them
        // ORs them).
        const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(direct, storedError),
                                               _mm256_hadd_epi32(packed, _mm256_and_si256(up, directBits)));
        const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        Modulation2Row& out = rows[i];
        // (directError, storedError) in one store.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out.directError), total);
        out.stored = static_cast<std::uint8_t>(_mm_extract_epi32(total, 2));
        out.direct = static_cast<std::uint8_t>(_mm_extract_epi32(total, 3));
        // The weights of the codes, a byte a pixel: the halves' bytes interleaved.
        const __m256i codes = _mm256_shuffle_epi8(code, firstBytes);
        const __m128i codeBytes = _mm_unpacklo_epi8(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + x),
                         _mm_shuffle_epi8(weightOfCode, _mm_or_si128(codeBytes, unstored)));
    }
}

template <bool Translucent, bool OneBit>
PVRTC_AVX2 void Modulate2Mix(const std::uint16_t* first, const std::uint16_t* second, int w1,
                             const unsigned char* pixels, int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    switch (w1) {
    case 0: Modulate2Rows<0, Translucent, OneBit>(first, second, pixels, row, count, raw, rows); break;
    case 1: Modulate2Rows<1, Translucent, OneBit>(first, second, pixels, row, count, raw, rows); break;
    case 2: Modulate2Rows<2, Translucent, OneBit>(first, second, pixels, row, count, raw, rows); break;
    default: Modulate2Rows<3, Translucent, OneBit>(first, second, pixels, row, count, raw, rows); break;
    }
}

template <bool Translucent>
PVRTC_AVX2 void Modulate2(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                          const unsigned char* pixels, int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    (void)w0;
    if (row == 0) {
        Modulate2Mix<Translucent, true>(first, second, w1, pixels, row, count, raw, rows);
    } else {
        Modulate2Mix<Translucent, false>(first, second, w1, pixels, row, count, raw, rows);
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
        const __m128i w = Sse2::InterpolatedWeights(raw, up, down, x0);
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
        const __m128i t = Sse2::UnstoredTargets(pixels + 32 * i, row);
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

}  // namespace

void SetModulation2(FastEncodeKernels& set)
{
    set.modulate2[0] = Modulate2<false>;
    set.modulate2[1] = Modulate2<true>;
    set.unstored[0] = Unstored<false>;
    set.unstored[1] = Unstored<true>;
}

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
