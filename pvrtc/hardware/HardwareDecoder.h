#pragma once

// Internal to the codec: the decoder that shows what a GPU shows, for all
// four PVRTC 1 formats and any power-of-two shape (the rules are written out
// in tests/reference/HardwareReference.h, the plain decoder the tests hold
// this one against).

#include "pvrtc/CodecTypes.h"

namespace Ostrel {
namespace Internal {

struct HardwareKernels;

// Decodes one level: `data` holds DataSize(format, width, height) bytes, the
// view is picture.width x picture.height pixels of any layout but A8 (sizes
// and view checked by the caller). Threads as in DecodeOptions: on `pool`
// when not null, else `threads` threads started for the call (< 2: the
// calling thread only). Writes the view's pixels and nothing else (not the
// padding at the end of a row); the same bytes for any threads.
void DecodeHardware(const unsigned char* data, Format format, const ImageView& picture, WorkerPool* pool,
                    int threads);

// The same with a given kernel set (the tests and fuzz targets run each).
void DecodeHardware(const HardwareKernels& kernels, const unsigned char* data, Format format,
                    const ImageView& picture, WorkerPool* pool, int threads);

}  // namespace Internal
}  // namespace Ostrel
