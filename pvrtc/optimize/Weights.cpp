#include "pvrtc/optimize/Weights.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/SoftViews.h"
#include "pvrtc/optimize/Weights2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The weights of an opaque 4 bpp word's pixels in a soft view, from the
// quadratic of each pixel's error (anyWeight: Free, 0 to 8; otherwise the
// codes of each mode and the mode of the smaller total).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SoftModulateWord4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, const FineColors* const around[9],
                          bool anyWeight)
{
    // The word's rows of 4 pixels lie whole within the picture's rows.
    std::size_t index[16];
    alignas(16) std::int16_t target16[3][16];
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = tex.PixelAt(4 * x, 4 * y + ly);
        for (int lx = 0; lx < 4; ++lx) index[4 * ly + lx] = first + lx;
        std::int16_t* const lanes[3] = {target16[0] + 4 * ly, target16[1] + 4 * ly, target16[2] + 4 * ly};
        tex.ReadFour(first, lanes);
    }
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 16; ++p) target16[c][p] = static_cast<std::int16_t>(16 * target16[c][p]);
    }
    alignas(16) std::int16_t u[3][16], v[3][16];
    Soft::SoftDifferences<4>(around, target16, u, v);
    alignas(16) std::int32_t uu[16], uv[16], vv[16];
    Soft::SoftProducts<16>(u, v, uu, uv, vv);
    if (anyWeight) {
        std::uint8_t free[16];
        Soft::FreeWeights4Bpp(uv, vv, free);
        for (int p = 0; p < 16; ++p) tex.weights[index[p]] = free[p];
        return;
    }
    std::uint8_t weights[2][16];
    Soft::CodeWeights4Bpp(uv, vv, weights);
    std::int64_t totals[2];
    Soft::ModeTotals4Bpp(uv, vv, weights, totals);
    const int mode = totals[1] < totals[0] ? 1 : 0;
    // The code of each weight: 0, 3, 5, 8 or 0, 4, 8 are codes 0, 1, 2, 3 or 0, 1, 3.
    constexpr std::uint8_t CODES[2][9] = {{0, 0, 0, 1, 0, 2, 0, 0, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 3}};
    std::uint32_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const int w = weights[mode][p];
        bits |= static_cast<std::uint32_t>(CODES[mode][w]) << (2 * p);
        tex.weights[index[p]] = static_cast<std::uint8_t>(w);
    }
    const std::size_t word = tex.WordAt(x, y);
    tex.modulation[word] = bits;
    tex.modes[word] = static_cast<std::uint8_t>(mode);
}

// The errors of a word's pixels at each weight, errors[p][w] (weight w, [9]
// punch-through), and the pixels' indices in index[p].

// Hard view of opaque 4 bpp words: the decoder's arithmetic for the 16
// pixels at once, in 16-bit lanes, and each pixel's code of least error in
// either mode (as ChooseCodes4Bpp chooses them) in 32-bit lanes.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void HardModulateWordOpaque4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    PixelSums sums[Tex::BLOCK_PIXELS];
    tex.OwnSums(x, y, sums);
    std::size_t index[16];
    alignas(16) std::int16_t ends[2][4][16], target[3][16];
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = tex.PixelAt(4 * x, 4 * y + ly);
        std::int16_t* const lanes[3] = {target[0] + 4 * ly, target[1] + 4 * ly, target[2] + 4 * ly};
        tex.ReadFour(first, lanes);
        for (int lx = 0; lx < 4; ++lx) index[4 * ly + lx] = first + lx;
    }
    {
        std::int16_t* const a[4] = {ends[0][0], ends[0][1], ends[0][2], ends[0][3]};
        std::int16_t* const b[4] = {ends[1][0], ends[1][1], ends[1][2], ends[1][3]};
        SumLanes(sums, 16, a, b);
    }
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < 16; ++p) ends[e][c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(ends[e][c][p]));
        }
    }
    alignas(16) std::int32_t errors[5][16];
    constexpr int WEIGHTS[5] = {0, 3, 4, 5, 8};
    for (int j = 0; j < 5; ++j) {
        const int w = WEIGHTS[j];
        alignas(16) std::int16_t d[3][16];
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < 16; ++p) {
                const std::int16_t value = static_cast<std::int16_t>(
                    static_cast<std::int16_t>(ends[0][c][p] * (8 - w) + ends[1][c][p] * w) >> 3);
                d[c][p] = static_cast<std::int16_t>(target[c][p] - value);
            }
        }
        Soft::SquareSums4Bpp(d, errors[j]);
    }
    std::uint32_t bits;
    std::uint8_t weights[16];
    const int mode = Soft::HardCodes4Bpp(errors, bits, weights);
    for (int p = 0; p < 16; ++p) tex.weights[index[p]] = weights[p];
    const std::size_t word = tex.WordAt(x, y);
    tex.modulation[word] = bits;
    tex.modes[word] = static_cast<std::uint8_t>(mode);
}

// Soft views of opaque words: the error is a quadratic in the weight,
// 64 uu - 16 w uv + w^2 vv.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SoftErrorsOpaque(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, const FineColors* const around[9],
                      std::int64_t (*errors)[10], std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    alignas(16) std::int16_t target16[3][Tex::BLOCK_PIXELS];
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = tex.PixelAt(BLOCK_WIDTH * x, 4 * y + ly);
        for (int q = 0; q < BLOCK_WIDTH; q += 4) {
            const int p = BLOCK_WIDTH * ly + q;
            for (int k = 0; k < 4; ++k) index[p + k] = first + q + k;
            std::int16_t* const lanes[3] = {target16[0] + p, target16[1] + p, target16[2] + p};
            tex.ReadFour(first + q, lanes);
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) target16[c][p] = static_cast<std::int16_t>(16 * target16[c][p]);
    }
    alignas(16) std::int16_t u[3][Tex::BLOCK_PIXELS], v[3][Tex::BLOCK_PIXELS];
    Soft::SoftDifferences<BLOCK_WIDTH>(around, target16, u, v);
    alignas(16) std::int32_t uu[Tex::BLOCK_PIXELS], uv[Tex::BLOCK_PIXELS], vv[Tex::BLOCK_PIXELS];
    Soft::SoftProducts<Tex::BLOCK_PIXELS>(u, v, uu, uv, vv);
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        for (int w = 0; w <= 8; ++w) {
            errors[p][w] = 64 * static_cast<std::int64_t>(uu[p]) - 16 * w * static_cast<std::int64_t>(uv[p]) +
                           w * w * static_cast<std::int64_t>(vv[p]);
        }
    }
}

// Translucent words: each pixel's errors at the weights the view chooses
// among, from its endpoint colours in 16-bit lanes (soft views: the
// unrounded colours in 16ths of 8 bits; Hard: the stored colours as the
// decoder forms them).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void TranslucentPixelErrors(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, View view,
                            const FineColors* const around[9], std::int64_t (*errors)[10], std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    constexpr int PIXELS = Tex::BLOCK_PIXELS;
    alignas(16) std::int16_t target[4][PIXELS], a[4][PIXELS], b[4][PIXELS];
    // The word's rows of pixels lie whole within the picture's rows.
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = tex.PixelAt(BLOCK_WIDTH * x, 4 * y + ly);
        for (int q = 0; q < BLOCK_WIDTH; q += 4) {
            const int p = BLOCK_WIDTH * ly + q;
            for (int k = 0; k < 4; ++k) index[p + k] = first + q + k;
            std::int16_t* const lanes[4] = {target[0] + p, target[1] + p, target[2] + p, target[3] + p};
            tex.template ReadFour<4>(first + q, lanes);
        }
    }
    if (view == View::Hard) {
        // The endpoint sums in channel lanes, then in 8 bits as Ends8 gives them.
        PixelSums sums[PIXELS];
        tex.OwnSums(x, y, sums);
        std::int16_t* const lanesA[4] = {a[0], a[1], a[2], a[3]};
        std::int16_t* const lanesB[4] = {b[0], b[1], b[2], b[3]};
        SumLanes(sums, PIXELS, lanesA, lanesB);
        for (int e = 0; e < 2; ++e) {
            std::int16_t* const* ends = e == 0 ? lanesA : lanesB;
            for (int c = 0; c < 3; ++c) {
                for (int p = 0; p < PIXELS; ++p) ends[c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(ends[c][p]));
            }
            for (int p = 0; p < PIXELS; ++p) {
                ends[ALPHA][p] = static_cast<std::int16_t>(TRANSLUCENT ? AlphaTo8<BLOCK_WIDTH>(ends[ALPHA][p]) : 255);
            }
        }
    } else {
        for (int c = 0; c < 4; ++c) {
            std::int32_t xa[9], xb[9];
            for (int tap = 0; tap < 9; ++tap) {
                xa[tap] = around[tap]->value[0][c];
                xb[tap] = around[tap]->value[1][c];
            }
            if (c == ALPHA) {
                Soft::SoftEnds<BLOCK_WIDTH, true>(xa, a[c]);
                Soft::SoftEnds<BLOCK_WIDTH, true>(xb, b[c]);
            } else {
                Soft::SoftEnds<BLOCK_WIDTH>(xa, a[c]);
                Soft::SoftEnds<BLOCK_WIDTH>(xb, b[c]);
            }
        }
    }
    const Soft::TranslucentLanes lanes = {{target[0], target[1], target[2], target[3]},
                                          {a[0], a[1], a[2], a[3]},
                                          {b[0], b[1], b[2], b[3]}};
    // Every weight, or those of the 4 bpp codes and punch-through (no
    // weight of the free view).
    static constexpr int ALL_WEIGHTS[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    static constexpr int CODE_WEIGHTS[5] = {0, 3, 4, 5, 8};
    const bool all = BLOCK_WIDTH == 8 || view == View::Free;
    const int* const weights = all ? ALL_WEIGHTS : CODE_WEIGHTS;
    const int count = all ? 9 : 5;
    const bool punch = BLOCK_WIDTH == 4 && view != View::Free;
    if (view == View::Hard) {
        for (int n = 0; n < count; ++n) Soft::TranslucentErrors<0>(lanes, PIXELS, weights[n], false, weights[n], errors, tex.stages);
        if (punch) Soft::TranslucentErrors<0>(lanes, PIXELS, 4, true, 9, errors, tex.stages);
    } else {
        for (int n = 0; n < count; ++n) Soft::TranslucentErrors<4>(lanes, PIXELS, weights[n], false, weights[n], errors, tex.stages);
        if (punch) Soft::TranslucentErrors<4>(lanes, PIXELS, 4, true, 9, errors, tex.stages);
    }
}

// Opaque 2 bpp words in the hard view, pixel by pixel.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PixelErrors(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, std::int64_t (*errors)[10],
                 std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    PixelSums sums[Tex::BLOCK_PIXELS];
    tex.OwnSums(x, y, sums);
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        index[p] = tex.PixelAt(BLOCK_WIDTH * x + p % BLOCK_WIDTH, 4 * y + p / BLOCK_WIDTH);
        unsigned char target[4];
        tex.Read(index[p], target);
        int a8[4], b8[4];
        Ends8<BLOCK_WIDTH, TRANSLUCENT>(sums[p], a8, b8);
        for (int w = 0; w <= 8; ++w) errors[p][w] = WeightError<TRANSLUCENT>(target, a8, b8, w, false);
    }
}

// Where `error` is below `least`, it and its choice replace them: two
// selects, which compilers make conditional moves rather than branches
// (which choice wins is as likely one way as the other).
inline void TakeBelow(std::int64_t error, int choice, std::int64_t& least, int& chosen)
{
    const bool below = error < least;
    chosen = below ? choice : chosen;
    least = below ? error : least;
}

// Free: each pixel's weight of least error.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ChooseFree(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, const std::int64_t (*errors)[10], const std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        std::int64_t least = errors[p][0];
        int best = 0;
        for (int w = 1; w <= 8; ++w) TakeBelow(errors[p][w], w, least, best);
        tex.weights[index[p]] = static_cast<std::uint8_t>(best);
    }
}

#if defined(PVRTC_AVX2_STAGES)
// Pixel p's error at weight w of the four pixels from the first (errors
// rows 10 apart), in 64-bit lanes.
PVRTC_AVX2 inline __m256i FourErrorsAvx2(const std::int64_t (*errors)[10], int w)
{
    const __m256i rows = _mm256_setr_epi64x(0, 10, 20, 30);
    return _mm256_i64gather_epi64(reinterpret_cast<const long long*>(errors[0] + w), rows, 8);
}

// TakeBelow in 64-bit lanes.
PVRTC_AVX2 inline void TakeBelowAvx2(__m256i error, int choice, __m256i& least, __m256i& chosen)
{
    const __m256i below = _mm256_cmpgt_epi64(least, error);
    chosen = _mm256_blendv_epi8(chosen, _mm256_set1_epi64x(choice), below);
    least = _mm256_blendv_epi8(least, error, below);
}

// The codes and totals of ChooseCodes4Bpp, four pixels at a time in the
// same order of comparisons.
template <bool TRANSLUCENT>
PVRTC_AVX2 inline void LeastCodes4BppAvx2(const std::int64_t (*errors)[10], std::uint8_t codes[2][16],
                                          std::int64_t totals[2])
{
    __m256i sums[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int g = 0; g < 16; g += 4) {
        const std::int64_t (*e)[10] = errors + g;
        const __m256i atZero = FourErrorsAvx2(e, 0), atEight = FourErrorsAvx2(e, 8);
        __m256i chosen[2];
        for (int m = 0; m < 2; ++m) {
            __m256i best = FourErrorsAvx2(e, WEIGHTS_4BPP[m][1]);
            chosen[m] = _mm256_set1_epi64x(1);
            TakeBelowAvx2(atZero, 0, best, chosen[m]);
            TakeBelowAvx2(atEight, 3, best, chosen[m]);
            if (m == 0) TakeBelowAvx2(FourErrorsAvx2(e, WEIGHTS_4BPP[0][2]), 2, best, chosen[m]);
            if (m == 1 && TRANSLUCENT) TakeBelowAvx2(FourErrorsAvx2(e, 9), PUNCH_CODE, best, chosen[m]);
            sums[m] = _mm256_add_epi64(sums[m], best);
        }
        // Each lane's code (0 to 3) into a byte: the lanes' low halves
        // gathered, then narrowed.
        const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        for (int m = 0; m < 2; ++m) {
            const __m128i four = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(chosen[m], lows));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(four, four), four);
            const std::int32_t packed = _mm_cvtsi128_si32(bytes);
            std::memcpy(codes[m] + g, &packed, 4);
        }
    }
    for (int m = 0; m < 2; ++m) {
        alignas(32) std::int64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[m]);
        totals[m] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
}
#endif

// 4 bpp: each pixel's code of least error in either mode, and the word's
// mode of the smaller total. Ties (the colours decoding alike at the pixel,
// as where A and B are one colour) go to the first middle weight: then the
// pair passes and moves that follow see colour B as well as A, and in calm
// regions the in-between weights give finer steps than the colours' levels.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ChooseCodes4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, const std::int64_t (*errors)[10],
                     const std::size_t* index)
{
    std::uint8_t codes[2][16];
    std::int64_t totals[2] = {0, 0};
#if defined(PVRTC_AVX2_STAGES)
    if (tex.stages == StageSet::Avx2) {
        LeastCodes4BppAvx2<TRANSLUCENT>(errors, codes, totals);
    } else
#endif
    for (int p = 0; p < 16; ++p) {
        const std::int64_t* e = errors[p];
        // Mode 0: weights 3, 0, 8, 5 in turn; mode 1: 4, 0, 8 and punch-through.
        std::int64_t best = e[WEIGHTS_4BPP[0][1]];
        int code = 1;
        TakeBelow(e[0], 0, best, code);
        TakeBelow(e[8], 3, best, code);
        TakeBelow(e[WEIGHTS_4BPP[0][2]], 2, best, code);
        codes[0][p] = static_cast<std::uint8_t>(code);
        totals[0] += best;
        best = e[WEIGHTS_4BPP[1][1]];
        code = 1;
        TakeBelow(e[0], 0, best, code);
        TakeBelow(e[8], 3, best, code);
        if (TRANSLUCENT) TakeBelow(e[9], PUNCH_CODE, best, code);
        codes[1][p] = static_cast<std::uint8_t>(code);
        totals[1] += best;
    }
    const int mode = totals[1] < totals[0] ? 1 : 0;
    std::uint32_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const int code = codes[mode][p];
        bits |= static_cast<std::uint32_t>(code) << (2 * p);
        std::uint8_t value = static_cast<std::uint8_t>(WEIGHTS_4BPP[mode][code]);
        if (mode == 1 && code == PUNCH_CODE) value |= PUNCH_BIT;
        tex.weights[index[p]] = value;
    }
    const std::size_t word = tex.WordAt(x, y);
    tex.modulation[word] = bits;
    tex.modes[word] = static_cast<std::uint8_t>(mode);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ModulateWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, View view, bool directOnly)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    const FineColors* around[9];
    if (view != View::Hard) tex.GatherFine(x, y, around);
    if (BLOCK_WIDTH == 4 && !TRANSLUCENT && view != View::Hard) {
        SoftModulateWord4Bpp(tex, x, y, around, view == View::Free);
        return;
    }
    if (BLOCK_WIDTH == 4 && !TRANSLUCENT) {
        HardModulateWordOpaque4Bpp(tex, x, y);
        return;
    }
    std::int64_t errors[Tex::BLOCK_PIXELS][10];
    std::size_t index[Tex::BLOCK_PIXELS];
    if (TRANSLUCENT) {
        TranslucentPixelErrors(tex, x, y, view, around, errors, index);
    } else if (view != View::Hard) {
        SoftErrorsOpaque(tex, x, y, around, errors, index);
    } else {
        PixelErrors(tex, x, y, errors, index);
    }
    if (view == View::Free) {
        ChooseFree(tex, errors, index);
        return;
    }
    if constexpr (BLOCK_WIDTH == 8) {
        std::int64_t nine[Tex::BLOCK_PIXELS][9];
        for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
            for (int w = 0; w < 9; ++w) nine[p][w] = errors[p][w];
        }
        Choose2Bpp(tex, x, y, nine, directOnly, view == View::Hard ? 2 : 1, 7);
    } else {
        ChooseCodes4Bpp(tex, x, y, errors, index);
    }
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Modulate(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, View view, bool directOnly)
{
    if (BLOCK_WIDTH == 4 || view == View::Free) {
        texture.ForWords([&texture, view, directOnly](int x, int y) {
            InStageSet(texture.stages, [&] { ModulateWord(texture, x, y, view, directOnly); });
        });
        return;
    }
    // Each word's new modulation goes to the next arrays while the words
    // around it still read the current ones; a word row's pixels take their
    // weights from the new modulation once the rows around it have theirs,
    // in the same tasks; then the arrays change places.
    texture.ForRowsThen(
        [&texture, view, directOnly](int y) {
            InStageSet(texture.stages, [&] {
                for (int x = 0; x < texture.grid.wordsX; ++x) ModulateWord(texture, x, y, view, directOnly);
            });
        },
        [&texture](int y) {
            for (int x = 0; x < texture.grid.wordsX; ++x) SetPixelWeights2Bpp(texture, x, y, true);
        });
    texture.modulation.swap(texture.nextModulation);
    texture.modes.swap(texture.nextModes);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ModulateWordAt(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, View view)
{
    InStageSet(texture.stages, [&] { ModulateWord(texture, x, y, view, false); });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void WeightsFromModulation(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture)
{
    if constexpr (BLOCK_WIDTH == 8) {
        texture.ForWords([&texture](int x, int y) { SetPixelWeights2Bpp(texture, x, y); });
    } else {
        texture.ForWords([&texture](int x, int y) {
            const std::size_t word = texture.WordAt(x, y);
            const int mode = texture.modes[word];
            for (int p = 0; p < 16; ++p) {
                const int code = texture.modulation[word] >> (2 * p) & 3;
                std::uint8_t value = static_cast<std::uint8_t>(WEIGHTS_4BPP[mode][code]);
                if (mode == 1 && code == PUNCH_CODE) value |= PUNCH_BIT;
                texture.weights[texture.PixelAt(4 * x + p % 4, 4 * y + p / 4)] = value;
            }
        });
    }
}

template void Modulate(Texture<4, false>&, View, bool);
template void Modulate(Texture<4, true>&, View, bool);
template void Modulate(Texture<8, false>&, View, bool);
template void Modulate(Texture<8, true>&, View, bool);
template void ModulateWordAt(Texture<4, false>&, int, int, View);
template void ModulateWordAt(Texture<4, true>&, int, int, View);
template void ModulateWordAt(Texture<8, false>&, int, int, View);
template void ModulateWordAt(Texture<8, true>&, int, int, View);
template void WeightsFromModulation(Texture<4, false>&);
template void WeightsFromModulation(Texture<4, true>&);
template void WeightsFromModulation(Texture<8, false>&);
template void WeightsFromModulation(Texture<8, true>&);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
