#pragma once

// Internal to the codec: the fast optimising encoder (Quality::Fast), every
// format and layout, streamed over word rows like the exact encoder:
//
//   1. a start: each word's colours from its own pixels (their mean, inset
//      towards each channel's extremes along the diagonal that the channels'
//      covariances with the widest one pick), rounded to the nearest stored
//      levels; then every pixel's modulation against those colours as the
//      hardware decoder upscales them;
//   2. a least-squares refit of every word's colours to the pixels they
//      reach, with the modulation held, in two halves (words with x + y
//      even, then the others against the refitted ones);
//   3. every pixel's modulation against the final colours.
//
// Each run of rows works out what it needs of its neighbours from the
// pixels, so no thread reads what another one writes, and the bytes depend
// on nothing but the picture and the format.

#include "pvrtc/CodecTypes.h"

namespace Ostrel {
namespace Internal {

struct FastEncodeKernels;
struct HardwareKernels;
class Progress;

// As EncodeOptimized (OptimizingEncoder.h) with Quality::Fast. Each strip's
// word rows are counted on `progress` as they are written; a cancel stops
// the runs where they stand (the output then partial).
void EncodeFast(const ConstImageView& picture, Format format, unsigned char* out, WorkerPool* pool, int threads,
                Progress* progress = nullptr);

// True when some pixel of the picture has alpha below 255 (4-byte and A8
// layouts; never for 3-byte ones), its rows looked at on the pool's threads.
bool AnyTranslucent(const ConstImageView& picture, WorkerPool* pool);

// The same with given kernel sets (the tests run each).
void EncodeFast(const FastEncodeKernels& kernels, const HardwareKernels& hardware, const ConstImageView& picture,
                Format format, unsigned char* out, WorkerPool* pool, int threads, Progress* progress = nullptr);

}  // namespace Internal
}  // namespace Ostrel
