// Hostile "globe.tga" files given to both programs, each run in a fresh
// folder beside a valid "alpha.tga", with memory capped far below what the
// largest headers announce (so a program that tried to allocate such a
// picture would fail here instead of being refused cleanly).
//
// A file is either refused while reading (pvrtc-roundtrip: one line naming
// the file and the reason, status 1, nothing written for it, the next picture
// still done; convert-test: "error: couldn't decode tga", status 255, nothing
// written), refused for its size after loading (convert-test writes the
// before-file first and reports the dimensions), or accepted. Nothing else
// may appear on either stream, which also catches sanitizer reports.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "tests/support/TgaFiles.h"

namespace {

using namespace TgaFiles;
namespace fs = std::filesystem;
using Names = std::set<std::string>;

#if defined(__SANITIZE_ADDRESS__)
// Runs both programs as child processes on damaged, odd and good TGA files, and compares exit
// status, output streams and the files left behind with what is expected. Each entry of CASES goes
// through two parameterised tests, one per program. A test fills its own Folder, calls RunIn and
// checks the Result, so tests share nothing but constants. The corpus test has no predicted
// outcome and accepts either a silent success or a well-formed refusal.
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested condition because a compiler without __has_feature could
// not parse it, even behind a defined() check on the same line.
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Both paths come from the build's definitions. They must be absolute, because RunIn changes into
// the work folder before it starts the program.
const std::string ROUNDTRIP = PVRTC_ROUNDTRIP_PROGRAM;
const std::string CONVERT_TEST = PVRTC_CONVERT_TEST_PROGRAM;

// A fresh folder, removed with its content at the end of the test.
struct Folder {
    // The pictures go into "work" and the captured streams into its parent, so that a listing of
    // "work" shows only the inputs and what the program wrote. mkdtemp replaces the X's in place,
    // hence the writable name.data().
    Folder()
    {
        std::string name = testing::TempDir() + "pvrtc-malformed-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot create " << name;
        root = name;
        path = root / "work";
        fs::create_directory(path);
    }
    ~Folder()
    {
        // The overload taking an error code reports a failed removal there instead of throwing out
        // of a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    fs::path path;
};

// The stream is a temporary, so the file is flushed and closed before Put returns and a program
// started next sees all of it.
void Put(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so a missing output shows up as a mismatch against
// its expected bytes.
Bytes Get(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Text(const fs::path& path)
{
    const Bytes bytes = Get(path);
    return std::string(bytes.begin(), bytes.end());
}

// Names only, without descending into subfolders. The set makes comparisons independent of the
// order in which the directory is listed.
Names Files(const fs::path& folder)
{
    Names names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// What one run left behind: the exit status, or -1 if the shell did not exit normally, and the
// full text of both streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in the folder with its memory capped at 512 MiB.
Result RunIn(const std::string& program, const Folder& folder)
{
    const fs::path out = folder.root / "stdout", err = folder.root / "stderr";
    // ulimit counts KiB, so 524288 is 512 MiB of address space. The address sanitizer reserves far
    // more than that for its shadow memory and could not start under such a limit, so there each
    // single allocation is capped instead, and options already set in the environment are kept.
    const std::string limit = ADDRESS_SANITIZER ? "ASAN_OPTIONS=max_allocation_size_mb=512:${ASAN_OPTIONS:-} "
                                                : "ulimit -v 524288 && ";
    // The redirections belong to the program alone, so a complaint from cd or ulimit does not land
    // in the captured files. The single quotes allow spaces in paths, but not a single quote.
    const std::string command = "cd '" + folder.path.string() + "' && " + limit + "'" + program + "' >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    // Blocks until the program has ended, so both capture files are complete when they are read
    // below.
    const int raw = std::system(command.c_str());
    // Exit statuses keep 8 bits, so a program returning -1 is seen as 255. One killed by a signal
    // gives -1 or the shell's 128 plus the signal number (139 for a segmentation fault), neither
    // of which a test expects.
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text(out), Text(err)};
}

// 4 x 4 pixels of 4 bytes need exactly these 64 bytes. Square with a power-of-two side, it is a
// picture both programs accept.
const Bytes ALPHA = File(Make(4, 4, 32), Pattern(64, 99));

enum class Outcome {
    Unreadable,  // refused while reading the file
    WrongSize,   // read, but not square with a power-of-two side
    Accepted,
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. reasonWords is null unless the outcome is Unreadable.
struct Case {
    const char* name;
    Bytes file;
    Outcome outcome;
    const char* reasonWords;  // part of pvrtc-roundtrip's reason (Unreadable cases)
};

// GoogleTest finds this by argument type and prints the name in failures instead of the raw bytes
// of the struct. It has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Case Unreadable(const char* name, Bytes file, const char* words)
{
    return Case{name, std::move(file), Outcome::Unreadable, words};
}
// Supplies every pixel byte the header announces, for example 12 * 12 * 24 / 8 = 432, so the
// dimensions are the only thing left to refuse. ZeroWide needs none and is a bare header.
Case WrongSize(const char* name, int width, int height, int depth)
{
    return Case{name, File(Make(width, height, depth), Pattern(static_cast<std::size_t>(width) * height * depth / 8, 5)),
                Outcome::WrongSize, nullptr};
}
// Side 0 is allowed and gives a file without pixel bytes, which both programs are expected to
// process like any other.
Case Accepted(const char* name, int side, int depth)
{
    return Case{name, File(Make(side, side, depth), Pattern(static_cast<std::size_t>(side) * side * depth / 8, 6)),
                Outcome::Accepted, nullptr};
}

// The length must not exceed the size of the input, since nothing here checks it.
Bytes Prefix(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// One 24-bit pixel for the run packets. It has to be defined above CASES, because objects at
// namespace scope are initialised in the order they appear in a file.
const Bytes PIXEL{1, 2, 3};

// The expected words often carry numbers worked out from the file. RunLengthStopsEarly holds runs
// of 8 and 4, hence "12 of 16"; RunLengthOverrunsPicture holds 3 + 2 = 5 pixels for a picture of
// 4; the third byte of RandomBytes, 0x5A, is read as image type 90. Depth15 supplies a full 2
// bytes per pixel, so that the depth and not missing data must be the reason. A new entry should
// likewise have one clear fault.
const Case CASES[] = {
    Unreadable("EmptyFile", {}, "shorter than the 18-byte"),
    Unreadable("SeventeenBytes", Prefix(File(Make(4, 4, 24)), 17), "shorter than the 18-byte"),
    Unreadable("HeaderOnly", File(Make(4, 4, 24)), "holds 0 of the 48 pixel bytes"),
    Unreadable("PixelsCutShort", File(Make(4, 4, 32), Pattern(63, 1)), "holds 63 of the 64 pixel bytes"),
    Unreadable("Depth8", File(Make(4, 4, 8), Pattern(16, 1)), "depth 8"),
    Unreadable("Depth15", File(Make(4, 4, 15), Pattern(32, 1)), "depth 15"),
    Unreadable("Depth16", File(Make(4, 4, 16), Pattern(32, 1)), "depth 16"),
    Unreadable("Depth0", File(Make(4, 4, 0)), "depth 0"),
    Unreadable("Greyscale", File(Make(4, 4, 8, 3), Pattern(16, 1)), "greyscale"),
    Unreadable("GreyscaleRunLength", File(Make(4, 4, 8, 11), RunPacket(16, {9})), "greyscale"),
    Unreadable("ColourMapped",
               File(With(With(With(Make(4, 4, 8, 1), &Layout::colorMapType, 1), &Layout::colorMapLength, 2),
                         &Layout::colorMapEntryBits, 24),
                    Pattern(6 + 16, 1)),
               "colour-mapped"),
    Unreadable("ColourMappedRunLength", File(Make(4, 4, 8, 9), RunPacket(16, {0})), "colour-mapped"),
    Unreadable("ColourMapWithTrueColour",
               File(With(With(With(Make(2, 2, 24), &Layout::colorMapType, 1), &Layout::colorMapLength, 2),
                         &Layout::colorMapEntryBits, 24),
                    Pattern(6 + 12, 1)),
               "colour map"),
    Unreadable("NoImageData", File(Make(4, 4, 24, 0), Pattern(48, 1)), "no image data"),
    Unreadable("UnknownImageType", File(Make(4, 4, 24, 77), Pattern(48, 1)), "image type 77"),
    Unreadable("RunLengthOverrunsPicture", File(Make(2, 2, 24, 10), Concat({RunPacket(3, PIXEL), RunPacket(2, PIXEL)})),
               "past the last pixel"),
    Unreadable("RawPacketOverrunsPicture", File(Make(2, 2, 24, 10), RawPacket(5, Pattern(15, 1))), "past the last pixel"),
    Unreadable("RunLengthStopsEarly", File(Make(4, 4, 24, 10), Concat({RunPacket(8, PIXEL), RunPacket(4, PIXEL)})),
               "ends after 12 of 16 pixels"),
    Unreadable("RunLengthEndsInsidePacket", File(Make(4, 4, 24, 10), Concat({RunPacket(8, PIXEL), RawPacket(8, Pattern(10, 1))})),
               "ends inside a packet"),
    Unreadable("Huge65535", File(Make(65535, 65535, 32)), "65535 x 65535"),
    Unreadable("Huge65535RunLength", File(Make(65535, 65535, 24, 10), RunPacket(128, PIXEL)), "65535 x 65535"),
    Unreadable("Huge32768", File(Make(32768, 32768, 24)), "32768 x 32768"),
    Unreadable("Huge32768RunLength", File(Make(32768, 32768, 32, 10), RunPacket(128, {1, 2, 3, 4})), "32768 x 32768"),
    // 1 GiB of pixels announced: within the bitmaps' range, but the file
    // cannot supply them.
    Unreadable("Large16384NoPixels", File(Make(16384, 16384, 32)), "pixel bytes"),
    Unreadable("Large16384RunLengthFewBytes", File(Make(16384, 16384, 32, 10), RunPacket(128, {1, 2, 3, 4})),
               "run-length data"),
    Unreadable("IdFieldPastEnd", Prefix(File(With(Make(4, 4, 24), &Layout::idLength, 255)), 100), "image ID field"),
    Unreadable("Interleaved", File(With(Make(4, 4, 24), &Layout::descriptor, 0x40), Pattern(48, 1)), "interleaved"),
    Unreadable("RandomBytes", Concat({Bytes{0, 0, 0x5A}, Pattern(997, 42)}), "image type 90"),
    WrongSize("NonSquare8x4", 8, 4, 24),
    WrongSize("NonSquare4x8", 4, 8, 32),
    WrongSize("NonPowerOfTwo12", 12, 12, 24),
    WrongSize("NonPowerOfTwo3", 3, 3, 32),
    WrongSize("ZeroWide", 0, 4, 24),
    Accepted("Empty0x0", 0, 24),
    Accepted("Single1x1", 1, 24),
    Accepted("Tiny2x2", 2, 32),
};

// Building blocks for the exact folder content after a run. Comparing whole sets catches surplus
// files as well as missing ones.
const Names INPUTS{"globe.tga", "alpha.tga"};
const Names GLOBE_OUT{"globe_before.tga", "globe_after.tga"};
const Names ALPHA_OUT{"alpha_before.tga", "alpha_after.tga"};
const Names PVR_OUT{"globe_after.tga.pvr", "alpha_after.tga.pvr"};

// Takes the first set by value, so the shared constants stay unchanged and calls can be nested.
Names Plus(Names a, const Names& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Any depth other than 32 gets the 24-bit line.
std::string FormatLine(const char* prefix, int depth)
{
    return std::string(prefix) + "fmt: " + (depth == 32 ? "32856  bpp: 32" : "32849  bpp: 24") + "\n";
}

// What convert-test prints for one picture that it converts. Only the middle differs by depth: one
// line at 32 bits, two warnings otherwise.
std::string Transcript(int depth)
{
    return "loaded\n" + FormatLine("", depth) +
           (depth == 32 ? std::string("here!\n")
                        : std::string("Warning, source image has no alpha, no alpha in output\n"
                                      "Warning, input may contain alpha which is being dropped in output\n")) +
           FormatLine("after ", depth);
}

class MalformedGlobe : public testing::TestWithParam<Case> {};

TEST_P(MalformedGlobe, RoundTripRefusesWithOneLineAndGoesOn)
{
    const Case& c = GetParam();
    Folder folder;
    Put(folder.path / "globe.tga", c.file);
    Put(folder.path / "alpha.tga", ALPHA);

    const Result run = RunIn(ROUNDTRIP, folder);
    EXPECT_EQ(run.out, "");
    if (c.outcome == Outcome::Accepted) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Files(folder.path), Plus(Plus(INPUTS, GLOBE_OUT), ALPHA_OUT));
        // The before-file must equal the input byte for byte, which works because the accepted
        // cases are uncompressed files with no ID field.
        EXPECT_EQ(Get(folder.path / "globe_before.tga"), c.file);
        return;
    }
    // The status is 1 even though alpha.tga succeeds: one refused picture marks the whole run.
    EXPECT_EQ(run.status, 1);
    const std::string prefix = "pvrtc-roundtrip: globe.tga: ";
    // Searching backwards from position 0 can match only there, so this is a starts-with test.
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    // The extra 1 is the newline, so at least one character of reason must follow the prefix.
    EXPECT_GT(run.err.size(), prefix.size() + 1) << "no reason given";
    // The first newline has to be the last character. An empty stream would pass this line, as
    // both sides become npos, so the prefix check above is needed too.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not exactly one line: " << run.err;
    if (c.reasonWords != nullptr) {
        EXPECT_NE(run.err.find(c.reasonWords), std::string::npos) << run.err;
    }
    if (c.outcome == Outcome::WrongSize) {
        EXPECT_NE(run.err.find("not square with a power-of-two side"), std::string::npos) << run.err;
    }
    // alpha's two files prove that the program went on, and the absence of globe's that it wrote
    // nothing for the refused picture.
    EXPECT_EQ(Files(folder.path), Plus(INPUTS, ALPHA_OUT)) << "files written for a refused picture";
    EXPECT_EQ(Get(folder.path / "alpha_before.tga"), ALPHA);
}

TEST_P(MalformedGlobe, ConvertTestStopsWithItsErrorLine)
{
    const Case& c = GetParam();
    Folder folder;
    Put(folder.path / "globe.tga", c.file);
    Put(folder.path / "alpha.tga", ALPHA);

    const Result run = RunIn(CONVERT_TEST, folder);
    EXPECT_EQ(run.err, "");
    // Byte 16 of a TGA header is the pixel depth. Files too short to have it get 0, which is never
    // used because they are all Unreadable.
    const int depth = c.file.size() > 16 ? c.file[16] : 0;
    switch (c.outcome) {
    case Outcome::Unreadable:
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "error: couldn't decode tga\n");
        // Not even alpha's files appear: unlike pvrtc-roundtrip, this program stops at the first
        // picture it refuses.
        EXPECT_EQ(Files(folder.path), INPUTS);
        break;
    case Outcome::WrongSize:
        EXPECT_EQ(run.status, 255);
        // The format line comes before the size complaint and has no "after" counterpart, as the
        // conversion never takes place.
        EXPECT_EQ(run.out, "loaded\n" + FormatLine("", depth) +
                               "non power of 2, or non square dimensions\n"
                               "error: couldn't convert file to pvr\n");
        EXPECT_EQ(Files(folder.path), Plus(INPUTS, {"globe_before.tga"}));
        EXPECT_EQ(Get(folder.path / "globe_before.tga"), c.file);
        break;
    case Outcome::Accepted:
        EXPECT_EQ(run.status, 0);
        // globe is handled first, at its own depth, then alpha, which has 32 bits.
        EXPECT_EQ(run.out, Transcript(depth) + Transcript(32));
        EXPECT_EQ(Files(folder.path), Plus(Plus(Plus(INPUTS, GLOBE_OUT), ALPHA_OUT), PVR_OUT));
        EXPECT_EQ(Get(folder.path / "globe_before.tga"), c.file);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedGlobe, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MalformedInput, AFolderNamedLikeThePictureIsRefused)
{
    Folder folder;
    // A directory has a name that exists but content that cannot be read as a file, so this
    // reaches the loading failure rather than the TGA decoder's.
    fs::create_directory(folder.path / "globe.tga");
    Put(folder.path / "alpha.tga", ALPHA);

    const Result roundtrip = RunIn(ROUNDTRIP, folder);
    EXPECT_EQ(roundtrip.status, 1);
    EXPECT_EQ(roundtrip.err.rfind("pvrtc-roundtrip: globe.tga: ", 0), 0u) << roundtrip.err;
    EXPECT_EQ(roundtrip.err.find('\n'), roundtrip.err.size() - 1) << roundtrip.err;
    EXPECT_EQ(Files(folder.path), Plus(INPUTS, ALPHA_OUT));

    // Clears what the first program wrote, so that the last check sees only what convert-test
    // leaves.
    fs::remove(folder.path / "alpha_before.tga");
    fs::remove(folder.path / "alpha_after.tga");
    const Result convert = RunIn(CONVERT_TEST, folder);
    EXPECT_EQ(convert.status, 255);
    EXPECT_EQ(convert.out, "error: couldn't load file\n");
    EXPECT_EQ(convert.err, "");
    EXPECT_EQ(Files(folder.path), INPUTS);
}

}  // namespace

namespace {

// Any file at all: each program either goes through or refuses the picture
// with its one clear line and status, and prints nothing else.
void ExpectCleanRunOrClearRefusal(const Bytes& file)
{
    Folder folder;
    Put(folder.path / "globe.tga", file);
    Put(folder.path / "alpha.tga", ALPHA);

    const Result roundtrip = RunIn(ROUNDTRIP, folder);
    EXPECT_EQ(roundtrip.out, "");
    // Status 0 must come with silence. Any other status has to be 1 with a single line about
    // globe.tga, so a crash or a sanitizer report fails here.
    if (roundtrip.status == 0) {
        EXPECT_EQ(roundtrip.err, "");
    } else {
        EXPECT_EQ(roundtrip.status, 1);
        EXPECT_EQ(roundtrip.err.rfind("pvrtc-roundtrip: globe.tga: ", 0), 0u) << roundtrip.err;
        EXPECT_EQ(roundtrip.err.find('\n'), roundtrip.err.size() - 1) << roundtrip.err;
    }

    // Leaves only the two inputs, so the second program starts from the same folder as the first.
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        if (entry.path().filename() != "globe.tga" && entry.path().filename() != "alpha.tga") fs::remove(entry.path());
    }
    const Result convert = RunIn(CONVERT_TEST, folder);
    EXPECT_EQ(convert.err, "");
    if (convert.status != 0) {
        EXPECT_EQ(convert.status, 255);
        // Progress lines may come before the error, so the last "error: " is located and its line
        // must end the output. If there is none, the assertion leaves this function only, and the
        // caller goes on to the next corpus file.
        const std::size_t last = convert.out.rfind("error: ");
        ASSERT_NE(last, std::string::npos) << convert.out;
        EXPECT_EQ(convert.out.find('\n', last), convert.out.size() - 1) << convert.out;
    }
}

}  // namespace

// The TGA fuzz target's seed corpus and the files that once broke a
// program (regressions/), if any, through both programs.
TEST(MalformedInput, EveryCorpusFileRunsCleanlyOrIsRefusedClearly)
{
    int files = 0;
    for (const char* dir : {PVRTC_TGA_CORPUS, PVRTC_REGRESSIONS}) {
        // Either folder may be absent; the count at the end notices when both are.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            // Adds the file's path to any failure reported from inside the helper.
            SCOPED_TRACE(entry.path().string());
            ExpectCleanRunOrClearRefusal(Get(entry.path()));
            ++files;
        }
    }
    // Without this, a wrong path would let the test pass having run nothing.
    EXPECT_GT(files, 0) << "no corpus found";
}
