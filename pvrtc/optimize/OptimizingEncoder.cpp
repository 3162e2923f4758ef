#include "pvrtc/optimize/OptimizingEncoder.h"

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
// round, make-up sweeps, pair passes, search passes, solves again and their
// rounds, rounds of moves in each word's search and whether they move both
// colours at once. Every level rounds the solved colours to their nearest
// stored levels all at once (no make-up sweeps: the words around fitting
// themselves to a rounded word's levels leave them further from their own)
// and lets the pair passes and the search choose among the levels around.
// `normal` searches with single moves in one round; translucent pictures
// search by pairs only (their general search is slow for what it gives).
Schedule ScheduleOf(Quality quality, bool translucent)
{
    switch (quality) {
    case Quality::Normal:
        return translucent ? Schedule{3, 4, 1, 1, 0, 2, 0, 0, 0, 0, false}
                           : Schedule{3, 4, 1, 1, 0, 1, 1, 0, 0, 1, false};
    case Quality::High:
        return translucent ? Schedule{3, 4, 1, 1, 0, 2, 0, 1, 1, 0, false}
                           : Schedule{3, 4, 1, 1, 0, 1, 1, 1, 1, 4, true};
    default:
        return translucent ? Schedule{3, 4, 1, 1, 0, 3, 0, 2, 1, 0, false}
                           : Schedule{3, 4, 1, 1, 0, 2, 1, 2, 1, 4, true};
    }
}

// The picture as r, g, b, a bytes; three-byte layouts (and every pixel of
// an opaque format) get alpha 255, A8 white with its alpha. True when some
// pixel is translucent.
bool ReadPixels(const ConstImageView& picture, bool keepAlpha, std::vector<unsigned char>& rgba)
{
    const int bytes = BytesPerPixel(picture.layout);
    bool translucent = false;
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* row = picture.pixels + picture.stride * y;
        unsigned char* out = rgba.data() + 4 * static_cast<std::size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x, row += bytes, out += 4) {
            switch (picture.layout) {
            case PixelLayout::Bgr8:
            case PixelLayout::Bgra8:
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                break;
            case PixelLayout::Rgb8:
            case PixelLayout::Rgba8:
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                break;
            case PixelLayout::A8: out[0] = out[1] = out[2] = 255; break;
            }
            const unsigned char alpha = picture.layout == PixelLayout::A8 ? row[0] : bytes == 4 ? row[3] : 255;
            out[3] = keepAlpha ? alpha : 255;
            translucent |= out[3] != 255;
        }
    }
    return translucent;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RunOptimizer(const std::vector<unsigned char>& rgba, const Data::WordGrid& grid, Quality quality, WorkerPool* pool,
                  unsigned char* out, Progress& progress)
{
    Optimize::Optimizer<BLOCK_WIDTH, TRANSLUCENT> optimizer(rgba.data(), grid, pool);
    optimizer.Run(ScheduleOf(quality, TRANSLUCENT), progress);
    if (!progress.Cancelled()) optimizer.Write(out);
}

}  // namespace

void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads, Progress& progress)
{
    if (quality == Quality::Fast) return EncodeFast(picture, format, out, pool, threads, &progress);
    const int blockWidth = WordWidth(format);
    const Data::WordGrid grid = Data::WordGrid::ForLevel(picture.width, picture.height, blockWidth);
    const bool alphaFormat = format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    std::vector<unsigned char> rgba(4 * static_cast<std::size_t>(picture.width) * picture.height);
    // An opaque picture keeps every colour opaque in either format.
    const bool translucent = ReadPixels(picture, alphaFormat, rgba);

    std::unique_ptr<WorkerPool> own;
    if (pool == nullptr && threads > 1) {
        own.reset(new WorkerPool(threads));
        pool = own.get();
    }
    if (blockWidth == Data::WORD_WIDTH_4BPP) {
        if (translucent) {
            RunOptimizer<4, true>(rgba, grid, quality, pool, out, progress);
        } else {
            RunOptimizer<4, false>(rgba, grid, quality, pool, out, progress);
        }
    } else if (translucent) {
        RunOptimizer<8, true>(rgba, grid, quality, pool, out, progress);
    } else {
        RunOptimizer<8, false>(rgba, grid, quality, pool, out, progress);
    }
}

}  // namespace Internal
}  // namespace Ostrel
