#include "pvrtc/optimize/Weights2Bpp.h"

#include <algorithm>
#include <utility>

#include "pvrtc/optimize/Modulation2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// For each fill of a 2 bpp word of mode 1 (W pixels wide), its stored
// pixels in order with the filled pixels of the word that read them (and
// the other inputs those read), and its filled pixels' inputs; positions in
// the 6 x (W + 2) weights of the word's stored pixels and those around it.
// Known when compiling, so that each fill's choice is compiled for it: every
// stored pixel's readers and their inputs in fixed places.
template <int W>
struct FillTables {
    static constexpr int STORED = 2 * W;  // and as many filled
    static constexpr int VALUES = 6 * (W + 2);
    struct Reader {
        std::int8_t pixel = 0;
        std::int8_t others[3] = {};
    };
    struct Stored {
        std::int8_t at = 0;
        std::int8_t pixel = 0;
        std::int8_t shift = 0;  // of its value in the modulation
        bool single = false;    // keeps one bit
        std::int8_t readers = 0;
        Reader reader[4] = {};
    };
    struct Filled {
        std::int8_t pixel = 0;
        std::int8_t inputs[4] = {};  // left, right, up, down
    };
    Stored stored[3][STORED] = {};
    Filled filled[STORED] = {};

    // left, right, up, down of pixel (lx, ly)
    static constexpr std::int8_t InputOf(int lx, int ly, int k)
    {
        return static_cast<std::int8_t>(k == 0   ? (ly + 1) * (W + 2) + lx
                                        : k == 1 ? (ly + 1) * (W + 2) + lx + 2
                                        : k == 2 ? ly * (W + 2) + lx + 1
                                                 : (ly + 2) * (W + 2) + lx + 1);
    }

    constexpr FillTables()
    {
        constexpr int dx[4] = {-1, 1, 0, 0};
        constexpr int dy[4] = {0, 0, -1, 1};
        for (int f = 0; f < 3; ++f) {
            int n = 0;
            for (int ly = 0; ly < 4; ++ly) {
                for (int lx = 0; lx < W; ++lx) {
                    if (((lx + ly) & 1) != 0) continue;
                    Stored& t = stored[f][n++];
                    t.at = static_cast<std::int8_t>((ly + 1) * (W + 2) + lx + 1);
                    t.pixel = static_cast<std::int8_t>(ly * W + lx);
                    t.shift = static_cast<std::int8_t>(2 * (4 * ly + lx / 2));
                    t.single = (lx == 0 && ly == 0) || (lx == 4 && ly == 2 && f != 0);
                    t.readers = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int nx = lx + dx[k], ny = ly + dy[k];
                        if (nx < 0 || nx >= W || ny < 0 || ny >= 4) continue;
                        if (f == 1 && dy[k] == 0) continue;  // vertical fill
                        if (f == 2 && dx[k] == 0) continue;  // horizontal fill
                        Reader& r = t.reader[t.readers++];
                        r.pixel = static_cast<std::int8_t>(ny * W + nx);
                        int o = 0;
                        for (int i = 0; i < 4; ++i) {
                            if (f == 1 && i < 2) continue;
                            if (f == 2 && i >= 2) continue;
                            const std::int8_t input = InputOf(nx, ny, i);
                            if (input != t.at) r.others[o++] = input;
                        }
                    }
                }
            }
        }
        int n = 0;
        for (int ly = 0; ly < 4; ++ly) {
            for (int lx = 0; lx < W; ++lx) {
                if (((lx + ly) & 1) == 0) continue;
                Filled& t = filled[n++];
                t.pixel = static_cast<std::int8_t>(ly * W + lx);
                for (int k = 0; k < 4; ++k) t.inputs[k] = InputOf(lx, ly, k);
            }
        }
    }
};

template <int W>
constexpr FillTables<W> FILL_TABLES{};

// The errors of pixel p at weight w: errors[p * PIXEL_STRIDE + w * WEIGHT_STRIDE].
template <typename Error, int PIXEL_STRIDE, int WEIGHT_STRIDE>
struct PixelErrors {
    const Error* errors;
    Error operator()(int p, int w) const { return errors[p * PIXEL_STRIDE + w * WEIGHT_STRIDE]; }
};

// The weight of a stored pixel of least error on its own. Ties (the colours
// decoding alike here) go to a middle weight, as in ChooseCodes4Bpp.
template <int W, int f, int k, typename Errors>
inline void StartStored(const Errors& errors, int value[])
{
    constexpr const typename FillTables<W>::Stored& t = FILL_TABLES<W>.stored[f][k];
    int best = 0;
    if (t.single) {
        best = errors(t.pixel, 8) < errors(t.pixel, 0) ? 8 : 0;
    } else {
        best = WEIGHTS_2BPP[1];
        for (int v : {WEIGHTS_2BPP[2], WEIGHTS_2BPP[0], WEIGHTS_2BPP[3]}) {
            if (errors(t.pixel, v) < errors(t.pixel, best)) best = v;
        }
    }
    value[t.at] = best;
}

// Stored pixel k's weight chosen again with the others held: its own error
// and that of the filled pixels of the word that read it.
template <int W, int f, int k, typename Error, typename Errors>
inline void SweepStored(const Errors& errors, int value[])
{
    constexpr const typename FillTables<W>::Stored& t = FILL_TABLES<W>.stored[f][k];
    constexpr Fill fill = static_cast<Fill>(f);
    constexpr int fillShift = fill == Fill::Mean ? 2 : 1;
    constexpr int fillRound = fill == Fill::Mean ? 2 : 1;
    constexpr int otherCount = fill == Fill::Mean ? 3 : 1;
    Error local[4];
    for (int code = 0; code < 4; ++code) local[code] = errors(t.pixel, WEIGHTS_2BPP[code]);
    for (int r = 0; r < t.readers; ++r) {
        int others = fillRound;
        for (int o = 0; o < otherCount; ++o) others += value[t.reader[r].others[o]];
        // The reader's weights at this pixel's four: (others + 0, 3, 5, 8)
        // >> fillShift, which are q, q or q + 1, q + 1 or q + 2 and q + 2
        // (the mean of four, q = others >> 2), or q, q + 1 + odd, q + 2 +
        // odd and q + 4 (the mean of two).
        const int q = others >> fillShift, odd = others & (fill == Fill::Mean ? 3 : 1);
        const int pixel = t.reader[r].pixel;
        if (fill == Fill::Mean) {
            const Error e0 = errors(pixel, q), e1 = errors(pixel, q + 1), e2 = errors(pixel, q + 2);
            local[0] += e0;
            local[1] += odd >= 1 ? e1 : e0;
            local[2] += odd >= 3 ? e2 : e1;
            local[3] += e2;
        } else {
            local[0] += errors(pixel, q);
            local[1] += errors(pixel, q + 1 + odd);
            local[2] += errors(pixel, q + 2 + odd);
            local[3] += errors(pixel, q + 4);
        }
    }
    int best = value[t.at];
    // The code of weight 0, 3, 5 or 8.
    Error bestError = best == 0 ? local[0] : best == 3 ? local[1] : best == 5 ? local[2] : local[3];
    for (int code = 0; code < 4; ++code) {
        if (t.single && code != 0 && code != 3) continue;
        if (local[code] < bestError) {
            bestError = local[code];
            best = WEIGHTS_2BPP[code];
        }
    }
    value[t.at] = best;
}

// The error of word of mode 1 with fill f, its stored weights chosen from
// `errors` against the stored weights just outside it (`outside`, rows -1
// to 4 and columns -1 to W) into `value` (as FillTables places them).
template <int W, int f, typename Error, typename Errors, int... K>
Error FillTotal(const int outside[6][10], const Errors& errors, int sweeps, int value[],
                std::integer_sequence<int, K...>)
{
    using Tables = FillTables<W>;
    constexpr const Tables& tables = FILL_TABLES<W>;
    constexpr Fill fill = static_cast<Fill>(f);
    // The weights of stored pixels, the word's own at rows 1 to 4,
    // columns 1 to W.
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < W + 2; ++i) value[j * (W + 2) + i] = outside[j][i];
    }
    (StartStored<W, f, K>(errors, value), ...);
    for (int sweep = 0; sweep < sweeps; ++sweep) (SweepStored<W, f, K, Error>(errors, value), ...);
    Error total = 0;
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Stored& t = tables.stored[f][k];
        total += errors(t.pixel, value[t.at]);
    }
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Filled& t = tables.filled[k];
        const int weight = FillWeight(fill, value[t.inputs[0]], value[t.inputs[1]], value[t.inputs[2]],
                                      value[t.inputs[3]]);
        total += errors(t.pixel, weight);
    }
    return total;
}

// The modulation of a word of mode 1 with fill f and the stored weights
// `value` (as FillTotal leaves them).
template <int W, int f>
std::uint32_t FillBits(const int value[])
{
    using Tables = FillTables<W>;
    constexpr const Tables& tables = FILL_TABLES<W>;
    constexpr Fill fill = static_cast<Fill>(f);
    std::uint32_t bits = fill != Fill::Mean ? 1u : 0u;
    if (fill == Fill::Vertical) bits |= 1u << 20;
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Stored& t = tables.stored[f][k];
        const int v = value[t.at];
        // The code of weight 0, 3, 5 or 8; of a pixel that keeps one bit,
        // its high bit.
        const int code = t.single ? (v >> 3) << 1 : (3 * v + 4) >> 3;
        bits |= static_cast<std::uint32_t>(code) << t.shift;
    }
    return bits;
}

}  // namespace

template <typename Error, int PIXEL_STRIDE, int WEIGHT_STRIDE>
Error ChooseModulation2Bpp(const int outside[6][10], const Error* table, bool directOnly, int sweeps, unsigned fills,
                       std::uint32_t& modulation, std::uint8_t& mode)
{
    constexpr int W = WORD_WIDTH_2BPP;
    const PixelErrors<Error, PIXEL_STRIDE, WEIGHT_STRIDE> errors{table};
    // Mode 0: each pixel on its own, weight 0 or 8; its codes are formed
    // only if no fill does better.
    std::uint32_t bestBits = 0;
    Error bestTotal = 0;
    for (int p = 0; p < 4 * W; ++p) bestTotal += std::min(errors(p, 0), errors(p, 8));
    int bestMode = 0;
    if (!directOnly) {
        constexpr auto stored = std::make_integer_sequence<int, FillTables<W>::STORED>();
        // The modulation is formed for a fill only when it is the best yet.
        for (int f = 0; f < 3; ++f) {
            if ((fills >> f & 1) == 0) continue;
            int value[FillTables<W>::VALUES];
            const Error total = f == 0   ? FillTotal<W, 0, Error>(outside, errors, sweeps, value, stored)
                                : f == 1 ? FillTotal<W, 1, Error>(outside, errors, sweeps, value, stored)
                                         : FillTotal<W, 2, Error>(outside, errors, sweeps, value, stored);
            if (total < bestTotal) {
                bestTotal = total;
                bestBits = f == 0 ? FillBits<W, 0>(value) : f == 1 ? FillBits<W, 1>(value) : FillBits<W, 2>(value);
                bestMode = 1;
            }
        }
    }
    if (bestMode == 0) {
        for (int p = 0; p < 4 * W; ++p) {
            if (errors(p, 8) < errors(p, 0)) bestBits |= 1u << p;
        }
    }
    modulation = bestBits;
    mode = static_cast<std::uint8_t>(bestMode);
    return bestTotal;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void OutsideWeights2Bpp(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, int outside[6][10])
{
    constexpr int W = BLOCK_WIDTH;
    const ModulationView view{tex.modulation.data(), tex.modes.data(), tex.grid.wordsX, tex.grid.wordsY};
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 10; ++i) {
            const bool inside = i >= 1 && i <= W && j >= 1 && j <= 4;
            outside[j][i] = inside || !Stores(i + 1, j + 1) ? 0 : StoredWeightAt(view, W * x + i - 1, 4 * y + j - 1);
        }
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Choose2Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, const std::int64_t (*errors)[9],
                bool directOnly, int sweeps, unsigned fills)
{
    int outside[6][10] = {};
    if (!directOnly) OutsideWeights2Bpp(tex, x, y, outside);
    const std::size_t word = tex.WordAt(x, y);
    ChooseModulation2Bpp<std::int64_t, 9, 1>(outside, errors[0], directOnly, sweeps, fills, tex.nextModulation[word],
                                             tex.nextModes[word]);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SetPixelWeights2Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, bool next)
{
    const ModulationView view{next ? tex.nextModulation.data() : tex.modulation.data(),
                              next ? tex.nextModes.data() : tex.modes.data(), tex.grid.wordsX, tex.grid.wordsY};
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            tex.weights[tex.PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly)] =
                static_cast<std::uint8_t>(PixelWeight2Bpp(view, x, y, lx, ly));
        }
    }
}

template std::int64_t ChooseModulation2Bpp<std::int64_t, 9, 1>(const int[6][10], const std::int64_t*, bool, int,
                                                                unsigned, std::uint32_t&, std::uint8_t&);
template std::int32_t ChooseModulation2Bpp<std::int32_t, 1, REACH_LANES_2BPP>(const int[6][10], const std::int32_t*,
                                                                              bool, int, unsigned, std::uint32_t&,
                                                                              std::uint8_t&);
template void OutsideWeights2Bpp(const Texture<8, false>&, int, int, int[6][10]);
template void OutsideWeights2Bpp(const Texture<8, true>&, int, int, int[6][10]);
template void Choose2Bpp(Texture<8, false>&, int, int, const std::int64_t (*)[9], bool, int, unsigned);
template void Choose2Bpp(Texture<8, true>&, int, int, const std::int64_t (*)[9], bool, int, unsigned);
template void SetPixelWeights2Bpp(Texture<8, false>&, int, int, bool);
template void SetPixelWeights2Bpp(Texture<8, true>&, int, int, bool);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
