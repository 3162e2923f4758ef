// The size checks hold in every build type: a wrong size would otherwise
// read outside the packet array.
#undef NDEBUG
#include <cassert>

#include "pvrtc/PvrTcDecoder.h"

#include <algorithm>
#include <cstddef>

#include "pvrtc/BitUtility.h"
#include "pvrtc/exact/BlockRows.h"

namespace Ostrel {

namespace {

using Internal::Endpoints;
using Internal::STRIP_BLOCKS;

// Holds the grid by reference and the packets and pixels as bare pointers, so a job must not
// outlive the Decode call that builds it. The threads share one job: packets are just read, and
// each run writes the pixels of its own block rows.
struct DecodeJob {
    const Internal::Kernels& kernels;
    const PvrTcPacket* packets;
    const Data::WordGrid& grid;
    unsigned char* pixels;
    std::ptrdiff_t stride;
    int bytesPerPixel;
};

// Upscaled row of packet row y (taken around the picture's edge) for the
// strip whose packet columns, with one beyond each end, are `columns`.
void ComputeUpscaledRow(const DecodeJob& job, int y, const unsigned int* columns, int count, std::uint16_t* row)
{
    // y may be -1 or grid.wordsY here, since the rows next to the picture's first and last block
    // rows are asked for too; wrapping turns them into the last and the first row.
    const unsigned int packetRow = job.grid.Row(job.grid.WrapY(y));
    std::uint32_t colorData[STRIP_BLOCKS + 2];
    // The column and row parts of a packet index are ORed together. The two extra columns give the
    // strip's edge blocks the neighbours they blend with.
    for (int i = 0; i < count + 2; ++i) colorData[i] = job.packets[columns[i] | packetRow].colorData;
    Endpoints endpoints[STRIP_BLOCKS + 2];
    job.kernels.widen(colorData, count + 2, job.bytesPerPixel == 4, endpoints);
    job.kernels.upscale(endpoints, count, row);
}

// Decodes block rows [firstRow, endRow) strip by strip, keeping three upscaled rows per strip so
// that each step down computes just one new row. Rows outside the range are read but not written,
// so runs can be decoded in any order or at once.
void DecodeRows(const DecodeJob& job, int firstRow, int endRow)
{
    const int index = job.bytesPerPixel == 4 ? 1 : 0;
    std::uint16_t rows[3][Internal::STRIP_ROW_VALUES];
    unsigned int columns[STRIP_BLOCKS + 2];
    PvrTcPacket packets[STRIP_BLOCKS];
    for (int x = 0; x < job.grid.wordsX; x += STRIP_BLOCKS) {
        const int count = std::min(STRIP_BLOCKS, job.grid.wordsX - x);
        // Entry 0 is the column left of the strip and entry count + 1 the one right of it. For a
        // strip spanning a grid 4 words wide the entries stand for columns 3, 0, 1, 2, 3, 0.
        for (int i = 0; i < count + 2; ++i) columns[i] = job.grid.Column(job.grid.WrapX(x - 1 + i));

        // The row above and the first row are filled before the loop, which adds the row below.
        // This is redone for each strip because the buffers hold one strip's values.
        ComputeUpscaledRow(job, firstRow - 1, columns, count, rows[0]);
        ComputeUpscaledRow(job, firstRow, columns, count, rows[1]);
        for (int y = firstRow; y < endRow; ++y) {
            // The three buffers rotate: at firstRow, slots 0, 1 and 2 are above, own and below;
            // one row on they are 1, 2 and 0, so the row no longer needed is overwritten.
            std::uint16_t* below = rows[(y - firstRow + 2) % 3];
            // A cache line holds the packets of 2 columns in 4 packet rows:
            // ask for the next 4 rows while these are in use.
            if (((y + 5) & 3) == 0) {
                // At y = 3 this asks for rows 8 to 11; row 8 is first read as the row below at y =
                // 7.
                const unsigned int ahead = job.grid.Row(job.grid.WrapY(y + 5));
                for (int i = 0; i < count + 2; ++i) Internal::Prefetch(job.packets + (columns[i] | ahead));
            }
            ComputeUpscaledRow(job, y + 1, columns, count, below);

            const unsigned int packetRow = job.grid.Row(y);
            // The i + 1 skips the left neighbour in `columns`: only the strip's own packets supply
            // modulation.
            for (int i = 0; i < count; ++i) packets[i] = job.packets[columns[i + 1] | packetRow];
            const Internal::RowWindow window = {rows[(y - firstRow) % 3], rows[(y - firstRow + 1) % 3], below};
            // A block is 4 by 4 pixels: at 3 bytes a pixel, block (8, 2) starts 8 pixel rows down
            // and 96 bytes in. The casts widen before multiplying, so large pictures do not
            // overflow int.
            unsigned char* first = job.pixels + 4 * static_cast<std::ptrdiff_t>(y) * job.stride +
                                   static_cast<std::ptrdiff_t>(4) * x * job.bytesPerPixel;
            job.kernels.decode[index](window, packets, count, first, job.stride);
        }
    }
}

}  // namespace

namespace Internal {

void Decode(const Kernels& kernels, const PvrTcPacket* packets, const Data::WordGrid& grid, unsigned char* pixels,
            std::ptrdiff_t stride, int bytesPerPixel, WorkerPool* pool, int threadCount)
{
    // The lambda below refers to this local job, so the rows must all be done before this function
    // returns.
    const DecodeJob job = {kernels, packets, grid, pixels, stride, bytesPerPixel};
    ForRowRuns(grid.wordsY, pool, threadCount, MIN_COLOR_RUN_ROWS,
               [&job](int first, int end) { DecodeRows(job, first, end); });
}

}  // namespace Internal

namespace {

// The public decoders' one path: size x size pixels, no row padding.
void DecodeSquare(unsigned char* pixels, int size, int bytesPerPixel, const void* data, Internal::Threads threads)
{
    // One packet covers 4 by 4 pixels: a side of 32 gives an 8 by 8 grid, 64 packets or 512 bytes
    // of data.
    const int blocks = size / 4;
    Internal::Decode(Internal::BestKernels(), static_cast<const PvrTcPacket*>(data), Data::WordGrid(blocks, blocks),
                     pixels, static_cast<std::ptrdiff_t>(size) * bytesPerPixel, bytesPerPixel, threads.pool,
                     threads.count);
}

}  // namespace

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 3, data, 1);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 4, data, 1);
}

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                 int threadCount)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 3, data, threadCount);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                  int threadCount)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 4, data, threadCount);
}

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                 WorkerPool& pool)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 3, data, pool);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                  WorkerPool& pool)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    DecodeSquare(reinterpret_cast<unsigned char*>(pixels), size.x, 4, data, pool);
}

}  // namespace Ostrel
