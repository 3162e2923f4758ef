#pragma once

#include <cstddef>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/ColorRgba.h"

namespace PvrTool {

using Pixel = Ostrel::ColorRgba<unsigned char>;
static_assert(sizeof(Pixel) == 4, "a picture's pixels are packed BGRA bytes");

// An uncompressed picture as the tool moves it between files and the codec:
// rows top first, pixels in the codec's blue, green, red, alpha memory order.
// `hasAlpha` says whether the picture carries an alpha channel worth writing
// out; without one every alpha byte is 255.
struct Picture {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<Pixel> pixels;

    Picture() = default;
    // Opaque black; refuses sizes beyond MAX_PICTURE_PIXELS (Failure).
    Picture(int width, int height, bool hasAlpha);

    Pixel& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Pixel& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The largest picture the tool takes in: 2^30 pixels (32768 x 32768).
constexpr long long MAX_PICTURE_PIXELS = 1LL << 30;

// Throws Failure("picture is W x H, ...") when the size is empty or too large.
void CheckPictureSize(long long width, long long height);

void FlipRows(Picture& picture);

// True when some pixel has alpha below 255.
bool IsTranslucent(const Picture& picture);

// The pixels as the codec reads and writes them, in place: Bgra8, rows
// width * 4 bytes apart.
Ostrel::ImageView PixelView(Picture& picture);
Ostrel::ConstImageView PixelView(const Picture& picture);

// The alpha bytes alone, row after row (an A8 view of width x height).
std::vector<unsigned char> AlphaPlane(const Picture& picture);

}  // namespace PvrTool
