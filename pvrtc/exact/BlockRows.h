#pragma once

// Internal to the codec: the block-row drivers behind PvrTcEncoder and
// PvrTcDecoder, callable with any kernel set (the tests run each set).
// Sizes are valid here: the public functions have checked them.

#include <cstddef>

#include "pvrtc/PvrTcPacket.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/kernels/Kernels.h"
#include "pvrtc/WorkerPool.h"
#include "pvrtc/threading/Progress.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {

// The drivers work on whole words: the picture is 4 * grid.wordsX by
// 4 * grid.wordsY pixels (the alpha-only ones: blockWidth * grid.wordsX),
// rows `stride` bytes apart, words in the grid's order. Each runs on the
// caller's pool when `pool` is given, else with threadCount threads (< 2: on
// the calling thread). The encoders count their block rows on `progress`
// when it is given and stop at a cancel (what they wrote is then partial).

// The colour encoders: pixels of bytesPerPixel (3 or 4) bytes, b, g, r (a);
// withAlpha makes alpha take part (RGBA encoding).
void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const Data::WordGrid& grid,
                 const unsigned char* pixels, std::ptrdiff_t stride, int bytesPerPixel, bool withAlpha,
                 WorkerPool* pool, int threadCount, Progress* progress = nullptr);

// The alpha-only encoders at bitsPerPixel 2 or 4, one byte a pixel.
void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const Data::WordGrid& grid,
                 const unsigned char* pixels, std::ptrdiff_t stride, int bitsPerPixel, WorkerPool* pool,
                 int threadCount, Progress* progress = nullptr);

// The exact decoder into pixels of bytesPerPixel (3 or 4) bytes.
void Decode(const Kernels& kernels, const PvrTcPacket* packets, const Data::WordGrid& grid, unsigned char* pixels,
            std::ptrdiff_t stride, int bytesPerPixel, WorkerPool* pool, int threadCount);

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

}  // namespace Internal
}  // namespace Ostrel
