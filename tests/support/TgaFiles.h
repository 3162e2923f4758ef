#pragma once

// Builders for TGA test files, written byte by byte from the file layout so
// that the tests do not lean on the writer they check. Well-formed and
// malformed files alike: every header field can be set.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace TgaFiles {

using Bytes = std::vector<unsigned char>;

struct Layout {
    int width = 0;
    int height = 0;
    int depth = 24;
    int imageType = 2;
    int descriptor = 0;
    int idLength = 0;
    int colorMapType = 0;
    int colorMapLength = 0;
    int colorMapEntryBits = 0;
};

inline Layout Make(int width, int height, int depth, int imageType = 2)
{
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.depth = depth;
    layout.imageType = imageType;
    return layout;
}

// The layout with one field changed.
inline Layout With(Layout layout, int Layout::*field, int value)
{
    layout.*field = value;
    return layout;
}

// Header, image ID field (idLength bytes 0xA0, 0xA1, ...) and data (which
// holds the colour map too, when one is wanted).
inline Bytes File(const Layout& layout, const Bytes& data = {})
{
    Bytes file(18, 0);
    file[0] = static_cast<unsigned char>(layout.idLength);
    file[1] = static_cast<unsigned char>(layout.colorMapType);
    file[2] = static_cast<unsigned char>(layout.imageType);
    file[5] = static_cast<unsigned char>(layout.colorMapLength & 0xFF);
    file[6] = static_cast<unsigned char>(layout.colorMapLength >> 8);
    file[7] = static_cast<unsigned char>(layout.colorMapEntryBits);
    file[12] = static_cast<unsigned char>(layout.width & 0xFF);
    file[13] = static_cast<unsigned char>(layout.width >> 8);
    file[14] = static_cast<unsigned char>(layout.height & 0xFF);
    file[15] = static_cast<unsigned char>(layout.height >> 8);
    file[16] = static_cast<unsigned char>(layout.depth);
    file[17] = static_cast<unsigned char>(layout.descriptor);
    for (int i = 0; i < layout.idLength; ++i) file.push_back(static_cast<unsigned char>(0xA0 + i));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The file this system writes for a picture: type 2, bottom-left, no ID.
inline Bytes PlainFile(int width, int height, int depth, const Bytes& pixels)
{
    return File(Make(width, height, depth), pixels);
}

// count deterministic, irregular bytes.
inline Bytes Pattern(std::size_t count, unsigned int seed)
{
    Bytes bytes(count);
    unsigned int state = seed * 2654435761u + 1;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 23);
    }
    return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One run-length packet repeating pixel count times (1 to 128).
inline Bytes RunPacket(int count, const Bytes& pixel)
{
    Bytes packet(1 + pixel.size());
    packet[0] = static_cast<unsigned char>(0x80 | (count - 1));
    std::copy(pixel.begin(), pixel.end(), packet.begin() + 1);
    return packet;
}

// One raw packet announcing count pixels (1 to 128), followed by pixels
// (which may hold fewer bytes than announced, to cut a stream short).
inline Bytes RawPacket(int count, const Bytes& pixels)
{
    Bytes packet(1 + pixels.size());
    packet[0] = static_cast<unsigned char>(count - 1);
    std::copy(pixels.begin(), pixels.end(), packet.begin() + 1);
    return packet;
}

inline Bytes Repeat(const Bytes& pixel, int count)
{
    Bytes all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

// The rows of a picture in the opposite order.
inline Bytes FlipRows(const Bytes& pixels, int width, int height, int bytesPerPixel)
{
    const std::size_t row = static_cast<std::size_t>(width) * bytesPerPixel;
    Bytes flipped;
    for (int y = height - 1; y >= 0; --y) {
        flipped.insert(flipped.end(), pixels.begin() + row * y, pixels.begin() + row * (y + 1));
    }
    return flipped;
}

// Each row of a picture from right to left.
inline Bytes MirrorRows(const Bytes& pixels, int width, int height, int bytesPerPixel)
{
    Bytes mirrored;
    for (int y = 0; y < height; ++y) {
        for (int x = width - 1; x >= 0; --x) {
            const auto first = pixels.begin() + (static_cast<std::size_t>(y) * width + x) * bytesPerPixel;
            mirrored.insert(mirrored.end(), first, first + bytesPerPixel);
        }
    }
    return mirrored;
}

}  // namespace TgaFiles
