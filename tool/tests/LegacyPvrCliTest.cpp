// PVR version 2 files and .pvr.gz / .pvr.ccz files through the command line:
// written by --container pvr2 and by the output's name, and taken by info,
// decode and compare as the same texture in a PVR version 3 file is.
#include <gtest/gtest.h>

#include "CliFixture.h"
#include "KtxParse.h"
#include "PngIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// An empty `part` is found at position 0, so this would then be true for any text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after each hit, not after its end, so matches that overlap all
// count: " inf inf " holds " inf " twice, sharing the middle space. This matters for columns
// separated by a single space.
int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

// Encodes the picture once to v3.pvr and again, with the same options, into each form of the file,
// so that the container and its compression are the only intended difference. The version 3 file
// is the reference for the decoded pictures and for compare; info is checked against the table.
TEST_F(Cli, LegacyAndCompressedPvrFilesDecodeAsVersion3Does)
{
    // 32 x 16 halves down to 1 x 1 in six levels, 0 to 5, which the level numbers and the level
    // count below rely on.
    WriteBytes("in.png", EncodePng(Ramp(32, 16, true)));
    const struct {
        // The first word is the file name, which the later commands need alone. The upper case
        // name checks that the endings are recognised in either case, and the names without
        // --container expect version 3.
        const char* output;  // and its options
        const char* container;
        // Null for a file that is not compressed: info then prints no compression line, while its
        // JSON says "none".
        const char* compression;
    } files[] = {
        {"t.pvr --container pvr2", "PVR version 2", nullptr},
        {"t.pvr.gz --container pvr2", "PVR version 2", "gzip"},
        {"t.pvr.ccz --container pvr2", "PVR version 2", "CCZ"},
        {"T.PVR.GZ", "PVR version 3", "gzip"},
        {"t3.pvr.ccz", "PVR version 3", "CCZ"},
    };
    for (const char* format : {"rgb", "rgba", "rgb2", "rgba2"}) {
        for (const bool flipped : {false, true}) {
            const std::string options = std::string(" --quality fast --mipmaps --format ") + format + (flipped ? " --flip-y" : "");
            SCOPED_TRACE(options);
            // A failed encode ends the test here, since everything below would otherwise read a
            // v3.pvr that is missing or left from the previous options.
            ASSERT_EQ(Tool("encode in.png -o v3.pvr" + options).status, 0);
            for (const auto& file : files) {
                SCOPED_TRACE(file.output);
                const std::string name = Words(file.output)[0];
                ASSERT_EQ(Tool(std::string("encode in.png -o ") + file.output + options).status, 0);
                // The two ends of the chain, 32 x 16 and 1 x 1: a wrong offset or size in an
                // earlier level shows up in the last one.
                for (const int level : {0, 5}) {
                    const std::string picked = " --level " + std::to_string(level);
                    ASSERT_EQ(Tool("decode v3.pvr -o v3.png" + picked).status, 0);
                    const Outcome decoded = Tool("decode " + name + " -o out.png" + picked);
                    ASSERT_EQ(decoded.status, 0) << decoded.err;
                    EXPECT_EQ(ReadBytes("out.png"), ReadBytes("v3.png")) << "level " << level;
                }
                const Outcome compared = Tool("compare v3.pvr " + name);
                EXPECT_EQ(compared.status, 0) << compared.err;
                EXPECT_EQ(Occurrences(compared.out, " inf "), 7) << compared.out;  // every row identical
                const Outcome info = Tool("info " + name);
                EXPECT_TRUE(Contains(info.out, std::string("container: ") + file.container + "\n")) << info.out;
                // Compares two truths, so a compression line on a plain file fails just as a
                // missing one on a compressed file does.
                EXPECT_EQ(Contains(info.out, "compression: "), file.compression != nullptr) << info.out;
                if (file.compression != nullptr) {
                    // The byte count is the file's size on disk, thus the compressed size and not
                    // that of the PVR data inside.
                    EXPECT_TRUE(Contains(info.out, std::string("compression: ") + file.compression + ", " +
                                                       std::to_string(ReadBytes(name).size()) + " bytes\n"))
                        << info.out;
                }
                EXPECT_TRUE(Contains(info.out, "levels: 6\n")) << info.out;
                const Outcome json = Tool("info --json " + name);
                // ParsedJson takes a path, so the output goes through a file first.
                WriteBytes("info.json", Bytes(json.out.begin(), json.out.end()));
                const std::map<std::string, std::string> values = ParsedJson("info.json");
                // ParsedJson keeps values as JSON text, hence the quotes around the expected
                // string. A missing key makes at() throw, which gtest reports as a failure of this
                // test.
                EXPECT_EQ(values.at("compression"), "\"" + std::string(file.compression ? file.compression : "none") + "\"");
                EXPECT_EQ(values.at("container"), "\"" + std::string(file.container) + "\"");
            }
        }
    }
}

// Checks that the faces stay in order, which a version 2 file stores differently from the texture
// in memory: the six faces are made distinct, and each is decoded and compared on its own.
TEST_F(Cli, LegacyCubeMapsDecodeFaceByFaceAsVersion3Does)
{
    // Each name is added with a space before it, so the list can follow "encode" directly.
    std::string faces;
    for (int face = 0; face < 6; ++face) {
        const std::string name = "face" + std::to_string(face) + ".png";
        Picture picture = Ramp(16, 16, face % 3 == 0);
        // Gives each face its own green: the masks are 0, 40, 80, 120, 160 and 200, all within a
        // byte, so a swapped pair of faces cannot compare equal.
        for (Pixel& pixel : picture.pixels) pixel.g = static_cast<unsigned char>(pixel.g ^ (face * 40));
        WriteBytes(name, EncodePng(picture));
        faces += " " + name;
    }
    ASSERT_EQ(Tool("encode" + faces + " --cubemap --mipmaps --quality fast -o v3.pvr").status, 0);
    // Level 1 is 8 x 8. Reading it requires skipping the right number of bytes within each face,
    // which level 0 of the first face would not show.
    ASSERT_EQ(Tool("decode v3.pvr -o v3.png --level 1").status, 0);
    for (const char* output : {"cube.pvr --container pvr2", "cube.pvr.gz --container pvr2", "cube.pvr.ccz --container pvr2"}) {
        SCOPED_TRACE(output);
        const std::string name = Words(output)[0];
        ASSERT_EQ(Tool("encode" + faces + " --cubemap --mipmaps --quality fast -o " + output).status, 0);
        EXPECT_TRUE(Contains(Tool("info " + name).out, "cube map, 5 levels"));
        ASSERT_EQ(Tool("decode " + name + " -o out.png --level 1").status, 0);
        for (int face = 0; face < 6; ++face) {
            // Decoding a cube map writes one picture per face, with the face and layer put before
            // the extension: out.png becomes out.face0.layer0.png and so on.
            const std::string suffix = ".face" + std::to_string(face) + ".layer0.png";
            // The pictures, not the PNG bytes: the fast deflate does not
            // always give the same bytes for the same rows.
            EXPECT_EQ(Rgba(DecodePng(ReadBytes("out" + suffix))), Rgba(DecodePng(ReadBytes("v3" + suffix))))
                << "face " << face;
        }
    }
    ExpectFailure("encode" + faces + " --array -o array.pvr --container pvr2", 2,
                  "--array: PVR version 2 files hold no arrays, a cube map at most");
}

// In the table, status 2 goes with options or output names that cannot be met, and status 1 with
// input files that cannot be used.
TEST_F(Cli, LegacyAndCompressedOutputsAndInputsAreRefusedWithTheReason)
{
    WriteBytes("in.png", EncodePng(Ramp(16, 16, false)));
    ASSERT_EQ(Tool("encode in.png -o good.pvr.gz").status, 0);
    Bytes cut = ReadBytes("good.pvr.gz");
    // A gzip file ends in 8 bytes of checksum and length, so cutting 9 also takes the last byte of
    // the compressed data.
    cut.resize(cut.size() - 9);
    WriteBytes("cut.pvr.gz", cut);
    ASSERT_EQ(Tool("encode in.png -o good.pvr --container pvr2").status, 0);
    Bytes lying = ReadBytes("good.pvr");
    // The low byte of the little endian mip count. 7 levels below the top make 8 in all, while 16
    // x 16 allows only 5 (16, 8, 4, 2, 1).
    lying[12] = 7;  // mip levels below the top one
    WriteBytes("lying.pvr", lying);
    const struct {
        // The pixel limits of 255 are one less than the 16 x 16 = 256 pixels of the files, so they
        // test the exact edge.
        const char* line;
        int status;
        const char* message;
    } cases[] = {
        {"encode in.png -o out.ktx.gz", 2, "out.ktx.gz: the name says no texture container"},
        {"encode in.png -o out.gz", 2, "out.gz: the name says no texture container"},
        {"encode in.png -o out.pvr.gz --container ktx", 2, "the name says PVR version 3, --container says KTX 1.1"},
        {"encode in.png -o out.pvr --container pvr2 --srgb", 2, "out.pvr: --srgb: PVR version 2 files cannot record it"},
        {"encode in.png -o out.pvr --container pvr2 --format rgba --premultiply", 2, "--premultiply: PVR version 2"},
        {"decode cut.pvr.gz -o out.png", 1, "cut.pvr.gz: gzip data ends early"},
        {"info lying.pvr", 1, "lying.pvr: 8 mip levels are more than a 16 x 16 texture has"},
        {"compare in.png cut.pvr.gz", 1, "cut.pvr.gz: gzip data ends early"},
        // The size its header declares is checked before the rest is decompressed.
        {"info good.pvr.gz --max-pixels 255", 1, "good.pvr.gz: declares 16 x 16 pixels, more than --max-pixels 255"},
        {"decode good.pvr -o out.png --max-pixels 255", 1, "good.pvr: declares 16 x 16 pixels, more than --max-pixels"},
    };
    for (const auto& c : cases) ExpectFailure(c.line, c.status, c.message);
}
