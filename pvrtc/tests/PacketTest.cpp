/*
 * Checks the 8-byte packet type by writing fields through its setters and comparing the result
 * with literal bytes, then reading the colours back through the getters. Expected values come from
 * two roundings: colour A is narrowed downwards and colour B upwards, and the getters widen the
 * stored bits to 0..255 again. A packet starts either zeroed or from given bytes, so the untouched
 * fields are known too. The last test covers the two constant tables used for blending.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pvrtc/PvrTcPacket.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

PvrTcPacket ZeroPacket()
{
    return PacketFromBytes({0, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace

// The byte strings are in memory order, low byte first. Bytes 01 80 form 0x8001: bit 0 is
// punch-through, bit 15 is opaque A, and the colour bits between them are 0. Bytes 00 80 set just
// opaque B, whose colour field starts at bit 0.
TEST(PvrTcPacket, IsEightBytesWithModulationFirst)
{
    static_assert(sizeof(PvrTcPacket) == 8, "packet size");
    const PvrTcPacket p = PacketFromBytes({0x01, 0x02, 0x03, 0x04, 0x01, 0x80, 0x00, 0x80});
    EXPECT_EQ(p.modulation, 0x04030201u);
    EXPECT_EQ(p.GetPunchThrough(), 1u);
    EXPECT_EQ(p.GetOpaqueA(), 1u);
    EXPECT_EQ(p.GetColorABits(), 0u);
    EXPECT_EQ(p.GetOpaqueB(), 1u);
    EXPECT_EQ(p.GetColorBBits(), 0u);
}

TEST(PvrTcPacket, OpaqueSettersQuantiseAFloorAndBCeil)
{
    PvrTcPacket p = ZeroPacket();
    p.SetColorA(ColorRgb<unsigned char>(200, 100, 50));
    // Red 200 * 31 / 255 gives 24, green 12, and blue, with 4 bits, 2. 24 << 9 | 12 << 4 | 2 is
    // 0x30C2; shifted past punch-through and joined with the opaque bit it becomes 0xE184.
    EXPECT_EQ(Hex(PacketBytes(p)), "00 00 00 00 84 e1 00 00");
    ExpectColor(p.GetColorRgbA(), 197, 98, 34);
    ExpectColor(p.GetColorRgbaA(), 197, 98, 34, 255);

    p.SetColorB(ColorRgb<unsigned char>(201, 101, 51));
    // Rounding up gives 25, 13 and 7, packed as 0x65A7, or 0xE5A7 with the opaque bit. Bytes 84 e1
    // must stay as colour A left them.
    EXPECT_EQ(Hex(PacketBytes(p)), "00 00 00 00 84 e1 a7 e5");
    ExpectColor(p.GetColorRgbB(), 205, 106, 57);
    ExpectColor(p.GetColorRgbaB(), 205, 106, 57, 255);

    PvrTcPacket white = ZeroPacket();
    white.SetColorA(ColorRgb<unsigned char>(255, 255, 255));
    white.SetColorB(ColorRgb<unsigned char>(255, 255, 255));
    // The lowest bit stays 0 because neither setter raises punch-through, hence fe and not ff.
    EXPECT_EQ(Hex(PacketBytes(white)), "00 00 00 00 fe ff ff ff");
}

TEST(PvrTcPacket, TranslucentSettersCarryThreeBitsOfAlpha)
{
    PvrTcPacket p = ZeroPacket();
    const ColorRgba<unsigned char> c(200, 100, 50, 128);
    p.SetColorA(c);
    // Floor gives alpha 3, red 11, green 5 and blue 1 (3 bits), packed as 0x1DA9 and shifted left
    // by one to 0x3B52. The opaque bit stays clear.
    EXPECT_EQ(Hex(PacketBytes(p)), "00 00 00 00 52 3b 00 00");
    ExpectColor(p.GetColorRgbaA(), 187, 85, 36, 109);
    ExpectColor(p.GetColorRgbA(), 187, 85, 36);

    p.SetColorB(c);
    // Ceil gives alpha 4, red 12, green 6 and blue 3, which has 4 bits in B, so the fields read
    // straight off 0x4C63.
    EXPECT_EQ(Hex(PacketBytes(p)), "00 00 00 00 52 3b 63 4c");
    ExpectColor(p.GetColorRgbaB(), 204, 102, 51, 145);
}

TEST(PvrTcPacket, AlphaDecidesTheModeOfEachColour)
{
    struct Case {
        int alpha;
        unsigned opaqueA, opaqueB;
        int alphaA, alphaB;
    };
    // A colour is opaque when its narrowed 3-bit alpha reaches 7. A rounds down, so that takes
    // 255; B rounds up, so 219 is enough: 219 * 7 / 255 is just above 6. At 218 the quotient is
    // just below 6, giving 5 (182) for A and 6 (218) for B.
    const Case cases[] = {
        {255, 1, 1, 255, 255},
        {254, 0, 1, 218, 255},
        {219, 0, 1, 218, 255},
        {218, 0, 0, 182, 218},
        {128, 0, 0, 109, 145},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        PvrTcPacket p = ZeroPacket();
        const ColorRgba<unsigned char> color(10, 20, 30, static_cast<unsigned char>(c.alpha));
        p.SetColorA(color);
        p.SetColorB(color);
        EXPECT_EQ(p.GetOpaqueA(), c.opaqueA);
        EXPECT_EQ(p.GetOpaqueB(), c.opaqueB);
        EXPECT_EQ(p.GetColorRgbaA().a, c.alphaA);
        EXPECT_EQ(p.GetColorRgbaB().a, c.alphaB);
    }
}

TEST(PvrTcPacket, SettersTouchOnlyTheirOwnFields)
{
    // Start from every bit set so that any stray write shows.
    const std::array<unsigned char, 8> ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PvrTcPacket p = PacketFromBytes(ones);
    p.SetColorA(ColorRgb<unsigned char>(0, 0, 0));
    EXPECT_EQ(Hex(PacketBytes(p)), "ff ff ff ff 01 80 ff ff");  // punchThrough kept, opaque black A
    p = PacketFromBytes(ones);
    p.SetColorB(ColorRgba<unsigned char>(0, 0, 0, 0));
    EXPECT_EQ(Hex(PacketBytes(p)), "ff ff ff ff ff ff 00 00");
    p = PacketFromBytes(ones);
    p.SetColorA(ColorRgba<unsigned char>(0, 0, 0, 0));
    EXPECT_EQ(Hex(PacketBytes(p)), "ff ff ff ff 01 00 ff ff");
    p = PacketFromBytes(ones);
    p.SetColorB(ColorRgb<unsigned char>(0, 0, 0));
    EXPECT_EQ(Hex(PacketBytes(p)), "ff ff ff ff ff ff 00 80");
}

TEST(PvrTcPacket, FixedAlphaOnlyColoursAndZeroPacket)
{
    PvrTcPacket p = ZeroPacket();
    p.SetOpaqueA(0);
    // 0x7FF fills red, green and blue of a translucent A and leaves alpha bits 11-13 at 0: white
    // with alpha 0.
    p.SetColorABits(0x7FF);
    p.SetOpaqueB(1);
    p.SetColorBBits(0x7FFF);
    EXPECT_EQ(Hex(PacketBytes(p)), "00 00 00 00 fe 0f ff ff");
    ExpectColor(p.GetColorRgbaA(), 255, 255, 255, 0);
    ExpectColor(p.GetColorRgbaB(), 255, 255, 255, 255);

    const PvrTcPacket zero = ZeroPacket();
    ExpectColor(zero.GetColorRgbaA(), 0, 0, 0, 0);
    ExpectColor(zero.GetColorRgbaB(), 0, 0, 0, 0);
}

TEST(PvrTcPacket, GettersReadEveryFieldPosition)
{
    // Opaque A: red 9-13, green 4-8, blue 0-3; opaque B: red 10-14, green 5-9, blue 0-4.
    PvrTcPacket p = ZeroPacket();
    p.SetOpaqueA(1);
    p.SetColorABits(31u << 9 | 1u << 4 | 15u);
    p.SetOpaqueB(1);
    p.SetColorBBits(1u << 10 | 31u << 5 | 2u);
    // Green 1 of 31 widens to 1 * 255 / 31 = 8, while blue 15 is the full 4-bit value and gives
    // 255.
    ExpectColor(p.GetColorRgbA(), 255, 8, 255);
    ExpectColor(p.GetColorRgbB(), 8, 255, 16);
    // Translucent A: alpha 11-13, red 7-10, green 3-6, blue 0-2; B: alpha 12-14, red 8-11, green 4-7, blue 0-3.
    p.SetOpaqueA(0);
    p.SetColorABits(5u << 11 | 15u << 7 | 1u << 3 | 6u);
    p.SetOpaqueB(0);
    p.SetColorBBits(2u << 12 | 1u << 8 | 15u << 4 | 3u);
    ExpectColor(p.GetColorRgbaA(), 255, 17, 218, 182);
    ExpectColor(p.GetColorRgbaB(), 17, 255, 51, 72);
}

TEST(PvrTcPacket, BlendingTables)
{
    // Per axis the (first, second) neighbour weights are (2,2), (1,3), (4,0), (3,1).
    const int axis[4][2] = {{2, 2}, {1, 3}, {4, 0}, {3, 1}};
    for (int py = 0; py < 4; ++py) {
        for (int px = 0; px < 4; ++px) {
            // Four factors per pixel, rows of pixels first. For px 1, py 3 the products of (1,3)
            // and (3,1) are 3, 9, 1, 3; each entry's factors sum to 16.
            const unsigned char* row = PvrTcPacket::BILINEAR_FACTORS[4 * py + px];
            EXPECT_EQ(row[0], axis[px][0] * axis[py][0]);
            EXPECT_EQ(row[1], axis[px][1] * axis[py][0]);
            EXPECT_EQ(row[2], axis[px][0] * axis[py][1]);
            EXPECT_EQ(row[3], axis[px][1] * axis[py][1]);
        }
    }
    // Two sets of four rows with four weights each. Every pair sums to 8 except the second pair of
    // the seventh row, which is 0, 0.
    const unsigned char weights[32] = {8, 0, 8, 0, 5, 3, 5, 3, 3, 5, 3, 5, 0, 8, 0, 8,
                                       8, 0, 8, 0, 4, 4, 4, 4, 4, 4, 0, 0, 0, 8, 0, 8};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(PvrTcPacket::WEIGHTS[i], weights[i]) << i;
}
