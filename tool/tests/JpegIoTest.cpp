// JPEG input: files made by libjpeg in the test, read back through the tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Failure.h"
#include "JpegIo.h"
#include "JpegMaker.h"
#include "PictureFiles.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// Every pixel of a width x height picture given as one pixel's samples.
std::vector<unsigned char> FlatSamples(int width, int height, const std::vector<unsigned char>& pixel)
{
    std::vector<unsigned char> samples;
    // The length of `pixel` is the component count, so 3 x 5 CMYK gives 15 * 4 = 60 bytes, with no
    // padding between rows.
    for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), pixel.begin(), pixel.end());
    return samples;
}

}  // namespace

TEST(JpegFiles, GreyRgbAndCmykFilesBecomeOpaqueRgb)
{
    // Grey may have tolerance 0: a flat block keeps only its average, which quality 100 stores
    // finely enough to be exact, and no colour conversion follows. For CMYK, 255 * 200 / 255 =
    // 200, 128 * 200 / 255 is about 100 and 0 * 200 / 255 = 0.
    const struct {
        const char* name;
        int components;
        std::vector<unsigned char> pixel;
        bool progressive;
        std::vector<int> expected;  // r, g, b
        int tolerance;              // of the colour conversions
    } cases[] = {
        {"grey", 1, {77}, false, {77, 77, 77}, 0},
        {"RGB", 3, {200, 30, 90}, false, {200, 30, 90}, 2},
        {"progressive RGB", 3, {10, 250, 128}, true, {10, 250, 128}, 2},
        // Inverted CMYK: red = C K / 255 and so on.
        {"CMYK", 4, {255, 128, 0, 200}, false, {200, 100, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 x 16 fills whole 8 x 8 blocks, while 3 x 5 ends inside one, so the encoder's padding
        // must not show in the decoded size or pixels.
        for (const auto& [width, height] : {std::pair{16, 16}, {3, 5}}) {
            const std::vector<unsigned char> file =
                MakeJpeg(width, height, c.components, FlatSamples(width, height, c.pixel), 100, c.progressive);
            ASSERT_TRUE(LooksLikeJpeg(file));
            const Picture picture = DecodeJpeg(file);
            EXPECT_EQ(picture.width, width);
            EXPECT_EQ(picture.height, height);
            EXPECT_FALSE(picture.hasAlpha);
            for (const Pixel& p : picture.pixels) {
                EXPECT_NEAR(p.r, c.expected[0], c.tolerance);
                EXPECT_NEAR(p.g, c.expected[1], c.tolerance);
                EXPECT_NEAR(p.b, c.expected[2], c.tolerance);
                EXPECT_EQ(p.a, 255);
            }
        }
    }
}

TEST(JpegFiles, RowsComeTopFirstAsStored)
{
    // A grey ramp down the picture, brightest at the bottom.
    std::vector<unsigned char> samples;
    // Row y holds y * 16, from 0 up to 15 * 16 = 240. A seventeenth row would need 256 and wrap to
    // 0.
    for (int y = 0; y < 16; ++y) samples.insert(samples.end(), 8, static_cast<unsigned char>(y * 16));
    const Picture picture = DecodeJpeg(MakeJpeg(8, 16, 1, samples));
    // Had the rows come bottom first, row 0 would read about 240 instead of 0, far beyond the
    // tolerance of 3 that lossy coding needs.
    for (int y = 0; y < 16; ++y) EXPECT_NEAR(picture.At(3, y).r, y * 16, 3) << y;
}

class JpegFailures : public InFolder {};

TEST_F(JpegFailures, BrokenFilesAreRefusedAndGoodOnesFoundByTheirSignature)
{
    // This one file serves both halves of the test: cut to half its length it must be refused, and
    // whole it must load under four names.
    const std::vector<unsigned char> good = MakeJpeg(16, 16, 3, FlatSamples(16, 16, {1, 2, 3}));
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } broken[] = {
        {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"only a start marker", {0xFF, 0xD8, 0xFF}},
        {"garbage after the marker", {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // The failure line is reached only when DecodeJpeg returns. An exception of a type other than
    // Failure passes this catch and fails the test too.
    for (const auto& b : broken) {
        try {
            DecodeJpeg(b.bytes);
            ADD_FAILURE() << b.name << " accepted";
        } catch (const Failure& failure) {
            // rfind with position 0 can match only at the very start, so this tests the prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(std::string(failure.what()).rfind("not a readable JPEG file: ", 0), 0u) << failure.what();
        }
    }
    // Recognised whatever the name; other names of other content still refused.
    for (const char* name : {"photo.jpg", "photo.JPEG", "photo.tga", "photo"}) {
        WriteBytes(Path(name), good);
        EXPECT_EQ(LoadPicture(Path(name)).width, 16) << name;
    }
}

// Grey pictures of four flat quarters, 0 and 80 above, 160 and 240 below,
// 32 x 16 (turned into a new picture) and 16 x 16 (turned in place), shown
// as picture viewers show them for each orientation.
TEST(JpegFiles, ExifOrientationsTurnThePictureUprightUnlessIgnored)
{
    // The four greys differ, so each of the eight orientations gives its own list. In orientation
    // 6, a quarter turn clockwise, the stored bottom-left 160 moves to the top left and the stored
    // top-left 0 to the top right: 160, 0, 240, 80.
    const struct {
        int orientation;
        bool swapsSides;
        std::vector<int> quarters;  // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        {1, false, {0, 80, 160, 240}},  {2, false, {80, 0, 240, 160}},  {3, false, {240, 160, 80, 0}},
        {4, false, {160, 240, 0, 80}},  {5, true, {0, 160, 80, 240}},   {6, true, {160, 0, 240, 80}},
        {7, true, {240, 80, 160, 0}},   {8, true, {80, 240, 0, 160}},
        {0, false, {0, 80, 160, 240}},  {9, false, {0, 80, 160, 240}},  // outside 1 to 8: as stored
    };
    for (const int width : {32, 16}) {
        const int height = 16;
        Bytes samples(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The lower half adds 160 and the right half 80, so at width 32 the pixel (20, 3)
                // is 80 and (20, 12) is 240. The borders fall on multiples of 8, which keeps each
                // JPEG block flat and the corners close to these values.
                samples[y * width + x] = static_cast<unsigned char>((y < height / 2 ? 0 : 160) + (x < width / 2 ? 0 : 80));
            }
        }
        const Bytes stored = MakeJpeg(width, height, 1, samples);
        for (const auto& c : cases) {
            for (const bool motorola : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " wide, orientation " + std::to_string(c.orientation) +
                             (motorola ? " big-endian" : ""));
                const Bytes file = WithExifOrientation(stored, c.orientation, motorola);
                // No orientation is -1, so a call that leaves the output untouched fails the next
                // check.
                int applied = -1;
                const Picture shown = DecodeJpeg(file, {}, &applied);
                EXPECT_EQ(applied, c.orientation >= 1 && c.orientation <= 8 ? c.orientation : 1);
                // Only the 32 wide picture can show a missing swap here, as it must become 16 x
                // 32. At 16 x 16 the corners alone have to reveal it.
                ASSERT_EQ(shown.width, c.swapsSides ? height : width);
                ASSERT_EQ(shown.height, c.swapsSides ? width : height);
                const int right = shown.width - 1, bottom = shown.height - 1;
                const std::vector<int> corners = {shown.At(0, 0).r, shown.At(right, 0).r, shown.At(0, bottom).r,
                                                  shown.At(right, bottom).r};
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(corners[i], c.quarters[i], 3) << i;

                ReadSettings ignore;
                ignore.applyExif = false;
                // `applied` still holds the orientation from the first call, so for 2 to 8 the
                // check below also shows that ignoring Exif writes 1.
                const Picture kept = DecodeJpeg(file, ignore, &applied);
                EXPECT_EQ(applied, 1);
                // Exact equality is fair despite lossy coding, because both files carry the same
                // compressed data and differ only in the Exif segment.
                EXPECT_EQ(Rgba(kept), Rgba(DecodeJpeg(stored)));
            }
        }
    }
}
