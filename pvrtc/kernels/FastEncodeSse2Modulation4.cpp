// The fast encoder's 4 bpp modulation in SSE2 (FastEncodeKernels.h:
// modulate4): opaque pixels by their projection on the line between their
// colours, 4 pixels' values in pixel order; translucent ones by the error at
// every weight of both modes, two words' pixels taken apart by channel.

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

#include <cstddef>

#if defined(__SSE2__)

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

namespace {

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

// Translucent pixels: every code of both modes against the decoded pixel,
// two words at a time (pixels 0 to 3 of word i in lo, of word i + 1 in hi;
// past the last word, the rows' room is read and nothing written).
template <int K>
void Modulate4TranslucentRows(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                              int row, int count, ModulationWord* words)
{
    static_assert(sizeof(ModulationWord) == 16 && offsetof(ModulationWord, error) == 8,
                  "a word's bits and errors are added as one vector");
    const __m128i placeOfCode = _mm_setr_epi32(1, 4, 16, 64);
    const __m128i rowShift = _mm_cvtsi32_si128(8 * row);
    for (int i = 0; i < count; i += 2) {
        const PixelChannels<4, K, true> eight(first + HW_LANES * 4 * i, second + HW_LANES * 4 * i, pixels + 16 * i);
        __m128i e[2][6];
        eight.template ErrorsAt<0>(e[0][0], e[1][0]);
        eight.template ErrorsAt<3>(e[0][1], e[1][1]);
        eight.template ErrorsAt<5>(e[0][2], e[1][2]);
        eight.template ErrorsAt<8>(e[0][3], e[1][3]);
        eight.template ErrorsAt<4>(e[0][4], e[1][4]);
        eight.PunchedErrors(e[0][5], e[1][5]);
        // Per word and mode the least errors and their codes at bits 2 p
        // (pixel p's lane times 4^p), in the order (word i mode 0, mode 1,
        // word i + 1 mode 0, mode 1).
        __m128i best[4], bits[4];
        for (int h = 0; h < 2; ++h) {
            const __m128i candidates[2][4] = {{e[h][0], e[h][1], e[h][2], e[h][3]}, {e[h][0], e[h][4], e[h][5], e[h][3]}};
            for (int m = 0; m < 2; ++m) {
                __m128i code;
                Lowest(candidates[m], best[2 * h + m], code);
                bits[2 * h + m] = _mm_mullo_epi16(code, placeOfCode);
            }
        }
        // Into each word as (bits[0], bits[1], error[0], error[1]): the bits
        // of other rows lie in other bytes, so adding them ORs them.
        const __m128i errors = SumsOfFour(best[0], best[1], best[2], best[3]);
        const __m128i codes = _mm_sll_epi32(SumsOfFour(bits[0], bits[1], bits[2], bits[3]), rowShift);
        __m128i* a = reinterpret_cast<__m128i*>(words + i);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_unpacklo_epi64(codes, errors)));
        if (i + 1 == count) continue;
        __m128i* b = reinterpret_cast<__m128i*>(words + i + 1);
        _mm_storeu_si128(b, _mm_add_epi32(_mm_loadu_si128(b), _mm_unpackhi_epi64(codes, errors)));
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

}  // namespace

void SetModulation4(FastEncodeKernels& set)
{
    set.modulate4[0] = Modulate4Opaque;
    set.modulate4[1] = Modulate4Translucent;
}

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
