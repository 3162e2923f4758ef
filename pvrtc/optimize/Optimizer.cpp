#include "pvrtc/optimize/Optimizer.h"

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pvrtc/optimize/Modulation2Bpp.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Products of the least-squares sums need more than 64 bits.
__extension__ typedef __int128 Wide;

Wide FloorDiv(Wide numerator, Wide denominator)
{
    Wide quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}

// Opaque when the fitted alpha rounds above the largest translucent level (14).
constexpr int OPAQUE_FROM_EIGHTHS = 8 * 14 + 4;

// The decoder's truncations leave a pixel about 0.9 below the value its
// endpoint sums stand for; the colour solve aims that much higher (in 32nds).
constexpr int COLOR_BIAS = 29;

// The start's colours A and B lie this far (in 16ths) out along the axis
// towards the ends of the word's own pixels.
constexpr int START_INSET = 10;

template <bool TRANSLUCENT>
inline std::int64_t PixelError(const unsigned char* target, int r, int g, int b, int a)
{
    if (TRANSLUCENT) {
        const int ta = target[ALPHA];
        const std::int64_t dr = target[RED] * ta - r * a;
        const std::int64_t dg = target[GREEN] * ta - g * a;
        const std::int64_t db = target[BLUE] * ta - b * a;
        const std::int64_t da = (ta - a) * 255;
        return dr * dr + dg * dg + db * db + da * da;
    }
    const int dr = target[RED] - r;
    const int dg = target[GREEN] - g;
    const int db = target[BLUE] - b;
    return dr * dr + dg * dg + db * db;
}

// The error of a pixel with endpoint colours a8, b8 at one weight.
template <bool TRANSLUCENT>
inline std::int64_t WeightError(const unsigned char* target, const int a8[4], const int b8[4], int weight,
                                bool punch)
{
    const int r = Blend(a8[RED], b8[RED], weight);
    const int g = Blend(a8[GREEN], b8[GREEN], weight);
    const int b = Blend(a8[BLUE], b8[BLUE], weight);
    const int a = TRANSLUCENT ? (punch ? 0 : Blend(a8[ALPHA], b8[ALPHA], weight)) : 255;
    return PixelError<TRANSLUCENT>(target, r, g, b, a);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void To8(const int sumA[4], const int sumB[4], int a8[4], int b8[4])
{
    for (int c = 0; c < 3; ++c) {
        a8[c] = ColorTo8<BLOCK_WIDTH>(sumA[c]);
        b8[c] = ColorTo8<BLOCK_WIDTH>(sumB[c]);
    }
    if (TRANSLUCENT) {
        a8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(sumA[ALPHA]);
        b8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(sumB[ALPHA]);
    } else {
        a8[ALPHA] = b8[ALPHA] = 255;
    }
}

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
}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Optimizer(const unsigned char* rgba, const Data::WordGrid& grid,
                                               WorkerPool* pool)
    : rgba(rgba),
      grid(grid),
      pool(pool),
      width(grid.wordsX * BLOCK_WIDTH),
      height(grid.wordsY * Data::WORD_HEIGHT),
      colors(grid.WordCount()),
      modulation(grid.WordCount(), 0),
      modes(grid.WordCount(), 0),
      weights(static_cast<std::size_t>(width) * height, 0)
{
    if (BLOCK_WIDTH == 8) {
        nextModulation.assign(grid.WordCount(), 0);
        nextModes.assign(grid.WordCount(), 0);
    }
    // A pixel at column offset `column` past the colour position of the
    // word column before it (local column `first` of the 3 x 3), likewise rows.
    auto taps = [](int first, int xr, int row, int yr) {
        Taps t;
        const int fx[2] = {BLOCK_WIDTH - xr, xr};
        const int fy[2] = {4 - yr, yr};
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                t.word[2 * j + i] = static_cast<std::uint8_t>(3 * (row + j) + first + i);
                t.weight[2 * j + i] = static_cast<std::uint8_t>(fx[i] * fy[j]);
            }
        }
        return t;
    };
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            const bool left = lx < BLOCK_WIDTH / 2;
            const bool top = ly < 2;
            blockTaps[ly * BLOCK_WIDTH + lx] = taps(left ? 0 : 1, left ? lx + BLOCK_WIDTH / 2 : lx - BLOCK_WIDTH / 2,
                                                    top ? 0 : 1, top ? ly + 2 : ly - 2);
        }
    }
    for (int fy = 0; fy < 4; ++fy) {
        for (int fx = 0; fx < BLOCK_WIDTH; ++fx) {
            const int i = fy * BLOCK_WIDTH + fx;
            const int share[4] = {(BLOCK_WIDTH - fx) * (4 - fy), fx * (4 - fy), (BLOCK_WIDTH - fx) * fy, fx * fy};
            int pair = 0;
            for (int u = 0; u < 4; ++u) {
                cellShares[u][i] = static_cast<std::int16_t>(share[u]);
                cellShareTotals[u] += share[u];
                for (int v = u; v < 4; ++v, ++pair) {
                    cellPairs[pair][i] = static_cast<std::int16_t>(share[u] * share[v]);
                    cellPairTotals[pair] += share[u] * share[v];
                }
            }
        }
    }
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const bool left = 1 + i < BLOCK_WIDTH;
            const bool top = 1 + j < 4;
            reachTaps[j * REACH_WIDTH + i] = taps(left ? 0 : 1, left ? 1 + i : 1 + i - BLOCK_WIDTH, top ? 0 : 1,
                                                  top ? 1 + j : j - 3);
        }
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
template <typename Work>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::ForRows(int rows, const Work& work) const
{
    if (pool == nullptr) {
        work(0, rows);
        return;
    }
    ForRowRuns(rows, pool, 1, 1, work);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Gather(int x, int y, const WordColors* around[9]) const
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) around[3 * j + i] = &colors[WordAt(x + i - 1, y + j - 1)];
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Run(const Schedule& schedule)
{
    Refine(schedule);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Write(unsigned char* out) const
{
    for (int y = 0; y < grid.wordsY; ++y) {
        for (int x = 0; x < grid.wordsX; ++x) {
            const std::size_t i = WordAt(x, y);
            const WordColors& w = colors[i];
            const std::uint64_t word =
                static_cast<std::uint64_t>(PackColorHalf(w.a, w.opaqueA, w.b, w.opaqueB, modes[i] != 0)) << 32 |
                modulation[i];
            unsigned char* p = out + Data::WORD_BYTES * grid.Index(x, y);
            for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
}

// ---------------------------------------------------------------- modulation

// The modulation, mode and fill of a 2 bpp word from the error of each of
// its pixels at every weight, against the stored pixels around it as they
// are now (each stored weight chosen again `sweeps` times with the others
// held; fills: bit f for each Fill tried); written to the next modulation.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Choose2Bpp(int x, int y, const std::int64_t (*errors)[9], bool directOnly,
                                                     int sweeps, unsigned fills)
{
    constexpr int W = BLOCK_WIDTH;
    const std::size_t word = WordAt(x, y);
    // Mode 0: each pixel on its own, weight 0 or 8.
    std::uint32_t bestBits = 0;
    std::int64_t bestTotal = 0;
    for (int p = 0; p < BLOCK_PIXELS; ++p) {
        const bool high = errors[p][8] < errors[p][0];
        if (high) bestBits |= 1u << p;
        bestTotal += high ? errors[p][8] : errors[p][0];
    }
    int bestMode = 0;

    if (!directOnly) {
        const ModulationView view{modulation.data(), modes.data(), grid.wordsX, grid.wordsY};
        // Weights of the stored pixels just outside the word, as they are now.
        int outside[6][10];  // rows -1 .. 4, columns -1 .. 8
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 10; ++i) {
                const bool inside = i >= 1 && i <= W && j >= 1 && j <= 4;
                outside[j][i] =
                    inside || !Stores(i + 1, j + 1) ? 0 : StoredWeightAt(view, W * x + i - 1, 4 * y + j - 1);
            }
        }
        using Tables = FillTables<W>;
        static const Tables tables;  // built once, never changed
        for (int f = 0; f < 3; ++f) {
            if ((fills >> f & 1) == 0) continue;
            const Fill fill = static_cast<Fill>(f);
            const bool flag = fill != Fill::Mean;
            const int fillShift = fill == Fill::Mean ? 2 : 1;
            const int fillRound = fill == Fill::Mean ? 2 : 1;
            const int otherCount = fill == Fill::Mean ? 3 : 1;
            // The weights of stored pixels, the word's own at rows 1 to 4,
            // columns 1 to W.
            int value[Tables::VALUES];
            for (int j = 0; j < 6; ++j) {
                for (int i = 0; i < W + 2; ++i) value[j * (W + 2) + i] = outside[j][i];
            }
            for (int k = 0; k < Tables::STORED; ++k) {
                const typename Tables::Stored& t = tables.stored[f][k];
                const std::int64_t* e = errors[t.pixel];
                int best = 0;
                if (t.single) {
                    best = e[8] < e[0] ? 8 : 0;
                } else {
                    for (int v : WEIGHTS_2BPP) {
                        if (e[v] < e[best]) best = v;
                    }
                }
                value[t.at] = best;
            }
            for (int sweep = 0; sweep < sweeps; ++sweep) {
                for (int k = 0; k < Tables::STORED; ++k) {
                    const typename Tables::Stored& t = tables.stored[f][k];
                    // The filled pixels of the word that read this one: the sums of
                    // their other inputs.
                    const std::int64_t* readers[4];
                    int others[4];
                    for (int r = 0; r < t.readers; ++r) {
                        int sum = 0;
                        for (int o = 0; o < otherCount; ++o) sum += value[t.reader[r].others[o]];
                        readers[r] = errors[t.reader[r].pixel];
                        others[r] = sum;
                    }
                    const std::int64_t* own = errors[t.pixel];
                    auto localError = [&](int v) {
                        std::int64_t e = own[v];
                        for (int r = 0; r < t.readers; ++r) e += readers[r][(others[r] + v + fillRound) >> fillShift];
                        return e;
                    };
                    const int start = value[t.at];
                    int best = start;
                    std::int64_t bestError = localError(start);
                    for (int candidate : WEIGHTS_2BPP) {
                        if (candidate == start || (t.single && candidate != 0 && candidate != 8)) continue;
                        const std::int64_t e = localError(candidate);
                        if (e < bestError) {
                            bestError = e;
                            best = candidate;
                        }
                    }
                    value[t.at] = best;
                }
            }
            std::int64_t total = 0;
            std::uint32_t bits = flag ? 1u : 0u;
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
            if (total < bestTotal) {
                bestTotal = total;
                bestBits = bits;
                bestMode = 1;
            }
        }
    }
    nextModulation[word] = bestBits;
    nextModes[word] = static_cast<std::uint8_t>(bestMode);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SetPixelWeights2Bpp(int x, int y)
{
    const ModulationView view{modulation.data(), modes.data(), grid.wordsX, grid.wordsY};
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            weights[PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly)] =
                static_cast<std::uint8_t>(PixelWeight2Bpp(view, x, y, lx, ly));
        }
    }
}

// ---------------------------------------------------------------- higher levels
//
// The decoded colour of every pixel is linear in colours A and B of its four
// words, given its weight: (33 / (32 WEIGHT_SUM)) * sum over the words of
// bilinear share * ((8 - weight) A + weight B), alpha likewise with 17 /
// (8 WEIGHT_SUM). With the weights held, fitting all colours to the picture
// is one sparse least-squares problem: each word's colours couple to the 3 x
// 3 words around it. It is solved on unrounded colours (1/256 of a level) by
// over-relaxed block Gauss-Seidel sweeps in the four word phases, each word
// solving its own 2 x 2 block of A and B per channel; the colours are then
// rounded to the stored precision and the weights chosen again against the
// hardware decode. Integer arithmetic throughout, so every machine, thread
// count and order gives the same bytes.

namespace {

// The sums of rows[j][i] * b[i] over `count` (a multiple of 8) 16-bit
// values for the four rows, each product and sum held in 32 bits.
inline void Dot16x4(const std::int16_t* const rows[4], const std::int16_t* b, int count, std::int32_t out[4])
{
#if defined(__SSE2__)
    __m128i total[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int i = 0; i < count; i += 8) {
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        for (int j = 0; j < 4; ++j) {
            const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            total[j] = _mm_add_epi32(total[j], _mm_madd_epi16(va, vb));
        }
    }
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(total[0], total[1]), _mm_unpackhi_epi32(total[0], total[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(total[2], total[3]), _mm_unpackhi_epi32(total[2], total[3]));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
#else
    for (int j = 0; j < 4; ++j) {
        out[j] = 0;
        for (int i = 0; i < count; ++i) out[j] += rows[j][i] * b[i];
    }
#endif
}

constexpr int FINE_BITS = 8;
constexpr int FINE_ONE = 1 << FINE_BITS;

// Over-relaxation factor of the sweeps, in 16ths.
constexpr int RELAX_SIXTEENTHS = 28;

std::int64_t Clamp64(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

int BitLength(std::uint64_t value)
{
    int bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// The damped inverse of one word's own block [aa ab; ab bb] times `divisor`,
// as 30-bit fixed-point entries.
BlockInverse InvertBlock(std::int64_t aa, std::int64_t ab, std::int64_t bb, int divisor)
{
    const std::int64_t damping = 1 + ((aa + bb) >> 6);
    aa += damping;
    bb += damping;
    const Wide det = static_cast<Wide>(aa) * bb - static_cast<Wide>(ab) * ab;
    const Wide denominator = det * divisor;
    const std::int64_t largest = std::max(aa, bb);
    int shift = 0;
    {
        Wide d = denominator;
        int bits = 0;
        while (d != 0) {
            ++bits;
            d >>= 1;
        }
        shift = bits - BitLength(static_cast<std::uint64_t>(largest)) + 30;
        shift = shift < 0 ? 0 : shift > 90 ? 90 : shift;
    }
    BlockInverse inverse;
    inverse.aa = static_cast<std::int64_t>((static_cast<Wide>(bb) << shift) / denominator);
    inverse.ab = static_cast<std::int64_t>(-(static_cast<Wide>(ab) << shift) / denominator);
    inverse.bb = static_cast<std::int64_t>((static_cast<Wide>(aa) << shift) / denominator);
    inverse.shift = shift;
    return inverse;
}

// A colour channel's unrounded level (1/256) from a value of 1/16 of 8 bits,
// `scale` times over: aiming above by the decoder's truncation.
std::int32_t FineColorOf(Wide sixteenths, Wide scale)
{
    // level = (value + 29 / 32) * 4 / 33
    const Wide numerator = 64 * sixteenths + 32 * COLOR_BIAS * scale;
    return static_cast<std::int32_t>(FloorDiv(2 * numerator + 33 * scale, 2 * 33 * scale));
}
std::int32_t FineAlphaOf(Wide sixteenths, Wide scale)
{
    // level = (value + 1 / 2) / 17
    const Wide numerator = 16 * sixteenths + 128 * scale;
    return static_cast<std::int32_t>(FloorDiv(2 * numerator + 17 * scale, 2 * 17 * scale));
}

// The errors of a pixel with endpoint sums `s` at weights 0 to 8 that a
// level uses, and punch-through.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Ends8(const PixelSums& s, int a8[4], int b8[4])
{
    int sumA[4] = {s.a[0], s.a[1], s.a[2], s.a[3]};
    int sumB[4] = {s.b[0], s.b[1], s.b[2], s.b[3]};
    To8<BLOCK_WIDTH, TRANSLUCENT>(sumA, sumB, a8, b8);
}

// The least error of a 4 bpp pixel in a word of `mode` and its code.
template <bool TRANSLUCENT>
inline std::int64_t CodeError4Bpp(const unsigned char* target, const int a8[4], const int b8[4], int mode, int& code)
{
    std::int64_t best = WeightError<TRANSLUCENT>(target, a8, b8, 0, false);
    code = 0;
    const std::int64_t high = WeightError<TRANSLUCENT>(target, a8, b8, 8, false);
    if (high < best) {
        best = high;
        code = 3;
    }
    if (mode == 0) {
        const std::int64_t e3 = WeightError<TRANSLUCENT>(target, a8, b8, 3, false);
        if (e3 < best) {
            best = e3;
            code = 1;
        }
        const std::int64_t e5 = WeightError<TRANSLUCENT>(target, a8, b8, 5, false);
        if (e5 < best) {
            best = e5;
            code = 2;
        }
    } else {
        const std::int64_t e4 = WeightError<TRANSLUCENT>(target, a8, b8, 4, false);
        if (e4 < best) {
            best = e4;
            code = 1;
        }
        if (TRANSLUCENT) {
            const std::int64_t punch = WeightError<TRANSLUCENT>(target, a8, b8, 4, true);
            if (punch < best) {
                best = punch;
                code = PUNCH_CODE;
            }
        }
    }
    return best;
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Refine(const Schedule& schedule)
{
    fine.assign(grid.WordCount(), FineColors{});
    sums.assign(static_cast<std::size_t>(width) * height, PixelSums{});
    coupling.assign(grid.WordCount(), Coupling{});
    cells.assign(grid.WordCount(), CellSystem<TRANSLUCENT>{});
    inverse.assign(grid.WordCount(), BlockInverse{});
    right.assign(grid.WordCount() * 8, 0);
    if (TRANSLUCENT) {
        alphaCoupling.assign(grid.WordCount(), Coupling{});
        alphaInverse.assign(grid.WordCount(), BlockInverse{});
    }
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) StartFine(x, y);
        }
    });
    const View first = schedule.freeRounds > 0 ? View::Free : View::Soft;
    if (BLOCK_WIDTH == 8 && first == View::Soft) Modulate(View::Soft, true);
    Modulate(first, false);
    for (int round = 0; round < schedule.freeRounds; ++round) {
        const bool last = round + 1 == schedule.freeRounds;
        Round(schedule, last ? View::Soft : View::Free, last);
    }
    for (int round = 0; round < schedule.softRounds; ++round) Round(schedule, View::Soft, false);
    for (int round = 0; round < schedule.hardRounds; ++round) Round(schedule, View::Hard, false);
    Search(schedule);
    // Solve again from the stored colours, round and search again, while
    // that decodes better.
    if (schedule.resolves == 0) return;
    std::vector<WordColors> keptColors;
    std::vector<std::uint32_t> keptModulation;
    std::vector<std::uint8_t> keptModes;
    std::vector<std::uint8_t> keptWeights;
    std::int64_t error = TotalError();
    for (int resolve = 0; resolve < schedule.resolves; ++resolve) {
        keptColors = colors;
        keptModulation = modulation;
        keptModes = modes;
        keptWeights = weights;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                fine[i].value[0][c] = colors[i].a.c[c] * FINE_ONE;
                fine[i].value[1][c] = colors[i].b.c[c] * FINE_ONE;
            }
        }
        for (int round = 0; round < schedule.resolveRounds; ++round) Round(schedule, View::Soft, false);
        Round(schedule, View::Hard, false);
        Search(schedule);
        const std::int64_t after = TotalError();
        if (after >= error) {
            colors.swap(keptColors);
            modulation.swap(keptModulation);
            modes.swap(keptModes);
            weights.swap(keptWeights);
            UpdateSums();
            break;
        }
        error = after;
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Search(const Schedule& schedule)
{
    for (int pass = 0; pass < schedule.pairPasses + schedule.searchPasses; ++pass) {
        for (int phase = 0; phase < 4; ++phase) SearchPhase(schedule, phase, pass < schedule.pairPasses);
        Modulate(View::Hard, false);
    }
}

// The decoded error of the whole texture, summed by word rows in order.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
std::int64_t Optimizer<BLOCK_WIDTH, TRANSLUCENT>::TotalError()
{
    UpdateSums();
    rowErrors.assign(grid.wordsY, 0);
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::int64_t total = 0;
            for (int py = 4 * y; py < 4 * y + 4; ++py) {
                for (int px = 0; px < width; ++px) {
                    const std::size_t i = PixelAt(px, py);
                    int a8[4], b8[4];
                    Ends8<BLOCK_WIDTH, TRANSLUCENT>(sums[i], a8, b8);
                    total += WeightError<TRANSLUCENT>(rgba + 4 * i, a8, b8, weights[i] & WEIGHT_MASK,
                                                      (weights[i] & PUNCH_BIT) != 0);
                }
            }
            rowErrors[y] = total;
        }
    });
    std::int64_t total = 0;
    for (const std::int64_t e : rowErrors) total += e;
    return total;
}

// Colours A and B around the tent-weighted mean of the pixels the word
// reaches (the low-pass the decoder's interpolation stands for), apart along
// the principal axis of those pixels by the spread of the word's own pixels.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::StartFine(int x, int y)
{
    constexpr int TOTAL = BLOCK_WIDTH * BLOCK_WIDTH * 16;  // sum of the tent weights
    std::int64_t sum[4] = {0, 0, 0, 0};
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        const int vw = 4 - (j > 3 ? j - 3 : 3 - j);
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int f = i - (BLOCK_WIDTH - 1);
            const int w = vw * (BLOCK_WIDTH - (f < 0 ? -f : f));
            const unsigned char* p =
                rgba + 4 * PixelAt(BLOCK_WIDTH * x + BLOCK_WIDTH / 2 + f, 4 * y - 1 + j);
            for (int c = 0; c < CHANNELS; ++c) sum[c] += w * p[c];
        }
    }
    std::int64_t mean[4];  // in 1/16 of 8 bits
    for (int c = 0; c < CHANNELS; ++c) mean[c] = (16 * sum[c] + TOTAL / 2) / TOTAL;
    std::int64_t covariance[4][4] = {};
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        const int vw = 4 - (j > 3 ? j - 3 : 3 - j);
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int f = i - (BLOCK_WIDTH - 1);
            const int w = vw * (BLOCK_WIDTH - (f < 0 ? -f : f));
            const unsigned char* p =
                rgba + 4 * PixelAt(BLOCK_WIDTH * x + BLOCK_WIDTH / 2 + f, 4 * y - 1 + j);
            std::int64_t d[4];
            for (int c = 0; c < CHANNELS; ++c) d[c] = 16 * p[c] - mean[c];
            for (int c = 0; c < CHANNELS; ++c) {
                for (int k = c; k < CHANNELS; ++k) covariance[c][k] += w * d[c] * d[k];
            }
        }
    }
    for (int c = 0; c < CHANNELS; ++c) {
        for (int k = 0; k < c; ++k) covariance[c][k] = covariance[k][c];
    }
    // Keep the power iteration's products within 64 bits.
    std::int64_t largest = 0;
    for (int c = 0; c < CHANNELS; ++c) largest = std::max(largest, covariance[c][c]);
    const int reduce = std::max(0, BitLength(static_cast<std::uint64_t>(largest)) - 40);
    for (int c = 0; c < CHANNELS; ++c) {
        for (int k = 0; k < CHANNELS; ++k) covariance[c][k] >>= reduce;
    }
    int widest = 0;
    for (int c = 1; c < CHANNELS; ++c) {
        if (covariance[c][c] > covariance[widest][widest]) widest = c;
    }
    std::int64_t axis[4] = {0, 0, 0, 0};
    for (int c = 0; c < CHANNELS; ++c) axis[c] = covariance[c][widest];
    for (int iteration = 0; iteration < 5; ++iteration) {
        std::int64_t magnitude = 0;
        for (int c = 0; c < CHANNELS; ++c) magnitude = std::max(magnitude, axis[c] < 0 ? -axis[c] : axis[c]);
        while (magnitude >= (1 << 15)) {
            for (int c = 0; c < CHANNELS; ++c) axis[c] /= 2;
            magnitude /= 2;
        }
        if (iteration == 4) break;
        std::int64_t next[4] = {0, 0, 0, 0};
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < CHANNELS; ++k) next[c] += covariance[c][k] * axis[k];
        }
        for (int c = 0; c < CHANNELS; ++c) axis[c] = next[c];
    }
    std::int64_t length = 0;
    for (int c = 0; c < CHANNELS; ++c) length += axis[c] * axis[c];
    std::int64_t low = 0, high = 0;
    if (length != 0) {
        for (int ly = 0; ly < 4; ++ly) {
            for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
                const unsigned char* p = rgba + 4 * PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly);
                std::int64_t t = 0;
                for (int c = 0; c < CHANNELS; ++c) t += (16 * p[c] - mean[c]) * axis[c];
                low = std::min(low, t);
                high = std::max(high, t);
            }
        }
    } else {
        length = 1;
    }
    // The end at t lies at mean + t axis / length (1/16 of 8 bits), a little inside.
    const std::int64_t ends[2] = {low * START_INSET / 16, high * START_INSET / 16};
    FineColors& f = fine[WordAt(x, y)];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 4; ++c) {
            if (c >= CHANNELS) {
                f.value[e][c] = OPAQUE_ALPHA * FINE_ONE;
                continue;
            }
            const Wide value = static_cast<Wide>(mean[c]) * length + static_cast<Wide>(ends[e]) * axis[c];
            const std::int32_t level = c == ALPHA ? FineAlphaOf(value, length) : FineColorOf(value, length);
            f.value[e][c] = static_cast<std::int32_t>(Clamp64(level, 0, MAX_UNPACKED[c] * FINE_ONE));
        }
    }
}

// The stored colours nearest to the unrounded ones; translucent colours are
// opaque when their alpha rounds to 15.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::RoundColors(int x, int y, bool settle)
{
    const std::size_t word = WordAt(x, y);
    const FineColors f = fine[word];
    WordColors& w = colors[word];
    for (int e = 0; e < 2; ++e) {
        int eighths[4];
        for (int c = 0; c < 4; ++c) eighths[c] = (f.value[e][c] + 16) >> 5;
        const bool opaque = !TRANSLUCENT || eighths[ALPHA] >= OPAQUE_FROM_EIGHTHS;
        const Color color = Quantize(eighths, PrecisionOf(e == 1, opaque));
        if (e == 0) {
            w.a = color;
            w.opaqueA = opaque;
        } else {
            w.b = color;
            w.opaqueB = opaque;
        }
        // The words around fit themselves to the rounded colours.
        if (settle) {
            for (int c = 0; c < 4; ++c) fine[word].value[e][c] = color.c[c] * FINE_ONE;
        }
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::UpdateSums()
{
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) SumCell(x, y);
        }
    });
}

// The endpoint sums of the pixels of word (x, y).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SumCell(int x, int y)
{
    const WordColors* around[9];
    Gather(x, y, around);
    for (int p = 0; p < BLOCK_PIXELS; ++p) {
        const Taps& t = blockTaps[p];
        int sumA[4] = {0, 0, 0, 0}, sumB[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const WordColors& w = *around[t.word[k]];
            for (int c = 0; c < 4; ++c) {
                sumA[c] += t.weight[k] * w.a.c[c];
                sumB[c] += t.weight[k] * w.b.c[c];
            }
        }
        PixelSums& s = sums[PixelAt(BLOCK_WIDTH * x + p % BLOCK_WIDTH, 4 * y + p / BLOCK_WIDTH)];
        for (int c = 0; c < 4; ++c) {
            s.a[c] = static_cast<std::int16_t>(sumA[c]);
            s.b[c] = static_cast<std::int16_t>(sumB[c]);
        }
    }
}

// How a modulation pass sees the colours.
//   Hard: the stored colours as the hardware decodes them, the level's own
//     weights (the texture's modulation).
//   Soft: the unrounded colours in the linear model, the level's own weights.
//   Free: the unrounded colours, any weight 0 to 8 per pixel: an easier
//     problem whose solution starts the others off.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Modulate(View view, bool directOnly)
{
    ForRows(grid.wordsY, [this, view, directOnly](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) ModulateWord(x, y, view, directOnly);
        }
    });
    if (BLOCK_WIDTH == 4 || view == View::Free) return;
    modulation.swap(nextModulation);
    modes.swap(nextModes);
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) SetPixelWeights2Bpp(x, y);
        }
    });
}

// The endpoint colours of pixel p of word (x, y) from the unrounded colours,
// in 16ths of 8 bits, less the decoder's truncation.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::FineEnds(const FineColors* const around[9], int p, int a16[4],
                                                   int b16[4]) const
{
    constexpr int COLOR_SHIFT = BLOCK_WIDTH == 4 ? 10 : 11;  // log2(64 WEIGHT_SUM)
    constexpr int ALPHA_SHIFT = BLOCK_WIDTH == 4 ? 8 : 9;    // log2(16 WEIGHT_SUM)
    const Taps& t = blockTaps[p];
    int sa[4] = {0, 0, 0, 0}, sb[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const FineColors& f = *around[t.word[k]];
        for (int c = 0; c < CHANNELS; ++c) {
            sa[c] += t.weight[k] * f.value[0][c];
            sb[c] += t.weight[k] * f.value[1][c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        a16[c] = (33 * sa[c] - 29 * 32 * WEIGHT_SUM) >> COLOR_SHIFT;
        b16[c] = (33 * sb[c] - 29 * 32 * WEIGHT_SUM) >> COLOR_SHIFT;
    }
    if (TRANSLUCENT) {
        a16[ALPHA] = (17 * sa[ALPHA] - 128 * WEIGHT_SUM) >> ALPHA_SHIFT;
        b16[ALPHA] = (17 * sb[ALPHA] - 128 * WEIGHT_SUM) >> ALPHA_SHIFT;
    } else {
        a16[ALPHA] = b16[ALPHA] = 16 * 255;
    }
}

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

}  // namespace

// The soft views of an opaque 4 bpp word: the error is a quadratic in the
// weight, 64 uu - 16 w uv + w^2 vv summed over the channels with u = target
// - A and v = B - A (16ths of 8 bits), so the best weight of a set is the
// one nearest its minimum 8 uv / vv.
//
// Each of the word's 16 pixels weighs the 3 x 3 words around with the
// products of its horizontal and vertical tent weights (9 taps adding up to
// 16); the endpoint sums are taken two taps at a time as 16-bit products.
namespace {

// Tent weights of the 3 word rows for pixel row 0 to 3, and of the 3 word
// columns for pixel column 0 to 3 (4 bpp) or 0 to 7 (2 bpp).
constexpr int TENT_ROWS[4][3] = {{2, 2, 0}, {1, 3, 0}, {0, 4, 0}, {0, 3, 1}};
constexpr int TENT_COLUMNS_2BPP[8][3] = {{4, 4, 0}, {3, 5, 0}, {2, 6, 0}, {1, 7, 0},
                                         {0, 8, 0}, {0, 7, 1}, {0, 6, 2}, {0, 5, 3}};
template <int BLOCK_WIDTH>
constexpr int TentColumn(int lx, int column)
{
    return BLOCK_WIDTH == 4 ? TENT_ROWS[lx][column] : TENT_COLUMNS_2BPP[lx][column];
}

template <int BLOCK_WIDTH>
struct SoftTaps {
    static constexpr int PIXELS = 4 * BLOCK_WIDTH;
    // [pair of taps 2q, 2q + 1][group of 4 pixels][pixel, tap]: the weights
    // interleaved as pmaddwd takes them (tap 9 weighs 0).
    alignas(16) std::int16_t weights[5][PIXELS / 4][8];
    constexpr SoftTaps() : weights()
    {
        for (int q = 0; q < 5; ++q) {
            for (int p = 0; p < PIXELS; ++p) {
                const int lx = p % BLOCK_WIDTH, ly = p / BLOCK_WIDTH;
                for (int k = 0; k < 2; ++k) {
                    const int tap = 2 * q + k;
                    weights[q][p >> 2][2 * (p & 3) + k] = static_cast<std::int16_t>(
                        tap < 9 ? TentColumn<BLOCK_WIDTH>(lx, tap % 3) * TENT_ROWS[ly][tap / 3] : 0);
                }
            }
        }
    }
};
template <int BLOCK_WIDTH>
constexpr SoftTaps<BLOCK_WIDTH> SOFT_TAPS{};

// The endpoint colour (16ths of 8 bits, less the truncation) of the word's
// pixels from the 9 words' unrounded values x[tap].
template <int BLOCK_WIDTH>
inline void SoftEnds(const std::int32_t x[9], std::int16_t out[4 * BLOCK_WIDTH])
{
    constexpr int PIXELS = 4 * BLOCK_WIDTH;
    constexpr int SHIFT = BLOCK_WIDTH == 4 ? 10 : 11;  // log2(64 WEIGHT_SUM)
    constexpr int BIAS = 29 * 32 * 4 * BLOCK_WIDTH;
#if defined(__SSE2__)
    __m128i pairs[5];
    for (int q = 0; q < 5; ++q) {
        const std::int32_t low = x[2 * q] & 0xFFFF;
        const std::int32_t high = 2 * q + 1 < 9 ? x[2 * q + 1] : 0;
        pairs[q] = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 |
                                                            static_cast<std::uint32_t>(low)));
    }
    const __m128i bias = _mm_set1_epi32(BIAS);
    for (int g = 0; g < PIXELS / 4; g += 2) {
        __m128i ends[2];
        for (int k = 0; k < 2; ++k) {
            __m128i sum = _mm_setzero_si128();
            for (int q = 0; q < 5; ++q) {
                const __m128i w =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(SOFT_TAPS<BLOCK_WIDTH>.weights[q][g + k]));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(w, pairs[q]));
            }
            // (33 sum - bias) >> SHIFT
            ends[k] = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 5), sum), bias), SHIFT);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_packs_epi32(ends[0], ends[1]));
    }
#else
    for (int p = 0; p < PIXELS; ++p) {
        std::int32_t sum = 0;
        for (int tap = 0; tap < 9; ++tap) {
            sum += TentColumn<BLOCK_WIDTH>(p % BLOCK_WIDTH, tap % 3) * TENT_ROWS[p / BLOCK_WIDTH][tap / 3] * x[tap];
        }
        out[p] = static_cast<std::int16_t>((33 * sum - BIAS) >> SHIFT);
    }
#endif
}

// Per pixel the sums over the channels of u u, u v and v v.
template <int PIXELS>
inline void SoftProducts(const std::int16_t u[3][PIXELS], const std::int16_t v[3][PIXELS], std::int32_t uu[PIXELS],
                         std::int32_t uv[PIXELS], std::int32_t vv[PIXELS])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < PIXELS / 8; ++h) {
        const __m128i ur = _mm_load_si128(reinterpret_cast<const __m128i*>(u[0] + 8 * h));
        const __m128i ug = _mm_load_si128(reinterpret_cast<const __m128i*>(u[1] + 8 * h));
        const __m128i ub = _mm_load_si128(reinterpret_cast<const __m128i*>(u[2] + 8 * h));
        const __m128i vr = _mm_load_si128(reinterpret_cast<const __m128i*>(v[0] + 8 * h));
        const __m128i vg = _mm_load_si128(reinterpret_cast<const __m128i*>(v[1] + 8 * h));
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(v[2] + 8 * h));
        const __m128i urg[2] = {_mm_unpacklo_epi16(ur, ug), _mm_unpackhi_epi16(ur, ug)};
        const __m128i ub0[2] = {_mm_unpacklo_epi16(ub, zero), _mm_unpackhi_epi16(ub, zero)};
        const __m128i vrg[2] = {_mm_unpacklo_epi16(vr, vg), _mm_unpackhi_epi16(vr, vg)};
        const __m128i vb0[2] = {_mm_unpacklo_epi16(vb, zero), _mm_unpackhi_epi16(vb, zero)};
        for (int k = 0; k < 2; ++k) {
            const int at = 8 * h + 4 * k;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(uu + at),
                             _mm_add_epi32(_mm_madd_epi16(urg[k], urg[k]), _mm_madd_epi16(ub0[k], ub0[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + at),
                             _mm_add_epi32(_mm_madd_epi16(urg[k], vrg[k]), _mm_madd_epi16(ub0[k], vb0[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(vv + at),
                             _mm_add_epi32(_mm_madd_epi16(vrg[k], vrg[k]), _mm_madd_epi16(vb0[k], vb0[k])));
        }
    }
#else
    for (int p = 0; p < PIXELS; ++p) {
        uu[p] = uv[p] = vv[p] = 0;
        for (int c = 0; c < 3; ++c) {
            uu[p] += u[c][p] * u[c][p];
            uv[p] += u[c][p] * v[c][p];
            vv[p] += v[c][p] * v[c][p];
        }
    }
#endif
}

// The unrounded colours' u = target - A and v = B - A (16ths of 8 bits) of
// the word's pixels, channel by channel.
template <int BLOCK_WIDTH>
inline void SoftDifferences(const FineColors* const around[9], const std::int16_t target16[3][4 * BLOCK_WIDTH],
                            std::int16_t u[3][4 * BLOCK_WIDTH], std::int16_t v[3][4 * BLOCK_WIDTH])
{
    for (int c = 0; c < 3; ++c) {
        std::int32_t xa[9], xb[9];
        for (int tap = 0; tap < 9; ++tap) {
            xa[tap] = around[tap]->value[0][c];
            xb[tap] = around[tap]->value[1][c];
        }
        alignas(16) std::int16_t a16[4 * BLOCK_WIDTH], b16[4 * BLOCK_WIDTH];
        SoftEnds<BLOCK_WIDTH>(xa, a16);
        SoftEnds<BLOCK_WIDTH>(xb, b16);
        for (int p = 0; p < 4 * BLOCK_WIDTH; ++p) {
            u[c][p] = static_cast<std::int16_t>(target16[c][p] - a16[p]);
            v[c][p] = static_cast<std::int16_t>(b16[p] - a16[p]);
        }
    }
}

// Per pixel the sum over the channels of d d.
inline void SquareSums4Bpp(const std::int16_t d[3][16], std::int32_t out[16])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(d[0] + 8 * h));
        const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(d[1] + 8 * h));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(d[2] + 8 * h));
        const __m128i rg[2] = {_mm_unpacklo_epi16(r, g), _mm_unpackhi_epi16(r, g)};
        const __m128i b0[2] = {_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero)};
        for (int k = 0; k < 2; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * h + 4 * k),
                             _mm_add_epi32(_mm_madd_epi16(rg[k], rg[k]), _mm_madd_epi16(b0[k], b0[k])));
        }
    }
#else
    for (int p = 0; p < 16; ++p) out[p] = d[0][p] * d[0][p] + d[1][p] * d[1][p] + d[2][p] * d[2][p];
#endif
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SoftModulateWord4Bpp(int x, int y, const FineColors* const around[9],
                                                               bool anyWeight)
{
    // The word's rows of 4 pixels lie whole within the picture's rows.
    std::size_t index[16];
    alignas(16) std::int16_t target16[3][16];
    for (int ly = 0; ly < 4; ++ly) {
        const std::size_t first = PixelAt(4 * x, 4 * y + ly);
        const unsigned char* row = rgba + 4 * first;
        for (int lx = 0; lx < 4; ++lx) {
            index[4 * ly + lx] = first + lx;
            for (int c = 0; c < 3; ++c) target16[c][4 * ly + lx] = static_cast<std::int16_t>(16 * row[4 * lx + c]);
        }
    }
    alignas(16) std::int16_t u[3][16], v[3][16];
    SoftDifferences<4>(around, target16, u, v);
    alignas(16) std::int32_t uu[16], uv[16], vv[16];
    SoftProducts<16>(u, v, uu, uv, vv);
    std::uint8_t codes[2][16];
    std::int64_t totals[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        const std::int64_t puv = 16 * static_cast<std::int64_t>(uv[p]);  // 2 uv of the unscaled u
        const std::int64_t pvv = vv[p];
        if (anyWeight) {
            // The nearest of 0 to 8: the midpoints (2 k + 1) / 2 below the minimum.
            int w = 0;
            for (int k = 0; k < 8; ++k) w += puv > (2 * k + 1) * pvv ? 1 : 0;
            weights[index[p]] = static_cast<std::uint8_t>(w);
            continue;
        }
        const int w0 = puv < 3 * pvv ? 0 : puv < 8 * pvv ? 1 : puv < 13 * pvv ? 2 : 3;
        const int w1 = puv < 4 * pvv ? 0 : puv < 12 * pvv ? 1 : 3;
        codes[0][p] = static_cast<std::uint8_t>(w0);
        codes[1][p] = static_cast<std::uint8_t>(w1);
        for (int m = 0; m < 2; ++m) {
            const std::int64_t w = WEIGHTS_4BPP[m][codes[m][p]];
            totals[m] += 64 * static_cast<std::int64_t>(uu[p]) - w * puv + w * w * pvv;
        }
    }
    if (anyWeight) return;
    const int mode = totals[1] < totals[0] ? 1 : 0;
    std::uint32_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const int code = codes[mode][p];
        bits |= static_cast<std::uint32_t>(code) << (2 * p);
        weights[index[p]] = static_cast<std::uint8_t>(WEIGHTS_4BPP[mode][code]);
    }
    const std::size_t word = WordAt(x, y);
    modulation[word] = bits;
    modes[word] = static_cast<std::uint8_t>(mode);
}

// Every weight of every pixel of the word tried against the colours as the
// view shows them; at 4 bpp the mode of the smaller total, at 2 bpp the
// mode, fill and stored weights chosen as Choose2Bpp does.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::ModulateWord(int x, int y, View view, bool directOnly)
{
    const FineColors* around[9];
    if (view != View::Hard) {
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) around[3 * j + i] = &fine[WordAt(x + i - 1, y + j - 1)];
        }
    }
    if (BLOCK_WIDTH == 4 && !TRANSLUCENT && view != View::Hard) {
        SoftModulateWord4Bpp(x, y, around, view == View::Free);
        return;
    }
    // errors[p][w]: weight w, [9]: punch-through.
    std::int64_t errors[BLOCK_PIXELS][10];
    std::size_t index[BLOCK_PIXELS];
    if (BLOCK_WIDTH == 4 && !TRANSLUCENT && view == View::Hard) {
        // The decoder's arithmetic for the 16 pixels at once, in 16-bit lanes.
        alignas(16) std::int16_t ends[2][3][16], target[3][16];
        for (int ly = 0; ly < 4; ++ly) {
            const std::size_t first = PixelAt(4 * x, 4 * y + ly);
            for (int lx = 0; lx < 4; ++lx) {
                const int p = 4 * ly + lx;
                index[p] = first + lx;
                const PixelSums& s8 = sums[index[p]];
                for (int c = 0; c < 3; ++c) {
                    ends[0][c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(s8.a[c]));
                    ends[1][c][p] = static_cast<std::int16_t>(ColorTo8<BLOCK_WIDTH>(s8.b[c]));
                    target[c][p] = rgba[4 * index[p] + c];
                }
            }
        }
        for (int w : {0, 3, 4, 5, 8}) {
            alignas(16) std::int16_t d[3][16];
            for (int c = 0; c < 3; ++c) {
                for (int p = 0; p < 16; ++p) {
                    const std::int16_t value = static_cast<std::int16_t>(
                        static_cast<std::int16_t>(ends[0][c][p] * (8 - w) + ends[1][c][p] * w) >> 3);
                    d[c][p] = static_cast<std::int16_t>(target[c][p] - value);
                }
            }
            alignas(16) std::int32_t squares[16];
            SquareSums4Bpp(d, squares);
            for (int p = 0; p < 16; ++p) errors[p][w] = squares[p];
        }
    } else if (!TRANSLUCENT && view != View::Hard) {
        // The error is a quadratic in the weight: 64 uu - 16 w uv + w^2 vv.
        alignas(16) std::int16_t target16[3][BLOCK_PIXELS];
        for (int ly = 0; ly < 4; ++ly) {
            const std::size_t first = PixelAt(BLOCK_WIDTH * x, 4 * y + ly);
            for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
                const int p = BLOCK_WIDTH * ly + lx;
                index[p] = first + lx;
                for (int c = 0; c < 3; ++c) target16[c][p] = static_cast<std::int16_t>(16 * rgba[4 * index[p] + c]);
            }
        }
        alignas(16) std::int16_t u[3][BLOCK_PIXELS], v[3][BLOCK_PIXELS];
        SoftDifferences<BLOCK_WIDTH>(around, target16, u, v);
        alignas(16) std::int32_t uu[BLOCK_PIXELS], uv[BLOCK_PIXELS], vv[BLOCK_PIXELS];
        SoftProducts<BLOCK_PIXELS>(u, v, uu, uv, vv);
        for (int p = 0; p < BLOCK_PIXELS; ++p) {
            for (int w = 0; w <= 8; ++w) {
                errors[p][w] = 64 * static_cast<std::int64_t>(uu[p]) - 16 * w * static_cast<std::int64_t>(uv[p]) +
                               w * w * static_cast<std::int64_t>(vv[p]);
            }
        }
    } else
    for (int p = 0; p < BLOCK_PIXELS; ++p) {
        index[p] = PixelAt(BLOCK_WIDTH * x + p % BLOCK_WIDTH, 4 * y + p / BLOCK_WIDTH);

        const unsigned char* target = rgba + 4 * index[p];
        std::int64_t* e = errors[p];
        const bool all = BLOCK_WIDTH == 8 || view == View::Free;
        if (view == View::Hard) {
            int a8[4], b8[4];
            Ends8<BLOCK_WIDTH, TRANSLUCENT>(sums[index[p]], a8, b8);
            for (int w = 0; w <= 8; ++w) {
                if (all || w == 0 || w == 3 || w == 4 || w == 5 || w == 8) {
                    e[w] = WeightError<TRANSLUCENT>(target, a8, b8, w, false);
                }
            }
            if (TRANSLUCENT && BLOCK_WIDTH == 4) e[9] = WeightError<TRANSLUCENT>(target, a8, b8, 4, true);
        } else if (!TRANSLUCENT) {
            // Opaque: the error is a quadratic in the weight,
            // sum (u - w v)^2 with u = 8 (target - A) and v = B - A (in 16ths).
            int a16[4], b16[4];
            FineEnds(around, p, a16, b16);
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
            FineEnds(around, p, a16, b16);
            for (int w = 0; w <= 8; ++w) {
                if (all || w == 0 || w == 3 || w == 4 || w == 5 || w == 8) {
                    e[w] = SoftError<TRANSLUCENT>(target, a16, b16, w, false);
                }
            }
            if (BLOCK_WIDTH == 4) e[9] = SoftError<TRANSLUCENT>(target, a16, b16, 4, true);
        }
    }
    if (view == View::Free) {
        for (int p = 0; p < BLOCK_PIXELS; ++p) {
            int best = 0;
            for (int w = 1; w <= 8; ++w) {
                if (errors[p][w] < errors[p][best]) best = w;
            }
            weights[index[p]] = static_cast<std::uint8_t>(best);
        }
        return;
    }
    if constexpr (BLOCK_WIDTH == 8) {
        std::int64_t nine[BLOCK_PIXELS][9];
        for (int p = 0; p < BLOCK_PIXELS; ++p) {
            for (int w = 0; w < 9; ++w) nine[p][w] = errors[p][w];
        }
        Choose2Bpp(x, y, nine, directOnly, view == View::Hard ? 2 : 1, 7);
        return;
    }
    std::uint8_t codes[2][16];
    std::int64_t totals[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        const std::int64_t* e = errors[p];
        for (int m = 0; m < 2; ++m) {
            int code = 0;
            std::int64_t best = e[0];
            const int middle[2] = {WEIGHTS_4BPP[m][1], WEIGHTS_4BPP[m][2]};
            if (e[8] < best) {
                best = e[8];
                code = 3;
            }
            if (e[middle[0]] < best) {
                best = e[middle[0]];
                code = 1;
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
        weights[index[p]] = value;
    }
    const std::size_t word = WordAt(x, y);
    modulation[word] = bits;
    modes[word] = static_cast<std::uint8_t>(mode);
}

// One round: the least-squares system for the current weights, relaxation
// sweeps on the unrounded colours, then (Hard) rounding to the stored
// precision a phase at a time, the words still unrounded making up for it;
// and the weights chosen again in the view.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Round(const Schedule& schedule, View view, bool directFirst)
{
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) SumCellSystem(x, y);
        }
    });
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) Couple(x, y);
        }
    });
    for (int sweep = 0; sweep < schedule.sweeps; ++sweep) {
        for (int phase = 0; phase < 4; ++phase) RelaxPhase(phase);
    }
    if (view == View::Hard) {
        for (int rounded = 0; rounded < 4; ++rounded) {
            const int rx = rounded & 1, ry = rounded >> 1;
            ForRows(grid.wordsY / 2, [this, rx, ry](int first, int end) {
                for (int row = first; row < end; ++row) {
                    for (int x = rx; x < grid.wordsX; x += 2) RoundColors(x, 2 * row + ry, true);
                }
            });
            for (int sweep = 0; sweep < schedule.makeUp; ++sweep) {
                for (int phase = rounded + 1; phase < 4; ++phase) RelaxPhase(phase);
            }
        }
        UpdateSums();
    }
    if (BLOCK_WIDTH == 8 && directFirst) Modulate(view, true);
    Modulate(view, false);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::RelaxPhase(int phase)
{
    const int phaseX = phase & 1, phaseY = phase >> 1;
    ForRows(grid.wordsY / 2, [this, phaseX, phaseY](int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int x = phaseX; x < grid.wordsX; x += 2) Relax(x, 2 * row + phaseY);
        }
    });
}

// The sums over one cell of pixels (the BLOCK_WIDTH x 4 pixels that share
// words (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1): corners 0 to 3) for
// the current weights: for each pair of corners u <= v the products of their
// shares from colours A-A, A-B and B-B (colour weighed by the picture's alpha
// squared where translucent; alpha apart), and each corner's right-hand
// sides. Punch-through pixels show neither colour nor alpha of the words.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SumCellSystem(int x, int y)
{
    if constexpr (!TRANSLUCENT) {
        // Opaque: dot products over the cell's pixels in 16-bit lanes.
        constexpr int P = BLOCK_PIXELS;
        // Per pixel w (8 - w) and w^2 ((8 - w)^2 follows from them: the three
        // add up to 64), w, the targets and w times them.
        alignas(32) std::int16_t cross[P], square[P], weight[P], target[3][P], weighted[3][P];
        int columns[BLOCK_WIDTH];
        for (int fx = 0; fx < BLOCK_WIDTH; ++fx) columns[fx] = (BLOCK_WIDTH * x + BLOCK_WIDTH / 2 + fx) & (width - 1);
        for (int fy = 0; fy < 4; ++fy) {
            const std::size_t row = static_cast<std::size_t>((4 * y + 2 + fy) & (height - 1)) * width;
            const std::uint8_t* rowWeights = weights.data() + row;
            const unsigned char* rowPixels = rgba + 4 * row;
            for (int fx = 0; fx < BLOCK_WIDTH; ++fx) {
                const int i = fy * BLOCK_WIDTH + fx;
                const int w = rowWeights[columns[fx]] & WEIGHT_MASK;
                const unsigned char* p = rowPixels + 4 * columns[fx];
                cross[i] = static_cast<std::int16_t>((8 - w) * w);
                square[i] = static_cast<std::int16_t>(w * w);
                weight[i] = static_cast<std::int16_t>(w);
                for (int c = 0; c < 3; ++c) {
                    target[c][i] = p[c];
                    weighted[c][i] = static_cast<std::int16_t>(w * p[c]);
                }
            }
        }
        CellSystem<TRANSLUCENT> cell = {};
        for (int group = 0; group < 3; ++group) {
            const std::int16_t* rows[4];
            for (int j = 0; j < 4; ++j) rows[j] = cellPairs[std::min(4 * group + j, 9)];
            std::int32_t crossSums[4], squareSums[4];
            Dot16x4(rows, cross, P, crossSums);
            Dot16x4(rows, square, P, squareSums);
            for (int j = 0; j < 4 && 4 * group + j < 10; ++j) {
                const int pair = 4 * group + j;
                cell.color[pair][0] = 64 * cellPairTotals[pair] - 2 * crossSums[j] - squareSums[j];
                cell.color[pair][1] = crossSums[j];
                cell.color[pair][2] = squareSums[j];
            }
        }
        const std::int16_t* shares[4] = {cellShares[0], cellShares[1], cellShares[2], cellShares[3]};
        std::int32_t weightSums[4];
        Dot16x4(shares, weight, P, weightSums);
        for (int c = 0; c < 3; ++c) {
            std::int32_t targetSums[4], weightedSums[4];
            Dot16x4(shares, target[c], P, targetSums);
            Dot16x4(shares, weighted[c], P, weightedSums);
            for (int u = 0; u < 4; ++u) {
                // Colour A's share is 8 - w, colour B's w.
                cell.right[u][0][c] = 32 * (8 * targetSums[u] - weightedSums[u]) +
                                      COLOR_BIAS * (8 * cellShareTotals[u] - weightSums[u]);
                cell.right[u][1][c] = 32 * weightedSums[u] + COLOR_BIAS * weightSums[u];
            }
        }
        cells[WordAt(x, y)] = cell;
        return;
    }
    // A pixel's share of corner u is h[u & 1](fx) * v[u >> 1](fy) (left /
    // right, top / bottom): each row sums the products with the horizontal
    // parts (left-left, left-right, right-right), the rows then add up with
    // the vertical ones.
    CellSystem<TRANSLUCENT> cell = {};
    for (int fy = 0; fy < 4; ++fy) {
        const std::size_t row = static_cast<std::size_t>((4 * y + 2 + fy) & (height - 1)) * width;
        std::int32_t colorRow[3][3] = {};  // [horizontal pair][A-A, A-B, B-B]
        std::int32_t alphaRow[3][3] = {};
        std::int64_t rightRow[2][2][4] = {};  // [left, right][A, B][channel]
        for (int fx = 0; fx < BLOCK_WIDTH; ++fx) {
            const std::size_t index = row + ((BLOCK_WIDTH * x + BLOCK_WIDTH / 2 + fx) & (width - 1));
            const std::uint8_t packed = weights[index];
            if (TRANSLUCENT && (packed & PUNCH_BIT) != 0) continue;
            const int w = packed & WEIGHT_MASK;
            const int h[2] = {BLOCK_WIDTH - fx, fx};
            const int hh[3] = {h[0] * h[0], h[0] * h[1], h[1] * h[1]};
            const unsigned char* target = rgba + 4 * index;
            const int omega = TRANSLUCENT ? (target[ALPHA] * target[ALPHA] + 128) >> 8 : 1;
            const int q[3] = {(8 - w) * (8 - w), (8 - w) * w, w * w};
            for (int k = 0; k < 3; ++k) {
                const int weighted = q[k] * omega;
                for (int pair = 0; pair < 3; ++pair) colorRow[pair][k] += hh[pair] * weighted;
                if (TRANSLUCENT) {
                    for (int pair = 0; pair < 3; ++pair) alphaRow[pair][k] += hh[pair] * q[k];
                }
            }
            std::int64_t value[2][4];
            for (int c = 0; c < 3; ++c) {
                const std::int64_t t = (32 * target[c] + COLOR_BIAS) * omega;
                value[0][c] = (8 - w) * t;
                value[1][c] = w * t;
            }
            if (TRANSLUCENT) {
                value[0][ALPHA] = (8 - w) * (2 * target[ALPHA] + 1);
                value[1][ALPHA] = w * (2 * target[ALPHA] + 1);
            }
            for (int side = 0; side < 2; ++side) {
                for (int e = 0; e < 2; ++e) {
                    for (int c = 0; c < CHANNELS; ++c) rightRow[side][e][c] += h[side] * value[e][c];
                }
            }
        }
        const int v[2] = {4 - fy, fy};
        int pair = 0;
        for (int u = 0; u < 4; ++u) {
            for (int n = u; n < 4; ++n, ++pair) {
                const int vertical = v[u >> 1] * v[n >> 1];
                const int horizontal = (u & 1) + (n & 1);  // 0 left-left, 1 left-right, 2 right-right
                for (int k = 0; k < 3; ++k) {
                    cell.color[pair][k] += vertical * colorRow[horizontal][k];
                    if constexpr (TRANSLUCENT) cell.alpha[pair][k] += vertical * alphaRow[horizontal][k];
                }
            }
        }
        for (int u = 0; u < 4; ++u) {
            for (int e = 0; e < 2; ++e) {
                for (int c = 0; c < CHANNELS; ++c) cell.right[u][e][c] += v[u >> 1] * rightRow[u & 1][e][c];
            }
        }
    }
    cells[WordAt(x, y)] = cell;
}

// The least-squares system of word (x, y) from the four cells it is a
// corner of: its couplings to the words around, its block's inverse and its
// right-hand sides.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Couple(int x, int y)
{
    // Pair index of corners u <= v.
    static constexpr int PAIR[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
    const std::size_t word = WordAt(x, y);
    Coupling color = {};
    Coupling alpha = {};
    std::int64_t rhs[2][4] = {};
    for (int u = 0; u < 4; ++u) {
        // The word is corner u of the cell at (x - ux, y - uy).
        const int ux = u & 1, uy = u >> 1;
        const CellSystem<TRANSLUCENT>& cell = cells[WordAt(x - ux, y - uy)];
        for (int v = 0; v < 4; ++v) {
            const int n = 3 * ((v >> 1) - uy + 1) + (v & 1) - ux + 1;
            const int pair = PAIR[u][v];
            for (int k = 0; k < 3; ++k) {
                color.couple[n][k] += cell.color[pair][k];
                if constexpr (TRANSLUCENT) alpha.couple[n][k] += cell.alpha[pair][k];
            }
        }
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < CHANNELS; ++c) rhs[e][c] += cell.right[u][e][c];
        }
    }
    coupling[word] = color;
    inverse[word] = InvertBlock(color.couple[4][0], color.couple[4][1], color.couple[4][2], 33);
    if (TRANSLUCENT) {
        alphaCoupling[word] = alpha;
        alphaInverse[word] = InvertBlock(alpha.couple[4][0], alpha.couple[4][1], alpha.couple[4][2], 17);
    }
    std::int64_t* r = &right[8 * word];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) r[4 * e + c] = 256 * WEIGHT_SUM * rhs[e][c];
        r[4 * e + ALPHA] = 1024 * WEIGHT_SUM * rhs[e][ALPHA];
    }
}

// One over-relaxed step of word (x, y)'s colours towards the least-squares
// solution with the words around held.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Relax(int x, int y)
{
    const FineColors* around[9];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) around[3 * j + i] = &fine[WordAt(x + i - 1, y + j - 1)];
    }
    const std::size_t word = WordAt(x, y);
    FineColors& f = fine[word];
    const std::int64_t* r = &right[8 * word];
    for (int c = 0; c < CHANNELS; ++c) {
        const bool isAlpha = c == ALPHA;
        const Coupling& g = isAlpha ? alphaCoupling[word] : coupling[word];
        const BlockInverse& inv = isAlpha ? alphaInverse[word] : inverse[word];
        const int divisor = isAlpha ? 17 : 33;
        std::int64_t productA = 0, productB = 0;
        for (int n = 0; n < 9; ++n) {
            const std::int64_t xa = around[n]->value[0][c];
            const std::int64_t xb = around[n]->value[1][c];
            productA += g.couple[n][0] * xa + g.couple[n][1] * xb;
            productB += g.couple[n][1] * xa + g.couple[n][2] * xb;
        }
        const std::int64_t residualA = r[c] - divisor * productA;
        const std::int64_t residualB = r[4 + c] - divisor * productB;
        const Wide deltaA = (static_cast<Wide>(inv.aa) * residualA + static_cast<Wide>(inv.ab) * residualB) >> inv.shift;
        const Wide deltaB = (static_cast<Wide>(inv.ab) * residualA + static_cast<Wide>(inv.bb) * residualB) >> inv.shift;
        const std::int64_t top = MAX_UNPACKED[c] * FINE_ONE;
        f.value[0][c] = static_cast<std::int32_t>(
            Clamp64(f.value[0][c] + static_cast<std::int64_t>((deltaA * RELAX_SIXTEENTHS) >> 4), 0, top));
        f.value[1][c] = static_cast<std::int32_t>(
            Clamp64(f.value[1][c] + static_cast<std::int64_t>((deltaB * RELAX_SIXTEENTHS) >> 4), 0, top));
    }
}

// ---------------------------------------------------------------- search

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SearchPhase(const Schedule& schedule, int phase, bool pairs)
{
    const int phaseX = phase & 1, phaseY = phase >> 1;
    ForRows(grid.wordsY / 2, [this, &schedule, phaseX, phaseY, pairs](int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int x = phaseX; x < grid.wordsX; x += 2) {
                // Opaque 2 bpp: with the weights held the moves are a subset of
                // the pair choice.
                if (pairs || (BLOCK_WIDTH == 8 && !TRANSLUCENT)) {
                    PairWord(x, 2 * row + phaseY);
                } else if (BLOCK_WIDTH == 4 && !TRANSLUCENT) {
                    SearchWordOpaque4Bpp(x, 2 * row + phaseY, schedule.moveRounds, schedule.jointMoves);
                } else {
                    SearchWord(x, 2 * row + phaseY);
                }
            }
        }
    });
}

// With the pixels' weights held, the channels decode apart: each channel's
// pair of stored levels of colours A and B is chosen among the 3 x 3 around
// the current ones by the exact decoded error of the pixels the word
// reaches (translucent: alpha first, which settles each colour's precision
// by its own rounding; colours weighed by the decoded alpha).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::PairWord(int x, int y)
{
    // The reached pixels as arrays (padded; a pixel that does not count,
    // punch-through or padding, has share, weights, sums and target 0 and so
    // no error at any level).
    // Opaque: every value fits 16 bits (colour targets weighed by alpha do not).
    using Lane = std::conditional_t<TRANSLUCENT, std::int32_t, std::int16_t>;
    constexpr int N = (REACH_PIXELS + 7) & ~7;
    alignas(32) Lane own[N] = {}, weightA[N] = {}, weightB[N] = {};
    alignas(32) Lane sumA[4][N] = {}, sumB[4][N] = {}, target[4][N] = {};
    alignas(32) std::int32_t decodedAlpha[N] = {};
    std::size_t index[REACH_PIXELS];
    int share[REACH_PIXELS];
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int k = j * REACH_WIDTH + i;
            index[k] = PixelAt(BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i, 4 * y - 1 + j);
            const Taps& t = reachTaps[k];
            share[k] = 0;
            for (int n = 0; n < 4; ++n) {
                if (t.word[n] == 4) share[k] = t.weight[n];
            }
            const std::uint8_t packed = weights[index[k]];
            if (TRANSLUCENT && (packed & PUNCH_BIT) != 0) continue;
            own[k] = static_cast<Lane>(share[k]);
            weightA[k] = static_cast<Lane>(8 - (packed & WEIGHT_MASK));
            weightB[k] = static_cast<Lane>(packed & WEIGHT_MASK);
            const PixelSums& sums8 = sums[index[k]];
            const unsigned char* p = rgba + 4 * index[k];
            for (int c = 0; c < CHANNELS; ++c) {
                sumA[c][k] = sums8.a[c];
                sumB[c][k] = sums8.b[c];
                target[c][k] = static_cast<Lane>(TRANSLUCENT && c < 3 ? p[c] * p[ALPHA] : p[c]);
            }
        }
    }
    const std::size_t word = WordAt(x, y);
    WordColors& current = colors[word];
    WordColors next = current;
    auto levelsAround = [](int value, bool colorB, bool opaque, int c, int out[3]) {
        const Precision& precision = PrecisionOf(colorB, opaque);
        int n = 0;
        out[n++] = value;
        const int down = StepLevel(value, -1, precision.bits[c], c == ALPHA);
        const int up = StepLevel(value, 1, precision.bits[c], c == ALPHA);
        if (down != value) out[n++] = down;
        if (up != value) out[n++] = up;
        return n;
    };
    // The best pair of levels of channel c (alpha first where translucent;
    // colours then weighed by the decoded alpha).
    for (int step = 0; step < CHANNELS; ++step) {
        const int c = TRANSLUCENT ? (step + ALPHA) % 4 : step;
        const bool isAlpha = c == ALPHA;
        int levelsA[3], levelsB[3];
        int na, nb;
        if (isAlpha) {
            na = current.opaqueA ? 1 : levelsAround(current.a.c[ALPHA], false, false, ALPHA, levelsA);
            nb = current.opaqueB ? 1 : levelsAround(current.b.c[ALPHA], true, false, ALPHA, levelsB);
            if (current.opaqueA) levelsA[0] = OPAQUE_ALPHA;
            if (current.opaqueB) levelsB[0] = OPAQUE_ALPHA;
        } else {
            na = levelsAround(current.a.c[c], false, current.opaqueA, c, levelsA);
            nb = levelsAround(current.b.c[c], true, current.opaqueB, c, levelsB);
        }
        alignas(32) Lane endsA[3][N], endsB[3][N];
        for (int k = 0; k < na; ++k) {
            const Lane delta = static_cast<Lane>(levelsA[k] - current.a.c[c]);
            for (int i = 0; i < N; ++i) {
                const Lane sum = static_cast<Lane>(sumA[c][i] + static_cast<Lane>(own[i] * delta));
                endsA[k][i] = static_cast<Lane>(isAlpha ? AlphaTo8<BLOCK_WIDTH>(sum) : ColorTo8<BLOCK_WIDTH>(sum));
            }
        }
        for (int k = 0; k < nb; ++k) {
            const Lane delta = static_cast<Lane>(levelsB[k] - current.b.c[c]);
            for (int i = 0; i < N; ++i) {
                const Lane sum = static_cast<Lane>(sumB[c][i] + static_cast<Lane>(own[i] * delta));
                endsB[k][i] = static_cast<Lane>(isAlpha ? AlphaTo8<BLOCK_WIDTH>(sum) : ColorTo8<BLOCK_WIDTH>(sum));
            }
        }
        std::int64_t bestError = -1;
        int bestA = 0, bestB = 0;
        for (int ja = 0; ja < na; ++ja) {
            for (int jb = 0; jb < nb; ++jb) {
                std::int64_t error = 0;
                if (!TRANSLUCENT || isAlpha) {
                    std::int32_t total = 0;
                    for (int i = 0; i < N; ++i) {
                        const Lane value = static_cast<Lane>(
                            static_cast<Lane>(static_cast<Lane>(endsA[ja][i] * weightA[i]) +
                                              static_cast<Lane>(endsB[jb][i] * weightB[i])) >> 3);
                        const Lane d = static_cast<Lane>(target[c][i] - value);
                        total += d * d;
                    }
                    error = total;
                } else {
                    for (int i = 0; i < N; ++i) {
                        const std::int64_t value = (endsA[ja][i] * weightA[i] + endsB[jb][i] * weightB[i]) >> 3;
                        const std::int64_t d = target[c][i] - value * decodedAlpha[i];
                        error += d * d;
                    }
                }
                if (bestError < 0 || error < bestError) {
                    bestError = error;
                    bestA = ja;
                    bestB = jb;
                }
            }
        }
        if (isAlpha) {
            next.a.c[ALPHA] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[ALPHA] = static_cast<std::int16_t>(levelsB[bestB]);
            for (int i = 0; i < N; ++i) {
                decodedAlpha[i] = (endsA[bestA][i] * weightA[i] + endsB[bestB][i] * weightB[i]) >> 3;
            }
        } else {
            next.a.c[c] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[c] = static_cast<std::int16_t>(levelsB[bestB]);
        }
    }
    int delta[2][4];
    for (int c = 0; c < 4; ++c) {
        delta[0][c] = next.a.c[c] - current.a.c[c];
        delta[1][c] = next.b.c[c] - current.b.c[c];
    }
    for (int k = 0; k < REACH_PIXELS; ++k) {
        PixelSums& sums8 = sums[index[k]];
        for (int c = 0; c < 4; ++c) {
            sums8.a[c] = static_cast<std::int16_t>(sums8.a[c] + share[k] * delta[0][c]);
            sums8.b[c] = static_cast<std::int16_t>(sums8.b[c] + share[k] * delta[1][c]);
        }
    }
    current = next;
}

// SearchWord for opaque 4 bpp words: every move changes one channel of A, B
// or both by a level, so each reached pixel keeps its error per code and
// channel, and a move recomputes only its own channel before the best code.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SearchWordOpaque4Bpp(int x, int y, int rounds, bool joint)
{
    constexpr int N = (REACH_PIXELS + 7) & ~7;
    alignas(32) std::int16_t own[N] = {}, target[3][N] = {}, sumA[3][N] = {}, sumB[3][N] = {};
    alignas(32) std::int16_t weightA[4][N] = {}, weightB[4][N] = {};  // 8 - w, w of each code
    alignas(32) std::int32_t channelError[3][4][N] = {}, totalError[4][N] = {};
    std::size_t index[REACH_PIXELS];
    int share[REACH_PIXELS];
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int k = j * REACH_WIDTH + i;
            const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
            const int py = 4 * y - 1 + j;
            index[k] = PixelAt(px, py);
            const Taps& t = reachTaps[k];
            share[k] = 0;
            for (int n = 0; n < 4; ++n) {
                if (t.word[n] == 4) share[k] = t.weight[n];
            }
            own[k] = static_cast<std::int16_t>(share[k]);
            const int mode = modes[WordAt((px & (width - 1)) / BLOCK_WIDTH, (py & (height - 1)) >> 2)];
            for (int code = 0; code < 4; ++code) {
                const int w = WEIGHTS_4BPP[mode][code];
                weightA[code][k] = static_cast<std::int16_t>(8 - w);
                weightB[code][k] = static_cast<std::int16_t>(w);
            }
            const PixelSums& sums8 = sums[index[k]];
            for (int c = 0; c < 3; ++c) {
                target[c][k] = rgba[4 * index[k] + c];
                sumA[c][k] = sums8.a[c];
                sumB[c][k] = sums8.b[c];
            }
        }
    }
    // The padding decodes to 0 against a target of 0 at every code.
    auto channelErrors = [&](int c, int deltaA, int deltaB, std::int32_t out[4][N]) {
        alignas(32) std::int16_t endA[N], endB[N];
        for (int i = 0; i < N; ++i) {
            endA[i] = static_cast<std::int16_t>(
                ColorTo8<BLOCK_WIDTH>(static_cast<std::int16_t>(sumA[c][i] + own[i] * deltaA)));
            endB[i] = static_cast<std::int16_t>(
                ColorTo8<BLOCK_WIDTH>(static_cast<std::int16_t>(sumB[c][i] + own[i] * deltaB)));
        }
        for (int code = 0; code < 4; ++code) {
            for (int i = 0; i < N; ++i) {
                const std::int16_t value = static_cast<std::int16_t>(
                    static_cast<std::int16_t>(static_cast<std::int16_t>(endA[i] * weightA[code][i]) +
                                              static_cast<std::int16_t>(endB[i] * weightB[code][i])) >> 3);
                const std::int32_t d = static_cast<std::int16_t>(target[c][i] - value);
                out[code][i] = d * d;
            }
        }
    };
    for (int c = 0; c < 3; ++c) channelErrors(c, 0, 0, channelError[c]);
    for (int code = 0; code < 4; ++code) {
        for (int i = 0; i < N; ++i) {
            totalError[code][i] = channelError[0][code][i] + channelError[1][code][i] + channelError[2][code][i];
        }
    }
    // At most 56 pixels of 3 x 255^2 each: the sum fits 32 bits, which lets
    // the loop run in vector lanes.
    auto sumOfBest = [&](const std::int32_t (*total)[N]) {
        std::int32_t sum = 0;
        for (int i = 0; i < N; ++i) {
            const std::int32_t low01 = total[0][i] < total[1][i] ? total[0][i] : total[1][i];
            const std::int32_t low23 = total[2][i] < total[3][i] ? total[2][i] : total[3][i];
            sum += low01 < low23 ? low01 : low23;
        }
        return static_cast<std::int64_t>(sum);
    };
    // The same with one channel's errors replaced by `moved`.
    auto sumOfBestMoved = [&](const std::int32_t (*was)[N], const std::int32_t (*moved)[N]) {
        std::int32_t sum = 0;
        for (int i = 0; i < N; ++i) {
            std::int32_t t[4];
            for (int code = 0; code < 4; ++code) t[code] = totalError[code][i] - was[code][i] + moved[code][i];
            const std::int32_t low01 = t[0] < t[1] ? t[0] : t[1];
            const std::int32_t low23 = t[2] < t[3] ? t[2] : t[3];
            sum += low01 < low23 ? low01 : low23;
        }
        return static_cast<std::int64_t>(sum);
    };
    std::int64_t error = sumOfBest(totalError);
    const std::size_t word = WordAt(x, y);
    WordColors& current = colors[word];
    const WordColors start = current;
    for (int pass = 0; pass < rounds; ++pass) {
        bool improved = false;
        for (int c = 0; c < 3; ++c) {
            for (int da = -1; da <= 1; ++da) {
                for (int db = -1; db <= 1; ++db) {
                    if (da == 0 && db == 0) continue;
                    if (!joint && da != 0 && db != 0) continue;
                    const int levelA = StepLevel(current.a.c[c], da, A_OPAQUE.bits[c], false);
                    const int levelB = StepLevel(current.b.c[c], db, B_OPAQUE.bits[c], false);
                    if ((da != 0 && levelA == current.a.c[c]) || (db != 0 && levelB == current.b.c[c])) continue;
                    alignas(32) std::int32_t moved[4][N];
                    channelErrors(c, levelA - current.a.c[c], levelB - current.b.c[c], moved);
                    const std::int64_t e = sumOfBestMoved(channelError[c], moved);
                    if (e >= error) continue;
                    error = e;
                    improved = true;
                    const int deltaA = levelA - current.a.c[c], deltaB = levelB - current.b.c[c];
                    for (int i = 0; i < N; ++i) {
                        sumA[c][i] = static_cast<std::int16_t>(sumA[c][i] + own[i] * deltaA);
                        sumB[c][i] = static_cast<std::int16_t>(sumB[c][i] + own[i] * deltaB);
                    }
                    for (int code = 0; code < 4; ++code) {
                        for (int i = 0; i < N; ++i) {
                            totalError[code][i] += moved[code][i] - channelError[c][code][i];
                        }
                    }
                    std::copy(&moved[0][0], &moved[0][0] + 4 * N, &channelError[c][0][0]);
                    current.a.c[c] = static_cast<std::int16_t>(levelA);
                    current.b.c[c] = static_cast<std::int16_t>(levelB);
                }
            }
        }
        if (!improved) break;
    }
    int delta[2][3];
    for (int c = 0; c < 3; ++c) {
        delta[0][c] = current.a.c[c] - start.a.c[c];
        delta[1][c] = current.b.c[c] - start.b.c[c];
    }
    for (int k = 0; k < REACH_PIXELS; ++k) {
        PixelSums& sums8 = sums[index[k]];
        for (int c = 0; c < 3; ++c) {
            sums8.a[c] = static_cast<std::int16_t>(sums8.a[c] + share[k] * delta[0][c]);
            sums8.b[c] = static_cast<std::int16_t>(sums8.b[c] + share[k] * delta[1][c]);
        }
    }
}

// Moves of the word's stored colours, one level of a channel at a time (of
// one colour or of both), and the other precision of a translucent colour,
// each kept when the pixels it reaches decode better: at 4 bpp with every
// pixel's code chosen again in its word's mode, at 2 bpp with the weights
// held.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::SearchWord(int x, int y)
{
    struct Reached {
        std::size_t index;
        std::uint8_t own;
        std::uint8_t weight;
        std::uint8_t mode;
    };
    Reached reached[REACH_PIXELS];
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        const int py = 4 * y - 1 + j;
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
            Reached& r = reached[j * REACH_WIDTH + i];
            r.index = PixelAt(px, py);
            const Taps& t = reachTaps[j * REACH_WIDTH + i];
            for (int k = 0; k < 4; ++k) {
                if (t.word[k] == 4) r.own = t.weight[k];
            }
            r.weight = weights[r.index];
            r.mode = modes[WordAt(px / BLOCK_WIDTH - (px < 0 ? 1 : 0), py >> 2)];
        }
    }
    const std::size_t word = WordAt(x, y);
    WordColors& current = colors[word];
    auto errorOf = [&](const WordColors& candidate) {
        int delta[2][4];
        for (int c = 0; c < 4; ++c) {
            delta[0][c] = candidate.a.c[c] - current.a.c[c];
            delta[1][c] = candidate.b.c[c] - current.b.c[c];
        }
        std::int64_t total = 0;
        for (const Reached& r : reached) {
            PixelSums s = sums[r.index];
            for (int c = 0; c < 4; ++c) {
                s.a[c] = static_cast<std::int16_t>(s.a[c] + r.own * delta[0][c]);
                s.b[c] = static_cast<std::int16_t>(s.b[c] + r.own * delta[1][c]);
            }
            int a8[4], b8[4];
            Ends8<BLOCK_WIDTH, TRANSLUCENT>(s, a8, b8);
            const unsigned char* target = rgba + 4 * r.index;
            if (BLOCK_WIDTH == 4) {
                int code;
                total += CodeError4Bpp<TRANSLUCENT>(target, a8, b8, r.mode, code);
            } else {
                total += WeightError<TRANSLUCENT>(target, a8, b8, r.weight & WEIGHT_MASK, false);
            }
        }
        return total;
    };
    WordColors best = current;
    std::int64_t bestError = errorOf(best);
    auto tryColors = [&](const WordColors& candidate) {
        const std::int64_t e = errorOf(candidate);
        if (e < bestError) {
            bestError = e;
            best = candidate;
            return true;
        }
        return false;
    };
    auto step = [](Color& color, bool colorB, bool opaque, int c, int direction) {
        const Precision& precision = PrecisionOf(colorB, opaque);
        const int before = color.c[c];
        color.c[c] = static_cast<std::int16_t>(StepLevel(before, direction, precision.bits[c], c == ALPHA));
        return color.c[c] != before;
    };
    for (int pass = 0; pass < 4; ++pass) {
        bool improved = false;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < CHANNELS; ++c) {
                for (int direction = -1; direction <= 1; direction += 2) {
                    WordColors candidate = best;
                    Color& color = e == 0 ? candidate.a : candidate.b;
                    const bool opaque = e == 0 ? candidate.opaqueA : candidate.opaqueB;
                    if (c == ALPHA && opaque) continue;
                    if (step(color, e == 1, opaque, c, direction)) improved |= tryColors(candidate);
                }
            }
        }
        {
            for (int c = 0; c < CHANNELS; ++c) {
                for (int da = -1; da <= 1; da += 2) {
                    for (int db = -1; db <= 1; db += 2) {
                        WordColors candidate = best;
                        if (c == ALPHA && (candidate.opaqueA || candidate.opaqueB)) continue;
                        const bool movedA = step(candidate.a, false, candidate.opaqueA, c, da);
                        const bool movedB = step(candidate.b, true, candidate.opaqueB, c, db);
                        if (movedA && movedB) improved |= tryColors(candidate);
                    }
                }
            }
        }
        if (TRANSLUCENT) {
            for (int e = 0; e < 2; ++e) {
                WordColors candidate = best;
                Color& color = e == 0 ? candidate.a : candidate.b;
                bool& opaque = e == 0 ? candidate.opaqueA : candidate.opaqueB;
                opaque = !opaque;
                int eighths[4];
                for (int c = 0; c < 4; ++c) eighths[c] = 8 * color.c[c];
                if (!opaque) eighths[ALPHA] = std::min(eighths[ALPHA], 8 * 14);
                color = Quantize(eighths, PrecisionOf(e == 1, opaque));
                improved |= tryColors(candidate);
            }
        }
        if (!improved) break;
    }
    if (bestError >= errorOf(current)) return;
    int delta[2][4];
    for (int c = 0; c < 4; ++c) {
        delta[0][c] = best.a.c[c] - current.a.c[c];
        delta[1][c] = best.b.c[c] - current.b.c[c];
    }
    for (const Reached& r : reached) {
        PixelSums& s = sums[r.index];
        for (int c = 0; c < 4; ++c) {
            s.a[c] = static_cast<std::int16_t>(s.a[c] + r.own * delta[0][c]);
            s.b[c] = static_cast<std::int16_t>(s.b[c] + r.own * delta[1][c]);
        }
    }
    current = best;
}

template class Optimizer<4, false>;
template class Optimizer<4, true>;
template class Optimizer<8, false>;
template class Optimizer<8, true>;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
