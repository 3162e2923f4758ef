#pragma once

// Internal to the optimising encoders: the modulation of 2 bpp words, whose
// filled pixels read the stored pixels around them.

#include <cstdint>

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// The modulation, mode and fill of 2 bpp word (x, y) from the error of each
// of its pixels at every weight, against the stored pixels around it as
// they are now (each stored weight chosen again `sweeps` times with the
// others held; fills: bit f for each Fill tried; directOnly: mode 0 alone);
// written to the texture's next modulation.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Choose2Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, const std::int64_t (*errors)[9],
                bool directOnly, int sweeps, unsigned fills);

// As Choose2Bpp, from the stored weights just outside the word (outside:
// rows -1 to 4 and columns -1 to 8, as OutsideWeights2Bpp gives them) to
// `modulation` and `mode`; returns the word's pixels' error with it. The
// error of pixel p at weight w: errors[p * PIXEL_STRIDE + w * WEIGHT_STRIDE]
// (instances: 64-bit errors, 9 a pixel; 32-bit errors in rows of
// REACH_LANES_2BPP a weight, each pixel's and their sums below 2^31).
template <typename Error, int PIXEL_STRIDE, int WEIGHT_STRIDE>
Error ChooseModulation2Bpp(const int outside[6][10], const Error* errors, bool directOnly, int sweeps, unsigned fills,
                           std::uint32_t& modulation, std::uint8_t& mode);

// Lanes of the reached pixels of a 2 bpp word in the refining search's
// tables of errors (Refine2Bpp.cpp).
constexpr int REACH_LANES_2BPP = (Texture<8, false>::REACH_PIXELS + 7) & ~7;

// The weights of the stored pixels just outside 2 bpp word (x, y) as they
// are now, rows -1 to 4 and columns -1 to 8 (0 at the word's own and at
// the filled pixels).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void OutsideWeights2Bpp(const Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, int outside[6][10]);

// The weights of word (x, y)'s pixels from the texture's modulation (next:
// from the modulation and modes being chosen, nextModulation and nextModes).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SetPixelWeights2Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, bool next = false);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
