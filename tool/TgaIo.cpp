#include "TgaIo.h"

#include <string>

#include "Failure.h"
#include "tga/Tga.h"

namespace PvrTool {

Picture DecodeTga(const std::vector<unsigned char>& bytes, const ReadSettings& settings)
{
    Tga::Header header;
    std::string reason;
    if (!Tga::ReadHeader(bytes.data(), bytes.size(), header, reason, MAX_PICTURE_PIXELS * sizeof(Pixel))) {
        throw Failure("not a readable TGA file: " + reason);
    }
    CheckDeclaredPixels(header.width, header.height, settings);

    // The stored pixels (BGR or BGRA, the bottom row first) land in the
    // picture's own memory: 24-bit ones are then spread to four bytes from
    // the last pixel back, so that none is overwritten before it is read.
    const bool hasAlpha = header.bytesPerPixel == 4;
    Picture picture(header.width, header.height, hasAlpha);
    unsigned char* stored = reinterpret_cast<unsigned char*>(picture.pixels.data());
    if (!Tga::ReadPixels(bytes.data(), bytes.size(), header, stored, reason)) {
        throw Failure("not a readable TGA file: " + reason);
    }
    if (!hasAlpha) {
        for (std::size_t i = picture.pixels.size(); i-- > 0;) {
            const unsigned char* in = stored + 3 * i;
            picture.pixels[i] = Pixel(in[2], in[1], in[0], 255);
        }
    }
    FlipRows(picture);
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
