#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <tuple>

#include "Containers.h"
#include "Failure.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// A texture whose level bytes count up, so that misplaced data shows.
Texture Counting(Format format, int width, int height, int levels, bool srgb)
{
    Texture texture;
    texture.format = format;
    texture.srgb = srgb;
    texture.width = width;
    texture.height = height;
    unsigned char next = 0;
    for (int level = 0; level < levels; ++level) {
        Bytes data(LevelBytes(texture, level));
        for (unsigned char& byte : data) byte = next++;
        texture.levels.push_back(data);
    }
    return texture;
}

struct FormatCase {
    Format format;
    bool srgb;
    std::uint32_t pvrPixelFormat;
    std::uint32_t glInternalFormat;
    std::uint32_t glBaseInternalFormat;
};

const FormatCase FORMAT_CASES[] = {
    {Format::Rgb4Bpp, false, 2, 0x8C00, 0x1907},  {Format::Rgb4Bpp, true, 2, 0x8A55, 0x1907},
    {Format::Rgba4Bpp, false, 3, 0x8C02, 0x1908}, {Format::Rgba4Bpp, true, 3, 0x8A57, 0x1908},
    {Format::Rgb2Bpp, false, 0, 0x8C01, 0x1907},  {Format::Rgb2Bpp, true, 0, 0x8A54, 0x1907},
    {Format::Rgba2Bpp, false, 1, 0x8C03, 0x1908}, {Format::Rgba2Bpp, true, 1, 0x8A56, 0x1908},
};

// The level sizes of a 32 x 8 texture: 8 x 2 and then 2 x 2 words at 4 bpp (4 x 2 at 2 bpp).
std::size_t LevelSizeOf32By8(Format format, int level)
{
    const bool twoBpp = format == Format::Rgb2Bpp || format == Format::Rgba2Bpp;
    if (level == 0) return twoBpp ? 64 : 128;
    if (level == 1 && !twoBpp) return 64;
    return 32;
}

}  // namespace

TEST(Containers, LevelSizesFollowTheTwoByTwoPacketMinimum)
{
    // width, height, 4 bpp bytes, 2 bpp bytes
    const int cases[][4] = {{1, 1, 32, 32},    {4, 4, 32, 32},   {8, 8, 32, 32},     {16, 16, 128, 64},
                            {64, 64, 2048, 1024}, {16, 8, 64, 32}, {8, 32, 128, 128}, {32, 4, 128, 64}};
    for (const auto& c : cases) {
        for (const Format format : {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp}) {
            Texture texture;
            texture.format = format;
            texture.width = c[0];
            texture.height = c[1];
            EXPECT_EQ(LevelBytes(texture, 0), static_cast<std::size_t>(Ostrel::BitsPerPixel(format) == 4 ? c[2] : c[3]))
                << c[0] << " x " << c[1] << ", " << FormatName(format);
        }
    }
    EXPECT_EQ(FullChainLength(1, 1), 1);
    EXPECT_EQ(FullChainLength(256, 256), 9);
    EXPECT_EQ(FullChainLength(512, 256), 10);
    EXPECT_EQ(FullChainLength(1, 8), 4);
}

TEST(Containers, PvrHeaderFollowsTheVersion3Layout)
{
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(FormatName(c.format) + (c.srgb ? " sRGB" : ""));
        const Texture texture = Counting(c.format, 32, 8, 6, c.srgb);
        const Bytes file = WriteContainer(texture, Container::PVR);
        std::size_t size = 52;
        for (int level = 0; level < 6; ++level) size += LevelSizeOf32By8(c.format, level);
        ASSERT_EQ(file.size(), size);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'P', 'V', 'R', 3}));
        EXPECT_EQ(U32At(file, 0), 0x03525650u);
        EXPECT_EQ(U32At(file, 4), 0u) << "flags";
        EXPECT_EQ(U32At(file, 8), c.pvrPixelFormat);
        EXPECT_EQ(U32At(file, 12), 0u) << "pixel format, high half";
        EXPECT_EQ(U32At(file, 16), c.srgb ? 1u : 0u) << "colour space";
        EXPECT_EQ(U32At(file, 20), 0u) << "channel type";
        EXPECT_EQ(U32At(file, 24), 8u) << "height";
        EXPECT_EQ(U32At(file, 28), 32u) << "width";
        EXPECT_EQ(U32At(file, 32), 1u) << "depth";
        EXPECT_EQ(U32At(file, 36), 1u) << "surfaces";
        EXPECT_EQ(U32At(file, 40), 1u) << "faces";
        EXPECT_EQ(U32At(file, 44), 6u) << "mip count";
        EXPECT_EQ(U32At(file, 48), 0u) << "metadata size";
        Bytes data;
        for (const Bytes& level : texture.levels) data.insert(data.end(), level.begin(), level.end());
        EXPECT_EQ(Bytes(file.begin() + 52, file.end()), data);
    }
}

TEST(Containers, KtxHeaderFollowsThe11Layout)
{
    const Bytes identifier = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(FormatName(c.format) + (c.srgb ? " sRGB" : ""));
        const Texture texture = Counting(c.format, 32, 8, 6, c.srgb);
        const Bytes file = WriteContainer(texture, Container::KTX);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), identifier);
        const std::uint32_t expected[] = {0x04030201, 0, 1, 0, c.glInternalFormat, c.glBaseInternalFormat, 32, 8, 0, 0, 1, 6, 0};
        for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(U32At(file, 12 + 4 * i), expected[i]) << "field " << i;
        std::size_t at = 64;
        for (std::size_t k = 0; k < texture.levels.size(); ++k) {
            const Bytes& level = texture.levels[k];
            ASSERT_LE(at + 4 + level.size(), file.size());
            EXPECT_EQ(U32At(file, at), LevelSizeOf32By8(c.format, static_cast<int>(k))) << "imageSize at " << at;
            EXPECT_EQ(Bytes(file.begin() + at + 4, file.begin() + at + 4 + level.size()), level);
            at += 4 + level.size();  // level sizes are multiples of 8: no padding
        }
        EXPECT_EQ(at, file.size());
    }
}

TEST(Containers, ReadingGivesBackWhatWasWritten)
{
    for (const Container container : {Container::PVR, Container::KTX}) {
        for (const FormatCase& c : FORMAT_CASES) {
            for (const auto& [width, height, levels] : {std::tuple{32, 32, 1}, {32, 32, 6}, {64, 4, 7}, {2, 16, 5}}) {
                const Texture texture = Counting(c.format, width, height, levels, c.srgb);
                Container seen = Container::RAW;
                const Texture read = ReadContainer(WriteContainer(texture, container), &seen);
                EXPECT_EQ(seen, container);
                EXPECT_EQ(read.format, texture.format);
                EXPECT_EQ(read.srgb, texture.srgb);
                EXPECT_EQ(read.width, width);
                EXPECT_EQ(read.height, height);
                EXPECT_EQ(read.levels, texture.levels);
            }
        }
    }
}

TEST(Containers, PremultipliedFlagIsBit1OfThePvrFlags)
{
    Texture texture = Counting(Format::Rgba4Bpp, 8, 8, 1, false);
    texture.premultiplied = true;
    const Bytes file = WriteContainer(texture, Container::PVR);
    EXPECT_EQ(U32At(file, 4), 2u);
    EXPECT_TRUE(ReadContainer(file).premultiplied);
}

TEST(Containers, DamagedOrUnsupportedFilesAreRefusedWithTheReason)
{
    const Bytes pvr = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::PVR);
    const Bytes ktx = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::KTX);
    const auto with = [](Bytes bytes, std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
        return bytes;
    };
    Bytes longer = pvr;
    longer.push_back(0);
    Bytes swapped = pvr;
    std::reverse(swapped.begin(), swapped.begin() + 4);
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"no header", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "not a PVR version 3 or KTX 1.1 file"},
        {"short PVR header", Bytes(pvr.begin(), pvr.begin() + 40), "too short for a PVR header"},
        {"PVR data cut", Bytes(pvr.begin(), pvr.end() - 1), "file ends early"},
        {"PVR data too long", longer, "1 bytes after the data"},
        {"big-endian PVR", swapped, "big-endian"},
        {"PVR uncompressed format", with(pvr, 12, 0x08080808), "is not PVRTC"},
        {"PVR cube map", with(pvr, 40, 6), "faces 6"},
        {"PVR too many levels", with(pvr, 44, 6), "6 mip levels are more"},
        {"PVR empty", with(pvr, 28, 0), "texture size 0 x 16: width and height must be powers of two from 1 to 32768"},
        {"PVR side no power of two", with(pvr, 24, 12), "texture size 16 x 12: width and height must be powers of two"},
        {"PVR side too long", with(pvr, 24, 65536), "texture size 16 x 65536: width and height must be powers of two"},
        {"PVR side past INT_MAX", with(pvr, 24, 0x80000000), "texture size 16 x 2147483648: width and height"},
        {"KTX side no power of two", with(ktx, 36, 48), "texture size 48 x 16: width and height must be powers of two"},
        // Announced sizes far beyond the file: refused before anything that size is allocated.
        {"PVR metadata past the end", with(pvr, 48, 0xFFFFFFF0), "file ends early"},
        {"PVR widest size, small file", with(pvr, 28, 32768), "file ends early"},
        {"KTX key/value data past the end", with(ktx, 60, 0xFFFFFFFC), "file ends early"},
        {"KTX format", with(ktx, 28, 0x93B0), "glInternalFormat 0x000093B0 is not"},
        {"KTX array", with(ktx, 48, 3), "numberOfArrayElements 3"},
        {"KTX imageSize", with(ktx, 64, 64), "level 0 has imageSize 64, expected 128"},
        {"KTX cut", Bytes(ktx.begin(), ktx.end() - 4), "file ends early"},
    };
    for (const auto& c : cases) {
        try {
            ReadContainer(c.file);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << c.name << ": " << failure.what();
        }
    }
}

TEST(Containers, RawDataHoldsAsManyWholeLevelsAsItsSizeAllows)
{
    // 16 x 16 at 4 bpp: 128, then 32 for each of the four smaller levels.
    for (const auto& [size, levels] : {std::pair{128, 1}, {160, 2}, {256, 5}}) {
        const Texture texture = ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgb4Bpp, 16, 16);
        EXPECT_EQ(texture.levels.size(), static_cast<std::size_t>(levels)) << size;
    }
    for (const int size : {0, 64, 129, 288}) {
        EXPECT_THROW(ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgb4Bpp, 16, 16), Failure) << size;
    }
    // 32 x 8 at 2 bpp: 64, then 32 for each of the five smaller levels.
    for (const auto& [size, levels] : {std::pair{64, 1}, {96, 2}, {224, 6}}) {
        const Texture texture = ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgba2Bpp, 32, 8);
        EXPECT_EQ(texture.levels.size(), static_cast<std::size_t>(levels)) << size;
        EXPECT_EQ(texture.width, 32);
        EXPECT_EQ(texture.height, 8);
    }
    EXPECT_THROW(ReadRaw(Bytes(256), Format::Rgba2Bpp, 32, 8), Failure);
    for (const auto& [width, height] : {std::pair{12, 12}, {0, 8}, {8, -8}, {65536, 1}}) {
        EXPECT_THROW(ReadRaw(Bytes(128), Format::Rgb4Bpp, width, height), Failure) << width << " x " << height;
    }
}
