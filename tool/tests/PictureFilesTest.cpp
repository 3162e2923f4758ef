/*
 * Checks how picture files become 8-bit RGBA pixels and back. Small PNG and TGA files made in
 * memory go through DecodePng and DecodeTga, and their pixels are compared with values worked out
 * by hand. Files that consist of little more than a header probe the size limits, where the
 * refusal text shows which check stopped the reading. The last tests go through SavePicture and
 * LoadPicture on disk, where name and contents together decide the format.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "Failure.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "TgaIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

TEST(PngFiles, EveryColourTypeAndDepthBecomesEightBitRgba)
{
    // Three RGB entries: 0 is red, 1 is blue and 2 is (10, 20, 30). Palette samples in the table
    // are indices into these.
    const std::vector<unsigned char> palette = {255, 0, 0, 0, 0, 255, 10, 20, 30};
    const struct {
        const char* name;
        int colourType;
        int depth;
        std::vector<unsigned> samples;  // two pixels
        std::vector<unsigned char> paletteAlpha;
        double gamma;
        bool hasAlpha;
        std::vector<unsigned> expected;  // r, g, b, a of both pixels
    } cases[] = {
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, {0, 200}, {}, 0, false, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, {15, 6}, {}, 0, false, {255, 255, 255, 255, 102, 102, 102, 255}},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, {0x8080, 0x4040}, {}, 0, false, {128, 128, 128, 255, 64, 64, 64, 255}},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 255}, {}, 0, true, {10, 10, 10, 20, 30, 30, 30, 255}},
        {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x4040, 0x8080, 0xFFFF, 0}, {}, 0, true,
         {64, 64, 64, 128, 255, 255, 255, 0}},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, {0, 2}, {}, 0, false, {255, 0, 0, 255, 10, 20, 30, 255}},
        {"palette 2 + tRNS", PNG_COLOR_TYPE_PALETTE, 2, {0, 1}, {128}, 0, true, {255, 0, 0, 128, 0, 0, 255, 255}},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252}, {}, 0, false, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, {0x8080, 0x4040, 0xFFFF, 0, 0x0101, 0xFEFE}, {}, 0, false,
         {128, 64, 255, 255, 0, 1, 254, 255}},
        {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 255}, {}, 0, true, {1, 2, 3, 4, 5, 6, 7, 255}},
        // A declared gamma changes nothing: the stored values are the texture.
        {"RGB 8, gamma 1.0", PNG_COLOR_TYPE_RGB, 8, {128, 64, 0, 255, 1, 2}, {}, 1.0, false, {128, 64, 0, 255, 255, 1, 2, 255}},
        {"RGBA 16, gamma 1.0", PNG_COLOR_TYPE_RGBA, 16, {0x8080, 0, 0, 0x8080, 0x4040, 0, 0, 0xFFFF}, {}, 1.0, true,
         {128, 0, 0, 128, 64, 0, 0, 255}},
        {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16, {0x4040, 0x8080, 0xC0C0, 0x8080, 0xFFFF, 0, 0x1010, 0xFFFF}, {}, 0, true,
         {64, 128, 192, 128, 255, 0, 16, 255}},
    };
    // Expected values follow from scaling to the full range: 4-bit grey 6 becomes 6 * 255 / 15 =
    // 102, and 16-bit 0x4040 becomes 0x4040 / 257 = 64. In the tRNS row only entry 0 is given an
    // alpha, so entry 1 stays opaque.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The palette is passed for palette images alone; the other colour types get an empty one.
        const Picture picture = DecodePng(MakePng(2, 1, c.colourType, c.depth, c.samples,
                                                  c.colourType == PNG_COLOR_TYPE_PALETTE ? palette : Bytes{},
                                                  c.paletteAlpha, c.gamma));
        EXPECT_EQ(picture.width, 2);
        EXPECT_EQ(picture.height, 1);
        EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
        EXPECT_EQ(Rgba(picture), c.expected);
    }
}

TEST(TgaFiles, RowsComeOutTopFirstWhateverTheStoredOrder)
{
    const Picture picture = Ramp(3, 2, true);
    for (const bool topLeft : {false, true}) {
        // The same picture stored in either row order must decode to the same pixels, so the
        // reader has to honour the origin bit in the header.
        EXPECT_EQ(Rgba(DecodeTga(MakeTga(picture, topLeft))), Rgba(picture)) << "top-left " << topLeft;
    }
    // Written bottom-left: the first stored pixel is the picture's bottom-left one.
    const Bytes file = EncodeTga(picture);
    const Pixel& bottomLeft = picture.At(0, 1);
    // Pixel data starts right after the 18-byte header, and TGA stores the channels as blue,
    // green, red, alpha.
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 22), (Bytes{bottomLeft.b, bottomLeft.g, bottomLeft.r, bottomLeft.a}));
    EXPECT_EQ(file[16], 32);
    // Bits 4 and 5 of this byte give the origin; both clear means rows run from the bottom up and
    // pixels from left to right.
    EXPECT_EQ(file[17] & 0x30, 0) << "bottom-left origin";
}

// What reading `file` fails with.
std::string RefusalOf(Picture (*decode)(const Bytes&), const Bytes& file)
{
    // Only Failure is caught. Another exception, such as one from a huge allocation, escapes and
    // fails the test, which is wanted.
    try {
        decode(file);
    } catch (const Failure& failure) {
        return failure.what();
    }
    // Reached when decoding succeeds; the word equals none of the expected messages, so an
    // accepted file fails the comparison.
    return "read";
}

// A PNG holding only its signature, a width x height RGBA header and an empty
// first IDAT chunk.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& data) {
        // A chunk's length is four bytes, highest first, and counts the data alone, not the type
        // or the checksum.
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<unsigned char>(data.size() >> shift));
        // The checksum covers type and data together, so they are joined before crc32 runs over
        // them.
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        const uLong crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<unsigned char>(crc >> shift));
    };
    Bytes header;
    for (const std::uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<unsigned char>(side >> shift));
    }
    // Eight bits per sample, RGBA, then compression, filter and interlace method, all 0.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {});
    return file;
}

// An 18-byte TGA header of that size and depth, then four bytes of data.
Bytes TgaHeaderOnly(int side, int bits, bool runLength)
{
    Bytes file(18 + 4, 0);
    // Type 2 is uncompressed true colour, type 10 the same with run-length packets.
    file[2] = runLength ? 10 : 2;
    // Width and height are equal and stored low byte first: 32769 is 0x8001, so the bytes are 0x01
    // and 0x80.
    file[12] = file[14] = static_cast<unsigned char>(side & 0xFF);
    file[13] = file[15] = static_cast<unsigned char>(side >> 8);
    file[16] = static_cast<unsigned char>(bits);
    return file;
}

// The largest pictures the tool takes are let through by their headers (the
// data missing is what refuses them), and a header beyond them is refused
// with the true limit, before anything of its size is allocated.
TEST(PictureSizes, HeadersUpToTheLargestPictureAreTakenAndLargerOnesRefused)
{
    // 32769 * 32768 is 2^30 + 32768, just one row or column beyond the limit. The plus turns the
    // lambda into the plain function pointer that RefusalOf takes.
    EXPECT_EQ(RefusalOf(+[](const Bytes& b) { return DecodePng(b); }, PngHeaderOnly(32769, 32768)),
              "picture is 32769 x 32768; this tool handles pictures of 1 to 2^30 pixels");
    // 32768 * 32768 * 4 is 2^32, which would wrap to 0 in 32 bits; the full number in the message
    // shows that the count is kept in a wider type.
    EXPECT_EQ(RefusalOf(+[](const Bytes& b) { return DecodeTga(b); }, TgaHeaderOnly(32768, 32, false)),
              "not a readable TGA file: file holds 4 of the 4294967296 pixel bytes its header announces");
    // A run-length packet covers at most 128 pixels and takes 1 + 3 bytes at 24 bits, so 2^30
    // pixels need at least 2^23 packets of 4 bytes, or 33554432.
    EXPECT_EQ(RefusalOf(+[](const Bytes& b) { return DecodeTga(b); }, TgaHeaderOnly(32768, 24, true)),
              "not a readable TGA file: file holds 4 bytes of run-length data, fewer than the 33554432 that a "
              "picture of 32768 x 32768 pixels needs at the least");
    EXPECT_EQ(RefusalOf(+[](const Bytes& b) { return DecodeTga(b); }, TgaHeaderOnly(32769, 32, false)),
              "not a readable TGA file: picture of 32769 x 32769 pixels is larger than the codec handles (at most "
              "32768 per side)");
}

class PictureFiles : public InFolder {};

TEST_F(PictureFiles, SavedPicturesLoadBackTheSame)
{
    // The name in capitals checks that the ending is matched without regard to case.
    for (const char* name : {"p.png", "p.tga", "P.PNG"}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(name) + (alpha ? " with alpha" : ""));
            const Picture picture = Ramp(5, 3, alpha);
            SavePicture(Path(name), picture);
            const Picture loaded = LoadPicture(Path(name));
            // hasAlpha is checked apart from the pixels, since a file could keep every value and
            // still gain or lose its alpha channel.
            EXPECT_EQ(loaded.hasAlpha, alpha);
            EXPECT_EQ(Rgba(loaded), Rgba(picture));
        }
    }
}

TEST_F(PictureFiles, PngIsRecognisedByItsSignatureWhateverItsName)
{
    const Picture picture = Ramp(2, 2, false);
    WriteBytes(Path("really-a-png.tga"), EncodePng(picture));
    EXPECT_EQ(Rgba(LoadPicture(Path("really-a-png.tga"))), Rgba(picture));
    WriteBytes(Path("picture.bmp"), EncodeTga(picture));
    // TGA has no signature at the start of the file, so under a foreign ending it is not
    // recognised, whereas the PNG above is.
    EXPECT_THROW(LoadPicture(Path("picture.bmp")), Failure);
    EXPECT_THROW(SavePicture(Path("picture.bmp"), picture), UsageFailure);
}
