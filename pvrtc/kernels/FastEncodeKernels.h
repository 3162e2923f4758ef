#pragma once

// Internal to the codec: the inner loops of the fast encoder
// (pvrtc/optimize/FastEncoder.cpp), a kernel set of its own beside the
// exact codec's and the hardware decoder's, chosen the same way. The encoder
// also calls the hardware decoder's kernels (HardwareKernels.h) for what a
// GPU shows: colours, upscaled rows, weights and decoded pixels.
//
// Every loop works on local rows of a strip (see FastEncoder.cpp): pixels
// of 4 bytes, channels c0, c1, c2 in the order of the hardware kernels'
// output (blue, green, red or red, green, blue) and alpha c3; upscaled rows
// and weight entries as HardwareKernels.h lays them out. Word i of a local
// row covers pixel columns bw i to bw i + bw - 1 (bw: 4 at 4 bpp, 8 at 2 bpp).
//
// Errors, in every loop alike:
//   opaque:      (t0 - d0)^2 + (t1 - d1)^2 + (t2 - d2)^2
//   translucent: sum over c of ((tc ta) >> 5 - (dc da) >> 5)^2 + (8 (ta - da))^2
// for a target pixel t and a decoded one d: the colours weighed by alpha on
// a scale close to that of the alpha term, small enough for 32-bit sums
// over a word.
//
// Every set gives the same results; the portable one runs anywhere and is
// the model that the vector sets follow.

#include <cstddef>
#include <cstdint>

namespace Ostrel {
namespace Internal {

// Per-channel statistics of one word's pixels (channels c0 .. c3).
struct BlockStats {
    std::int32_t sum[4];
    std::int32_t cross[6];  // sums of products: c0 c1, c0 c2, c0 c3, c1 c2, c1 c3, c2 c3
    std::uint8_t minimum[4];
    std::uint8_t maximum[4];
};

// A word's modulation as its pixel rows add to it, for the word in mode 0
// and in mode 1: the modulation word (byte r: the codes of pixel row r) and
// the error of its pixels.
struct ModulationWord {
    std::uint32_t bits[2];
    std::uint32_t error[2];
};

// One pixel row's share of the 2 bpp modulation of a word: the direct bits
// (byte r of a mode 0 word) and their error; the stored values of the
// interpolated mode (byte r of a mode 1 word whose unstored pixels take the
// mean of their four neighbours) and the error of its stored pixels.
struct Modulation2Row {
    std::uint32_t directError;
    std::uint32_t storedError;
    std::uint8_t direct;
    std::uint8_t stored;
};

// The least-squares sums of a word being refitted, over the pixels it
// reaches: for each, f its bilinear weight (bw - |dx| along the row times
// 4 - |dy| down the column, from the word's colour position), w and wa its
// colour and alpha modulation weights out of 8, r = target - decoded per
// channel and o whether its colour counts (1; for translucent pictures 0
// where the pixel is punched through or its alpha below 64):
//   u[c] = sum f (8 - w) r[c] o,  v[c] = sum f w r[c] o   (c < 3)
//   u[3] = sum f (8 - wa) r[3],   v[3] = sum f wa r[3]     (punched through: 0)
//   m[0..2] = sum f^2 o ((8 - w)^2, (8 - w) w, w^2)
//   m[3..5] = sum f^2 ((8 - wa)^2, (8 - wa) wa, wa^2)   (punched through: 0)
// Opaque pictures leave u[3], v[3] and m[3..5] at 0.
struct FitRow {
    std::int32_t u[4];
    std::int32_t v[4];
    std::int32_t m[6];
    std::int32_t unused[2];
};

// m[0..2] of a fit row from the sums of f^2 o, f^2 o w and f^2 o w^2.
inline void SetColourMoments(FitRow& out, std::int32_t ones, std::int32_t weights, std::int32_t squares)
{
    out.m[0] = 64 * ones - 16 * weights + squares;
    out.m[1] = 8 * weights - squares;
    out.m[2] = squares;
}

// The moves of a word's colours A and B (8-bit scale, in eighths) that its
// sums ask for, per channel c: for each set of moments (colours m[0..2]
// with channels 0 to 2; alpha m[3..5] with channel 3, translucent only)
// uu, uv, vv, with a ridge ((uu + vv) >> 10) + 1 added to uu and vv (it
// keeps colours that the pixels do not settle where they are) and det =
// uu vv - uv^2 (positive):
//   a[c] = (vv u[c] - uv v[c]) S / det,  b[c] = (uu v[c] - uv u[c]) S / det
// rounded towards zero and clamped to +-MOVE_LIMIT, S = 2^10 at 4 bpp and
// 2^11 at 2 bpp (8 times the bilinear weights' sum, times 8 for eighths).
// Opaque words' alpha moves are 0.
struct FitMoves {
    std::int32_t a[4];
    std::int32_t b[4];
};

// Past this, any move takes a colour in eighths (0 to 2040) to the same end.
constexpr int MOVE_LIMIT = 4096;

// The moves of one word, in 64-bit integers (the model of every set).
inline void WordMoves(const FitRow& s, int bpp, bool translucent, FitMoves& out)
{
    const std::int64_t scale = bpp == 0 ? 1 << 10 : 1 << 11;
    out = FitMoves{};
    for (int set = 0; set < (translucent ? 2 : 1); ++set) {
        std::int64_t uu = s.m[3 * set], uv = s.m[3 * set + 1], vv = s.m[3 * set + 2];
        const std::int64_t ridge = ((uu + vv) >> 10) + 1;
        uu += ridge;
        vv += ridge;
        const std::int64_t det = uu * vv - uv * uv;
        for (int c = set == 0 ? 0 : 3; c < (set == 0 ? 3 : 4); ++c) {
            const std::int64_t a = (vv * s.u[c] - uv * s.v[c]) * scale / det;
            const std::int64_t b = (uu * s.v[c] - uv * s.u[c]) * scale / det;
            out.a[c] = static_cast<std::int32_t>(a < -MOVE_LIMIT ? -MOVE_LIMIT : a > MOVE_LIMIT ? MOVE_LIMIT : a);
            out.b[c] = static_cast<std::int32_t>(b < -MOVE_LIMIT ? -MOVE_LIMIT : b > MOVE_LIMIT ? MOVE_LIMIT : b);
        }
    }
}

// The sums are gathered down the columns first: a band is the 4 pixel rows
// between the colour rows of word rows y and y + 1 (4y + 2 to 4y + 5), all
// of them mixing the colours of those two rows; each adds its rows weighed
// 4, 3, 2, 1 to the column sums of word row y and 0, 1, 2, 3 to those of
// y + 1 (the squares of those for the sums of squared weights). Column sums
// keep pixels in groups of 4 (columns 4g to 4g + 3), values of pixels 2k and
// 2k + 1 side by side:
//   q1[16], q2[16]: lane 8k + 2c + j for channel c of pixel 2k + j:
//     q1 = r o and q2 = w r o for colours, (8 - wa) r and wa r for alpha
//     (opaque: 0);
//   m1[16]: lane 8k + 2i + j for quantity i of pixel 2k + j: opaque w, w^2,
//     0, 0; translucent o, o w, o w^2, (8 - wa)^2;
//   m2[8]: lane 4k + 2i + j: translucent (8 - wa) wa, wa^2; opaque 0.
// Each sum stays within 16 bits.
struct ColumnGroup {
    std::int16_t q1[16];
    std::int16_t q2[16];
    std::int16_t m1[16];
    std::int16_t m2[8];
};

struct FastEncodeKernels {
    const char* name;

    // Statistics of `count` words whose 4 pixel rows start at pixels, pixels
    // + stride, ... (their first pixel). Index 0: 4 bpp, 1: 2 bpp.
    void (*stats[2])(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats);

    // 4 bpp modulation of pixel row `row` (0 to 3) of `count` words: colours
    // from the two upscaled rows that it mixes with weights w0 and w1 (as in
    // the hardware blend: w0 + w1 = 4, w1 from 0 to 3), targets `pixels`;
    // the codes put into byte `row` of each word's bits (0 there before, so
    // that a vector set may add them), their errors added to its errors.
    // Index 0, opaque: mode 0 only, each pixel the code
    // nearest to its projection on the line between its colours (bits[0]
    // only; the errors and bits[1] left as they are); 1, translucent: in
    // each mode the code of the smallest error (the lowest of equal ones).
    // A vector set may read the colours and targets of one word past an
    // odd count's last (the rows' room), and write nothing for it.
    void (*modulate4[2])(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                         const unsigned char* pixels, int row, int count, ModulationWord* words);

    // 2 bpp modulation of one pixel row (row `row` of its word row, 0 to 3)
    // of `count` words, as modulate4: per pixel the best of the weights 0
    // and 8 and the best of 0, 3, 5, 8 (where the pixel is (0, 0) of its
    // word: of 0 and 8 again; the lowest of equal errors); the raw row that
    // the interpolated mode gives (as HardwareKernels.h's raw2: the latter
    // weight where lx + row is even, HW_MEAN_OF_FOUR elsewhere) to raw[x],
    // a byte a pixel; per word its Modulation2Row, the stored pixels being
    // those with lx + row even. Index: 0 opaque, 1 translucent.
    void (*modulate2[2])(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                         const unsigned char* pixels, int row, int count, unsigned char* raw, Modulation2Row* rows);

    // The error of each word's pixels with lx + row odd (2 bpp words, pixel
    // row `row` of their word row) in the interpolated mode: each decoded,
    // colours as modulate2, at the mean of the raw bytes left and right of
    // it in its raw row `raw` and at it in the rows above and below (up,
    // down), (l + r + u + d + 2) >> 2, all stored weights as modulate2 leaves
    // them; against `pixels`; added to each word's error[1]. Raw rows from
    // the first word's first pixel, with one byte before it. Index: 0
    // opaque, 1 translucent.
    void (*unstored[2])(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                        const unsigned char* raw, const unsigned char* up, const unsigned char* down,
                        const unsigned char* pixels, int row, int count, ModulationWord* words);

    // One band's part of the column sums, groups 0 to count - 1: targets
    // pixels[k], decoded pixels decoded[k] and weight entries entries[k] of
    // its rows k = 0 to 3 (from column 0). Adds to own[], sets below[]:
    // every sum, or q1 and q2 alone (the moments m1 and m2 depend on the
    // weights and targets only, the same for both refits). Index
    // [translucent][moments]: 0 opaque, 1 translucent; 0 q1 and q2, 1 all.
    void (*band[2][2])(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
                       const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below);

    // The first band of opaque 4 bpp words, whose weights are not chosen
    // yet: as `band`, each pixel's weight chosen on the way as modulate4
    // (opaque) chooses it against the colours of the upscaled rows of word
    // rows y (`first`) and y + 1 (`second`), mixed for the band's rows with
    // weights 4 and 0, 3 and 1, 2 and 2, 1 and 3; the weight entries of the
    // chosen codes written to entries[k]. Pixel columns from 0.
    void (*projectBand)(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                        std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below);

    // The sums of words first, first + step, ... (count of them) from a word
    // row's column sums (groups from column 0): q1 and q2 from `columns`,
    // m1 and m2 from `moments`. Index [bpp][translucent], bpp 0: 4 bpp, 1:
    // 2 bpp.
    void (*words[2][2])(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count,
                        FitRow* sums);

    // The moves of `count` words from their sums (sums[n] to moves[n]).
    // Index [bpp][translucent].
    void (*moves[2][2])(const FitRow* sums, int count, FitMoves* moves);

    // The start colours of `count` words from their statistics (stats[n]),
    // each mean moved `inset` / 32 of the way to its extremes as
    // FastColors::StartColors works them out: words[n] gets the colour half
    // in its high 32 bits, a zero modulation below. Index [bpp][translucent].
    void (*start[2][2])(const BlockStats* stats, int count, int inset, std::uint64_t* words);

    // The refitted colours of words[0], words[2], ... (count of them) in
    // place, each from its colour half and its moves (moves[n] for
    // words[2n]) as FastColors::RefitColors works them out; the modulation
    // kept. Index: 0 opaque, 1 translucent.
    void (*refit[2])(const FitMoves* moves, int count, std::uint64_t* words);
};

const FastEncodeKernels& PortableFastEncodeKernels();
const FastEncodeKernels* Sse2FastEncodeKernels();
const FastEncodeKernels* Avx2FastEncodeKernels();

// The widest set this processor runs.
const FastEncodeKernels& BestFastEncodeKernels();

}  // namespace Internal
}  // namespace Ostrel
