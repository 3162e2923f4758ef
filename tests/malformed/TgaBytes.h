#pragma once

// TGA files for the malformed-input tests, put together byte by byte.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Malformed {

using Bytes = std::vector<unsigned char>;

struct Header {
    int width = 4;
    int height = 4;
    int depth = 24;
    int imageType = 2;
    int idLength = 0;
    int colorMapType = 0;
    int colorMapLength = 0;
    int colorMapEntryBits = 0;
    int descriptor = 0;
};

// The 18 header bytes, then the ID field (idLength bytes), then the data.
// A colour map, when wanted, is part of `data`.
inline Bytes File(const Header& h, const Bytes& data = {})
{
    Bytes file{static_cast<unsigned char>(h.idLength),
               static_cast<unsigned char>(h.colorMapType),
               static_cast<unsigned char>(h.imageType),
               0,
               0,
               static_cast<unsigned char>(h.colorMapLength & 0xFF),
               static_cast<unsigned char>(h.colorMapLength >> 8),
               static_cast<unsigned char>(h.colorMapEntryBits),
               0,
               0,
               0,
               0,
               static_cast<unsigned char>(h.width & 0xFF),
               static_cast<unsigned char>(h.width >> 8),
               static_cast<unsigned char>(h.height & 0xFF),
               static_cast<unsigned char>(h.height >> 8),
               static_cast<unsigned char>(h.depth),
               static_cast<unsigned char>(h.descriptor)};
    for (int i = 0; i < h.idLength; ++i) file.push_back(static_cast<unsigned char>('a' + i % 26));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

inline Header Make(int width, int height, int depth, int imageType = 2)
{
    Header h;
    h.width = width;
    h.height = height;
    h.depth = depth;
    h.imageType = imageType;
    return h;
}

// count deterministic, irregular bytes.
inline Bytes Noise(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    std::uint32_t state = seed * 2246822519u + 0x9E3779B9u;
    for (unsigned char& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return bytes;
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Run-length packets: one pixel repeated count times, or count raw pixels.
inline Bytes Run(int count, const Bytes& pixel)
{
    return Cat({{static_cast<unsigned char>(0x80 | (count - 1))}, pixel});
}
inline Bytes Raw(int count, const Bytes& pixels) { return Cat({{static_cast<unsigned char>(count - 1)}, pixels}); }

}  // namespace Malformed
