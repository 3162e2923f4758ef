#pragma once

// Internal to the optimising encoders, the last stage: the stored colours
// searched by the exact decoded error, a word at a time.

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// One pass over every word, a phase at a time. pairs: each channel's pair of stored levels chosen with the
// weights held (PairWord); otherwise moves of the stored colours (opaque
// 2 bpp: pairs, of which the moves with the weights held are a subset;
// opaque 4 bpp: `rounds` and `joint` as MoveColorsOpaque4Bpp takes them).
// after: null, or work on every word as if after the pass (ForPhases).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SearchPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, bool pairs, int rounds, bool joint,
                const WordWork* after = nullptr);

// With the pixels' weights held, the channels decode apart: each channel's
// pair of stored levels of colours A and B is chosen among the 3 x 3 around
// the current ones by the exact decoded error of the pixels the word
// reaches (translucent: alpha first, which settles each colour's precision
// by its own rounding; colours weighed by the decoded alpha).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PairWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y);

// Moves of the word's stored colours, one level of a channel at a time (of
// one colour or of both), and the other precision of a translucent colour,
// each kept when the pixels it reaches decode better: at 4 bpp with every
// pixel's code chosen again in its word's mode, at 2 bpp with the weights
// held.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y);

// MoveColors for opaque 4 bpp words: every move changes one channel of A, B
// or (joint) both by a level, so each reached pixel keeps its error per code
// and channel, and a move recomputes only its own channel before the best
// code. Up to `rounds` rounds of every move, while one helps.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveColorsOpaque4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y, int rounds, bool joint);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
