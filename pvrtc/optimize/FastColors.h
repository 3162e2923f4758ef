#pragma once

// Internal to the fast encoder: its colours in fixed point on the 8-bit
// scale (eighths), the stored levels they round to, how they pack into a
// word's colour half, and the two per-word colour steps, the start colours
// from a word's pixel statistics and the least-squares refit from its sums.

#include <cstdint>

#include "pvrtc/format/ColorFields.h"
#include "pvrtc/kernels/FastEncodeKernels.h"

namespace Ostrel {
namespace Internal {
namespace FastColors {

// Levels: the stored codes of each kind of channel and their values.

// Fixed-point values on the 8-bit scale, in eighths: 0 to MAX_EIGHTHS.
constexpr int MAX_EIGHTHS = 8 * 255;

// The 8-bit value that a flat area of one stored colour level decodes to
// (the same at 2 and 4 bpp), for colour channels (levels 0 to 31) and alpha
// (0 to 15).
constexpr int ColorEight(int level) { return 8 * level + (level >> 2); }
constexpr int AlphaEight(int level) { return 17 * level; }

// The kinds of stored channel: colour of 5, 4 or 3 bits, alpha of 3 bits.
enum LevelKind { COLOR5, COLOR4, COLOR3, ALPHA3, LEVEL_KINDS };

constexpr int ExpandCode(int code, int kind)
{
    return kind == COLOR5 ? code : kind == COLOR4 ? (code << 1 | code >> 3) : kind == COLOR3 ? (code << 2 | code >> 1) : code << 1;
}

// For each kind, the code whose level lies nearest to each value in eighths
// (the lower of two as near), and the value of each code in eighths.
struct LevelTables {
    unsigned char nearest[LEVEL_KINDS][MAX_EIGHTHS + 1];
    std::int16_t eighths[LEVEL_KINDS][32];
};

constexpr LevelTables MakeLevelTables()
{
    LevelTables t = {};
    const int codes[LEVEL_KINDS] = {32, 16, 8, 8};
    for (int kind = 0; kind < LEVEL_KINDS; ++kind) {
        for (int code = 0; code < codes[kind]; ++code) {
            const int level = ExpandCode(code, kind);
            t.eighths[kind][code] = static_cast<std::int16_t>(8 * (kind == ALPHA3 ? AlphaEight(level) : ColorEight(level)));
        }
        for (int value = 0; value <= MAX_EIGHTHS; ++value) {
            int best = 0;
            for (int code = 1; code < codes[kind]; ++code) {
                const int d = value - t.eighths[kind][code], bestD = value - t.eighths[kind][best];
                if ((d < 0 ? -d : d) < (bestD < 0 ? -bestD : bestD)) best = code;
            }
            t.nearest[kind][value] = static_cast<unsigned char>(best);
        }
    }
    return t;
}

inline constexpr LevelTables LEVELS = MakeLevelTables();

inline int ClampEighths(std::int64_t value)
{
    return static_cast<int>(value < 0 ? 0 : value > MAX_EIGHTHS ? MAX_EIGHTHS : value);
}

// Alpha at or above this (in eighths) is stored as an opaque colour: the
// midpoint between the largest translucent level (14) and 255.
constexpr int OPAQUE_EIGHTHS = 4 * (AlphaEight(14) + 255);

// Where each lane's channel (blue, green, red, alpha: the kernels see every
// picture blue first) of colour A or B, opaque or translucent, lies in a
// word's colour half: colour A's field from bit 1, B's from bit 16.
struct ColorLayout {
    int shift[4];
    unsigned mask[4];  // 0: not stored (opaque alpha)
    int kind[4];
    unsigned flag;     // the colour's opaque bit when opaque, else 0
};

constexpr ColorLayout LayoutOf(const Data::ColorFields& f, int base, bool opaque, bool isB)
{
    const Data::ChannelField lanes[4] = {f.blue, f.green, f.red, f.alpha};
    ColorLayout l = {};
    for (int c = 0; c < 4; ++c) {
        l.shift[c] = base + static_cast<int>(lanes[c].shift);
        l.mask[c] = lanes[c].Mask();
        const int bits = static_cast<int>(lanes[c].bits);
        l.kind[c] = c == 3 ? ALPHA3 : bits == 5 ? COLOR5 : bits == 4 ? COLOR4 : COLOR3;
    }
    l.flag = opaque ? 1u << (isB ? 31 : 15) : 0u;
    return l;
}

// [colour B][opaque]
inline constexpr ColorLayout LAYOUTS[2][2] = {
    {LayoutOf(Data::COLOR_A_TRANSLUCENT, 1, false, false), LayoutOf(Data::COLOR_A_OPAQUE, 1, true, false)},
    {LayoutOf(Data::COLOR_B_TRANSLUCENT, 16, false, true), LayoutOf(Data::COLOR_B_OPAQUE, 16, true, true)},
};

// One colour's field (with its opaque bit) from per-lane targets in eighths.
template <int B, int OPAQUE>
inline std::uint32_t PackColor(const int v[4])
{
    constexpr ColorLayout l = LAYOUTS[B][OPAQUE];
    std::uint32_t field = l.flag;
    for (int c = 0; c < 4; ++c) {
        if (l.mask[c] != 0) field |= static_cast<std::uint32_t>(LEVELS.nearest[l.kind[c]][v[c]]) << l.shift[c];
    }
    return field;
}

template <int B, int OPAQUE>
inline void UnpackColor(std::uint32_t half, int v[4])
{
    constexpr ColorLayout l = LAYOUTS[B][OPAQUE];
    for (int c = 0; c < 4; ++c) v[c] = l.mask[c] != 0 ? LEVELS.eighths[l.kind[c]][half >> l.shift[c] & l.mask[c]] : MAX_EIGHTHS;
}

// The colour half (mode bit 0) of colours A and B from per-lane targets in
// eighths (alpha in lane 3), each rounded to its nearest levels; opaque
// unless translucent colours are allowed and its alpha is below
// OPAQUE_EIGHTHS.
template <bool TRANSLUCENT>
inline std::uint32_t PackColors(const int a[4], const int b[4])
{
    if (!TRANSLUCENT) return PackColor<0, 1>(a) | PackColor<1, 1>(b);
    return (a[3] >= OPAQUE_EIGHTHS ? PackColor<0, 1>(a) : PackColor<0, 0>(a)) |
           (b[3] >= OPAQUE_EIGHTHS ? PackColor<1, 1>(b) : PackColor<1, 0>(b));
}

// The per-lane values in eighths of colours A and B of a colour half.
template <bool TRANSLUCENT>
inline void UnpackColors(std::uint32_t half, int a[4], int b[4])
{
    if (!TRANSLUCENT || (half >> 15 & 1) != 0) {
        UnpackColor<0, 1>(half, a);
    } else {
        UnpackColor<0, 0>(half, a);
    }
    if (!TRANSLUCENT || (half >> 31) != 0) {
        UnpackColor<1, 1>(half, b);
    } else {
        UnpackColor<1, 0>(half, b);
    }
}

// Colours of one word from its pixels' statistics: each channel's mean
// moved towards its minimum (colour A) and its maximum (B) by inset / 32 of
// the way, except that channels whose covariance with the channel of the
// largest range (the lead; ties: the first of green, red, blue, alpha) is
// negative run the other way, from their maximum to their minimum.
template <bool TRANSLUCENT>
std::uint32_t StartColors(int bw, int inset, const BlockStats& s)
{
    constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    const int shift = bw == 4 ? 4 : 5;  // log2 of the word's pixels
    constexpr int ORDER[4] = {1, 2, 0, 3};
    int lead = ORDER[0];
    int range = s.maximum[lead] - s.minimum[lead];
    for (int k = 1; k < CHANNELS; ++k) {
        const int r = s.maximum[ORDER[k]] - s.minimum[ORDER[k]];
        if (r > range) {
            range = r;
            lead = ORDER[k];
        }
    }
    static constexpr int PAIR[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
    int low[4] = {MAX_EIGHTHS, MAX_EIGHTHS, MAX_EIGHTHS, MAX_EIGHTHS};
    int high[4] = {MAX_EIGHTHS, MAX_EIGHTHS, MAX_EIGHTHS, MAX_EIGHTHS};
    const int round = 1 << (shift + 1);
    const int towards = inset << shift;
    for (int c = 0; c < CHANNELS; ++c) {
        // In eighths: ((32 - inset) sum / n + inset extreme) / 4, rounded.
        const int mean = (32 - inset) * s.sum[c] + round;
        const int a = (mean + towards * s.minimum[c]) >> (shift + 2);
        const int b = (mean + towards * s.maximum[c]) >> (shift + 2);
        const bool against = c != lead && (s.cross[PAIR[c][lead]] << shift) < s.sum[c] * s.sum[lead];
        low[c] = against ? b : a;
        high[c] = against ? a : b;
    }
    return PackColors<TRANSLUCENT>(low, high);
}

// The refitted colours of a word from its current colours and the moves
// that its sums ask for.
template <bool TRANSLUCENT>
std::uint32_t RefitColors(const FitMoves& moves, std::uint32_t half)
{
    int eighths[2][4];
    UnpackColors<TRANSLUCENT>(half, eighths[0], eighths[1]);
    for (int c = 0; c < (TRANSLUCENT ? 4 : 3); ++c) {
        eighths[0][c] = ClampEighths(eighths[0][c] + moves.a[c]);
        eighths[1][c] = ClampEighths(eighths[1][c] + moves.b[c]);
    }
    return PackColors<TRANSLUCENT>(eighths[0], eighths[1]);
}

}  // namespace FastColors
}  // namespace Internal
}  // namespace Ostrel
