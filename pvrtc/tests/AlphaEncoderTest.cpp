/*
 * Checks how the alpha-only encoders turn alpha bytes into modulation bits: two bits a pixel in 4
 * x 4 blocks, or one bit a pixel in 8 x 4 blocks, under fixed colour bytes. Single set pixels pin
 * the bit positions, uniform bitmaps pin the thresholds, and a decode shows the resulting levels.
 * Buffers with a known fill tell written bytes from untouched ones, and death tests cover the size
 * assertions.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

// Compared with bytes 4 to 7 of a packet, behind the four modulation bytes. They do not depend on
// the picture: the modulation alone carries the alpha.
const char FIXED_COLOURS[] = "fe 0f ff ff";

// The caller owns the result; the tests hand it to a unique_ptr at once.
AlphaBitmap* MakeAlpha(int side, unsigned char value)
{
    AlphaBitmap* bitmap = new AlphaBitmap(side, side);
    for (int i = 0; i < side * side; ++i) bitmap->GetData()[i] = value;
    return bitmap;
}

std::uint32_t Modulation(const Bytes& data, size_t packet)
{
    return PacketAt(data, packet).modulation;
}

}  // namespace

TEST(EncodeAlpha4Bpp, OnePixelGetsTwoBitsAtItsPlace)
{
    std::unique_ptr<AlphaBitmap> bitmap(MakeAlpha(4, 0));
    // Pixel (1, 1) is number 5 of its block, so its value 3 sits at bit 2 * 5: 3 << 10 = 0xC00.
    bitmap->GetData()[1 * 4 + 1] = 255;
    Bytes data(8, 0x33);
    PvrTcEncoder::EncodeAlpha4Bpp(data.data(), *bitmap);
    EXPECT_EQ(Modulation(data, 0), 0xC00u);
    EXPECT_EQ(Hex(&data[4], 4), FIXED_COLOURS);
}

TEST(EncodeAlpha2Bpp, OnePixelGetsOneBitAndRowsOfBlocksFollowMortonOrder)
{
    std::unique_ptr<AlphaBitmap> bitmap(MakeAlpha(8, 0));
    // One bit a pixel, eight pixels a row: number 8 + 1 = 9 gives 1 << 9 = 0x200.
    bitmap->GetData()[1 * 8 + 1] = 255;
    Bytes data(16, 0x33);
    PvrTcEncoder::EncodeAlpha2Bpp(data.data(), *bitmap);
    EXPECT_EQ(Modulation(data, 0), 0x200u);
    EXPECT_EQ(Modulation(data, 1), 0u);
    EXPECT_EQ(Hex(&data[4], 4), FIXED_COLOURS);
    EXPECT_EQ(Hex(&data[12], 4), FIXED_COLOURS);

    // A pixel in the lower block row (x 3, y 6) lands in packet 1, bit 8 * 2 + 3.
    bitmap->GetData()[1 * 8 + 1] = 0;
    bitmap->GetData()[6 * 8 + 3] = 200;
    PvrTcEncoder::EncodeAlpha2Bpp(data.data(), *bitmap);
    // The buffer is not cleared between the two encodings, so bit 9 of the first must be
    // overwritten with 0.
    EXPECT_EQ(Modulation(data, 0), 0u);
    EXPECT_EQ(Modulation(data, 1), 1u << 19);
}

TEST(EncodeAlpha, Thresholds)
{
    struct Case {
        unsigned char alpha;
        unsigned value4;
        unsigned value2;
    };
    // The alphas sit on either side of each step: 47/48, 127/128 and 207/208 at two bits, 127/128
    // alone at one bit.
    const Case cases[] = {{0, 0, 0},   {47, 0, 0},   {48, 1, 0},   {127, 1, 0},
                          {128, 2, 1}, {207, 2, 1},  {208, 3, 1},  {255, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alpha));
        std::unique_ptr<AlphaBitmap> bitmap(MakeAlpha(8, c.alpha));
        Bytes four(32);
        Bytes two(16);
        PvrTcEncoder::EncodeAlpha4Bpp(four.data(), *bitmap);
        PvrTcEncoder::EncodeAlpha2Bpp(two.data(), *bitmap);
        std::uint32_t word4 = 0;
        std::uint32_t word2 = 0;
        for (int k = 0; k < 16; ++k) word4 |= c.value4 << (2 * k);
        for (int k = 0; k < 32; ++k) word2 |= c.value2 << k;
        for (size_t p = 0; p < 4; ++p) EXPECT_EQ(Modulation(four, p), word4);
        for (size_t p = 0; p < 2; ++p) EXPECT_EQ(Modulation(two, p), word2);
    }
}

TEST(EncodeAlpha4Bpp, DecodesToWhiteWithFourAlphaLevels)
{
    const int side = 8;
    std::unique_ptr<AlphaBitmap> bitmap(MakeAlpha(side, 0));
    const unsigned char levels[4] = {0, 100, 150, 255};
    // Values 0 to 3 weigh 0, 3, 5 and 8 eighths of 255, truncated: 3 * 255 / 8 = 95.6 gives 95.
    const int decoded[4] = {0, 95, 159, 255};
    for (int i = 0; i < side * side; ++i) bitmap->GetData()[i] = levels[(i + i / side) % 4];
    Bytes data(side * side / 2);
    PvrTcEncoder::EncodeAlpha4Bpp(data.data(), *bitmap);
    RgbaBitmap out(side, side);
    PvrTcDecoder::DecodeRgba4Bpp(out.GetData(), out.GetSize(), data.data());
    for (int i = 0; i < side * side; ++i) {
        const ColorRgba<unsigned char>& p = out.GetData()[i];
        EXPECT_EQ(p.r, 255);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 255);
        EXPECT_EQ(p.a, decoded[(i + i / side) % 4]) << i;
    }
}

TEST(EncodeAlpha, EmptyGridsWriteNothing)
{
    for (int side : {0, 1, 2, 4}) {
        std::unique_ptr<AlphaBitmap> bitmap(MakeAlpha(side, 200));
        Bytes data(16, 0x5A);
        PvrTcEncoder::EncodeAlpha2Bpp(data.data(), *bitmap);  // side 4 has no 8-pixel column
        // Side 4 is one whole block at 4 bpp and would be written, so it is left out here.
        if (side < 4) PvrTcEncoder::EncodeAlpha4Bpp(data.data(), *bitmap);
        EXPECT_EQ(data, Bytes(16, 0x5A)) << side;
    }
}

TEST(EncodeAlphaDeathTest, RefusesNonSquareAndNonPowerOfTwoBitmaps)
{
    Bytes data(1024);
    AlphaBitmap wide(8, 4);
    AlphaBitmap twelve(12, 12);
    EXPECT_DEATH(PvrTcEncoder::EncodeAlpha2Bpp(data.data(), wide), "size == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeAlpha4Bpp(data.data(), wide), "size == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeAlpha2Bpp(data.data(), twelve), "BitUtility::IsPowerOf2\\(size\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeAlpha4Bpp(data.data(), twelve), "BitUtility::IsPowerOf2\\(size\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeAlpha4Bpp(data.data(), twelve, 3), "BitUtility::IsPowerOf2\\(size\\)");
}
