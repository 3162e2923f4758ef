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

}  // namespace

bool LooksLikePng(const std::vector<unsigned char>& bytes)
{
    constexpr std::size_t SIGNATURE_SIZE = 8;
    return bytes.size() >= SIGNATURE_SIZE && png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) == 0;
}

Picture DecodePng(const std::vector<unsigned char>& bytes)
{
    if (!LooksLikePng(bytes)) throw Failure("not a PNG file (no PNG signature)");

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
