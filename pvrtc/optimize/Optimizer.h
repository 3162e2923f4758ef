#pragma once

// Internal to the optimising encoders: the state of one texture being
// optimised and the passes over it.
//
// Every word holds colours A and B (unpacked, with their opaque flags) and
// its modulation word; every pixel its current weight.
//
// Every colour is kept unrounded as well (1/256 of a level):
//   - Start: the tent-weighted mean of the pixels each word reaches, with A
//     and B apart along their principal axis by the spread of its own pixels.
//   - Rounds: the least-squares system of all colours for the current
//     weights (each word coupled to the 3 x 3 around it), over-relaxed block
//     sweeps on the unrounded colours, then the weights chosen again: first
//     with any weight per pixel (Free), then with the level's weights
//     against the unrounded colours (Soft), last against the stored colours
//     (Hard), rounded a phase at a time (the schedule's make-up sweeps let
//     the words still unrounded fit themselves to the rounded ones).
//   - Search: each channel's pair of stored levels chosen by the exact
//     decoded error with the weights held; then moves of the stored colours
//     with every reached pixel's code chosen again (opaque 4 bpp: the
//     schedule sets how many rounds of moves and whether both colours move
//     at once).
// Words are updated in four phases by the parity of their column and row:
// words of one phase reach disjoint pixels and read only words of other
// phases, so the result does not depend on the order or the threads that
// work through a phase. All sums are integers.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "pvrtc/WorkerPool.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/optimize/HardwareModel.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// How hard a quality level works. Rounds of each kind (see View), then
// search passes; at least one Hard round.
struct Schedule {
    int freeRounds;    // rounds with any weight per pixel
    int softRounds;    // rounds against the unrounded colours
    int hardRounds;    // rounds against the stored colours
    int sweeps;        // relaxation sweeps of the colour solve in each round
    int makeUp;        // sweeps of the words still unrounded after each phase is rounded
    int pairPasses;    // passes choosing each channel's pair of stored levels with the weights held
    int searchPasses;  // then passes of moves of the stored colours, the weights chosen again
    int resolves;      // then solves again from the stored colours, kept while they decode better
    int resolveRounds; // Soft rounds in each
    int moveRounds;    // rounds of moves in each word of a search pass (opaque 4 bpp), while one helps
    bool jointMoves;   // moves of a channel of both colours at once as well as of one (opaque 4 bpp)
};

// How a modulation pass sees the colours: Hard, as the hardware decodes the
// stored colours, with the level's own weights; Soft, the unrounded colours
// in the linear model, with the level's weights; Free, the unrounded colours
// with any weight 0 to 8 per pixel (an easier problem whose solution starts
// the others off).
enum class View { Hard, Soft, Free };

struct WordColors {
    Color a;
    Color b;
    bool opaqueA;
    bool opaqueB;
};

// A word's colours A and B (e = 0, 1) before they are rounded to the stored
// precision: channel c at value[e][c] / 256 on the unpacked scale.
struct FineColors {
    std::int32_t value[2][4];
};

// Endpoint sums of one pixel: the bilinear sums of its four words' colours
// A and B at the unpacked precision, as the decoder forms them.
struct PixelSums {
    std::int16_t a[4];
    std::int16_t b[4];
};

// The least-squares system of one word's colours against the words around
// it, for one set of pixel weights: couple[n] holds the sums over the shared
// pixels of A-A, A-B and B-B products of the two words' shares, for the 3 x 3
// words around (index 3 * (dy + 1) + dx + 1, the word itself 4); inverse
// solves the word's own 2 x 2 block (damped): delta = (m * residual) >> shift.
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
struct BlockInverse {
    std::int64_t aa, ab, bb;
    int shift;
};

// BLOCK_WIDTH: 4 (4 bpp) or 8 (2 bpp). TRANSLUCENT: colours may be
// translucent and the error weighs colour by alpha; otherwise every colour
// is opaque and the error counts red, green and blue.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class Optimizer {
public:
    // rgba: the picture, grid.wordsX * BLOCK_WIDTH x grid.wordsY * 4 pixels
    // of r, g, b, a bytes. pool: null to work on the calling thread.
    Optimizer(const unsigned char* rgba, const Data::WordGrid& grid, WorkerPool* pool);

    void Run(const Schedule& schedule);

    // The words, in the grid's order, as 64-bit little-endian values.
    void Write(unsigned char* out) const;

private:
    static constexpr int WEIGHT_SUM = 4 * BLOCK_WIDTH;
    static constexpr int BLOCK_PIXELS = 4 * BLOCK_WIDTH;
    static constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    // Pixels whose colours a word's colours reach: 2 * BLOCK_WIDTH - 1 x 7
    // around its own.
    static constexpr int REACH_WIDTH = 2 * BLOCK_WIDTH - 1;
    static constexpr int REACH_HEIGHT = 7;
    static constexpr int REACH_PIXELS = REACH_WIDTH * REACH_HEIGHT;

    // A pixel's four words within the 3 x 3 words around a word (index
    // 3 * row + column, the word itself 4) and their bilinear weights.
    struct Taps {
        std::uint8_t word[4];
        std::uint8_t weight[4];
    };

    template <typename Work>
    void ForRows(int rows, const Work& work) const;

    std::size_t WordAt(int x, int y) const
    {
        return static_cast<std::size_t>(grid.WrapY(y)) * grid.wordsX + grid.WrapX(x);
    }
    std::size_t PixelAt(int x, int y) const
    {
        return static_cast<std::size_t>(y & (height - 1)) * width + (x & (width - 1));
    }
    void Gather(int x, int y, const WordColors* around[9]) const;

    void Choose2Bpp(int x, int y, const std::int64_t (*errors)[9], bool directOnly, int sweeps, unsigned fills);
    void SetPixelWeights2Bpp(int x, int y);

    // The higher levels.
    void Refine(const Schedule& schedule);
    void StartFine(int x, int y);
    void Round(const Schedule& schedule, View view, bool directFirst);
    void RelaxPhase(int phase);
    void RoundColors(int x, int y, bool settle);
    void UpdateSums();
    std::int64_t TotalError();
    void Search(const Schedule& schedule);
    void SumCell(int x, int y);
    void Modulate(View view, bool directOnly);
    void ModulateWord(int x, int y, View view, bool directOnly);
    void SoftModulateWord4Bpp(int x, int y, const FineColors* const around[9], bool anyWeight);
    void FineEnds(const FineColors* const around[9], int p, int a16[4], int b16[4]) const;
    void SumCellSystem(int x, int y);
    void Couple(int x, int y);
    void Relax(int x, int y);
    void SearchPhase(const Schedule& schedule, int phase, bool pairs);
    void SearchWord(int x, int y);
    void SearchWordOpaque4Bpp(int x, int y, int rounds, bool joint);
    void PairWord(int x, int y);

    const unsigned char* rgba;
    Data::WordGrid grid;
    WorkerPool* pool;
    int width;
    int height;
    Taps blockTaps[BLOCK_PIXELS];
    Taps reachTaps[REACH_PIXELS];
    // A cell pixel's (fy * BLOCK_WIDTH + fx) share of each corner, and the
    // products of the shares of each pair of corners u <= v.
    alignas(32) std::int16_t cellShares[4][BLOCK_PIXELS];
    alignas(32) std::int16_t cellPairs[10][BLOCK_PIXELS];
    std::int32_t cellShareTotals[4] = {};  // over the cell's pixels
    std::int32_t cellPairTotals[10] = {};

    std::vector<WordColors> colors;
    std::vector<std::uint32_t> modulation;
    std::vector<std::uint8_t> modes;
    std::vector<std::uint32_t> nextModulation;  // 2 bpp: written while the others are read
    std::vector<std::uint8_t> nextModes;
    std::vector<std::uint8_t> weights;  // per pixel: weight, PUNCH_BIT for punch-through

    // The higher levels' state.
    std::vector<FineColors> fine;
    std::vector<PixelSums> sums;       // per pixel, of the stored colours
    std::vector<CellSystem<TRANSLUCENT>> cells;     // per cell, by the word at its first corner
    std::vector<Coupling> coupling;    // per word: colour (alpha-weighted when translucent)
    std::vector<Coupling> alphaCoupling;
    std::vector<BlockInverse> inverse;
    std::vector<BlockInverse> alphaInverse;
    std::vector<std::int64_t> rowErrors;  // per word row, for TotalError
    std::vector<std::int64_t> right;   // per word: [e][c] of the right-hand sides
};

constexpr std::uint8_t PUNCH_BIT = 0x10;
constexpr std::uint8_t WEIGHT_MASK = 0x0F;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
