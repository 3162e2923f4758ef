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
// each word solving its own 2 x 2 block of A and B per channel (see
// ColorSolve for the windows it works in). Integer
// arithmetic throughout, so every machine, thread count and order gives the
// same bytes.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "pvrtc/optimize/Texture.h"
#include "pvrtc/threading/OrderedTasks.h"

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
// the A-A, A-B and B-B products (alpha apart where translucent), each per
// pair of corners u <= v (0-0, 0-1, 0-2, 0-3, 1-1, 1-2, 1-3, 2-2, 2-3,
// 3-3; two more lanes unused, so that the sums go four at a time), and
// each colour's and channel's right-hand sides per corner (32 bits hold an
// opaque cell's).
constexpr int CELL_PAIR_LANES = 12;
// Alpha's products, which only translucent cells hold (an opaque cell's
// base is empty and takes no room).
template <bool TRANSLUCENT>
struct CellAlpha {
    std::int32_t alpha[3][CELL_PAIR_LANES];
};
template <>
struct CellAlpha<false> {};
template <bool TRANSLUCENT>
struct CellSystem : CellAlpha<TRANSLUCENT> {
    using Right = std::conditional_t<TRANSLUCENT, std::int64_t, std::int32_t>;
    static constexpr int PAIR_LANES = CELL_PAIR_LANES;
    std::int32_t color[3][PAIR_LANES];
    Right right[2][TRANSLUCENT ? 4 : 3][4];
};
// The damped inverse of a word's own 2 x 2 block: delta = (m * residual) >> shift.
struct BlockInverse {
    std::int64_t aa, ab, bb;
    int shift;
};

// The system of one word: its couplings (colour, alpha-weighted when
// translucent; alpha apart), its blocks' inverses and its right-hand sides
// ([e][c]).
template <bool TRANSLUCENT>
struct WordSystem {
    Coupling color;
    BlockInverse colorInverse;
    std::int64_t right[8];
    Coupling alpha[TRANSLUCENT ? 1 : 0];
    BlockInverse alphaInverse[TRANSLUCENT ? 1 : 0];
};

// The solve works on windows of words: tiles of TILE x TILE words with a
// halo of HALO words around, on a schedule fixed by the texture's shape.
// Each window takes the unrounded and stored colours of its words from the
// texture, solves and rounds them on its own (the halo's outer ring held,
// and the words of tiles already solved in the round, which are final),
// and gives back those of its tile. The tiles go in four passes by the
// parity of their column and row, so that no window reads a tile that
// another is writing (a tile starts once the tiles around it of earlier
// passes are done, not when the whole pass before it is); a texture that
// fits one tile in a direction is one window that wraps around in it, with
// no halo, and a texture that fits one tile is solved whole.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class ColorSolve {
public:
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    static constexpr int TILE = 32;
    static constexpr int HALO = 4;

    explicit ColorSolve(const Tex& texture);
    ~ColorSolve();
    ColorSolve(const ColorSolve&) = delete;
    ColorSolve& operator=(const ColorSolve&) = delete;

    // One round's solve of every word's unrounded colours for the texture's
    // current weights: `sweeps` over-relaxed sweeps of the four phases; then
    // when `round`, each word rounded to its nearest stored colours. Then,
    // if `after` is given, after on every word, tile by tile in the same
    // ordered tasks: a tile's once the tile and the 8 around it are solved,
    // so that its words and their neighbours are final and no window still
    // to come reads its pixels. `after` may read the 3 x 3 words around its
    // word and the picture and write its word's own pixels' weights,
    // modulation and mode: the bytes are those of the whole solve first.
    void Run(Tex& texture, int sweeps, bool round, const WordWork* after = nullptr);

private:
    struct Window;

    void SolveWindow(Tex& texture, Window& window, int tileX, int tileY, int pass, int sweeps, bool round) const;
    void BuildWindow(const Tex& texture, Window& window) const;
    static WordSystem<TRANSLUCENT> SystemOf(const CellSystem<TRANSLUCENT>* const cells[4]);
    void SumCell(const Tex& texture, int x, int y, CellSystem<TRANSLUCENT>& cell) const;
    void SumCellOpaque(const Tex& tex, int x, int y, CellSystem<TRANSLUCENT>& cell) const;
    void SumCellTranslucent(const Tex& tex, int x, int y, CellSystem<TRANSLUCENT>& cell) const;
    void RelaxPhase(const Tex& texture, Window& window, int phase, int sweep) const;
    void RollSweep(const Tex& texture, Window& window, int sweep) const;
    static void MarkNeeded(Window& window, int firstX, int endX, int firstY, int endY, int sweeps);
    static void Relax(Window& window, int lx, int ly, const WordSystem<TRANSLUCENT>& system);

    int tileWidth;   // words
    int tileHeight;
    int tilesX;
    int tilesY;

    // A cell pixel's (fy * BLOCK_WIDTH + fx) share of each corner, and the
    // products of the shares of each pair of corners u <= v.
    alignas(32) std::int16_t cellShares[4][Tex::BLOCK_PIXELS];
    alignas(32) std::int16_t cellPairs[10][Tex::BLOCK_PIXELS];
    std::int32_t cellShareTotals[4] = {};  // over the cell's pixels
    alignas(16) std::int32_t cellPairTotals[CELL_PAIR_LANES] = {};  // the unused lanes as pair 9

    // The order of the tiles and the windows' working space, one for each
    // thread.
    OrderedTasks tasks;
    std::vector<std::unique_ptr<Window>> windows;
};

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
