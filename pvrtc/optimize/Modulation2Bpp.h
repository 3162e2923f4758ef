#pragma once

// Internal to the optimising encoders: the modulation of 2 bpp words.
//
// A word of mode 0 stores 1 bit a pixel (weight 0 or 8) at bit 8 ly + lx. A
// word of mode 1 stores 2 bits (weights 0, 3, 5, 8) for the pixels with
// lx + ly even, at bit 2 (4 ly + lx / 2); pixel (0, 0) keeps only bit 1 (bit
// 0 says how the others are filled) and weighs 0 or 8, and when bit 0 is set
// pixel (4, 2) likewise keeps only bit 21 (bit 20 is flag F). Every other
// pixel of a mode 1 word takes the rounded mean of its neighbours' weights,
// read from whichever word holds each neighbour under that word's own mode:
// all four when bit 0 is clear, above and below when F is set, left and
// right otherwise.

#include <cstdint>

#include "pvrtc/optimize/HardwareModel.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

constexpr int WORD_WIDTH_2BPP = 8;

// The modulation of every word of a level, row by row.
struct ModulationView {
    const std::uint32_t* modulation;
    const std::uint8_t* modes;
    int wordsX;
    int wordsY;
};

inline Fill FillOf(std::uint32_t modulation)
{
    if ((modulation & 1) == 0) return Fill::Mean;
    return (modulation >> 20 & 1) != 0 ? Fill::Vertical : Fill::Horizontal;
}

// True for the pixels of a mode 1 word that store a value.
inline bool Stores(int lx, int ly) { return ((lx + ly) & 1) == 0; }

// True for a stored pixel that keeps only one bit (worth 0 or 8).
inline bool KeepsOneBit(std::uint32_t modulation, int lx, int ly)
{
    return (lx == 0 && ly == 0) || (lx == 4 && ly == 2 && (modulation & 1) != 0);
}

// Bit position of a mode 1 stored pixel's 2-bit value.
inline int StoredShift(int lx, int ly) { return 2 * (4 * ly + lx / 2); }

// Weight of a pixel whose value its word stores: any pixel of a mode 0
// word, those with lx + ly even of a mode 1 word.
inline int StoredWeight(std::uint32_t modulation, bool mode, int lx, int ly)
{
    if (!mode) return (modulation >> (8 * ly + lx) & 1) != 0 ? 8 : 0;
    const int shift = StoredShift(lx, ly);
    if (KeepsOneBit(modulation, lx, ly)) return (modulation >> (shift + 1) & 1) != 0 ? 8 : 0;
    return WEIGHTS_2BPP[modulation >> shift & 3];
}

// Weight of the stored pixel at pixel column x, row y of the level (wrapped).
inline int StoredWeightAt(const ModulationView& view, int x, int y)
{
    const int width = view.wordsX * WORD_WIDTH_2BPP;
    const int height = view.wordsY * 4;
    x &= width - 1;
    y &= height - 1;
    const int word = (y >> 2) * view.wordsX + (x >> 3);
    return StoredWeight(view.modulation[word], view.modes[word] != 0, x & 7, y & 3);
}

// Rounded means of the neighbours' weights.
inline int FillWeight(Fill fill, int left, int right, int up, int down)
{
    switch (fill) {
    case Fill::Mean: return (left + right + up + down + 2) >> 2;
    case Fill::Vertical: return (up + down + 1) >> 1;
    case Fill::Horizontal: return (left + right + 1) >> 1;
    }
    return 0;
}

// Weight of pixel (lx, ly) of word (wx, wy).
inline int PixelWeight2Bpp(const ModulationView& view, int wx, int wy, int lx, int ly)
{
    const int word = wy * view.wordsX + wx;
    const std::uint32_t modulation = view.modulation[word];
    const bool mode = view.modes[word] != 0;
    if (!mode || Stores(lx, ly)) return StoredWeight(modulation, mode, lx, ly);
    const int x = wx * WORD_WIDTH_2BPP + lx;
    const int y = wy * 4 + ly;
    return FillWeight(FillOf(modulation), StoredWeightAt(view, x - 1, y), StoredWeightAt(view, x + 1, y),
                      StoredWeightAt(view, x, y - 1), StoredWeightAt(view, x, y + 1));
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
