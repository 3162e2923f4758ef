/*
 * Builds tiny pictures with hand-computed errors and checks the figures ComparePictures derives
 * from them: per channel, pooled over RGB and RGBA, and weighted by alpha. The same comparisons
 * feed FormatComparison, whose printed rows are matched to the space, while DifferencePicture is
 * checked pixel by pixel. The expected values are written as the sums that give them, so a change
 * of formula shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Failure.h"
#include "Metrics.h"

using namespace PvrTool;

namespace {

Picture Filled(int width, int height, Pixel pixel, bool hasAlpha)
{
    Picture picture(width, height, hasAlpha);
    // The alpha given is stored even when hasAlpha is false, which lets a test put a stray alpha
    // into a picture that counts as opaque.
    for (Pixel& p : picture.pixels) p = pixel;
    return picture;
}

}  // namespace

TEST(Metrics, FiguresOfKnownErrors)
{
    // Four pixels of grey 100; the second picture has red +4 in one pixel and
    // green -2 in another: squared sums red 16, green 4, blue 0, alpha 0.
    const Picture a = Filled(2, 2, Pixel(100, 100, 100, 255), false);
    Picture b = Filled(2, 2, Pixel(100, 100, 100, 255), false);
    b.pixels[1].r = 104;
    b.pixels[3].g = 98;
    const Comparison c = ComparePictures(a, b);

    EXPECT_DOUBLE_EQ(c.red.meanSquaredError, 4.0);
    EXPECT_DOUBLE_EQ(c.red.Rmse(), 2.0);
    EXPECT_NEAR(c.red.Psnr(), 10 * std::log10(65025.0 / 4), 1e-9);  // 42.1102
    EXPECT_DOUBLE_EQ(c.red.maxError, 4);
    EXPECT_DOUBLE_EQ(c.green.meanSquaredError, 1.0);
    EXPECT_DOUBLE_EQ(c.green.maxError, 2);
    EXPECT_TRUE(std::isinf(c.blue.Psnr()));
    EXPECT_TRUE(std::isinf(c.alpha.Psnr()));
    // Pooled figures divide by samples, not pixels: (16 + 4 + 0) over 4 pixels x 3 channels is
    // 1.667, and the four zero alpha errors bring it down to 20 / 16 = 1.25.
    EXPECT_DOUBLE_EQ(c.rgb.meanSquaredError, 20.0 / 12);
    EXPECT_DOUBLE_EQ(c.rgb.maxError, 4);
    EXPECT_DOUBLE_EQ(c.rgba.meanSquaredError, 20.0 / 16);
    EXPECT_DOUBLE_EQ(c.alphaWeighted.meanSquaredError, 20.0 / 12) << "opaque: weighting changes nothing";
}

TEST(Metrics, AlphaWeightingDiscountsColourUnderTransparency)
{
    // One pixel: red 200 over alpha 255 against red 100 over alpha 51 (0.2):
    // premultiplied 200 and 20, a difference of 180.
    const Picture a = Filled(1, 1, Pixel(200, 0, 0, 255), true);
    const Picture b = Filled(1, 1, Pixel(100, 0, 0, 51), true);
    const Comparison c = ComparePictures(a, b);
    EXPECT_DOUBLE_EQ(c.red.meanSquaredError, 10000.0);
    EXPECT_DOUBLE_EQ(c.alpha.maxError, 204);
    // Green and blue add nothing but still count as samples, hence 32400 / 3 = 10800.
    EXPECT_NEAR(c.alphaWeighted.meanSquaredError, 180.0 * 180.0 / 3, 1e-6);
    EXPECT_NEAR(c.alphaWeighted.maxError, 180.0, 1e-9);

    // A picture without alpha counts as opaque.
    const Comparison opaque = ComparePictures(Filled(1, 1, Pixel(0, 0, 0, 17), false), Filled(1, 1, Pixel(0, 0, 0, 255), true));
    // The first picture's stored 17 must be ignored; if it were read, the alpha error of 238 would
    // make the PSNR finite.
    EXPECT_TRUE(std::isinf(opaque.alpha.Psnr()));
}

TEST(Metrics, IdenticalPicturesPrintInfinityAndSizesMustMatch)
{
    const Picture a = Filled(3, 1, Pixel(1, 2, 3, 4), true);
    const std::string table = FormatComparison(ComparePictures(a, a));
    EXPECT_NE(table.find("red                        inf     0.0000          0"), std::string::npos) << table;
    EXPECT_NE(table.find("alpha-weighted RGB         inf"), std::string::npos) << table;
    // Both pictures hold three equal pixels, so comparing pixel counts alone would not notice that
    // 3 x 1 differs from 1 x 3.
    EXPECT_THROW(ComparePictures(a, Filled(1, 3, Pixel(1, 2, 3, 4), true)), Failure);
}

TEST(Metrics, DifferencePictureAmplifiesAndShowsAlphaErrorsAsGrey)
{
    Picture a = Filled(3, 1, Pixel(100, 100, 100, 255), true);
    Picture b = a;
    b.pixels[0].r = 104;  // 4 * 4
    b.pixels[1].a = 250;  // alpha 5 * 4 in every channel
    // The difference of 100 times 4 is 400, which has to stop at 255 and not wrap round to 144.
    b.pixels[2].g = 0;    // capped
    const Picture d = DifferencePicture(a, b, 4);
    EXPECT_FALSE(d.hasAlpha);
    const std::vector<std::vector<int>> expected = {{16, 0, 0}, {20, 20, 20}, {0, 255, 0}};
    for (int i = 0; i < 3; ++i) {
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ((std::vector<int>{d.pixels[i].r, d.pixels[i].g, d.pixels[i].b}), expected[i]) << i;
        EXPECT_EQ(d.pixels[i].a, 255);
    }
}
