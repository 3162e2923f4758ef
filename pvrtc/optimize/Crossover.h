#pragma once

// Internal to the optimising encoders, a step between two textures of one
// picture that were searched from different starts: each word takes the
// other texture's colours (and its own mode chosen again) wherever that
// lowers the decoded error of every pixel its colours reach, each pixel at
// its best code. The two textures' words are each good where the other is
// not (one texture's colours set further apart suit the noisy words, the
// other's the calm ones), so the texture that takes the better of both
// word by word decodes better than either.

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// One pass over every word, a phase at a time (textures of 3 words a side
// or more, at 2 bpp opaque ones; others are left as they are). other: the
// other texture's words as Texture::Keep keeps them. At 4 bpp leaves each
// word's mode at its best for the colours it keeps, the codes to be chosen
// again after it; at 2 bpp it reads the pixels' weights as well and leaves
// each word's modulation and its pixels' weights chosen for its colours.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CrossoverPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const KeptWords& other);

// The same by groups of 2 x 2 words from the words at (offset, offset),
// each group taking the other texture's four words at once where the
// pixels they reach decode better with them (4 bpp textures of 4 words a
// side or more): where the words of one texture fit each other, a single
// word of the other among them rarely does better, and its group may.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CrossoverGroupsPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const KeptWords& other, int offset);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
