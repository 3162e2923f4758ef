// EncodePng: the PNG chunks and filter bytes are written here; the rows are
// compressed in runs of whole rows side by side on the pool's threads, and
// the runs joined into the one zlib stream that the IDAT chunks carry, one
// chunk a run.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>

#include "Failure.h"
#include "PngIo.h"
#include "pvrtc/WorkerPool.h"

namespace PvrTool {

namespace {

constexpr unsigned char SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char FILTER_NONE = 0;
constexpr unsigned char FILTER_UP = 2;

void PutU32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    unsigned char bytes[4];
    PutU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// One chunk: length, type, `prefix` and `size` bytes of `data` (a CRC-32 of
// `dataCrc`, worked out beforehand), `suffix`, CRC.
void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& prefix,
              const unsigned char* data, std::size_t size, uLong dataCrc, const std::vector<unsigned char>& suffix)
{
    PutU32(out, static_cast<std::uint32_t>(prefix.size() + size + suffix.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), prefix.begin(), prefix.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    out.insert(out.end(), data, data + size);
    crc = crc32_combine(crc, dataCrc, static_cast<z_off_t>(size));
    out.insert(out.end(), suffix.begin(), suffix.end());
    // Not crc32(crc, nullptr, 0): that gives the initial value.
    if (!suffix.empty()) crc = crc32(crc, suffix.data(), static_cast<uInt>(suffix.size()));
    PutU32(out, static_cast<std::uint32_t>(crc));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutChunk(out, type, data, nullptr, 0, 0, {});
}

// One row as stored: its filter byte, then red, green, blue (and alpha) of
// each pixel, less the pixel above's when there is `above` (filter Up) or as
// they are (filter None).
void FilterRow(const Pixel* row, const Pixel* above, int width, bool alpha, unsigned char* out)
{
    *out++ = above ? FILTER_UP : FILTER_NONE;
    static const Pixel zero{};
    const std::size_t step = above ? 1 : 0;
    if (!above) above = &zero;
    // Unsigned arithmetic wraps modulo 256 as the filter wants.
    for (int x = 0; x < width; ++x, above += step) {
        const Pixel& p = row[x];
        *out++ = static_cast<unsigned char>(p.r - above->r);
        *out++ = static_cast<unsigned char>(p.g - above->g);
        *out++ = static_cast<unsigned char>(p.b - above->b);
        if (alpha) *out++ = static_cast<unsigned char>(p.a - above->a);
    }
}

struct DeflatedRun {
    std::vector<unsigned char> data;
    uLong crc = 0;        // CRC-32 of data
    uLong adler = 1;      // Adler-32 of the run's filtered rows
    std::size_t size = 0; // their byte count
};

}  // namespace

std::vector<unsigned char> EncodePng(const Picture& picture, int level, Ostrel::WorkerPool* pool)
{
    if (level < 0 || level > MAX_PNG_LEVEL) throw Failure("cannot encode PNG: no compression level " + std::to_string(level));
    CheckPictureSize(picture.width, picture.height);
    const bool alpha = picture.hasAlpha;
    const int width = picture.width;
    const int height = picture.height;
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    // Fixed by the width alone, so the bytes do not depend on the threads.
    const int rowsPerRun = static_cast<int>(std::clamp<std::size_t>(PNG_RUN_BYTES / rowBytes, 1, height));
    const int runCount = (height + rowsPerRun - 1) / rowsPerRun;
    std::vector<DeflatedRun> runs(static_cast<std::size_t>(runCount));

    std::mutex failureLock;
    std::exception_ptr failure;
    const auto deflateRuns = [&](int firstRun, int endRun) {
        std::vector<unsigned char> filtered;
        for (int r = firstRun; r < endRun; ++r) {
            try {
                const int firstRow = r * rowsPerRun;
                const int endRow = std::min(height, firstRow + rowsPerRun);
                filtered.resize(static_cast<std::size_t>(endRow - firstRow) * rowBytes);
                for (int y = firstRow; y < endRow; ++y) {
                    const Pixel* row = &picture.At(0, y);
                    const Pixel* above = level == 0 || y == 0 ? nullptr : row - width;
                    FilterRow(row, above, width, alpha, &filtered[static_cast<std::size_t>(y - firstRow) * rowBytes]);
                }
                DeflatedRun& run = runs[static_cast<std::size_t>(r)];
                run.size = filtered.size();
                run.adler = adler32(1, filtered.data(), static_cast<uInt>(filtered.size()));
                DeflateRun(filtered.data(), filtered.size(), level, r == runCount - 1, run.data);
                run.crc = crc32(0, run.data.data(), static_cast<uInt>(run.data.size()));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    if (pool && runCount > 1) {
        pool->Run(runCount, 1, deflateRuns);
    } else {
        deflateRuns(0, runCount);
    }
    if (failure) std::rethrow_exception(failure);

    uLong adler = 1;
    std::size_t dataSize = 0;
    for (const DeflatedRun& run : runs) {
        adler = adler32_combine(adler, run.adler, static_cast<z_off_t>(run.size));
        dataSize += run.data.size();
    }
    std::vector<unsigned char> bytes;
    constexpr std::size_t CHUNK_OVERHEAD = 12;  // length, type, CRC
    bytes.reserve(sizeof SIGNATURE + CHUNK_OVERHEAD + 13 + CHUNK_OVERHEAD * (runs.size() + 1) + 6 + dataSize);
    bytes.insert(bytes.end(), std::begin(SIGNATURE), std::end(SIGNATURE));

    std::vector<unsigned char> header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    // 8 bits a sample, RGB or RGBA, deflate, the filter method of filter
    // bytes, no interlacing.
    header.insert(header.end(), {8, static_cast<unsigned char>(alpha ? 6 : 2), 0, 0, 0});
    PutChunk(bytes, "IHDR", header);

    // The zlib header opens the first run's chunk: deflate with a 32 KiB
    // window, and the level field (only informative). The Adler-32 of all
    // the filtered rows closes the last run's chunk.
    const unsigned method = 0x78;
    const unsigned levelField = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const unsigned flags = levelField << 6 | (31 - (method << 8 | levelField << 6) % 31) % 31;
    const std::vector<unsigned char> zlibHeader = {static_cast<unsigned char>(method), static_cast<unsigned char>(flags)};
    std::vector<unsigned char> checksum;
    PutU32(checksum, static_cast<std::uint32_t>(adler));
    for (std::size_t r = 0; r < runs.size(); ++r) {
        DeflatedRun& run = runs[r];
        PutChunk(bytes, "IDAT", r == 0 ? zlibHeader : std::vector<unsigned char>(), run.data.data(), run.data.size(),
                 run.crc, r + 1 == runs.size() ? checksum : std::vector<unsigned char>());
        std::vector<unsigned char>().swap(run.data);
    }
    PutChunk(bytes, "IEND", {});
    return bytes;
}

}  // namespace PvrTool
