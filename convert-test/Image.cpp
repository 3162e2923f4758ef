/*
 * Carries a picture between disk bytes and an Image record: a load fills a byte vector that the
 * TGA decoder turns into pixels, and a save runs the same path backwards. The file and TGA helpers
 * explain refusals in a reason string, which is dropped here, so callers see only true or false.
 */
#include "Image.h"

#include <algorithm>
#include <string>

#include "files/WholeFiles.h"
#include "tga/Tga.h"

bool LoadFile(const char* path, std::vector<unsigned char>& bytes)
{
    std::string reason;
    return Files::ReadWholeFile(path, bytes, reason);
}

bool SaveFile(const char* path, const std::vector<unsigned char>& bytes)
{
    std::string reason;
    return Files::WriteWholeFile(path, bytes.data(), bytes.size(), reason);
}

bool DecodeTGA(const std::vector<unsigned char>& bytes, Image& image)
{
    Tga::Header header;
    std::string reason;
    if (!Tga::ReadHeader(bytes.data(), bytes.size(), header, reason)) return false;
    // Pixels go to a local buffer first, so a failed read returns before image is touched.
    std::vector<unsigned char> pixels(header.PixelByteCount());
    if (!Tga::ReadPixels(bytes.data(), bytes.size(), header, pixels.data(), reason)) return false;
    image.format = header.bytesPerPixel == 3 ? ImageType::Rgb8 : ImageType::Rgba8;
    image.data.swap(pixels);
    image.width = static_cast<std::uint64_t>(header.width);
    image.height = static_cast<std::uint64_t>(header.height);
    return true;
}

bool EncodeTGA(const Image& image, std::vector<unsigned char>& bytes)
{
    if (image.format != ImageType::Rgb8 && image.format != ImageType::Rgba8) return false;
    // Must precede the size product and the int casts below; 256 x 256 in Rgb8 then counts 196608
    // bytes.
    if (!Tga::FitsHeader(image.width, image.height)) return false;
    const int bytesPerPixel = image.format == ImageType::Rgb8 ? 3 : 4;
    const std::uint64_t count = image.width * image.height * static_cast<std::uint64_t>(bytesPerPixel);
    bytes.resize(Tga::HEADER_SIZE + count);
    Tga::WriteHeader(bytes.data(), static_cast<int>(image.width), static_cast<int>(image.height), bytesPerPixel * 8);
    std::copy_n(image.data.begin(), count, bytes.begin() + Tga::HEADER_SIZE);
    return true;
}
