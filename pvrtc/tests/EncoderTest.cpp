/*
 * Checks the 4 bpp colour encoders bit by bit: the stored endpoints, the two modulation bits of
 * each pixel and the flags. Uniform pictures are held against whole packets, while small built
 * pictures isolate the rounding of modulation ties and the wrap-around at the edges. Random
 * pictures test rules that hold for any content: endpoints enclose their block, and alpha has no
 * effect on the RGB format. The helpers encode into prefilled buffers, so a skipped bit shows up
 * as a wrong one.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

// Works for both bitmap types; an area of 0 writes nothing.
template <typename BitmapType, typename Color>
void Fill(BitmapType& bitmap, const Color& color)
{
    for (int i = 0; i < bitmap.GetArea(); ++i) bitmap.GetData()[i] = color;
}

// Encodes into a buffer that starts out full of set bits, so that any bit the
// encoder forgets to write shows.
template <typename BitmapType>
Bytes EncodeRgb(const BitmapType& bitmap)
{
    // Half a byte a pixel: a 4 x 4 block takes one 8-byte packet, so a 4 x 4 bitmap needs exactly
    // 8 bytes.
    Bytes data(static_cast<size_t>(bitmap.GetArea()) / 2, 0xFF);
    PvrTcEncoder::EncodeRgb4Bpp(data.data(), bitmap);
    return data;
}

Bytes EncodeRgba(const RgbaBitmap& bitmap)
{
    Bytes data(static_cast<size_t>(bitmap.GetArea()) / 2, 0xFF);
    PvrTcEncoder::EncodeRgba4Bpp(data.data(), bitmap);
    return data;
}

// An ASSERT in a helper leaves the helper only: the first wrong packet ends this loop, and the
// calling test goes on. The hex text shows the bytes in memory order, modulation first.
void ExpectEveryPacket(const Bytes& data, const std::string& expected)
{
    ASSERT_EQ(data.size() % 8, 0u);
    for (size_t i = 0; i < data.size(); i += 8) ASSERT_EQ(Hex(&data[i], 8), expected) << "packet " << i / 8;
}

}  // namespace

TEST(EncodeRgb4Bpp, UniformColourGivesTheSamePacketEverywhere)
{
    for (int side : {4, 8, 32}) {
        SCOPED_TRACE(side);
        RgbBitmap rgb(side, side);
        Fill(rgb, ColorRgb<unsigned char>(200, 150, 100));
        // Each aa byte is four pixels of value 2. The colour has no exact stored form, so the
        // endpoints lie on either side of it and the pixels blend between them.
        ExpectEveryPacket(EncodeRgb(rgb), "aa aa aa aa 4a e2 6d e6");

        RgbaBitmap rgba(side, side);
        Fill(rgba, ColorRgba<unsigned char>(200, 150, 100, 17));
        // The same bytes as from the three-channel bitmap: the alpha of 17 is not looked at.
        ExpectEveryPacket(EncodeRgb(rgba), "aa aa aa aa 4a e2 6d e6");
    }
}

TEST(EncodeRgb4Bpp, BlackIsTwoOpaqueBlackEndpoints)
{
    RgbBitmap rgb(16, 16);
    Fill(rgb, ColorRgb<unsigned char>(0, 0, 0));
    // Black is stored exactly, so both endpoints are equal and there is no range to place a pixel
    // in; the value is then 0. The two 80 bytes are the opaque flags.
    ExpectEveryPacket(EncodeRgb(rgb), "00 00 00 00 00 80 00 80");
}

TEST(EncodeRgba4Bpp, TranslucentAndTransparentColours)
{
    RgbaBitmap rgba(8, 8);
    Fill(rgba, ColorRgba<unsigned char>(200, 150, 100, 128));
    ExpectEveryPacket(EncodeRgba(rgba), "aa aa aa aa 84 3b 96 4c");

    Fill(rgba, ColorRgba<unsigned char>(0, 0, 0, 0));
    // Compared with opaque black, only the two opaque flags differ: they are clear here, and the
    // whole packet is zero.
    ExpectEveryPacket(EncodeRgba(rgba), "00 00 00 00 00 00 00 00");
}

TEST(EncodeRgb4Bpp, ModulationThresholdsAreMidpointsAndTiesGoDown)
{
    // One block whose red runs 0..32 (both endpoints exact: 0 and 32 widen back
    // to themselves), so 16 * t = red / 2 and the midpoints 3, 8 and 13 fall on
    // red 6, 16 and 26.
    const int reds[16] = {0, 32, 6, 7, 16, 17, 26, 27, 0, 0, 0, 0, 0, 0, 0, 0};
    // The four values stand for 0, 6, 10 and 16 sixteenths, which puts the midpoints at 3, 8 and
    // 13. Red 6 gives exactly 3 and stays at value 0; red 7 gives 3.5 and moves up to 1.
    const unsigned expected[16] = {0, 3, 0, 1, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    RgbBitmap bitmap(4, 4);
    for (int i = 0; i < 16; ++i) bitmap.GetData()[i] = ColorRgb<unsigned char>(static_cast<unsigned char>(reds[i]), 0, 0);
    const Bytes data = EncodeRgb(bitmap);
    const PvrTcPacket packet = PacketAt(data, 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ((packet.modulation >> (2 * k)) & 3, expected[k]) << "pixel " << k;
    // The thresholds above hold only for endpoints of exactly 0 and 32, so these are checked too.
    ExpectColor(packet.GetColorRgbA(), 0, 0, 0);
    ExpectColor(packet.GetColorRgbB(), 32, 0, 0);
}

TEST(EncodeRgb4Bpp, AlphaNeverMattersToTheRgbEncoders)
{
    const int side = 32;
    RgbaBitmap rgba(side, side);
    // Fills the alpha bytes as well, so the first comparison already runs with mixed alphas.
    FillRandom(rgba.data, Bitmap::ByteCount(side, side, 4), 7);
    RgbBitmap rgb(side, side);
    for (int i = 0; i < side * side; ++i) rgb.GetData()[i] = rgba.GetData()[i];
    const Bytes reference = EncodeRgb(rgb);
    EXPECT_EQ(EncodeRgb(rgba), reference);

    // The cast keeps the low eight bits, so the alphas run through many values: pixel 7 gets 259 -
    // 256 = 3.
    for (int i = 0; i < side * side; ++i) rgba.GetData()[i].a = static_cast<unsigned char>(i * 37);
    EXPECT_EQ(EncodeRgb(rgba), reference);

    // Opaque pictures encode the same through the RGBA encoder.
    for (int i = 0; i < side * side; ++i) rgba.GetData()[i].a = 255;
    EXPECT_EQ(EncodeRgba(rgba), reference);

    // In each packet, bit 0 of byte 4 is the punch-through flag, and the top bits of bytes 5 and 7
    // mark colours A and B as opaque.
    for (size_t i = 0; i < reference.size(); i += 8) {
        EXPECT_EQ(reference[i + 4] & 1, 0) << "punch-through set";
        EXPECT_EQ(reference[i + 5] & 0x80, 0x80) << "colour A not opaque";
        EXPECT_EQ(reference[i + 7] & 0x80, 0x80) << "colour B not opaque";
    }
}

TEST(EncodeRgb4Bpp, EndpointsEncloseEveryBlock)
{
    const int side = 16;
    RgbaBitmap rgba(side, side);
    FillRandom(rgba.data, Bitmap::ByteCount(side, side, 4), 11);
    const Bytes data = EncodeRgba(rgba);
    // Indexing by packet needs PvrTcPacket to take exactly the 8 bytes of a stored packet.
    const PvrTcPacket* packets = reinterpret_cast<const PvrTcPacket*>(data.data());
    for (int by = 0; by < side / 4; ++by) {
        for (int bx = 0; bx < side / 4; ++bx) {
            const PvrTcPacket& p = packets[PvrTcEncoder::GetMortonNumber(bx, by)];
            const ColorRgba<int> a = p.GetColorRgbaA();
            const ColorRgba<int> b = p.GetColorRgbaB();
            for (int i = 0; i < 16; ++i) {
                // Pixel i of the block, row by row: with bx 2, by 1 and i 6 this is row 5, column
                // 10, index 90.
                const ColorRgba<unsigned char>& px = rgba.GetData()[(4 * by + i / 4) * side + 4 * bx + i % 4];
                // Endpoints are stored with fewer bits than the pixels, so A has to be rounded
                // down and B up in each channel. Rounding to the nearest could leave a pixel
                // outside.
                EXPECT_LE(a.r, px.r);
                EXPECT_LE(a.g, px.g);
                EXPECT_LE(a.b, px.b);
                EXPECT_LE(a.a, px.a);
                EXPECT_GE(b.r, px.r);
                EXPECT_GE(b.g, px.g);
                EXPECT_GE(b.b, px.b);
                EXPECT_GE(b.a, px.a);
            }
        }
    }
}

TEST(EncodeRgb4Bpp, SidesBelowFourWriteNothing)
{
    for (int side : {0, 1, 2}) {
        RgbBitmap rgb(side, side);
        RgbaBitmap rgba(side, side);
        Fill(rgb, ColorRgb<unsigned char>(1, 2, 3));
        Fill(rgba, ColorRgba<unsigned char>(1, 2, 3, 4));
        Bytes data(16, 0x5A);
        PvrTcEncoder::EncodeRgb4Bpp(data.data(), rgb);
        PvrTcEncoder::EncodeRgb4Bpp(data.data(), rgba);
        PvrTcEncoder::EncodeRgba4Bpp(data.data(), rgba);
        EXPECT_EQ(data, Bytes(16, 0x5A)) << side;
    }
}

TEST(EncodeRgb4BppDeathTest, RefusesNonSquareAndNonPowerOfTwoBitmaps)
{
    Bytes data(1024);
    RgbBitmap wide(8, 4);
    RgbaBitmap wideRgba(8, 4);
    RgbBitmap twelve(12, 12);
    RgbaBitmap twelveRgba(12, 12);
    // Each bitmap breaks one rule only, so the text matched is that of the check meant: 8 x 4 has
    // power-of-two sides, and 12 x 12 is square.
    EXPECT_DEATH(PvrTcEncoder::EncodeRgb4Bpp(data.data(), wide),
                 "bitmap\\.GetBitmapWidth\\(\\) == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgb4Bpp(data.data(), wideRgba),
                 "bitmap\\.GetBitmapWidth\\(\\) == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgba4Bpp(data.data(), wideRgba),
                 "bitmap\\.GetBitmapWidth\\(\\) == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgb4Bpp(data.data(), twelve),
                 "BitUtility::IsPowerOf2\\(bitmap\\.GetBitmapWidth\\(\\)\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgb4Bpp(data.data(), twelveRgba),
                 "BitUtility::IsPowerOf2\\(bitmap\\.GetBitmapWidth\\(\\)\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgba4Bpp(data.data(), twelveRgba),
                 "BitUtility::IsPowerOf2\\(bitmap\\.GetBitmapWidth\\(\\)\\)");
    // The threaded entry points check the same way.
    EXPECT_DEATH(PvrTcEncoder::EncodeRgba4Bpp(data.data(), wideRgba, 4),
                 "bitmap\\.GetBitmapWidth\\(\\) == bitmap\\.GetBitmapHeight\\(\\)");
    EXPECT_DEATH(PvrTcEncoder::EncodeRgb4Bpp(data.data(), twelve, 4),
                 "BitUtility::IsPowerOf2\\(bitmap\\.GetBitmapWidth\\(\\)\\)");
}

TEST(EncodeRgb4Bpp, ModulationSeesNeighboursAcrossBothEdges)
{
    // 16 x 16 black picture; blocks (0, 0) and (3, 3) each hold one white
    // pixel (so their endpoints are black and white) and one grey pixel of 100
    // in the picture's corner. The corner pixels blend with the packets on the
    // far side of the picture: top-left with weights 4, 4, 4, 4 of blocks
    // (3, 3), (0, 3), (3, 0), (0, 0), so 16 * t = 16 * 1600 / 2040 = 12.5;
    // bottom-right with 9, 3, 3, 1 of (3, 3), (0, 3), (3, 0), (0, 0), so
    // 16 * t = 16 * 1600 / 2550 = 10.0. Both give 2; clamping at the edges
    // instead of wrapping would give 1.
    const int side = 16;
    RgbBitmap bitmap(side, side);
    for (int i = 0; i < side * side; ++i) bitmap.GetData()[i] = ColorRgb<unsigned char>(0, 0, 0);
    const ColorRgb<unsigned char> white(255, 255, 255);
    const ColorRgb<unsigned char> grey(100, 100, 100);
    // This pixel sets the upper bound of block (0, 0) to white; the grey one lies inside the
    // bounds and does not move them.
    bitmap.GetData()[1 * side + 1] = white;
    bitmap.GetData()[0] = grey;
    bitmap.GetData()[13 * side + 13] = white;
    bitmap.GetData()[15 * side + 15] = grey;

    const Bytes data = EncodeRgb(bitmap);
    const PvrTcPacket* packets = reinterpret_cast<const PvrTcPacket*>(data.data());
    const PvrTcPacket& topLeft = packets[PvrTcEncoder::GetMortonNumber(0, 0)];
    const PvrTcPacket& bottomRight = packets[PvrTcEncoder::GetMortonNumber(3, 3)];
    // With clamping, the corner would see its own block alone: 16 * 100 / 255 = 6.3 lies between
    // the midpoints 3 and 8 and gives value 1.
    EXPECT_EQ(topLeft.modulation & 3, 2u);
    // The last pixel of a block has the top two bits, so the shift leaves nothing else.
    EXPECT_EQ(bottomRight.modulation >> 30, 2u);
}
