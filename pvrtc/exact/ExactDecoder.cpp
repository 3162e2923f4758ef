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

struct DecodeJob {
    const Internal::Kernels& kernels;
    unsigned char* pixels;
    int blocks;
    int bytesPerPixel;
    const PvrTcPacket* packets;

    std::ptrdiff_t Stride() const { return static_cast<std::ptrdiff_t>(4) * blocks * bytesPerPixel; }
};

// Upscaled row of packet row y (taken around the picture's edge) for the
// strip whose packet columns, with one beyond each end, are `columns`.
void ComputeUpscaledRow(const DecodeJob& job, int y, const unsigned int* columns, int count, std::uint16_t* row)
{
    const unsigned int packetRow = PvrTcDecoder::GetMortonNumber(0, y & (job.blocks - 1));
    std::uint32_t colorData[STRIP_BLOCKS + 2];
    for (int i = 0; i < count + 2; ++i) colorData[i] = job.packets[columns[i] | packetRow].colorData;
    Endpoints endpoints[STRIP_BLOCKS + 2];
    job.kernels.widen(colorData, count + 2, job.bytesPerPixel == 4, endpoints);
    job.kernels.upscale(endpoints, count, row);
}

void DecodeRows(const DecodeJob& job, int firstRow, int endRow)
{
    const int index = job.bytesPerPixel == 4 ? 1 : 0;
    const int mask = job.blocks - 1;
    std::uint16_t rows[3][Internal::STRIP_ROW_VALUES];
    unsigned int columns[STRIP_BLOCKS + 2];
    PvrTcPacket packets[STRIP_BLOCKS];
    for (int x = 0; x < job.blocks; x += STRIP_BLOCKS) {
        const int count = std::min(STRIP_BLOCKS, job.blocks - x);
        for (int i = 0; i < count + 2; ++i) columns[i] = PvrTcDecoder::GetMortonNumber((x - 1 + i) & mask, 0);

        ComputeUpscaledRow(job, firstRow - 1, columns, count, rows[0]);
        ComputeUpscaledRow(job, firstRow, columns, count, rows[1]);
        for (int y = firstRow; y < endRow; ++y) {
            std::uint16_t* below = rows[(y - firstRow + 2) % 3];
            // A cache line holds the packets of 2 columns in 4 packet rows:
            // ask for the next 4 rows while these are in use.
            if (((y + 5) & 3) == 0) {
                const unsigned int ahead = PvrTcDecoder::GetMortonNumber(0, (y + 5) & mask);
                for (int i = 0; i < count + 2; ++i) Internal::Prefetch(job.packets + (columns[i] | ahead));
            }
            ComputeUpscaledRow(job, y + 1, columns, count, below);

            const unsigned int packetRow = PvrTcDecoder::GetMortonNumber(0, y);
            for (int i = 0; i < count; ++i) packets[i] = job.packets[columns[i + 1] | packetRow];
            const Internal::RowWindow window = {rows[(y - firstRow) % 3], rows[(y - firstRow + 1) % 3], below};
            unsigned char* first = job.pixels + 4 * static_cast<std::ptrdiff_t>(y) * job.Stride() +
                                   static_cast<std::ptrdiff_t>(4) * x * job.bytesPerPixel;
            job.kernels.decode[index](window, packets, count, first, job.Stride());
        }
    }
}

}  // namespace

namespace Internal {

namespace {

template <typename Threads>
void DecodeOn(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
              Threads&& threads)
{
    const DecodeJob job = {kernels, pixels, size / 4, bytesPerPixel, packets};
    ForRowRuns(job.blocks, threads, MIN_COLOR_RUN_ROWS, [&job](int first, int end) { DecodeRows(job, first, end); });
}

}  // namespace

void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            int threadCount)
{
    DecodeOn(kernels, pixels, size, bytesPerPixel, packets, threadCount);
}

void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            WorkerPool& pool)
{
    DecodeOn(kernels, pixels, size, bytesPerPixel, packets, pool);
}

}  // namespace Internal

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 3,
                 static_cast<const PvrTcPacket*>(data), 1);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 4,
                 static_cast<const PvrTcPacket*>(data), 1);
}

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                 int threadCount)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 3,
                 static_cast<const PvrTcPacket*>(data), threadCount);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                  int threadCount)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 4,
                 static_cast<const PvrTcPacket*>(data), threadCount);
}

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                 WorkerPool& pool)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 3,
                 static_cast<const PvrTcPacket*>(data), pool);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                                  WorkerPool& pool)
{
    assert(size.x == size.y);
    assert(BitUtility::IsPowerOf2(size.x));
    Internal::Decode(Internal::BestKernels(), reinterpret_cast<unsigned char*>(pixels), size.x, 4,
                 static_cast<const PvrTcPacket*>(data), pool);
}

}  // namespace Ostrel
