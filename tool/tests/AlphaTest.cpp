// Premultiplying and bleeding on small pictures whose results are known.
#include <gtest/gtest.h>

#include "Alpha.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// A picture from rows of characters: '.' transparent black, 'r', 'g', 'b'
// opaque red, green, blue, 'h' half-transparent white.
Picture Drawn(const std::vector<std::string>& rows)
{
    // The first row sets the width, so there must be at least one row and the others must be as
    // long.
    Picture picture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), true);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const char c = rows[y][x];
            // Any character not listed falls through to transparent black, not just '.'.
            picture.At(x, y) = c == 'r'   ? Pixel(255, 0, 0, 255)
                               : c == 'g' ? Pixel(0, 255, 0, 255)
                               : c == 'b' ? Pixel(0, 0, 255, 255)
                               : c == 'h' ? Pixel(255, 255, 255, 128)
                                          : Pixel(0, 0, 0, 0);
        }
    }
    return picture;
}

// Widened to unsigned so that a failed comparison prints numbers rather than characters.
std::vector<unsigned> Colour(const Picture& picture, int x, int y)
{
    const Pixel& p = picture.At(x, y);
    return {p.r, p.g, p.b, p.a};
}

}  // namespace

// Soft means strictly between 0 and 255: a picture mixing only opaque and fully transparent
// pixels, such as "r.", does not count.
TEST(Alpha, SoftAlphaIsAnyAlphaButNoneAndFull)
{
    const struct {
        std::vector<std::string> rows;
        bool soft;
    } cases[] = {{{"r.", "gb"}, false}, {{"rg"}, false}, {{".."}, false}, {{"rh"}, true}, {{"h"}, true}};
    for (const auto& c : cases) EXPECT_EQ(HasSoftAlpha(Drawn(c.rows)), c.soft) << c.rows[0];
}

TEST(Alpha, PremultiplyingRoundsInTheColourSpaceTheToolWorksIn)
{
    // The linear rows pin rounding to nearest: 1 * 128 / 255 is 0.502 and must give 1, where
    // cutting off would give 0, while 200 * 64 / 255 is 50.2 and gives 50.
    const struct {
        int colour;
        int alpha;
        bool srgb;
        int expected;
    } cases[] = {
        {255, 128, false, 128}, {200, 64, false, 50},  {100, 200, false, 78}, {1, 128, false, 1},
        {128, 1, false, 1},     {3, 85, false, 1},     {77, 0, false, 0},     {77, 255, false, 77},
        // linear(c) * a / 255, encoded back: 187.84, 106.29, 89.02, 5.02.
        {255, 128, true, 188},  {200, 64, true, 106},  {100, 200, true, 89},  {10, 128, true, 5},
        {77, 0, true, 0},       {128, 255, true, 128},
    };
    for (const auto& c : cases) {
        Picture picture(1, 1, true);
        const auto value = static_cast<unsigned char>(c.colour);
        // Blue is 255 so that its linear result must be the alpha itself; in sRGB it is encoded
        // back (255 under 128 gives 188), so that check is skipped there.
        picture.pixels[0] = Pixel(value, value, 255, static_cast<unsigned char>(c.alpha));
        Premultiply(picture, c.srgb);
        EXPECT_EQ(picture.pixels[0].r, c.expected) << c.colour << " under " << c.alpha << (c.srgb ? " sRGB" : "");
        EXPECT_EQ(picture.pixels[0].g, c.expected);
        if (!c.srgb) {
            EXPECT_EQ(picture.pixels[0].b, c.alpha) << "255 times alpha is alpha";
        }
        EXPECT_EQ(picture.pixels[0].a, c.alpha);
    }
}

TEST(Alpha, BleedingGivesTransparentPixelsTheNearestVisibleColours)
{
    // Places in `at` are x, then y. In "r...b" the first ring colours pixels 1 and 3, and the
    // middle then averages them: 255 / 2 rounds to 128. With weights 1 for red and 2 for green,
    // (1, 1) gets 255 / 3 = 85 and 510 / 3 = 170. In the two-colour 6 x 3 case, (5, 0) lies two
    // steps from the blue pixel and is reached in the second ring.
    const struct {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::pair<int, int>> at;
        std::vector<std::vector<unsigned>> expected;  // r, g, b, a of each place in `at`
    } cases[] = {
        {"one visible pixel colours them all", {"...", ".h.", "..."}, {{0, 0}, {2, 2}, {1, 1}},
         {{255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 128}}},
        {"each side takes its nearer colour, the middle both", {"r...b"}, {{1, 0}, {3, 0}, {2, 0}, {0, 0}},
         {{255, 0, 0, 0}, {0, 0, 255, 0}, {128, 0, 128, 0}, {255, 0, 0, 255}}},
        // (1, 1): red diagonally (weight 1), green below (2); (0, 1): red above, green diagonally.
        {"orthogonal neighbours count twice the diagonal ones", {"r.", "..", ".g"}, {{1, 1}, {0, 1}},
         {{85, 170, 0, 0}, {170, 85, 0, 0}}},
        {"farther rings keep their distances", {"g.....", "......", ".....b"}, {{1, 1}, {4, 1}, {5, 0}},
         {{0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}}},
        {"nothing visible, nothing changes", {"...", "..."}, {{0, 0}, {2, 1}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture = Drawn(c.rows);
        // Bleed works in place, so the original is kept for the checks below.
        const Picture before = picture;
        Bleed(picture);
        for (std::size_t k = 0; k < c.at.size(); ++k) {
            EXPECT_EQ(Colour(picture, c.at[k].first, c.at[k].second), c.expected[k])
                << c.at[k].first << ", " << c.at[k].second;
        }
        // Goes over the whole picture, not just the listed places: alpha must stay as it was
        // everywhere, and a pixel with any alpha, even the half-transparent one, must keep its
        // colour.
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            EXPECT_EQ(picture.pixels[i].a, before.pixels[i].a);
            if (before.pixels[i].a > 0) {
                EXPECT_TRUE(picture.pixels[i].r == before.pixels[i].r && picture.pixels[i].g == before.pixels[i].g &&
                            picture.pixels[i].b == before.pixels[i].b)
                    << "visible pixel " << i << " changed";
            }
        }
    }
}
