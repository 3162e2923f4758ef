#pragma once

// What the readers and writers of the containers (Containers.cpp, Ktx2.cpp)
// share: the numbers each container gives each format, and the reading of
// header fields with bounds checks and notes for `pvrtc info`.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "Containers.h"
#include "Failure.h"

namespace PvrTool::ContainerFields {

// OpenGL numbers of the KTX 1.1 header.
constexpr std::uint32_t GL_RGB = 0x1907;
constexpr std::uint32_t GL_RGBA = 0x1908;
constexpr std::uint32_t GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG = 0x8C00;
constexpr std::uint32_t GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG = 0x8C01;
constexpr std::uint32_t GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG = 0x8C02;
constexpr std::uint32_t GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG = 0x8C03;
constexpr std::uint32_t GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT = 0x8A54;
constexpr std::uint32_t GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT = 0x8A55;
constexpr std::uint32_t GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT = 0x8A56;
constexpr std::uint32_t GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT = 0x8A57;

// Vulkan numbers of the KTX 2.0 header; they name the bit rate, not whether
// the texture has alpha.
constexpr std::uint32_t VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG = 1000054000;
constexpr std::uint32_t VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG = 1000054001;
constexpr std::uint32_t VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG = 1000054004;
constexpr std::uint32_t VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG = 1000054005;

// PVR pixel format numbers.
constexpr std::uint64_t PVR_PVRTC_2BPP_RGB = 0;
constexpr std::uint64_t PVR_PVRTC_2BPP_RGBA = 1;
constexpr std::uint64_t PVR_PVRTC_4BPP_RGB = 2;
constexpr std::uint64_t PVR_PVRTC_4BPP_RGBA = 3;

// The numbers each container uses for each format.
struct FormatCodes {
    Format format;
    std::uint64_t pvrPixelFormat;
    std::uint32_t glInternalFormat;
    std::uint32_t glInternalFormatSrgb;
    std::uint32_t glBaseInternalFormat;
    std::uint32_t vkFormat;
    std::uint32_t vkFormatSrgb;
};

inline constexpr FormatCodes FORMAT_CODES[] = {
    {Format::Rgb2Bpp, PVR_PVRTC_2BPP_RGB, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT,
     GL_RGB, VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG, VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG},
    {Format::Rgba2Bpp, PVR_PVRTC_2BPP_RGBA, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
     GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, GL_RGBA, VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG,
     VK_FORMAT_PVRTC1_2BPP_SRGB_BLOCK_IMG},
    {Format::Rgb4Bpp, PVR_PVRTC_4BPP_RGB, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT,
     GL_RGB, VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG, VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG},
    {Format::Rgba4Bpp, PVR_PVRTC_4BPP_RGBA, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG,
     GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, GL_RGBA, VK_FORMAT_PVRTC1_4BPP_UNORM_BLOCK_IMG,
     VK_FORMAT_PVRTC1_4BPP_SRGB_BLOCK_IMG},
};

inline const FormatCodes& CodesOf(Format format)
{
    return *std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES),
                         [&](const FormatCodes& codes) { return codes.format == format; });
}

// "0x0000ABCD": at least 8 hex digits.
std::string Hex(std::uint64_t value);

inline void Require(bool condition, const std::string& reason)
{
    if (!condition) throw Failure(reason);
}

// Failure unless `bytes` holds at least `size` bytes.
void RequireHeader(const std::vector<unsigned char>& bytes, std::size_t size, const char* container);

// The texture a header or the caller describes, before its levels are read;
// Failure unless the codec takes its size.
Texture Described(Format format, bool srgb, std::uint32_t width, std::uint32_t height);

// CheckDeclaredPixels of a header's sides before Described has checked them
// (a side beyond Ostrel::MAX_SIDE is left to Described to refuse).
inline void CheckHeaderPixels(std::uint32_t width, std::uint32_t height, const ReadSettings& settings)
{
    const auto side = static_cast<std::uint32_t>(Ostrel::MAX_SIDE);
    if (width <= side && height <= side) CheckDeclaredPixels(width, height, settings);
}

// Gives the texture `faces` faces and `layers` layers, an array one when
// `array`. Failure unless it has 1 face or CUBE_FACES (square ones), at
// least one layer, and its images' level 0 fits in `available` bytes (the
// file's), so that a count that lies makes nothing large.
void Arrange(Texture& texture, std::uint32_t faces, std::uint32_t layers, bool array, std::uint64_t available);

// Failure unless `levels` (0 in a header means 1) fit a chain of the
// texture's size; the number of levels.
int CheckedLevelCount(const Texture& texture, std::uint32_t levels);

// Reads header fields in order, each a named little-endian number, and
// notes them for `info`.
class FieldReader {
public:
    FieldReader(const std::vector<unsigned char>& bytes, std::size_t position, HeaderFields* fields)
        : bytes(bytes), position(position), fields(fields)
    {
    }

    std::uint32_t U32(const std::string& name, bool hex = false)
    {
        const std::uint32_t value = GetU32(Take(4));
        Note(name, hex ? Hex(value) : std::to_string(value));
        return value;
    }

    std::uint64_t U64(const std::string& name)
    {
        const std::uint64_t value = GetU64(Take(8));
        Note(name, std::to_string(value));
        return value;
    }

    // `count` bytes at the position, which moves past them; Failure when
    // the file ends before.
    const unsigned char* Take(std::size_t count);

    void Note(const std::string& name, const std::string& value)
    {
        if (fields != nullptr) fields->emplace_back(name, value);
    }

    void RequireEnd() const;

    std::size_t Position() const { return position; }
    std::size_t Left() const { return bytes.size() - position; }  // the bytes after the position

private:
    const std::vector<unsigned char>& bytes;
    std::size_t position;
    HeaderFields* fields;
};

}  // namespace PvrTool::ContainerFields
