#pragma once

// Internal to the codec: the decoder that shows what a GPU shows, for all
// four PVRTC 1 formats and any power-of-two shape.

#include "pvrtc/Codec.h"

namespace Ostrel {
namespace Internal {

// Decodes one level: `data` holds DataSize(format, width, height) bytes, the
// view is picture.width x picture.height pixels of any layout but A8 (sizes
// and view checked by the caller). Threads as in DecodeOptions.
void DecodeHardware(const unsigned char* data, Format format, const ImageView& picture, WorkerPool* pool,
                    int threads);

}  // namespace Internal
}  // namespace Ostrel
