// Outputs and streams: output names that must say a type, "-" for standard
// input and output (through the built program and the shell), batch reports
// in the order of the inputs, JPEG inputs and compare --json.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "CliFixture.h"
#include "JpegMaker.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "TgaIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    // getline drops the newline and gives no empty last line for a text that ends in one, so the
    // size of the result is the number of printed lines.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The number after "key": at or after `from` in a JSON text.
double JsonNumberAfter(const std::string& json, const std::string& key, std::size_t from)
{
    // The closing quote is part of the search, so "rgb" does not match "rgba". The first match
    // from `from` on is taken, so passing the start of an object reads that object's own figure.
    const std::size_t at = json.find("\"" + key + "\": ", from);
    EXPECT_NE(at, std::string::npos) << key;
    // EXPECT_NE records the failure but carries on, so this return keeps substr from being called
    // with a position made from npos.
    if (at == std::string::npos) return 0;
    // The 4 covers the two quotes, the colon and the space: for "mse" the number starts 7
    // characters after the match.
    const std::string rest = json.substr(at + key.size() + 4);
    // JSON has no way to write infinity; null is read as the infinite PSNR of equal channels.
    if (rest.rfind("null", 0) == 0) return INFINITY;
    // stod stops at the first character that cannot belong to the number, so the comma or newline
    // after it does no harm.
    return std::stod(rest);
}

}  // namespace

TEST_F(Cli, OutputNamesMustSayTheirTypeOrBeGivenOne)
{
    WriteBytes("in.png", EncodePng(Ramp(16, 16, false)));
    // One reference per container, each chosen by the name's ending alone. The rows below that
    // give --container must reproduce these bytes under other names.
    ASSERT_EQ(Tool("encode in.png -o ref.pvrtc").status, 0);
    ASSERT_EQ(Tool("encode in.png -o ref.pvr").status, 0);
    ASSERT_EQ(Tool("encode in.png -o ref.ktx").status, 0);
    const struct {
        const char* line;
        const char* written;  // the file and the reference it must equal, or nothing for a refusal
        const char* same;
        const char* message;  // of a refusal, after "pvrtc: error: "
    } cases[] = {
        {"encode in.png -o x.png", nullptr, nullptr, "x.png: the name says no texture container: name it .pvr, .ktx"},
        {"encode in.png -o x.tga", nullptr, nullptr, "x.tga: the name says no texture container"},
        {"encode in.png -o x.dds", nullptr, nullptr, "x.dds: the name says no texture container"},
        {"encode in.png -o texture", nullptr, nullptr, ".pvrtc (raw data), or give --container"},
        {"encode in.png -o x.pvr --container ktx", nullptr, nullptr, "x.pvr: the name says PVR version 3, --container says KTX 1.1"},
        {"encode in.png -o x.pvrtc --container pvr", nullptr, nullptr, "x.pvrtc: the name says raw, --container says PVR version 3"},
        {"encode in.png -o x.PVRTC", "x.PVRTC", "ref.pvrtc", nullptr},
        {"encode in.png -o x.bin --container raw", "x.bin", "ref.pvrtc", nullptr},
        {"encode in.png -o x.dat --container ktx", "x.dat", "ref.ktx", nullptr},
        {"encode in.png -o x.pvr --container pvr", "x.pvr", "ref.pvr", nullptr},
        {"decode ref.pvr -o x.bmp", nullptr, nullptr, "x.bmp: cannot tell the picture type: name it .png or .tga, or give --to"},
        {"decode ref.pvr -o x.png --to tga", nullptr, nullptr, "x.png: the name and --to say different picture types"},
        {"decode ref.pvr -o x.png --to bmp", nullptr, nullptr, "--to"},
    };
    for (const auto& c : cases) {
        // A row without a written file is a refusal: exit status 2, for a command line that cannot
        // be carried out as given.
        if (c.written == nullptr) {
            ExpectFailure(c.line, 2, c.message);
            continue;
        }
        SCOPED_TRACE(c.line);
        const Outcome run = Tool(c.line);
        ASSERT_EQ(run.status, 0) << run.err;
        // Equality of whole files shows that --container, or an ending in capitals, picks the same
        // container and the same encoding as the plain name does.
        EXPECT_EQ(ReadBytes(c.written), ReadBytes(c.same));
    }
    // --to writes its type whatever the name; the picture is read back by its signature.
    ASSERT_EQ(Tool("decode ref.pvr -o picture.bmp --to png").status, 0);
    ASSERT_EQ(Tool("decode ref.pvr -o picture.png").status, 0);
    EXPECT_EQ(ReadBytes("picture.bmp"), ReadBytes("picture.png"));
    ASSERT_EQ(Tool("decode ref.pvr -o picture.TGA --to tga").status, 0);
    // PNG and TGA files of one picture differ in their bytes, so here the decoded pixels are
    // compared.
    EXPECT_EQ(Rgba(LoadPicture("picture.TGA")), Rgba(LoadPicture("picture.png")));
}

TEST_F(Cli, PicturesAndTexturesStreamThroughStandardInputAndOutput)
{
    const Picture picture = Ramp(32, 16, true);
    WriteBytes("in.png", EncodePng(picture));
    WriteBytes("in.tga", EncodeTga(picture));
    // The references are written to named files first. Each stream below has to give the same
    // bytes, so a streamed result may not depend on the missing file name.
    ASSERT_EQ(Tool("encode in.png -o ref.pvr").status, 0);
    ASSERT_EQ(Tool("encode in.png -o ref.ktx --mipmaps").status, 0);
    ASSERT_EQ(Tool("encode in.png -o ref.pvrtc").status, 0);
    ASSERT_EQ(Tool("decode ref.pvr -o ref.png").status, 0);
    ASSERT_EQ(Tool("decode ref.pvr -o ref.tga").status, 0);
    const struct {
        const char* arguments;  // for the shell
        const char* same;       // the reference standard output must equal
        const char* report;     // on standard error
    } streams[] = {
        {"encode - -o - --container pvr < in.png", "ref.pvr", "standard input -> standard output: PVRTC 4 bpp RGBA, 32 x 16"},
        {"encode - -o - --container ktx --mipmaps < in.tga", "ref.ktx", "standard input -> standard output: "},
        {"encode in.png -o - --container raw", "ref.pvrtc", "in.png -> standard output: "},
        {"decode - -o - --to png < ref.pvr", "ref.png", "standard input -> standard output: level 0, 32 x 16 RGBA"},
        {"decode ref.pvr -o - --to tga", "ref.tga", "ref.pvr -> standard output: "},
        {"decode - --size 32x16 --format rgba -o - --to png < ref.pvrtc", "ref.png", "standard input -> standard output"},
        {"decode - -o - --to png -q < ref.pvr", "ref.png", nullptr},
    };
    for (const auto& s : streams) {
        SCOPED_TRACE(s.arguments);
        // The redirections in these lines need a shell, which is why they go through RunProgram.
        const Outcome run = RunProgram(s.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // The whole of standard output is compared, so a single character of report mixed into the
        // data would fail here. That is why the report has to go to standard error.
        EXPECT_EQ(AsBytes(run.out), ReadBytes(s.same));
        if (s.report == nullptr) {
            // Only the -q row has no report: with it a successful run leaves standard error empty.
            EXPECT_EQ(run.err, "");
        } else {
            // rfind with position 0 can match only at the very start, so this tests for a prefix
            // without searching the rest.
            EXPECT_EQ(run.err.rfind(s.report, 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
    // Standard input into a file, and into compare and info.
    const Outcome file = RunProgram("encode - -o fromstdin.pvr < in.png");
    ASSERT_EQ(file.status, 0) << file.err;
    // With the data going to a file, the report is back on standard output. 32 x 16 pixels at 4
    // bits are 2048 bits, hence 256 bytes.
    EXPECT_EQ(file.out, "standard input -> fromstdin.pvr: PVRTC 4 bpp RGBA, 32 x 16, 1 level, 256 bytes of data\n");
    EXPECT_EQ(ReadBytes("fromstdin.pvr"), ReadBytes("ref.pvr"));
    // ref.png and ref.tga were decoded from ref.pvr, so each pair holds identical pixels and the
    // PSNR is infinite, whichever side comes from standard input.
    for (const char* line : {"compare - ref.png < ref.pvr", "compare ref.png - < ref.pvr", "compare ref.pvr - < ref.tga"}) {
        const Outcome same = RunProgram(line);
        ASSERT_EQ(same.status, 0) << line << ": " << same.err;
        EXPECT_NE(same.out.find("RGBA                       inf"), std::string::npos) << line << ": " << same.out;
    }
    const Outcome info = RunProgram("info - < ref.ktx");
    ASSERT_EQ(info.status, 0) << info.err;
    // Six levels, because the longer side halves through 32, 16, 8, 4, 2 and 1.
    EXPECT_NE(info.out.find("texture: PVRTC 4 bpp RGBA, 32 x 16, 6 levels"), std::string::npos) << info.out;

    // Refusals write nothing to standard output.
    WriteBytes("junk", Bytes{'j', 'u', 'n', 'k'});
    // Status 2 marks a command line that is refused for what it asks, status 1 input data that
    // cannot be read. The resize to 17x16 counts as the former although its input is a good
    // picture.
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } refusals[] = {
        {"encode - -o - < in.png", 2, "pvrtc: error: standard output: give --container to name the texture container\n"},
        {"decode ref.pvr -o -", 2, "pvrtc: error: standard output: give --to png or --to tga to name the picture type\n"},
        {"encode - in.png --out-dir out < in.png", 2, "pvrtc: error: - (standard input) must be the only input\n"},
        {"encode - --out-dir out < in.png", 2, "pvrtc: error: standard input has no name for --out-dir; give -o OUTPUT\n"},
        {"compare - - < in.png", 2, "pvrtc: error: only one of A and B can be - (standard input)\n"},
        {"encode - -o - --container pvr < junk", 1,
         "pvrtc: error: standard input: not a PNG file, not a JPEG file and not a readable TGA file"},
        {"decode - -o - --to png < junk", 1, "pvrtc: error: standard input: not a PVR (version 3 or 2), KTX 1.1 or KTX 2.0 file"},
        {"encode - -o - --container pvr --resize 17x16 < in.png", 2, "pvrtc: error: --resize 17x16"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.arguments);
        const Outcome run = RunProgram(r.arguments);
        EXPECT_EQ(run.status, r.status);
        // A program reading from the pipe must not receive a partial texture or an error text as
        // data.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(r.message, 0), 0u) << run.err;
    }
}

TEST_F(Cli, BatchesReportInTheOrderOfTheirInputs)
{
    // A slow first input and quick ones after it, failures among them.
    WriteBytes("big.png", EncodePng(Ramp(256, 256, true)));
    std::vector<std::string> inputs = {"big.png"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "small" + std::to_string(i) + ".png";
        // Heights cycle through 8, 16 and 32 and every second picture has alpha, so neighbouring
        // jobs differ in size and format.
        WriteBytes(name, EncodePng(Ramp(8, 8 << (i % 3), i % 2 == 1)));
        inputs.push_back(name);
        // This file is never written, so the failure comes from opening it. It stands between
        // small2 and small3, and odd.png between small5 and small6, so both failures have
        // successes before and after them.
        if (i == 2) inputs.push_back("missing.png");
        if (i == 5) {
            // A width of 12 is not a power of two, and without --resize the picture is refused.
            WriteBytes("odd.png", EncodePng(Ramp(12, 8, false)));
            inputs.push_back("odd.png");
        }
    }
    std::string line = "encode --out-dir out --quality high --mipmaps -j 8";
    for (const std::string& input : inputs) line += " " + input;
    const Outcome run = Tool(line);
    // One failed input is enough for status 1, yet the other nine of the eleven must still be
    // encoded and reported.
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> reported;
    // Cuts each report down to its input name. A line without the arrow stays whole, since substr
    // accepts npos as a length, and then shows up as a mismatch.
    for (const std::string& out : Lines(run.out)) reported.push_back(out.substr(0, out.find(" -> ")));
    std::vector<std::string> written;
    for (const std::string& input : inputs) {
        if (input != "missing.png" && input != "odd.png") written.push_back(input);
    }
    // With eight jobs the small pictures can finish before big.png, so this order holds only if
    // reports are held back until those of earlier inputs are out.
    EXPECT_EQ(reported, written) << run.out;
    const std::vector<std::string> failures = Lines(run.err);
    // The count must be asserted, not just expected, because the next lines index both entries.
    ASSERT_EQ(failures.size(), 2u) << run.err;
    EXPECT_EQ(failures[0].rfind("pvrtc: error: missing.png: ", 0), 0u) << run.err;
    EXPECT_EQ(failures[1].rfind("pvrtc: error: odd.png: picture is 12 x 8", 0), 0u) << run.err;
}

TEST_F(Cli, JpegInputsAreReadWhateverTheirName)
{
    std::vector<unsigned char> samples;
    for (int y = 0; y < 16; ++y) {
        // Red rises by 16 per column, green by 16 per row, and blue stays at 90: a smooth picture
        // of 768 samples in RGB order.
        for (int x = 0; x < 16; ++x) samples.insert(samples.end(), {static_cast<unsigned char>(x * 16), static_cast<unsigned char>(y * 16), 90});
    }
    const Bytes jpeg = MakeJpeg(16, 16, 3, samples, 95);
    WriteBytes("photo.jpg", jpeg);
    WriteBytes("photo-without-extension", jpeg);
    WriteBytes("grey.jpeg", MakeJpeg(4, 2, 1, {0, 50, 100, 150, 200, 250, 255, 0}));
    const Outcome run = Tool("encode photo.jpg -o photo.pvr --preview preview.png");
    ASSERT_EQ(run.status, 0) << run.err;
    // JPEG carries no alpha, so the format chosen is RGB; 256 pixels at 4 bits make 128 bytes.
    EXPECT_EQ(run.out, "photo.jpg -> photo.pvr: PVRTC 4 bpp RGB, 16 x 16, 1 level, 128 bytes of data\n");
    ASSERT_EQ(Tool("encode photo-without-extension -o other.pvr").status, 0);
    // The name without an extension must lead to the same reader, and so to the same texture
    // bytes.
    EXPECT_EQ(ReadBytes("other.pvr"), ReadBytes("photo.pvr"));
    // The JPEG's pixels, compared with the texture they gave.
    const Outcome compare = Tool("compare photo.jpg photo.pvr");
    // JPEG pixels and their texture differ by the loss of the encoding, so only success is checked
    // here, no figure.
    ASSERT_EQ(compare.status, 0) << compare.err;
    const Outcome self = Tool("compare preview.png photo.pvr");
    // The preview is the texture as it decodes, not the source picture, so comparing it with the
    // texture finds no error at all.
    EXPECT_NE(self.out.find("RGBA                       inf"), std::string::npos) << self.out;
    const Outcome resized = Tool("encode grey.jpeg -o grey.pvr --resize pot");
    ASSERT_EQ(resized.status, 0) << resized.err;
    // 4 and 2 are powers of two already, so --resize pot leaves the size alone.
    EXPECT_NE(resized.out.find(": PVRTC 4 bpp RGB, 4 x 2, 1 level"), std::string::npos) << resized.out;

    // The first half still begins with the JPEG signature, so the file is recognised as JPEG and
    // fails while being decoded; the message must name that format.
    WriteBytes("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
    const Outcome cut = Tool("encode cut.jpg -o cut.pvr");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("pvrtc: error: cut.jpg: not a readable JPEG file: ", 0), 0u) << cut.err;
    // A failed read must not leave an output file that looks like a finished texture.
    EXPECT_FALSE(std::filesystem::exists("cut.pvr"));
}

TEST_F(Cli, CompareJsonHoldsTheFiguresOfTheTextForm)
{
    Picture a(2, 2, true);
    for (Pixel& p : a.pixels) p = Pixel(100, 100, 100, 255);
    Picture b = a;
    // Red is off by 4 in one pixel of four, giving a mean squared error of 16 / 4 = 4; alpha is
    // off by 55, giving 3025 / 4 = 756.25. Green and blue stay equal, so the rows cover finite and
    // infinite PSNR.
    b.pixels[1].r = 104;
    b.pixels[2].a = 200;
    WriteBytes("a.png", EncodePng(a));
    WriteBytes("b.tga", EncodeTga(b));
    const Outcome text = Tool("compare a.png b.tga");
    const Outcome json = Tool("compare a.png b.tga --json");
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    // The JSON must end in exactly one newline after the closing brace.
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");
    EXPECT_NE(json.out.find("\"a\": \"a.png\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"b\": \"b.tga\""), std::string::npos) << json.out;
    EXPECT_EQ(JsonNumberAfter(json.out, "width", 0), 2);
    EXPECT_EQ(JsonNumberAfter(json.out, "height", 0), 2);
    const std::pair<const char*, const char*> rows[] = {
        {"red", "red"}, {"green", "green"}, {"blue", "blue"}, {"alpha", "alpha"},
        {"rgb", "RGB"}, {"rgba", "RGBA"},   {"alphaWeightedRgb", "alpha-weighted RGB"},
    };
    // Each text row, "NAME  PSNR  RMSE  max", printed from the JSON figures, is the same row.
    for (const auto& [key, name] : rows) {
        SCOPED_TRACE(key);
        // The brace in the search finds the row's object, not some other use of the key; the four
        // figures are then read from that position on.
        const std::size_t at = json.out.find("\"" + std::string(key) + "\": {");
        ASSERT_NE(at, std::string::npos) << json.out;
        const double psnr = JsonNumberAfter(json.out, "psnr", at);
        const double rmse = JsonNumberAfter(json.out, "rmse", at);
        const double mse = JsonNumberAfter(json.out, "mse", at);
        const double maxError = JsonNumberAfter(json.out, "maxError", at);
        // The two figures are printed separately, so this shows that both carry enough digits to
        // agree with each other.
        EXPECT_NEAR(rmse * rmse, mse, 1e-9);
        char psnrText[32];
        // printf's own spelling of infinity varies between platforms, so the text is set by hand.
        if (std::isinf(psnr)) {
            std::snprintf(psnrText, sizeof psnrText, "inf");
        } else {
            std::snprintf(psnrText, sizeof psnrText, "%.4f", psnr);
        }
        char row[128];
        // The newlines at both ends tie the match to a whole line, and the padding to 18
        // characters, the length of "alpha-weighted RGB", keeps the RGB row from matching the RGBA
        // one.
        std::snprintf(row, sizeof row, "\n%-18s %11s %10.4f %10.6g\n", name, psnrText, rmse, maxError);
        EXPECT_NE(text.out.find(row), std::string::npos) << row << " in\n" << text.out;
    }
    // JsonNumberAfter would also accept a null found further on, so the equal green channel is
    // checked literally, with its indentation.
    EXPECT_NE(json.out.find("\"green\": {\n      \"psnr\": null"), std::string::npos) << json.out;
}
