#pragma once

// Internal to the optimising encoders: the choice of every pixel's weight
// (and every word's mode, and at 2 bpp its fill) for the colours as they are.

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// How a modulation pass sees the colours.
//   Hard: the stored colours as the hardware decodes them, the level's own
//     weights (the texture's modulation).
//   Soft: the unrounded colours in the linear model, the level's own weights.
//   Free: the unrounded colours, any weight 0 to 8 per pixel: an easier
//     problem whose solution starts the others off.
enum class View { Hard, Soft, Free };

// Every weight of every pixel tried against the colours as the view shows
// them; at 4 bpp each word takes the mode of the smaller total, at 2 bpp the
// mode, fill and stored weights (directOnly: mode 0 only, each pixel on its
// own).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Modulate(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, View view, bool directOnly);

// Whether Modulate in the view is one pass over the words, each word
// reading the colours of the 3 x 3 words around it and the picture alone and
// writing its own pixels' weights and its own modulation and mode alone
// (every view at 4 bpp, Free at 2 bpp): then ModulateWordAt on every word,
// in any order, gives the same texture.
template <int BLOCK_WIDTH>
constexpr bool ModulatesWordByWord(View view)
{
    return BLOCK_WIDTH == 4 || view == View::Free;
}

// Modulate's choice for word (x, y) alone, where ModulatesWordByWord.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ModulateWordAt(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, View view);

// Every pixel's weight from the texture's modulation and modes.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void WeightsFromModulation(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
