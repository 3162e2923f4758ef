#include "Picture.h"

#include <algorithm>
#include <string>

#include "Failure.h"

namespace PvrTool {

Picture::Picture(int width, int height, bool hasAlpha) : width(width), height(height), hasAlpha(hasAlpha)
{
    CheckPictureSize(width, height);
    pixels.assign(static_cast<std::size_t>(width) * height, Pixel(0, 0, 0, 255));
}

void CheckPictureSize(long long width, long long height)
{
    if (width < 1 || height < 1 || width * height > MAX_PICTURE_PIXELS) {
        throw Failure("picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      "; this tool handles pictures of 1 to 2^30 pixels");
    }
}

void FlipRows(Picture& picture)
{
    for (int top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(&picture.At(0, top), &picture.At(0, top) + picture.width, &picture.At(0, bottom));
    }
}

bool IsTranslucent(const Picture& picture)
{
    return std::any_of(picture.pixels.begin(), picture.pixels.end(), [](const Pixel& p) { return p.a != 255; });
}

Picture Tile(const Picture& picture, int side)
{
    Picture tiled(side, side, picture.hasAlpha);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) tiled.At(x, y) = picture.At(x % picture.width, y % picture.height);
    }
    return tiled;
}

Picture Crop(const Picture& picture, int width, int height)
{
    Picture cropped(width, height, picture.hasAlpha);
    for (int y = 0; y < height; ++y) std::copy_n(&picture.At(0, y), width, &cropped.At(0, y));
    return cropped;
}

}  // namespace PvrTool
