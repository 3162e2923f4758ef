/*
 * Makes the smaller levels of a picture, each half the size of the one before. NextMipLevel picks
 * the 2 x 2 average of HalveLevel or a call to Resample, and MipChain feeds it its own last result
 * until both sides are 1. When rows are shared out to a pool, each run reads the larger level and
 * writes only its own rows of the result, so the runs need no locking.
 */
#include "Mipmaps.h"

#include <algorithm>

#include "Srgb.h"

namespace PvrTool {

namespace {

// The 2 is half the divisor and makes the division round half up: 1, 1, 2, 2 gives (6 + 2) / 4 =
// 2.
unsigned char Average(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return static_cast<unsigned char>((a + b + c + d + 2) / 4);
}

unsigned char AverageSrgb(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return LinearToSrgb((SrgbToLinear(a) + SrgbToLinear(b) + SrgbToLinear(c) + SrgbToLinear(d)) / 4);
}

// Rows [firstRow, endRow) of `half`, the next smaller level of `level`.
void HalveRows(const Picture& level, bool srgb, Picture& half, int firstRow, int endRow)
{
    const int width = half.width;
    for (int y = firstRow; y < endRow; ++y) {
        // The clamp matters for a side of 1, where the single row or column is read twice. An odd
        // side loses its last one: 5 columns become 2, read from columns 0 to 3.
        const int y0 = std::min(2 * y, level.height - 1);
        const int y1 = std::min(2 * y + 1, level.height - 1);
        for (int x = 0; x < width; ++x) {
            const int x0 = std::min(2 * x, level.width - 1);
            const int x1 = std::min(2 * x + 1, level.width - 1);
            const Pixel& p = level.At(x0, y0);
            const Pixel& q = level.At(x1, y0);
            const Pixel& r = level.At(x0, y1);
            const Pixel& s = level.At(x1, y1);
            Pixel& out = half.At(x, y);
            out.a = Average(p.a, q.a, r.a, s.a);
            if (srgb) {
                out.r = AverageSrgb(p.r, q.r, r.r, s.r);
                out.g = AverageSrgb(p.g, q.g, r.g, s.g);
                out.b = AverageSrgb(p.b, q.b, r.b, s.b);
            } else {
                out.r = Average(p.r, q.r, r.r, s.r);
                out.g = Average(p.g, q.g, r.g, s.g);
                out.b = Average(p.b, q.b, r.b, s.b);
            }
        }
    }
}

// Rows of the smaller level a thread takes at the least: about 64K pixels,
// so that a small level is not split at all.
constexpr int MIN_RUN_PIXELS = 1 << 16;

}  // namespace

Picture HalveLevel(const Picture& level, bool srgb, Ostrel::WorkerPool* pool)
{
    Picture half(std::max(1, level.width / 2), std::max(1, level.height / 2), level.hasAlpha);
    // A half level 1024 wide gives runs of at least 64 rows, so the pool is used from 128 rows on.
    // Above 65536 columns the quotient is 0, hence the floor of 1.
    const int minRunRows = std::max(1, MIN_RUN_PIXELS / half.width);
    if (pool && pool->GetThreadCount() > 1 && half.height >= 2 * minRunRows) {
        pool->Run(half.height, minRunRows,
                  [&](int firstRow, int endRow) { HalveRows(level, srgb, half, firstRow, endRow); });
    } else {
        HalveRows(level, srgb, half, 0, half.height);
    }
    return half;
}

Picture NextMipLevel(const Picture& level, ResampleFilter filter, bool srgb, bool premultiplied,
                     Ostrel::WorkerPool* pool)
{
    if (filter == ResampleFilter::BOX) return HalveLevel(level, srgb, pool);
    return Resample(level, std::max(1, level.width / 2), std::max(1, level.height / 2), filter, srgb, premultiplied);
}

std::vector<Picture> MipChain(Picture base, bool srgb, ResampleFilter filter)
{
    std::vector<Picture> chain;
    chain.push_back(std::move(base));
    while (chain.back().width > 1 || chain.back().height > 1) {
        // The new level is complete before push_back can move the vector's storage, so the
        // reference to back() holds while it is read. An 8 x 2 base yields 4 x 1, 2 x 1 and 1 x 1.
        chain.push_back(NextMipLevel(chain.back(), filter, srgb, false));
    }
    return chain;
}

}  // namespace PvrTool
