#pragma once

// Internal to the codec: the block-row drivers behind PvrTcEncoder and
// PvrTcDecoder, callable with any kernel set (the tests run each set).
// Sizes are valid here: the public functions have asserted them.

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "pvrtc/FastKernels.h"
#include "pvrtc/PvrTcPacket.h"

namespace Ostrel {
namespace Fast {

// The colour encoders: `pixels` holds size x size pixels of bytesPerPixel (3
// or 4) bytes; withAlpha makes alpha take part (RGBA encoding).
void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bytesPerPixel,
                 bool withAlpha, int threadCount);

// The alpha-only encoders at bitsPerPixel 2 or 4.
void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bitsPerPixel,
                 int threadCount);

// The decoder into size x size pixels of bytesPerPixel (3 or 4) bytes.
void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            int threadCount);

// Asks for the cache line at p ahead of its use. A strip's packets lie in
// Morton order and its pixel rows a picture's width apart: not the steady
// streams that the processor fetches ahead by itself.
inline void Prefetch(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Block rows that a thread takes at least at a time in the colour passes,
// each run of rows also working out the two rows around it, and in the
// alpha-only encoders, whose rows take a tenth of the time or less: a thread must
// have more to do than it costs to start one.
constexpr int MIN_COLOR_RUN_ROWS = 8;
constexpr int MIN_ALPHA_RUN_ROWS = 128;

// Runs work(firstRow, endRow) on consecutive runs of rows that together cover
// the rows 0 to rows - 1 once. With threadCount of 2 or more, that many
// threads (at most one per minRunRows rows), the calling one among them,
// each take the next run until none is left: runs shrink as the rows run out
// (each a 2 * threadCount-th of what is left, at least minRunRows), so that a
// thread that starts late or is slowed down leaves the rest to the others.
// The call returns when all rows are done; if a thread cannot be started,
// the others do its share.
template <typename Work>
void ForRowRuns(int rows, int threadCount, int minRunRows, const Work& work)
{
    const int threads = std::min(threadCount, rows / minRunRows);
    if (threads < 2) {
        work(0, rows);
        return;
    }
    std::mutex lock;
    int next = 0;
    auto worker = [&] {
        for (;;) {
            int first;
            int end;
            {
                const std::lock_guard<std::mutex> guard(lock);
                first = next;
                end = std::min(rows, first + std::max(minRunRows, (rows - first) / (2 * threads)));
                next = end;
            }
            if (first == end) return;
            work(first, end);
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& thread : pool) thread.join();
}

}  // namespace Fast
}  // namespace Ostrel
