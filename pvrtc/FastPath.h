#pragma once

// Internal to the codec: the block-row drivers behind PvrTcEncoder and
// PvrTcDecoder, callable with any kernel set (the tests run each set).
// Sizes are valid here: the public functions have asserted them.

#include <algorithm>

#include "pvrtc/FastKernels.h"
#include "pvrtc/PvrTcPacket.h"
#include "pvrtc/WorkerPool.h"

namespace Ostrel {
namespace Fast {

// Each driver runs with threadCount threads (< 2: on the calling thread) or
// on the threads of a caller's pool.

// The colour encoders: `pixels` holds size x size pixels of bytesPerPixel (3
// or 4) bytes; withAlpha makes alpha take part (RGBA encoding).
void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bytesPerPixel,
                 bool withAlpha, int threadCount);
void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bytesPerPixel,
                 bool withAlpha, WorkerPool& pool);

// The alpha-only encoders at bitsPerPixel 2 or 4.
void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bitsPerPixel,
                 int threadCount);
void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size, int bitsPerPixel,
                 WorkerPool& pool);

// The decoder into size x size pixels of bytesPerPixel (3 or 4) bytes.
void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            int threadCount);
void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            WorkerPool& pool);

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

// Runs work(firstRow, endRow) over the rows 0 to rows - 1 as
// WorkerPool::Run does: on the caller's pool, or with threadCount threads
// (at most one per minRunRows rows, the calling one among them) of a pool
// made for this call alone.
template <typename Work>
void ForRowRuns(int rows, WorkerPool& pool, int minRunRows, const Work& work)
{
    pool.Run(rows, minRunRows, work);
}

template <typename Work>
void ForRowRuns(int rows, int threadCount, int minRunRows, const Work& work)
{
    const int threads = std::min(threadCount, rows / minRunRows);
    if (threads < 2) {
        work(0, rows);
        return;
    }
    WorkerPool pool(threads);
    pool.Run(rows, minRunRows, work);
}

}  // namespace Fast
}  // namespace Ostrel
