#include "PngIo.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <string>

#include "Failure.h"

namespace PvrTool {

namespace {

// The simplified API's own reports look like "png_image_begin_read: reason";
// keep the reason.
std::string PngReason(const png_image& image)
{
    std::string message = image.message;
    const std::size_t colon = message.find(": ");
    if (message.rfind("png_image_", 0) == 0 && colon != std::string::npos) message.erase(0, colon + 2);
    return message.empty() ? "unknown libpng failure" : message;
}

constexpr std::size_t SIGNATURE_SIZE = 8;

// The stored sample values are the texture's values, so a gamma chunk must
// not make libpng convert them: without one it takes the samples as
// sRGB-encoded, the same as its output, and passes them through. Gives the
// file without its gAMA chunks (unchanged if it has none or is malformed;
// libpng then reports what is wrong).
std::vector<unsigned char> WithoutGammaChunk(const std::vector<unsigned char>& bytes)
{
    constexpr std::size_t CHUNK_OVERHEAD = 12;  // length, type, CRC
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + SIGNATURE_SIZE);
    bool removed = false;
    for (std::size_t at = SIGNATURE_SIZE; at < bytes.size();) {
        if (bytes.size() - at < CHUNK_OVERHEAD) return bytes;
        const std::size_t length = static_cast<std::size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
                                   bytes[at + 3];
        if (bytes.size() - at - CHUNK_OVERHEAD < length) return bytes;
        const std::size_t end = at + CHUNK_OVERHEAD + length;
        if (std::memcmp(&bytes[at + 4], "gAMA", 4) == 0) {
            removed = true;
        } else {
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return removed ? out : bytes;
}

}  // namespace

bool LooksLikePng(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= SIGNATURE_SIZE && png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) == 0;
}

Picture DecodePng(const std::vector<unsigned char>& file)
{
    if (!LooksLikePng(file)) throw Failure("not a PNG file (no PNG signature)");
    const std::vector<unsigned char> bytes = WithoutGammaChunk(file);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Frees libpng's state on every way out; harmless once finish_read has freed it.
    const std::unique_ptr<png_image, void (*)(png_imagep)> release(&image, png_image_free);
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        throw Failure("not a readable PNG file: " + PngReason(image));
    }
    CheckPictureSize(image.width, image.height);

    Picture picture(static_cast<int>(image.width), static_cast<int>(image.height),
                    (image.format & PNG_FORMAT_FLAG_ALPHA) != 0);
    image.format = PNG_FORMAT_BGRA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    static_assert(sizeof(Pixel) == 4, "BGRA pixels are packed");
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        throw Failure("not a readable PNG file: " + PngReason(image));
    }
    return picture;
}

std::vector<unsigned char> EncodePng(const Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;

    std::vector<unsigned char> rgb;
    const void* source = picture.pixels.data();
    if (!picture.hasAlpha) {
        image.format = PNG_FORMAT_BGR;
        rgb.reserve(picture.pixels.size() * 3);
        for (const Pixel& p : picture.pixels) rgb.insert(rgb.end(), {p.b, p.g, p.r});
        source = rgb.data();
    }

    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source, 0, nullptr)) {
        throw Failure("cannot encode PNG: " + PngReason(image));
    }
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, source, 0, nullptr)) {
        throw Failure("cannot encode PNG: " + PngReason(image));
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace PvrTool
