// Valid TGA files cut at every length from 0 to their full size, read by the
// shared reader behind both programs (Tga::ReadHeader and Tga::ReadPixels)
// and by convert-test's DecodeTGA. Each cut lives in a heap block of exactly
// its length, so that under the address sanitizer any read past the end of
// the file is an error. Every cut short of the full file must be refused with
// a reason and leave the record alone; the full file must read exactly.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/support/TgaFiles.h"
#include "convert-test/Image.h"
#include "tga/Tga.h"

namespace {

using namespace TgaFiles;

struct Whole {
    const char* name;
    Bytes file;
    Bytes pixels;  // what the file holds, bottom row first
    int width;
    int height;
    int bytesPerPixel;
};

void PrintTo(const Whole& w, std::ostream* os) { *os << w.name; }

Whole Plain(const char* name, int width, int height, int depth, int idLength)
{
    Layout h = Make(width, height, depth);
    h.idLength = idLength;
    const Bytes pixels = Pattern(static_cast<std::size_t>(width) * height * depth / 8, width * 7 + height);
    return Whole{name, File(h, pixels), pixels, width, height, depth / 8};
}

Whole RunLength24()
{
    const Bytes a{10, 20, 30}, b{200, 100, 50}, raw = Pattern(9, 3);
    Bytes pixels;
    for (int i = 0; i < 5; ++i) pixels.insert(pixels.end(), a.begin(), a.end());
    pixels.insert(pixels.end(), raw.begin(), raw.end());
    for (int i = 0; i < 8; ++i) pixels.insert(pixels.end(), b.begin(), b.end());
    return Whole{"RunLength24", File(Make(4, 4, 24, 10), Concat({RunPacket(5, a), RawPacket(3, raw), RunPacket(8, b)})), pixels, 4, 4, 3};
}

Whole RunLength32()
{
    const Bytes raw = Pattern(8, 4), a{1, 2, 3, 4};
    Bytes pixels = raw;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), a.begin(), a.end());
    return Whole{"RunLength32", File(Make(3, 2, 32, 10), Concat({RawPacket(2, raw), RunPacket(4, a)})), pixels, 3, 2, 4};
}

class EveryCut : public testing::TestWithParam<Whole> {};

TEST_P(EveryCut, SharedReaderRefusesEveryShortFileAndReadsTheWholeOne)
{
    const Whole& w = GetParam();
    for (std::size_t length = 0; length <= w.file.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::unique_ptr<unsigned char[]> cut(new unsigned char[length]);
        std::copy_n(w.file.begin(), length, cut.get());

        Tga::Header header;
        std::string reason;
        bool read = Tga::ReadHeader(cut.get(), length, header, reason);
        std::unique_ptr<unsigned char[]> pixels;
        if (read) {
            ASSERT_EQ(header.PixelByteCount(), w.pixels.size());
            pixels.reset(new unsigned char[header.PixelByteCount()]);
            read = Tga::ReadPixels(cut.get(), length, header, pixels.get(), reason);
        }
        if (length < w.file.size()) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(reason.empty());
        } else {
            ASSERT_TRUE(read) << reason;
            EXPECT_EQ(Bytes(pixels.get(), pixels.get() + header.PixelByteCount()), w.pixels);
        }
    }
}

TEST_P(EveryCut, DecodeTgaRefusesEveryShortFileAndLeavesTheRecordAlone)
{
    const Whole& w = GetParam();
    for (std::size_t length = 0; length <= w.file.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes cut(w.file.begin(), w.file.begin() + static_cast<std::ptrdiff_t>(length));
        Image image;
        image.format = ImageType::PvrtcRgb4Bpp;
        image.data = {7, 7};
        image.width = 99;
        image.height = 98;
        const bool decoded = DecodeTGA(cut, image);
        if (length < w.file.size()) {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(image.format, ImageType::PvrtcRgb4Bpp);
            EXPECT_EQ(image.data, (Bytes{7, 7}));
            EXPECT_EQ(image.width, 99u);
            EXPECT_EQ(image.height, 98u);
        } else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(image.format, w.bytesPerPixel == 3 ? ImageType::Rgb8 : ImageType::Rgba8);
            EXPECT_EQ(image.width, static_cast<std::uint64_t>(w.width));
            EXPECT_EQ(image.height, static_cast<std::uint64_t>(w.height));
            EXPECT_EQ(image.data, w.pixels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryCut,
                         testing::Values(Plain("Plain24", 4, 2, 24, 0), Plain("Plain32", 2, 3, 32, 0),
                                         Plain("IdField24", 3, 3, 24, 3), Plain("IdField32", 2, 2, 32, 255),
                                         RunLength24(), RunLength32()),
                         [](const testing::TestParamInfo<Whole>& info) { return std::string(info.param.name); });

}  // namespace
