// pvrtc-roundtrip, convert-test and make-samples run as programs in a fresh
// folder. Every file they write is compared byte for byte with a file built
// here from the library's own encoder and decoder output for the same pixels,
// and convert-test's console transcript and exit status are compared whole.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "ScratchDir.h"
#include "tests/support/TgaFiles.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

namespace {

namespace fs = std::filesystem;
using TgaFiles::Bytes;
using TgaFiles::Layout;
using Names = std::set<std::string>;

// The paths come from macros set outside this source. They have to be absolute, because RunProgram
// changes directory before it starts the program. The tests tell the programs apart by comparing
// these pointers, not the text, so pass the constants themselves to ExpectGoodRun and never a copy
// of the string.
const char* const ROUNDTRIP = PVRTC_ROUNDTRIP_PROGRAM;
const char* const CONVERT_TEST = PVRTC_CONVERT_TEST_PROGRAM;
const char* const MAKE_SAMPLES = PVRTC_MAKE_SAMPLES_PROGRAM;

// A square picture, bottom row first (the order of the files written here).
struct Picture {
    // The side is both width and height, the depth is in bits per pixel, and pixels holds side *
    // side * depth / 8 bytes without row padding.
    int side;
    int depth;
    Bytes pixels;
};

Picture Noise(int side, int depth, unsigned int seed)
{
    // The cast comes first so that the whole product is worked out in size_t. A side of 16 at 24
    // bits gives 16 * 16 * 24 / 8 = 768 bytes.
    return Picture{side, depth, TgaFiles::Pattern(static_cast<std::size_t>(side) * side * depth / 8, seed)};
}

Bytes PlainFile(const Picture& picture)
{
    return TgaFiles::PlainFile(picture.side, picture.side, picture.depth, picture.pixels);
}

// What the library makes of the picture: 24-bit pictures through the opaque
// encoder, 32-bit ones through the RGBA encoder, as both programs do.
Bytes LibraryPvrtc(const Picture& picture)
{
    // 4 bits a pixel make half a byte each: a side of 16 needs 128 bytes, a side of 256 needs
    // 32768.
    Bytes data(static_cast<std::size_t>(picture.side) * picture.side / 2, 0);
    if (picture.depth == 24) {
        Ostrel::RgbBitmap bitmap(picture.side, picture.side);
        // The bytes go in exactly as the file stores them, with no row flip and no channel swap.
        // The programs must hand the encoder the same order, or their output will not match byte
        // for byte.
        std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.data);
        Ostrel::PvrTcEncoder::EncodeRgb4Bpp(data.data(), bitmap);
    } else {
        Ostrel::RgbaBitmap bitmap(picture.side, picture.side);
        std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.data);
        Ostrel::PvrTcEncoder::EncodeRgba4Bpp(data.data(), bitmap);
    }
    return data;
}

Bytes LibraryAfterFile(const Picture& picture)
{
    const Bytes data = LibraryPvrtc(picture);
    // The decoder writes through a bare pointer, so the buffer gets its full size here, the same
    // as the source's since side and depth are unchanged.
    Picture after{picture.side, picture.depth, Bytes(picture.pixels.size())};
    const Ostrel::Point2<int> size(picture.side, picture.side);
    if (picture.depth == 24) {
        // The cast lays colour structs over plain bytes. It holds only while ColorRgb is 3 bytes
        // and ColorRgba 4, without padding.
        Ostrel::PvrTcDecoder::DecodeRgb4Bpp(reinterpret_cast<Ostrel::ColorRgb<unsigned char>*>(after.pixels.data()),
                                            size, data.data());
    } else {
        Ostrel::PvrTcDecoder::DecodeRgba4Bpp(
            reinterpret_cast<Ostrel::ColorRgba<unsigned char>*>(after.pixels.data()), size, data.data());
    }
    return PlainFile(after);
}

// convert-test's lines for one picture that goes through.
std::string Transcript(int depth)
{
    // The text is compared whole, so an extra or reordered line in the program fails the tests.
    // The two warnings belong to 24-bit pictures alone, and "here!" to 32-bit ones.
    if (depth == 24) {
        return "loaded\n"
               "fmt: 32849  bpp: 24\n"
               "Warning, source image has no alpha, no alpha in output\n"
               "Warning, input may contain alpha which is being dropped in output\n"
               "after fmt: 32849  bpp: 24\n";
    }
    return "loaded\n"
           "fmt: 32856  bpp: 32\n"
           "here!\n"
           "after fmt: 32856  bpp: 32\n";
}

void Put(const fs::path& folder, const char* name, const Bytes& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before a program is started on it.
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
}

Bytes Get(const fs::path& folder, const std::string& name)
{
    // A file that cannot be opened reads as empty. A missing output therefore shows up as a
    // mismatch with the expected bytes and not as an error here. The stream buffer iterators take
    // every byte, white space included.
    std::ifstream in(folder / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Names Files(const fs::path& folder)
{
    // A set, because a directory is listed in no fixed order; two folders compare equal whenever
    // they hold the same names.
    Names names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// The first set is taken by value and added to, which leaves the shared constants below untouched
// and lets calls be nested.
Names With(Names names, const Names& more)
{
    names.insert(more.begin(), more.end());
    return names;
}

// Both programs write the before and after pictures; the .pvr names are kept apart because only
// convert-test writes those.
const Names GLOBE_OUTPUTS{"globe_before.tga", "globe_after.tga"};
const Names ALPHA_OUTPUTS{"alpha_before.tga", "alpha_after.tga"};
const Names GLOBE_PVR{"globe_after.tga.pvr"};
const Names ALPHA_PVR{"alpha_after.tga.pvr"};

struct Result {
    // The exit status from 0 to 255, or -1 when the command did not end by an ordinary exit.
    int status;
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path)
{
    const Bytes bytes = Get(path.parent_path(), path.filename());
    return std::string(bytes.begin(), bytes.end());
}

// Runs program with folder as working directory; its output is captured
// outside the folder so that the folder holds only what the program wrote.
Result RunProgram(const char* program, const fs::path& folder)
{
    // The captures lie beside the folder: output for "work" goes to "work.out" and "work.err". A
    // second run in the same folder overwrites them.
    const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
    const fs::path err = folder.parent_path() / (folder.filename().string() + ".err");
    // The quotes let paths contain spaces, though not a single quote. The program runs only if cd
    // succeeds, so it cannot drop files into the test's own working directory. The redirections
    // belong to the program alone.
    const std::string command =
        "cd '" + folder.string() + "' && '" + program + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    // std::system gives a wait status, not an exit code, so it has to be unpacked before it can be
    // compared with 0, 1 or 255.
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

fs::path MakeFolder(const ScratchDir& scratch, const char* name)
{
    const fs::path folder = scratch.path / name;
    // An existing folder is accepted and keeps its files. Callers get an empty one by using a new
    // ScratchDir or a different name for each program.
    fs::create_directories(folder);
    return folder;
}

// The files written for one picture that went through: the before-file is
// the picture as this system writes it, the after-file and raw PVRTC data
// are the library's.
void ExpectOutputs(const fs::path& folder, const std::string& stem, const Picture& picture, bool withPvr)
{
    SCOPED_TRACE(stem);
    // The expected file is rebuilt from the pixels, not copied from the input, so run-length,
    // mirrored or top-down input must come out uncompressed with the bottom row first.
    EXPECT_EQ(Get(folder, stem + "_before.tga"), PlainFile(picture));
    EXPECT_EQ(Get(folder, stem + "_after.tga"), LibraryAfterFile(picture));
    if (withPvr) {
        EXPECT_EQ(Get(folder, stem + "_after.tga.pvr"), LibraryPvrtc(picture));
    }
}

// Runs program in a fresh folder holding the two input files and checks a
// clean run: status 0, the console output, and every file written.
void ExpectGoodRun(const ScratchDir& scratch, const char* program, const Bytes& globeFile, const Picture& globe,
                   const Bytes& alphaFile, const Picture& alpha)
{
    // This compares pointers, and it decides the folder name, the expected transcript and whether
    // .pvr files are due.
    const bool convertTest = program == CONVERT_TEST;
    SCOPED_TRACE(program);
    const fs::path folder = MakeFolder(scratch, convertTest ? "convert-test" : "roundtrip");
    Put(folder, "globe.tga", globeFile);
    Put(folder, "alpha.tga", alphaFile);

    const Result result = RunProgram(program, folder);
    EXPECT_EQ(result.status, 0);
    // The globe's lines must come before the alpha's, which fixes the order in which convert-test
    // takes its inputs. pvrtc-roundtrip must print nothing.
    EXPECT_EQ(result.out, convertTest ? Transcript(globe.depth) + Transcript(alpha.depth) : "");
    EXPECT_EQ(result.err, "");
    ExpectOutputs(folder, "globe", globe, convertTest);
    ExpectOutputs(folder, "alpha", alpha, convertTest);
    const Names outputs = With(GLOBE_OUTPUTS, ALPHA_OUTPUTS);
    // The whole folder is compared, inputs included, so a leftover temporary file or a deleted
    // input fails as surely as a missing output.
    EXPECT_EQ(Files(folder), With(convertTest ? With(outputs, With(GLOBE_PVR, ALPHA_PVR)) : outputs,
                                  {"globe.tga", "alpha.tga"}));
}

// The two pictures differ in side as well as depth, so output made from the wrong one cannot
// match.
const Picture RGB = Noise(16, 24, 1);
const Picture RGBA = Noise(8, 32, 2);

TEST(Programs, BothProgramsTakeA24And32BitPictureUnderEitherName)
{
    for (const bool rgbFirst : {true, false}) {
        SCOPED_TRACE(rgbFirst ? "24-bit globe.tga" : "32-bit globe.tga");
        // Swapping the pictures shows that the depth is taken from the file and not from its name:
        // "alpha.tga" may well hold 24-bit pixels.
        const Picture& globe = rgbFirst ? RGB : RGBA;
        const Picture& alpha = rgbFirst ? RGBA : RGB;
        for (const char* program : {ROUNDTRIP, CONVERT_TEST}) {
            ScratchDir scratch;
            ExpectGoodRun(scratch, program, PlainFile(globe), globe, PlainFile(alpha), alpha);
        }
    }
}

// A picture file the readers accept, and the picture it holds, bottom row first.
struct ReadCase {
    const char* name;
    Bytes file;
    Picture picture;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Builds a square picture's header. In TGA, image type 1 is colour-mapped, 2 uncompressed colour,
// 3 greyscale and 10 run-length colour. In the descriptor 0x20 means top row first, 0x10 right to
// left, and the low four bits count alpha bits.
Layout Make(int side, int depth, int imageType, int descriptor, int idLength = 0)
{
    Layout layout;
    layout.width = side;
    layout.height = side;
    layout.depth = depth;
    layout.imageType = imageType;
    layout.descriptor = descriptor;
    layout.idLength = idLength;
    return layout;
}

ReadCase IdField()
{
    const Picture p = Noise(8, 24, 10);
    // With a 5-byte ID field the pixels start at byte 18 + 5 = 23; a reader that ignores the field
    // takes every pixel from the wrong place.
    return ReadCase{"IdField", TgaFiles::File(Make(8, 24, 2, 0, 5), p.pixels), p};
}

// Longest packets (128 pixels), a raw packet and runs crossing row ends.
ReadCase RunLength24()
{
    // The packets cover 128 + 100 + 28 = 256 pixels, exactly 16 x 16. The raw packet ends at pixel
    // 228, which is 4 pixels into row 14, so the last run starts in mid-row.
    const Bytes a{10, 200, 30}, b{250, 5, 90};
    const Bytes raw = TgaFiles::Pattern(100 * 3, 11);
    const Bytes data = TgaFiles::Concat({TgaFiles::RunPacket(128, a), TgaFiles::RawPacket(100, raw),
                                         TgaFiles::RunPacket(28, b)});
    const Bytes pixels = TgaFiles::Concat({TgaFiles::Repeat(a, 128), raw, TgaFiles::Repeat(b, 28)});
    return ReadCase{"RunLength24", TgaFiles::File(Make(16, 24, 10, 0), data), Picture{16, 24, pixels}};
}

// Run-length data stored top row first, with 8 alpha bits declared.
ReadCase RunLength32TopLeft()
{
    // The packets cover 20 + 30 + 14 = 64 pixels. The run goes from pixel 20 to 49, so it starts
    // and ends inside rows of 8. The rows are flipped only after unpacking, since packets follow
    // the stored order.
    const Bytes a{1, 2, 3, 128};
    const Bytes first = TgaFiles::Pattern(20 * 4, 12), last = TgaFiles::Pattern(14 * 4, 13);
    const Bytes data = TgaFiles::Concat(
        {TgaFiles::RawPacket(20, first), TgaFiles::RunPacket(30, a), TgaFiles::RawPacket(14, last)});
    const Bytes stored = TgaFiles::Concat({first, TgaFiles::Repeat(a, 30), last});
    return ReadCase{"RunLength32TopLeft", TgaFiles::File(Make(8, 32, 10, 0x28), data),
                    Picture{8, 32, TgaFiles::FlipRows(stored, 8, 8, 4)}};
}

ReadCase Oriented(const char* name, int depth, int descriptor)
{
    const int bpp = depth / 8;
    const Bytes stored = TgaFiles::Pattern(8 * 8 * bpp, 14);
    // The file keeps the stored bytes while the expected picture has the descriptor's orientation
    // undone. Mirroring and flipping are independent, so 0x30 may apply them in either order.
    Bytes pixels = stored;
    if (descriptor & 0x10) pixels = TgaFiles::MirrorRows(pixels, 8, 8, bpp);
    if (descriptor & 0x20) pixels = TgaFiles::FlipRows(pixels, 8, 8, bpp);
    return ReadCase{name, TgaFiles::File(Make(8, depth, 2, descriptor), stored), Picture{8, depth, pixels}};
}

// A footer after the pixels changes nothing.
ReadCase TrailingFooter()
{
    const Picture p = Noise(8, 32, 15);
    // The length is given because the text starts with zero bytes; without it the string would end
    // at the first one. It is 8 zeros, 17 characters and a closing zero: 26.
    const std::string footer("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26);
    return ReadCase{"TrailingFooter",
                    TgaFiles::Concat({PlainFile(p), Bytes(footer.begin(), footer.end())}), p};
}

class ReadsPictureFiles : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsPictureFiles, BothProgramsSeeThePictureTheFileHolds)
{
    const ReadCase& c = GetParam();
    ScratchDir scratch;
    for (const char* program : {ROUNDTRIP, CONVERT_TEST}) {
        // Only the globe varies. Both programs can share the scratch directory because
        // ExpectGoodRun gives each its own folder.
        ExpectGoodRun(scratch, program, c.file, c.picture, PlainFile(RGBA), RGBA);
    }
}

// The last argument names each test after its case, so case names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadsPictureFiles,
                         testing::Values(IdField(), RunLength24(), RunLength32TopLeft(), Oriented("TopLeft", 24, 0x20),
                                         Oriented("RightToLeft", 24, 0x10), Oriented("TopRight", 32, 0x30),
                                         TrailingFooter()),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A "globe.tga" that cannot be used (nullopt: none at all).
struct Refusal {
    const char* name;
    std::optional<Bytes> file;
    const char* reason;          // pvrtc-roundtrip's, after "pvrtc-roundtrip: globe.tga: "
    const char* transcript;      // convert-test's whole output
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// The byte count is separate from the dimensions so that a header can announce more than the file
// holds, as 191 bytes do for 8 * 8 * 3 = 192.
Bytes Plain(int width, int height, int depth, std::size_t bytes)
{
    return TgaFiles::PlainFile(width, height, depth, Bytes(bytes, 0x55));
}

Bytes WithLayout(Layout layout, const Bytes& data) { return TgaFiles::File(layout, data); }

// These pictures load and fail only at conversion, so the transcript starts with "loaded" and a
// before-file is left behind.
const char* const NOT_CONVERTED = "loaded\n"
                                  "fmt: 32849  bpp: 24\n"
                                  "non power of 2, or non square dimensions\n"
                                  "error: couldn't convert file to pvr\n";

// Some cases break several rules at once and so fix the order of the checks. The 32768-pixel
// picture holds just 64 bytes, yet its size must be reported (32768 * 32768 * 4 = 4294967296), not
// the missing data. The 40000 x 4 one is also not square and has no pixels, yet the side limit
// comes first. In the run-length cases 40 + 20 stops 4 short of 64 pixels, and 60 + 8 goes 4 past.
const Refusal REFUSALS[] = {
    {"Missing", std::nullopt, "cannot open file: No such file or directory", "error: couldn't load file\n"},
    {"Depth16", Plain(8, 8, 16, 128), "unsupported pixel depth 16 (only 24 and 32 are supported)",
     "error: couldn't decode tga\n"},
    {"Wide128x64", Plain(128, 64, 24, 128 * 64 * 3),
     "picture of 128 x 64 pixels is not square with a power-of-two side",
     NOT_CONVERTED},
    {"Side12", Plain(12, 12, 24, 12 * 12 * 3), "picture of 12 x 12 pixels is not square with a power-of-two side",
     NOT_CONVERTED},
    {"ShorterThanHeader", Bytes(17, 0), "file is shorter than the 18-byte TGA header", "error: couldn't decode tga\n"},
    {"TruncatedPixels", Plain(8, 8, 24, 191), "file holds 191 of the 192 pixel bytes its header announces",
     "error: couldn't decode tga\n"},
    {"TruncatedRunLength",
     WithLayout(Make(8, 24, 10, 0), TgaFiles::Concat({TgaFiles::RunPacket(40, {1, 2, 3}),
                                                      TgaFiles::RawPacket(20, TgaFiles::Pattern(60, 3))})),
     "run-length data ends after 60 of 64 pixels", "error: couldn't decode tga\n"},
    {"RunLengthOverrun",
     WithLayout(Make(8, 24, 10, 0), TgaFiles::Concat({TgaFiles::RunPacket(60, {1, 2, 3}),
                                                      TgaFiles::RunPacket(8, {1, 2, 3})})),
     "a run-length packet runs past the last pixel", "error: couldn't decode tga\n"},
    {"ByteCountBeyondBitmap", WithLayout(Make(32768, 32, 2, 0), Bytes(64)),
     "picture of 32768 x 32768 pixels needs 4294967296 bytes, more than a bitmap holds (2147483647)",
     "error: couldn't decode tga\n"},
    {"SideBeyondCodec", Plain(40000, 4, 24, 0),
     "picture of 40000 x 4 pixels is larger than the codec handles (at most 32768 per side)",
     "error: couldn't decode tga\n"},
    {"ColourMapped", [] {
         // Make has no parameter for the colour map flag, so it is set afterwards. The 192 bytes
         // are what 8 x 8 pixels at 24 bits need, which keeps the data from looking truncated.
         Layout layout = Make(8, 24, 1, 0);
         layout.colorMapType = 1;
         return WithLayout(layout, Bytes(192));
     }(),
     "colour-mapped images are not supported", "error: couldn't decode tga\n"},
    {"Greyscale", WithLayout(Make(8, 8, 3, 0), Bytes(64)), "greyscale images are not supported",
     "error: couldn't decode tga\n"},
};

// The refused "globe.tga" (if any) beside a good "alpha.tga".
class RefusesPictureFiles : public testing::TestWithParam<Refusal> {
protected:
    void SetUp() override
    {
        folder = MakeFolder(scratch, "work");
        if (GetParam().file) Put(folder, "globe.tga", *GetParam().file);
        Put(folder, "alpha.tga", PlainFile(RGBA));
        // Taken before the program runs, so the tests can name exactly what it added. For the
        // Missing case this is "alpha.tga" alone.
        inputs = Files(folder);
    }

    ScratchDir scratch;
    fs::path folder;
    Names inputs;
};

TEST_P(RefusesPictureFiles, RoundTripReportsAndGoesOnToTheNextPicture)
{
    const Result result = RunProgram(ROUNDTRIP, folder);
    // One failed picture makes the status 1 even though the other goes through and has its files
    // checked below.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("pvrtc-roundtrip: globe.tga: ") + GetParam().reason + "\n");
    ExpectOutputs(folder, "alpha", RGBA, false);
    EXPECT_EQ(Files(folder), With(inputs, ALPHA_OUTPUTS));
}

TEST_P(RefusesPictureFiles, ConvertTestStopsWithItsErrorLine)
{
    const Result result = RunProgram(CONVERT_TEST, folder);
    // An exit status keeps only 8 bits, so a program returning -1 is seen here as 255.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, GetParam().transcript);
    // convert-test reports its errors on standard output, as part of the transcript.
    EXPECT_EQ(result.err, "");
    // Only a picture that was loaded has its before-file, a copy of the input.
    if (std::string(GetParam().transcript).rfind("loaded\n", 0) == 0) {
        // Comparing with the input itself works because the cases that load were built as plain
        // files; a run-length one would come back unpacked.
        EXPECT_EQ(Get(folder, "globe_before.tga"), *GetParam().file);
        // No alpha files are expected: convert-test stops at the first failure and never reaches
        // the good second picture.
        EXPECT_EQ(Files(folder), With(inputs, {"globe_before.tga"}));
    } else {
        EXPECT_EQ(Files(folder), inputs);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusesPictureFiles, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Programs, AFailureOnTheSecondPictureKeepsTheFirstPicturesFiles)
{
    ScratchDir scratch;
    // 10 bytes cannot hold the 18-byte header, so the second picture fails before any of its
    // pixels are read.
    const Bytes shortAlpha(10, 0);
    for (const char* program : {ROUNDTRIP, CONVERT_TEST}) {
        SCOPED_TRACE(program);
        const fs::path folder = MakeFolder(scratch, program == ROUNDTRIP ? "roundtrip" : "convert-test");
        Put(folder, "globe.tga", PlainFile(RGB));
        Put(folder, "alpha.tga", shortAlpha);

        const Result result = RunProgram(program, folder);
        const bool roundtrip = program == ROUNDTRIP;
        EXPECT_EQ(result.status, roundtrip ? 1 : 255);
        // The first picture's full transcript is followed by the error alone, with no second
        // "loaded" line.
        EXPECT_EQ(result.out, roundtrip ? "" : Transcript(24) + "error: couldn't decode tga\n");
        EXPECT_EQ(result.err,
                  roundtrip ? "pvrtc-roundtrip: alpha.tga: file is shorter than the 18-byte TGA header\n" : "");
        ExpectOutputs(folder, "globe", RGB, !roundtrip);
        // The exact set also shows that the failed second picture leaves no partial output.
        EXPECT_EQ(Files(folder), With(roundtrip ? GLOBE_OUTPUTS : With(GLOBE_OUTPUTS, GLOBE_PVR),
                                      {"globe.tga", "alpha.tga"}));
    }
}

// The picture a file written by this system holds.
Picture FromPlainFile(const Bytes& file)
{
    // Bytes 12 and 13 are the width, low byte first: 0 and 1 give 0 | 1 << 8 = 256. Byte 16 is the
    // depth, and the pixels follow the 18-byte header. The height is not read and an ID field is
    // not skipped, so the file must be at least 18 bytes, square and without one.
    return Picture{file[12] | file[13] << 8, file[16], Bytes(file.begin() + 18, file.end())};
}

TEST(Programs, SamplePicturesGoThroughBothPrograms)
{
    ScratchDir scratch;
    const fs::path first = MakeFolder(scratch, "first");
    const fs::path second = MakeFolder(scratch, "second");
    // The samples are made twice in separate folders so that the comparison below can show they do
    // not change between runs.
    for (const fs::path& folder : {first, second}) {
        const Result made = RunProgram(MAKE_SAMPLES, folder);
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(Files(folder), (Names{"globe.tga", "alpha.tga"}));
    }
    const Bytes globe = Get(first, "globe.tga"), alpha = Get(first, "alpha.tga");
    EXPECT_EQ(Get(second, "globe.tga"), globe) << "the samples differ from run to run";
    EXPECT_EQ(Get(second, "alpha.tga"), alpha) << "the samples differ from run to run";

    const Picture globePicture = FromPlainFile(globe), alphaPicture = FromPlainFile(alpha);
    // Rebuilding the file with a fixed side and depth checks the header that FromPlainFile took on
    // trust. The pixel count needs its own check, since the rebuilt file would contain the same
    // pixels whatever their number.
    EXPECT_EQ(globe, PlainFile(Picture{256, 24, globePicture.pixels}));
    EXPECT_EQ(globePicture.pixels.size(), 256u * 256 * 3);
    EXPECT_EQ(alpha, PlainFile(Picture{256, 32, alphaPicture.pixels}));
    EXPECT_EQ(alphaPicture.pixels.size(), 256u * 256 * 4);
    Names alphaLevels;
    // Alpha is the fourth byte of each pixel. Sorting every value into three kinds and comparing
    // the set requires each kind to occur at least once.
    for (std::size_t i = 3; i < alphaPicture.pixels.size(); i += 4) {
        const int a = alphaPicture.pixels[i];
        alphaLevels.insert(a == 0 ? "transparent" : a == 255 ? "opaque" : "translucent");
    }
    EXPECT_EQ(alphaLevels, (Names{"transparent", "opaque", "translucent"}));

    ScratchDir runs;
    for (const char* program : {ROUNDTRIP, CONVERT_TEST}) {
        ExpectGoodRun(runs, program, globe, globePicture, alpha, alphaPicture);
    }
    // 256 * 256 pixels at 4 bits are 32768 bytes: the .pvr file is the bare data with no header.
    // The path relies on the folder name ExpectGoodRun chooses.
    EXPECT_EQ(fs::file_size(runs.path / "convert-test" / "globe_after.tga.pvr"), 32768u);
}

}  // namespace
