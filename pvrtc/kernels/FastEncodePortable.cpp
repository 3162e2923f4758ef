// The fast encoder's kernels in plain C++ (FastEncodeKernels.h): what runs
// where no vector instruction set is known, and the model that the vector
// kernels follow.

#include "pvrtc/kernels/FastEncodeKernels.h"

#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/optimize/FastColors.h"

namespace Ostrel {
namespace Internal {

namespace {

// Colours A8 and B8 of a pixel column from the two upscaled rows that a
// pixel row mixes, as the hardware blend works them out: lanes 2c and
// 2c + 1 are colours A and B of channel c, lanes 6 and 7 alpha.
template <int Bpp>
void EightBits(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, unsigned eight[HW_LANES])
{
    // The two rounding shifts widen the blend to eight bits: at 4 bpp a blended colour lane of 496
    // gives 248 + 7 = 255, and at 2 bpp, where the blend is twice as large, 992 gives the same.
    constexpr int shiftA = Bpp == 4 ? 1 : 2;
    constexpr int shiftB = Bpp == 4 ? 6 : 7;
    for (int k = 0; k < HW_LANES; ++k) {
        const unsigned c = w0 * first[k] + w1 * second[k];
        // Alpha doubles the term of the second shift, so a 4 bpp alpha blend of 480 gives 240 + 15
        // = 255 where the colour formula would stop at 247.
        const unsigned e = k < 6 ? c : 2 * c;
        eight[k] = (c >> shiftA) + (e >> shiftB);
    }
}

// The pixel that colours `eight` give at colour weight w and alpha weight wa.
inline void Decoded(const unsigned eight[HW_LANES], unsigned w, unsigned wa, int d[4])
{
    // Weights are eighths towards B and must not exceed 8, or the unsigned 8 - w wraps. The result
    // is truncated: A 100 and B 200 at weight 3 give 1100 >> 3 = 137.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<int>((eight[2 * c] * (8 - w) + eight[2 * c + 1] * w) >> 3);
    d[3] = static_cast<int>((eight[6] * (8 - wa) + eight[7] * wa) >> 3);
}

// Squared error of one pixel. The opaque form ignores alpha; the translucent form works on a scale
// 8 times larger before squaring, so errors of the two forms can't be compared with each other.
template <bool Translucent>
inline std::uint32_t PixelError(const unsigned char* t, const int d[4])
{
    std::uint32_t e = 0;
    if (Translucent) {
        const int ta = t[3];
        for (int c = 0; c < 3; ++c) {
            // Colours are compared after multiplying by their own alpha, so colour differences
            // fade as pixels become transparent. A target of 200 at alpha 128 counts as 25600 >> 5
            // = 800, which is 8 times 100.
            const int diff = ((t[c] * ta) >> 5) - ((d[c] * d[3]) >> 5);
            e += static_cast<std::uint32_t>(diff * diff);
        }
        // The factor 8 puts alpha on the same scale as the premultiplied colours above.
        const int da = 8 * (ta - d[3]);
        e += static_cast<std::uint32_t>(da * da);
    } else {
        for (int c = 0; c < 3; ++c) {
            const int diff = t[c] - d[c];
            e += static_cast<std::uint32_t>(diff * diff);
        }
    }
    return e;
}

// Gathers each block's channel ranges, sums and products of channel pairs over its 4 rows of Bw
// pixels. Blocks lie side by side, 4 * Bw bytes apart, and each result is overwritten, not added
// to.
template <int Bw>
void Stats(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats)
{
    for (int i = 0; i < count; ++i) {
        BlockStats s = {};
        for (int c = 0; c < 4; ++c) {
            s.minimum[c] = 255;
            s.maximum[c] = 0;
        }
        for (int y = 0; y < 4; ++y) {
            const unsigned char* p = pixels + y * stride + 4 * Bw * i;
            for (int x = 0; x < Bw; ++x, p += 4) {
                int k = 0;
                for (int c = 0; c < 4; ++c) {
                    s.sum[c] += p[c];
                    if (p[c] < s.minimum[c]) s.minimum[c] = p[c];
                    if (p[c] > s.maximum[c]) s.maximum[c] = p[c];
                    // The pairs run 01, 02, 03, 12, 13, 23, so k has to restart at 0 for each
                    // pixel.
                    for (int d = c + 1; d < 4; ++d) s.cross[k++] += p[c] * p[d];
                }
            }
        }
        stats[i] = s;
    }
}

// Indexed by mode, then code. In mode 1 codes 1 and 2 share weight 4; Modulate4 tells them apart
// by setting the alpha of code 2 to 0.
constexpr unsigned WEIGHTS4[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};

// Opaque colours: the code whose weight lies nearest to the pixel's
// projection on the line from A8 to B8 (the decoded colours of all four
// weights lie on it but for the truncations): 16 times the projection
// against 16 times the midpoints 3/16, 8/16, 13/16 of the weights.
inline int ProjectedCode(const unsigned eight[HW_LANES], const unsigned char* t)
{
    int dot = 0, length = 0;
    for (int c = 0; c < 3; ++c) {
        const int a = static_cast<int>(eight[2 * c]);
        const int d = static_cast<int>(eight[2 * c + 1]) - a;
        dot += (t[c] - a) * d;
        length += d * d;
    }
    // Comparing 16 * dot with multiples of length avoids a division. With one channel differing, A
    // 0, B 80 and target 30, dot is 2400 and length 6400: 38400 lies between 19200 and 51200, so
    // code 1 (weight 3) is chosen.
    const int ideal = 16 * dot;
    // When A8 equals B8 both sides are 0 and every comparison fails, which gives code 3; the
    // colours decode alike at any weight then.
    return ideal < 3 * length ? 0 : ideal < 8 * length ? 1 : ideal < 13 * length ? 2 : 3;
}

// Adds one pixel row's codes to each 4 bpp word. Bits are ORed in and errors added, so the words
// must be cleared before their first row. The opaque form fills bits[0] only and leaves both
// errors alone.
template <bool Translucent>
void Modulate4(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const unsigned char* pixels,
               int row, int count, ModulationWord* words)
{
    // A row's four 2-bit codes take one byte: pixel 3 of row 2 lands at bit 16 + 6 = 22.
    const int shift = 8 * row;
    for (int i = 0; i < count; ++i) {
        ModulationWord& word = words[i];
        for (int px = 0; px < 4; ++px) {
            const int x = 4 * i + px;
            unsigned eight[HW_LANES];
            EightBits<4>(first + HW_LANES * x, second + HW_LANES * x, w0, w1, eight);
            const unsigned char* t = pixels + 4 * x;
            if (!Translucent) {
                word.bits[0] |= static_cast<std::uint32_t>(ProjectedCode(eight, t)) << (shift + 2 * px);
                continue;
            }
            for (int mode = 0; mode < 2; ++mode) {
                std::uint32_t best = 0;
                int bestCode = 0;
                for (int code = 0; code < 4; ++code) {
                    const unsigned w = WEIGHTS4[mode][code];
                    const bool punch = mode == 1 && code == 2;
                    int d[4];
                    Decoded(eight, w, w, d);
                    // Zero alpha also zeroes the premultiplied colour in PixelError, so the code
                    // is judged as fully transparent whatever its colours are.
                    if (punch) d[3] = 0;
                    const std::uint32_t e = PixelError<true>(t, d);
                    // The strict comparison keeps the lower code on a tie.
                    if (code == 0 || e < best) {
                        best = e;
                        bestCode = code;
                    }
                }
                word.error[mode] += best;
                word.bits[mode] |= static_cast<std::uint32_t>(bestCode) << (shift + 2 * px);
            }
        }
    }
}

constexpr unsigned STORED_WEIGHTS[4] = {0, 3, 5, 8};

// Weighs two ways of storing a 2 bpp pixel row at once: direct, with one bit a pixel for weight 0
// or 8, and stored, with two-bit codes on the pixels where lx + row is even. It also leaves in raw
// what Unstored needs for the pixels between them.
template <bool Translucent>
void Modulate2(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const unsigned char* pixels,
               int row, int count, unsigned char* raw, Modulation2Row* rows)
{
    for (int i = 0; i < count; ++i) {
        Modulation2Row& out = rows[i];
        out = Modulation2Row{0, 0, 0, 0};
        for (int lx = 0; lx < 8; ++lx) {
            const int x = 8 * i + lx;
            unsigned eight[HW_LANES];
            EightBits<2>(first + HW_LANES * x, second + HW_LANES * x, w0, w1, eight);
            const unsigned char* t = pixels + 4 * x;
            std::uint32_t errors[4];
            for (int k = 0; k < 4; ++k) {
                int d[4];
                Decoded(eight, STORED_WEIGHTS[k], STORED_WEIGHTS[k], d);
                errors[k] = PixelError<Translucent>(t, d);
            }
            // Equal errors leave the bit clear, that is weight 0.
            const bool high = errors[3] < errors[0];
            out.directError += high ? errors[3] : errors[0];
            if (high) out.direct = static_cast<std::uint8_t>(out.direct | 1 << lx);
            // Pixel (0, 0) keeps one bit: weight 0 or 8, stored as code 2 or 0.
            int code = high ? 3 : 0;
            // Every other pixel may take any of the four weights; a tie keeps the lowest code.
            if (row != 0 || lx != 0) {
                code = 0;
                for (int k = 1; k < 4; ++k) {
                    if (errors[k] < errors[code]) code = k;
                }
            }
            // A stored pixel leaves its weight for its neighbours' means; the others are marked as
            // interpolated.
            raw[x] = ((lx + row) & 1) != 0 ? HW_MEAN_OF_FOUR : static_cast<unsigned char>(STORED_WEIGHTS[code]);
            if (((lx + row) & 1) == 0) {
                out.storedError += errors[code];
                const int bits = row == 0 && lx == 0 ? (code == 3 ? 2 : 0) : code;
                // Stored pixels are two apart, so lx / 2 numbers them 0 to 3 on even and odd rows
                // alike; lx 5 on row 1 goes to bits 4 and 5.
                out.stored = static_cast<std::uint8_t>(out.stored | bits << (2 * (lx / 2)));
            }
        }
    }
}

// Adds the error of the pixels that Modulate2 left unstored. Modulate2 must have filled raw, up
// and down first, since all four neighbours of such a pixel are stored ones.
template <bool Translucent>
void Unstored(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const unsigned char* raw,
              const unsigned char* up, const unsigned char* down, const unsigned char* pixels, int row, int count,
              ModulationWord* words)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t e = 0;
        // Even rows start at pixel 1, odd rows at pixel 0. The end pixels therefore read raw one
        // byte before the first word or after the last, and those bytes must hold the neighbouring
        // weights.
        for (int lx = (row + 1) & 1; lx < 8; lx += 2) {
            const int x = 8 * i + lx;
            // Rounded mean of the four weights: 3, 5, 8 and 8 give 26 >> 2 = 6. Four eights give
            // 34 >> 2 = 8, so the mean stays within the range Decoded needs.
            const unsigned w = (raw[x - 1] + raw[x + 1] + up[x] + down[x] + 2) >> 2;
            unsigned eight[HW_LANES];
            EightBits<2>(first + HW_LANES * x, second + HW_LANES * x, w0, w1, eight);
            int d[4];
            Decoded(eight, w, w, d);
            e += PixelError<Translucent>(pixels + 4 * x, d);
        }
        words[i].error[1] += e;
    }
}

// Weights of a band's rows in the column sums of its own word row and the
// one below.
constexpr int BAND_OWN[4] = {4, 3, 2, 1};
// A row's two weights add up to 4, matching the 4 - k and k with which ProjectBand blends its
// colours.
constexpr int BAND_BELOW[4] = {0, 1, 2, 3};

// Turns four pixel rows into column sums of residuals and, with Moments, of squared weights. It
// adds to own but overwrites below, so a row of sums used by two bands must be below for the first
// and own for the second; the other order would lose a part.
template <bool Translucent, bool Moments>
void Band(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
          const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        int sums[2][56] = {};  // own, below: q1, q2, m1, m2
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < 4; ++j) {
                const int x = 4 * g + j;
                const unsigned char* t = pixels[k] + 4 * x;
                const unsigned char* d = decoded[k] + 4 * x;
                const std::uint32_t e = entries[k][x];
                // An entry's bytes 1, 2 and 3 are w, 8 - wa and wa. The last two add up to 8 for
                // an ordinary pixel, so both being 0 marks a punched-through one.
                const int e2 = static_cast<int>(e >> 16 & 0xFF);
                const int w = static_cast<int>(e >> 8 & 0xFF);
                const int wa = static_cast<int>(e >> 24);
                const bool punched = e2 == 0 && wa == 0;
                // Colours of punched-through pixels and of targets with alpha below 64 are left
                // out of the translucent fit; their alpha residual is still taken.
                const int o = !Translucent || (!punched && t[3] >= 64) ? 1 : 0;
                int values[56] = {};
                const int pair = j >> 1, side = j & 1;
                for (int c = 0; c < 3; ++c) {
                    const int r = (t[c] - d[c]) * o;
                    // Pixel 3 is pair 1, side 1, so its channel 2 goes to lane 8 + 4 + 1 = 13, and
                    // to 29 in q2.
                    values[8 * pair + 2 * c + side] = r;
                    values[16 + 8 * pair + 2 * c + side] = w * r;
                }
                if (Translucent) {
                    const int r = t[3] - d[3];
                    // Alpha's q1 lane already holds the residual times 8 - wa, unlike the plain
                    // residuals of the colours; Words relies on this.
                    values[8 * pair + 6 + side] = e2 * r;
                    values[16 + 8 * pair + 6 + side] = wa * r;
                    const int m[4] = {o, o * w, o * w * w, e2 * e2};
                    for (int i = 0; i < 4; ++i) values[32 + 8 * pair + 2 * i + side] = m[i];
                    values[48 + 4 * pair + side] = e2 * wa;
                    values[48 + 4 * pair + 2 + side] = wa * wa;
                } else {
                    // No pixel count is summed here: all opaque pixels count, so Words takes that
                    // moment from SquaredWeights.
                    values[32 + 8 * pair + side] = w;
                    values[32 + 8 * pair + 2 + side] = w * w;
                }
                for (int l = 0; l < 56; ++l) {
                    // Squared weights for the sums of squared weights (m1, m2).
                    const int a = BAND_OWN[k], b = BAND_BELOW[k];
                    sums[0][l] += (l < 32 ? a : a * a) * values[l];
                    sums[1][l] += (l < 32 ? b : b * b) * values[l];
                }
            }
        }
        std::int16_t* o = own[g].q1;
        std::int16_t* b = below[g].q1;
        // Without Moments, m1 and m2 of both rows keep their earlier values.
        for (int l = 0; l < (Moments ? 56 : 32); ++l) {
            // Sixteen bits are enough when own holds one band's below: the row weights add up to
            // 10 + 6 = 16, and 16 * 8 * 255 = 32640.
            o[l] = static_cast<std::int16_t>(o[l] + sums[0][l]);
            b[l] = static_cast<std::int16_t>(sums[1][l]);
        }
    }
}

// Band runs through all the sums from a pointer to q1, so its offsets 16, 32 and 48 also depend on
// q2, m1 and m2 following in that order.
static_assert(sizeof(ColumnGroup) == 56 * sizeof(std::int16_t), "a group's sums are 56 values in a row");

// Groups of a band that ProjectBand works on at a time.
constexpr int PROJECT_GROUPS = 32;

// For opaque 4 bpp words, chooses each pixel's weight by projection, writes its entry, decodes it
// and passes the result to Band, whose rules for own and below apply. Working in batches keeps the
// decoded pixels in a small local buffer; 70 groups go as 32, 32 and 6.
void ProjectBand(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                 std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g0 = 0; g0 < count; g0 += PROJECT_GROUPS) {
        const int groups = count - g0 < PROJECT_GROUPS ? count - g0 : PROJECT_GROUPS;
        unsigned char decoded[4][16 * PROJECT_GROUPS];
        const unsigned char* targets[4];
        const unsigned char* rows[4];
        const std::uint32_t* weights[4];
        for (int k = 0; k < 4; ++k) {
            for (int x = 0; x < 4 * groups; ++x) {
                const int column = 4 * g0 + x;
                unsigned eight[HW_LANES];
                EightBits<4>(first + HW_LANES * column, second + HW_LANES * column, 4 - k, k, eight);
                const unsigned w = WEIGHTS4[0][ProjectedCode(eight, pixels[k] + 4 * column)];
                int d[4];
                Decoded(eight, w, w, d);
                for (int c = 0; c < 4; ++c) decoded[k][4 * x + c] = static_cast<unsigned char>(d[c]);
                entries[k][column] = HardwareWeightEntry(w);
            }
            // A group is 4 pixels: 16 bytes of target but 4 entries.
            targets[k] = pixels[k] + 16 * g0;
            rows[k] = decoded[k];
            weights[k] = entries[k] + 4 * g0;
        }
        Band<false, true>(targets, rows, weights, groups, own + g0, below + g0);
    }
}

// Sum of the squared bilinear weights along one word's reach, times that
// down its column (4 bpp: 1 + 4 + 9 + 16 + 9 + 4 + 1 twice).
constexpr int SquaredWeights(int bw)
{
    int row = 0;
    for (int d = 1 - bw; d < bw; ++d) row += (bw - (d < 0 ? -d : d)) * (bw - (d < 0 ? -d : d));
    // The factor 44 is the same for both widths because words are 4 rows high: width 4 gives 44 *
    // 44 = 1936, width 8 gives 344 * 44 = 15136.
    return row * 44;
}

// Combines column sums into the fit sums of every step-th word from first. Residuals and moments
// come from separate arrays, so the moments needn't be gathered together with the residuals.
template <int Bw, bool Translucent>
void Words(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count, FitRow* sums)
{
    for (int n = 0; n < count; ++n) {
        // A word reaches Bw - 1 columns either side of its centre. For word 0 at width 4 that is
        // columns -1 to 5, so columns[-1] and columns[1] are read and must exist.
        const int centre = Bw * (first + n * step) + Bw / 2;
        int s1[4] = {}, s2[4] = {}, m1[4] = {}, m2[2] = {};
        for (int x = centre - (Bw - 1); x <= centre + Bw - 1; ++x) {
            const int f = Bw - (x < centre ? centre - x : x - centre);
            const ColumnGroup& g = columns[x >> 2];
            const ColumnGroup& gm = moments[x >> 2];
            const int pair = (x & 3) >> 1, side = x & 1;
            for (int c = 0; c < 4; ++c) {
                s1[c] += f * g.q1[8 * pair + 2 * c + side];
                s2[c] += f * g.q2[8 * pair + 2 * c + side];
                // Moments are sums of squared weights, so the horizontal factor is squared as the
                // row factors were in Band.
                m1[c] += f * f * gm.m1[8 * pair + 2 * c + side];
            }
            for (int i = 0; i < 2; ++i) m2[i] += f * f * gm.m2[4 * pair + 2 * i + side];
        }
        FitRow& out = sums[n];
        out = FitRow{};
        for (int c = 0; c < 3; ++c) {
            // Gives the residuals weighted by 8 - w without a separate sum: a residual of 10 at w
            // = 3 adds 80 - 30 = 50.
            out.u[c] = 8 * s1[c] - s2[c];
            out.v[c] = s2[c];
        }
        if (Translucent) {
            out.u[3] = s1[3];
            out.v[3] = s2[3];
            SetColourMoments(out, m1[0], m1[1], m1[2]);
            out.m[3] = m1[3];
            out.m[4] = m2[0];
            out.m[5] = m2[1];
        } else {
            SetColourMoments(out, SquaredWeights(Bw), m1[0], m1[1]);
        }
    }
}

// Here, and in Start, Bpp is a table index, 0 for words 4 pixels wide and 1 for 8, not the bit
// count that EightBits takes.
template <int Bpp, bool Translucent>
void Moves(const FitRow* sums, int count, FitMoves* moves)
{
    for (int n = 0; n < count; ++n) WordMoves(sums[n], Bpp, Translucent, moves[n]);
}

template <int Bpp, bool Translucent>
void Start(const BlockStats* stats, int count, int inset, std::uint64_t* words)
{
    for (int n = 0; n < count; ++n) {
        // The colours go in the upper half of the word and the lower half starts as 0.
        words[n] = static_cast<std::uint64_t>(FastColors::StartColors<Translucent>(Bpp == 0 ? 4 : 8, inset, stats[n]))
                   << 32;
    }
}

// Recomputes colours from the moves and the word's present colours, keeping its lower 32 bits.
template <bool Translucent>
void Refit(const FitMoves* moves, int count, std::uint64_t* words)
{
    for (int n = 0; n < count; ++n) {
        // Only every second word is touched: moves[3] belongs to words[6].
        std::uint64_t& word = words[2 * n];
        const std::uint32_t colors = FastColors::RefitColors<Translucent>(moves[n], static_cast<std::uint32_t>(word >> 32));
        word = static_cast<std::uint64_t>(colors) << 32 | (word & 0xFFFFFFFFu);
    }
}

// Where both indices occur, the word width comes before translucency, but for bands translucency
// comes before Moments. The entries are positional and must keep the order of the struct's
// members.
const FastEncodeKernels PORTABLE = {
    "portable",
    {Stats<4>, Stats<8>},
    {Modulate4<false>, Modulate4<true>},
    {Modulate2<false>, Modulate2<true>},
    {Unstored<false>, Unstored<true>},
    {{Band<false, false>, Band<false, true>}, {Band<true, false>, Band<true, true>}},
    ProjectBand,
    {{Words<4, false>, Words<4, true>}, {Words<8, false>, Words<8, true>}},
    {{Moves<0, false>, Moves<0, true>}, {Moves<1, false>, Moves<1, true>}},
    {{Start<0, false>, Start<0, true>}, {Start<1, false>, Start<1, true>}},
    {Refit<false>, Refit<true>},
};

}  // namespace

const FastEncodeKernels& PortableFastEncodeKernels()
{
    return PORTABLE;
}

const FastEncodeKernels& BestFastEncodeKernels()
{
    // The widest set is tried first; a null pointer means that set can't be used, and the portable
    // one always remains.
    if (const FastEncodeKernels* kernels = Avx2FastEncodeKernels()) return *kernels;
    if (const FastEncodeKernels* kernels = Sse2FastEncodeKernels()) return *kernels;
    return PORTABLE;
}

}  // namespace Internal
}  // namespace Ostrel
