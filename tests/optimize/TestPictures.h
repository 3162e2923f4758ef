// Pictures and measures the optimiser's tests share: a synthetic r, g, b, a
// picture, its view, the hardware decode of a texture and the squared error
// the encoders work against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/optimize/HardwareModel.h"

namespace TestPictures {

using Bytes = std::vector<unsigned char>;

inline bool HasAlpha(Ostrel::Format format)
{
    return format == Ostrel::Format::Rgba4Bpp || format == Ostrel::Format::Rgba2Bpp;
}

// r, g, b, a pixels.
struct Picture {
    int width;
    int height;
    Bytes rgba;
};

// Gradients, a hard-edged disc, stripes (or a diagonal ramp in blue) and
// noise of `noiseLevels` levels about 0; translucent: alpha a soft-edged
// disc that is 0 outside and 255 in the middle.
inline Picture MakePicture(int width, int height, bool translucent, unsigned seed = 7, bool stripes = true,
                           int noiseLevels = 17)
{
    Picture p{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
    std::mt19937 random(seed);
    const double cx = width / 2.0, cy = height / 2.0, radius = 0.4 * std::min(width, height);
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* q = &p.rgba[4 * (static_cast<std::size_t>(y) * width + x)];
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const int noise = static_cast<int>(random() % noiseLevels) - noiseLevels / 2;
            const bool disc = d < 0.6 * radius;
            q[0] = clamp((disc ? 220 : 255 * x / width) + noise);
            q[1] = clamp((disc ? 40 : 255 * y / height) + noise);
            q[2] = clamp((stripes ? ((x / 3) % 2 ? 200 : 60) : 128 + 100 * (x - y) / (width + height)) + noise / 2);
            const double edge = (radius - d) / 3.0;
            q[3] = translucent ? clamp(static_cast<int>(255 * std::min(1.0, std::max(0.0, edge)))) : 255;
        }
    }
    return p;
}

inline Ostrel::ConstImageView View(const Picture& p)
{
    return Ostrel::ConstImageView(p.rgba.data(), p.width, p.height, 4 * static_cast<std::ptrdiff_t>(p.width),
                                  Ostrel::PixelLayout::Rgba8);
}

inline Bytes HardwareDecode(const Bytes& data, Ostrel::Format format, int width, int height)
{
    Bytes rgba(4 * static_cast<std::size_t>(width) * height);
    const Ostrel::ImageView view{rgba.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width),
                                 Ostrel::PixelLayout::Rgba8};
    EXPECT_EQ(Ostrel::Decode(data.data(), data.size(), format, view), Ostrel::Status::Ok);
    return rgba;
}

// The squared error the optimiser works against: colour (weighed by alpha
// for the translucent formats) plus alpha.
inline double SquaredError(const Picture& p, const Bytes& data, Ostrel::Format format)
{
    const Bytes decoded = HardwareDecode(data, format, p.width, p.height);
    Bytes source = p.rgba;
    if (!HasAlpha(format)) {
        for (std::size_t i = 3; i < source.size(); i += 4) source[i] = 255;
    }
    const Ostrel::Internal::Optimize::ErrorTotals totals = Ostrel::Internal::Optimize::MeasureError(
        source.data(), decoded.data(), source.size() / 4, HasAlpha(format));
    return totals.colorSquares + (HasAlpha(format) ? totals.alphaSquares : 0.0);
}

}  // namespace TestPictures
