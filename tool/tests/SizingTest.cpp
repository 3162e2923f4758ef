// Power-of-two sizes, canvases and the resampler: small pictures with
// results known by construction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Failure.h"
#include "Mipmaps.h"
#include "Resample.h"
#include "Sizing.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// The picture is marked as having alpha only when the pixel is not fully opaque, so an opaque
// colour gives a picture without an alpha channel.
Picture Flat(int width, int height, Pixel pixel)
{
    Picture picture(width, height, pixel.a != 255);
    for (Pixel& p : picture.pixels) p = pixel;
    return picture;
}

// Both pictures must be of the same size, as the values of b are indexed up to the length of a's.
int LargestDifference(const Picture& a, const Picture& b)
{
    int largest = 0;
    const std::vector<unsigned> x = Rgba(a);
    const std::vector<unsigned> y = Rgba(b);
    // The values are unsigned, so they become int before the subtraction; 3 - 5 would otherwise
    // wrap to a huge number.
    for (std::size_t i = 0; i < x.size(); ++i) largest = std::max(largest, std::abs(int(x[i]) - int(y[i])));
    return largest;
}

}  // namespace

// Nearest is measured by plain distance: 384 lies midway between 256 and 512 and goes up, 383 goes
// down. The largest side, 32768, caps the result under each rounding, so 65536 comes down to it
// although it is a power of two itself.
TEST(Sizing, EachSideGoesToThePowerOfTwoItsRoundingChooses)
{
    const struct {
        int side;
        Rounding rounding;
        int expected;
    } cases[] = {
        {1, Rounding::NEAREST, 1},       {1, Rounding::DOWN, 1},         {1, Rounding::UP, 1},
        {3, Rounding::NEAREST, 4},  // halfway goes up
        {5, Rounding::NEAREST, 4},       {6, Rounding::NEAREST, 8},      {7, Rounding::DOWN, 4},
        {256, Rounding::UP, 256},        {256, Rounding::DOWN, 256},     {256, Rounding::NEAREST, 256},
        {300, Rounding::NEAREST, 256},   {300, Rounding::UP, 512},       {300, Rounding::DOWN, 256},
        {383, Rounding::NEAREST, 256},   {384, Rounding::NEAREST, 512},  {385, Rounding::NEAREST, 512},
        {24576, Rounding::NEAREST, 32768},
        // Never beyond the largest side.
        {40000, Rounding::UP, 32768},    {40000, Rounding::NEAREST, 32768}, {65536, Rounding::DOWN, 32768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PowerOfTwoSide(c.side, c.rounding), c.expected) << c.side << " rounding " << static_cast<int>(c.rounding);
    }
}

TEST(Sizing, ResizeAndCanvasRulesGiveTheseSizes)
{
    // The 64 x 32 is set in each row but shows only in the EXACT ones; the other rules must ignore
    // it.
    const auto settings = [](SizeRule resize, Rounding rounding, SizeRule canvas) {
        SizeSettings s;
        s.resize = resize;
        s.rounding = rounding;
        s.canvas = canvas;
        s.width = 64;
        s.height = 32;
        return s;
    };
    const SizeRule KEEP = SizeRule::KEEP, POT = SizeRule::POWER_OF_TWO, SQUARE = SizeRule::SQUARE;
    // The power-of-two rule rounds each side by itself: 300 x 200 becomes 256 x 256 by nearest, as
    // 200 is past the midpoint 192, and 256 x 128 rounding down. The square rule rounds the larger
    // side and uses it for both, so 100 x 3 becomes 64 x 64. A canvas goes up whatever the
    // rounding says: 257 needs 512, though 256 is nearer.
    const struct {
        SizeSettings settings;
        int width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {settings(KEEP, Rounding::NEAREST, KEEP), 300, 200, 300, 200},
        {settings(POT, Rounding::NEAREST, KEEP), 300, 200, 256, 256},
        {settings(POT, Rounding::DOWN, KEEP), 300, 200, 256, 128},
        {settings(POT, Rounding::UP, KEEP), 300, 200, 512, 256},
        {settings(SQUARE, Rounding::NEAREST, KEEP), 300, 100, 256, 256},
        {settings(SQUARE, Rounding::UP, KEEP), 300, 100, 512, 512},
        {settings(SQUARE, Rounding::DOWN, KEEP), 100, 3, 64, 64},
        {settings(SizeRule::EXACT, Rounding::NEAREST, KEEP), 300, 200, 64, 32},
        {settings(SizeRule::EXACT, Rounding::NEAREST, KEEP), 1, 1, 64, 32},
        // A canvas always grows.
        {settings(KEEP, Rounding::NEAREST, POT), 300, 200, 512, 256},
        {settings(KEEP, Rounding::NEAREST, POT), 257, 1, 512, 1},
        {settings(KEEP, Rounding::NEAREST, SQUARE), 300, 20, 512, 512},
        {settings(KEEP, Rounding::NEAREST, SQUARE), 16, 16, 16, 16},
    };
    for (const auto& c : cases) {
        // FittedSize writes its result into these two; starting from 0, a side it left unset would
        // fail the checks.
        int width = 0;
        int height = 0;
        FittedSize(c.settings, c.width, c.height, width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << " x " << c.height;
    }
}

// The 5 x 3 picture needs an 8 x 4 canvas, which leaves three columns at the right and one row at
// the bottom to fill.
TEST(Sizing, CanvasHoldsThePictureTopLeftAndRepeatsItsEdges)
{
    const Picture picture = Ramp(5, 3, false);
    for (const CanvasFill fill : {CanvasFill::EDGE, CanvasFill::TRANSPARENT}) {
        SizeSettings settings;
        settings.canvas = SizeRule::POWER_OF_TWO;
        settings.fill = fill;
        const Picture canvas = FitPicture(picture, settings, false);
        const bool transparent = fill == CanvasFill::TRANSPARENT;
        ASSERT_EQ(canvas.width, 8);
        ASSERT_EQ(canvas.height, 4);
        // A transparent border needs an alpha channel even though the picture came without one.
        EXPECT_EQ(canvas.hasAlpha, transparent);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Clamping to the last column and row names the nearest picture pixel: canvas
                // pixel (6, 3) repeats (4, 2). The transparent fill keeps that colour and changes
                // only the alpha to 0.
                Pixel expected = picture.At(std::min(x, 4), std::min(y, 2));
                if (transparent && (x > 4 || y > 2)) expected.a = 0;
                // Rgba takes whole pictures, so each pixel is wrapped in one of 1 x 1 to compare
                // its four channels together.
                EXPECT_EQ(Rgba(Flat(1, 1, canvas.At(x, y))), Rgba(Flat(1, 1, expected))) << x << ", " << y;
            }
        }
    }
    // A side beyond the largest canvas cannot be held.
    SizeSettings settings;
    settings.canvas = SizeRule::POWER_OF_TWO;
    // Holding 40000 pixels would take a side of 65536. A resize may come down to 32768, but a
    // canvas would have to cut the picture, so it is refused.
    EXPECT_THROW(FitPicture(Picture(40000, 1, false), settings, false), Failure);
}

// The pixels must match exactly, not nearly: a filter such as Mitchell softens a picture even at
// its own size, so a needless pass through it could show here.
TEST(Sizing, PicturesOfTheRightSizeAreLeftAlone)
{
    const Picture picture = Ramp(64, 32, true);
    for (const SizeRule rule : {SizeRule::POWER_OF_TWO, SizeRule::EXACT}) {
        SizeSettings settings;
        settings.resize = rule;
        settings.width = 64;
        settings.height = 32;
        EXPECT_EQ(Rgba(FitPicture(picture, settings, true)), Rgba(picture));
        // From here the same size is asked of the canvas instead, with the resize switched off.
        settings.resize = SizeRule::KEEP;
        settings.canvas = SizeRule::POWER_OF_TWO;
        EXPECT_EQ(Rgba(FitPicture(picture, settings, true)), Rgba(picture));
    }
}

// A flat result needs filter weights that sum to one for each output pixel, the borders included.
// It also needs exact round trips through linear light and, for the colour with alpha 77, through
// the weighting by alpha.
TEST(Resample, FlatPicturesStayFlatWithEveryFilter)
{
    const Pixel colours[] = {Pixel(90, 160, 30, 255), Pixel(250, 5, 128, 77)};
    for (const Pixel& colour : colours) {
        for (const ResampleFilter filter : {ResampleFilter::BOX, ResampleFilter::MITCHELL, ResampleFilter::CATMULL_ROM}) {
            for (const bool srgb : {false, true}) {
                // From 12 x 10, the first two sizes shrink one side while enlarging the other; the
                // last gathers the whole picture into one pixel.
                for (const auto& [width, height] : {std::pair{8, 16}, {32, 4}, {1, 1}}) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(filter)) + (srgb ? " sRGB " : " ") +
                                 std::to_string(width) + " x " + std::to_string(height));
                    const Picture flat = Flat(12, 10, colour);
                    const Picture resized = Resample(flat, width, height, filter, srgb, false);
                    ASSERT_EQ(resized.width, width);
                    ASSERT_EQ(resized.height, height);
                    EXPECT_EQ(resized.hasAlpha, flat.hasAlpha);
                    EXPECT_EQ(Rgba(resized), Rgba(Flat(width, height, colour)));
                }
            }
        }
    }
}

// Weighted by alpha, the red counts for nothing in a mixed pixel, whatever the filter's reach.
// Taken as premultiplied, the same red is filtered like any stored value and stays visible.
TEST(Resample, TransparentPixelsLendNoColourUnlessThePictureIsPremultiplied)
{
    // Left half transparent red, right half opaque green.
    Picture picture(8, 8, true);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) picture.At(x, y) = x < 4 ? Pixel(255, 0, 0, 0) : Pixel(0, 200, 0, 255);
    }
    for (const ResampleFilter filter : {ResampleFilter::BOX, ResampleFilter::MITCHELL, ResampleFilter::CATMULL_ROM}) {
        const Picture weighted = Resample(picture, 4, 4, filter, false, false);
        const Picture premultiplied = Resample(picture, 4, 4, filter, false, true);
        int leaked = 0;
        for (std::size_t i = 0; i < weighted.pixels.size(); ++i) {
            // Where the result is fully transparent its colour carries no weight, so only pixels
            // with some alpha are held to having no red.
            if (weighted.pixels[i].a > 0) {
                EXPECT_EQ(weighted.pixels[i].r, 0) << i;
            }
            leaked = std::max<int>(leaked, premultiplied.pixels[i].r);
        }
        EXPECT_GT(leaked, 0) << "premultiplied colours are filtered as they are";
    }
}

// The two pixels average to 127.5 as stored, hence 128. In linear light 0 and 1 average to 0.5,
// which the sRGB curve stores as about 188. Alpha has no such curve and stays near 128 in both
// cases.
TEST(Resample, SrgbFiltersColourInLinearLightAndAlphaAsStored)
{
    Picture picture(2, 1, true);
    picture.At(0, 0) = Pixel(0, 0, 0, 0);
    picture.At(1, 0) = Pixel(255, 255, 255, 255);
    // Premultiplied, so that the colours average as they are.
    const Picture linear = Resample(picture, 1, 1, ResampleFilter::BOX, false, true);
    const Picture srgb = Resample(picture, 1, 1, ResampleFilter::BOX, true, true);
    EXPECT_NEAR(linear.pixels[0].r, 128, 1);
    EXPECT_NEAR(srgb.pixels[0].r, 188, 1);  // linear light 0.5
    EXPECT_NEAR(srgb.pixels[0].a, 128, 1);
}

TEST(Resample, BoxHalvingIsTheTwoByTwoAverage)
{
    const Picture picture = Ramp(16, 8, false);
    // One step is allowed for rounding, as the resampler and HalveLevel need not round a two by
    // two sum alike.
    EXPECT_LE(LargestDifference(Resample(picture, 8, 4, ResampleFilter::BOX, false, false), HalveLevel(picture, false)), 1);
}

TEST(Mipmaps, NextLevelByBoxIsTodaysAverageAndTheOtherFiltersHalveTheSizeToo)
{
    // The sizes include sides of 1, which stay at 1 while the other side halves: 1 x 8 gives 1 x
    // 4.
    for (const auto& [width, height] : {std::pair{16, 4}, {1, 8}, {2, 1}}) {
        const Picture picture = Ramp(width, height, true);
        for (const bool srgb : {false, true}) {
            // Here the match is exact, with no allowance for rounding, unlike the resampler's own
            // box filter above.
            EXPECT_EQ(Rgba(NextMipLevel(picture, ResampleFilter::BOX, srgb, false)), Rgba(HalveLevel(picture, srgb)));
            for (const ResampleFilter filter : {ResampleFilter::MITCHELL, ResampleFilter::CATMULL_ROM}) {
                const Picture next = NextMipLevel(picture, filter, srgb, false);
                EXPECT_EQ(next.width, std::max(1, width / 2));
                EXPECT_EQ(next.height, std::max(1, height / 2));
                EXPECT_TRUE(next.hasAlpha);
            }
        }
    }
    const std::vector<Picture> chain = MipChain(Ramp(8, 2, false), false, ResampleFilter::MITCHELL);
    // The chain starts with the picture itself: 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain.back().width, 1);
    EXPECT_EQ(chain.back().height, 1);
}
