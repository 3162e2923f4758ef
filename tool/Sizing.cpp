/*
 * Works out the size a picture should have and brings it there by resampling or by padding.
 * FittedSize turns the settings into two sides, using PowerOfTwoSide for the power-of-two rules,
 * and FitPicture compares them with the picture's own and picks the way to reach them. Resizing
 * takes precedence: when both rules are set, the canvas rule has no effect.
 */
#include "Sizing.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "Failure.h"
#include "pvrtc/Codec.h"

namespace PvrTool {

namespace {

std::pair<int, int> Sides(SizeRule rule, Rounding rounding, int width, int height)
{
    int fittedWidth = PowerOfTwoSide(width, rounding);
    int fittedHeight = PowerOfTwoSide(height, rounding);
    // Each side is rounded before the larger is taken: 300 x 100 to the nearest gives 256 and 128,
    // so 256 x 256.
    if (rule == SizeRule::SQUARE) fittedWidth = fittedHeight = std::max(fittedWidth, fittedHeight);
    return {fittedWidth, fittedHeight};
}

// The picture at the top-left of a width x height canvas; each pixel beyond
// it takes the nearest edge pixel, with alpha 0 for TRANSPARENT.
Picture OnCanvas(const Picture& picture, int width, int height, CanvasFill fill)
{
    // Canvas sides are rounded up, so they fall short of the picture only where PowerOfTwoSide
    // capped them at MAX_SIDE.
    if (width < picture.width || height < picture.height) {
        throw Failure("picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                      "; no canvas is larger than " + std::to_string(Ostrel::MAX_SIDE) +
                      " a side (--resize pot makes it fit)");
    }
    const bool transparent = fill == CanvasFill::TRANSPARENT;
    Picture canvas(width, height, picture.hasAlpha || transparent);
    for (int y = 0; y < height; ++y) {
        const int fromY = std::min(y, picture.height - 1);
        for (int x = 0; x < width; ++x) {
            Pixel pixel = picture.At(std::min(x, picture.width - 1), fromY);
            if (transparent && (x >= picture.width || y >= picture.height)) pixel.a = 0;
            canvas.At(x, y) = pixel;
        }
    }
    return canvas;
}

}  // namespace

bool IsPowerOfTwo(long long side) { return side > 0 && (side & (side - 1)) == 0; }

int PowerOfTwoSide(int side, Rounding rounding)
{
    long long down = 1;
    while (down * 2 <= side) down *= 2;
    // A side that is already a power of two keeps its value under every rounding, UP included,
    // before the cap.
    const long long up = down == side ? down : down * 2;
    long long chosen = up;
    // 300 lies 44 above 256 and 212 below 512, so NEAREST picks 256.
    if (rounding == Rounding::DOWN || (rounding == Rounding::NEAREST && side - down < up - side)) chosen = down;
    return static_cast<int>(std::min<long long>(chosen, Ostrel::MAX_SIDE));
}

void FittedSize(const SizeSettings& settings, int width, int height, int& fittedWidth, int& fittedHeight)
{
    fittedWidth = width;
    fittedHeight = height;
    if (settings.resize == SizeRule::EXACT) {
        fittedWidth = settings.width;
        fittedHeight = settings.height;
    } else if (settings.resize != SizeRule::KEEP) {
        std::tie(fittedWidth, fittedHeight) = Sides(settings.resize, settings.rounding, width, height);
    } else if (settings.canvas != SizeRule::KEEP) {
        std::tie(fittedWidth, fittedHeight) = Sides(settings.canvas, Rounding::UP, width, height);
    }
}

Picture FitPicture(Picture picture, const SizeSettings& settings, bool srgb)
{
    int width;
    int height;
    FittedSize(settings, picture.width, picture.height, width, height);
    if (width == picture.width && height == picture.height) return picture;
    // The false says the colours are not premultiplied, so Resample weights them by alpha.
    if (settings.resize != SizeRule::KEEP) return Resample(picture, width, height, settings.filter, srgb, false);
    return OnCanvas(picture, width, height, settings.fill);
}

}  // namespace PvrTool
