#include "TextureCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Failure.h"
#include "Mipmaps.h"
#include "pvrtc/BitUtility.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

namespace PvrTool {

namespace {

EncodeFormat Resolve(EncodeFormat format, const Picture& picture)
{
    if (format != EncodeFormat::AUTO) return format;
    return IsTranslucent(picture) ? EncodeFormat::RGBA : EncodeFormat::RGB;
}

TextureFormat TextureFormatOf(EncodeFormat format)
{
    switch (format) {
    case EncodeFormat::RGB: return TextureFormat::PVRTC_4BPP_RGB;
    case EncodeFormat::ALPHA2: return TextureFormat::PVRTC_2BPP_RGBA;
    default: return TextureFormat::PVRTC_4BPP_RGBA;
    }
}

std::unique_ptr<Ostrel::RgbaBitmap> ToRgbaBitmap(const Picture& picture)
{
    auto bitmap = std::make_unique<Ostrel::RgbaBitmap>(picture.width, picture.height);
    std::memcpy(bitmap->GetData(), picture.pixels.data(), picture.pixels.size() * sizeof(Pixel));
    return bitmap;
}

std::unique_ptr<Ostrel::AlphaBitmap> ToAlphaBitmap(const Picture& picture)
{
    auto bitmap = std::make_unique<Ostrel::AlphaBitmap>(picture.width, picture.height);
    std::transform(picture.pixels.begin(), picture.pixels.end(), bitmap->GetData(),
                   [](const Pixel& p) { return p.a; });
    return bitmap;
}

// One level. The codec takes square pictures only, so a level below the
// stored extent is repeated to the square that covers the extent; at 2 bpp
// that square (16 x 16) is twice the extent (16 x 8), and since packets are
// numbered with the row in the lowest bit, the extent's packets are the
// first half of the data.
std::vector<unsigned char> EncodeLevel(const Picture& level, EncodeFormat format, int threads)
{
    const TextureFormat textureFormat = TextureFormatOf(format);
    const Extent extent = StoredExtent(textureFormat, level.width, level.height);
    const int side = std::max(extent.width, extent.height);
    const Picture tiled = side == level.width ? Picture() : Tile(level, side);
    const Picture& source = side == level.width ? level : tiled;

    std::vector<unsigned char> data(static_cast<std::size_t>(side) * side * BitsPerPixel(textureFormat) / 8);
    using Ostrel::PvrTcEncoder;
    switch (format) {
    case EncodeFormat::RGB: PvrTcEncoder::EncodeRgb4Bpp(data.data(), *ToRgbaBitmap(source), threads); break;
    case EncodeFormat::RGBA: PvrTcEncoder::EncodeRgba4Bpp(data.data(), *ToRgbaBitmap(source), threads); break;
    case EncodeFormat::ALPHA4: PvrTcEncoder::EncodeAlpha4Bpp(data.data(), *ToAlphaBitmap(source), threads); break;
    case EncodeFormat::ALPHA2: PvrTcEncoder::EncodeAlpha2Bpp(data.data(), *ToAlphaBitmap(source), threads); break;
    case EncodeFormat::AUTO: break;
    }
    data.resize(LevelByteCount(textureFormat, level.width, level.height));
    return data;
}

}  // namespace

bool ParseEncodeFormat(const std::string& name, EncodeFormat& format)
{
    static const std::pair<const char*, EncodeFormat> NAMES[] = {
        {"auto", EncodeFormat::AUTO},     {"rgb", EncodeFormat::RGB},       {"rgba", EncodeFormat::RGBA},
        {"alpha4", EncodeFormat::ALPHA4}, {"alpha2", EncodeFormat::ALPHA2},
    };
    for (const auto& [text, value] : NAMES) {
        if (name == text) {
            format = value;
            return true;
        }
    }
    return false;
}

void RequireTextureSide(int width, int height)
{
    if (width == height && width >= 1 && width <= MAX_TEXTURE_SIDE &&
        Ostrel::BitUtility::IsPowerOf2(static_cast<unsigned>(width))) {
        return;
    }
    throw Failure("picture is " + std::to_string(width) + " x " + std::to_string(height) +
                  "; a PVRTC texture must be square with a power-of-two side from 1 to " +
                  std::to_string(MAX_TEXTURE_SIDE));
}

Texture EncodeTexture(const Picture& picture, const EncodeSettings& settings)
{
    RequireTextureSide(picture.width, picture.height);
    const EncodeFormat format = Resolve(settings.format, picture);

    Texture texture;
    texture.format = TextureFormatOf(format);
    texture.srgb = settings.srgb;
    texture.width = picture.width;
    texture.height = picture.height;
    if (!settings.mipmaps) {
        texture.levels.push_back(EncodeLevel(picture, format, settings.threads));
        return texture;
    }
    for (const Picture& level : MipChain(picture, settings.srgb)) {
        texture.levels.push_back(EncodeLevel(level, format, settings.threads));
    }
    return texture;
}

Picture DecodeTextureLevel(const Texture& texture, int level, int threads)
{
    if (BitsPerPixel(texture.format) == 2) throw Failure("2 bpp decoding is not supported");
    RequireTextureSide(texture.width, texture.height);
    if (level < 0 || level >= static_cast<int>(texture.levels.size())) {
        throw Failure("texture has " + std::to_string(texture.levels.size()) + " level(s); there is no level " +
                      std::to_string(level));
    }
    const int side = LevelSide(texture.width, level);
    const int stored = StoredExtent(texture.format, side, side).width;
    const Ostrel::Point2<int> size(stored, stored);
    const std::vector<unsigned char>& data = texture.levels[static_cast<std::size_t>(level)];

    Picture picture(stored, stored, HasAlpha(texture.format));
    if (picture.hasAlpha) {
        Ostrel::PvrTcDecoder::DecodeRgba4Bpp(picture.pixels.data(), size, data.data(), threads);
    } else {
        std::vector<Ostrel::ColorRgb<unsigned char>> rgb(picture.pixels.size());
        Ostrel::PvrTcDecoder::DecodeRgb4Bpp(rgb.data(), size, data.data(), threads);
        std::transform(rgb.begin(), rgb.end(), picture.pixels.begin(),
                       [](const Ostrel::ColorRgb<unsigned char>& c) { return Pixel(c.r, c.g, c.b, 255); });
    }
    return side == stored ? picture : Crop(picture, side, side);
}

}  // namespace PvrTool
