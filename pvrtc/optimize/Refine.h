#pragma once

// Internal to the optimising encoders, a search stage after the first
// (Search.h) at Best and High: each word's stored colours moved by wider
// steps than the first search takes, with the code of every pixel they
// reach and the word's own mode chosen again as each move is tried, and a
// move kept when the decoded error of all those pixels falls.

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// One pass over every word, a phase at a time, of up to `rounds` rounds of
// moves in each word while one helps (opaque words of textures of 3 words
// a side or more; others are left as they are).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefinePass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int rounds);

// RefinePass of 2 bpp textures (Refine2Bpp.cpp): each word's modulation,
// mode and fill chosen again with each move.
template <bool TRANSLUCENT>
void RefinePass2Bpp(Texture<8, TRANSLUCENT>& texture, int rounds);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
