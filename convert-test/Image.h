#pragma once

// The picture record of convert-test and its whole-file and TGA coding.

#include <cstdint>
#include <vector>

// What an Image's data holds, as OpenGL internal-format numbers.
enum class ImageType : std::uint32_t {
    Rgb8 = 0x8051,           // GL_RGB8: 3 bytes per pixel, blue, green, red
    Rgba8 = 0x8058,          // GL_RGBA8: 4 bytes per pixel, blue, green, red, alpha
    PvrtcRgb4Bpp = 0x8C00,   // GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG: width * height / 2 bytes
    PvrtcRgba4Bpp = 0x8C02,  // GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: width * height / 2 bytes
};

// Pixels row 0 first, or PVRTC packets in Morton order. Every operation that
// fills a record leaves data exactly as long as format, width and height say.
struct Image {
    ImageType format = ImageType(0);
    std::vector<unsigned char> data;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Whole files; false when the file cannot be opened, read or written
// completely. LoadFile leaves bytes unchanged on failure.
bool LoadFile(const char* path, std::vector<unsigned char>& bytes);
bool SaveFile(const char* path, const std::vector<unsigned char>& bytes);

// A 24- or 32-bit TGA file held in bytes to an Rgb8 or Rgba8 record (rows
// bottom row first, as the file's origin says); false, image unchanged, when
// the file is refused.
bool DecodeTGA(const std::vector<unsigned char>& bytes, Image& image);

// An Rgb8 or Rgba8 record to the bytes of a TGA file; false, bytes
// unchanged, for any other format or a side a TGA header cannot state.
bool EncodeTGA(const Image& image, std::vector<unsigned char>& bytes);
