#pragma once

#include <vector>

#include "Picture.h"
#include "Resample.h"

namespace PvrTool {

// The next smaller level: each pixel the average of a 2 x 2 square (a side
// of 1 stays 1). With `srgb` the colour channels are averaged in linear
// light (exact sRGB transfer function, back to 8 bits with rounding); alpha
// is always averaged as stored. Averages round half up.
Picture HalveLevel(const Picture& level, bool srgb);

// The next smaller level by `filter`: BOX is HalveLevel; the others resample
// the level to half its size (a side of 1 stays 1), alpha-weighted unless
// `premultiplied`, with `srgb` in linear light.
Picture NextMipLevel(const Picture& level, ResampleFilter filter, bool srgb, bool premultiplied);

// `base` and every level below it down to 1 x 1, by `filter`.
std::vector<Picture> MipChain(Picture base, bool srgb, ResampleFilter filter = ResampleFilter::BOX);

}  // namespace PvrTool
