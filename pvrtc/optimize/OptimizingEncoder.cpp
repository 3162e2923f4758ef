#include "pvrtc/optimize/OptimizingEncoder.h"

#include <cstring>
#include <memory>
#include <vector>

#include "pvrtc/format/WordGrid.h"
#include "pvrtc/optimize/FastEncoder.h"
#include "pvrtc/optimize/Optimizer.h"

namespace Ostrel {
namespace Internal {

namespace {

using Optimize::Schedule;

// What each quality level does: free, soft and hard rounds, sweeps a
// round, pair passes, search passes, solves again and their
// rounds, rounds of moves in each word's search and whether they move both
// colours at once, passes of the refining search and its rounds, and its
// passes in each solve again. Every level rounds the solved colours to their
// nearest stored levels all at once (the words around fitting themselves to
// a rounded word's levels would leave them further from their own) and lets
// the pair passes and the search choose among the levels around. `normal`
// searches with single moves in one round; translucent pictures search by
// pairs only (their general search is slow for what it gives), and at
// `normal` go straight to two soft rounds: their second pair pass gains
// more than any rounds before it, at a fraction of the rounds' cost. Opaque
// textures at `high` and `best` refine in place of the moves: its moves are
// theirs and more, with each word's mode (and at 2 bpp its modulation)
// chosen as they go. Two passes of it after each pair pass do much more than
// one in calm regions, where each word's best colours follow its
// neighbours'; `best` solves again with them twice, and at 2 bpp tries
// every fill with each move in each search's last pass; at 4 bpp it moves
// two channels at once as well in the last pass of each solve again, and
// its first solve again starts from each word's colours A and B set a
// quarter further apart: the weights chosen for them then take the middle
// codes for more pixels, and the search from there ends in a texture that
// decodes closer on every kind (most on line art, photographs and noisy
// textures) than one from the stored colours as they are. Opaque 2 bpp
// textures start their first solve again so too; after each solve again
// the better of the textures before and after takes the other's colours
// word by word where they decode better (both rates), which gains most
// after the try from colours set apart, whose words differ most. At 4 bpp
// the start's colours are first turned about where they point against the
// words around them (three sweeps, Start.h): on noisy textures, whose
// words' widest channel changes from word to word, the start's A and B
// otherwise take turns at the two ends. On noisy textures (Optimizer.cpp)
// a try from colours set closer (70 percent) with one refining pass follows
// the first and is crossed in as well: there the searches of single words
// stall in many places, and another start gets past them. Elsewhere the
// last crossing is done again by 2 x 2 groups of words at once, and one
// refining pass (two channels as well) settles the words beside those it
// took, most on skies and calm photographs.
constexpr int BEST_4BPP_SPREAD = 125;  // percent of the stored colours' distance
constexpr int BEST_4BPP_CLOSER = 70;
constexpr int BEST_2BPP_SPREAD = 125;

// The colour solve's rounds, one hard round of one sweep after them, and its
// pair passes: the part of every schedule before its searches.
Schedule SolveSteps(int freeRounds, int softRounds, int pairPasses)
{
    Schedule s{};
    s.freeRounds = freeRounds;
    s.softRounds = softRounds;
    s.hardRounds = 1;
    s.sweeps = 1;
    s.pairPasses = pairPasses;
    return s;
}

Schedule ScheduleOf(Quality quality, bool translucent, bool twoBpp)
{
    switch (quality) {
    case Quality::Normal: {
        if (translucent) return SolveSteps(0, 2, 2);
        Schedule s = SolveSteps(3, 4, 1);
        s.searchPasses = 1;
        s.moveRounds = 1;
        return s;
    }
    case Quality::High: {
        if (translucent) {
            Schedule s = SolveSteps(3, 4, 2);
            s.resolves = 1;
            s.resolveRounds = 1;
            return s;
        }
        Schedule s = twoBpp ? SolveSteps(3, 4, 1) : SolveSteps(6, 2, 1);
        s.resolveRounds = 1;
        s.moveRounds = 4;
        s.jointMoves = true;
        s.refineRounds = 2;
        if (twoBpp) {
            s.resolves = 1;
            s.refinePasses = 1;
            s.resolveRefinePasses = 1;
        } else {
            s.refinePasses = 2;
        }
        return s;
    }
    default: {
        if (translucent) {
            Schedule s = SolveSteps(3, 4, 3);
            s.resolves = 2;
            s.resolveRounds = 1;
            if (!twoBpp) {
                s.firstResolveSpread = BEST_4BPP_SPREAD;
                s.crossover = true;
            }
            return s;
        }
        Schedule s = twoBpp ? SolveSteps(3, 4, 1) : SolveSteps(6, 2, 1);
        s.resolves = 2;
        s.resolveRounds = 1;
        s.moveRounds = 4;
        s.jointMoves = true;
        s.refinePasses = 2;
        s.refineRounds = 2;
        s.resolveRefinePasses = 2;
        s.refineEveryFill = true;
        s.firstResolveSpread = twoBpp ? BEST_2BPP_SPREAD : BEST_4BPP_SPREAD;
        s.crossover = true;
        if (!twoBpp) {
            s.crossedRefinePasses = 1;
            s.orientSweeps = 3;
            s.closerSpread = BEST_4BPP_CLOSER;
            s.closerRefinePasses = 1;
            s.groupCrossing = true;
        }
        return s;
    }
    }
}

// Where a picture of rows one after another is read, by its layout.
Optimize::PictureBytes BytesOf(const unsigned char* pixels, PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Rgba8: return {pixels, 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    case PixelLayout::Bgra8: return {pixels, 4, {2, 1, 0, 3}, {0, 0, 0, 0}};
    case PixelLayout::Rgb8: return {pixels, 3, {0, 1, 2, 0}, {0, 0, 0, 255}};
    case PixelLayout::Bgr8: return {pixels, 3, {2, 1, 0, 0}, {0, 0, 0, 255}};
    case PixelLayout::A8: break;
    }
    return {pixels, 1, {0, 0, 0, 0}, {255, 255, 255, 0}};  // white with its alpha
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RunOptimizer(const Optimize::PictureBytes& picture, const Data::WordGrid& grid, Quality quality,
                  WorkerPool* pool, unsigned char* out, Progress& progress, StageSet stages)
{
    Optimize::Optimizer<BLOCK_WIDTH, TRANSLUCENT> optimizer(picture, grid, pool, stages);
    optimizer.Run(ScheduleOf(quality, TRANSLUCENT, BLOCK_WIDTH == 8), progress);
    if (!progress.Cancelled()) optimizer.Write(out);
}

}  // namespace

void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads, Progress& progress)
{
    EncodeOptimized(picture, format, quality, out, pool, threads, progress, BestStageSet());
}

void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads, Progress& progress, StageSet stages)
{
    if (quality == Quality::Fast) return EncodeFast(picture, format, out, pool, threads, &progress);
    const int blockWidth = WordWidth(format);
    const Data::WordGrid grid = Data::WordGrid::ForLevel(picture.width, picture.height, blockWidth);
    const bool alphaFormat = format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    // The picture is read where it is when its rows follow one another,
    // else from a copy whose rows do. An opaque picture keeps every colour
    // opaque in either format.
    const std::size_t rowBytes = static_cast<std::size_t>(BytesPerPixel(picture.layout)) * picture.width;
    std::vector<unsigned char> packed;
    const unsigned char* pixels = picture.pixels;
    if (picture.stride != static_cast<std::ptrdiff_t>(rowBytes)) {
        packed.resize(rowBytes * picture.height);
        for (int y = 0; y < picture.height; ++y) {
            std::memcpy(packed.data() + rowBytes * y, picture.pixels + picture.stride * y, rowBytes);
        }
        pixels = packed.data();
    }
    const Optimize::PictureBytes bytes = BytesOf(pixels, picture.layout);
    std::unique_ptr<WorkerPool> own;
    if (pool == nullptr && threads > 1) {
        own.reset(new WorkerPool(threads));
        pool = own.get();
    }
    const bool translucent = alphaFormat && AnyTranslucent(picture, pool);
    if (blockWidth == Data::WORD_WIDTH_4BPP) {
        if (translucent) {
            RunOptimizer<4, true>(bytes, grid, quality, pool, out, progress, stages);
        } else {
            RunOptimizer<4, false>(bytes, grid, quality, pool, out, progress, stages);
        }
    } else if (translucent) {
        RunOptimizer<8, true>(bytes, grid, quality, pool, out, progress, stages);
    } else {
        RunOptimizer<8, false>(bytes, grid, quality, pool, out, progress, stages);
    }
}

}  // namespace Internal
}  // namespace Ostrel
