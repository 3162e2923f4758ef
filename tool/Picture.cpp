/*
 * Holds the basics of the tool's uncompressed picture: creation within the size limit, flipping,
 * and access for the codec. PixelView lends out the picture's own memory without a copy, whereas
 * AlphaPlane returns a separate array.
 */
#include "Picture.h"

#include <algorithm>
#include <string>

#include "Failure.h"
#include "pvrtc/Codec.h"

namespace PvrTool {

Picture::Picture(int width, int height, bool hasAlpha) : width(width), height(height), hasAlpha(hasAlpha)
{
    // Checked before the allocation, so an absurd size fails with a message and not for lack of
    // memory.
    CheckPictureSize(width, height);
    pixels.assign(static_cast<std::size_t>(width) * height, Pixel(0, 0, 0, 255));
}

void CheckPictureSize(long long width, long long height)
{
    // The sides are long long so that the product of two int sides cannot overflow before it is
    // compared.
    if (width < 1 || height < 1 || width * height > MAX_PICTURE_PIXELS) {
        throw Failure("picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      "; this tool handles pictures of 1 to 2^30 pixels");
    }
}

void FlipRows(Picture& picture)
{
    // The rows are swapped in pairs from the outside in; the middle row of an odd height stays
    // put.
    for (int top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(&picture.At(0, top), &picture.At(0, top) + picture.width, &picture.At(0, bottom));
    }
}

bool IsTranslucent(const Picture& picture)
{
    return Ostrel::AutoFormat(PixelView(picture)) == Ostrel::Format::Rgba4Bpp;
}

Ostrel::ImageView PixelView(Picture& picture)
{
    // The view points into `pixels`, so it is valid only while that vector lives and is not
    // resized.
    return {reinterpret_cast<unsigned char*>(picture.pixels.data()), picture.width, picture.height,
            static_cast<std::ptrdiff_t>(picture.width) * 4, Ostrel::PixelLayout::Bgra8};
}

Ostrel::ConstImageView PixelView(const Picture& picture)
{
    return {reinterpret_cast<const unsigned char*>(picture.pixels.data()), picture.width, picture.height,
            static_cast<std::ptrdiff_t>(picture.width) * 4, Ostrel::PixelLayout::Bgra8};
}

std::vector<unsigned char> AlphaPlane(const Picture& picture)
{
    std::vector<unsigned char> alpha(picture.pixels.size());
    std::transform(picture.pixels.begin(), picture.pixels.end(), alpha.begin(), [](const Pixel& p) { return p.a; });
    return alpha;
}

}  // namespace PvrTool
