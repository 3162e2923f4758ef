#pragma once

// Internal to the optimising encoders: the driver that runs the stages over
// one texture, in the order a quality level's Schedule gives.

#include "pvrtc/WorkerPool.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/optimize/Solve.h"
#include "pvrtc/optimize/Texture.h"
#include "pvrtc/optimize/Weights.h"
#include "pvrtc/threading/Progress.h"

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
    int pairPasses;    // passes choosing each channel's pair of stored levels with the weights held
    int searchPasses;  // then passes of moves of the stored colours, the weights chosen again
    int resolves;      // then solves again from the stored colours, kept while they decode better
    int resolveRounds; // Soft rounds in each
    int moveRounds;    // rounds of moves in each word of a search pass (opaque 4 bpp), while one helps
    bool jointMoves;   // moves of a channel of both colours at once as well as of one (opaque 4 bpp)
    int refinePasses;  // then passes of the refining search (Refine.h; opaque textures)
    int refineRounds;  // rounds of its moves in each word, while one helps
    int resolveRefinePasses;  // passes of the refining search in each solve again
    bool refineEveryFill;     // the widest refining pass (Refine.h) last: at 2 bpp in each search,
                              // at 4 bpp in each solve again
    int firstResolveSpread = 0;  // percent of their distance the first solve again starts each
                                 // word's colours A and B at (0: as they are stored)
    bool crossover = false;  // after that first try, each word takes the colours of the better of
                             // the textures before and after it (Crossover.h)
    int crossedRefinePasses = 0;  // passes of the refining search after the last crossing, the
                                  // last of them the widest
    int orientSweeps = 0;  // sweeps turning the start's colours about to agree with the words
                           // around (Start.h)
    int closerSpread = 0;  // with crossover, on noisy textures: percent of their distance a try
                           // after the first starts each word's colours A and B at
    int closerRefinePasses = 0;  // passes of the refining search in that try
    bool groupCrossing = false;  // the last crossing by 2 x 2 groups of words as well (Crossover.h)
};

// BLOCK_WIDTH: 4 (4 bpp) or 8 (2 bpp). TRANSLUCENT: colours may be
// translucent and the error weighs colour by alpha; otherwise every colour
// is opaque and the error counts red, green and blue.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class Optimizer {
public:
    // picture: grid.wordsX * BLOCK_WIDTH x grid.wordsY * 4 pixels, row after
    // row (alpha is read only where TRANSLUCENT). pool: null to work on the
    // calling thread. stages: the instruction set of the stages' inner work
    // (the same bytes in each).
    Optimizer(const PictureBytes& picture, const Data::WordGrid& grid, WorkerPool* pool,
              StageSet stages = BestStageSet());

    // Runs the schedule's steps, each counted on `progress` (planned first:
    // the same steps walked without doing them); after a cancel it stops
    // at the next step.
    void Run(const Schedule& schedule, Progress& progress);

    // The words, in the grid's order, as 64-bit little-endian values.
    void Write(unsigned char* out) const { texture.Write(out); }

private:
    // What a step does, for its share of the progress.
    enum class Step { Start, Modulate, HardModulate, Build, Relax, Rounding, Pairs, Moves, Error, Refine, Crossover };

    void Drive(const Schedule& schedule);
    void Round(const Schedule& schedule, View view, bool directFirst);
    // The search passes, then refinePasses of the refining search, at 2 bpp
    // the last of them the widest (RefinePass) if widestLast.
    void Search(const Schedule& schedule, int refinePasses, bool widestLast);
    // Those refining passes alone.
    void Refine(const Schedule& schedule, int refinePasses, bool widestLast);
    void Resolve(const Schedule& schedule);
    void Crossover(KeptWords& before, std::int64_t after, std::int64_t& error);
    // Does `work` as one step of the progress, or, while planning, adds
    // up its share.
    template <typename Work>
    void Do(Step step, const Work& work);
    // As Do, with the step's share given: the sum of its parts' weights.
    template <typename Work>
    void Do(std::uint64_t weight, const Work& work);
    static std::uint64_t Weight(Step step);
    bool Stopped() const { return progress->Cancelled(); }

    Progress* progress = nullptr;
    bool planning = false;
    std::uint64_t planned = 0;

    Texture<BLOCK_WIDTH, TRANSLUCENT> texture;
    ColorSolve<BLOCK_WIDTH, TRANSLUCENT> solve;
};

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
