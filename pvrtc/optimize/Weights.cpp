#include "pvrtc/optimize/Weights.h"

#include <algorithm>
#include <cstdint>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/SoftViews.h"
#include "pvrtc/optimize/Weights2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The error of a pixel at weight w (or punch-through) in the linear model,
// endpoint colours in 16ths of 8 bits; 256 times the squared 8-bit error.
template <bool TRANSLUCENT>
inline std::int64_t SoftError(const unsigned char* t, const int a16[4], const int b16[4], int w, bool punch)
{
    int d[4];
    for (int c = 0; c < 4; ++c) d[c] = ((8 - w) * a16[c] + w * b16[c]) >> 3;
    if (!TRANSLUCENT) {
        std::int64_t e = 0;
        for (int c = 0; c < 3; ++c) {
            const int dc = 16 * t[c] - d[c];
            e += dc * dc;
        }
        return e;
    }
    const int da = punch ? 0 : std::min(std::max(d[ALPHA], 0), 16 * 255);
    std::int64_t e = 0;
    for (int c = 0; c < 3; ++c) {
        const std::int64_t dc = 16 * t[c] * t[ALPHA] - ((punch ? 0 : d[c]) * da >> 4);
        e += dc * dc;
    }
    const std::int64_t alpha = 255 * (16 * t[ALPHA] - da);
    return e + alpha * alpha;
}


// The endpoint colours of pixel p of word (x, y) from the unrounded colours,
// in 16ths of 8 bits, less the decoder's truncation.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void FineEnds(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, const FineColors* const around[9], int p,
                     int a16[4], int b16[4])
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    using Taps = typename Tex::Taps;
    constexpr int COLOR_SHIFT = BLOCK_WIDTH == 4 ? 10 : 11;  // log2(64 WEIGHT_SUM)
    constexpr int ALPHA_SHIFT = BLOCK_WIDTH == 4 ? 8 : 9;    // log2(16 WEIGHT_SUM)
    const Taps& t = tex.blockTaps[p];
    int sa[4] = {0, 0, 0, 0}, sb[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const FineColors& f = *around[t.word[k]];
        for (int c = 0; c < Tex::CHANNELS; ++c) {
            sa[c] += t.weight[k] * f.value[0][c];
            sb[c] += t.weight[k] * f.value[1][c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        a16[c] = (33 * sa[c] - 29 * 32 * Tex::WEIGHT_SUM) >> COLOR_SHIFT;
        b16[c] = (33 * sb[c] - 29 * 32 * Tex::WEIGHT_SUM) >> COLOR_SHIFT;
    }
    if (TRANSLUCENT) {
        a16[ALPHA] = (17 * sa[ALPHA] - 128 * Tex::WEIGHT_SUM) >> ALPHA_SHIFT;
        b16[ALPHA] = (17 * sb[ALPHA] - 128 * Tex::WEIGHT_SUM) >> ALPHA_SHIFT;
    } else {
        a16[ALPHA] = b16[ALPHA] = 16 * 255;
    }
}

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
    // Each mode's total less the 64 uu that both share.
    std::int64_t totals[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        const std::int64_t puv = 16 * static_cast<std::int64_t>(uv[p]);
        const std::int64_t pvv = vv[p];
        for (int m = 0; m < 2; ++m) {
            const std::int64_t w = weights[m][p];
            totals[m] += w * (w * pvv - puv);
        }
    }
    const int mode = totals[1] < totals[0] ? 1 : 0;
    // The code of each weight: 0, 3, 5, 8 or 0, 4, 8 are codes 0, 1, 2, 3 or 0, 1, 3.
    std::uint32_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const int w = weights[mode][p];
        const int code = mode == 0 ? (w + 1) / 3 : w / 4 + (w == 8 ? 1 : 0);
        bits |= static_cast<std::uint32_t>(code) << (2 * p);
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
    alignas(16) std::int16_t ends[2][3][16], target[3][16];
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = tex.PixelAt(4 * x, 4 * y + ly);
        std::int16_t* const lanes[3] = {target[0] + 4 * ly, target[1] + 4 * ly, target[2] + 4 * ly};
        tex.ReadFour(first, lanes);
        for (int lx = 0; lx < 4; ++lx) {
            const int p = 4 * ly + lx;
            index[p] = first + lx;
            const PixelSums& s8 = sums[p];
            for (int c = 0; c < 3; ++c) {
                ends[0][c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(s8.a[c]));
                ends[1][c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(s8.b[c]));
            }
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

// Every other view, pixel by pixel.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PixelErrors(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, View view,
                 const FineColors* const around[9], std::int64_t (*errors)[10], std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    PixelSums sums[Tex::BLOCK_PIXELS];
    if (view == View::Hard) tex.OwnSums(x, y, sums);
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        index[p] = tex.PixelAt(BLOCK_WIDTH * x + p % BLOCK_WIDTH, 4 * y + p / BLOCK_WIDTH);

        unsigned char target[4];
        tex.Read(index[p], target);
        std::int64_t* e = errors[p];
        // Every weight, or those of the 4 bpp codes.
        static constexpr int ALL_WEIGHTS[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        static constexpr int CODE_WEIGHTS[5] = {0, 3, 4, 5, 8};
        const bool all = BLOCK_WIDTH == 8 || view == View::Free;
        const int* const weights = all ? ALL_WEIGHTS : CODE_WEIGHTS;
        const int count = all ? 9 : 5;
        if (view == View::Hard) {
            int a8[4], b8[4];
            Ends8<BLOCK_WIDTH, TRANSLUCENT>(sums[p], a8, b8);
            for (int n = 0; n < count; ++n) e[weights[n]] = WeightError<TRANSLUCENT>(target, a8, b8, weights[n], false);
            if (TRANSLUCENT && BLOCK_WIDTH == 4) e[9] = WeightError<TRANSLUCENT>(target, a8, b8, 4, true);
        } else if (!TRANSLUCENT) {
            // Opaque: the error is a quadratic in the weight,
            // sum (u - w v)^2 with u = 8 (target - A) and v = B - A (in 16ths).
            int a16[4], b16[4];
            FineEnds(tex, around, p, a16, b16);
            std::int64_t uu = 0, uv = 0, vv = 0;
            for (int c = 0; c < 3; ++c) {
                const std::int64_t u = 8 * (16 * target[c] - a16[c]);
                const std::int64_t v = b16[c] - a16[c];
                uu += u * u;
                uv += u * v;
                vv += v * v;
            }
            for (int w = 0; w <= 8; ++w) e[w] = uu - 2 * w * uv + w * w * vv;
        } else {
            int a16[4], b16[4];
            FineEnds(tex, around, p, a16, b16);
            for (int n = 0; n < count; ++n) e[weights[n]] = SoftError<TRANSLUCENT>(target, a16, b16, weights[n], false);
            // Punch-through is no weight of the free view.
            if (BLOCK_WIDTH == 4 && view != View::Free) e[9] = SoftError<TRANSLUCENT>(target, a16, b16, 4, true);
        }
    }
}

// Free: each pixel's weight of least error.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ChooseFree(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, const std::int64_t (*errors)[10], const std::size_t* index)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        int best = 0;
        for (int w = 1; w <= 8; ++w) {
            if (errors[p][w] < errors[p][best]) best = w;
        }
        tex.weights[index[p]] = static_cast<std::uint8_t>(best);
    }
}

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
    for (int p = 0; p < 16; ++p) {
        const std::int64_t* e = errors[p];
        for (int m = 0; m < 2; ++m) {
            const int middle[2] = {WEIGHTS_4BPP[m][1], WEIGHTS_4BPP[m][2]};
            int code = 1;
            std::int64_t best = e[middle[0]];
            if (e[0] < best) {
                best = e[0];
                code = 0;
            }
            if (e[8] < best) {
                best = e[8];
                code = 3;
            }
            if (m == 0 && e[middle[1]] < best) {
                best = e[middle[1]];
                code = 2;
            }
            if (m == 1 && TRANSLUCENT && e[9] < best) {
                best = e[9];
                code = PUNCH_CODE;
            }
            codes[m][p] = static_cast<std::uint8_t>(code);
            totals[m] += best;
        }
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
    if (!TRANSLUCENT && view != View::Hard) {
        SoftErrorsOpaque(tex, x, y, around, errors, index);
    } else {
        PixelErrors(tex, x, y, view, around, errors, index);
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
    texture.ForWords([&texture, view, directOnly](int x, int y) { ModulateWord(texture, x, y, view, directOnly); });
    if (BLOCK_WIDTH == 4 || view == View::Free) return;
    texture.modulation.swap(texture.nextModulation);
    texture.modes.swap(texture.nextModes);
    texture.ForWords([&texture](int x, int y) { SetPixelWeights2Bpp(texture, x, y); });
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
template void WeightsFromModulation(Texture<4, false>&);
template void WeightsFromModulation(Texture<4, true>&);
template void WeightsFromModulation(Texture<8, false>&);
template void WeightsFromModulation(Texture<8, true>&);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
