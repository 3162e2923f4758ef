/*
 * Checks the tool's PNG writer and reader against libpng's simplified reader, which serves as an
 * independent judge. Written files must have the same bytes with and without a WorkerPool at each
 * level, and libpng must read the original pixels back from them. Random files of every colour
 * type and depth go the other way, through DecodePng. Finally the --png-level option is run
 * through whole commands, whose output must equal what EncodePng gives for the same picture and
 * level.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "Failure.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "ToolTestSupport.h"
#include "pvrtc/WorkerPool.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// What libpng makes of a file: whether it has alpha, by channel or by tRNS, and its pixels as a
// flat list that can be compared with Rgba().
struct LibpngPicture {
    bool hasAlpha;
    std::vector<unsigned> rgba;  // as Rgba() lists them
};

// The file as libpng's simplified reader converts it to 8-bit RGBA (taking
// 16-bit samples as sRGB, so that they are scaled and not converted), apart
// from the tool's reader and writer.
LibpngPicture ReadWithLibpng(const Bytes& file)
{
    png_image image;
    // The simplified API requires a cleared structure with its version set before the first call;
    // otherwise it refuses the image.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0) << image.message;
    // Must be read before the next line, which replaces the file's own format with the one asked
    // for.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // PNG_IMAGE_SIZE works from the format, so the buffer is sized only after RGBA has been set:
    // four bytes per pixel.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps; no background is needed because alpha is
    // kept.
    EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
    png_image_free(&image);
    return {hasAlpha, std::vector<unsigned>(pixels.begin(), pixels.end())};
}

// Noise over ramps, so that every run has something to compress.
Picture NoisyPicture(int width, int height, bool alpha)
{
    Picture picture = Ramp(width, height, alpha);
    // The fixed seed makes every run of the test work on the same pictures.
    std::mt19937 random(7);
    for (Pixel& p : picture.pixels) {
        const unsigned noise = random();
        // Adds 0 to 15 and may wrap past 255 (250 + 15 gives 9), which is fine as any byte will
        // do.
        p.r = static_cast<unsigned char>(p.r + (noise & 15));
        p.g = static_cast<unsigned char>(p.g + (noise >> 4 & 15));
        p.b = static_cast<unsigned char>(p.b + (noise >> 8 & 15));
        // Touches only the two lowest bits, and only where alpha is stored; without alpha the
        // noise would be lost in the file and the pixels read back would differ.
        if (alpha) p.a = static_cast<unsigned char>(p.a ^ (noise >> 12 & 3));
    }
    return picture;
}

}  // namespace

TEST(PngWriting, EveryLevelGivesTheSameBytesWithAnyThreadsAndLibpngReadsThePixelsBack)
{
    Ostrel::WorkerPool pool(5);
    const struct {
        const char* name;
        Picture picture;
        bool severalRuns;
    } cases[] = {
        {"RGBA, several runs", NoisyPicture(256, 800, true), true},  // the last run shorter
        {"RGB, several runs", NoisyPicture(300, 1000, false), true},
        {"RGB, less than one run", NoisyPicture(5, 3, false), false},
        {"RGBA, one pixel", NoisyPicture(1, 1, true), false},
    };
    for (const auto& c : cases) {
        // Each row is preceded by its filter byte: 256 RGBA pixels take 1025 bytes, and 800 such
        // rows 820000.
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(c.picture.width) * (c.picture.hasAlpha ? 4 : 3);
        // Guards the table itself: if PNG_RUN_BYTES grew, the large pictures might no longer be
        // split into more than two runs, and the threaded path would go untested unnoticed.
        ASSERT_EQ(c.picture.height * rowBytes > 2 * PNG_RUN_BYTES, c.severalRuns) << c.name;
        for (int level = 0; level <= MAX_PNG_LEVEL; ++level) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const Bytes alone = EncodePng(c.picture, level);
            // The way runs are shared out to threads must not show in the file. As both results
            // are equal, only one of them needs reading by libpng.
            EXPECT_EQ(EncodePng(c.picture, level, &pool), alone);
            const LibpngPicture read = ReadWithLibpng(alone);
            EXPECT_EQ(read.hasAlpha, c.picture.hasAlpha);
            EXPECT_EQ(read.rgba, Rgba(c.picture));
        }
    }
}

TEST(PngWriting, LevelsOutsideZeroToNineAreRefused)
{
    const Picture picture = Ramp(2, 2, false);
    // The values next to both ends of the range, so an off-by-one in the check shows.
    for (const int level : {-1, MAX_PNG_LEVEL + 1}) EXPECT_THROW(EncodePng(picture, level), Failure) << level;
}

// Random samples of every colour type and bit depth: the tool reads the
// values libpng's own conversion gives, and the same from the interlaced file
// (which the conversion itself gets wrong at 16 bits).
TEST(PngReading, EveryColourTypeAndDepthReadsAsLibpngConvertsIt)
{
    const struct {
        int colourType;
        std::vector<int> depths;
        int channels;
    } types[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, 1},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, 2},
        {PNG_COLOR_TYPE_RGB, {8, 16}, 3},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, 4},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, 1},
    };
    constexpr int WIDTH = 13;
    constexpr int HEIGHT = 11;  // partial Adam7 blocks on both sides
    std::mt19937 random(11);
    for (const auto& type : types) {
        for (const int depth : type.depths) {
            const bool palette = type.colourType == PNG_COLOR_TYPE_PALETTE;
            // Samples of a palette image are indices, so they stay below the number of entries: 2,
            // 4 and 16 for the small depths, and 20 instead of 256 at depth 8.
            const unsigned values = palette ? std::min(1u << depth, 20u) : 1u << depth;
            std::vector<unsigned> samples(static_cast<std::size_t>(WIDTH) * HEIGHT * type.channels);
            for (unsigned& sample : samples) sample = random() % values;
            Bytes colours, alphas;
            if (palette) {
                for (unsigned i = 0; i < 3 * values; ++i) colours.push_back(static_cast<unsigned char>(random()));
                // Only the first half of the entries get an alpha, 8 of 16 at depth 4; PNG treats
                // the rest as opaque, and the reader must do so too.
                for (unsigned i = 0; i < values / 2; ++i) alphas.push_back(static_cast<unsigned char>(random()));
            }
            // Made once from the plain file and used for both passes below, so the interlaced file
            // is judged by the conversion of the plain one.
            const LibpngPicture expected =
                ReadWithLibpng(MakePng(WIDTH, HEIGHT, type.colourType, depth, samples, colours, alphas));
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE("colour type " + std::to_string(type.colourType) + ", depth " + std::to_string(depth) +
                             (interlaced ? ", interlaced" : ""));
                const Picture picture =
                    DecodePng(MakePng(WIDTH, HEIGHT, type.colourType, depth, samples, colours, alphas, 0, interlaced));
                EXPECT_EQ(picture.width, WIDTH);
                EXPECT_EQ(picture.height, HEIGHT);
                EXPECT_EQ(picture.hasAlpha, expected.hasAlpha);
                EXPECT_EQ(Rgba(picture), expected.rgba);
            }
        }
    }
}

class PngLevelOption : public InFolder {};

// --png-level wherever the tool writes a PNG: the decoded picture, the
// preview of encode and compare's --diff are their TGA's picture at that
// level; other values are refused before anything is written.
TEST_F(PngLevelOption, EveryLevelWritesTheSamePixelsAndOthersAreRefused)
{
    WriteBytes(Path("in.png"), EncodePng(NoisyPicture(32, 32, true)));
    ASSERT_EQ(RunInProcess({"encode", Path("in.png"), "-o", Path("t.pvr")}).status, 0);
    // The return type is spelled out because it cannot be deduced from the braced lists.
    const auto command = [&](const std::string& name, const std::string& output) -> std::vector<std::string> {
        if (name == "decode") return {"decode", Path("t.pvr"), "-o", output};
        if (name == "encode") return {"encode", Path("in.png"), "-o", Path("again.pvr"), "--preview", output};
        return {"compare", Path("in.png"), Path("t.pvr"), "--diff", output};
    };
    for (const std::string name : {"decode", "encode", "compare"}) {
        SCOPED_TRACE(name);
        // The TGA has no compression level to set, so it supplies the reference pixels for every
        // PNG level that follows.
        ASSERT_EQ(RunInProcess(command(name, Path(name + ".tga"))).status, 0);
        const Picture expected = LoadPicture(Path(name + ".tga"));
        for (int level = 0; level <= MAX_PNG_LEVEL; ++level) {
            const std::string output = Path(name + std::to_string(level) + ".png");
            std::vector<std::string> arguments = command(name, output);
            arguments.insert(arguments.end(), {"--png-level", std::to_string(level)});
            const Outcome run = RunInProcess(arguments);
            ASSERT_EQ(run.status, 0) << "level " << level << ": " << run.err;
            // Byte equality checks the pixels and also that the level given reaches the encoder,
            // which a comparison of pixels would miss.
            EXPECT_EQ(ReadBytes(output), EncodePng(expected, level)) << "level " << level;
        }
        // One past the top, a negative that looks like an option, no number at all, and a number
        // that a whole-number parser might accept up to the dot.
        for (const std::string refused : {"10", "-1", "x", "1.5"}) {
            const std::string output = Path(name + "-refused.png");
            std::vector<std::string> arguments = command(name, output);
            arguments.insert(arguments.end(), {"--png-level", refused});
            const Outcome run = RunInProcess(arguments);
            EXPECT_EQ(run.status, 2) << refused;
            EXPECT_NE(run.err.find("--png-level"), std::string::npos) << refused << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(output)) << refused;
        }
    }
}
