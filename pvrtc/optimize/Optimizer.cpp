// The optimising encoder's driver. The stages, each in its own file, run in
// this order over the whole texture:
//
//   Start (Start.cpp): every word's unrounded colours A and B (1/256 of a
//     level) from the tent-weighted mean of the pixels it reaches, apart
//     along their principal axis by the spread of its own pixels (4 bpp
//     Best: then turned about where they point against the words around).
//   Weights (Weights.cpp, Weights2Bpp.cpp): every pixel's weight, word's
//     mode and 2 bpp fill for the colours as a View shows them: Free (any
//     weight 0 to 8, against the unrounded colours), Soft (the level's
//     weights, unrounded colours) or Hard (the level's weights, the stored
//     colours as the hardware decodes them).
//   Rounds, each: the least-squares solve of all unrounded colours for the
//     current weights (Solve.cpp: each word coupled to the 3 x 3 around it,
//     over-relaxed block sweeps, in windows of tiles with a halo), then in
//     Hard rounds each solved word rounded to its nearest stored levels
//     (Rounding.h, within the solve's windows), then the weights chosen
//     again. Free rounds first, then Soft, then Hard.
//   Search (Search.cpp, Pairs.cpp, Moves.cpp): each channel's pair of stored
//     levels chosen by the exact decoded error with the weights held; then
//     moves of the stored colours with every reached pixel's code chosen
//     again (opaque 4 bpp: rounds of moves and whether both colours move at
//     once as the schedule says); the weights chosen again after each pass.
//   Refine (Refine.cpp, Refine2Bpp.cpp; opaque textures at High and Best):
//     moves of one channel or of all three of a word's colours, with the
//     word's mode (2 bpp: its modulation) and every reached pixel's code
//     chosen again as each is tried; the weights chosen again after each
//     pass.
//   Resolve (High, Best): solve again from the stored colours (Best, but
//     translucent 2 bpp: the first time set further apart, their weights
//     chosen again; opaque 4 bpp Best on noisy textures: a try from them
//     set closer as well), round and search again, kept while the texture
//     decodes better; at those Best schedules each time the better of the
//     textures before and after takes the other's words where they decode
//     better (Crossover.cpp); at 4 bpp Best the last time by groups of
//     words as well, and a refining pass after it.
//
// Words are updated in four phases by the parity of their column and row:
// words of one phase reach disjoint pixels and read only words of other
// phases, so the result does not depend on the order or the threads that
// work through a phase. All sums are integers.

#include "pvrtc/optimize/Optimizer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pvrtc/optimize/Crossover.h"
#include "pvrtc/optimize/Refine.h"
#include "pvrtc/optimize/Search.h"
#include "pvrtc/optimize/Start.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Each step's share of the progress: about the time it takes over the
// whole texture, in tenths of a millisecond at 512 x 512 on one thread (as
// measured on a photograph and a sprite), for 4 and 2 bpp, opaque and
// translucent: Start, Modulate (Free or Soft), HardModulate, Build, Relax
// (one phase), Rounding, Pairs, Moves, Error, Refine (one pass), Crossover.
// Opaque 4 bpp moves: MOVES_BASE and MOVES_PER_ROUND for each of the
// schedule's rounds of moves, in place of the table's figure.
constexpr std::uint64_t STEP_WEIGHTS[2][2][11] = {
    {{120, 40, 70, 80, 4, 50, 160, 1800, 30, 600, 60}, {110, 180, 127, 155, 8, 88, 520, 1800, 45, 0, 90}},
    {{100, 150, 330, 40, 2, 30, 150, 130, 25, 2200, 300}, {120, 230, 290, 97, 3, 40, 480, 130, 40, 0, 0}},
};
constexpr std::uint64_t MOVES_BASE = 300;
constexpr std::uint64_t MOVES_PER_ROUND = 160;
// A sweep turning the start's colours about.
constexpr std::uint64_t ORIENT_WEIGHT = 3;
// A noisy texture's decoded error after its first search, a pixel: 16
// levels over the three channels (about 29 dB).
constexpr std::int64_t NOISY_ERROR = 16 * 16;
// Units of progress a weight of 1 stands for: many more than the 8192 word
// rows of the tallest pass, so that each row counts its share.
constexpr std::uint64_t STEP_UNIT = std::uint64_t(1) << 16;

// Modulate's choice in a view, word by word, as work that a stage does
// after its own (where ModulatesWordByWord).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
struct WordModulate {
    Texture<BLOCK_WIDTH, TRANSLUCENT>* texture;
    View view;

    WordWork Work()
    {
        return {[](void* of, int x, int y) {
                    const WordModulate& m = *static_cast<const WordModulate*>(of);
                    ModulateWordAt(*m.texture, x, y, m.view);
                },
                this};
    }
};

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Optimizer(const PictureBytes& picture, const Data::WordGrid& grid,
                                               WorkerPool* pool, StageSet stages)
    : texture(picture, grid, pool), solve(texture)
{
    texture.stages = stages;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
std::uint64_t Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Weight(Step step)
{
    return STEP_WEIGHTS[BLOCK_WIDTH == 8][TRANSLUCENT][static_cast<int>(step)];
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
template <typename Work>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Do(Step step, const Work& work)
{
    Do(Weight(step), work);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
template <typename Work>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Do(std::uint64_t weight, const Work& work)
{
    const std::uint64_t units = weight * STEP_UNIT;
    if (planning) {
        planned += units;
        return;
    }
    if (Stopped()) return;
    progress->BeginStep(units);
    work();
    progress->EndStep();
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Run(const Schedule& schedule, Progress& counted)
{
    progress = &counted;
    texture.progress = &counted;
    if (counted.Active()) {
        planning = true;
        planned = 0;
        Drive(schedule);
        planning = false;
        counted.Plan(planned);
    }
    Drive(schedule);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Drive(const Schedule& schedule)
{
    Do(Step::Start, [this] { StartColors(texture); });
    for (int sweep = 0; sweep < schedule.orientSweeps; ++sweep) Do(ORIENT_WEIGHT, [this] { OrientColors(texture); });
    const View first = schedule.freeRounds > 0 ? View::Free : View::Soft;
    if (BLOCK_WIDTH == 8 && first == View::Soft) Do(Step::Modulate, [this] { Modulate(texture, View::Soft, true); });
    Do(Step::Modulate, [this, first] { Modulate(texture, first, false); });
    for (int round = 0; round < schedule.freeRounds; ++round) {
        const bool last = round + 1 == schedule.freeRounds;
        Round(schedule, last ? View::Soft : View::Free, last);
    }
    for (int round = 0; round < schedule.softRounds; ++round) Round(schedule, View::Soft, false);
    for (int round = 0; round < schedule.hardRounds; ++round) Round(schedule, View::Hard, false);
    Search(schedule, schedule.refinePasses, BLOCK_WIDTH == 8 && schedule.refineEveryFill);
    Resolve(schedule);
}

// One round: the least-squares system for the current weights, relaxation
// sweeps on the unrounded colours, then (Hard) rounding to the stored
// precision a phase at a time, the words still unrounded making up for it;
// and the weights chosen again in the view (directFirst: at 2 bpp first
// with each pixel on its own).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Round(const Schedule& schedule, View view, bool directFirst)
{
    // The solve's share: building the system, each sweep's four phases and
    // (Hard) the rounding.
    std::uint64_t solveWeight = Weight(Step::Build) + 4 * schedule.sweeps * Weight(Step::Relax);
    if (view == View::Hard) solveWeight += Weight(Step::Rounding);
    const Step modulate = view == View::Hard ? Step::HardModulate : Step::Modulate;
    // Where the weights are chosen word by word, a tile's are chosen as soon
    // as the tiles around it are solved, in the solve's own tasks: no wait
    // for every thread between the two.
    if (ModulatesWordByWord<BLOCK_WIDTH>(view) && !(BLOCK_WIDTH == 8 && directFirst)) {
        Do(solveWeight + Weight(modulate), [this, &schedule, view] {
            WordModulate<BLOCK_WIDTH, TRANSLUCENT> modulating{&texture, view};
            const WordWork after = modulating.Work();
            solve.Run(texture, schedule.sweeps, view == View::Hard, &after);
        });
        return;
    }
    Do(solveWeight, [this, &schedule, view] {
        solve.Run(texture, schedule.sweeps, view == View::Hard);
    });
    if (BLOCK_WIDTH == 8 && directFirst) Do(modulate, [this, view] { Modulate(texture, view, true); });
    Do(modulate, [this, view] { Modulate(texture, view, false); });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Search(const Schedule& schedule, int refinePasses, bool widestLast)
{
    for (int pass = 0; pass < schedule.pairPasses + schedule.searchPasses; ++pass) {
        const bool pairs = pass < schedule.pairPasses;
        const std::uint64_t weight =
            pairs ? Weight(Step::Pairs)
            : BLOCK_WIDTH == 4 && !TRANSLUCENT
                ? MOVES_BASE + MOVES_PER_ROUND * static_cast<std::uint64_t>(std::max(schedule.moveRounds, 1))
                : Weight(Step::Moves);
        // Word by word, the weights are chosen in the pass's own tasks, each
        // band's once the bands around it are done.
        if (ModulatesWordByWord<BLOCK_WIDTH>(View::Hard)) {
            Do(weight + Weight(Step::HardModulate), [this, &schedule, pairs] {
                WordModulate<BLOCK_WIDTH, TRANSLUCENT> modulating{&texture, View::Hard};
                const WordWork after = modulating.Work();
                SearchPass(texture, pairs, schedule.moveRounds, schedule.jointMoves, &after);
            });
            continue;
        }
        Do(weight, [this, &schedule, pairs] { SearchPass(texture, pairs, schedule.moveRounds, schedule.jointMoves); });
        Do(Step::HardModulate, [this] { Modulate(texture, View::Hard, false); });
    }
    Refine(schedule, refinePasses, widestLast);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Refine(const Schedule& schedule, int refinePasses, bool widestLast)
{
    // At 4 bpp the refining search reads the words' colours and modes
    // alone, so the codes are chosen once after its last pass, and its
    // passes share a record of the words that settled. Every fill tried in
    // the last pass of each search gains most of what it gives in every
    // pass (2 bpp) at a fraction of the cost; at 4 bpp moves of two
    // channels gain most in the last pass of each solve again, whose
    // colours are the ones kept.
    RefineRecord record;
    for (int pass = 0; pass < refinePasses; ++pass) {
        const bool widest = widestLast && pass + 1 == refinePasses;
        const bool modulates = BLOCK_WIDTH == 8 || pass + 1 == refinePasses;
        if (modulates && ModulatesWordByWord<BLOCK_WIDTH>(View::Hard)) {
            Do(Weight(Step::Refine) + Weight(Step::HardModulate), [this, &schedule, &record, widest] {
                WordModulate<BLOCK_WIDTH, TRANSLUCENT> modulating{&texture, View::Hard};
                const WordWork after = modulating.Work();
                RefinePass(texture, schedule.refineRounds, BLOCK_WIDTH == 4 ? &record : nullptr, widest, &after);
            });
            continue;
        }
        Do(Step::Refine, [this, &schedule, &record, widest] {
            RefinePass(texture, schedule.refineRounds, BLOCK_WIDTH == 4 ? &record : nullptr, widest);
        });
        if (modulates) Do(Step::HardModulate, [this] { Modulate(texture, View::Hard, false); });
    }
}

// Solve again from the stored colours, round and search again, while that
// decodes better; the last texture that did is kept. Planned as if every
// one did.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Resolve(const Schedule& schedule)
{
    if (schedule.resolves == 0) return;
    KeptWords kept;
    std::int64_t error = 0;
    Do(Step::Error, [this, &error] { error = texture.TotalError(); });
    // A first try from colours set apart (the schedule's spread) counts as
    // one of the solves again if it decodes better; if not, the texture
    // before it is taken up again by as many as without it. Planned as if
    // it did not. On a noisy texture a try from colours set closer follows,
    // crossed in without counting as one of them: there the searches of
    // single words stall in many places that another start gets past.
    // Planned as if not taken.
    const bool closerTry = schedule.crossover && schedule.closerSpread != 0 && !planning &&
                           error >= NOISY_ERROR * static_cast<std::int64_t>(texture.width) * texture.height;
    const int starts = (schedule.firstResolveSpread != 0) + closerTry;
    for (int left = schedule.resolves, tried = 0; left > 0; ++tried) {
        const bool closer = closerTry && tried == starts - 1;
        const int spread = closer ? schedule.closerSpread : tried < starts ? schedule.firstResolveSpread : 0;
        if (!planning) {
            if (Stopped()) return;
            texture.Keep(kept);
            texture.FineFromStored(spread);
        }
        // Colours set apart: their weights chosen again for them first.
        if (spread != 0) Do(Step::Modulate, [this] { Modulate(texture, View::Soft, false); });
        for (int round = 0; round < schedule.resolveRounds; ++round) Round(schedule, View::Soft, false);
        Round(schedule, View::Hard, false);
        if (closer) {
            Search(schedule, schedule.closerRefinePasses, false);
        } else {
            Search(schedule, schedule.resolveRefinePasses, schedule.refineEveryFill);
        }
        std::int64_t after = 0;
        Do(Step::Error, [this, &after] { after = texture.TotalError(); });
        if (planning) {
            if (schedule.crossover) Crossover(kept, after, error);
            if (spread == 0) --left;
            continue;
        }
        if (Stopped()) return;
        if (schedule.crossover) {
            const bool better = after < error;
            Crossover(kept, after, error);
            if (better && !closer) --left;
            if (!better && spread == 0) break;
            continue;
        }
        if (after >= error) {
            texture.Restore(kept);
            // The last texture that decoded better ended on a Hard view (4
            // bpp: its codes and modes chosen from its colours alone).
            if (BLOCK_WIDTH == 4) {
                Modulate(texture, View::Hard, false);
            } else {
                WeightsFromModulation(texture);
            }
            if (spread != 0) continue;
            break;
        }
        error = after;
        --left;
    }
    // The last crossing again by 2 x 2 groups of words at once, the groups
    // from the words at (0, 0) and then those from (1, 1); the words beside
    // those it took were left at their best for the words they had:
    // refining passes settle them. Not on a noisy texture, where they gain
    // next to nothing and the try from colours set closer took their time.
    if (!schedule.crossover || closerTry) return;
    if (schedule.groupCrossing) {
        for (int offset = 0; offset < 2; ++offset) {
            Do(Step::Crossover, [this, &kept, offset] { CrossoverGroupsPass(texture, kept, offset); });
        }
        if (schedule.crossedRefinePasses == 0) Do(Step::HardModulate, [this] { Modulate(texture, View::Hard, false); });
    }
    Refine(schedule, schedule.crossedRefinePasses, true);
}

// After the try from colours set apart (error: the texture's before it,
// after: its own): the better of the two textures takes the other's words
// wherever they decode better, its codes chosen again; error becomes the
// result's. Planned as the step and its codes and error.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Optimizer<BLOCK_WIDTH, TRANSLUCENT>::Crossover(KeptWords& before, std::int64_t after, std::int64_t& error)
{
    // The better texture crosses from the other, held in before (the
    // crossing reads the words' colours and modes, and at 2 bpp their
    // modulation and the pixels' weights).
    if (!planning && after >= error) {
        texture.Exchange(before);
        if (BLOCK_WIDTH == 8) WeightsFromModulation(texture);
    }
    Do(Step::Crossover, [this, &before] { CrossoverPass(texture, before); });
    Do(Step::HardModulate, [this] { Modulate(texture, View::Hard, false); });
    Do(Step::Error, [this, &error] { error = texture.TotalError(); });
}

template class Optimizer<4, false>;
template class Optimizer<4, true>;
template class Optimizer<8, false>;
template class Optimizer<8, true>;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
