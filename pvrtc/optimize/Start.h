#pragma once

// Internal to the optimising encoders, the first stage: every word's
// unrounded colours A and B from the pixels it reaches, before any weight
// is known.

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// Sets texture.fine of every word: colours A and B around the tent-weighted
// mean of the pixels the word reaches (the low-pass the decoder's
// interpolation stands for), apart along the principal axis of those pixels
// by the spread of the word's own pixels.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void StartColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
