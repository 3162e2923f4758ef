#pragma once

#include <vector>

#include "Picture.h"
#include "Resample.h"

namespace PvrTool {

// The next smaller level: each pixel the average of a 2 x 2 square (a side
// of 1 stays 1). With `srgb` the colour channels are averaged in linear
// light (exact sRGB transfer function, back to 8 bits with rounding); alpha
// is always averaged as stored. Averages round half up. With `pool` the rows
// are shared out to its threads (a small level stays on the calling thread);
// the pixels are the same either way.
Picture HalveLevel(const Picture& level, bool srgb, Ostrel::WorkerPool* pool = nullptr);

// The next smaller level by `filter`: BOX is HalveLevel; the others resample
// the level to half its size (a side of 1 stays 1), alpha-weighted unless
// `premultiplied`, with `srgb` in linear light. `pool` as for HalveLevel.
Picture NextMipLevel(const Picture& level, ResampleFilter filter, bool srgb, bool premultiplied,
                     Ostrel::WorkerPool* pool = nullptr);

// `base` and every level below it down to 1 x 1, by `filter`.
std::vector<Picture> MipChain(Picture base, bool srgb, ResampleFilter filter = ResampleFilter::BOX);

}  // namespace PvrTool
