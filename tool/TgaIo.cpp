#include "TgaIo.h"

#include <string>

#include "Failure.h"
#include "tga/Tga.h"

namespace PvrTool {

Picture DecodeTga(const std::vector<unsigned char>& bytes)
{
    Tga::Header header;
    std::string reason;
    if (!Tga::ReadHeader(bytes.data(), bytes.size(), header, reason)) throw Failure("not a readable TGA file: " + reason);

    std::vector<unsigned char> stored(header.PixelByteCount());
    if (!Tga::ReadPixels(bytes.data(), bytes.size(), header, stored.data(), reason)) {
        throw Failure("not a readable TGA file: " + reason);
    }

    const bool hasAlpha = header.bytesPerPixel == 4;
    Picture picture(header.width, header.height, hasAlpha);
    const unsigned char* in = stored.data();
    for (int row = header.height - 1; row >= 0; --row) {  // the first stored row is the bottom one
        for (int x = 0; x < header.width; ++x, in += header.bytesPerPixel) {
            picture.At(x, row) = Pixel(in[2], in[1], in[0], hasAlpha ? in[3] : 255);
        }
    }
    return picture;
}

std::vector<unsigned char> EncodeTga(const Picture& picture)
{
    if (!Tga::FitsHeader(static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height))) {
        throw Failure("a TGA file cannot hold a picture of " + std::to_string(picture.width) + " x " +
                      std::to_string(picture.height));
    }
    const int bytesPerPixel = picture.hasAlpha ? 4 : 3;
    std::vector<unsigned char> bytes(Tga::HEADER_SIZE);
    Tga::WriteHeader(bytes.data(), picture.width, picture.height, bytesPerPixel * 8);
    bytes.reserve(Tga::HEADER_SIZE + picture.pixels.size() * bytesPerPixel);
    for (int row = picture.height - 1; row >= 0; --row) {  // bottom-left origin: bottom row first
        for (int x = 0; x < picture.width; ++x) {
            const Pixel& p = picture.At(x, row);
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
            if (picture.hasAlpha) bytes.push_back(p.a);
        }
    }
    return bytes;
}

}  // namespace PvrTool
