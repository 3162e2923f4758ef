#include <gtest/gtest.h>

#include <utility>

#include "Mipmaps.h"
#include "ToolTestSupport.h"

using namespace PvrTool;

namespace {

// A 2 x 2 picture whose four pixels have the grey levels and alphas given.
Picture Square(const int (&grey)[4], const int (&alpha)[4])
{
    Picture picture(2, 2, true);
    for (int i = 0; i < 4; ++i) {
        const auto g = static_cast<unsigned char>(grey[i]);
        picture.pixels[i] = Pixel(g, g, g, static_cast<unsigned char>(alpha[i]));
    }
    return picture;
}

}  // namespace

TEST(Mipmaps, TwoByTwoAveragesRoundHalfUpAndSrgbAveragesInLinearLight)
{
    const struct {
        int grey[4];
        int alpha[4];
        bool srgb;
        int expectedGrey;
        int expectedAlpha;
    } cases[] = {
        {{0, 1, 2, 4}, {255, 255, 255, 255}, false, 2, 255},  // 1.75
        {{0, 0, 1, 1}, {0, 0, 1, 1}, false, 1, 1},            // 0.5 rounds up
        {{0, 0, 0, 1}, {0, 0, 0, 1}, false, 0, 0},            // 0.25
        {{0, 255, 0, 255}, {0, 255, 0, 255}, false, 128, 128},
        // Linear light 0.5 encodes to 0.7354 * 255 = 187.5; alpha stays as stored.
        {{0, 255, 0, 255}, {0, 255, 0, 255}, true, 188, 128},
        // Linear 0.25: 0.5371 * 255 = 136.97.
        {{0, 0, 0, 255}, {10, 10, 10, 10}, true, 137, 10},
        // 50 and 100 decode to 0.0319 and 0.1274; their mean encodes to 79.73 / 255.
        {{50, 100, 50, 100}, {255, 255, 255, 255}, true, 80, 255},
    };
    for (const auto& c : cases) {
        const Picture half = HalveLevel(Square(c.grey, c.alpha), c.srgb);
        ASSERT_EQ(half.width, 1);
        ASSERT_EQ(half.height, 1);
        const Pixel& p = half.pixels[0];
        EXPECT_EQ(p.r, c.expectedGrey) << c.grey[0] << " " << c.grey[1] << " " << c.grey[3] << " sRGB " << c.srgb;
        EXPECT_EQ(p.g, c.expectedGrey);
        EXPECT_EQ(p.b, c.expectedGrey);
        EXPECT_EQ(p.a, c.expectedAlpha);
    }
}

TEST(Mipmaps, EverySrgbValueSurvivesAveragingWithItself)
{
    for (int v = 0; v < 256; ++v) {
        const int grey[4] = {v, v, v, v};
        EXPECT_EQ(HalveLevel(Square(grey, grey), true).pixels[0].r, v);
    }
}

// A level large enough to be shared out to the threads, and one too small
// to be (an odd height too): the same pixels as on the calling thread alone.
TEST(Mipmaps, HalvingOnThreadsGivesThePixelsOfOneThread)
{
    Ostrel::WorkerPool pool(7);
    for (const auto& [width, height] : {std::pair{4096, 135}, std::pair{64, 64}}) {
        const Picture picture = ToolTest::Ramp(width, height, true);
        for (const bool srgb : {false, true}) {
            const Picture alone = HalveLevel(picture, srgb);
            EXPECT_EQ(ToolTest::Rgba(HalveLevel(picture, srgb, &pool)), ToolTest::Rgba(alone)) << width << " sRGB " << srgb;
        }
    }
}

TEST(Mipmaps, ChainHalvesDownToOnePixelAndKeepsTheAlphaChannel)
{
    const std::vector<Picture> chain = MipChain(ToolTest::Ramp(16, 16, true), false);
    ASSERT_EQ(chain.size(), 5u);
    for (std::size_t level = 0; level < chain.size(); ++level) {
        EXPECT_EQ(chain[level].width, 16 >> level);
        EXPECT_EQ(chain[level].height, 16 >> level);
        EXPECT_TRUE(chain[level].hasAlpha);
    }
    EXPECT_EQ(MipChain(ToolTest::Ramp(1, 1, false), true).size(), 1u);
}
