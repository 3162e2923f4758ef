// The tool end to end: command lines run in a scratch folder, files checked
// byte by byte against the container layouts and the codec's own output.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "CliFixture.h"
#include "JpegMaker.h"
#include "Metrics.h"
#include "Mipmaps.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "TextureCodec.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

// Each input file is built from a picture also held in memory, so the stored data can be compared
// with the codec's encoding of that picture. A reader that misreads a pixel and a writer that
// misplaces a byte both show up. The runs use --quality exact to match what LibraryEncode
// produces.
TEST_F(Cli, EncodesEveryKindOfInputToEveryContainer)
{
    const Picture translucent = Ramp(16, 16, true);
    const Picture opaque = Ramp(16, 16, false);

    // Grey, palette and 16-bit files of pictures known pixel for pixel.
    Picture grey(16, 16, false);
    // The samples and indices below are the raw values for the PNG files, filled in step with the
    // pictures they must decode to.
    std::vector<unsigned> greySamples;
    Picture paletted(16, 16, true);
    std::vector<unsigned> indices;
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90};
    // One alpha per palette entry; those below 255 are what must make auto choose RGBA for the
    // palette file.
    const Bytes paletteAlpha = {255, 128, 0, 255};
    std::vector<unsigned> wide;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const unsigned char g = opaque.At(x, y).r;
            grey.At(x, y) = Pixel(g, g, g, 255);
            greySamples.push_back(g);
            // Runs of four equal pixels, shifted by one index per row: x 5, y 2 gives (1 + 2) % 4
            // = 3. Each 4 x 4 block thus holds all four entries.
            const int index = (x / 4 + y) % 4;
            indices.push_back(index);
            paletted.At(x, y) = Pixel(palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], paletteAlpha[index]);
            const Pixel& p = opaque.At(x, y);
            // Times 257 puts the same byte in both halves of the 16-bit sample (100 becomes
            // 0x6464), so reducing it to 8 bits gives the original value back and the opaque
            // picture is the exact expectation.
            wide.insert(wide.end(), {p.r * 257u, p.g * 257u, p.b * 257u});
        }
    }
    const struct {
        const char* name;
        Bytes file;
        const Picture& picture;
        EncodeFormat format;  // what auto must choose
    } inputs[] = {
        {"grey.png", MakePng(16, 16, PNG_COLOR_TYPE_GRAY, 8, greySamples), grey, EncodeFormat::RGB},
        {"palette.png", MakePng(16, 16, PNG_COLOR_TYPE_PALETTE, 8, indices, palette, paletteAlpha), paletted,
         EncodeFormat::RGBA},
        {"rgb16.png", MakePng(16, 16, PNG_COLOR_TYPE_RGB, 16, wide), opaque, EncodeFormat::RGB},
        {"rgba.png", EncodePng(translucent), translucent, EncodeFormat::RGBA},
        {"bottom-left.tga", MakeTga(translucent, false), translucent, EncodeFormat::RGBA},
        {"top-left.tga", MakeTga(opaque, true), opaque, EncodeFormat::RGB},
    };
    // One encoding serves all three containers, which must wrap the same bytes: 128 for 16 x 16 at
    // 4 bpp.
    for (const auto& input : inputs) {
        WriteBytes(input.name, input.file);
        const Bytes data = LibraryEncode(input.picture, input.format);
        const bool rgba = input.format == EncodeFormat::RGBA;
        for (const char* extension : {".pvr", ".ktx", ".pvrtc"}) {
            const std::string output = std::string(input.name) + extension;
            SCOPED_TRACE(output);
            const Outcome run = Tool(std::string("encode ") + input.name + " --quality exact -o " + output);
            // Stops the test on failure, since the checks below would read a file that was not
            // written.
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes file = ReadBytes(output);
            if (std::string(extension) == ".pvr") {
                // The size is asserted before the fields and the data are read, and shows that
                // nothing follows the one level.
                ASSERT_EQ(file.size(), PvrDataOffset(file) + data.size());
                EXPECT_EQ(U32At(file, 0), 0x03525650u);
                // Pixel format 3 is RGBA 4 bpp and 2 is RGB 4 bpp, so this also checks the format
                // that auto chose.
                EXPECT_EQ(U32At(file, 8), rgba ? 3u : 2u);
                EXPECT_EQ(U32At(file, 16), 0u);
                EXPECT_EQ(U32At(file, 24), 16u);
                EXPECT_EQ(U32At(file, 28), 16u);
                EXPECT_EQ(U32At(file, 44), 1u);
                EXPECT_EQ(Bytes(file.begin() + PvrDataOffset(file), file.end()), data);
            } else if (std::string(extension) == ".ktx") {
                // The extra 4 bytes are the imageSize field that KTX stores in front of a level's
                // data.
                ASSERT_EQ(file.size(), KtxDataOffset(file) + 4 + data.size());
                EXPECT_EQ(U32At(file, 12), 0x04030201u);
                // The internal format tells the PVRTC variant, the base format at 32 just RGBA or
                // RGB; the two must agree.
                EXPECT_EQ(U32At(file, 28), rgba ? 0x8C02u : 0x8C00u);
                EXPECT_EQ(U32At(file, 32), rgba ? 0x1908u : 0x1907u);
                EXPECT_EQ(U32At(file, 56), 1u);
                EXPECT_EQ(U32At(file, KtxDataOffset(file)), data.size());
                EXPECT_EQ(Bytes(file.begin() + KtxDataOffset(file) + 4, file.end()), data);
            } else {
                // The raw container has no header at all, so the file is the data.
                EXPECT_EQ(file, data);
            }
        }
    }
    // The picture's top row is the texture's first, whichever way a TGA stores it.
    EXPECT_EQ(ReadBytes("rgba.png.pvr"), ReadBytes("bottom-left.tga.pvr"));
}

// Each row encodes with its options and reads back a single 32-bit header field at a byte offset.
// Rows reuse the output names, so the file is read straight after its own run.
TEST_F(Cli, OptionsSetTheHeaderFields)
{
    WriteBytes("in.png", EncodePng(Ramp(16, 16, true)));
    // Width and height differ so that swapped fields would show. The longer side sets the chain:
    // 64, 32, 16, 8, 4, 2, 1 makes the 7 levels expected below, against 5 for the 16 x 16 picture.
    WriteBytes("wide.png", EncodePng(Ramp(64, 8, true)));
    const struct {
        const char* options;
        const char* output;
        std::size_t offset;
        std::uint32_t value;
    } cases[] = {
        {"--srgb", "t.pvr", 16, 1},                     // colour space
        {"--srgb", "t.ktx", 28, 0x8A57},                // sRGB RGBA 4 bpp
        {"--srgb --format rgb", "t.ktx", 28, 0x8A55},    // sRGB RGB 4 bpp
        {"--srgb --format rgb2", "t.ktx", 28, 0x8A54},   // sRGB RGB 2 bpp
        {"--srgb --format rgba2", "t.ktx", 28, 0x8A56},  // sRGB RGBA 2 bpp
        {"--format rgb", "t.pvr", 8, 2},
        {"--format alpha4", "t.ktx", 28, 0x8C02},
        {"--format alpha2", "t.pvr", 8, 1},
        {"--format alpha2", "t.ktx", 28, 0x8C03},
        {"--format rgb2", "t.pvr", 8, 0},
        {"--format rgb2", "t.ktx", 28, 0x8C01},
        {"--format rgb2", "t.ktx", 32, 0x1907},
        {"--format rgba2 --quality fast", "t.pvr", 8, 1},
        {"--format rgba2 --quality best", "t.ktx", 28, 0x8C03},
        {"--mipmaps", "t.pvr", 44, 5},
        {"--mipmaps", "t.ktx", 56, 5},
        // A wide picture: PVR gives the height first, KTX the width.
        {"--format rgba2 --mipmaps", "wide.pvr", 24, 8},
        {"--format rgba2 --mipmaps", "wide.pvr", 28, 64},
        {"--format rgba2 --mipmaps", "wide.pvr", 44, 7},
        {"--format rgb", "wide.ktx", 36, 64},
        {"--format rgb", "wide.ktx", 40, 8},
    };
    for (const auto& c : cases) {
        // The output's name chooses the input: rfind from position 0 is a test for the prefix
        // "wide".
        const char* input = std::string(c.output).rfind("wide", 0) == 0 ? "wide.png" : "in.png";
        const Outcome run = Tool(std::string("encode ") + input + " -o " + c.output + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(U32At(ReadBytes(c.output), c.offset), c.value) << c.options << " " << c.output;
    }
}

// Walks a KTX and a PVR file of the same chain side by side, and checks every level against the
// codec's encoding of a mip level computed by the test.
TEST_F(Cli, MipChainsHoldEveryLevelWithSmallOnesRepeatedToEightByEight)
{
    const Picture picture = Ramp(16, 16, true);
    WriteBytes("in.png", EncodePng(picture));
    ASSERT_EQ(Tool("encode in.png --mipmaps --quality exact -o t.ktx").status, 0);
    ASSERT_EQ(Tool("encode in.png --mipmaps --quality exact -o t.pvr").status, 0);
    const Bytes ktx = ReadBytes("t.ktx");
    const Bytes pvr = ReadBytes("t.pvr");
    // Level 0 is 16 x 16 at 4 bpp, 128 bytes. The 8 x 8 level takes 32 bytes, and the 4 x 4, 2 x 2
    // and 1 x 1 levels take the same, as the smallest stored tile is 8 x 8 pixels.
    EXPECT_EQ(pvr.size(), PvrDataOffset(pvr) + 128 + 4 * 32);

    // Each level: the codec's encoding of the 2 x 2 average of the one above.
    std::vector<Picture> levels = MipChain(picture, false);
    // Two cursors, because KTX puts a 4-byte size before each level while PVR stores the levels
    // back to back.
    std::size_t at = KtxDataOffset(ktx);
    std::size_t pvrAt = PvrDataOffset(pvr);
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const std::size_t size = level == 0 ? 128 : 32;
        // Asserted before the slices below, whose ends depend on this size.
        ASSERT_EQ(U32At(ktx, at), size) << "imageSize of level " << level;
        const Bytes data(ktx.begin() + at + 4, ktx.begin() + at + 4 + size);
        EXPECT_EQ(Bytes(pvr.begin() + pvrAt, pvr.begin() + pvrAt + size), data);
        // The level, or below 8 x 8 the level repeated to 8 x 8, as the square codec encodes it.
        const int stored = std::max(levels[level].width, 8);
        EXPECT_EQ(data, LibraryEncode(Repeated(levels[level], stored, stored), EncodeFormat::RGBA)) << level;
        // Decoding the level gives the level's own size, and the same as the codec's decoding.
        const std::string out = "level" + std::to_string(level) + ".png";
        ASSERT_EQ(Tool("decode t.ktx --decoder exact --level " + std::to_string(level) + " -o " + out).status, 0);
        EXPECT_EQ(Rgba(LoadPicture(out)), Rgba(LibraryDecode(data, 16 >> level, true))) << level;
        at += 4 + size;
        pvrAt += size;
    }
    // Ending exactly at the file's end shows that no further level or padding follows.
    EXPECT_EQ(at, ktx.size());
}

// Keeps the two decoders apart: --preview and a plain decode must match the hardware decoding, and
// --decoder exact the exact one. TGA and PNG outputs and a raw file are mixed in, so the result
// must not depend on the container or the picture type.
TEST_F(Cli, DecodeAndPreviewAreTheCodecsDecodingTheSameWayUpAsTheInput)
{
    const Picture picture = Ramp(32, 32, true);
    WriteBytes("in.png", EncodePng(picture));
    ASSERT_EQ(Tool("encode in.png --quality exact -o t.pvr --preview preview.png").status, 0);
    ASSERT_EQ(Tool("decode t.pvr -o hardware.tga").status, 0);
    ASSERT_EQ(Tool("decode t.pvr --decoder hardware -o hardware.png").status, 0);
    ASSERT_EQ(Tool("decode t.pvr --decoder exact -o exact.tga").status, 0);
    ASSERT_EQ(Tool("encode in.png --quality exact -o raw.pvrtc").status, 0);
    // A raw file has no header, so its size and format must be given on the command line.
    ASSERT_EQ(Tool("decode raw.pvrtc --size 32 --format rgba --decoder exact -o raw.png").status, 0);
    const Bytes data = LibraryEncode(picture, EncodeFormat::RGBA);
    const auto exact = Rgba(LibraryDecode(data, 32, true));
    // Both expectations come from the same encoded data, so a difference from them can only lie in
    // the decoding or in the stored file.
    const auto hardware = Rgba(EntryDecode(data, Format::Rgba4Bpp, 32, 32, Ostrel::Decoder::Hardware));
    // The preview and decode show what the hardware shows unless told otherwise.
    EXPECT_EQ(Rgba(LoadPicture("preview.png")), hardware);
    EXPECT_EQ(Rgba(LoadPicture("hardware.tga")), hardware);
    EXPECT_EQ(Rgba(LoadPicture("hardware.png")), hardware);
    EXPECT_EQ(Rgba(LoadPicture("exact.tga")), exact);
    EXPECT_EQ(Rgba(LoadPicture("raw.png")), exact);

    // --flip-y stores the bottom row first; its preview is still the input's way up.
    Picture flipped = picture;
    // Turned in a copy before encoding: --flip-y must give the data of the upside-down picture,
    // not a reordering of the data encoded above.
    FlipRows(flipped);
    ASSERT_EQ(Tool("encode in.png --quality exact --flip-y -o f.pvr --preview f.png").status, 0);
    const Bytes flippedData = LibraryEncode(flipped, EncodeFormat::RGBA);
    const Bytes file = ReadBytes("f.pvr");
    EXPECT_EQ(Bytes(file.begin() + PvrDataOffset(file), file.end()), flippedData);
    // The expected preview is the flipped data decoded and turned back. The earlier decoding would
    // not do, since the encoding is lossy and an upside-down picture need not decode to the same
    // pixels.
    Picture unflipped = EntryDecode(flippedData, Format::Rgba4Bpp, 32, 32, Ostrel::Decoder::Hardware);
    FlipRows(unflipped);
    EXPECT_EQ(Rgba(LoadPicture("f.png")), Rgba(unflipped));
    // A raw decode would come out upside down; --flip-y on decode undoes the one given on encode.
    ASSERT_EQ(Tool("decode f.pvr --flip-y -o f-decoded.png").status, 0);
    EXPECT_EQ(Rgba(LoadPicture("f-decoded.png")), Rgba(unflipped));
    Picture unflippedExact = LibraryDecode(flippedData, 32, true);
    FlipRows(unflippedExact);
    ASSERT_EQ(Tool("decode f.pvr --flip-y --decoder exact -o f-exact.png").status, 0);
    EXPECT_EQ(Rgba(LoadPicture("f-exact.png")), Rgba(unflippedExact));
}

// Each texture made with --mipmaps; every level holds its DataSize bytes, is the codec's exact
// encoding of the mip level (for exact quality) and decodes to the level's own size.
TEST_F(Cli, NonSquareTwoBppAndTinyTexturesGoThroughEveryCommand)
{
    // `exact` marks the rows encoded with --quality exact, the ones whose bytes the test predicts;
    // the others are checked by size and by decoding. `alphaOnly` tells EntryEncode to take just
    // the alpha channel. The shapes run from 128 x 8 down to 1 x 1, where the chain is a single
    // level.
    const struct {
        int width;
        int height;
        const char* options;
        Format format;
        bool alphaOnly;
        bool exact;
        const char* described;  // in the encode report and info
    } cases[] = {
        {64, 16, "--format rgba --quality exact", Format::Rgba4Bpp, false, true, "PVRTC 4 bpp RGBA, 64 x 16, 7 levels"},
        {8, 32, "--format alpha2 --quality exact", Format::Rgba2Bpp, true, true, "PVRTC 2 bpp RGBA, 8 x 32, 6 levels"},
        {16, 64, "--format rgb --quality exact", Format::Rgb4Bpp, false, true, "PVRTC 4 bpp RGB, 16 x 64, 7 levels"},
        {32, 32, "--format rgb2", Format::Rgb2Bpp, false, false, "PVRTC 2 bpp RGB, 32 x 32, 6 levels"},
        {128, 8, "--format rgba2 --quality fast", Format::Rgba2Bpp, false, false, "PVRTC 2 bpp RGBA, 128 x 8, 8 levels"},
        {2, 1, "--quality exact", Format::Rgba4Bpp, false, true, "PVRTC 4 bpp RGBA, 2 x 1, 2 levels"},
        {1, 4, "--format alpha4 --quality exact", Format::Rgba4Bpp, true, true, "PVRTC 4 bpp RGBA, 1 x 4, 3 levels"},
        {1, 1, "--format rgba2 --quality best", Format::Rgba2Bpp, false, false, "PVRTC 2 bpp RGBA, 1 x 1, 1 level"},
    };
    for (const auto& c : cases) {
        // The name is shared by the picture and its .pvr, .ktx and .pvrtc files; size and format
        // keep the rows' files apart.
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" +
                                 std::to_string(static_cast<int>(c.format));
        SCOPED_TRACE(name + " " + c.options);
        const Picture picture = Ramp(c.width, c.height, true);
        WriteBytes(name + ".png", EncodePng(picture));
        for (const char* container : {".pvr", ".ktx"}) {
            const std::string texture = name + container;
            const Outcome run = Tool("encode " + name + ".png --mipmaps -o " + texture + " " + c.options);
            ASSERT_EQ(run.status, 0) << run.err;
            // The text before and the comma after pin the whole description, so that "1 level"
            // cannot match inside "1 levels". The encode report and info must describe the texture
            // in the same words.
            EXPECT_NE(run.out.find(std::string(": ") + c.described + ", "), std::string::npos) << run.out;
            const Outcome info = Tool("info " + texture);
            ASSERT_EQ(info.status, 0) << info.err;
            EXPECT_NE(info.out.find(std::string("texture: ") + c.described + ", "), std::string::npos) << info.out;
        }

        const Bytes pvr = ReadBytes(name + ".pvr");
        const std::vector<Picture> levels = MipChain(picture, false);
        // The PVR file is cut into levels by this cursor, and the pieces serve as the reference
        // for the KTX file and for both decoders.
        std::size_t at = PvrDataOffset(pvr);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const Picture& mip = levels[level];
            SCOPED_TRACE("level " + std::to_string(level));
            const std::size_t size = Ostrel::DataSize(c.format, mip.width, mip.height);
            // Guards the slice below, which would otherwise run past the end of a file that is too
            // short.
            ASSERT_LE(at + size, pvr.size());
            const Bytes data(pvr.begin() + static_cast<std::ptrdiff_t>(at), pvr.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
            if (c.exact) {
                EXPECT_EQ(data, EntryEncode(mip, c.format, c.alphaOnly));
            }
            const std::string k = std::to_string(level);
            // Decodes the KTX file but compares with bytes taken from the PVR file, so the two
            // containers must hold the same level data.
            ASSERT_EQ(Tool("decode " + name + ".ktx --level " + k + " -o level" + k + ".png").status, 0);
            EXPECT_EQ(Rgba(LoadPicture("level" + k + ".png")),
                      Rgba(EntryDecode(data, c.format, mip.width, mip.height, Ostrel::Decoder::Hardware)));
            // The exact decoder takes 4 bpp formats only.
            if (Ostrel::BitsPerPixel(c.format) == 4) {
                ASSERT_EQ(Tool("decode " + name + ".pvr --decoder exact --level " + k + " -o exact" + k + ".png").status, 0);
                EXPECT_EQ(Rgba(LoadPicture("exact" + k + ".png")),
                          Rgba(EntryDecode(data, c.format, mip.width, mip.height, Ostrel::Decoder::Exact)));
            }
        }
        EXPECT_EQ(at, pvr.size());

        // A texture compares as its hardware decoding of level 0, with the size of level 0.
        const Outcome same = Tool("compare " + name + ".pvr level0.png");
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_NE(same.out.find("size: " + std::to_string(c.width) + " x " + std::to_string(c.height) + "\n"),
                  std::string::npos) << same.out;
        // PSNR divides by the mean squared error, so identical pictures give infinity.
        EXPECT_NE(same.out.find("RGBA                       inf"), std::string::npos) << same.out;
        const Outcome raw = Tool("encode " + name + ".png --mipmaps -o " + name + ".pvrtc " + c.options);
        ASSERT_EQ(raw.status, 0) << raw.err;
        // The raw file must hold the whole chain, level after level, just as the PVR file does
        // behind its header.
        EXPECT_EQ(ReadBytes(name + ".pvrtc"), Bytes(pvr.begin() + PvrDataOffset(pvr), pvr.end()));
    }
}

// Checks the default decoder against stored pairs of a texture and the PNG it must look like.
// These textures do not come from the tool's encoder, so an encoder and a decoder that share a
// mistake cannot hide it.
TEST_F(Cli, DecodesTheHardwareFixturesAsTheGpuShowsThem)
{
    // 2 bpp and 4 bpp, RGB and RGBA, wide, tall, square and smaller than the 2 x 2-word tile.
    const struct {
        const char* name;
        const char* described;
    } fixtures[] = {
        {"pvrtc1_2_16x8_random", "PVRTC 2 bpp RGBA, 16 x 8, 1 level"},
        {"pvrtc1_2_8x8_picture", "PVRTC 2 bpp RGBA, 8 x 8, 1 level"},
        {"pvrtc1_2_rgb_32x128_picture", "PVRTC 2 bpp RGB, 32 x 128, 1 level"},
        {"pvrtc1_4_8x32_picture", "PVRTC 4 bpp RGBA, 8 x 32, 1 level"},
        {"pvrtc1_4_rgb_256x64_picture", "PVRTC 4 bpp RGB, 256 x 64, 1 level"},
    };
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        // The tests run inside the scratch folder, so the fixture folder has to be an absolute
        // path.
        const std::string path = std::string(PVRTC_HARDWARE_FIXTURES) + "/" + fixture.name;
        const Outcome info = Tool("info " + path + ".pvr");
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("texture: ") + fixture.described + ", "), std::string::npos) << info.out;
        const Outcome run = Tool("decode " + path + ".pvr -o out.png");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Rgba(LoadPicture("out.png")), Rgba(LoadPicture(path + ".png")));
        // The same pair once more through compare, which must decode the texture in the same way
        // as decode does.
        const Outcome same = Tool("compare " + path + ".pvr " + path + ".png");
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_NE(same.out.find("RGBA                       inf"), std::string::npos) << same.out;
    }
}

// Runs the same work with one thread and with seven and requires identical bytes, for several
// files in one batch, for one file with sRGB mip levels, for a large picture and for decoding.
TEST_F(Cli, OutputDoesNotDependOnTheThreadCount)
{
    WriteBytes("a.png", EncodePng(Ramp(64, 64, true)));
    WriteBytes("b.png", EncodePng(Ramp(32, 32, false)));
    WriteBytes("c.png", EncodePng(Ramp(128, 128, true)));
    WriteBytes("d.png", EncodePng(Ramp(128, 16, true)));
    for (const char* options : {"--quality exact", "--quality normal", "--format rgba2 --quality high"}) {
        SCOPED_TRACE(options);
        // Clears both folders so that a file left from the previous options cannot stand in for
        // one that this run failed to write.
        std::filesystem::remove_all("one");
        std::filesystem::remove_all("many");
        ASSERT_EQ(Tool(std::string("encode a.png b.png d.png --mipmaps --out-dir one -j 1 ") + options).status, 0);
        // More threads than files, so the threads cannot all be busy with a file of their own.
        ASSERT_EQ(Tool(std::string("encode a.png b.png d.png --mipmaps --out-dir many -j 7 ") + options).status, 0);
        for (const char* name : {"a.pvr", "b.pvr", "d.pvr"}) {
            EXPECT_EQ(ReadBytes(std::string("one/") + name), ReadBytes(std::string("many/") + name)) << name;
        }
    }
    ASSERT_EQ(Tool("encode c.png --mipmaps --srgb -o c1.ktx -j 1").status, 0);
    ASSERT_EQ(Tool("encode c.png --mipmaps --srgb -o c7.ktx -j 7").status, 0);
    EXPECT_EQ(ReadBytes("c1.ktx"), ReadBytes("c7.ktx"));
    // Large enough that the halving of level 0 is shared out to the threads.
    WriteBytes("e.png", EncodePng(Ramp(1024, 512, true)));
    for (const std::string options : {"--quality exact", "--quality exact --srgb"}) {
        ASSERT_EQ(Tool("encode e.png --mipmaps -o e1.pvr -j 1 " + options).status, 0);
        ASSERT_EQ(Tool("encode e.png --mipmaps -o e7.pvr -j 7 " + options).status, 0);
        EXPECT_EQ(ReadBytes("e1.pvr"), ReadBytes("e7.pvr")) << options;
    }
    // The picture has alpha, so auto picks RGBA at 4 bpp, a format both decoders in the loop
    // accept.
    ASSERT_EQ(Tool("encode d.png -o d.pvr").status, 0);
    for (const char* decoder : {"hardware", "exact"}) {
        ASSERT_EQ(Tool(std::string("decode d.pvr -j 1 -o d1.png --decoder ") + decoder).status, 0);
        ASSERT_EQ(Tool(std::string("decode d.pvr -j 7 -o d7.png --decoder ") + decoder).status, 0);
        EXPECT_EQ(ReadBytes("d1.png"), ReadBytes("d7.png")) << decoder;
    }
}

// Sets up inputs that are broken in different ways, then runs one table of failing command lines.
// Status 1 goes with files that cannot be read, written or used, status 2 with a command line that
// is wrong in itself.
TEST_F(Cli, FailuresAreOneLineWithTheirStatusAndLeaveNoOutput)
{
    WriteBytes("good.png", EncodePng(Ramp(16, 16, false)));
    WriteBytes("small.png", EncodePng(Ramp(8, 8, false)));
    WriteBytes("wide.png", EncodePng(Ramp(24, 8, false)));
    WriteBytes("odd.png", EncodePng(Ramp(12, 12, false)));
    WriteBytes("bad.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
    const Bytes good = ReadBytes("good.png");
    // Cut in half, the file still starts with a valid PNG signature, so it must be reported as
    // unreadable and not, like bad.png, as no PNG at all.
    WriteBytes("cut.png", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    // A 2 bpp texture, for the cases where the exact decoder must refuse its format.
    ASSERT_EQ(Tool("encode good.png --format alpha2 -o a2.pvr").status, 0);
    // One level of 16 x 16 at 4 bpp: 128 bytes of data in a file of 195, the size named in the raw
    // decoding cases. Read as raw 32 x 8 at 2 bpp it would need 256 * 2 / 8 = 64 bytes, so it is
    // refused.
    ASSERT_EQ(Tool("encode good.png -o one.pvr").status, 0);
    // A file used as a folder in an output path, and below it a folder used as an output file:
    // both must fail when the output is written.
    WriteBytes("plain-file", Bytes{1});
    std::filesystem::create_directory("a-folder");
    std::filesystem::create_directory("sub");
    // Has the same base name as good.png, so with --out-dir both would become ./good.pvr.
    WriteBytes("sub/good.tga", MakeTga(Ramp(16, 16, false), false));
    // Existing outputs with known contents, to show that a failing run leaves an older file
    // untouched rather than emptied or deleted.
    WriteBytes("out.pvr", Bytes{'o', 'l', 'd'});
    WriteBytes("out.png", Bytes{'o', 'l', 'd'});

    const struct {
        const char* line;
        int status;
        const char* message;  // after "pvrtc: error: "
    } cases[] = {
        {"encode missing.png -o out.pvr", 1, "missing.png: cannot open file: No such file or directory"},
        {"encode bad.png -o out.pvr", 1, "bad.png: not a PNG file"},
        {"encode cut.png -o out.pvr", 1, "cut.png: not a readable PNG file"},
        {"encode wide.png -o out.pvr", 1, "wide.png: picture is 24 x 8; width and height must be powers of two from 1 to 32768"},
        {"encode odd.png -o out.pvr", 1, "odd.png: picture is 12 x 12; width and height must be powers of two"},
        {"encode good.png -o nowhere/out.pvr", 1, "nowhere/out.pvr: cannot create file: No such file or directory"},
        {"encode good.png -o plain-file/out.pvr", 1, "plain-file/out.pvr: cannot create file: Not a directory"},
        {"encode good.png -o a-folder --container raw", 1, "a-folder: cannot write file: Is a directory"},
        {"encode good.png -o good.png --container raw", 2, "good.png: is also an input"},
        {"encode good.png small.png -o out.pvr", 2, "-o names one output"},
        {"encode good.png sub/good.tga --out-dir .", 2, "./good.pvr: would be written from both good.png and sub/good.tga"},
        {"encode good.png -o out.pvr --format bogus", 2, "--format"},
        {"encode good.png -o out.pvr --frobnicate", 2, "--frobnicate"},
        {"encode good.png -o out.pvr --container ktx", 2, "--container"},
        {"encode good.png -o out.pvr -j 0", 2, "--threads"},
        {"encode good.png", 2, "give either -o OUTPUT or --out-dir DIR"},
        {"encode good.png -o out.png --container raw --preview ./out.png", 2, "./out.png: is both the output and the preview"},
        {"encode good.png -o out.pvr --preview out.bmp", 2, "out.bmp: cannot tell the picture type"},
        {"encode good.png -o out.pvr --quality bogus", 2, "--quality"},
        {"encode good.png -o out.pvr --quality exact --format rgba2 --preview out.png", 2,
         "--quality exact does not take --format rgba2; --quality exact takes --format auto, rgb, rgba, alpha4 or alpha2; "
         "--format rgba2 takes --quality fast, normal, high or best"},
        {"encode good.png small.png --out-dir . --format rgb2 --quality exact", 2, "--quality exact does not take --format rgb2"},
        {"encode good.png -o out.pvr --format alpha4 --srgb", 2, "--srgb"},
        {"decode a2.pvr -o out.png --decoder exact", 1,
         "a2.pvr: --decoder exact takes 4 bpp textures only; this one is PVRTC 2 bpp RGBA (--decoder hardware takes"},
        {"decode one.pvr -o out.png --decoder bogus", 2, "--decoder"},
        {"decode one.pvr --size 12 --format rgb -o out.png", 2, "--size 12: width and height must be powers of two"},
        {"decode one.pvr --size 16x0 --format rgb -o out.png", 2, "--size 16x0: width and height must be powers of two"},
        {"decode one.pvr --size 16x --format rgb -o out.png", 2, "--size 16x: give N or WxH, such as 256 or 512x128"},
        {"decode one.pvr --size 16 --format rgb3 -o out.png", 2, "--format"},
        {"decode one.pvr -o out.png --level 3", 1, "one.pvr: texture has 1 level(s); there is no level 3"},
        {"decode good.png -o out.png", 1, "good.png: not a PVR (version 3 or 2), KTX 1.1 or KTX 2.0 file"},
        {"decode one.pvr --size 16 --format rgb -o out.png", 1, "one.pvr: file is 195 bytes; raw PVRTC 4 bpp RGB"},
        {"decode one.pvr --size 32x8 --format rgba2 -o out.png", 1,
         "one.pvr: file is 195 bytes; raw PVRTC 2 bpp RGBA data of 32 x 8 is 64 bytes for one level"},
        {"decode one.pvr -o out.bmp", 2, "out.bmp: cannot tell the picture type"},
        {"decode one.pvr -o out.png --size 16", 2, "--format"},
        {"compare good.png small.png", 1, "small.png: pictures differ in size: 16 x 16 and 8 x 8"},
        {"compare good.png missing.png --diff out.png", 1, "missing.png: cannot open file"},
        {"compare a2.pvr good.png --decoder exact", 1, "a2.pvr: --decoder exact takes 4 bpp textures only"},
        {"info good.png", 1, "good.png: not a PVR (version 3 or 2), KTX 1.1 or KTX 2.0 file"},
        {"frobnicate x.png", 2, "unknown command frobnicate; the commands are encode, decode, compare and info"},
    };
    for (const auto& c : cases) {
        // Compares the folder's listing before and after; the old contents need the checks below,
        // since a listing of names would not show an overwritten file.
        ExpectFailure(c.line, c.status, c.message);
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        EXPECT_EQ(ReadBytes("out.pvr"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(ReadBytes("out.png"), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(std::filesystem::is_empty("a-folder"));
    }
}

// Output to an existing name is not always a plain replacement: a symbolic link must survive with
// its target rewritten, and a named pipe must receive the bytes and stay a pipe.
TEST_F(Cli, OutputsThroughLinksReplaceTheirTargetAndPipesAreWrittenInPlace)
{
    WriteBytes("in.png", EncodePng(Ramp(8, 8, false)));
    // Serves as the reference for both outputs below; 8 x 8 at 4 bpp makes 32 bytes.
    ASSERT_EQ(Tool("encode in.png -o expected.pvrtc").status, 0);
    WriteBytes("target.pvrtc", Bytes{'o', 'l', 'd'});
    std::filesystem::create_symlink("target.pvrtc", "link.pvrtc");
    ASSERT_EQ(Tool("encode in.png -o link.pvrtc").status, 0);
    // Replacing the path itself would have turned the link into an ordinary file and left the
    // target old.
    EXPECT_TRUE(std::filesystem::is_symlink("link.pvrtc"));
    EXPECT_EQ(ReadBytes("target.pvrtc"), ReadBytes("expected.pvrtc"));

    // The reading end is open before the tool writes, and the 32 bytes fit the pipe's buffer.
    ASSERT_EQ(mkfifo("pipe.pvrtc", 0600), 0);
    // Without O_NONBLOCK, opening a pipe for reading waits for a writer, and the writer is the
    // tool run later in this same thread, so the test would hang.
    const int reader = open("pipe.pvrtc", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome run = Tool("encode in.png -o pipe.pvrtc");
    EXPECT_EQ(run.status, 0) << run.err;
    // Twice the expected size, so that surplus bytes would be read too and make the comparison
    // fail.
    Bytes piped(64);
    const ssize_t count = read(reader, piped.data(), piped.size());
    close(reader);
    // read returns -1 on an error; taken as 0 it gives an empty result that fails the comparison,
    // while a cast of -1 would ask for an enormous vector.
    piped.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    EXPECT_EQ(piped, ReadBytes("expected.pvrtc"));
    EXPECT_EQ(std::filesystem::status("pipe.pvrtc").type(), std::filesystem::file_type::fifo);
}

// Failing files stand between and after good ones, so the batch has to go on past a failure, still
// write the good outputs and end with status 1.
TEST_F(Cli, BatchesReportEachFailureAndGoOn)
{
    WriteBytes("a.png", EncodePng(Ramp(16, 16, false)));
    WriteBytes("b.tga", MakeTga(Ramp(8, 8, true), false));
    // 12 is not a power of two, so the codec refuses this size.
    WriteBytes("c.png", EncodePng(Ramp(8, 12, false)));
    const Outcome run = Tool("encode a.png c.png b.tga missing.png --out-dir out --container ktx -j 3");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pvrtc: error: c.png: picture is 8 x 12"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pvrtc: error: missing.png: cannot open file"), std::string::npos) << run.err;
    // One line per failing file on the error stream and one per written file on the output stream,
    // and nothing else on either.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_EQ(run.err.find(" done"), std::string::npos) << "no progress line when not on a terminal";
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
    EXPECT_NE(run.out.find("b.tga -> out/b.ktx: PVRTC 4 bpp RGBA, 8 x 8, 1 level"), std::string::npos) << run.out;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator("out")) written.push_back(entry.path().filename());
    // The order of a directory listing is unspecified, so the names are sorted before they are
    // compared. The full list also shows that the failed files left nothing behind.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.ktx", "b.ktx"}));

    // The second argument makes the tool take its error stream for a terminal, the condition under
    // which it draws the progress line.
    const Outcome terminal = Tool("encode a.png b.tga --out-dir raw --container raw", true);
    EXPECT_EQ(terminal.status, 0);
    EXPECT_NE(terminal.err.find("] 100%  2 of 2 done"), std::string::npos) << terminal.err;
    EXPECT_TRUE(std::filesystem::exists("raw/a.pvrtc"));
    // Still claiming a terminal, so that -q is shown to silence the progress line as well as the
    // reports.
    const Outcome quiet = Tool("encode a.png b.tga --out-dir quiet -q", true);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
}

// Info prints a summary that reads alike for the containers, then the container's own header
// fields, indented by two spaces. The expected lines end in a newline so that a value cannot match
// the start of a longer one.
TEST_F(Cli, InfoPrintsTheContainersFields)
{
    WriteBytes("in.png", EncodePng(Ramp(16, 16, true)));
    ASSERT_EQ(Tool("encode in.png --mipmaps --srgb -o t.pvr").status, 0);
    ASSERT_EQ(Tool("encode in.png --format rgb -o t.ktx").status, 0);
    const Outcome pvr = Tool("info t.pvr");
    ASSERT_EQ(pvr.status, 0) << pvr.err;
    // The 256 bytes are 128 for level 0 and 32 for each of the four smaller levels. A word is 8
    // bytes: 4 x 4 words make 128, and the 1 x 1 level still takes 2 x 2 words, 32 bytes.
    for (const char* line : {"container: PVR version 3\n", "texture: PVRTC 4 bpp RGBA sRGB, 16 x 16, 5 levels, 256 bytes of data\n",
                             "format: PVRTC 4 bpp RGBA\n", "size: 16 x 16\n", "levels: 5\n",
                             "colour space: sRGB\n", "flags: none\n", "level 0: 16 x 16, 4 x 4 words, 128 bytes\n",
                             "level 4: 1 x 1, 2 x 2 words, 32 bytes\n",
                             "  pixel format: 3\n", "  colour space: 1\n", "  mip map count: 5\n"}) {
        EXPECT_NE(pvr.out.find(line), std::string::npos) << line << "in\n" << pvr.out;
    }
    const Outcome ktx = Tool("info t.ktx");
    ASSERT_EQ(ktx.status, 0) << ktx.err;
    // Without --srgb the summary says linear, and the internal format is the plain RGB 4 bpp one.
    for (const char* line : {"container: KTX 1.1\n", "format: PVRTC 4 bpp RGB\n", "levels: 1\n", "colour space: linear\n",
                             "  glInternalFormat: 0x00008C00\n", "  glBaseInternalFormat: 0x00001907\n"}) {
        EXPECT_NE(ktx.out.find(line), std::string::npos) << line << "in\n" << ktx.out;
    }
    // 2 bpp words are 8 x 4 pixels; from 16 x 4 down the levels are the 2 x 2-word tile.
    WriteBytes("wide.png", EncodePng(Ramp(64, 16, true)));
    ASSERT_EQ(Tool("encode wide.png --format rgba2 --mipmaps -o w.pvr").status, 0);
    const Outcome wide = Tool("info w.pvr");
    ASSERT_EQ(wide.status, 0) << wide.err;
    // 64 x 16 takes 256 bytes and 32 x 8 takes 64; the five levels from 16 x 4 down to 1 x 1 take
    // 32 each, 160 together, which makes 480.
    for (const char* line : {"texture: PVRTC 2 bpp RGBA, 64 x 16, 7 levels, 480 bytes of data\n", "size: 64 x 16\n",
                             "level 0: 64 x 16, 8 x 4 words, 256 bytes\n", "level 1: 32 x 8, 4 x 2 words, 64 bytes\n",
                             "level 2: 16 x 4, 2 x 2 words, 32 bytes\n", "level 6: 1 x 1, 2 x 2 words, 32 bytes\n",
                             "  pixel format: 1\n", "  height: 16\n", "  width: 64\n", "  mip map count: 7\n"}) {
        EXPECT_NE(wide.out.find(line), std::string::npos) << line << "in\n" << wide.out;
    }
}

// Uses two tiny pictures that differ in one value, so the printed figures can be worked out by
// hand, then checks that a texture is compared as its decoded picture.
TEST_F(Cli, CompareReportsTheFiguresAndWritesTheDifference)
{
    Picture a(2, 2, false);
    for (Pixel& p : a.pixels) p = Pixel(100, 100, 100, 255);
    Picture b = a;
    // The only difference: red is 104 instead of 100 in one of the four pixels. The two files also
    // differ in type, which must not matter.
    b.pixels[1].r = 104;
    WriteBytes("a.png", EncodePng(a));
    WriteBytes("b.tga", MakeTga(b, false));
    const Outcome run = Tool("compare a.png b.tga --diff d.png --diff-scale 10");
    ASSERT_EQ(run.status, 0) << run.err;
    // Red: one error of 4 in four values, MSE 4, PSNR 10 log10(65025 / 4).
    EXPECT_NE(run.out.find("size: 2 x 2\n"), std::string::npos) << run.out;
    // The squared error is 16, over four pixels 4; 10 log10(65025 / 4) is 42.1102, the root of 4
    // is 2.0000 and the largest single error is 4.
    EXPECT_NE(run.out.find("red                    42.1102     2.0000          4\n"), std::string::npos) << run.out;
    // Green has no error at all, so its PSNR is infinite and the other figures are zero.
    EXPECT_NE(run.out.find("green                      inf     0.0000          0\n"), std::string::npos) << run.out;
    EXPECT_EQ(Rgba(LoadPicture("d.png")), Rgba(DifferencePicture(a, b, 10)));

    // A texture compares as its decoded level 0.
    WriteBytes("big.png", EncodePng(Ramp(16, 16, true)));
    ASSERT_EQ(Tool("encode big.png -o big.ktx --preview big-preview.png").status, 0);
    // The preview is the hardware decoding and compare uses the same decoder unless told
    // otherwise, so the two must be identical.
    const Outcome texture = Tool("compare big.ktx big-preview.png");
    EXPECT_EQ(texture.status, 0) << texture.err;
    EXPECT_NE(texture.out.find("RGBA                       inf"), std::string::npos) << texture.out;
    // With --decoder exact, as the exact decoder shows it.
    ASSERT_EQ(Tool("decode big.ktx --decoder exact -o big-exact.png").status, 0);
    // The texture is now the second operand, so the decoder option must reach it there too.
    const Outcome exact = Tool("compare big-exact.png big.ktx --decoder exact");
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_NE(exact.out.find("RGBA                       inf"), std::string::npos) << exact.out;
}

// Goes through RunProgram instead of the in-process Tool, and needs no scratch folder since it
// writes no files.
TEST(Program, HelpVersionAndStatusesOfTheBuiltTool)
{
    const Outcome help = RunProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 success; 1 "), std::string::npos) << help.out;
    for (const char* command : {"encode", "decode", "compare", "info"}) {
        const Outcome commandHelp = RunProgram(std::string(command) + " --help");
        EXPECT_EQ(commandHelp.status, 0) << command;
        EXPECT_NE(commandHelp.out.find(std::string("Usage: pvrtc ") + command), std::string::npos) << commandHelp.out;
    }
    // The version macro is joined to the neighbouring literals at compile time, so it must itself
    // be a string literal.
    EXPECT_EQ(RunProgram("--version").out, "pvrtc " PVRTC_VERSION "\n");

    // A missing subcommand is a usage error, status 2, whereas a missing file further down is
    // status 1.
    const Outcome noCommand = RunProgram("");
    EXPECT_EQ(noCommand.status, 2);
    EXPECT_EQ(noCommand.err, "pvrtc: error: A subcommand is required (see pvrtc --help)\n");
    const Outcome missing = RunProgram("info /nonexistent/t.pvr");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pvrtc: error: /nonexistent/t.pvr: cannot open file: No such file or directory\n");
}

// A 32 x 16 picture with orientation 6 must come out as 16 x 32, and stay 32 x 16 with
// --ignore-exif. The data size cannot tell the two apart, as 512 pixels at 4 bpp are 256 bytes
// either way, so the whole report line is compared.
TEST_F(Cli, JpegInputIsTurnedByItsExifOrientationAndTheReportSaysSo)
{
    WriteBytes("turned.jpg", WithExifOrientation(MakeJpeg(32, 16, 1, Bytes(32 * 16, 100)), 6, false));
    const Outcome turned = Tool("encode turned.jpg -o turned.pvr");
    EXPECT_EQ(turned.status, 0) << turned.err;
    EXPECT_EQ(turned.out,
              "turned.jpg -> turned.pvr: PVRTC 4 bpp RGB, 16 x 32, 1 level, 256 bytes of data, turned upright by its "
              "Exif orientation 6 (rotated 90 degrees clockwise)\n");
    const Outcome kept = Tool("encode turned.jpg -o kept.pvr --ignore-exif");
    EXPECT_EQ(kept.out, "turned.jpg -> kept.pvr: PVRTC 4 bpp RGB, 32 x 16, 1 level, 256 bytes of data\n");
    // Compare refuses pictures of different sizes, so success here shows that it turns the JPEG
    // just as encode does, and leaves it alone under the same option.
    EXPECT_EQ(Tool("compare turned.jpg turned.pvr").status, 0);
    EXPECT_EQ(Tool("compare turned.jpg kept.pvr --ignore-exif").status, 0);
}

// Small files whose headers claim 32768 x 32768 pixels, and honest files over a --max-pixels
// limit, must be refused with status 1 by each command that reads them.
TEST_F(Cli, InputsThatDeclareMoreThanTheyHoldOrThanMaxPixelsAreRefusedByEveryCommand)
{
    WriteBytes("p.png", EncodePng(Ramp(16, 16, false)));
    ASSERT_EQ(Tool("encode p.png -o t.pvr").status, 0);
    // Just the declared size changes; the image data is still that of 16 x 16 pixels, too little
    // for the claim.
    WriteBytes("huge.png", WithPngSize(ReadBytes("p.png"), 32768, 32768));
    WriteBytes("huge.jpg", WithJpegSize(MakeJpeg(16, 16, 3, Bytes(16 * 16 * 3, 50)), 32768, 32768));
    Bytes texture = ReadBytes("t.pvr");
    for (const std::size_t at : {24, 28}) {  // height and width 32768
        // Little-endian 0x8000 is 32768. The upper two bytes of each field are already zero, since
        // the height and width were 16, so two bytes are enough.
        texture[at] = 0;
        texture[at + 1] = 0x80;
    }
    WriteBytes("huge.pvr", texture);
    // The limit of 255 is one below the 256 pixels of a 16 x 16 image. Compare appears with the
    // offending file in either place, so both of its inputs must be checked.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"encode huge.png -o out.pvr", "huge.png: declares 32768 x 32768 pixels, but its "},
        {"encode huge.jpg -o out.pvr", "huge.jpg: declares 32768 x 32768 pixels, but its "},
        {"compare huge.jpg p.png", "huge.jpg: declares 32768 x 32768 pixels, but its "},
        {"decode huge.pvr -o out.png", "huge.pvr: declares 32768 x 32768 pixels, but the file holds "},
        {"info huge.pvr", "huge.pvr: declares 32768 x 32768 pixels, but the file holds "},
        {"encode p.png -o out.pvr --max-pixels 255", "p.png: declares 16 x 16 pixels, more than --max-pixels 255"},
        {"decode t.pvr -o out.png --max-pixels 255", "t.pvr: declares 16 x 16 pixels, more than --max-pixels 255"},
        {"compare p.png t.pvr --max-pixels 255", "p.png: declares 16 x 16 pixels, more than --max-pixels 255"},
        {"compare t.pvr p.png --max-pixels 255", "t.pvr: declares 16 x 16 pixels, more than --max-pixels 255"},
        {"info t.pvr --max-pixels 255", "t.pvr: declares 16 x 16 pixels, more than --max-pixels 255"},
    };
    for (const auto& c : cases) ExpectFailure(c.line, 1, c.message);
    // Exactly 256 pixels pass: the limit is the largest count allowed, not the first one refused.
    EXPECT_EQ(Tool("decode t.pvr -o out.png --max-pixels 256").status, 0);
    // A limit of 0 is an invalid option value, hence status 2 and a message about the option
    // rather than the file.
    ExpectFailure("info t.pvr --max-pixels 0", 2, "--max-pixels");
}
