// PVR version 2 files and the gzip and CCZ files of PVR files: the header
// as written, the variants other writers give, and what is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "CompressedFiles.h"
#include "Containers.h"
#include "Failure.h"
#include "LegacyPvr.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// A texture whose level bytes count up, so that misplaced data shows.
Texture Counting(Format format, int width, int height, int levels)
{
    Texture texture;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    // Runs on from one level to the next instead of restarting, so equal-sized levels differ as
    // well. It wraps from 255 to 0.
    unsigned char next = 1;
    for (int level = 0; level < levels; ++level) {
        // LevelBytes works from the texture's format and size, so those must be set before this
        // loop.
        Bytes data(LevelBytes(texture, level));
        for (unsigned char& byte : data) byte = next++;
        texture.levels.push_back(data);
    }
    return texture;
}

// Patches one little endian 32-bit field in a copy, so a single good file can serve many cases and
// calls can be nested to change two fields. With(pvr, WIDTH, 12) puts 0C 00 00 00 at bytes 8 to
// 11. An offset past the end throws through at().
Bytes With(Bytes bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
    return bytes;
}

// `a` is a copy, so the caller's bytes stay as they were.
Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The version 2 header's fields, by their place.
constexpr std::size_t HEIGHT = 4, WIDTH = 8, MIP_COUNT = 12, FLAGS = 16, DATA_SIZE = 20, BIT_COUNT = 24,
                      ALPHA_MASK = 40, SURFACES = 48;

// Compressed here with zlib itself, as another writer would: gzip (window
// bits 31) and a zlib stream.
Bytes Deflated(const Bytes& bytes, int windowBits)
{
    // Zeroed, so that zlib finds null allocator pointers and uses its own allocation.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked after the init because the wrapper chosen by `windowBits` counts too.
    // With room for the worst case, one call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&stream, bytes.size()) + 32);
    // zlib declares next_in without const by default; deflate only reads through it.
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Drops the unused end of the buffer, which would otherwise count as bytes after the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// MAX_WBITS is 15; adding 16 makes zlib write a gzip header and trailer in place of its own.
Bytes Gzip(const Bytes& bytes) { return Deflated(bytes, 16 + MAX_WBITS); }

// A CCZ file: the tag, then big endian type, version, reserved and length.
Bytes Ccz(const Bytes& bytes, std::uint16_t type = 0, std::uint16_t version = 2, std::uint32_t length = UINT32_MAX)
{
    // UINT32_MAX stands for "the true length", so a file stating exactly that length cannot be
    // made here; the absurd length case uses 0xFFFFFFF0 instead.
    if (length == UINT32_MAX) length = static_cast<std::uint32_t>(bytes.size());
    Bytes out = {'C', 'C', 'Z', '!', static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type),
                 static_cast<unsigned char>(version >> 8), static_cast<unsigned char>(version), 0, 0, 0, 0};
    // Highest byte first, unlike the PVR fields: a length of 212 becomes 00 00 00 D4. These four
    // bytes complete the 16 byte header, after which the zlib stream begins.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(length >> shift));
    return Joined(out, Deflated(bytes, MAX_WBITS));
}

// Passes only when reading throws a Failure whose text contains `reason`. An accepted file is
// recorded without ending the test, so the remaining cases still run; `name` tells which one
// failed.
void ExpectRefused(const Bytes& file, const std::string& reason, const std::string& name)
{
    try {
        ReadContainer(file);
        ADD_FAILURE() << name << ": accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find(reason), std::string::npos) << name << ": " << failure.what();
    }
}

const Format FORMATS[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};

}  // namespace

// Checks the 13 header fields one by one against numbers written out here, then reads the file
// back. The first half is needed because a writer and a reader sharing the same mistake would
// still agree with each other.
TEST(LegacyPvr, HeaderFollowsTheVersion2Layout)
{
    const struct {
        Format format;
        // `pixelType` is the low byte of the flags and `alphaFlag` a bit above it. Alpha is
        // recorded twice, by that bit and by the mask field, and the writer must set both.
        std::uint32_t pixelType, bits, alphaFlag, alphaMask;
    } cases[] = {
        {Format::Rgb4Bpp, 0x19, 4, 0, 0},
        {Format::Rgba4Bpp, 0x19, 4, 0x8000, 1},
        {Format::Rgb2Bpp, 0x18, 2, 0, 0},
        {Format::Rgba2Bpp, 0x18, 2, 0x8000, 1},
    };
    for (const auto& c : cases) {
        // 32 x 8 has six levels at most, so this covers the full chain unflipped and a lone level
        // flipped, the case where the mip flag must be clear.
        for (const auto& [levels, bottomUp] : {std::pair{6, false}, std::pair{1, true}}) {
            SCOPED_TRACE(FormatName(c.format) + ", " + std::to_string(levels) + " levels");
            Texture texture = Counting(c.format, 32, 8, levels);
            // Flipping changes only the flag: the data is expected below exactly as the levels
            // hold it.
            texture.orientation.bottomUp = bottomUp;
            const Bytes file = WriteContainer(texture, Container::PVR2);
            Bytes data;
            for (const Bytes& level : texture.levels) data.insert(data.end(), level.begin(), level.end());
            ASSERT_EQ(file.size(), 52 + data.size());
            // Twiddled (0x200) always; mip levels 0x100, vertical flip 0x10000.
            const std::uint32_t flags =
                c.pixelType | 0x200 | (levels > 1 ? 0x100 : 0) | c.alphaFlag | (bottomUp ? 0x10000 : 0);
            // In file order, with height before width and the mip count leaving out the top level.
            // For RGBA 4 bpp with six levels the flags are 0x19 + 0x200 + 0x100 + 0x8000 = 0x8319.
            const std::uint32_t expected[] = {52, 8, 32, static_cast<std::uint32_t>(levels - 1), flags,
                                              static_cast<std::uint32_t>(data.size()), c.bits, 0, 0, 0, c.alphaMask,
                                              0x21525650, 1};
            for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(U32At(file, 4 * i), expected[i]) << "field " << i;
            // The tag once more as bytes, which shows its order in the file without relying on
            // U32At.
            EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 48), (Bytes{'P', 'V', 'R', '!'}));
            EXPECT_EQ(Bytes(file.begin() + 52, file.end()), data);

            ContainerDetails details;
            const Texture read = ReadContainer(file, &details);
            EXPECT_EQ(details.container, Container::PVR2);
            // True for the unflipped file as well: a clear flip bit counts as a statement that the
            // picture is top down.
            EXPECT_TRUE(details.orientationRecorded);
            EXPECT_EQ(read.format, c.format);
            EXPECT_EQ(read.orientation, texture.orientation);
            EXPECT_EQ(read.levels, texture.levels);
        }
    }
}

// A cube map: the cube map flag, six surfaces, each face with its levels.
TEST(LegacyPvr, CubeMapsHoldEachFaceWithItsLevels)
{
    Texture cube = Counting(Format::Rgba2Bpp, 16, 16, 3);  // counting bytes over all the levels' faces
    cube.faces = 6;
    for (int level = 0; level < 3; ++level) {
        Bytes& data = cube.levels[static_cast<std::size_t>(level)];
        // Counting made room for one face, so each level grows to six images.
        data.resize(6 * ImageBytes(cube, level));
        // Adding the level makes levels 1 and 2, both 32 bytes per face, begin with different
        // values, so an exchange of the two is noticed.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + level);
    }
    const Bytes file = WriteContainer(cube, Container::PVR2);
    EXPECT_EQ(U32At(file, FLAGS), 0x18u | 0x100 | 0x200 | 0x1000 | 0x8000);
    EXPECT_EQ(U32At(file, SURFACES), 6u);
    // At 2 bpp the 16 x 16 level takes 64 bytes per face and the two smaller levels 32 each, since
    // a level has a minimum size: 128 per face, 768 for the cube.
    EXPECT_EQ(U32At(file, DATA_SIZE), 6u * (64 + 32 + 32));
    Bytes faceMajor;
    // The texture keeps all faces of a level together, while the file keeps all levels of a face
    // together. This builds the file's order by hand, so the writer's rearrangement is checked
    // independently of the reader's.
    for (int face = 0; face < 6; ++face) {
        for (int level = 0; level < 3; ++level) {
            const unsigned char* image = ImageData(cube, level, 0, face);
            faceMajor.insert(faceMajor.end(), image, image + ImageBytes(cube, level));
        }
    }
    EXPECT_EQ(Bytes(file.begin() + 52, file.end()), faceMajor);
    // Some writers give one face's data size.
    for (const Bytes& written : {file, With(file, DATA_SIZE, 64 + 32 + 32)}) {
        // Both files still hold all 768 bytes; in the second only the field says 128. Each must
        // come back in the texture's own order, level by level.
        const Texture read = ReadContainer(written);
        EXPECT_EQ(read.faces, 6);
        EXPECT_EQ(read.layers, 1);
        EXPECT_EQ(read.levels, cube.levels);
    }
    // The same six images per level, now as layers. The sizes still fit, so the refusal comes from
    // the texture being an array.
    Texture array = cube;
    array.faces = 1;
    array.layers = 6;
    array.array = true;
    EXPECT_THROW(WriteContainer(array, Container::PVR2), Failure);
}

// Each texture has one property that the format has no field for. Writing must fail instead of
// dropping it silently, because a reader could not tell that it was lost.
TEST(LegacyPvr, WhatTheHeaderCannotRecordIsRefused)
{
    Texture srgb = Counting(Format::Rgb4Bpp, 8, 8, 1);
    srgb.srgb = true;
    Texture premultiplied = Counting(Format::Rgba4Bpp, 8, 8, 1);
    premultiplied.premultiplied = true;
    Texture mirrored = Counting(Format::Rgb4Bpp, 8, 8, 1);
    mirrored.orientation.rightToLeft = true;
    // The pairs hold pointers to the textures above, which avoids copying them into the list.
    for (const auto& [texture, reason] : {std::pair{&srgb, "no colour space"}, std::pair{&premultiplied, "premultiplied"},
                                          std::pair{&mirrored, "right to left"}}) {
        try {
            WriteContainer(*texture, Container::PVR2);
            ADD_FAILURE() << reason << ": written";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(reason), std::string::npos) << failure.what();
        }
    }
}

// The ways other writers of the layout fill the header.
TEST(LegacyPvr, FilesOfOtherWritersAreRead)
{
    // Two levels with alpha and one level without: the cases below change only header fields of
    // these files, mostly one at a time.
    const Bytes rgba = WriteContainer(Counting(Format::Rgba4Bpp, 16, 8, 2), Container::PVR2);
    const Bytes rgb2 = WriteContainer(Counting(Format::Rgb2Bpp, 16, 8, 1), Container::PVR2);
    // 0x8319 here. Masking with ~0xFF replaces the pixel type alone and keeps the flag bits,
    // giving 0x830D for the older 4 bpp type.
    const std::uint32_t rgbaFlags = U32At(rgba, FLAGS);
    const struct {
        const char* name;
        Bytes file;
        // Alpha counts when either the flag or the mask states it; only with both cleared is the
        // file read as RGB.
        Format format;
        bool bottomUp;
    } cases[] = {
        {"older 4 bpp pixel type", With(rgba, FLAGS, (rgbaFlags & ~0xFFu) | 0x0D), Format::Rgba4Bpp, false},
        {"older 2 bpp pixel type", With(rgb2, FLAGS, (U32At(rgb2, FLAGS) & ~0xFFu) | 0x0C), Format::Rgb2Bpp, false},
        {"alpha by the mask alone", With(rgba, FLAGS, rgbaFlags & ~0x8000u), Format::Rgba4Bpp, false},
        {"alpha by the flag alone", With(rgba, ALPHA_MASK, 0), Format::Rgba4Bpp, false},
        {"neither says alpha", With(With(rgba, ALPHA_MASK, 0), FLAGS, rgbaFlags & ~0x8000u), Format::Rgb4Bpp, false},
        {"mip levels without their flag", With(rgba, FLAGS, rgbaFlags & ~0x100u), Format::Rgba4Bpp, false},
        {"twiddled flag clear", With(rgba, FLAGS, rgbaFlags & ~0x200u), Format::Rgba4Bpp, false},
        {"bit count 0", With(rgba, BIT_COUNT, 0), Format::Rgba4Bpp, false},
        {"no surfaces counted", With(rgba, SURFACES, 0), Format::Rgba4Bpp, false},
        {"volume of one slice", With(rgba, FLAGS, rgbaFlags | 0x4000), Format::Rgba4Bpp, false},
        {"vertical flip", With(rgba, FLAGS, rgbaFlags | 0x10000), Format::Rgba4Bpp, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Texture read = ReadContainer(c.file);
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(read.orientation.bottomUp, c.bottomUp);
        // With one surface, the levels in order are just the bytes after the header. Comparing
        // them shows that an odd header field neither drops nor shifts data, for instance when the
        // mip flag is clear but the mip count is 1.
        Bytes data;
        for (const Bytes& level : read.levels) data = Joined(data, level);
        EXPECT_EQ(data, Bytes(c.file.begin() + 52, c.file.end()));
    }
}

TEST(LegacyPvr, DamagedOrUnsupportedFilesAreRefusedWithTheReason)
{
    // 128 bytes for 16 x 16 at 4 bpp and 32 for 8 x 8: 160 of data, 212 with the header. The
    // expected messages quote these numbers.
    const Bytes pvr = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2), Container::PVR2);
    const std::uint32_t flags = U32At(pvr, FLAGS);
    const struct {
        const char* name;
        // A copy of the good file with one thing wrong, or with a flag and a surface count that
        // belong together, so that the check under test is the one that answers.
        Bytes file;
        // Includes the numbers, which also tests how they were computed: a mip count of 0xFFFFFFFF
        // must be reported as 4294967296 levels, so adding the top level may not wrap to 0 in 32
        // bits.
        std::string reason;
    } cases[] = {
        {"uncompressed pixel type", With(pvr, FLAGS, (flags & ~0xFFu) | 0x12), "pixel type 0x00000012 is not PVRTC"},
        {"bit count of another format", With(pvr, BIT_COUNT, 8), "bit count 8 does not match PVRTC 4 bpp"},
        {"data size", With(pvr, DATA_SIZE, 128), "data size 128 does not match the 160 bytes of 2 levels"},
        {"mip count past the chain", With(pvr, MIP_COUNT, 0xFFFFFFFF), "4294967296 mip levels are more than"},
        {"side no power of two", With(pvr, WIDTH, 12), "texture size 12 x 16"},
        {"widest side, small file", With(pvr, HEIGHT, 32768), "data size 160 does not match"},
        {"cube map of one face's data", With(With(pvr, FLAGS, flags | 0x1000), SURFACES, 6),
         "6 faces of 1 layer need more than the file's 212 bytes"},
        {"cube map of 5 surfaces", With(With(pvr, FLAGS, flags | 0x1000), SURFACES, 5), "a cube map of 5 surfaces"},
        {"volume", With(With(pvr, FLAGS, flags | 0x4000), SURFACES, 4), "volume textures are not supported (4 slices)"},
        {"two surfaces", With(pvr, SURFACES, 2), "2 surfaces without the cube map flag"},
        {"data cut", Bytes(pvr.begin(), pvr.end() - 1), "the file holds 159 bytes after its header, fewer than the 160"},
        {"data too long", Joined(pvr, Bytes{0}), "1 bytes after the data"},
    };
    for (const auto& c : cases) ExpectRefused(c.file, c.reason, c.name);
}

// Works in both directions: the tool reads its own files and files compressed here with zlib, and
// zlib alone unpacks what the tool wrote.
TEST(CompressedFiles, GzipAndCczFilesOfEitherPvrVersionAreRead)
{
    for (const Format format : FORMATS) {
        // Four of the six levels that 16 x 32 allows, so a chain that stops early is covered too.
        const Texture texture = Counting(format, 16, 32, 4);
        for (const Container container : {Container::PVR, Container::PVR2}) {
            // The uncompressed file, which serves as input for the files made here and as the
            // expected result of unpacking.
            const Bytes plain = WriteContainer(texture, container);
            for (const FileCompression compression : {FileCompression::GZIP, FileCompression::CCZ}) {
                SCOPED_TRACE(FormatName(format) + ", " + ContainerName(container) + ", " + CompressionName(compression));
                const Bytes written = WriteContainer(texture, container, {Supercompression::NONE, 1, compression});
                const Bytes other = compression == FileCompression::GZIP ? Gzip(plain) : Ccz(plain);
                for (const Bytes* file : {&written, &other}) {
                    ContainerDetails details;
                    const Texture read = ReadContainer(*file, &details);
                    EXPECT_EQ(details.container, container);
                    EXPECT_EQ(details.compression, compression);
                    // The whole file counts, including the gzip wrapper or the 16 bytes of the CCZ
                    // header.
                    EXPECT_EQ(details.compressedBytes, file->size());
                    EXPECT_EQ(read.format, format);
                    EXPECT_EQ(read.levels, texture.levels);
                }
                // What the tool writes, others read.
                Bytes inflated(plain.size());
                // uncompress takes the room available through `size` and replaces it with the
                // number of bytes it produced.
                uLongf size = static_cast<uLongf>(inflated.size());
                if (compression == FileCompression::CCZ) {
                    // The size is tested first so that the offset and the subtraction stay within
                    // the file; a shorter file yields an error code and fails the assertion.
                    ASSERT_EQ(written.size() > 16 ? uncompress(inflated.data(), &size, written.data() + 16,
                                                               static_cast<uLong>(written.size() - 16))
                                                  : Z_DATA_ERROR,
                              Z_OK);
                    // Only the headers are compared, since two valid zlib streams of the same data
                    // may differ with the settings used.
                    EXPECT_EQ(Bytes(written.begin(), written.begin() + 16),
                              Bytes(other.begin(), other.begin() + 16));
                } else {
                    z_stream stream{};
                    ASSERT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
                    stream.next_in = const_cast<Bytef*>(written.data());
                    stream.avail_in = static_cast<uInt>(written.size());
                    stream.next_out = inflated.data();
                    stream.avail_out = static_cast<uInt>(inflated.size());
                    // The buffer is exactly as large as the plain file, so the stream can end only
                    // if it holds no more than that. Reaching the end also means that zlib found
                    // the gzip checksum and length to match.
                    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
                    // Nothing may follow the gzip trailer in a file that the tool writes.
                    EXPECT_EQ(stream.avail_in, 0u);
                    size = stream.total_out;
                    inflateEnd(&stream);
                }
                // `inflated` has its full size from the start, so shorter output shows only in
                // this count.
                EXPECT_EQ(size, plain.size());
                EXPECT_EQ(inflated, plain);
            }
        }
    }
}

TEST(CompressedFiles, DamagedOrLyingFilesAreRefusedWithTheReason)
{
    // The same texture in three containers, with 64 + 32 = 96 bytes of data. The KTX file serves
    // to show that compressed data must hold a PVR file.
    const Bytes pvr = WriteContainer(Counting(Format::Rgba2Bpp, 16, 16, 2), Container::PVR);
    const Bytes legacy = WriteContainer(Counting(Format::Rgba2Bpp, 16, 16, 2), Container::PVR2);
    const Bytes ktx = WriteContainer(Counting(Format::Rgba2Bpp, 16, 16, 2), Container::KTX);
    const Bytes gzip = Gzip(pvr);
    Bytes badCrc = gzip;
    // The checksum is the first half of the 8 byte trailer. Changing one bit there leaves the data
    // intact, so only the final check can object.
    badCrc[badCrc.size() - 8] ^= 1;
    Bytes badBlock = gzip;
    // The gzip header written here has no optional fields and takes 10 bytes, so byte 10 is the
    // first of the compressed data.
    badBlock[10] = 0x07;  // a final block of the reserved type
    const Bytes ccz = Ccz(legacy);
    // 148 bytes, a 52 byte header and 96 of data. Stating 147 or 149 tests the CCZ length one byte
    // off on either side.
    const std::uint32_t length = static_cast<std::uint32_t>(legacy.size());
    const struct {
        const char* name;
        // Damage is done either to the compressed bytes or to the PVR header before compressing.
        // In the second kind the wrapper is intact and the contents must be refused. Offsets 24,
        // 28 and 44 are the height, width and level count of a version 3 header, whose order
        // differs from version 2.
        Bytes file;
        // Errors found inside start with "gzip contents" or "CCZ contents", which tells them from
        // a damaged wrapper. A version 2 mip count of 3 means 4 levels, 64 + 3 x 32 = 160 bytes
        // against the 96 stated.
        std::string reason;
    } cases[] = {
        {"gzip cut", Bytes(gzip.begin(), gzip.end() - 12), "gzip data ends early"},
        {"gzip checksum", badCrc, "gzip data is damaged: incorrect data check"},
        {"gzip block type", badBlock, "gzip data is damaged: invalid block type"},
        {"gzip then more", Joined(gzip, Bytes{1, 2, 3}), "3 bytes follow the end of the gzip data"},
        {"gzip of a KTX file", Gzip(ktx), "gzip data holds no PVR file"},
        {"gzip of a few bytes", Gzip(Bytes{1, 2, 3}), "gzip data of 3 bytes holds no PVR file"},
        {"gzip of a PVR header cut", Gzip(Bytes{'P', 'V', 'R', 3}), "gzip contents: file is 4 bytes, too short"},
        // Far more than the header announces: decompression stops one byte past it.
        {"gzip of a PVR file and zeros", Gzip(Joined(pvr, Bytes(1 << 20))),
         "bytes its PVR header announces"},
        {"gzip, levels that lie", Gzip(With(pvr, 44, 1)), "gzip contents: file has 32 bytes after the data"},
        {"gzip, size that lies", Gzip(With(legacy, 8, 32768)), "gzip contents: data size 96 does not match"},
        {"CCZ header cut", Bytes(ccz.begin(), ccz.begin() + 10), "too short for a CCZ header of 16"},
        {"CCZ type", Ccz(legacy, 1), "CCZ compression type 1 is not zlib (0)"},
        {"CCZ version", Ccz(legacy, 0, 3), "CCZ version 3 is newer than the versions read (up to 2)"},
        {"CCZ absurd length", Ccz(legacy, 0, 2, 0xFFFFFFF0), "CCZ header states 4294967280 bytes, more than"},
        {"CCZ length short", Ccz(legacy, 0, 2, length - 1),
         "CCZ header states " + std::to_string(length - 1) + " bytes; its zlib data holds more"},
        {"CCZ length long", Ccz(legacy, 0, 2, length + 1),
         "CCZ header states " + std::to_string(length + 1) + " bytes; its zlib data holds " + std::to_string(length)},
        {"CCZ stream cut", Bytes(ccz.begin(), ccz.end() - 6), "CCZ data ends early"},
        {"CCZ, sides past any texture", Ccz(With(With(pvr, 28, 0xFFFFFFFF), 24, 0xFFFFFF11)),
         "CCZ contents: texture size 4294967295 x 4294967057"},
        {"gzip, sides past any texture", Gzip(With(With(legacy, 8, 0xFFFFFFFF), 4, 0xFFFFFF11)),
         "gzip contents: texture size 4294967295 x 4294967057"},
        {"CCZ, levels that lie", Ccz(With(legacy, 12, 3)), "CCZ contents: data size 96 does not match the 160 bytes"},
    };
    for (const auto& c : cases) ExpectRefused(c.file, c.reason, c.name);
}
