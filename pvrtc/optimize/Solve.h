#pragma once

// Internal to the optimising encoders: the least-squares solve of the
// unrounded colours for the current weights.
//
// The decoded colour of every pixel is linear in colours A and B of its four
// words, given its weight: (33 / (32 WEIGHT_SUM)) * sum over the words of
// bilinear share * ((8 - weight) A + weight B), alpha likewise with 17 /
// (8 WEIGHT_SUM). With the weights held, fitting all colours to the picture
// is one sparse least-squares problem: each word's colours couple to the 3 x
// 3 words around it. It is solved on the unrounded colours (1/256 of a
// level) by over-relaxed block Gauss-Seidel sweeps in the four word phases,
// each word solving its own 2 x 2 block of A and B per channel. Integer
// arithmetic throughout, so every machine, thread count and order gives the
// same bytes.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// The least-squares system of one word's colours against the words around
// it, for one set of pixel weights: couple[n] holds the sums over the shared
// pixels of A-A, A-B and B-B products of the two words' shares, for the 3 x 3
// words around (index 3 * (dy + 1) + dx + 1, the word itself 4).
struct Coupling {
    std::int32_t couple[9][3];
};
// The sums of one cell of pixels that share four words, corners 0 to 3:
// per pair of corners u <= v (0-0, 0-1, 0-2, 0-3, 1-1, 1-2, 1-3, 2-2, 2-3,
// 3-3) the A-A, A-B and B-B products (alpha apart where translucent), and
// each corner's right-hand sides (32 bits hold an opaque cell's).
template <bool TRANSLUCENT>
struct CellSystem {
    using Right = std::conditional_t<TRANSLUCENT, std::int64_t, std::int32_t>;
    std::int32_t color[10][3];
    std::int32_t alpha[TRANSLUCENT ? 10 : 1][3];
    Right right[4][2][TRANSLUCENT ? 4 : 3];
};
// The damped inverse of a word's own 2 x 2 block: delta = (m * residual) >> shift.
struct BlockInverse {
    std::int64_t aa, ab, bb;
    int shift;
};

template <int BLOCK_WIDTH, bool TRANSLUCENT>
class ColorSolve {
public:
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;

    explicit ColorSolve(const Tex& texture);

    // The system of every word for the texture's current weights.
    void Build(const Tex& texture);
    // One over-relaxed step of every word of one phase towards the solution,
    // the words around held.
    void RelaxPhase(Tex& texture, int phase) const;

private:
    CellSystem<TRANSLUCENT> SumCellOpaque(const Tex& tex, int x, int y) const;
    CellSystem<TRANSLUCENT> SumCellTranslucent(const Tex& tex, int x, int y) const;
    void Couple(const Tex& tex, int x, int y);
    void Relax(Tex& tex, int x, int y) const;

    // A cell pixel's (fy * BLOCK_WIDTH + fx) share of each corner, and the
    // products of the shares of each pair of corners u <= v.
    alignas(32) std::int16_t cellShares[4][Tex::BLOCK_PIXELS];
    alignas(32) std::int16_t cellPairs[10][Tex::BLOCK_PIXELS];
    std::int32_t cellShareTotals[4] = {};  // over the cell's pixels
    std::int32_t cellPairTotals[10] = {};

    std::vector<CellSystem<TRANSLUCENT>> cells;  // per cell, by the word at its first corner
    std::vector<Coupling> coupling;              // per word: colour (alpha-weighted when translucent)
    std::vector<Coupling> alphaCoupling;
    std::vector<BlockInverse> inverse;
    std::vector<BlockInverse> alphaInverse;
    std::vector<std::int64_t> right;  // per word: [e][c] of the right-hand sides
};

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
