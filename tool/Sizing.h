#pragma once

#include "Picture.h"
#include "Resample.h"

namespace PvrTool {

// How --resize and --canvas give a picture power-of-two sides. POWER_OF_TWO:
// each side to a power of two; SQUARE: both sides the larger of those;
// EXACT (--resize only): the given width and height.
enum class SizeRule { KEEP, POWER_OF_TWO, SQUARE, EXACT };

// --resize-rounding: the power of two a side goes to. NEAREST takes the
// nearer of the two around the side, the larger when both are as near
// (384 goes to 512).
enum class Rounding { NEAREST, UP, DOWN };

// What --canvas puts around the picture: its edge pixels repeated, or the
// same colours with alpha 0 (transparent, yet no dark fringe when filtered).
enum class CanvasFill { EDGE, TRANSPARENT };

struct SizeSettings {
    SizeRule resize = SizeRule::KEEP;
    Rounding rounding = Rounding::NEAREST;
    int width = 0;  // of EXACT
    int height = 0;
    ResampleFilter filter = ResampleFilter::MITCHELL;
    SizeRule canvas = SizeRule::KEEP;  // POWER_OF_TWO or SQUARE, always rounding up
    CanvasFill fill = CanvasFill::EDGE;
};

bool IsPowerOfTwo(long long side);

// The power of two a side goes to, from 1 to Ostrel::MAX_SIDE.
int PowerOfTwoSide(int side, Rounding rounding);

// The size the settings give a width x height picture.
void FittedSize(const SizeSettings& settings, int width, int height, int& fittedWidth, int& fittedHeight);

// The picture resampled by settings.filter (with `srgb` in linear light;
// alpha-weighted when it has alpha) or set at the top-left of its canvas;
// unchanged when it has the size already. Failure (no file name) when a
// side is wider than the largest canvas.
Picture FitPicture(Picture picture, const SizeSettings& settings, bool srgb);

}  // namespace PvrTool
