// The fast encoder's 2 bpp modulation in SSE2 (FastEncodeKernels.h:
// modulate2 and unstored): a word's 8 pixels taken apart by channel, each
// weight's decoded channels 8 pixels at a time; the interpolated mode's
// unstored pixels decoded at the mean of their neighbours' raw bytes.

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

#if defined(__SSE2__)

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

namespace {

// Two pixels decoded at the weights `pairs` from their colours, channels
// in 16-bit lanes 0 to 3 (the first) and 4 to 7 (the second).
inline __m128i DecodedPair(__m128i eight0, __m128i eight1, __m128i pairs0, __m128i pairs1)
{
    return _mm_srli_epi16(_mm_packs_epi32(_mm_madd_epi16(eight0, pairs0), _mm_madd_epi16(eight1, pairs1)), 3);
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
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        const int x0 = 8 * i + p0;
        const __m128i w = Sse2::InterpolatedWeights(raw, up, down, x0);
        // (8 - w, w) in the 32-bit lane of each unstored pixel.
        const __m128i pairs = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(8), w), _mm_slli_epi32(w, 16));
        const __m128i each[4] = {_mm_shuffle_epi32(pairs, 0x00), _mm_shuffle_epi32(pairs, 0x55),
                                 _mm_shuffle_epi32(pairs, 0xAA), _mm_shuffle_epi32(pairs, 0xFF)};
        __m128i eight[4];
        for (int k = 0; k < 4; ++k) {
            const int x = x0 + 2 * k;
            eight[k] = Eight<2, K, Translucent>(first + HW_LANES * x, second + HW_LANES * x);
        }
        const __m128i t = Sse2::UnstoredTargets(pixels + 32 * i, row);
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

}  // namespace

void SetModulation2(FastEncodeKernels& set)
{
    set.modulate2[0] = Modulate2<false>;
    set.modulate2[1] = Modulate2<true>;
    set.unstored[0] = Unstored<false>;
    set.unstored[1] = Unstored<true>;
}

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
