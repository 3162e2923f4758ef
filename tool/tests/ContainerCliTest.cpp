// The containers through the command line: orientation recorded by encode and
// honoured by decode, compare and --preview, files of other programs, KTX 2.0
// output and its supercompression, and what `info` prints, as lines and as
// JSON.
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>

#include "CliFixture.h"
#include "Json.h"
#include "KtxParse.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// Takes the picture by value, so the reversal works on a copy and the caller's picture keeps its
// columns. Applying it twice gives the original back, which the expectations below rely on to undo
// a stored mirroring.
Picture Mirrored(Picture picture)
{
    // The end of the row is reached by pointer arithmetic from its first pixel, since column
    // `width` is not a pixel of the row. This needs the pixels of one row to lie next to each
    // other in memory.
    for (int y = 0; y < picture.height; ++y) std::reverse(&picture.At(0, y), &picture.At(0, y) + picture.width);
    return picture;
}

// FlipRows works in place; the by-value parameter turns it into a function of the picture that can
// be nested, as in Flipped(Decoded(Flipped(picture))).
Picture Flipped(Picture picture)
{
    FlipRows(picture);
    return picture;
}

// A translucent picture that no flip or mirror leaves the same.
Picture Sample() { return Ramp(16, 8, true); }

// The hardware decoding of the codec's exact encoding of `picture`.
Picture Decoded(const Picture& picture)
{
    // Encodes and decodes at once, so the result carries the loss of the compression. Tests expect
    // this picture back from the tool, not the source, which a lossy format need not reproduce.
    return EntryDecode(EntryEncode(picture, Format::Rgba4Bpp, false), Format::Rgba4Bpp, picture.width,
                       picture.height, Ostrel::Decoder::Hardware);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Overwrites bytes without inserting any, so the file's length and the sizes and offsets recorded
// in it stay valid. The caller must keep `at` plus the new bytes within the file, as nothing here
// checks it.
Bytes Replaced(const Bytes& file, std::size_t at, const Bytes& bytes)
{
    Bytes out = file;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

}  // namespace

// Every container, with and without --flip-y: the data is the picture's
// rows in the order asked for, and decode, compare and --preview give the
// picture back the way up it was.
TEST_F(Cli, FlippedTexturesComeBackUprightFromEveryContainer)
{
    const Picture picture = Sample();
    WriteBytes("in.png", EncodePng(picture));
    // The last two rows are both KTX 2.0 and differ in supercompression; all four go through the
    // same expectations, so neither the container nor zstd may change the levels that are read
    // back.
    const struct {
        const char* output;
        const char* options;
    } containers[] = {{"t.pvr", ""}, {"t.ktx", ""}, {"t.ktx2", ""}, {"z.ktx2", " --supercompress zstd"}};
    for (const auto& container : containers) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(std::string(container.output) + container.options + (flip ? " --flip-y" : ""));
            const std::string flipOption = flip ? " --flip-y" : "";
            // The stored rows' decoding, turned back.
            const Picture upright = flip ? Flipped(Decoded(Flipped(picture))) : Decoded(picture);
            // The reference for compare is the decoded picture, not in.png. Against the source the
            // coding loss would show, while against this one the difference must be exactly
            // nothing, hence the "inf" expected below.
            WriteBytes("upright.png", EncodePng(upright));
            const Outcome encode = Tool(std::string("encode in.png --quality exact --format rgba -o ") +
                                        container.output + container.options + flipOption + " --preview preview.png");
            // An assertion that ends the test, because the steps that follow read the file this
            // command writes.
            ASSERT_EQ(encode.status, 0) << encode.err;
            const Texture texture = ReadContainer(ReadBytes(container.output));
            EXPECT_EQ(texture.orientation.bottomUp, flip);
            // Pins the stored data to the encoding of the rows in file order. For z.ktx2 it also
            // shows that ReadContainer hands out the levels already decompressed.
            EXPECT_EQ(texture.levels.at(0), EntryEncode(flip ? Flipped(picture) : picture, Format::Rgba4Bpp, false));

            // No orientation option is given here, so decode has just the file's record to go by
            // when it turns the rows.
            ASSERT_EQ(Tool(std::string("decode ") + container.output + " -o decoded.png").status, 0);
            EXPECT_EQ(Rgba(LoadPicture("decoded.png")), Rgba(upright));
            EXPECT_EQ(Rgba(LoadPicture("preview.png")), Rgba(upright));
            const Outcome compare = Tool(std::string("compare upright.png ") + container.output);
            ASSERT_EQ(compare.status, 0) << compare.err;
            EXPECT_TRUE(Contains(compare.out, "RGBA                       inf")) << compare.out;
            // decode --flip-y: the texture stores the bottom row first, whatever the file says.
            ASSERT_EQ(Tool(std::string("decode ") + container.output + " --flip-y -o told.png").status, 0);
            // The option replaces the record instead of adding to it. With a file that already
            // records bottom first, the result is still upright; with one that records top first,
            // the picture comes out upside down.
            EXPECT_EQ(Rgba(LoadPicture("told.png")), Rgba(flip ? upright : Flipped(upright)));
            const Outcome info = Tool(std::string("info ") + container.output);
            EXPECT_TRUE(Contains(info.out, std::string("orientation: first row at the ") + (flip ? "bottom" : "top") +
                                               ", first column at the left (recorded)\n"))
                << info.out;
        }
    }
}

// Files other programs write: their own orientation records, which the
// tool did not write but honours.
TEST_F(Cli, TexturesOfOtherProgramsDecodeUprightByTheirRecords)
{
    const Picture picture = Sample();
    WriteBytes("flipped.png", EncodePng(Flipped(picture)));
    WriteBytes("both.png", EncodePng(Mirrored(Flipped(picture))));
    // Encoded without --flip-y, so the tool takes these rows as top first and records them so,
    // although they are upside down. The records are rewritten below to tell the truth about the
    // data.
    ASSERT_EQ(Tool("encode flipped.png --quality exact --format rgba -o flipped.ktx").status, 0);
    ASSERT_EQ(Tool("encode flipped.png --quality exact --format rgba -o flipped.pvr").status, 0);
    ASSERT_EQ(Tool("encode both.png --quality exact --format rgba -o both.pvr").status, 0);
    const Bytes ktx = ReadBytes("flipped.ktx");
    const Bytes pvr = ReadBytes("flipped.pvr");
    // The tool's "S=r,T=d" in KTX 1.1's own spelling of the key, with a depth part; y 2 in PVR.
    const std::string entry("KTXOrientation\0S=r,T=u,R=i\0", 27);
    Bytes ktxFile;
    ktxFile.reserve(ktx.size() + 32);
    // Copies the 64-byte KTX header, replacing the low byte of the key/value size at offset 60: 4
    // bytes of entry length, 27 of entry and 1 of padding make 32. The three higher bytes are kept
    // from the tool's file and must be zero for the size to hold.
    for (std::size_t i = 0; i < 64; ++i) ktxFile.push_back(i == 60 ? 4 + 28 : ktx[i]);  // the entry padded to 32 bytes
    // The entry's own length, a little-endian 32-bit number, leaves out the padding: 27, then
    // three zero bytes.
    ktxFile.push_back(static_cast<unsigned char>(entry.size()));
    for (int i = 0; i < 3; ++i) ktxFile.push_back(0);
    for (const char c : entry) ktxFile.push_back(static_cast<unsigned char>(c));
    ktxFile.push_back(0);
    // Resumes at the image data, which drops the tool's own key/value entries. Otherwise its
    // top-first record would contradict the new one.
    for (std::size_t i = KtxDataOffset(ktx); i < ktx.size(); ++i) ktxFile.push_back(ktx[i]);
    WriteBytes("other.ktx", ktxFile);
    // The 52-byte header is followed by the orientation block, whose four-character code, key and
    // size take 12 bytes; the three bytes after them are the x, y and z directions.
    WriteBytes("other.pvr", Replaced(pvr, 52 + 12, {0, 2, 0}));
    // The x byte set to 1 says that columns run right to left, matching the mirrored pixels of
    // both.png.
    WriteBytes("mirrored.pvr", Replaced(ReadBytes("both.pvr"), 52 + 12, {1, 2, 0}));

    // A KTX 2.0 file as another program writes it: no channels key (so RGBA), the 2.0 spelling "ru".
    const Bytes data = EntryEncode(Flipped(picture), Format::Rgba4Bpp, false);
    const std::vector<std::string> settings = {"vkFormat=1000054001", "width=16", "height=8", "transfer=1", "block=4x4",
                                               "kv:KTXorientation=ru"};
    std::vector<std::string> plain = settings;
    plain.push_back("scheme=0");
    // A level is given as its stored bytes in hex, then its size before compression. Without
    // supercompression both describe the same bytes.
    plain.push_back("level=" + Hex(data) + ":" + std::to_string(data.size()));
    WriteWithKtxParse(Path("other.ktx2"), plain);
    Bytes compressed(ZSTD_compressBound(data.size()));
    // The buffer starts at zstd's worst-case size, so the output fits, and is then cut to the size
    // ZSTD_compress returns. Without the cut, unused bytes would end up in the level.
    compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), data.data(), data.size(), 3));
    std::vector<std::string> zstd = settings;
    zstd.push_back("scheme=2");
    // The number after the colon is still the size of the uncompressed data, which a reader needs
    // to check or allocate the output.
    zstd.push_back("level=" + Hex(compressed) + ":" + std::to_string(data.size()));
    WriteWithKtxParse(Path("other-zstd.ktx2"), zstd);

    const Picture upright = Flipped(Decoded(Flipped(picture)));
    // Undoes both changes on the decoded picture. Flip and mirror are each their own inverse and
    // can be applied in either order.
    const Picture mirroredUpright = Mirrored(Flipped(Decoded(Mirrored(Flipped(picture)))));
    for (const char* file : {"other.ktx", "other.pvr", "mirrored.pvr", "other.ktx2", "other-zstd.ktx2"}) {
        SCOPED_TRACE(file);
        // mirrored.pvr alone holds mirrored data; the other four files store the same encoding of
        // the flipped picture and share one expectation.
        const Picture& expected = std::string(file) == "mirrored.pvr" ? mirroredUpright : upright;
        WriteBytes("upright.png", EncodePng(expected));
        const Outcome decode = Tool(std::string("decode ") + file + " -o decoded.png");
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(Rgba(LoadPicture("decoded.png")), Rgba(expected));
        // The container comes first here and second in the test above, so compare is exercised
        // with the texture on either side.
        const Outcome compare = Tool(std::string("compare ") + file + " upright.png");
        ASSERT_EQ(compare.status, 0) << compare.err;
        EXPECT_TRUE(Contains(compare.out, "RGBA                       inf")) << compare.out;
        const Outcome info = Tool(std::string("info ") + file);
        EXPECT_TRUE(Contains(info.out, "format: PVRTC 4 bpp RGBA\n")) << info.out;
        EXPECT_TRUE(Contains(info.out, "(recorded)\n")) << info.out;
    }
    // Without the records, the same data decodes the way it is stored.
    ASSERT_EQ(Tool("decode flipped.ktx -o stored.png").status, 0);
    // The control for the loop above: flipped.ktx holds the same levels as other.ktx but records
    // top first, so its rows must come out as stored.
    EXPECT_EQ(Rgba(LoadPicture("stored.png")), Rgba(Flipped(upright)));
}

TEST_F(Cli, Ktx2OutputAndSupercompressionThroughTheCommandLine)
{
    WriteBytes("a.png", EncodePng(Ramp(32, 16, true)));
    // Neither picture is given a format. The translucent one is expected as RGBA and this opaque
    // one as RGB, so the batch also checks the choice made for each input.
    WriteBytes("b.png", EncodePng(Ramp(8, 8, false)));
    ASSERT_EQ(Tool("encode a.png --mipmaps -o a.pvr").status, 0);
    // The full mipmap chain of 32 x 16 runs 32, 16, 8, 4, 2, 1 in width, which gives the 6 levels
    // expected below; the height stays at 1 once it gets there.
    const Outcome batch = Tool("encode a.png b.png --mipmaps --out-dir out --container ktx2 --supercompress zstd --zstd-level 19");
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(Contains(batch.out, "a.png -> out/a.ktx2: PVRTC 4 bpp RGBA, 32 x 16, 6 levels")) << batch.out;
    // The same levels as the PVR file's, however stored.
    EXPECT_EQ(ReadContainer(ReadBytes("out/a.ktx2")).levels, ReadContainer(ReadBytes("a.pvr")).levels);
    const Texture b = ReadContainer(ReadBytes("out/b.ktx2"));
    EXPECT_EQ(b.format, Format::Rgb4Bpp);
    // The scheme is read from the file's header because ReadContainer returns decompressed levels,
    // which would look the same had nothing been compressed.
    const Ktx2Parsed parsed = ReadWithKtxParse(Path("out/a.ktx2"));
    EXPECT_EQ(parsed.Number("supercompressionScheme"), 2u);

    // Each row holds a command line, its exit status and a part of the message on the error
    // stream. The zstd levels 23 and 0 lie just outside the range 1 to 22.
    const struct {
        const char* line;
        int status;
        const char* message;
    } refusals[] = {
        {"encode a.png -o a.ktx --supercompress zstd", 2, "a.ktx: --supercompress: only KTX 2.0 files (.ktx2) are supercompressed"},
        {"encode a.png b.png --out-dir o --supercompress zstd", 2, "--supercompress: only KTX 2.0 files"},
        {"encode a.png -o a.ktx2 --supercompress zlib", 2, "--supercompress"},
        {"encode a.png -o a.ktx2 --supercompress zstd --zstd-level 23", 2, "--zstd-level"},
        {"encode a.png -o a.ktx2 --supercompress zstd --zstd-level 0", 2, "--zstd-level"},
        {"encode a.png -o x.bin --container ktx3", 2, "--container"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.line);
        const Outcome run = Tool(c.line);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_FALSE(std::filesystem::exists("a.ktx2") || std::filesystem::exists("a.ktx") || std::filesystem::exists("o"));
    }
}

// Each item of `info`, for files holding every kind of record.
TEST_F(Cli, InfoPrintsEveryRecordAndTheSameFiguresAsJson)
{
    WriteBytes("in.png", EncodePng(Ramp(16, 16, true)));
    ASSERT_EQ(Tool("encode in.png --mipmaps --flip-y --premultiply -o t.pvr").status, 0);
    ASSERT_EQ(Tool("encode in.png --flip-y --premultiply --srgb -o t.ktx").status, 0);
    ASSERT_EQ(Tool("encode in.png --format rgb2 --mipmaps --supercompress zstd -o z.ktx2").status, 0);
    // Another program's records: a binary key/value entry, a cube map order and an unknown block.
    const Bytes ktx = ReadBytes("t.ktx");
    Bytes other(ktx.begin(), ktx.begin() + 64);
    // One complete entry: length 8, the key "bin" with its NUL, and a 4-byte value that is not
    // text. At 12 bytes it is already a multiple of 4 and needs no padding.
    const Bytes extra = {8, 0, 0, 0, 'b', 'i', 'n', 0, 0, 1, 2, 0xFF};
    // The header's total must grow with the entry, or a reader would take the new bytes for image
    // data. The three entries of t.ktx take 28, 28 and 36 bytes, so 92 becomes 104; a sum above
    // 255 would not fit the one byte written.
    other[60] = static_cast<unsigned char>(U32At(ktx, 60) + extra.size());
    other.insert(other.end(), ktx.begin() + 64, ktx.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(ktx)));
    other.insert(other.end(), extra.begin(), extra.end());
    other.insert(other.end(), ktx.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(ktx)), ktx.end());
    WriteBytes("other.ktx", other);
    const Bytes pvr = ReadBytes("t.pvr");
    // Two blocks, each with a 12-byte head of code, key and data size: 12 + 6 and 12 + 2 bytes, 32
    // together. With the 15 already in t.pvr, the metadata size at offset 48 becomes 47.
    const Bytes blocks = {'P', 'V', 'R', 3, 2, 0, 0, 0, 6, 0, 0, 0, 'X', 'x', 'Y', 'y', 'Z', 'z',
                          'A', 'B', 'C', 1, 9, 0, 0, 0, 2, 0, 0, 0, 7, 0x80};
    Bytes otherPvr(pvr.begin(), pvr.begin() + 52);
    otherPvr[48] = static_cast<unsigned char>(U32At(pvr, 48) + blocks.size());
    // The new blocks go in front of the existing one, so `info` must list key 3 last and the
    // reader must step over an unknown block to find the orientation.
    otherPvr.insert(otherPvr.end(), blocks.begin(), blocks.end());
    otherPvr.insert(otherPvr.end(), pvr.begin() + 52, pvr.end());
    WriteBytes("other.pvr", otherPvr);

    // The strings are sought as parts of the output. Those spanning several lines also fix the
    // order of the records and that nothing stands between them. Byte counts of text values
    // include the closing NUL, so "rd" is 3 bytes.
    const struct {
        const char* file;
        std::vector<std::string> lines;
    } cases[] = {
        {"t.pvr",
         {"container: PVR version 3\n", "flags: premultiplied alpha\n",
          "orientation: first row at the bottom, first column at the left (recorded)\n", "metadata:\n",
          "  PVR\\x03 key 3, 3 bytes: orientation: first row at the bottom, first column at the left\n",
          "  flags: 0x00000002\n", "  metadata size: 15\n"}},
        {"other.pvr",
         {"metadata:\n  PVR\\x03 key 2, 6 bytes: XxYyZz\n  ABC\\x01 key 9, 2 bytes\n"
          "  PVR\\x03 key 3, 3 bytes: orientation: first row at the bottom, first column at the left\n"}},
        {"t.ktx",
         {"container: KTX 1.1\n", "colour space: sRGB\n", "flags: premultiplied alpha\n",
          "key/value data:\n  KTXorientation, 8 bytes: S=r,T=u\n  KTXOrientation, 8 bytes: S=r,T=u\n"
          "  pvrtc.premultipliedAlpha, 5 bytes: true\n"}},
        {"other.ktx", {"  pvrtc.premultipliedAlpha, 5 bytes: true\n  bin, 4 bytes\n"}},
        {"z.ktx2",
         {"container: KTX 2.0\n", "format: PVRTC 2 bpp RGB\n", "flags: none\n",
          "orientation: first row at the top, first column at the left (recorded)\n", "supercompression: zstd\n",
          "  supercompressionScheme: 2\n", "  DFD colorModel: 161\n", "  DFD texelBlockDimension0: 7\n",
          "key/value data:\n  KTXorientation, 3 bytes: rd\n  KTXwriter, " +
              std::to_string(std::string("pvrtc " PVRTC_VERSION).size() + 1) + " bytes: pvrtc " PVRTC_VERSION +
              "\n  pvrtc.channels, 4 bytes: RGB\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome text = Tool(std::string("info ") + c.file);
        ASSERT_EQ(text.status, 0) << text.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(Contains(text.out, line)) << line << "in\n" << text.out;

        // The JSON form, parsed by node, holds the text form's figures.
        const Outcome json = Tool(std::string("info --json ") + c.file);
        ASSERT_EQ(json.status, 0) << json.err;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is parsed on the next line.
        std::ofstream(Path("info.json")) << json.out;
        // Nested members become dotted names such as "levels.0.width", and strings keep their
        // quotes, so a number and a string of the same digits stay distinct. A name that is absent
        // makes at() throw and fails the test.
        const std::map<std::string, std::string> values = ParsedJson(Path("info.json"));
        ContainerDetails details;
        const Texture texture = ReadContainer(ReadBytes(c.file), &details);
        // Adds quotes without escaping, which suffices for plain names; values that may hold
        // control characters are compared through JsonString instead.
        const auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
        EXPECT_EQ(values.at("file"), quoted(c.file));
        EXPECT_EQ(values.at("container"), quoted(ContainerName(details.container)));
        EXPECT_TRUE(Contains(text.out, "texture: " + values.at("texture").substr(1, values.at("texture").size() - 2)));
        EXPECT_EQ(values.at("format"), quoted(FormatName(texture.format)));
        EXPECT_EQ(values.at("width"), std::to_string(texture.width));
        EXPECT_EQ(values.at("height"), std::to_string(texture.height));
        EXPECT_EQ(values.at("levelCount"), std::to_string(texture.levels.size()));
        EXPECT_EQ(values.at("colourSpace"), texture.srgb ? "\"sRGB\"" : "\"linear\"");
        EXPECT_EQ(values.at("premultiplied"), texture.premultiplied ? "true" : "false");
        EXPECT_EQ(values.at("orientation.firstRow"), texture.orientation.bottomUp ? "\"bottom\"" : "\"top\"");
        EXPECT_EQ(values.at("orientation.recorded"), "true");
        EXPECT_EQ(values.at("supercompression"), quoted(SupercompressionName(details.supercompression)));
        for (std::size_t level = 0; level < texture.levels.size(); ++level) {
            const std::string at = "levels." + std::to_string(level) + ".";
            // The text line is rebuilt from the JSON figures, so the two forms are checked against
            // each other and not just each against the file.
            const std::string line = "level " + std::to_string(level) + ": " + values.at(at + "width") + " x " +
                                     values.at(at + "height") + ", " + values.at(at + "wordsX") + " x " +
                                     values.at(at + "wordsY") + " words, " + values.at(at + "bytes") + " bytes";
            // Without supercompression the line ends after the byte count; with it, more text must
            // follow on the same line.
            EXPECT_TRUE(Contains(text.out, line + (details.supercompression == Supercompression::NONE ? "\n" : ", ")))
                << line;
            EXPECT_EQ(values.at(at + "storedBytes"), std::to_string(details.storedBytes[level]));
        }
        for (const auto& [name, value] : details.fields) {
            const std::string& json = values.at("header." + name);
            // The fields are held as text, while JSON may show them as bare numbers or as strings,
            // so either form is accepted.
            EXPECT_TRUE(json == value || json == quoted(value)) << name << ": " << json << " and " << value;
        }
        for (std::size_t i = 0; i < details.keyValues.size(); ++i) {
            const std::string at = "keyValues." + std::to_string(i) + ".";
            EXPECT_EQ(values.at(at + "key"), quoted(details.keyValues[i].key));
            EXPECT_EQ(values.at(at + "bytes"), std::to_string(details.keyValues[i].value.size()));
            const std::optional<std::string> valueText = ValueText(details.keyValues[i].value);
            // A value that is not text, like that of "bin", must have no "value" member at all,
            // while its key and byte count are still reported.
            EXPECT_EQ(values.count(at + "value") > 0, valueText.has_value());
            if (valueText) {
                EXPECT_EQ(values.at(at + "value"), JsonString(*valueText));
            }
        }
        for (std::size_t i = 0; i < details.metadata.size(); ++i) {
            const std::string at = "metadata." + std::to_string(i) + ".";
            const MetadataBlock& block = details.metadata[i];
            // The code can hold an unprintable byte, such as the 3 that ends the PVR one, so the
            // expected string needs JSON escaping.
            EXPECT_EQ(values.at(at + "fourCC"), JsonString(FourCCText(block.fourCC)));
            EXPECT_EQ(values.at(at + "key"), std::to_string(block.key));
            EXPECT_EQ(values.at(at + "bytes"), std::to_string(block.data.size()));
            const std::optional<std::string> described = DescribeBlock(block);
            // A block that DescribeBlock has no description for, such as the ABC one, must
            // likewise lack the member instead of carrying an empty one.
            EXPECT_EQ(values.count(at + "value") > 0, described.has_value());
            if (described) {
                EXPECT_EQ(values.at(at + "value"), JsonString(*described));
            }
        }
    }
}
