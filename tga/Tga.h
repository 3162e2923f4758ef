#pragma once

// TGA files as both programs (and the tools built beside them) read and write
// them: true-colour pictures of 24 or 32 bits per pixel, stored blue, green,
// red (alpha), the byte order of the codec's bitmaps.
//
// Reading accepts uncompressed (type 2) and run-length encoded (type 10)
// true-colour files, skips an image ID field, honours the origin the
// descriptor declares and refuses everything else (colour maps, colour-mapped
// and greyscale types, other depths, truncated data, sizes beyond what the
// codec's bitmaps hold). Writing produces the one layout this system uses:
// an 18-byte header, type 2, bottom-left origin, then the pixels.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tga {

constexpr std::size_t HEADER_SIZE = 18;

// Largest side the codec handles.
constexpr int MAX_SIDE = 32768;

// Largest side a TGA header can state (16-bit fields).
constexpr int MAX_HEADER_SIDE = 65535;

// The bitmaps count their bytes in a 32-bit signed int.
constexpr std::uint64_t MAX_PIXEL_BYTES = 0x7FFFFFFF;

// Image types.
constexpr int TYPE_TRUE_COLOR = 2;
constexpr int TYPE_TRUE_COLOR_RLE = 10;

// What a file announces, after validation.
struct Header {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;               // 3 or 4
    int imageType = 0;                   // TYPE_TRUE_COLOR or TYPE_TRUE_COLOR_RLE
    bool topToBottom = false;            // rows stored top row first
    bool rightToLeft = false;            // each row stored right pixel first
    std::size_t pixelOffset = HEADER_SIZE;  // start of the pixel data, after the image ID field

    bool IsRunLength() const { return imageType == TYPE_TRUE_COLOR_RLE; }
    bool IsBottomLeft() const { return !topToBottom && !rightToLeft; }

    // width * height * bytesPerPixel; at most the limit ReadHeader was given once it accepted the header.
    std::size_t PixelByteCount() const
    {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(bytesPerPixel);
    }
};

// Validates the header of a TGA file held in memory (bytes, size) and checks
// that the file is long enough to hold the pixels it announces (for
// run-length data: at least the shortest stream that can cover them), so
// that the caller may allocate PixelByteCount() bytes, at most
// maxPixelBytes. On refusal returns false and a short lower-case reason fit
// to follow "FILE: ".
bool ReadHeader(const unsigned char* bytes, std::size_t size, Header& header, std::string& reason,
                std::uint64_t maxPixelBytes = MAX_PIXEL_BYTES);

// Decodes the pixels of a file whose header ReadHeader accepted into dest
// (header.PixelByteCount() bytes, BGR or BGRA). Rows come out in the order a
// bottom-left file stores them, the bottom row of the picture first, each row
// left to right: a top-left file is flipped, a right-to-left one mirrored,
// run-length data expanded. False and a reason when the data ends early or a
// run-length packet runs past the last pixel; dest is then partly written.
bool ReadPixels(const unsigned char* bytes, std::size_t size, const Header& header, unsigned char* dest,
                std::string& reason);

// The 18-byte header this system writes: all zero except image type 2, the
// low 16 bits of width and height, and the depth (24 or 32).
void WriteHeader(unsigned char* header, int width, int height, int bitsPerPixel);

// True when both sides fit the header's 16-bit size fields.
inline bool FitsHeader(std::uint64_t width, std::uint64_t height)
{
    return width <= MAX_HEADER_SIDE && height <= MAX_HEADER_SIDE;
}

// Writes an 18-byte header followed by the pixels as one file. False and a
// reason when a side exceeds what the header can state or the file cannot be
// written.
bool WriteFile(const char* path, const unsigned char* pixels, int width, int height, int bytesPerPixel,
               std::string& reason);

}  // namespace Tga
