/*
 * Pins down the small value types under the codec: bit helpers, colours, the colour interval and
 * the bitmaps. The tests share no state and can run in any order. Layout tests give each channel
 * its own value and look at raw bytes, so a swapped channel shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pvrtc/BitUtility.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/ColorRgba.h"
#include "pvrtc/Interval.h"

using namespace Ostrel;

TEST(BitUtility, IsPowerOf2CountsZeroAndOne)
{
    // Zero passes as a power of two, so a caller that must refuse an empty size has to test for
    // zero itself.
    EXPECT_TRUE(BitUtility::IsPowerOf2(0));
    EXPECT_TRUE(BitUtility::IsPowerOf2(1));
    EXPECT_TRUE(BitUtility::IsPowerOf2(2));
    EXPECT_TRUE(BitUtility::IsPowerOf2(0x80000000u));
    EXPECT_FALSE(BitUtility::IsPowerOf2(6));
    EXPECT_FALSE(BitUtility::IsPowerOf2(12));
    EXPECT_FALSE(BitUtility::IsPowerOf2(0xFFFFFFFFu));
}

TEST(BitUtility, RotateRightReducesTheShiftModulo32)
{
    const unsigned v = 0x12345678u;
    EXPECT_EQ(BitUtility::RotateRight(v, 0), v);
    // Shifting a 32-bit value by 32 is undefined in C++, so the count must be reduced first: 32
    // acts as 0, and 33 below as 1.
    EXPECT_EQ(BitUtility::RotateRight(v, 32), v);
    EXPECT_EQ(BitUtility::RotateRight(1, 1), 0x80000000u);
    EXPECT_EQ(BitUtility::RotateRight(v, 33), BitUtility::RotateRight(v, 1));
    EXPECT_EQ(BitUtility::RotateRight(v, 8), 0x78123456u);
}

TEST(ColorRgb, StorageIsBlueGreenRed)
{
    const unsigned char bytes[3] = {0x10, 0x20, 0x30};
    ColorRgb<unsigned char> c;
    std::memcpy(&c, bytes, 3);
    EXPECT_EQ(c.b, 0x10);
    EXPECT_EQ(c.g, 0x20);
    EXPECT_EQ(c.r, 0x30);

    // The constructor takes red, green, blue, alpha, while memory holds blue first: 1, 2, 3, 4 is
    // stored as 3, 2, 1, 4.
    const ColorRgba<unsigned char> rgba(1, 2, 3, 4);
    unsigned char out[4];
    std::memcpy(out, &rgba, 4);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 4);
}

TEST(ColorRgb, MinAndMaxWorkPerChannel)
{
    ColorRgb<unsigned char> c;
    EXPECT_EQ(c.r + c.g + c.b, 0);
    c.SetMin(ColorRgb<unsigned char>(10, 20, 30));
    EXPECT_EQ(c.r + c.g + c.b, 0);
    c.SetMax(ColorRgb<unsigned char>(10, 20, 30));
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.g, 20);
    EXPECT_EQ(c.b, 30);
    // Each channel is compared alone, so the result mixes both colours: min(10, 200), min(20, 5)
    // and min(30, 255) give 10, 5, 30.
    c.SetMin(ColorRgb<unsigned char>(200, 5, 255));
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.g, 5);
    EXPECT_EQ(c.b, 30);

    ColorRgba<unsigned char> a(9, 9, 9, 9);
    a.SetMax(ColorRgba<unsigned char>(1, 1, 1, 250));
    EXPECT_EQ(a.r, 9);
    EXPECT_EQ(a.a, 250);
    a.SetMin(ColorRgba<unsigned char>(1, 1, 1, 3));
    EXPECT_EQ(a.r, 1);
    EXPECT_EQ(a.a, 3);
}

TEST(ColorRgb, IntArithmeticNeverClampsAndDotIncludesAlpha)
{
    const ColorRgb<int> d = ColorRgb<int>(0, 0, 0) - ColorRgb<int>(255, 1, 2);
    EXPECT_EQ(d.r, -255);
    EXPECT_EQ(d.g, -1);
    EXPECT_EQ(d.b, -2);
    // Per channel: 1 * 16 + 4 = 20, 2 * 16 + 5 = 37, 3 * 16 + 6 = 54.
    const ColorRgb<int> s = ColorRgb<int>(1, 2, 3) * 16 + ColorRgb<int>(4, 5, 6);
    EXPECT_EQ(s.r, 20);
    EXPECT_EQ(s.g, 37);
    EXPECT_EQ(s.b, 54);

    // Here % is the dot product: 1 + 2 + 3 + 4 = 10 with alpha, 6 without.
    EXPECT_EQ(ColorRgba<int>(1, 2, 3, 4) % ColorRgba<int>(1, 1, 1, 1), 10);
    EXPECT_EQ(ColorRgb<int>(1, 2, 3) % ColorRgb<int>(1, 1, 1), 6);
    const ColorRgba<int> q = ColorRgba<int>(1, 2, 3, 4) * 2 - ColorRgba<int>(1, 1, 1, 1);
    EXPECT_EQ(q.a, 7);
}

TEST(Interval, RgbIntervalOverRgbaPixelsIgnoresAlpha)
{
    Interval<ColorRgb<unsigned char>> box;
    const ColorRgba<unsigned char> p(10, 20, 30, 99);
    box.min = p;
    box.max = p;
    // One pixel can move both corners: red 5 lowers the minimum while green 25 raises the maximum.
    box |= ColorRgba<unsigned char>(5, 25, 30, 1);
    EXPECT_EQ(box.min.r, 5);
    EXPECT_EQ(box.min.g, 20);
    EXPECT_EQ(box.max.r, 10);
    EXPECT_EQ(box.max.g, 25);
    EXPECT_EQ(box.max.b, 30);
}

TEST(Bitmap, SizesAndPixelAddressing)
{
    RgbBitmap rgb(4, 2);
    RgbaBitmap rgba(4, 2);
    EXPECT_EQ(rgb.GetArea(), 8);
    EXPECT_EQ(rgba.GetArea(), 8);
    EXPECT_EQ(rgb.GetSize().x, 4);
    EXPECT_EQ(rgb.GetSize().y, 2);
    EXPECT_EQ(Bitmap::ByteCount(4, 2, 3), 24u);
    EXPECT_EQ(Bitmap::ByteCount(4, 2, 4), 32u);

    // Column 3 of row 1 is pixel 7, so its bytes start at 21.
    rgb.GetData()[1 * 4 + 3] = ColorRgb<unsigned char>(7, 8, 9);
    const unsigned char* raw = rgb.GetRawData() + 3 * (1 * 4 + 3);
    EXPECT_EQ(raw[0], 9);
    EXPECT_EQ(raw[1], 8);
    EXPECT_EQ(raw[2], 7);

    RgbBitmap empty(0, 16);
    EXPECT_EQ(empty.GetArea(), 0);
    EXPECT_NE(empty.GetRawData(), nullptr);

    // Huge sizes are computed without wrapping.
    EXPECT_EQ(Bitmap::ByteCount(65535, 65535, 4), 65535ull * 65535ull * 4ull);
    // A negative side counts as no bytes instead of wrapping to a huge unsigned size.
    EXPECT_EQ(Bitmap::ByteCount(-1, 4, 3), 0u);
}

TEST(Bitmap, DeletingThroughTheBaseFreesTheBuffer)
{
    // Under AddressSanitizer a mismatched or double free would be reported.
    Bitmap* bitmap = new RgbaBitmap(8, 8);
    EXPECT_NE(dynamic_cast<RgbaBitmap*>(bitmap), nullptr);
    EXPECT_EQ(dynamic_cast<RgbBitmap*>(bitmap), nullptr);
    delete bitmap;
}
