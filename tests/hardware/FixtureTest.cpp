// Every texture of tests/fixtures/hardware/ (listed in its INDEX.md): PVR
// version 3 files of one level in all four formats, with the PNG of what the
// GPU shows for each. The plain reference and the fast path, in every kernel
// set and on one thread and several, must give those PNGs byte for byte.

#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HardwareReference.h"
#include "HardwareTestSupport.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/hardware/HardwareDecoder.h"

namespace {

using namespace Ostrel;
using HardwareTest::GuardedPicture;

const std::string FIXTURES = PVRTC_HARDWARE_FIXTURES;

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

struct Texture {
    Format format;
    int width;
    int height;
    std::vector<unsigned char> data;  // the level's words
};

// A PVR version 3 file: 52-byte header (pixel format at 8, height at 24,
// width at 28, metadata size at 48), the metadata, then the level. Pixel
// formats 0 to 3 are PVRTC 1 at 2 bpp RGB, 2 bpp RGBA, 4 bpp RGB, 4 bpp RGBA.
Texture ReadPvr(const std::string& path)
{
    const std::vector<unsigned char> file = ReadFile(path);
    EXPECT_GE(file.size(), 52u) << path;
    if (file.size() < 52) return {};
    EXPECT_EQ(Le32(file, 0), 0x03525650u) << path;
    EXPECT_EQ(Le32(file, 12), 0u) << path;
    const Format formats[] = {Format::Rgb2Bpp, Format::Rgba2Bpp, Format::Rgb4Bpp, Format::Rgba4Bpp};
    const std::uint32_t pixelFormat = Le32(file, 8);
    EXPECT_LT(pixelFormat, 4u) << path;
    Texture texture;
    texture.format = formats[pixelFormat & 3];
    texture.height = static_cast<int>(Le32(file, 24));
    texture.width = static_cast<int>(Le32(file, 28));
    const std::size_t start = 52 + Le32(file, 48);
    if (start <= file.size()) texture.data.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    return texture;
}

// An 8-bit RGBA PNG, top row first, into a picture of Rgba8 pixels.
bool ReadPng(const std::string& path, GuardedPicture& picture)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    if (static_cast<int>(image.width) != picture.width || static_cast<int>(image.height) != picture.height) {
        png_image_free(&image);
        return false;
    }
    return png_image_finish_read(&image, nullptr, picture.View().pixels, static_cast<png_int_32>(picture.stride),
                                 nullptr) != 0;
}

// The textures INDEX.md lists: the rows of its table whose first cell is
// "NAME.pvr".
std::vector<std::string> FixtureNames()
{
    std::ifstream index(FIXTURES + "/INDEX.md");
    std::vector<std::string> names;
    for (std::string line; std::getline(index, line);) {
        if (line.rfind("| ", 0) != 0) continue;
        const std::size_t end = line.find(".pvr |");
        if (end != std::string::npos && line.find('|', 2) == end + 5) names.push_back(line.substr(2, end - 2));
    }
    return names;
}

TEST(HardwareFixtures, ReferenceAndFastPathGiveTheGpuPictures)
{
    const unsigned char fill = 0x6D;
    WorkerPool pool(3);
    const std::vector<std::string> names = FixtureNames();
    ASSERT_EQ(names.size(), 32u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Texture texture = ReadPvr(FIXTURES + "/" + name + ".pvr");
        ASSERT_GT(texture.width, 0);
        const Data::WordGrid grid =
            Data::WordGrid::ForLevel(texture.width, texture.height, WordWidth(texture.format));
        ASSERT_EQ(texture.data.size(), grid.WordCount() * Data::WORD_BYTES);

        GuardedPicture expected(texture.width, texture.height, PixelLayout::Rgba8, fill);
        ASSERT_TRUE(ReadPng(FIXTURES + "/" + name + ".png", expected));

        GuardedPicture reference(texture.width, texture.height, PixelLayout::Rgba8, fill);
        Reference::DecodeHardware(texture.data.data(), texture.format, reference.View());
        EXPECT_EQ(reference.Compare(expected), "") << "reference";

        for (const auto* kernels : HardwareTest::KernelSets()) {
            for (WorkerPool* onPool : {static_cast<WorkerPool*>(nullptr), &pool}) {
                GuardedPicture actual(texture.width, texture.height, PixelLayout::Rgba8, fill);
                Internal::DecodeHardware(*kernels, texture.data.data(), texture.format, actual.View(), onPool, 1);
                EXPECT_EQ(actual.Compare(expected), "") << kernels->name << (onPool ? ", pool" : "");
            }
        }
    }
}

}  // namespace
