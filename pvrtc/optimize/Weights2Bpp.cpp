#include "pvrtc/optimize/Weights2Bpp.h"

#include "pvrtc/optimize/Modulation2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// For each fill of a 2 bpp word of mode 1 (W pixels wide), its stored
// pixels in order with the filled pixels of the word that read them (and
// the other inputs those read), and its filled pixels' inputs; positions in
// the 6 x (W + 2) weights of the word's stored pixels and those around it.
template <int W>
struct FillTables {
    static constexpr int STORED = 2 * W;  // and as many filled
    static constexpr int VALUES = 6 * (W + 2);
    struct Reader {
        std::int8_t pixel;
        std::int8_t others[3];
    };
    struct Stored {
        std::int8_t at;
        std::int8_t pixel;
        std::int8_t shift;   // of its value in the modulation
        bool single;         // keeps one bit
        std::int8_t readers;
        Reader reader[4];
    };
    struct Filled {
        std::int8_t pixel;
        std::int8_t inputs[4];  // left, right, up, down
    };
    Stored stored[3][STORED];
    Filled filled[STORED];

    FillTables() : stored(), filled()
    {
        const int dx[4] = {-1, 1, 0, 0};
        const int dy[4] = {0, 0, -1, 1};
        auto inputsOf = [](int lx, int ly, int k) {
            // left, right, up, down of pixel (lx, ly)
            return static_cast<std::int8_t>(k == 0 ? (ly + 1) * (W + 2) + lx
                                            : k == 1 ? (ly + 1) * (W + 2) + lx + 2
                                            : k == 2 ? ly * (W + 2) + lx + 1
                                                     : (ly + 2) * (W + 2) + lx + 1);
        };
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
                            const std::int8_t input = inputsOf(nx, ny, i);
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
                for (int k = 0; k < 4; ++k) t.inputs[k] = inputsOf(lx, ly, k);
            }
        }
    }
};

// The error of word of mode 1 with fill f, its stored weights chosen from
// `errors` against the stored weights just outside it (`outside`, rows -1
// to 4 and columns -1 to W); its modulation bits in `bits`.
template <int W, int f, typename Error>
Error FillTotal(const int outside[6][10], const Error (*errors)[9], int sweeps, std::uint32_t& bits)
{
    using Tables = FillTables<W>;
    static const Tables tables;  // built once, never changed
    constexpr Fill fill = static_cast<Fill>(f);
    constexpr bool flag = fill != Fill::Mean;
    constexpr int fillShift = fill == Fill::Mean ? 2 : 1;
    constexpr int fillRound = fill == Fill::Mean ? 2 : 1;
    constexpr int otherCount = fill == Fill::Mean ? 3 : 1;
    constexpr int MAX_READERS = fill == Fill::Mean ? 4 : 2;  // filled pixels of the word reading a stored one
    static constexpr Error NONE[9] = {};
    // The weights of stored pixels, the word's own at rows 1 to 4,
    // columns 1 to W.
    int value[Tables::VALUES];
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < W + 2; ++i) value[j * (W + 2) + i] = outside[j][i];
    }
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Stored& t = tables.stored[f][k];
        const Error* e = errors[t.pixel];
        // Ties (the colours decoding alike here) go to a middle weight, as
        // in ChooseCodes4Bpp.
        int best = 0;
        if (t.single) {
            best = e[8] < e[0] ? 8 : 0;
        } else {
            best = WEIGHTS_2BPP[1];
            for (int v : {WEIGHTS_2BPP[2], WEIGHTS_2BPP[0], WEIGHTS_2BPP[3]}) {
                if (e[v] < e[best]) best = v;
            }
        }
        value[t.at] = best;
    }
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (int k = 0; k < Tables::STORED; ++k) {
            const typename Tables::Stored& t = tables.stored[f][k];
            // The filled pixels of the word that read this one: the sums of
            // their other inputs (slots past them read no error).
            const Error* readers[MAX_READERS];
            int others[MAX_READERS];
            for (int r = 0; r < MAX_READERS; ++r) {
                readers[r] = NONE;
                others[r] = 0;
                if (r >= t.readers) continue;
                for (int o = 0; o < otherCount; ++o) others[r] += value[t.reader[r].others[o]];
                readers[r] = errors[t.reader[r].pixel];
            }
            const Error* own = errors[t.pixel];
            Error local[4];
            for (int code = 0; code < 4; ++code) {
                const int v = WEIGHTS_2BPP[code];
                Error e = own[v];
                for (int r = 0; r < MAX_READERS; ++r) e += readers[r][(others[r] + v + fillRound) >> fillShift];
                local[code] = e;
            }
            int best = value[t.at];
            Error bestError = local[(best + 1) / 3];  // the code of weight 0, 3, 5 or 8
            for (int code = 0; code < 4; ++code) {
                if (t.single && code != 0 && code != 3) continue;
                if (local[code] < bestError) {
                    bestError = local[code];
                    best = WEIGHTS_2BPP[code];
                }
            }
            value[t.at] = best;
        }
    }
    Error total = 0;
    bits = flag ? 1u : 0u;
    if (fill == Fill::Vertical) bits |= 1u << 20;
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Stored& t = tables.stored[f][k];
        const int v = value[t.at];
        total += errors[t.pixel][v];
        if (t.single) {
            if (v == 8) bits |= 2u << t.shift;
        } else {
            const int code = v == 0 ? 0 : v == 3 ? 1 : v == 5 ? 2 : 3;
            bits |= static_cast<std::uint32_t>(code) << t.shift;
        }
    }
    for (int k = 0; k < Tables::STORED; ++k) {
        const typename Tables::Filled& t = tables.filled[k];
        const int weight = FillWeight(fill, value[t.inputs[0]], value[t.inputs[1]], value[t.inputs[2]],
                                      value[t.inputs[3]]);
        total += errors[t.pixel][weight];
    }
    return total;
}

}  // namespace

template <typename Error>
Error ChooseModulation2Bpp(const int outside[6][10], const Error (*errors)[9], bool directOnly, int sweeps,
                           unsigned fills, std::uint32_t& modulation, std::uint8_t& mode)
{
    constexpr int W = WORD_WIDTH_2BPP;
    // Mode 0: each pixel on its own, weight 0 or 8.
    std::uint32_t bestBits = 0;
    Error bestTotal = 0;
    for (int p = 0; p < 4 * W; ++p) {
        const bool high = errors[p][8] < errors[p][0];
        if (high) bestBits |= 1u << p;
        bestTotal += high ? errors[p][8] : errors[p][0];
    }
    int bestMode = 0;
    if (!directOnly) {
        for (int f = 0; f < 3; ++f) {
            if ((fills >> f & 1) == 0) continue;
            std::uint32_t bits = 0;
            const Error total = f == 0   ? FillTotal<W, 0>(outside, errors, sweeps, bits)
                                : f == 1 ? FillTotal<W, 1>(outside, errors, sweeps, bits)
                                         : FillTotal<W, 2>(outside, errors, sweeps, bits);
            if (total < bestTotal) {
                bestTotal = total;
                bestBits = bits;
                bestMode = 1;
            }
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
    ChooseModulation2Bpp(outside, errors, directOnly, sweeps, fills, tex.nextModulation[word], tex.nextModes[word]);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SetPixelWeights2Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    const ModulationView view{tex.modulation.data(), tex.modes.data(), tex.grid.wordsX, tex.grid.wordsY};
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            tex.weights[tex.PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly)] =
                static_cast<std::uint8_t>(PixelWeight2Bpp(view, x, y, lx, ly));
        }
    }
}

template std::int64_t ChooseModulation2Bpp(const int[6][10], const std::int64_t (*)[9], bool, int, unsigned,
                                            std::uint32_t&, std::uint8_t&);
template std::int32_t ChooseModulation2Bpp(const int[6][10], const std::int32_t (*)[9], bool, int, unsigned,
                                            std::uint32_t&, std::uint8_t&);
template void OutsideWeights2Bpp(const Texture<8, false>&, int, int, int[6][10]);
template void OutsideWeights2Bpp(const Texture<8, true>&, int, int, int[6][10]);
template void Choose2Bpp(Texture<8, false>&, int, int, const std::int64_t (*)[9], bool, int, unsigned);
template void Choose2Bpp(Texture<8, true>&, int, int, const std::int64_t (*)[9], bool, int, unsigned);
template void SetPixelWeights2Bpp(Texture<8, false>&, int, int);
template void SetPixelWeights2Bpp(Texture<8, true>&, int, int);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
