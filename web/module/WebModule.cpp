// The web page's WebAssembly module: the tool's own picture readers,
// encoding steps, container writers and readers, decoder and figures
// (tool/), bound to JavaScript with embind. A Session holds one picture or
// texture at a time and answers the page's worker: every call returns an
// object, with `error` (the tool's one-line failure text) when it could not
// be done, so nothing is thrown into JavaScript.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Containers.h"
#include "Failure.h"
#include "ImageSets.h"
#include "Metrics.h"
#include "Orientation.h"
#include "Picture.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "ReadSettings.h"
#include "Sizing.h"
#include "Texture.h"
#include "TextureCodec.h"
#include "pvrtc/WorkerPool.h"

using emscripten::val;

namespace PvrTool {
namespace {

// Bytes handed over from JavaScript (a Uint8Array), copied into the module.
std::vector<unsigned char> BytesOf(const val& array)
{
    return emscripten::convertJSArrayToNumberVector<unsigned char>(array);
}

// A copy of `bytes` as a JavaScript Uint8Array of its own.
val ArrayOf(const unsigned char* bytes, std::size_t size)
{
    val view(emscripten::typed_memory_view(size, bytes));
    return val::global("Uint8Array").new_(view);
}

val ArrayOf(const std::vector<unsigned char>& bytes) { return ArrayOf(bytes.data(), bytes.size()); }

// The picture as width, height and its pixels in red, green, blue, alpha
// byte order (as ImageData holds them), rows top first.
val PictureObject(const Picture& picture)
{
    std::vector<unsigned char> rgba(picture.pixels.size() * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const Pixel& pixel = picture.pixels[i];
        rgba[4 * i] = pixel.r;
        rgba[4 * i + 1] = pixel.g;
        rgba[4 * i + 2] = pixel.b;
        rgba[4 * i + 3] = pixel.a;
    }
    val object = val::object();
    object.set("width", picture.width);
    object.set("height", picture.height);
    object.set("hasAlpha", picture.hasAlpha);
    object.set("rgba", ArrayOf(rgba));
    return object;
}

val ErrorObject(const std::string& line)
{
    val object = val::object();
    object.set("error", line);
    return object;
}

// Runs `work` for the file `name`: its result, or an object whose `error`
// is the line the tool prints for the failure.
val Guarded(const std::string& name, const std::function<val()>& work)
{
    try {
        return WithFile(name, work);
    } catch (const Failure& failure) {
        return ErrorObject(FailureLine(failure));
    } catch (const std::bad_alloc&) {
        return ErrorObject(FailureLine(Failure(name, "out of memory: too large for this page's memory")));
    } catch (const std::length_error&) {
        return ErrorObject(FailureLine(Failure(name, "out of memory: too large for this page's memory")));
    } catch (const std::exception& exception) {
        return ErrorObject(FailureLine(Failure(name, exception.what())));
    }
}

// The tool's names of the page's choices.
std::optional<EncodeFormat> EncodeFormatNamed(const std::string& name)
{
    const std::pair<const char*, EncodeFormat> names[] = {
        {"auto", EncodeFormat::AUTO}, {"rgb", EncodeFormat::RGB},   {"rgba", EncodeFormat::RGBA},
        {"rgb2", EncodeFormat::RGB2}, {"rgba2", EncodeFormat::RGBA2},
    };
    for (const auto& [text, format] : names) {
        if (name == text) return format;
    }
    return std::nullopt;
}

std::optional<Ostrel::Quality> QualityNamed(const std::string& name)
{
    const std::pair<const char*, Ostrel::Quality> names[] = {
        {"exact", Ostrel::Quality::Exact}, {"fast", Ostrel::Quality::Fast}, {"normal", Ostrel::Quality::Normal},
        {"high", Ostrel::Quality::High},   {"best", Ostrel::Quality::Best},
    };
    for (const auto& [text, quality] : names) {
        if (name == text) return quality;
    }
    return std::nullopt;
}

std::optional<Container> ContainerNamedBy(const std::string& name)
{
    const std::pair<const char*, Container> names[] = {
        {"pvr", Container::PVR}, {"ktx", Container::KTX}, {"ktx2", Container::KTX2}};
    for (const auto& [text, container] : names) {
        if (name == text) return container;
    }
    return std::nullopt;
}

// One row of `pvrtc compare`: the numbers of its --json (psnr null where
// the text says inf) and the PSNR as its text prints it.
val FiguresObject(const ErrorFigures& figures)
{
    val object = val::object();
    const double psnr = figures.Psnr();
    const bool infinite = std::isinf(psnr);
    char text[32] = "inf";
    if (!infinite) std::snprintf(text, sizeof text, "%.4f", psnr);
    object.set("psnr", infinite ? val::null() : val(psnr));
    object.set("psnrText", std::string(text));
    object.set("rmse", figures.Rmse());
    object.set("mse", figures.meanSquaredError);
    object.set("maxError", figures.maxError);
    return object;
}

// The figures of `pvrtc compare`, by the names of its --json.
val ComparisonObject(const Comparison& comparison)
{
    val channels = val::object();
    channels.set("red", FiguresObject(comparison.red));
    channels.set("green", FiguresObject(comparison.green));
    channels.set("blue", FiguresObject(comparison.blue));
    channels.set("alpha", FiguresObject(comparison.alpha));
    channels.set("rgb", FiguresObject(comparison.rgb));
    channels.set("rgba", FiguresObject(comparison.rgba));
    channels.set("alphaWeightedRgb", FiguresObject(comparison.alphaWeighted));
    return channels;
}

// What the texture is and holds, for the page to show.
val TextureObject(const Texture& texture)
{
    val object = val::object();
    std::size_t bytes = 0;
    val levels = val::array();
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        bytes += texture.levels[level].size();
        val entry = val::object();
        entry.set("width", LevelSide(texture.width, static_cast<int>(level)));
        entry.set("height", LevelSide(texture.height, static_cast<int>(level)));
        entry.set("bytes", texture.levels[level].size());
        levels.call<void>("push", entry);
    }
    object.set("format", FormatName(texture.format) + (texture.srgb ? " sRGB" : ""));
    object.set("alpha", HasAlpha(texture.format));
    object.set("width", texture.width);
    object.set("height", texture.height);
    object.set("levels", levels);
    object.set("dataBytes", bytes);
    object.set("premultiplied", texture.premultiplied);
    object.set("orientation", OrientationText(texture.orientation));
    object.set("shape", ShapeName(texture));
    // Each image of a level (a cube map's faces, an array's layers), as the tool names them.
    val images = val::array();
    for (int layer = 0; layer < texture.layers; ++layer) {
        for (int face = 0; face < texture.faces; ++face) {
            val image = val::object();
            image.set("layer", layer);
            image.set("face", face);
            image.set("label", ImageLabel(texture, layer, face));
            images.call<void>("push", image);
        }
    }
    object.set("images", images);
    return object;
}

// The largest picture the page reads: 16384 x 16384, whose pixels, their
// copy for the page and the texture fit the module's 4 GiB of memory.
// Larger files are refused as `pvrtc --max-pixels` refuses them.
ReadSettings PageReading()
{
    ReadSettings settings;
    settings.maxPixels = 1LL << 28;
    return settings;
}

// One picture (as the tool reads it) and the texture made of it, or a
// texture read from a file. Single-threaded: the page's worker owns it.
class Session {
public:
    Session() : pool(1) {}

    // Reads a PNG, JPEG or TGA file (TGA by a .tga name) as `pvrtc encode`
    // does; `resize` is "keep", "pot" (--resize pot) or "canvas" (--canvas
    // pot). The picture replaces any held before.
    val OpenPicture(const std::string& name, const val& bytes, const std::string& resize)
    {
        return Guarded(name, [&] {
            const std::vector<unsigned char> data = BytesOf(bytes);
            Picture read = DecodePicture(data, name, PageReading());
            SizeSettings size;
            if (resize == "pot") size.resize = SizeRule::POWER_OF_TWO;
            if (resize == "canvas") size.canvas = SizeRule::POWER_OF_TWO;
            picture = FitPicture(std::move(read), size, false);
            texture.reset();
            decoded.reset();
            fileName = name;
            val object = PictureObject(*picture);
            object.set("translucent", IsTranslucent(*picture));
            return object;
        });
    }

    // Encodes the held picture as `pvrtc encode --format F --quality Q
    // [--mip-levels N]` does (mipLevels 0: level 0 alone).
    val Encode(const std::string& format, const std::string& quality, int mipLevels)
    {
        return Guarded(fileName, [&] {
            if (!picture) throw Failure("no picture to encode");
            const std::optional<EncodeFormat> encodeFormat = EncodeFormatNamed(format);
            const std::optional<Ostrel::Quality> encodeQuality = QualityNamed(quality);
            if (!encodeFormat) throw UsageFailure("unknown format " + format);
            if (!encodeQuality) throw UsageFailure("unknown quality " + quality);
            EncodeSettings settings;
            settings.format = *encodeFormat;
            settings.quality = *encodeQuality;
            settings.mipLevels = mipLevels;
            settings.mipmaps = mipLevels > 0;
            texture = EncodeTexture(*picture, settings, pool);
            decoded = DecodeUpright(0);
            return TextureObject(*texture);
        });
    }

    // Reads a .pvr, .ktx or .ktx2 file as `pvrtc decode` does; it replaces
    // any picture or texture held before.
    val OpenTexture(const std::string& name, const val& bytes)
    {
        return Guarded(name, [&] {
            Texture read = ReadContainer(BytesOf(bytes), nullptr, PageReading());
            texture = std::move(read);
            picture.reset();
            fileName = name;
            decoded = DecodeUpright(0);
            return TextureObject(*texture);
        });
    }

    // Level `level` of the texture (of face `face` of layer `layer`) as the
    // hardware decoder shows it, the right way up.
    val DecodedLevel(int level, int layer, int face)
    {
        return Guarded(fileName, [&] {
            if (!texture) throw Failure("no texture");
            return PictureObject(level == 0 && layer == 0 && face == 0 ? *decoded : DecodeUpright(level, layer, face));
        });
    }

    // `pvrtc compare PICTURE TEXTURE`'s figures.
    val Compare()
    {
        return Guarded(fileName, [&] {
            if (!picture || !decoded) throw Failure("nothing to compare");
            return ComparisonObject(ComparePictures(*picture, *decoded));
        });
    }

    // `pvrtc compare --diff FILE --diff-scale K`'s picture.
    val Difference(int scale)
    {
        return Guarded(fileName, [&] {
            if (!picture || !decoded) throw Failure("nothing to compare");
            return PictureObject(DifferencePicture(*picture, *decoded, scale));
        });
    }

    // The texture file the tool writes for the same picture and options
    // (`container`: pvr, ktx or ktx2; zstd: --supercompress zstd, KTX 2.0 only).
    val TextureFile(const std::string& container, bool zstd)
    {
        return Guarded(fileName, [&] {
            if (!texture) throw Failure("no texture");
            const std::optional<Container> named = ContainerNamedBy(container);
            if (!named) throw UsageFailure("unknown container " + container);
            ContainerSettings settings;
            if (zstd) settings.supercompression = Supercompression::ZSTD;
            val object = val::object();
            object.set("bytes", ArrayOf(WriteContainer(*texture, *named, settings)));
            return object;
        });
    }

    // The picture as read, as a PNG file of zlib level `level`.
    val PicturePng(int level)
    {
        return Guarded(fileName, [&] {
            if (!picture) throw Failure("no picture");
            val object = val::object();
            object.set("bytes", ArrayOf(EncodePng(*picture, level, &pool)));
            return object;
        });
    }

    // The PNG file of level 0 of an image (face `face` of layer `layer`)
    // that `pvrtc decode --png-level LEVEL` writes.
    val DecodedPng(int layer, int face, int level)
    {
        return Guarded(fileName, [&] {
            if (!texture) throw Failure("no texture");
            const Picture image = layer == 0 && face == 0 ? *decoded : DecodeUpright(0, layer, face);
            val object = val::object();
            object.set("bytes", ArrayOf(EncodePng(image, level, &pool)));
            return object;
        });
    }

private:
    Picture DecodeUpright(int level, int layer = 0, int face = 0)
    {
        Picture image = DecodeTextureLevel(*texture, level, Ostrel::Decoder::Hardware, pool, layer, face);
        TurnUpright(image, texture->orientation);
        return image;
    }

    Ostrel::WorkerPool pool;
    std::string fileName;
    std::optional<Picture> picture;
    std::optional<Texture> texture;
    std::optional<Picture> decoded;  // level 0 of the texture, upright
};

}  // namespace
}  // namespace PvrTool

EMSCRIPTEN_BINDINGS(pvrtc_web)
{
    using PvrTool::Session;
    emscripten::class_<Session>("Session")
        .constructor<>()
        .function("openPicture", &Session::OpenPicture)
        .function("encode", &Session::Encode)
        .function("openTexture", &Session::OpenTexture)
        .function("decodedLevel", &Session::DecodedLevel)
        .function("compare", &Session::Compare)
        .function("difference", &Session::Difference)
        .function("textureFile", &Session::TextureFile)
        .function("picturePng", &Session::PicturePng)
        .function("decodedPng", &Session::DecodedPng);
}
