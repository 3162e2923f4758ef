#pragma once

#include "Picture.h"

namespace PvrTool {

// The resampling filters of --filter and --mip-filter: BOX averages the
// pixels each new pixel covers; MITCHELL (B = C = 1/3) is a soft cubic;
// CATMULL_ROM a sharper one that passes through the samples.
enum class ResampleFilter { BOX, MITCHELL, CATMULL_ROM };

// The picture resampled to width x height (stb_image_resize), edges
// clamped. With `srgb` the colour channels are filtered in linear light,
// alpha as stored. A picture with alpha is filtered alpha-weighted (a
// transparent pixel lends no colour) unless `premultiplied` says its colours
// already carry their alpha. Deterministic: one thread, the same bytes every
// run. Failure when the size is empty or too large.
Picture Resample(const Picture& picture, int width, int height, ResampleFilter filter, bool srgb, bool premultiplied);

}  // namespace PvrTool
