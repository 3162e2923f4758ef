// The preconditions are checked in every build type: a wrong size would
// otherwise write outside the caller's buffer.
#undef NDEBUG
#include <cassert>

#include "pvrtc/PvrTcEncoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pvrtc/BitUtility.h"
#include "pvrtc/exact/BlockRows.h"
#include "pvrtc/Interval.h"
#include "pvrtc/PvrTcPacket.h"

namespace Ostrel {

namespace {

using Internal::Endpoints;
using Internal::Kernels;
using Internal::STRIP_BLOCKS;

// Modulation value of a 4 bpp alpha-only pixel, indexed by alpha >> 4:
// the midpoints between the levels 0, 3/8, 5/8 and 1 rounded up to 16.
constexpr unsigned char MODULATION_LUT[16] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3};

// The kernels count the thresholds an alpha reaches instead: value k starts
// at alpha 16 * (the first index whose entry is k).
struct AlphaThresholds {
    unsigned char values[3];
};

constexpr AlphaThresholds MakeAlphaThresholds()
{
    AlphaThresholds t = {{0, 0, 0}};
    for (int i = 15; i > 0; --i) {
        if (MODULATION_LUT[i] != MODULATION_LUT[i - 1])
            t.values[MODULATION_LUT[i] - 1] = static_cast<unsigned char>(16 * i);
    }
    return t;
}

constexpr bool LutCountsThresholds()
{
    if (MODULATION_LUT[0] != 0 || MODULATION_LUT[15] != 3) return false;
    for (int i = 1; i < 16; ++i) {
        if (MODULATION_LUT[i] - MODULATION_LUT[i - 1] > 1 || MODULATION_LUT[i] < MODULATION_LUT[i - 1]) return false;
    }
    return true;
}

static_assert(LutCountsThresholds(), "MODULATION_LUT must rise from 0 to 3 in steps of one");

constexpr AlphaThresholds ALPHA_THRESHOLDS = MakeAlphaThresholds();

// Fixed endpoint colours of alpha-only data: A translucent white with alpha
// 0, B opaque white.
const std::uint32_t ALPHA_ONLY_COLOR_A = 0x7FF;
const std::uint32_t ALPHA_ONLY_COLOR_B = 0x7FFF;

std::uint32_t AlphaOnlyColorData()
{
    PvrTcPacket packet = {0, 0};
    packet.SetPunchThrough(0);
    packet.SetOpaqueA(0);
    packet.SetColorABits(ALPHA_ONLY_COLOR_A);
    packet.SetOpaqueB(1);
    packet.SetColorBBits(ALPHA_ONLY_COLOR_B);
    return packet.colorData;
}

// One packet row of a strip as the modulation pass needs it: the upscaled
// endpoints and the colour words of the strip's own packets.
struct EndpointRow {
    std::uint16_t upscaled[Internal::STRIP_ROW_VALUES];
    std::uint32_t colorData[STRIP_BLOCKS];
};

struct ColorJob {
    const Kernels& kernels;
    PvrTcPacket* packets;
    const Data::WordGrid& grid;
    const unsigned char* pixels;
    std::ptrdiff_t stride;
    int bytesPerPixel;
    bool withAlpha;

    std::ptrdiff_t Stride() const { return stride; }

    // Just past the last pixel of the picture.
    const unsigned char* End() const
    {
        return pixels + (static_cast<std::ptrdiff_t>(4) * grid.wordsY - 1) * stride +
               static_cast<std::ptrdiff_t>(4) * grid.wordsX * bytesPerPixel;
    }

    // Top-left pixel of block (x, y).
    const unsigned char* Block(int x, int y) const
    {
        return pixels + 4 * static_cast<std::ptrdiff_t>(y) * stride +
               static_cast<std::ptrdiff_t>(4) * x * bytesPerPixel;
    }
};

// A bound as the kernels give it: its bytes in pixel order b, g, r, a.
ColorRgba<unsigned char> BoundColor(std::uint32_t bound)
{
    unsigned char c[4];
    std::memcpy(c, &bound, sizeof c);
    return ColorRgba<unsigned char>(c[2], c[1], c[0], c[3]);
}

// The colour words that the endpoint pass gives blocks with these bounds: A
// from the minimum rounded down, B from the maximum rounded up, in the
// channels of PixelType. Each setter replaces only its own colour, so a
// colour is set again only where its bound differs from the block before
// (flat areas repeat both).
template <typename PixelType>
void EndpointColorData(const std::uint32_t* minimum, const std::uint32_t* maximum, int count, std::uint32_t* colorData)
{
    PvrTcPacket packet = {0, 0};
    packet.SetPunchThrough(0);
    for (int i = 0; i < count; ++i) {
        if (i == 0 || minimum[i] != minimum[i - 1]) {
            packet.SetColorA(static_cast<const PixelType&>(BoundColor(minimum[i])));
        }
        if (i == 0 || maximum[i] != maximum[i - 1]) {
            packet.SetColorB(static_cast<const PixelType&>(BoundColor(maximum[i])));
        }
        colorData[i] = packet.colorData;
    }
}

// Endpoint pass over block row y (taken around the picture's edge) of the
// strip [x, x + count), and of the block beyond each end of it.
void ComputeEndpointRow(const ColorJob& job, int y, int x, int count, EndpointRow& row)
{
    y = job.grid.WrapY(y);
    const int index = job.bytesPerPixel == 4 ? 1 : 0;
    std::uint32_t minimum[STRIP_BLOCKS + 2];
    std::uint32_t maximum[STRIP_BLOCKS + 2];
    const auto bounds = job.kernels.bounds[index];
    bounds(job.Block(job.grid.WrapX(x - 1), y), job.Stride(), 1, job.End(), minimum, maximum);
    bounds(job.Block(x, y), job.Stride(), count, job.End(), minimum + 1, maximum + 1);
    bounds(job.Block(job.grid.WrapX(x + count), y), job.Stride(), 1, job.End(), minimum + count + 1, maximum + count + 1);

    std::uint32_t colorData[STRIP_BLOCKS + 2];
    if (job.withAlpha) {
        EndpointColorData<ColorRgba<unsigned char>>(minimum, maximum, count + 2, colorData);
    } else {
        EndpointColorData<ColorRgb<unsigned char>>(minimum, maximum, count + 2, colorData);
    }
    std::memcpy(row.colorData, colorData + 1, count * sizeof *colorData);
    Endpoints endpoints[STRIP_BLOCKS + 2];
    job.kernels.widen(colorData, count + 2, job.withAlpha, endpoints);
    job.kernels.upscale(endpoints, count, row.upscaled);
}

// The pixels of block row y (taken around the picture's edge) of the strip.
void PrefetchBlockRow(const ColorJob& job, int y, int x, int count)
{
    const unsigned char* first = job.Block(x, job.grid.WrapY(y));
    const int bytes = 4 * count * job.bytesPerPixel;
    for (int row = 0; row < 4; ++row) {
        for (int offset = 0; offset < bytes; offset += 64) Internal::Prefetch(first + row * job.Stride() + offset);
    }
}

// Both passes over block rows [firstRow, endRow). The endpoints of the rows
// just outside the range are worked out again from the pixels rather than read
// from packets, so no range reads what another range writes.
void EncodeColorRows(const ColorJob& job, int firstRow, int endRow)
{
    const int index = job.bytesPerPixel == 4 ? 1 : 0;
    EndpointRow rows[3];
    unsigned int column[STRIP_BLOCKS];
    std::uint32_t modulation[STRIP_BLOCKS];
    for (int x = 0; x < job.grid.wordsX; x += STRIP_BLOCKS) {
        const int count = std::min(STRIP_BLOCKS, job.grid.wordsX - x);
        for (int i = 0; i < count; ++i) column[i] = job.grid.Column(x + i);

        ComputeEndpointRow(job, firstRow - 1, x, count, rows[0]);
        ComputeEndpointRow(job, firstRow, x, count, rows[1]);
        for (int y = firstRow; y < endRow; ++y) {
            const EndpointRow& above = rows[(y - firstRow) % 3];
            const EndpointRow& own = rows[(y - firstRow + 1) % 3];
            EndpointRow& below = rows[(y - firstRow + 2) % 3];
            PrefetchBlockRow(job, y + 2, x, count);
            ComputeEndpointRow(job, y + 1, x, count, below);

            const Internal::RowWindow window = {above.upscaled, own.upscaled, below.upscaled};
            job.kernels.modulate[index](window, job.Block(x, y), job.Stride(), count, job.End(), modulation);
            const unsigned int row = job.grid.Row(y);
            for (int i = 0; i < count; ++i) {
                PvrTcPacket& packet = job.packets[column[i] | row];
                packet.modulation = modulation[i];
                packet.colorData = own.colorData[i];
            }
        }
    }
}

struct AlphaJob {
    const Kernels& kernels;
    PvrTcPacket* packets;
    const Data::WordGrid& grid;
    const unsigned char* pixels;
    std::ptrdiff_t stride;
    int bitsPerPixel;
};

void EncodeAlphaRows(const AlphaJob& job, int firstRow, int endRow)
{
    const std::uint32_t colorData = AlphaOnlyColorData();
    const int blockWidth = 16 / job.bitsPerPixel;
    const int columns = job.grid.wordsX;
    unsigned int column[STRIP_BLOCKS];
    std::uint32_t modulation[STRIP_BLOCKS];
    for (int x = 0; x < columns; x += STRIP_BLOCKS) {
        const int count = std::min(STRIP_BLOCKS, columns - x);
        for (int i = 0; i < count; ++i) column[i] = job.grid.Column(x + i);
        for (int y = firstRow; y < endRow; ++y) {
            const unsigned char* first = job.pixels + 4 * static_cast<std::ptrdiff_t>(y) * job.stride +
                                         static_cast<std::ptrdiff_t>(blockWidth) * x;
            if (job.bitsPerPixel == 2) {
                job.kernels.alpha2(first, job.stride, count, modulation);
            } else {
                job.kernels.alpha4(first, job.stride, count, ALPHA_THRESHOLDS.values, modulation);
            }
            const unsigned int row = job.grid.Row(y);
            for (int i = 0; i < count; ++i) {
                PvrTcPacket& packet = job.packets[column[i] | row];
                packet.modulation = modulation[i];
                packet.colorData = colorData;
            }
        }
    }
}

}  // namespace

namespace Internal {

namespace {

// Block rows worked between two counts of progress: at 32768 pixels a side
// a few milliseconds of one thread's work (each piece also works out the
// rows around it, a few per cent more).
constexpr int COLOR_PROGRESS_ROWS = 64;
constexpr int ALPHA_PROGRESS_ROWS = 512;

// Runs rows(first, end) over the grid's block rows, in pieces of at most
// `pieceRows` counted on `progress` when there is one.
template <typename Rows>
void ForCountedRows(const Data::WordGrid& grid, WorkerPool* pool, int threadCount, int minRunRows, int pieceRows,
                    Progress* progress, const Rows& rows)
{
    if (progress == nullptr || !progress->Active()) {
        ForRowRuns(grid.wordsY, pool, threadCount, minRunRows, rows);
        return;
    }
    progress->Plan(static_cast<std::uint64_t>(grid.wordsY));
    ForRowRunsFromCaller(grid.wordsY, pieceRows, pool, threadCount, minRunRows, [&](int first, int end) {
        for (int piece = first; piece < end && !progress->Cancelled();) {
            const int pieceEnd = std::min(end, piece + pieceRows);
            rows(piece, pieceEnd);
            progress->Advance(static_cast<std::uint64_t>(pieceEnd - piece));
            piece = pieceEnd;
        }
    });
}

}  // namespace

void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const Data::WordGrid& grid,
                 const unsigned char* pixels, std::ptrdiff_t stride, int bytesPerPixel, bool withAlpha,
                 WorkerPool* pool, int threadCount, Progress* progress)
{
    const ColorJob job = {kernels, packets, grid, pixels, stride, bytesPerPixel, withAlpha};
    ForCountedRows(grid, pool, threadCount, MIN_COLOR_RUN_ROWS, COLOR_PROGRESS_ROWS, progress,
                   [&job](int first, int end) { EncodeColorRows(job, first, end); });
}

void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const Data::WordGrid& grid,
                 const unsigned char* pixels, std::ptrdiff_t stride, int bitsPerPixel, WorkerPool* pool,
                 int threadCount, Progress* progress)
{
    const AlphaJob job = {kernels, packets, grid, pixels, stride, bitsPerPixel};
    ForCountedRows(grid, pool, threadCount, MIN_ALPHA_RUN_ROWS, ALPHA_PROGRESS_ROWS, progress,
                   [&job](int first, int end) { EncodeAlphaRows(job, first, end); });
}

}  // namespace Internal

namespace {

// The three colour encoders: the working colour type says whether alpha takes
// part, the bitmap type how many bytes a pixel has; BoxType is the bound the
// endpoint pass takes per block (RGB or RGBA). The public functions check
// their sizes themselves, so that a failed assertion names the function that
// was called.
template <typename OutputType, typename BoxType, typename BitmapType>
void Encode4Bpp(void* data, const BitmapType& bitmap, Internal::Threads threads)
{
    constexpr bool withAlpha = std::is_same<OutputType, ColorRgba<int>>::value;
    static_assert(withAlpha == std::is_same<BoxType, Interval<ColorRgba<unsigned char>>>::value,
                  "an RGBA encoder bounds all four channels");
    constexpr int bytesPerPixel = static_cast<int>(sizeof(*bitmap.GetData()));
    const int blocks = bitmap.GetBitmapWidth() / 4;
    Internal::EncodeColor(Internal::BestKernels(), static_cast<PvrTcPacket*>(data), Data::WordGrid(blocks, blocks),
                          bitmap.GetRawData(), static_cast<std::ptrdiff_t>(bitmap.GetBitmapWidth()) * bytesPerPixel,
                          bytesPerPixel, withAlpha, threads.pool, threads.count);
}

using RgbEncoding = ColorRgb<int>;
using RgbBox = Interval<ColorRgb<unsigned char>>;
using RgbaEncoding = ColorRgba<int>;
using RgbaBox = Interval<ColorRgba<unsigned char>>;

void EncodeAlpha(void* data, const AlphaBitmap& bitmap, int bitsPerPixel, Internal::Threads threads)
{
    const int side = bitmap.GetBitmapWidth();
    const Data::WordGrid grid(side * bitsPerPixel / 16, side / 4);
    Internal::EncodeAlpha(Internal::BestKernels(), static_cast<PvrTcPacket*>(data), grid, bitmap.GetRawData(), side,
                          bitsPerPixel, threads.pool, threads.count);
}

}  // namespace

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, 1);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, 1);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbaEncoding, RgbaBox>(data, bitmap, 1);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 2, 1);
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 4, 1);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap, int threadCount)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, threadCount);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap, int threadCount)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, threadCount);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap, int threadCount)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbaEncoding, RgbaBox>(data, bitmap, threadCount);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap, int threadCount)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 2, threadCount);
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap, int threadCount)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 4, threadCount);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap, WorkerPool& pool)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, pool);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap, WorkerPool& pool)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbEncoding, RgbBox>(data, bitmap, pool);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap, WorkerPool& pool)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<RgbaEncoding, RgbaBox>(data, bitmap, pool);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap, WorkerPool& pool)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 2, pool);
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap, WorkerPool& pool)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));
    EncodeAlpha(data, bitmap, 4, pool);
}

}  // namespace Ostrel
