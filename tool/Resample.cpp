#include "Resample.h"

#include <new>

// stb_image_resize from Debian's libstb-dev; its implementation is compiled
// here alone, with its own warnings left to it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace PvrTool {

namespace {

stbir_filter StbFilter(ResampleFilter filter)
{
    switch (filter) {
    case ResampleFilter::BOX: return STBIR_FILTER_BOX;
    case ResampleFilter::CATMULL_ROM: return STBIR_FILTER_CATMULLROM;
    case ResampleFilter::MITCHELL: break;
    }
    return STBIR_FILTER_MITCHELL;
}

}  // namespace

Picture Resample(const Picture& picture, int width, int height, ResampleFilter filter, bool srgb, bool premultiplied)
{
    Picture resized(width, height, picture.hasAlpha);
    constexpr int CHANNELS = 4;
    constexpr int ALPHA = 3;  // blue, green, red, alpha in memory; only alpha's place matters
    // Without alpha the channel is 255 everywhere and stays so; no weighting needed.
    const int flags = premultiplied || !picture.hasAlpha ? STBIR_FLAG_ALPHA_PREMULTIPLIED : 0;
    const int done = stbir_resize_uint8_generic(
        reinterpret_cast<const unsigned char*>(picture.pixels.data()), picture.width, picture.height, picture.width * CHANNELS,
        reinterpret_cast<unsigned char*>(resized.pixels.data()), width, height, width * CHANNELS, CHANNELS, ALPHA, flags,
        STBIR_EDGE_CLAMP, StbFilter(filter), srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
    if (!done) throw std::bad_alloc();
    if (!picture.hasAlpha) {
        for (Pixel& pixel : resized.pixels) pixel.a = 255;
    }
    return resized;
}

}  // namespace PvrTool
