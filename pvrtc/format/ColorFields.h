#pragma once

// Where the channels of colours A and B sit in a word's colour half (bits
// 32-63 of the 64-bit word, the packet's colorData): the one description of
// the colour-field layout that the packet's getters and setters, the
// kernels' widening loops and the hardware decoder all read.
//
//   bit  0      mode flag (punch-through at 4 bpp, interpolated modulation at 2 bpp)
//   bits 1-14   colour A    opaque:      red 9-13, green 4-8, blue 0-3
//                           translucent: alpha 11-13, red 7-10, green 3-6, blue 0-2
//   bit  15     colour A opaque flag
//   bits 16-30  colour B    opaque:      red 10-14, green 5-9, blue 0-4
//                           translucent: alpha 12-14, red 8-11, green 4-7, blue 0-3
//   bit  31     colour B opaque flag
//
// Channel positions below count from the first bit of the colour's own field.

namespace Ostrel {
namespace Data {

struct ChannelField {
    unsigned shift;
    unsigned bits;  // 0: the channel is not stored (opaque alpha)

    constexpr unsigned Mask() const { return (1u << bits) - 1; }
    constexpr unsigned Get(unsigned color) const { return (color >> shift) & Mask(); }
    constexpr unsigned Put(unsigned value) const { return (value & Mask()) << shift; }
};

struct ColorFields {
    ChannelField alpha;
    ChannelField red;
    ChannelField green;
    ChannelField blue;
};

constexpr ColorFields COLOR_A_OPAQUE = {{0, 0}, {9, 5}, {4, 5}, {0, 4}};
constexpr ColorFields COLOR_A_TRANSLUCENT = {{11, 3}, {7, 4}, {3, 4}, {0, 3}};
constexpr ColorFields COLOR_B_OPAQUE = {{0, 0}, {10, 5}, {5, 5}, {0, 5}};
constexpr ColorFields COLOR_B_TRANSLUCENT = {{12, 3}, {8, 4}, {4, 4}, {0, 4}};

}  // namespace Data
}  // namespace Ostrel
