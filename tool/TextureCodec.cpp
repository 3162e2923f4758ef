/*
 * Encodes pictures into PVRTC textures and decodes one stored image back, on top of the Ostrel
 * codec. EncodeTexture settles the format and checks size and level count before it touches a
 * pixel, then walks down the mip chain, overwriting its picture with the next smaller one and
 * appending that level's data. EncodeImages runs it once per image and joins the results level by
 * level, so a level's bytes hold the images in input order; DecodeTextureLevel checks that length
 * before it picks one image out. Codec statuses turn into exceptions in Require, and progress
 * travels as a fraction that LevelProgress rescales.
 */
#include "TextureCodec.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Alpha.h"
#include "Failure.h"
#include "Mipmaps.h"

namespace PvrTool {

namespace {

// AUTO has to be settled here before FormatOf sees it, because FormatOf maps AUTO to RGB without
// looking at the pixels.
EncodeFormat Resolve(EncodeFormat format, const Picture& picture)
{
    if (format != EncodeFormat::AUTO) return format;
    return IsTranslucent(picture) ? EncodeFormat::RGBA : EncodeFormat::RGB;
}

// The alpha-only formats share the RGBA texture formats; what sets them apart is the A8 plane that
// EncodeInto hands to the codec.
Format FormatOf(EncodeFormat format)
{
    switch (format) {
    case EncodeFormat::AUTO:
    case EncodeFormat::RGB: return Format::Rgb4Bpp;
    case EncodeFormat::RGB2: return Format::Rgb2Bpp;
    case EncodeFormat::RGBA2:
    case EncodeFormat::ALPHA2: return Format::Rgba2Bpp;
    case EncodeFormat::RGBA:
    case EncodeFormat::ALPHA4: break;
    }
    return Format::Rgba4Bpp;
}

// Throws for a codec status other than Ok: a size the codec refuses names
// the picture's size ("picture is 12 x 12; width and height must be ..."),
// then `sizeHint`.
void Require(Ostrel::Status status, const Picture& picture, const std::string& sizeHint = std::string())
{
    if (status == Ostrel::Status::Ok) return;
    if (status == Ostrel::Status::BadSize) {
        throw Failure("picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + "; " +
                      Ostrel::StatusText(status) + sizeHint);
    }
    // An unsupported format and quality is a fault of the chosen options, not of the picture,
    // hence the other exception type.
    if (status == Ostrel::Status::Unsupported) throw UsageFailure(Ostrel::StatusText(status));
    throw Failure(Ostrel::StatusText(status));
}

// The codec's progress of one level as its share of the texture's.
struct LevelProgress {
    const EncodeProgress* progress;
    double before;  // the share of the levels before
    double share;   // this level's

    // Static, so that it fits the codec's plain function pointer; the level arrives through
    // `context`. With a 16 x 16 chain of 341 pixels, level 1 has before 256/341 and share 64/341,
    // so half of it reports about 0.845.
    static bool Report(double fraction, void* context)
    {
        const auto* level = static_cast<const LevelProgress*>(context);
        (*level->progress)(level->before + fraction * level->share);
        return true;
    }
};

// One level into `data`, read in place: the BGRA pixels, or for the
// alpha-only formats the A8 plane the codec takes.
Ostrel::Status EncodeInto(const Picture& level, EncodeFormat format, Ostrel::Quality quality,
                          Ostrel::WorkerPool* pool, std::vector<unsigned char>& data,
                          const LevelProgress* progress = nullptr)
{
    // Declared outside the branch because `view` points into it until Encode returns.
    std::vector<unsigned char> plane;
    Ostrel::ConstImageView view = PixelView(level);
    if (IsAlphaOnly(format)) {
        plane = AlphaPlane(level);
        view = Ostrel::ConstImageView(plane.data(), level.width, level.height, level.width, Ostrel::PixelLayout::A8);
    }
    const Format textureFormat = FormatOf(format);
    data.resize(Ostrel::DataSize(textureFormat, level.width, level.height));
    Ostrel::EncodeOptions options;
    options.quality = quality;
    options.pool = pool;
    // An empty std::function throws when called and Report calls it unchecked, so an empty
    // callback is filtered out here.
    if (progress != nullptr && *progress->progress) {
        options.progress = &LevelProgress::Report;
        // The cast only drops const to fit a void pointer; Report reads the object as const again.
        options.progressContext = const_cast<LevelProgress*>(progress);
    }
    return Ostrel::Encode(view, textureFormat, data.data(), data.size(), options);
}

std::vector<unsigned char> EncodeLevel(const Picture& level, EncodeFormat format, Ostrel::Quality quality,
                                       Ostrel::WorkerPool& pool, const LevelProgress& progress)
{
    std::vector<unsigned char> data;
    Require(EncodeInto(level, format, quality, &pool, data, &progress), level);
    return data;
}

}  // namespace

bool IsAlphaOnly(EncodeFormat format) { return format == EncodeFormat::ALPHA4 || format == EncodeFormat::ALPHA2; }

bool EncoderTakes(EncodeFormat format, Ostrel::Quality quality)
{
    // AUTO may become either format depending on the picture, so the quality must take both.
    if (format == EncodeFormat::AUTO) {
        return EncoderTakes(EncodeFormat::RGB, quality) && EncoderTakes(EncodeFormat::RGBA, quality);
    }
    // The codec answers Unsupported for a combination it does not take;
    // where it does take it, encoding one pixel costs next to nothing.
    std::vector<unsigned char> data;
    return EncodeInto(Picture(1, 1, true), format, quality, nullptr, data) != Ostrel::Status::Unsupported;
}

Texture EncodeTexture(Picture picture, const EncodeSettings& settings, Ostrel::WorkerPool& pool,
                      const EncodeProgress& progress)
{
    // Settled once from the full-size picture, since all levels of a texture share one format.
    const EncodeFormat format = Resolve(settings.format, picture);
    Texture texture;
    texture.format = FormatOf(format);
    texture.srgb = settings.srgb;
    texture.premultiplied = settings.premultiply;
    texture.width = picture.width;
    texture.height = picture.height;
    // Checked before the mip and colour work, so a refused size costs nothing, and here rather
    // than in EncodeLevel because the hint about resizing concerns the input picture.
    Require(Ostrel::CheckSize(texture.format, picture.width, picture.height), picture,
            " (--resize pot or --canvas pot makes it fit)");
    const int chain = FullChainLength(picture.width, picture.height);
    // A positive mipLevels wins over mipmaps. For 16 x 16 the chain is 5: mipLevels 3 gives 3, 0
    // with mipmaps gives 5, 0 without gives 1.
    const int levels = settings.mipLevels > 0 ? settings.mipLevels : settings.mipmaps ? chain : 1;
    if (levels > chain) {
        throw UsageFailure("--mip-levels " + std::to_string(levels) + ": a " + std::to_string(picture.width) + " x " +
                           std::to_string(picture.height) + " texture has " + std::to_string(chain) +
                           (chain == 1 ? " level" : " levels") + " down to 1 x 1");
    }
    // Done once, before the first reduction: the smaller levels are made from premultiplied pixels
    // and must not be multiplied again.
    if (settings.premultiply) Premultiply(picture, settings.srgb);
    double pixels = 0;
    for (int level = 0; level < levels; ++level) {
        pixels += static_cast<double>(LevelSide(texture.width, level)) * LevelSide(texture.height, level);
    }
    LevelProgress counted = {&progress, 0, 0};
    for (int level = 0; level < levels; ++level) {
        // Adds the share of the level just finished, so it must come before the share is
        // overwritten; on the first pass it adds 0.
        counted.before += counted.share;
        counted.share = static_cast<double>(LevelSide(texture.width, level)) * LevelSide(texture.height, level) / pixels;
        // Replaces the picture, which is why the sizes above come from the texture. The source is
        // the level above as it was encoded, bleeding included.
        if (level > 0) picture = NextMipLevel(picture, settings.mipFilter, settings.srgb, settings.premultiply, &pool);
        // Premultiplied colours at alpha 0 stay black, as blending them needs.
        if (settings.bleed && !settings.premultiply) Bleed(picture);
        texture.levels.push_back(EncodeLevel(picture, format, settings.quality, pool, counted));
    }
    return texture;
}

Texture EncodeImages(std::vector<Picture> images, int faces, int layers, bool array, const EncodeSettings& settings,
                     Ostrel::WorkerPool& pool, const EncodeProgress& progress)
{
    EncodeSettings each = settings;
    // Settled over all images together: one by one, an opaque image would become RGB and a
    // translucent one RGBA, and their data could not be joined in one texture.
    if (each.format == EncodeFormat::AUTO) {
        const bool translucent = std::any_of(images.begin(), images.end(), IsTranslucent);
        each.format = translucent ? EncodeFormat::RGBA : EncodeFormat::RGB;
    }
    Texture texture;
    const double count = static_cast<double>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        Picture& image = images[i];
        // Every image is of one size: each an equal share.
        EncodeProgress share;
        // `share` stays empty when there is no callback; a lambda around an empty one would look
        // callable and throw. With 6 images, the third half done reports 2.5 / 6, about 0.417.
        if (progress) {
            share = [&progress, i, count](double fraction) { progress((static_cast<double>(i) + fraction) / count); };
        }
        Texture encoded = EncodeTexture(std::move(image), each, pool, share);
        // Drops whatever the move left behind, so that finished pictures do not pile up in memory.
        image = Picture();
        if (texture.levels.empty()) {
            texture = std::move(encoded);
            continue;
        }
        // Relies on equal image sizes, which give equal level counts. Two 16 x 16 images at 4 bpp
        // make a level 0 of 256 bytes, the second starting at byte 128.
        for (std::size_t level = 0; level < texture.levels.size(); ++level) {
            std::vector<unsigned char>& data = texture.levels[level];
            data.insert(data.end(), encoded.levels[level].begin(), encoded.levels[level].end());
        }
    }
    // Set after the loop, as moving in the first encoded texture replaces these fields.
    texture.faces = faces;
    texture.layers = layers;
    texture.array = array;
    return texture;
}

Picture DecodeTextureLevel(const Texture& texture, int level, Ostrel::Decoder decoder, Ostrel::WorkerPool& pool,
                           int layer, int face)
{
    if (level < 0 || level >= static_cast<int>(texture.levels.size())) {
        throw Failure("texture has " + std::to_string(texture.levels.size()) + " level(s); there is no level " +
                      std::to_string(level));
    }
    if (layer < 0 || layer >= texture.layers) {
        throw Failure("texture has " + std::to_string(texture.layers) + " layer(s), 0 to " +
                      std::to_string(texture.layers - 1) + "; there is no layer " + std::to_string(layer));
    }
    if (face < 0 || face >= texture.faces) {
        throw Failure("texture has " + std::to_string(texture.faces) + " face(s), 0 to " +
                      std::to_string(texture.faces - 1) + "; there is no face " + std::to_string(face));
    }
    // A level left unread holds no data.
    if (texture.levels[static_cast<std::size_t>(level)].size() != LevelBytes(texture, level)) {
        throw Failure("level " + std::to_string(level) + " holds " +
                      std::to_string(texture.levels[static_cast<std::size_t>(level)].size()) + " bytes, not the " +
                      std::to_string(LevelBytes(texture, level)) + " of its images");
    }
    Picture picture(LevelSide(texture.width, level), LevelSide(texture.height, level), HasAlpha(texture.format));
    Ostrel::DecodeOptions options;
    options.decoder = decoder;
    options.pool = &pool;
    const Ostrel::Status status = Ostrel::Decode(ImageData(texture, level, layer, face), ImageBytes(texture, level),
                                                 texture.format, PixelView(picture), options);
    // Caught before Require, which would report a usage error: here the texture's format is what
    // does not fit the decoder.
    if (status == Ostrel::Status::Unsupported) {
        throw Failure("--decoder exact takes 4 bpp textures only; this one is " + FormatName(texture.format) +
                      " (--decoder hardware takes every format)");
    }
    Require(status, picture);
    // The RGB formats carry no alpha, so the pixels are made opaque whatever the decoder wrote
    // there.
    if (!picture.hasAlpha) {
        for (Pixel& pixel : picture.pixels) pixel.a = 255;
    }
    return picture;
}

}  // namespace PvrTool
