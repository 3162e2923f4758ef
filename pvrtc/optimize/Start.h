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

// One sweep over the four phases turning the start's colours about: each
// word's A and B exchanged where the way from A to B points against the
// words around it. Each start's axis takes its sign from its own widest
// channel, which on noisy textures (a normal map's red and green) changes
// from word to word; the decoder's interpolation of A and of B then mixes
// one word's dark end with the next one's light end, and the weights the
// first rounds choose for that leave the search a texture it does not
// climb out of.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void OrientColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
