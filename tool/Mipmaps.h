#pragma once

#include <vector>

#include "Picture.h"

namespace PvrTool {

// The next smaller level: each pixel the average of a 2 x 2 square (a side
// of 1 stays 1). With `srgb` the colour channels are averaged in linear
// light (exact sRGB transfer function, back to 8 bits with rounding); alpha
// is always averaged as stored. Averages round half up.
Picture HalveLevel(const Picture& level, bool srgb);

// `base` and every level below it down to 1 x 1.
std::vector<Picture> MipChain(Picture base, bool srgb);

}  // namespace PvrTool
