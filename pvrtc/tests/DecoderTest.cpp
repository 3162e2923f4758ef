/*
 * Checks the 4 bpp decoders on packets built by hand, so that each expected pixel can be worked
 * out on paper. A lone packet is its own neighbour on every side, which removes the interpolation
 * and leaves only the modulation weights to test. Four packets, of which one is red, then expose
 * the interpolation and its wrap-around. The remaining tests cover sizes too small to hold a block
 * and the assertions on the size.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

// Starts from eight zero bytes, so nothing in the packet is left undefined. Setting the endpoints
// from three-channel colours makes them opaque: the tests below expect alpha 255 from them.
PvrTcPacket OpaquePacket(const ColorRgb<unsigned char>& a, const ColorRgb<unsigned char>& b, std::uint32_t modulation,
                         unsigned punchThrough)
{
    PvrTcPacket p = PacketFromBytes({0, 0, 0, 0, 0, 0, 0, 0});
    p.SetColorA(a);
    p.SetColorB(b);
    p.modulation = modulation;
    p.SetPunchThrough(punchThrough);
    return p;
}

const ColorRgb<unsigned char> RED(255, 0, 0);
const ColorRgb<unsigned char> BLUE(0, 0, 255);
const ColorRgb<unsigned char> BLACK(0, 0, 0);
// The first pixel has the lowest bits: 0xE4 is 11 10 01 00 in binary, which reads 0, 1, 2, 3 from
// left to right, and each byte is one row.
const std::uint32_t VALUES_0123_PER_ROW = 0xE4E4E4E4u;

}  // namespace

TEST(Decoder, SinglePacketBlendsWithTheModulationWeights)
{
    // Red A, blue B, values 0, 1, 2, 3 from left to right in every row. The
    // standard weights truncate (5 * 255 / 8 = 159.4 gives 159); punch-through
    // averages for 1 and 2 and clears the alpha of 2.
    const struct {
        unsigned punchThrough;
        int expected[4][4];  // r, g, b, a
    } cases[] = {
        {0, {{255, 0, 0, 255}, {159, 0, 95, 255}, {95, 0, 159, 255}, {0, 0, 255, 255}}},
        {1, {{255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}, {0, 0, 255, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.punchThrough);
        const PvrTcPacket packet = OpaquePacket(RED, BLUE, VALUES_0123_PER_ROW, c.punchThrough);
        ColorRgb<unsigned char> rgb[16];
        ColorRgba<unsigned char> rgba[16];
        PvrTcDecoder::DecodeRgb4Bpp(rgb, Point2<int>(4, 4), &packet);
        PvrTcDecoder::DecodeRgba4Bpp(rgba, Point2<int>(4, 4), &packet);
        for (int i = 0; i < 16; ++i) {
            // The rows are alike, so the column alone picks the expected colour.
            const int* e = c.expected[i % 4];
            SCOPED_TRACE(i);
            EXPECT_EQ(rgb[i].r, e[0]);
            EXPECT_EQ(rgb[i].g, e[1]);
            EXPECT_EQ(rgb[i].b, e[2]);
            EXPECT_EQ(rgba[i].r, e[0]);
            // The three-channel output has no alpha, so the cleared alpha of value 2 shows in the
            // RGBA output only; its colour is the average in both.
            EXPECT_EQ(rgba[i].g, e[1]);
            EXPECT_EQ(rgba[i].b, e[2]);
            EXPECT_EQ(rgba[i].a, e[3]);
        }
    }
}

TEST(Decoder, ModulationZeroAndThreeReproduceTheEndpoints)
{
    PvrTcPacket packet = PacketFromBytes({0, 0, 0, 0, 0, 0, 0, 0});
    packet.SetColorA(ColorRgba<unsigned char>(200, 100, 50, 128));
    packet.SetColorB(ColorRgba<unsigned char>(10, 20, 30, 250));
    // A zero word gives each pixel value 0, hence colour A; all bits set give value 3, hence
    // colour B.
    for (std::uint32_t word : {0u, 0xFFFFFFFFu}) {
        packet.modulation = word;
        ColorRgba<unsigned char> rgba[16];
        PvrTcDecoder::DecodeRgba4Bpp(rgba, Point2<int>(4, 4), &packet);
        // Read back from the packet rather than taken from the numbers above, because endpoints
        // are stored with fewer bits than 8 a channel.
        const ColorRgba<int> e = word ? packet.GetColorRgbaB() : packet.GetColorRgbaA();
        for (const auto& p : rgba) {
            EXPECT_EQ(p.r, e.r);
            EXPECT_EQ(p.g, e.g);
            EXPECT_EQ(p.b, e.b);
            EXPECT_EQ(p.a, e.a);
        }
    }
}

TEST(Decoder, NeighbourhoodWrapsAcrossBothEdges)
{
    // 8 x 8: block (0, 0) is red, the other three are black.
    PvrTcPacket packets[4];
    for (int i = 0; i < 4; ++i) packets[i] = OpaquePacket(BLACK, BLACK, 0, 0);
    packets[PvrTcDecoder::GetMortonNumber(0, 0)] = OpaquePacket(RED, RED, 0, 0);

    ColorRgb<unsigned char> rgb[64];
    PvrTcDecoder::DecodeRgb4Bpp(rgb, Point2<int>(8, 8), packets);
    // A block's colour is exact at its pixel (2, 2) and fades linearly over four pixels each way.
    // Pixel (0, 0) has half the red in both directions: 255 * 2 * 2 / 16 = 63.75 gives 63. Column
    // 7 is nearer to the red block across the edge, so it rises again to 31.
    const int row0[8] = {63, 95, 127, 95, 63, 31, 0, 31};
    const int row2[8] = {127, 191, 255, 191, 127, 63, 0, 63};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(rgb[0 * 8 + x].r, row0[x]) << x;
        EXPECT_EQ(rgb[2 * 8 + x].r, row2[x]) << x;
        EXPECT_EQ(rgb[6 * 8 + x].r, 0) << x;
        EXPECT_EQ(rgb[2 * 8 + x].g, 0) << x;
    }
    // One quarter of the red in each direction, both across an edge: 255 / 16 = 15.9 gives 15.
    EXPECT_EQ(rgb[7 * 8 + 7].r, 15);

    ColorRgba<unsigned char> rgba[64];
    PvrTcDecoder::DecodeRgba4Bpp(rgba, Point2<int>(8, 8), packets);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(rgba[i].r, rgb[i].r);
        EXPECT_EQ(rgba[i].a, 255);
    }
}

TEST(Decoder, SidesBelowFourLeaveTheOutputAlone)
{
    const PvrTcPacket packet = OpaquePacket(RED, BLUE, 0, 0);
    for (int side : {0, 1, 2}) {
        ColorRgba<unsigned char> rgba[4];
        for (auto& p : rgba) p = ColorRgba<unsigned char>(1, 2, 3, 4);
        PvrTcDecoder::DecodeRgba4Bpp(rgba, Point2<int>(side, side), &packet);
        // The fill sums to 1 + 2 + 3 + 4 = 10; a pixel decoded from this packet would be opaque
        // red and sum to 510.
        for (const auto& p : rgba) EXPECT_EQ(p.r + p.g + p.b + p.a, 10) << side;
    }
}

TEST(DecoderDeathTest, RefusesNonSquareAndNonPowerOfTwoSizes)
{
    std::vector<PvrTcPacket> packets(64);
    std::vector<ColorRgba<unsigned char>> rgba(32 * 32);
    std::vector<ColorRgb<unsigned char>> rgb(32 * 32);
    // Sides 8 and 4 are both powers of two, so only the square check can stop this call; 12 x 12
    // below is square and fails the other.
    EXPECT_DEATH(PvrTcDecoder::DecodeRgb4Bpp(rgb.data(), Point2<int>(8, 4), packets.data()), "size\\.x == size\\.y");
    EXPECT_DEATH(PvrTcDecoder::DecodeRgba4Bpp(rgba.data(), Point2<int>(8, 4), packets.data()),
                 "size\\.x == size\\.y");
    EXPECT_DEATH(PvrTcDecoder::DecodeRgba4Bpp(rgba.data(), Point2<int>(12, 12), packets.data()),
                 "BitUtility::IsPowerOf2\\(size\\.x\\)");
    EXPECT_DEATH(PvrTcDecoder::DecodeRgb4Bpp(rgb.data(), Point2<int>(12, 12), packets.data(), 4),
                 "BitUtility::IsPowerOf2\\(size\\.x\\)");
}
