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
// rounds. Translucent pictures search by pairs only (their general search
// is slow for what it gives).
Schedule ScheduleOf(Quality quality, bool translucent)
{
    switch (quality) {
    case Quality::Normal: return {3, 4, 1, 1, 2, 1, 0, 0, 0};
    case Quality::High: return translucent ? Schedule{3, 4, 1, 1, 2, 2, 0, 0, 0} : Schedule{3, 4, 1, 1, 2, 1, 1, 0, 0};
    default: return translucent ? Schedule{3, 4, 1, 1, 2, 2, 0, 2, 1} : Schedule{4, 8, 2, 1, 2, 2, 1, 2, 1};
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

// True when some pixel of a picture of four bytes a pixel, alpha last, is
// translucent.
bool AnyTranslucent(const unsigned char* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (pixels[4 * i + 3] != 255) return true;
    }
    return false;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RunOptimizer(const unsigned char* pixels, bool bgra, const Data::WordGrid& grid, Quality quality,
                  WorkerPool* pool, unsigned char* out)
{
    Optimize::Optimizer<BLOCK_WIDTH, TRANSLUCENT> optimizer(pixels, bgra, grid, pool);
    optimizer.Run(ScheduleOf(quality, TRANSLUCENT));
    optimizer.Write(out);
}

}  // namespace

void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads)
{
    if (quality == Quality::Fast) return EncodeFast(picture, format, out, pool, threads);
    const int blockWidth = WordWidth(format);
    const Data::WordGrid grid = Data::WordGrid::ForLevel(picture.width, picture.height, blockWidth);
    const bool alphaFormat = format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    // Rows of four bytes a pixel, red or blue first, are read where they
    // are; other pictures are copied to r, g, b, a bytes. An opaque picture
    // keeps every colour opaque in either format.
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    const bool direct = (picture.layout == PixelLayout::Rgba8 || picture.layout == PixelLayout::Bgra8) &&
                        picture.stride == 4 * static_cast<std::ptrdiff_t>(picture.width);
    std::vector<unsigned char> rgba;
    bool translucent = false;
    if (direct) {
        translucent = alphaFormat && AnyTranslucent(picture.pixels, count);
    } else {
        rgba.resize(4 * count);
        translucent = ReadPixels(picture, alphaFormat, rgba);
    }
    const unsigned char* pixels = direct ? picture.pixels : rgba.data();
    const bool bgra = direct && picture.layout == PixelLayout::Bgra8;

    std::unique_ptr<WorkerPool> own;
    if (pool == nullptr && threads > 1) {
        own.reset(new WorkerPool(threads));
        pool = own.get();
    }
    if (blockWidth == Data::WORD_WIDTH_4BPP) {
        if (translucent) {
            RunOptimizer<4, true>(pixels, bgra, grid, quality, pool, out);
        } else {
            RunOptimizer<4, false>(pixels, bgra, grid, quality, pool, out);
        }
    } else if (translucent) {
        RunOptimizer<8, true>(pixels, bgra, grid, quality, pool, out);
    } else {
        RunOptimizer<8, false>(pixels, bgra, grid, quality, pool, out);
    }
}

}  // namespace Internal
}  // namespace Ostrel
