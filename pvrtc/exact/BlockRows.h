#pragma once

// Internal to the codec: the block-row drivers behind PvrTcEncoder and
// PvrTcDecoder, callable with any kernel set (the tests run each set).
// Sizes are valid here: the public functions have asserted them.

#include "pvrtc/kernels/Kernels.h"
#include "pvrtc/PvrTcPacket.h"
#include "pvrtc/WorkerPool.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {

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

}  // namespace Internal
}  // namespace Ostrel
