#include "pvrtc/optimize/Optimizer.h"

#include <algorithm>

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

// round(8 * numerator / denominator), denominator > 0.
int RoundEighths(Wide numerator, Wide denominator)
{
    const Wide eighths = FloorDiv(16 * numerator + denominator, 2 * denominator);
    const Wide limit = 1 << 12;
    return static_cast<int>(eighths < -limit ? -limit : eighths > limit ? limit : eighths);
}

// Sums of the least-squares fit of one channel of colours A and B: the
// pixel's value is modelled as (u A + v B) * scale / divisor, with u, v the
// word's share of the pixel from colours A and B; r is the pixel's value
// times the divisor less the other words' share times the scale.
struct FitSums {
    std::int64_t uu = 0, uv = 0, vv = 0;
    std::int64_t ur[4] = {0, 0, 0, 0};
    std::int64_t vr[4] = {0, 0, 0, 0};

    void AddWeights(std::int64_t u, std::int64_t v, std::int64_t weight)
    {
        uu += weight * u * u;
        uv += weight * u * v;
        vv += weight * v * v;
    }
    void AddValue(int channel, std::int64_t u, std::int64_t v, std::int64_t r, std::int64_t weight)
    {
        ur[channel] += weight * u * r;
        vr[channel] += weight * v * r;
    }

    // 8 x the fitted unpacked values of colours A and B (a, b: the current
    // ones, kept where the pixels do not settle them).
    void Solve(int channel, int scale, int a, int b, int& eighthsA, int& eighthsB) const
    {
        eighthsA = 8 * a;
        eighthsB = 8 * b;
        const Wide det = static_cast<Wide>(uu) * vv - static_cast<Wide>(uv) * uv;
        const Wide r = ur[channel];
        const Wide s = vr[channel];
        if (uu > 0 && vv > 0 && det > 0) {
            const Wide denominator = det * scale;
            eighthsA = RoundEighths(vv * r - uv * s, denominator);
            eighthsB = RoundEighths(uu * s - uv * r, denominator);
        } else if (uu > 0 && vv == 0) {
            eighthsA = RoundEighths(r, static_cast<Wide>(uu) * scale);
        } else if (vv > 0 && uu == 0) {
            eighthsB = RoundEighths(s, static_cast<Wide>(vv) * scale);
        } else if (uu > 0 && vv > 0) {
            // u and v in proportion: only a shift of both is settled.
            const Wide residual = r + s - static_cast<Wide>(scale) * ((uu + uv) * a + (uv + vv) * b);
            const int shift = RoundEighths(residual, static_cast<Wide>(uu + 2 * uv + vv) * scale);
            eighthsA += shift;
            eighthsB += shift;
        }
    }
};

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Opaque when the fitted alpha rounds above the largest translucent level (14).
constexpr int OPAQUE_FROM_EIGHTHS = 8 * 14 + 4;

// The decoder's truncations leave a pixel about 0.9 below the value its
// endpoint sums stand for; the fit aims that much higher (in 32nds).
constexpr int COLOR_BIAS = 29;

// The stored levels nearest to eighths / 8 for a channel: with spread 1 the
// one at or below and the one at or above, with spread 2 the nearest and
// one on either side. Alpha levels include the opaque 15 (withOpaque).
int Candidates(int eighths, int bits, bool alpha, bool withOpaque, int spread, int out[3])
{
    int levels[33] = {};
    int count = 0;
    for (int code = 0; code < (1 << bits); ++code) levels[count++] = alpha ? ExpandAlpha(code) : ExpandColor(code, bits);
    if (withOpaque) levels[count++] = OPAQUE_ALPHA;
    int nearest = 0;
    for (int i = 1; i < count; ++i) {
        const int d = eighths - 8 * levels[i] < 0 ? 8 * levels[i] - eighths : eighths - 8 * levels[i];
        const int n = eighths - 8 * levels[nearest] < 0 ? 8 * levels[nearest] - eighths : eighths - 8 * levels[nearest];
        if (d < n) nearest = i;
    }
    int first, last;
    if (spread >= 2) {
        first = nearest > 0 ? nearest - 1 : 0;
        last = nearest + 1 < count ? nearest + 1 : nearest;
    } else if (8 * levels[nearest] <= eighths) {
        first = nearest;
        last = nearest + 1 < count ? nearest + 1 : nearest;
    } else {
        first = nearest > 0 ? nearest - 1 : 0;
        last = nearest;
    }
    int n = 0;
    for (int i = first; i <= last; ++i) out[n++] = levels[i];
    return n;
}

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

// Channels the optimiser works on: alpha only where colours may be translucent.
template <bool TRANSLUCENT>
constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;

// The best 4 bpp modulation of a pixel in a word of `mode`: its code,
// weight and error. Opaque colours: the nearest weight to the pixel's
// projection on the line between its endpoint colours (the decoded colours
// of all weights lie on that line but for the truncations); translucent
// ones: every code tried.
struct Choice {
    int code;
    int weight;
    bool punch;
    std::int64_t error;
};

template <bool TRANSLUCENT>
inline Choice BestCode(const unsigned char* target, const int a8[4], const int b8[4], int mode)
{
    if (!TRANSLUCENT) {
        int dot = 0, length = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = b8[c] - a8[c];
            dot += (target[c] - a8[c]) * d;
            length += d * d;
        }
        // 16 x the ideal weight against twice the midpoints between weights.
        const int ideal = 16 * dot;
        int code;
        if (mode == 0) {
            code = ideal < 3 * length ? 0 : ideal < 8 * length ? 1 : ideal < 13 * length ? 2 : 3;
        } else {
            code = ideal < 4 * length ? 0 : ideal < 12 * length ? 1 : 3;
        }
        const int weight = WEIGHTS_4BPP[mode][code];
        return {code, weight, false, WeightError<false>(target, a8, b8, weight, false)};
    }
    Choice best = {0, 0, false, WeightError<TRANSLUCENT>(target, a8, b8, 0, false)};
    for (int code = 1; code < 4; ++code) {
        const int weight = WEIGHTS_4BPP[mode][code];
        const bool punch = mode == 1 && code == PUNCH_CODE;
        const std::int64_t e = WeightError<TRANSLUCENT>(target, a8, b8, weight, punch);
        if (e < best.error) best = {code, weight, punch, e};
    }
    return best;
}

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
    Start();
    if (BLOCK_WIDTH == 8) ModulationPass(true);
    ModulationPass(false);
    for (int round = 0; round < schedule.rounds; ++round) {
        for (int phase = 0; phase < 4; ++phase) ColorPhase(phase & 1, phase >> 1, schedule);
        ModulationPass(false);
    }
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

// ---------------------------------------------------------------- start

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Start()
{
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) StartWord(x, y);
        }
    });
}

// Colours A and B at the two ends of the word's pixels along their
// principal axis (by power iteration on the integer covariance).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::StartWord(int x, int y)
{
    constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    constexpr int N = BLOCK_PIXELS;
    const unsigned char* pixels[N];
    std::int64_t sum[4] = {0, 0, 0, 0};
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            const unsigned char* p = rgba + 4 * PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly);
            pixels[ly * BLOCK_WIDTH + lx] = p;
            for (int c = 0; c < CHANNELS; ++c) sum[c] += p[c];
        }
    }
    std::int64_t covariance[4][4] = {};
    for (int i = 0; i < N; ++i) {
        std::int64_t d[4];
        for (int c = 0; c < CHANNELS; ++c) d[c] = N * pixels[i][c] - sum[c];
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < CHANNELS; ++k) covariance[c][k] += d[c] * d[k];
        }
    }
    int widest = 0;
    for (int c = 1; c < CHANNELS; ++c) {
        if (covariance[c][c] > covariance[widest][widest]) widest = c;
    }
    std::int64_t axis[4] = {0, 0, 0, 0};
    for (int c = 0; c < CHANNELS; ++c) axis[c] = covariance[c][widest];
    for (int iteration = 0; iteration < 4; ++iteration) {
        std::int64_t magnitude = 0;
        for (int c = 0; c < CHANNELS; ++c) magnitude = std::max(magnitude, axis[c] < 0 ? -axis[c] : axis[c]);
        while (magnitude >= (1 << 15)) {
            for (int c = 0; c < CHANNELS; ++c) axis[c] /= 2;
            magnitude /= 2;
        }
        if (iteration == 3) break;
        std::int64_t next[4] = {0, 0, 0, 0};
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < CHANNELS; ++k) next[c] += covariance[c][k] * axis[k];
        }
        for (int c = 0; c < CHANNELS; ++c) axis[c] = next[c];
    }
    std::int64_t length = 0;
    for (int c = 0; c < CHANNELS; ++c) length += axis[c] * axis[c];

    int eighths[2][4];
    if (length == 0) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                const std::int64_t value = c < CHANNELS ? sum[c] : 255 * N;
                const int scale = c == ALPHA ? 17 : 33;
                const int unit = c == ALPHA ? 8 : 32;
                eighths[e][c] = static_cast<int>((value * unit * 2 + scale * N) / (2 * scale * N));
            }
        }
    } else {
        std::int64_t low = 0, high = 0;
        for (int i = 0; i < N; ++i) {
            std::int64_t t = 0;
            for (int c = 0; c < CHANNELS; ++c) t += (N * pixels[i][c] - sum[c]) * axis[c];
            if (i == 0 || t < low) low = t;
            if (i == 0 || t > high) high = t;
        }
        // The end at t lies at (sum + t axis / length) / N in 8 bits.
        // At 2 bpp a word's colours spread over twice the pixels: its ends
        // start a quarter nearer the middle.
        const int shrink = BLOCK_WIDTH == 4 ? 4 : 3;
        const std::int64_t ends[2] = {low * shrink / 4, high * shrink / 4};
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                const int scale = c == ALPHA ? 17 : 33;
                const int unit = c == ALPHA ? 8 : 32;
                if (c >= CHANNELS) {
                    eighths[e][c] = 8 * OPAQUE_ALPHA;
                    continue;
                }
                const Wide numerator = (static_cast<Wide>(sum[c]) * length + static_cast<Wide>(ends[e]) * axis[c]) * unit;
                const Wide denominator = static_cast<Wide>(N) * length * scale;
                eighths[e][c] = static_cast<int>(FloorDiv(2 * numerator + denominator, 2 * denominator));
            }
        }
    }
    WordColors& w = colors[WordAt(x, y)];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 4; ++c) eighths[e][c] = Clamp(eighths[e][c], 0, 8 * MAX_UNPACKED[c]);
        const bool opaque = !TRANSLUCENT || eighths[e][ALPHA] >= OPAQUE_FROM_EIGHTHS;
        const Color color = Quantize(eighths[e], PrecisionOf(e == 1, opaque));
        if (e == 0) {
            w.a = color;
            w.opaqueA = opaque;
        } else {
            w.b = color;
            w.opaqueB = opaque;
        }
    }
}

// ---------------------------------------------------------------- modulation

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::ModulationPass(bool directOnly)
{
    ForRows(grid.wordsY, [this, directOnly](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) {
                if constexpr (BLOCK_WIDTH == 4) {
                    Modulate4Bpp(x, y);
                } else {
                    Modulate2Bpp(x, y, directOnly);
                }
            }
        }
    });
    if constexpr (BLOCK_WIDTH == 4) return;
    modulation.swap(nextModulation);
    modes.swap(nextModes);
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) SetPixelWeights2Bpp(x, y);
        }
    });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Modulate4Bpp(int x, int y)
{
    const WordColors* around[9];
    Gather(x, y, around);
    std::uint8_t codes[2][16];
    std::int64_t totals[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        const Taps& t = blockTaps[p];
        int sumA[4] = {0, 0, 0, 0}, sumB[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const WordColors& w = *around[t.word[k]];
            for (int c = 0; c < CHANNELS<TRANSLUCENT>; ++c) {
                sumA[c] += t.weight[k] * w.a.c[c];
                sumB[c] += t.weight[k] * w.b.c[c];
            }
        }
        int a8[4], b8[4];
        To8<BLOCK_WIDTH, TRANSLUCENT>(sumA, sumB, a8, b8);
        const unsigned char* target = rgba + 4 * PixelAt(4 * x + (p & 3), 4 * y + (p >> 2));
        for (int m = 0; m < 2; ++m) {
            const Choice choice = BestCode<TRANSLUCENT>(target, a8, b8, m);
            codes[m][p] = static_cast<std::uint8_t>(choice.code);
            totals[m] += choice.error;
        }
    }
    const int mode = totals[1] < totals[0] ? 1 : 0;
    std::uint32_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const int code = codes[mode][p];
        bits |= static_cast<std::uint32_t>(code) << (2 * p);
        std::uint8_t value = static_cast<std::uint8_t>(WEIGHTS_4BPP[mode][code]);
        if (mode == 1 && code == PUNCH_CODE) value |= PUNCH_BIT;
        weights[PixelAt(4 * x + (p & 3), 4 * y + (p >> 2))] = value;
    }
    const std::size_t word = WordAt(x, y);
    modulation[word] = bits;
    modes[word] = static_cast<std::uint8_t>(mode);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Modulate2Bpp(int x, int y, bool directOnly)
{
    constexpr int W = BLOCK_WIDTH;
    const WordColors* around[9];
    Gather(x, y, around);
    // The error of every pixel at every weight 0 to 8.
    std::int64_t errors[BLOCK_PIXELS][9];
    for (int p = 0; p < BLOCK_PIXELS; ++p) {
        const Taps& t = blockTaps[p];
        int sumA[4] = {0, 0, 0, 0}, sumB[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const WordColors& w = *around[t.word[k]];
            for (int c = 0; c < CHANNELS<TRANSLUCENT>; ++c) {
                sumA[c] += t.weight[k] * w.a.c[c];
                sumB[c] += t.weight[k] * w.b.c[c];
            }
        }
        int a8[4], b8[4];
        To8<BLOCK_WIDTH, TRANSLUCENT>(sumA, sumB, a8, b8);
        const unsigned char* target = rgba + 4 * PixelAt(W * x + (p % W), 4 * y + p / W);
        for (int weight = 0; weight <= 8; ++weight) {
            errors[p][weight] = WeightError<TRANSLUCENT>(target, a8, b8, weight, false);
        }
    }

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
        for (int f = 0; f < 3; ++f) {
            const Fill fill = static_cast<Fill>(f);
            const bool flag = fill != Fill::Mean;
            int value[6][10];  // the weights of stored pixels, the word's own at [1..4][1..8]
            for (int j = 0; j < 6; ++j) {
                for (int i = 0; i < 10; ++i) value[j][i] = outside[j][i];
            }
            auto oneBit = [flag](int lx, int ly) { return (lx == 0 && ly == 0) || (lx == 4 && ly == 2 && flag); };
            for (int ly = 0; ly < 4; ++ly) {
                for (int lx = 0; lx < W; ++lx) {
                    if (!Stores(lx, ly)) continue;
                    const std::int64_t* e = errors[ly * W + lx];
                    int best = 0;
                    if (oneBit(lx, ly)) {
                        best = e[8] < e[0] ? 8 : 0;
                    } else {
                        for (int v : WEIGHTS_2BPP) {
                            if (e[v] < e[best]) best = v;
                        }
                    }
                    value[ly + 1][lx + 1] = best;
                }
            }
            auto filled = [&](int lx, int ly) {
                return FillWeight(fill, value[ly + 1][lx], value[ly + 1][lx + 2], value[ly][lx + 1],
                                  value[ly + 2][lx + 1]);
            };
            // The error of the stored pixel (lx, ly) and of the filled pixels of
            // the word that read it.
            auto localError = [&](int lx, int ly) {
                std::int64_t e = errors[ly * W + lx][value[ly + 1][lx + 1]];
                const int dx[4] = {-1, 1, 0, 0};
                const int dy[4] = {0, 0, -1, 1};
                for (int k = 0; k < 4; ++k) {
                    const int nx = lx + dx[k], ny = ly + dy[k];
                    if (nx < 0 || nx >= W || ny < 0 || ny >= 4) continue;
                    if (fill == Fill::Vertical && dy[k] == 0) continue;
                    if (fill == Fill::Horizontal && dx[k] == 0) continue;
                    e += errors[ny * W + nx][filled(nx, ny)];
                }
                return e;
            };
            for (int sweep = 0; sweep < 2; ++sweep) {
                for (int ly = 0; ly < 4; ++ly) {
                    for (int lx = 0; lx < W; ++lx) {
                        if (!Stores(lx, ly)) continue;
                        int& v = value[ly + 1][lx + 1];
                        const int start = v;
                        int best = start;
                        std::int64_t bestError = localError(lx, ly);
                        for (int candidate : WEIGHTS_2BPP) {
                            if (candidate == start || (oneBit(lx, ly) && candidate != 0 && candidate != 8)) continue;
                            v = candidate;
                            const std::int64_t e = localError(lx, ly);
                            if (e < bestError) {
                                bestError = e;
                                best = candidate;
                            }
                        }
                        v = best;
                    }
                }
            }
            std::int64_t total = 0;
            std::uint32_t bits = flag ? 1u : 0u;
            if (fill == Fill::Vertical) bits |= 1u << 20;
            for (int ly = 0; ly < 4; ++ly) {
                for (int lx = 0; lx < W; ++lx) {
                    if (Stores(lx, ly)) {
                        const int v = value[ly + 1][lx + 1];
                        total += errors[ly * W + lx][v];
                        const int shift = StoredShift(lx, ly);
                        if (oneBit(lx, ly)) {
                            if (v == 8) bits |= 2u << shift;
                        } else {
                            const int code = v == 0 ? 0 : v == 3 ? 1 : v == 5 ? 2 : 3;
                            bits |= static_cast<std::uint32_t>(code) << shift;
                        }
                    } else {
                        total += errors[ly * W + lx][filled(lx, ly)];
                    }
                }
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

// ---------------------------------------------------------------- colours

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::ColorPhase(int phaseX, int phaseY, const Schedule& schedule)
{
    ForRows(grid.wordsY / 2, [this, phaseX, phaseY, &schedule](int first, int end) {
        for (int row = first; row < end; ++row) {
            const int y = 2 * row + phaseY;
            for (int x = phaseX; x < grid.wordsX; x += 2) RefitWord(x, y, schedule);
        }
    });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
int Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Reach(int x, int y, ReachedPixel* pixels) const
{
    const WordColors* around[9];
    Gather(x, y, around);
    std::uint8_t aroundModes[9];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) aroundModes[3 * j + i] = modes[WordAt(x + i - 1, y + j - 1)];
    }
    int count = 0;
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        const int py = 4 * y - 1 + j;
        const int holderRow = j < 1 ? 0 : j < 5 ? 1 : 2;
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
            const int offset = i - BLOCK_WIDTH / 2 + 1;
            const int holderColumn = offset < 0 ? 0 : offset < BLOCK_WIDTH ? 1 : 2;
            const Taps& t = reachTaps[j * REACH_WIDTH + i];
            ReachedPixel& p = pixels[count++];
            const std::size_t index = PixelAt(px, py);
            p.target = rgba + 4 * index;
            p.weight = weights[index] & WEIGHT_MASK;
            p.punch = (weights[index] & PUNCH_BIT) != 0 ? 1 : 0;
            p.mode = aroundModes[3 * holderRow + holderColumn];
            int others[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
            for (int k = 0; k < 4; ++k) {
                if (t.word[k] == 4) {
                    p.own = t.weight[k];
                    continue;
                }
                const WordColors& w = *around[t.word[k]];
                for (int c = 0; c < CHANNELS<TRANSLUCENT>; ++c) {
                    others[0][c] += t.weight[k] * w.a.c[c];
                    others[1][c] += t.weight[k] * w.b.c[c];
                }
            }
            for (int e = 0; e < 2; ++e) {
                for (int c = 0; c < 4; ++c) p.others[e][c] = static_cast<std::int16_t>(others[e][c]);
            }
        }
    }
    return count;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
std::int64_t Optimizer<BLOCK_WIDTH, TRANSLUCENT>::ReachError(const ReachedPixel* pixels, int count,
                                                             const WordColors& w) const
{
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const ReachedPixel& p = pixels[i];
        int sumA[4], sumB[4];
        for (int c = 0; c < CHANNELS<TRANSLUCENT>; ++c) {
            sumA[c] = p.others[0][c] + p.own * w.a.c[c];
            sumB[c] = p.others[1][c] + p.own * w.b.c[c];
        }
        int a8[4], b8[4];
        To8<BLOCK_WIDTH, TRANSLUCENT>(sumA, sumB, a8, b8);
        if (BLOCK_WIDTH == 4) {
            total += BestCode<TRANSLUCENT>(p.target, a8, b8, p.mode).error;
        } else {
            total += WeightError<TRANSLUCENT>(p.target, a8, b8, p.weight, false);
        }
    }
    return total;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
WordColors Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Fit(const ReachedPixel* pixels, int count, const WordColors& current,
                                                    int spread) const
{
    FitSums color, alpha;
    for (int i = 0; i < count; ++i) {
        const ReachedPixel& p = pixels[i];
        if (p.punch) continue;  // its colour does not show
        const int w = p.weight;
        const std::int64_t u = p.own * (8 - w);
        const std::int64_t v = p.own * w;
        const std::int64_t weight = TRANSLUCENT ? (p.target[ALPHA] * p.target[ALPHA] + 2048) >> 12 : 1;
        color.AddWeights(u, v, weight);
        for (int c = 0; c < 3; ++c) {
            const int others = (8 - w) * p.others[0][c] + w * p.others[1][c];
            color.AddValue(c, u, v, 32 * WEIGHT_SUM * p.target[c] + COLOR_BIAS * WEIGHT_SUM - 33 * others, weight);
        }
        if (TRANSLUCENT) {
            alpha.AddWeights(u, v, 1);
            const int others = (8 - w) * p.others[0][ALPHA] + w * p.others[1][ALPHA];
            alpha.AddValue(ALPHA, u, v, 8 * WEIGHT_SUM * p.target[ALPHA] - 17 * others, 1);
        }
    }
    int eighthsA[4], eighthsB[4];
    for (int c = 0; c < 3; ++c) color.Solve(c, 33, current.a.c[c], current.b.c[c], eighthsA[c], eighthsB[c]);
    if (TRANSLUCENT) {
        alpha.Solve(ALPHA, 17, current.a.c[ALPHA], current.b.c[ALPHA], eighthsA[ALPHA], eighthsB[ALPHA]);
    } else {
        eighthsA[ALPHA] = eighthsB[ALPHA] = 8 * OPAQUE_ALPHA;
    }
    for (int c = 0; c < 4; ++c) {
        eighthsA[c] = Clamp(eighthsA[c], 0, 8 * MAX_UNPACKED[c]);
        eighthsB[c] = Clamp(eighthsB[c], 0, 8 * MAX_UNPACKED[c]);
    }
    if (spread >= 2) return RoundFit(pixels, count, eighthsA, eighthsB, spread);
    WordColors fitted;
    fitted.opaqueA = !TRANSLUCENT || eighthsA[ALPHA] >= OPAQUE_FROM_EIGHTHS;
    fitted.opaqueB = !TRANSLUCENT || eighthsB[ALPHA] >= OPAQUE_FROM_EIGHTHS;
    fitted.a = Quantize(eighthsA, PrecisionOf(false, fitted.opaqueA));
    fitted.b = Quantize(eighthsB, PrecisionOf(true, fitted.opaqueB));
    return fitted;
}

// The best weight of every reached pixel for these colours, in the mode of
// the word that holds it (4 bpp; at 2 bpp the weights stay, being tied to
// their neighbours').
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Reselect(ReachedPixel* pixels, int count, const WordColors& w) const
{
    if (BLOCK_WIDTH != 4) return;
    for (int i = 0; i < count; ++i) {
        ReachedPixel& p = pixels[i];
        int sumA[4], sumB[4];
        for (int c = 0; c < CHANNELS<TRANSLUCENT>; ++c) {
            sumA[c] = p.others[0][c] + p.own * w.a.c[c];
            sumB[c] = p.others[1][c] + p.own * w.b.c[c];
        }
        int a8[4], b8[4];
        To8<BLOCK_WIDTH, TRANSLUCENT>(sumA, sumB, a8, b8);
        const Choice choice = BestCode<TRANSLUCENT>(p.target, a8, b8, p.mode);
        const int bestWeight = choice.weight;
        const bool bestPunch = choice.punch;
        p.weight = static_cast<std::uint8_t>(bestWeight);
        p.punch = bestPunch ? 1 : 0;
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::RefitWord(int x, int y, const Schedule& schedule)
{
    ReachedPixel pixels[REACH_PIXELS];
    const int count = Reach(x, y, pixels);
    WordColors& current = colors[WordAt(x, y)];
    WordColors fitted = Fit(pixels, count, current, schedule.roundSpread);
    for (int local = 1; local < schedule.localFits; ++local) {
        Reselect(pixels, count, fitted);
        fitted = Fit(pixels, count, fitted, schedule.roundSpread);
    }
    if (!schedule.keepBetter && schedule.searchPasses == 0) {
        current = fitted;
        return;
    }
    std::int64_t error = ReachError(pixels, count, fitted);
    const std::int64_t before = ReachError(pixels, count, current);
    if (before < error) {
        fitted = current;
        error = before;
    }
    if (schedule.searchPasses > 0) Search(pixels, count, schedule, fitted, error);
    current = fitted;
}

// Stored values for the fitted colours: per channel the pair of nearby
// levels of colours A and B that decodes best with the pixels' weights held
// (alpha first, which settles each colour's precision, then red, green and
// blue, weighed by the decoded alpha).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
WordColors Optimizer<BLOCK_WIDTH, TRANSLUCENT>::RoundFit(const ReachedPixel* pixels, int count,
                                                         const int eighthsA[4], const int eighthsB[4],
                                                         int spread) const
{
    WordColors w;
    int decodedAlpha[REACH_PIXELS];
    if (TRANSLUCENT) {
        int levelsA[3], levelsB[3];
        const int na = Candidates(eighthsA[ALPHA], 3, true, true, spread, levelsA);
        const int nb = Candidates(eighthsB[ALPHA], 3, true, true, spread, levelsB);
        std::int64_t errors[3][3] = {};
        for (int i = 0; i < count; ++i) {
            const ReachedPixel& p = pixels[i];
            if (p.punch) continue;
            int a8[3], b8[3];
            for (int k = 0; k < na; ++k) a8[k] = AlphaTo8<BLOCK_WIDTH>(p.others[0][ALPHA] + p.own * levelsA[k]);
            for (int k = 0; k < nb; ++k) b8[k] = AlphaTo8<BLOCK_WIDTH>(p.others[1][ALPHA] + p.own * levelsB[k]);
            for (int j = 0; j < na; ++j) {
                for (int k = 0; k < nb; ++k) {
                    const int d = p.target[ALPHA] - Blend(a8[j], b8[k], p.weight);
                    errors[j][k] += d * d;
                }
            }
        }
        int bestJ = 0, bestK = 0;
        for (int j = 0; j < na; ++j) {
            for (int k = 0; k < nb; ++k) {
                if (errors[j][k] < errors[bestJ][bestK]) {
                    bestJ = j;
                    bestK = k;
                }
            }
        }
        w.a.c[ALPHA] = static_cast<std::int16_t>(levelsA[bestJ]);
        w.b.c[ALPHA] = static_cast<std::int16_t>(levelsB[bestK]);
        w.opaqueA = levelsA[bestJ] == OPAQUE_ALPHA;
        w.opaqueB = levelsB[bestK] == OPAQUE_ALPHA;
        for (int i = 0; i < count; ++i) {
            const ReachedPixel& p = pixels[i];
            decodedAlpha[i] = p.punch ? 0
                                      : Blend(AlphaTo8<BLOCK_WIDTH>(p.others[0][ALPHA] + p.own * w.a.c[ALPHA]),
                                              AlphaTo8<BLOCK_WIDTH>(p.others[1][ALPHA] + p.own * w.b.c[ALPHA]),
                                              p.weight);
        }
    } else {
        w.a.c[ALPHA] = w.b.c[ALPHA] = OPAQUE_ALPHA;
        w.opaqueA = w.opaqueB = true;
    }
    const Precision& precisionA = PrecisionOf(false, w.opaqueA);
    const Precision& precisionB = PrecisionOf(true, w.opaqueB);
    for (int c = 0; c < 3; ++c) {
        int levelsA[3], levelsB[3];
        const int na = Candidates(eighthsA[c], precisionA.bits[c], false, false, spread, levelsA);
        const int nb = Candidates(eighthsB[c], precisionB.bits[c], false, false, spread, levelsB);
        std::int64_t errors[3][3] = {};
        for (int i = 0; i < count; ++i) {
            const ReachedPixel& p = pixels[i];
            if (TRANSLUCENT && p.punch) continue;
            int a8[3], b8[3];
            for (int k = 0; k < na; ++k) a8[k] = ColorTo8<BLOCK_WIDTH>(p.others[0][c] + p.own * levelsA[k]);
            for (int k = 0; k < nb; ++k) b8[k] = ColorTo8<BLOCK_WIDTH>(p.others[1][c] + p.own * levelsB[k]);
            for (int j = 0; j < na; ++j) {
                for (int k = 0; k < nb; ++k) {
                    const int value = Blend(a8[j], b8[k], p.weight);
                    const std::int64_t d = TRANSLUCENT ? p.target[c] * p.target[ALPHA] - value * decodedAlpha[i]
                                                       : p.target[c] - value;
                    errors[j][k] += d * d;
                }
            }
        }
        int bestJ = 0, bestK = 0;
        for (int j = 0; j < na; ++j) {
            for (int k = 0; k < nb; ++k) {
                if (errors[j][k] < errors[bestJ][bestK]) {
                    bestJ = j;
                    bestK = k;
                }
            }
        }
        w.a.c[c] = static_cast<std::int16_t>(levelsA[bestJ]);
        w.b.c[c] = static_cast<std::int16_t>(levelsB[bestK]);
    }
    return w;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Search(const ReachedPixel* pixels, int count, const Schedule& schedule,
                                                 WordColors& w, std::int64_t& error) const
{
    auto tryColors = [&](const WordColors& candidate) {
        const std::int64_t e = ReachError(pixels, count, candidate);
        if (e < error) {
            error = e;
            w = candidate;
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
    for (int pass = 0; pass < schedule.searchPasses; ++pass) {
        bool improved = false;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                for (int direction = -1; direction <= 1; direction += 2) {
                    WordColors candidate = w;
                    Color& color = e == 0 ? candidate.a : candidate.b;
                    const bool opaque = e == 0 ? candidate.opaqueA : candidate.opaqueB;
                    if (c == ALPHA && opaque) continue;
                    if (step(color, e == 1, opaque, c, direction)) improved |= tryColors(candidate);
                }
            }
        }
        if (schedule.jointMoves) {
            for (int c = 0; c < 4; ++c) {
                for (int da = -1; da <= 1; da += 2) {
                    for (int db = -1; db <= 1; db += 2) {
                        WordColors candidate = w;
                        if (c == ALPHA && (candidate.opaqueA || candidate.opaqueB)) continue;
                        const bool movedA = step(candidate.a, false, candidate.opaqueA, c, da);
                        const bool movedB = step(candidate.b, true, candidate.opaqueB, c, db);
                        if (movedA && movedB) improved |= tryColors(candidate);
                    }
                }
            }
        }
        if (TRANSLUCENT) {
            // The other precision for each colour, rounded from the current values.
            for (int e = 0; e < 2; ++e) {
                WordColors candidate = w;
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
}

template class Optimizer<4, false>;
template class Optimizer<4, true>;
template class Optimizer<8, false>;
template class Optimizer<8, true>;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
