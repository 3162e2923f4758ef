#pragma once

// Internal to the optimising encoders: the unrounded colours rounded to the
// stored precision.

#include "pvrtc/optimize/Solve.h"
#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// Rounds every word's colours a phase at a time; after each phase the words
// still unrounded make up for it with `makeUp` sweeps of the solve, the
// rounded ones held at their stored colours.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RoundInPhases(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const ColorSolve<BLOCK_WIDTH, TRANSLUCENT>& solve,
                   int makeUp);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
