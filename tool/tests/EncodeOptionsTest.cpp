// The encode options that prepare the picture: sizes, mip filters and
// levels, premultiplied and bled alpha, and the alpha-only warning; run as
// command lines on small generated pictures, the texture bytes checked
// against the codec's own encoding of the expected levels.
#include <gtest/gtest.h>

#include "Alpha.h"
#include "CliFixture.h"
#include "Metrics.h"
#include "Mipmaps.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// PVR version 3 header fields.
constexpr std::size_t PVR_FLAGS = 4, PVR_PIXEL_FORMAT = 8, PVR_HEIGHT = 24, PVR_WIDTH = 28, PVR_LEVELS = 44;

// The bytes of each stored level of a PVR file of that format and size.
std::vector<Bytes> PvrLevels(const Bytes& file, Format format)
{
    std::vector<Bytes> levels;
    // Level data starts where PvrDataOffset says and runs from the largest level down. The format
    // comes from the caller and isn't read from the header, so it must be the one the file was
    // encoded with, or the levels are cut at the wrong places.
    std::size_t at = PvrDataOffset(file);
    for (std::uint32_t level = 0; level < U32At(file, PVR_LEVELS); ++level) {
        // Each side is halved by the shift and held at 1 once it runs out: level 5 of a 32 x 16
        // texture is 32 >> 5 = 1 wide, and 16 >> 5 = 0 becomes 1 high.
        const int width = std::max<int>(1, static_cast<int>(U32At(file, PVR_WIDTH)) >> level);
        const int height = std::max<int>(1, static_cast<int>(U32At(file, PVR_HEIGHT)) >> level);
        const std::size_t size = Ostrel::DataSize(format, width, height);
        levels.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    // The levels must use up the file exactly, which catches a wrong level count or stray bytes at
    // the end. EXPECT is used because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(at, file.size());
    return levels;
}

// An opaque red disc on transparent black, the sprite whose edges bleeding is for.
Picture Sprite(int side)
{
    Picture picture(side, side, true);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Distances are doubled and measured from the middle of each pixel, which keeps them
            // whole and the disc symmetric. For side 32 the limit is 32 * 32 / 2 = 512: in row 16
            // the pixel at x = 26 has 21 * 21 + 1 = 442 and is inside, x = 27 has 23 * 23 + 1 =
            // 530 and is not. Alpha is thus 0 or 255, never between.
            const int dx = 2 * x + 1 - side;
            const int dy = 2 * y + 1 - side;
            picture.At(x, y) = dx * dx + dy * dy < side * side / 2 ? Pixel(230, 40, 30, 255) : Pixel(0, 0, 0, 0);
        }
    }
    return picture;
}

}  // namespace

TEST_F(Cli, ResizeAndCanvasGiveAnyPicturePowerOfTwoSides)
{
    // Neither side of these pictures is a power of two. For 300 x 200, rounding up gives 512 x
    // 256, down 256 x 128, and nearest, which the default matches, 256 x 256. The canvas sizes are
    // those of rounding up, since a canvas adds pixels and doesn't scale.
    WriteBytes("photo.png", EncodePng(Ramp(300, 200, false)));
    WriteBytes("strip.png", EncodePng(Ramp(300, 100, false)));
    const struct {
        const char* input;
        const char* options;
        std::uint32_t width, height;
        std::uint32_t pixelFormat;  // 2 RGB, 3 RGBA
    } cases[] = {
        {"photo.png", "--resize pot", 256, 256, 2},
        {"photo.png", "--resize pot --resize-rounding up", 512, 256, 2},
        {"photo.png", "--resize pot --resize-rounding down --filter box", 256, 128, 2},
        {"photo.png", "--resize pot --resize-rounding nearest --filter catmull-rom --srgb", 256, 256, 2},
        {"strip.png", "--resize square", 256, 256, 2},
        {"strip.png", "--resize square --resize-rounding up", 512, 512, 2},
        {"photo.png", "--resize 64x32 --filter mitchell", 64, 32, 2},
        {"photo.png", "--resize 128", 128, 128, 2},
        {"photo.png", "--canvas pot", 512, 256, 2},
        {"strip.png", "--canvas square", 512, 512, 2},
        // Transparent filling makes the picture translucent: auto picks RGBA.
        {"photo.png", "--canvas pot --canvas-fill transparent", 512, 256, 3},
        {"photo.png", "--canvas pot --canvas-fill edge", 512, 256, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.options);
        // The fast encoder is enough here, as the checks look at the header and the printed
        // summary and not at the texture data.
        const Outcome run = Tool(std::string("encode ") + c.input + " -o t.pvr --quality fast " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes file = ReadBytes("t.pvr");
        EXPECT_EQ(U32At(file, PVR_WIDTH), c.width);
        EXPECT_EQ(U32At(file, PVR_HEIGHT), c.height);
        EXPECT_EQ(U32At(file, PVR_PIXEL_FORMAT), c.pixelFormat);
        // The summary must give the size after fitting, not the size of the input picture.
        EXPECT_NE(run.out.find(", " + std::to_string(c.width) + " x " + std::to_string(c.height) + ", "), std::string::npos)
            << run.out;
    }

    // A picture that already fits is encoded as it is.
    WriteBytes("fits.png", EncodePng(Ramp(64, 16, true)));
    ASSERT_EQ(Tool("encode fits.png -o plain.pvr").status, 0);
    // Comparing whole files shows that a picture which already has the wanted size isn't
    // resampled: a filter run at scale 1 could still change pixels. 64x16 asks for the present
    // size outright.
    for (const char* options : {"--resize pot", "--resize pot --resize-rounding up", "--canvas pot", "--resize 64x16"}) {
        ASSERT_EQ(Tool(std::string("encode fits.png -o fitted.pvr ") + options).status, 0);
        EXPECT_EQ(ReadBytes("fitted.pvr"), ReadBytes("plain.pvr")) << options;
    }
    // The canvas holds the picture at its top-left, the rest its repeated edges.
    WriteBytes("odd.png", EncodePng(Ramp(5, 3, true)));
    // The format and quality are spelled out so that the file can be compared with EntryEncode's
    // exact RGBA data. No --canvas-fill is given, so this also fixes repeated edges as the default
    // filling.
    ASSERT_EQ(Tool("encode odd.png -o canvas.pvr --canvas pot --quality exact --format rgba").status, 0);
    Picture canvas(8, 4, true);
    const Picture odd = Ramp(5, 3, true);
    for (int y = 0; y < 4; ++y) {
        // Coordinates beyond the picture are held at its last column and row: canvas pixel (7, 3)
        // takes the colour of (4, 2), the bottom-right corner of the 5 x 3 picture.
        for (int x = 0; x < 8; ++x) canvas.At(x, y) = odd.At(std::min(x, 4), std::min(y, 2));
    }
    EXPECT_EQ(PvrLevels(ReadBytes("canvas.pvr"), Format::Rgba4Bpp)[0], EntryEncode(canvas, Format::Rgba4Bpp, false));
}

TEST_F(Cli, SizeAndLevelOptionsThatCannotBeHonouredAreRefused)
{
    // photo.png has sides that don't fit, for the cases about resizing. square.png fits as it is,
    // so in its cases the mip or alpha option is what must be refused.
    WriteBytes("photo.png", EncodePng(Ramp(300, 200, false)));
    WriteBytes("square.png", EncodePng(Ramp(64, 64, true)));
    // The first case alone ends with status 1: its command is well formed and the picture is at
    // fault. The others end with 2 for the options themselves. Among them are options that would
    // have no effect, such as --filter without --resize or --mip-filter without mip levels, which
    // are refused and not ignored.
    const struct {
        const char* line;
        int status;
        const char* message;  // after "pvrtc: error: "
    } cases[] = {
        {"encode photo.png -o t.pvr", 1,
         "photo.png: picture is 300 x 200; width and height must be powers of two from 1 to 32768 "
         "(--resize pot or --canvas pot makes it fit)"},
        {"encode photo.png -o t.pvr --resize 300x200", 2,
         "--resize 300x200: width and height must be powers of two from 1 to 32768"},
        {"encode photo.png -o t.pvr --resize 0x4", 2, "--resize 0x4: width and height must be powers of two"},
        {"encode photo.png -o t.pvr --resize 65536x1", 2, "--resize 65536x1: width and height must be powers of two"},
        {"encode photo.png -o t.pvr --resize big", 2, "--resize big: give pot, square or WxH"},
        {"encode photo.png -o t.pvr --resize pot --canvas pot", 2, "--canvas"},
        {"encode photo.png -o t.pvr --canvas round", 2, "--canvas"},
        {"encode photo.png -o t.pvr --canvas-fill transparent", 2, "--canvas-fill"},
        {"encode photo.png -o t.pvr --filter box", 2, "--filter"},
        {"encode photo.png -o t.pvr --resize pot --filter lanczos", 2, "--filter"},
        {"encode photo.png -o t.pvr --resize-rounding up", 2, "--resize-rounding"},
        {"encode photo.png -o t.pvr --resize 64x32 --resize-rounding up", 2,
         "--resize-rounding: --resize 64x32 gives the size itself"},
        {"encode square.png -o t.pvr --mip-levels 8", 2, "--mip-levels 8: a 64 x 64 texture has 7 levels down to 1 x 1"},
        {"encode photo.png -o t.pvr --resize 32x8 --mip-levels 7", 2,
         "photo.png: --mip-levels 7: a 32 x 8 texture has 6 levels down to 1 x 1"},
        {"encode square.png -o t.pvr --mip-levels 0", 2, "--mip-levels"},
        {"encode square.png -o t.pvr --mip-filter mitchell", 2, "--mip-filter: give --mipmaps or --mip-levels N"},
        {"encode square.png -o t.pvr --mipmaps --mip-filter sinc", 2, "--mip-filter"},
        {"encode square.png -o t.pvr --premultiply --format alpha4", 2, "--premultiply: alpha-only textures hold no colour"},
        {"encode square.png -o t.pvr --bleed --format alpha2", 2, "--bleed: alpha-only textures hold no colour"},
    };
    for (const auto& c : cases) ExpectFailure(c.line, c.status, c.message);
}

TEST_F(Cli, MipLevelsAndFiltersMakeTheChainTheyName)
{
    // The picture is translucent, so auto picks RGBA, the format PvrLevels is given below. Its
    // chain has 6 levels: 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    const Picture picture = Ramp(32, 16, true);
    WriteBytes("in.png", EncodePng(picture));
    ASSERT_EQ(Tool("encode in.png -o full.pvr --mipmaps --quality exact").status, 0);
    const std::vector<Bytes> full = PvrLevels(ReadBytes("full.pvr"), Format::Rgba4Bpp);
    ASSERT_EQ(full.size(), 6u);

    // Box is today's chain; --mip-levels keeps its first N levels and implies --mipmaps.
    const struct {
        const char* options;
        std::size_t levels;
    } boxCases[] = {{"--mipmaps --mip-filter box", 6}, {"--mip-levels 6", 6}, {"--mip-levels 3", 3},
                    {"--mip-levels 1", 1}, {"--mip-levels 2 --mip-filter box --mipmaps", 2}};
    for (const auto& c : boxCases) {
        ASSERT_EQ(Tool(std::string("encode in.png -o t.pvr --quality exact ") + c.options).status, 0) << c.options;
        const Bytes file = ReadBytes("t.pvr");
        EXPECT_EQ(U32At(file, PVR_LEVELS), c.levels) << c.options;
        // A level depends on the levels above it and not on how many follow, so a shorter chain
        // must equal the start of the full one byte for byte.
        EXPECT_EQ(PvrLevels(file, Format::Rgba4Bpp), std::vector<Bytes>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.levels)))
            << c.options;
    }

    // The other filters: each level made from the one above, encoded as the codec does.
    for (const auto& [name, filter] : {std::pair{"mitchell", ResampleFilter::MITCHELL}, {"catmull-rom", ResampleFilter::CATMULL_ROM}}) {
        for (const bool srgb : {false, true}) {
            SCOPED_TRACE(std::string(name) + (srgb ? " sRGB" : ""));
            const std::string options = std::string(" --mip-levels 5 --quality exact --mip-filter ") + name + (srgb ? " --srgb" : "");
            // The same command with -j 1 and -j 7 must write identical files; the value given to
            // -j may not reach the output.
            ASSERT_EQ(Tool("encode in.png -o one.pvr -j 1" + options).status, 0);
            ASSERT_EQ(Tool("encode in.png -o many.pvr -j 7" + options).status, 0);
            EXPECT_EQ(ReadBytes("one.pvr"), ReadBytes("many.pvr"));
            const std::vector<Bytes> levels = PvrLevels(ReadBytes("one.pvr"), Format::Rgba4Bpp);
            ASSERT_EQ(levels.size(), 5u);
            const std::vector<Picture> chain = MipChain(picture, srgb, filter);
            // The file stops at 5 levels while MipChain goes on to 1 x 1, the sixth, so the loop
            // runs over the levels of the file.
            for (std::size_t level = 0; level < levels.size(); ++level) {
                EXPECT_EQ(levels[level], EntryEncode(chain[level], Format::Rgba4Bpp, false)) << "level " << level;
            }
            // The reference chain was made without --srgb. In the sRGB rounds a difference from it
            // could come from the colour space alone and would prove nothing about the filter.
            if (!srgb) {
                EXPECT_NE(levels[1], full[1]) << "not the box average";
            }
        }
    }
}

TEST_F(Cli, PremultiplyMultipliesBeforeTheMipLevelsAndMarksTheTexture)
{
    Picture picture = Ramp(16, 16, true);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // About a fifth of the pixels become fully transparent but keep their colour, so a
            // missed multiplication would show in them and in the smaller levels they are averaged
            // into.
            if ((x + y) % 5 == 0) picture.At(x, y).a = 0;
        }
    }
    WriteBytes("in.png", EncodePng(picture));
    for (const bool srgb : {false, true}) {
        SCOPED_TRACE(srgb ? "sRGB" : "linear");
        const std::string space = srgb ? " --srgb" : "";
        const Outcome run = Tool("encode in.png -o p.pvr --premultiply --mipmaps --quality exact --format rgba" + space);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes file = ReadBytes("p.pvr");
        EXPECT_EQ(U32At(file, PVR_FLAGS), 2u) << "premultiplied";
        // The expected chain follows the same order: multiply first, then average. Averaging first
        // would let the colour of transparent pixels into the smaller levels, and multiplying
        // afterwards couldn't take it out again. The sRGB choice has to be the same in both steps.
        Picture premultiplied = picture;
        Premultiply(premultiplied, srgb);
        const std::vector<Picture> chain = MipChain(premultiplied, srgb);
        const std::vector<Bytes> levels = PvrLevels(file, Format::Rgba4Bpp);
        ASSERT_EQ(levels.size(), chain.size());
        for (std::size_t level = 0; level < levels.size(); ++level) {
            EXPECT_EQ(levels[level], EntryEncode(chain[level], Format::Rgba4Bpp, false)) << "level " << level;
        }
        const Outcome info = Tool("info p.pvr");
        EXPECT_NE(info.out.find("flags: premultiplied alpha\n"), std::string::npos) << info.out;
        // Premultiplied colours under alpha 0 stay black: bleeding changes nothing.
        ASSERT_EQ(Tool("encode in.png -o pb.pvr --premultiply --bleed --mipmaps --quality exact --format rgba" + space).status, 0);
        EXPECT_EQ(ReadBytes("pb.pvr"), file);
    }
    // Without --premultiply the flag must stay clear even though this picture has alpha.
    ASSERT_EQ(Tool("encode in.png -o plain.pvr").status, 0);
    EXPECT_EQ(U32At(ReadBytes("plain.pvr"), PVR_FLAGS), 0u);
}

TEST_F(Cli, BleedColoursTheTransparentPixelsOfEveryLevelAndKeepsEdgesFromDarkening)
{
    const Picture sprite = Sprite(32);
    WriteBytes("sprite.png", EncodePng(sprite));
    ASSERT_EQ(Tool("encode sprite.png -o bled.pvr --bleed --mip-levels 3 --quality exact --format rgba").status, 0);
    const std::vector<Bytes> levels = PvrLevels(ReadBytes("bled.pvr"), Format::Rgba4Bpp);
    ASSERT_EQ(levels.size(), 3u);
    // Carries the bled picture from one round to the next. Level 1 is halved from level 0 after
    // its bleeding and then bled itself, so halving the untouched sprite would give other colours
    // around the disc.
    Picture level = sprite;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        if (k > 0) level = HalveLevel(level, false);
        Bleed(level);
        EXPECT_EQ(levels[k], EntryEncode(level, Format::Rgba4Bpp, false)) << "level " << k;
    }

    // Colour errors where the sprite is visible: smaller with bleeding.
    for (const char* quality : {"exact"}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(Tool(std::string("encode sprite.png -o plain.pvr --format rgba --quality ") + quality).status, 0);
        ASSERT_EQ(Tool(std::string("encode sprite.png -o bled.pvr --format rgba --bleed --quality ") + quality).status, 0);
        ASSERT_EQ(Tool("decode plain.pvr -o plain.png").status, 0);
        ASSERT_EQ(Tool("decode bled.pvr -o bled.png").status, 0);
        // The reference is the sprite as drawn, with black under alpha 0, and bleeding changes
        // just those colours. An unweighted error would count that as damage; the alpha-weighted
        // one looks at the visible pixels.
        const double plain = ComparePictures(sprite, LoadPicture("plain.png")).alphaWeighted.meanSquaredError;
        const double bled = ComparePictures(sprite, LoadPicture("bled.png")).alphaWeighted.meanSquaredError;
        // PVRTC interpolates its base colours between neighbouring blocks, so black from the
        // transparent surroundings darkens the rim of the disc. Bleeding puts red there instead,
        // and the visible error must drop.
        EXPECT_LT(bled, plain);
    }
}

TEST_F(Cli, AlphaOnlyFormatsWarnWhenTheyQuantiseSoftAlpha)
{
    WriteBytes("soft.png", EncodePng(Ramp(16, 16, true)));
    // Its alpha is 0 or 255 throughout, values that both alpha-only formats can keep, so no
    // warning is due. The ramp in soft.png has values between.
    Picture hard = Sprite(16);
    WriteBytes("hard.png", EncodePng(hard));
    // The silent cases each take away one condition of the warning: -q, alpha without soft values,
    // a quality other than exact, or a format that isn't alpha-only. A null warning means that
    // nothing at all may be printed to standard error.
    const struct {
        const char* line;
        const char* warning;  // after "pvrtc: warning: ", or nothing
    } cases[] = {
        {"encode soft.png -o t.pvr --format alpha4 --quality exact",
         "soft.png: --format alpha4 with --quality exact keeps 4 levels of alpha; the soft alpha of this picture is "
         "quantised (--format rgba, or any other --quality, keeps it)"},
        {"encode soft.png -o t.pvr --format alpha2 --quality exact", "soft.png: --format alpha2 with --quality exact keeps only alpha 0 and 255"},
        {"encode soft.png -o t.pvr --format alpha4 --quality exact -q", nullptr},
        {"encode hard.png -o t.pvr --format alpha4 --quality exact", nullptr},
        {"encode soft.png -o t.pvr --format alpha4", nullptr},  // the optimising encoders keep soft alpha
        {"encode soft.png -o t.pvr --format alpha2 --quality best", nullptr},
        {"encode soft.png -o t.pvr --format rgba --quality exact", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome run = Tool(c.line);
        // A warning leaves the exit status at 0.
        EXPECT_EQ(run.status, 0);
        if (c.warning == nullptr) {
            EXPECT_EQ(run.err, "");
        } else {
            // Searching backwards from position 0 can match only at the very start, so this asks
            // that the output begins with the warning. The text after it is free, which lets the
            // alpha2 case give just the opening words.
            EXPECT_EQ(run.err.rfind(std::string("pvrtc: warning: ") + c.warning, 0), 0u) << run.err;
            // One newline means one warning, not one for each level or block.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            // The usual report must still reach standard output beside the warning. The name is
            // fixed because the cases that warn all read soft.png.
            EXPECT_NE(run.out.find("soft.png -> t.pvr"), std::string::npos) << run.out;
        }
    }
}
