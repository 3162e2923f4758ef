#pragma once

// Internal to the codec: the encoders that optimise a texture as the
// hardware decoder shows it (Quality Fast, Normal, High, Best).

#include "pvrtc/CodecTypes.h"
#include "pvrtc/kernels/StageSet.h"
#include "pvrtc/threading/Progress.h"

namespace Ostrel {
namespace Internal {

// Encodes the picture into DataSize(format, width, height) bytes at `out`.
// The picture covers at least 2 x 2 words (the caller has repeated a smaller
// one to that tile), its sides are powers of two, its view valid; any layout.
// Threads as in EncodeOptions; the bytes do not depend on them. The work is
// counted on `progress`; after a cancel the optimiser writes nothing, the
// fast encoder a part.
void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads, Progress& progress);
// The same with the optimiser's stages in the given instruction set (the
// tests run each; the fast encoder chooses its own kernels).
void EncodeOptimized(const ConstImageView& picture, Format format, Quality quality, unsigned char* out,
                     WorkerPool* pool, int threads, Progress& progress, StageSet stages);

}  // namespace Internal
}  // namespace Ostrel
