// The shared TGA codec: what its header check accepts and refuses (and why),
// how its pixel reader fails on broken run-length data, the header it writes
// and its whole-file helpers. The programs' tests show the pictures it reads.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "ScratchDir.h"
#include "tests/support/TgaFiles.h"
#include "files/WholeFiles.h"
#include "tga/Tga.h"

namespace {

using TgaFiles::Bytes;
using TgaFiles::Layout;
using TgaFiles::Make;
using TgaFiles::With;

// The reason is compared as whole text, so rewording a message in the codec breaks its case here.
// The name becomes the test's name suffix, so it must be unique within the suite and use only
// characters googletest allows there.
struct HeaderCase {
    const char* name;
    Bytes file;
    const char* reason;  // null: accepted
};

// googletest finds this overload by argument-dependent lookup and calls it when it prints a
// parameter. Without it the struct would appear as a dump of its raw object bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class TgaHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(TgaHeader, AcceptsOrRefusesWithReason)
{
    const HeaderCase& c = GetParam();
    Tga::Header header;
    // No header can state a negative width, so this marker shows whether a refused header still
    // wrote to the result.
    header.width = -7;
    std::string reason;
    const bool accepted = Tga::ReadHeader(c.file.data(), c.file.size(), header, reason);
    if (c.reason == nullptr) {
        EXPECT_TRUE(accepted) << reason;
    } else {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(header.width, -7) << "a refused header leaves the result alone";
    }
}

// Two rows of two 3-byte pixels make the 12 pixel bytes that the size cases approach from both
// sides, with 11 and with 12.
const Layout RGB_2X2 = Make(2, 2, 24);
const Layout RLE_16X16 = Make(16, 16, 24, 10);

// Most limits are tested on both sides, so that an off-by-one shows. The run-length minimum counts
// one packet for every 128 pixels: 16384 x 16384 pixels need 2097152 packets of 1 + 4 bytes, which
// is 10485760. This check looks at the length only: the eight zero bytes of RunLengthShortest
// pass, although they would decode as two raw packets of one pixel each.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaHeader,
    testing::Values(
        HeaderCase{"Shorter", Bytes(17, 0), "file is shorter than the 18-byte TGA header"},
        HeaderCase{"EmptyPicture", TgaFiles::File(Make(0, 5, 24), {}), nullptr},
        HeaderCase{"OneByteShort", TgaFiles::File(RGB_2X2, Bytes(11)),
                   "file holds 11 of the 12 pixel bytes its header announces"},
        HeaderCase{"ExactLength", TgaFiles::File(RGB_2X2, Bytes(12)), nullptr},
        HeaderCase{"IdFieldCountsBeforePixels", TgaFiles::File(With(RGB_2X2, &Layout::idLength, 5), Bytes(11)),
                   "file holds 11 of the 12 pixel bytes its header announces"},
        HeaderCase{"IdFieldCutShort",
                   [] {
                       // The picture has no pixels, so the ID field is the only thing that can be
                       // missing. The length byte is patched afterwards because a layout with
                       // idLength 5 makes File add the ID bytes itself.
                       Bytes file = TgaFiles::File(Make(0, 5, 24), {});
                       file[0] = 5;  // announces 5 ID bytes that are not there
                       return file;
                   }(),
                   "file ends inside its 5-byte image ID field"},
        HeaderCase{"IdFieldThenPixels", TgaFiles::File(With(RGB_2X2, &Layout::idLength, 5), Bytes(12)), nullptr},
        HeaderCase{"Depth16", TgaFiles::File(Make(2, 2, 16), Bytes(8)),
                   "unsupported pixel depth 16 (only 24 and 32 are supported)"},
        HeaderCase{"Depth8", TgaFiles::File(Make(2, 2, 8), Bytes(4)),
                   "unsupported pixel depth 8 (only 24 and 32 are supported)"},
        HeaderCase{"NoImageData", TgaFiles::File(Make(2, 2, 24, 0), Bytes(12)),
                   "file holds no image data (image type 0)"},
        HeaderCase{"ColourMapped", TgaFiles::File(With(Make(2, 2, 24, 1), &Layout::colorMapType, 1), Bytes(12)),
                   "colour-mapped images are not supported"},
        HeaderCase{"ColourMappedRunLength", TgaFiles::File(Make(2, 2, 24, 9), Bytes(12)),
                   "colour-mapped images are not supported"},
        HeaderCase{"Greyscale", TgaFiles::File(Make(2, 2, 24, 3), Bytes(12)), "greyscale images are not supported"},
        HeaderCase{"GreyscaleRunLength", TgaFiles::File(Make(2, 2, 24, 11), Bytes(12)),
                   "greyscale images are not supported"},
        HeaderCase{"HuffmanType", TgaFiles::File(Make(2, 2, 24, 32), Bytes(12)), "unsupported image type 32"},
        HeaderCase{"TrueColourWithColourMap", TgaFiles::File(With(RGB_2X2, &Layout::colorMapType, 1), Bytes(12)),
                   "files with a colour map are not supported"},
        HeaderCase{"Interleaved", TgaFiles::File(With(RGB_2X2, &Layout::descriptor, 0x40), Bytes(12)),
                   "interleaved images are not supported"},
        HeaderCase{"LargestSide", TgaFiles::File(Make(32768, 1, 24), Bytes(32768 * 3)), nullptr},
        HeaderCase{"SideTooLarge", TgaFiles::File(Make(32769, 1, 24), Bytes(32769 * 3)),
                   "picture of 32769 x 1 pixels is larger than the codec handles (at most 32768 per side)"},
        HeaderCase{"TallerThanLargest", TgaFiles::File(Make(1, 65535, 32), {}),
                   "picture of 1 x 65535 pixels is larger than the codec handles (at most 32768 per side)"},
        // Just below 2^31 bytes: the size passes and only the missing data is refused.
        HeaderCase{"LargestByteCount", TgaFiles::File(Make(32768, 16383, 32), {}),
                   "file holds 0 of the 2147352576 pixel bytes its header announces"},
        HeaderCase{"ByteCountTooLarge", TgaFiles::File(Make(32768, 16384, 32), Bytes(64)),
                   "picture of 32768 x 16384 pixels needs 2147483648 bytes, more than a bitmap holds (2147483647)"},
        // 256 pixels need at least two packets of 1 + 3 bytes.
        HeaderCase{"RunLengthShortest", TgaFiles::File(RLE_16X16, Bytes(8)), nullptr},
        HeaderCase{"RunLengthTooShort", TgaFiles::File(RLE_16X16, Bytes(7)),
                   "file holds 7 bytes of run-length data, fewer than the 8 that a picture of 16 x 16 pixels needs "
                   "at the least"},
        HeaderCase{"RunLengthHugeAnnounced", TgaFiles::File(Make(16384, 16384, 32, 10), Bytes(1000)),
                   "file holds 1000 bytes of run-length data, fewer than the 10485760 that a picture of 16384 x "
                   "16384 pixels needs at the least"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Each stream must get past the header check and fail only in the pixel reader. Eight pixels fit
// in one packet, so the data needs at least 1 + 3 bytes; anything shorter would be refused too
// early.
struct PixelFailure {
    const char* name;
    Bytes data;  // after the header of an 8-pixel (4 x 2) 24-bit run-length file
    const char* reason;
};

void PrintTo(const PixelFailure& c, std::ostream* os) { *os << c.name; }

class TgaRunLengthData : public testing::TestWithParam<PixelFailure> {};

TEST_P(TgaRunLengthData, RefusesBrokenStreams)
{
    const PixelFailure& c = GetParam();
    const Bytes file = TgaFiles::File(Make(4, 2, 24, 10), c.data);
    Tga::Header header;
    std::string reason;
    // This has to stop the test, because the buffer below is sized from the header, and a refused
    // header is not filled in.
    ASSERT_TRUE(Tga::ReadHeader(file.data(), file.size(), header, reason)) << reason;
    // Exactly 4 x 2 x 3 = 24 bytes, with no room to spare for a packet that runs past the last
    // pixel.
    Bytes pixels(header.PixelByteCount());
    EXPECT_FALSE(Tga::ReadPixels(file.data(), file.size(), header, pixels.data(), reason));
    EXPECT_EQ(reason, c.reason);
}

const Bytes PIXEL{1, 2, 3};

// The overrunning streams carry all the bytes they announce, so only the pixel count is wrong: 4 +
// 5 = 9 of 8. The cut ones stay within the picture. Packet byte 3 announces four raw pixels, or 12
// bytes, and five follow; 0x80 announces a run of one pixel, and two of its three bytes follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaRunLengthData,
    testing::Values(PixelFailure{"EndsEarly", TgaFiles::RunPacket(5, PIXEL),
                                 "run-length data ends after 5 of 8 pixels"},
                    PixelFailure{"RunPastLastPixel", TgaFiles::RunPacket(9, PIXEL),
                                 "a run-length packet runs past the last pixel"},
                    PixelFailure{"RawPastLastPixel",
                                 TgaFiles::Concat({TgaFiles::RunPacket(4, PIXEL),
                                                   TgaFiles::RawPacket(5, TgaFiles::Repeat(PIXEL, 5))}),
                                 "a run-length packet runs past the last pixel"},
                    PixelFailure{"EndsInsideRawPacket",
                                 TgaFiles::Concat({TgaFiles::RunPacket(4, PIXEL), Bytes{3, 9, 9, 9, 9, 9}}),
                                 "run-length data ends inside a packet"},
                    PixelFailure{"EndsInsideRunPacket",
                                 TgaFiles::Concat({TgaFiles::RunPacket(7, PIXEL), Bytes{0x80, 1, 2}}),
                                 "run-length data ends inside a packet"}),
    [](const testing::TestParamInfo<PixelFailure>& info) { return std::string(info.param.name); });

TEST(TgaWriteHeader, WritesTypeSizesAndDepthOnly)
{
    unsigned char header[Tga::HEADER_SIZE];
    // The filler makes a byte that WriteHeader fails to set visible, which a zeroed buffer would
    // hide, since most of the expected bytes are zero.
    std::fill_n(header, Tga::HEADER_SIZE, 0xEE);
    // 65535 is the most a 16-bit field can state. The writer takes it although ReadHeader refuses
    // sides above 32768.
    Tga::WriteHeader(header, 300, 65535, 32);
    // Sizes are stored low byte first: 300 is 0x012C and becomes 0x2C, 0x01. The last byte, the
    // descriptor, stays 0 even at 32 bits per pixel.
    const Bytes expected{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0xFF, 0xFF, 32, 0};
    EXPECT_EQ(Bytes(header, header + Tga::HEADER_SIZE), expected);
}

// googletest builds a new fixture object for each test, so each one gets its own folder and no
// file is carried over to the next.
class TgaWholeFiles : public testing::Test {
protected:
    // Returns a temporary string. Calling c_str() on it inside an argument list is fine, because
    // the temporary lives until the full expression ends, but the pointer must not be kept longer.
    std::string Path(const char* name) const { return (scratch.path / name).string(); }

    ScratchDir scratch;
};

TEST_F(TgaWholeFiles, WriteThenReadGivesTheSameBytes)
{
    std::string reason;
    // Longer than one read chunk, and an empty file.
    for (const Bytes& content : {TgaFiles::Pattern(200003, 7), Bytes{}}) {
        // Both rounds use the same path, so the empty content also checks that writing cuts the
        // earlier 200003 bytes off.
        ASSERT_TRUE(Files::WriteWholeFile(Path("f").c_str(), content.data(), content.size(), reason)) << reason;
        // The old content must be replaced, not appended to, and reading the empty file has to
        // clear it.
        Bytes back{9, 9};
        ASSERT_TRUE(Files::ReadWholeFile(Path("f").c_str(), back, reason)) << reason;
        EXPECT_EQ(back, content);
    }
}

TEST_F(TgaWholeFiles, WriteFileReadsBackAsTheSamePicture)
{
    // Unequal sides make a swap of width and height show up.
    const Bytes pixels = TgaFiles::Pattern(5 * 3 * 4, 3);
    std::string reason;
    ASSERT_TRUE(Tga::WriteFile(Path("p.tga").c_str(), pixels.data(), 5, 3, 4, reason)) << reason;
    Bytes file;
    ASSERT_TRUE(Files::ReadWholeFile(Path("p.tga").c_str(), file, reason)) << reason;
    // Comparing with a file built by the test helper catches a mistake that writer and reader
    // share, which the round trip below would not notice.
    EXPECT_EQ(file, TgaFiles::PlainFile(5, 3, 32, pixels));

    Tga::Header header;
    ASSERT_TRUE(Tga::ReadHeader(file.data(), file.size(), header, reason)) << reason;
    EXPECT_EQ(header.width, 5);
    EXPECT_EQ(header.height, 3);
    // WriteFile is given bytes per pixel, while the header states bits: 4 goes out as 32 and comes
    // back as 4.
    EXPECT_EQ(header.bytesPerPixel, 4);
    Bytes back(header.PixelByteCount());
    ASSERT_TRUE(Tga::ReadPixels(file.data(), file.size(), header, back.data(), reason)) << reason;
    EXPECT_EQ(back, pixels);
}

TEST_F(TgaWholeFiles, FailuresSayWhyAndLeaveTheBufferAlone)
{
    std::string reason;
    Bytes bytes{1, 2, 3};
    EXPECT_FALSE(Files::ReadWholeFile(Path("missing").c_str(), bytes, reason));
    EXPECT_EQ(reason, "cannot open file: No such file or directory");
    // Here opening the folder succeeds and the failure comes with the first read, hence the
    // different wording. The part after the colon is the system's own error text.
    EXPECT_FALSE(Files::ReadWholeFile(scratch.path.string().c_str(), bytes, reason));
    EXPECT_EQ(reason, "cannot read file: Is a directory");
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));

    EXPECT_FALSE(Files::WriteWholeFile(Path("no/such/dir").c_str(), bytes.data(), bytes.size(), reason));
    EXPECT_EQ(reason, "cannot create file: No such file or directory");
    // One more than a 16-bit field holds. The buffer has just three bytes, so the refusal must
    // come before any pixel is read, and also before the file is created, as the last check
    // confirms.
    EXPECT_FALSE(Tga::WriteFile(Path("big.tga").c_str(), bytes.data(), 65536, 1, 3, reason));
    EXPECT_EQ(reason, "picture of 65536 x 1 pixels is larger than a TGA header can state");
    EXPECT_FALSE(std::filesystem::exists(Path("big.tga")));
}

}  // namespace
