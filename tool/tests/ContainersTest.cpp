/*
 * Checks the bytes that textures become in PVR version 3, KTX 1.1 and KTX 2.0 files, and what
 * reading such files, damaged ones and raw data gives back. The usual path is a texture from
 * Counting, through WriteContainer into a byte vector, then comparison at fixed offsets with
 * values spelled out here, and often back through ReadContainer. The helpers at the top build
 * key/value data and metadata themselves, so the writer is not measured against its own output.
 * Damaged and foreign files start as valid output of WriteContainer, with one field patched or the
 * key/value data or metadata replaced. The tables are constant and the tests share no changing
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <tuple>

#include <zstd.h>

#include "Containers.h"
#include "Failure.h"
#include "KtxParse.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// A texture whose level bytes count up, so that misplaced data shows.
Texture Counting(Format format, int width, int height, int levels, bool srgb, int faces = 1, int layers = 1,
                 bool array = false)
{
    // The fields are set before the loop because LevelBytes works out each level's size from them.
    // The counter runs on from level to level and wraps after 255: a 32 x 8 texture at 4 bpp has 0
    // to 127 in level 0, 128 to 191 in level 1, 192 to 223 in level 2, 224 to 255 in level 3, and
    // starts at 0 again in level 4. Neighbouring levels therefore differ, and swapping two of them
    // shows.
    Texture texture;
    texture.format = format;
    texture.srgb = srgb;
    texture.width = width;
    texture.height = height;
    texture.faces = faces;
    texture.layers = layers;
    texture.array = array;
    unsigned char next = 0;
    for (int level = 0; level < levels; ++level) {
        Bytes data(LevelBytes(texture, level));
        for (unsigned char& byte : data) byte = next++;
        texture.levels.push_back(data);
    }
    return texture;
}

// What the headers must hold for one pixel format in one colour space. The numbers are literals,
// not taken from the tool's own tables, so a wrong entry there cannot confirm itself.
struct FormatCase {
    Format format;
    bool srgb;
    std::uint32_t pvrPixelFormat;
    std::uint32_t glInternalFormat;
    std::uint32_t glBaseInternalFormat;
};

// Each of the four formats appears once linear and once sRGB. The PVR pixel format is the same in
// both rows of a pair, since a PVR header keeps the colour space in a word of its own, while the
// GL internal format changes with it. The base format depends only on whether there is alpha.
const FormatCase FORMAT_CASES[] = {
    {Format::Rgb4Bpp, false, 2, 0x8C00, 0x1907},  {Format::Rgb4Bpp, true, 2, 0x8A55, 0x1907},
    {Format::Rgba4Bpp, false, 3, 0x8C02, 0x1908}, {Format::Rgba4Bpp, true, 3, 0x8A57, 0x1908},
    {Format::Rgb2Bpp, false, 0, 0x8C01, 0x1907},  {Format::Rgb2Bpp, true, 0, 0x8A54, 0x1907},
    {Format::Rgba2Bpp, false, 1, 0x8C03, 0x1908}, {Format::Rgba2Bpp, true, 1, 0x8A56, 0x1908},
};

// The level sizes of a 32 x 8 texture: 8 x 2 and then 2 x 2 words at 4 bpp (4 x 2 at 2 bpp).
std::size_t LevelSizeOf32By8(Format format, int level)
{
    // A word is 8 bytes, so level 0 is 8 x 2 x 8 = 128 bytes at 4 bpp and 4 x 2 x 8 = 64 at 2 bpp.
    // Level 1 is 16 x 4 pixels: 4 x 1 words at 4 bpp, raised to 4 x 2 and so 64 bytes, but already
    // the minimum of 2 x 2 words, 32 bytes, at 2 bpp. Smaller levels all stay at 32. The sizes are
    // written out here instead of asking LevelBytes, so that the layout tests have a second
    // opinion.
    const bool twoBpp = format == Format::Rgb2Bpp || format == Format::Rgba2Bpp;
    if (level == 0) return twoBpp ? 64 : 128;
    if (level == 1 && !twoBpp) return 64;
    return 32;
}

// `bytes` with the little-endian 32-bit field at `offset` set to `value`.
Bytes With(Bytes bytes, std::size_t offset, std::uint32_t value)
{
    // The vector comes in by value, so the caller's file stays intact and one valid file can serve
    // many cases. The lowest byte goes first: 32768 becomes 0, 128, 0, 0. With at(), an offset
    // beyond the end throws instead of writing outside the vector.
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
    return bytes;
}

// Adds the value lowest byte first whatever the byte order of the machine, so PVR3 comes out as
// 'P', 'V', 'R', 3.
void Append32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A string as a stored value. The terminating NUL belongs to the value and is counted in its size;
// passing false leaves it out, for records that are stored without one.
Bytes Text(const std::string& text, bool nul = true)
{
    Bytes bytes(text.begin(), text.end());
    if (nul) bytes.push_back(0);
    return bytes;
}

// Key/value data laid out as both KTX versions have it, written here: each
// entry's byte count, the key, a NUL, the value, padding to 4.
Bytes KeyValueBytes(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    // Entries follow one another from offset 0, and each ends on a multiple of 4, so padding by
    // the size of the whole output also aligns each entry.
    Bytes out;
    for (const auto& [key, value] : entries) {
        // The byte count covers the key, its NUL and the value, but neither itself nor the
        // padding. For KTXorientation with "rd" and a NUL it is 14 + 1 + 3 = 18; with the count's
        // own 4 bytes that makes 22, and two zero bytes bring the entry to 24.
        Append32(out, static_cast<std::uint32_t>(key.size() + 1 + value.size()));
        out.insert(out.end(), key.begin(), key.end());
        out.push_back(0);
        out.insert(out.end(), value.begin(), value.end());
        while (out.size() % 4 != 0) out.push_back(0);
    }
    return out;
}

// PVR metadata written here: FourCC, key, size, data for each block.
struct Block {
    // The size field of a block has no member here, because MetadataBytes derives it from the
    // data.
    std::uint32_t fourCC;
    std::uint32_t key;
    Bytes data;
};
// The FourCC as a little-endian number. The same four bytes open a PVR file and mark the metadata
// blocks whose keys the format itself defines.
constexpr std::uint32_t PVR3 = 0x03525650;

Bytes MetadataBytes(const std::vector<Block>& blocks)
{
    // Unlike key/value entries, blocks are not padded: 12 bytes of FourCC, key and size, then the
    // data as it is. The orientation's 3 bytes thus make a block of 15.
    Bytes out;
    for (const Block& block : blocks) {
        Append32(out, block.fourCC);
        Append32(out, block.key);
        Append32(out, static_cast<std::uint32_t>(block.data.size()));
        out.insert(out.end(), block.data.begin(), block.data.end());
    }
    return out;
}

// A KTX 1.1 file with other key/value data, as another program may write it.
Bytes WithKeyValues(const Bytes& ktx, const Bytes& keyValues)
{
    // Keeps the 64-byte header, sets its last field, the byte count of the key/value data at
    // offset 60, and then joins the new data to everything from the first imageSize on. Where the
    // images start is asked of the untouched file, because its header still has the old count. The
    // new data goes in as given, without padding or checks, so that malformed entries can be
    // planted too.
    Bytes out = With(Bytes(ktx.begin(), ktx.begin() + 64), 60, static_cast<std::uint32_t>(keyValues.size()));
    out.insert(out.end(), keyValues.begin(), keyValues.end());
    out.insert(out.end(), ktx.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(ktx)), ktx.end());
    return out;
}

// A PVR file with other metadata.
Bytes WithMetadata(const Bytes& pvr, const Bytes& metadata)
{
    // Works as WithKeyValues does, with the 52-byte PVR header, whose last field at offset 48 is
    // the metadata size. That size has to match the new metadata, since the level data begins
    // right behind it.
    Bytes out = With(Bytes(pvr.begin(), pvr.begin() + 52), 48, static_cast<std::uint32_t>(metadata.size()));
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), pvr.begin() + static_cast<std::ptrdiff_t>(PvrDataOffset(pvr)), pvr.end());
    return out;
}

Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The low half comes first. The high half is widened before the shift, as shifting a 32-bit value
// by 32 would be undefined.
std::uint64_t U64At(const Bytes& bytes, std::size_t offset)
{
    return U32At(bytes, offset) | static_cast<std::uint64_t>(U32At(bytes, offset + 4)) << 32;
}

// Used by the one test that puts its files on disk; the others keep their files in memory.
class ContainerFiles : public InFolder {};

}  // namespace

// A word covers 4 x 4 pixels at 4 bpp and 8 x 4 at 2 bpp, takes 8 bytes, and there are at least
// two of them along each side. The minimum acts on each side separately: 8 x 32 at 2 bpp is 1 x 8
// words, raised to 2 x 8, hence 128 bytes, the same as the 2 x 8 words it has at 4 bpp.
TEST(Containers, LevelSizesFollowTheTwoByTwoPacketMinimum)
{
    // width, height, 4 bpp bytes, 2 bpp bytes
    const int cases[][4] = {{1, 1, 32, 32},    {4, 4, 32, 32},   {8, 8, 32, 32},     {16, 16, 128, 64},
                            {64, 64, 2048, 1024}, {16, 8, 64, 32}, {8, 32, 128, 128}, {32, 4, 128, 64}};
    for (const auto& c : cases) {
        for (const Format format : {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp}) {
            // Faces and layers keep their defaults, so the expected sizes are those of a single
            // image.
            Texture texture;
            texture.format = format;
            texture.width = c[0];
            texture.height = c[1];
            EXPECT_EQ(LevelBytes(texture, 0), static_cast<std::size_t>(Ostrel::BitsPerPixel(format) == 4 ? c[2] : c[3]))
                << c[0] << " x " << c[1] << ", " << FormatName(format);
        }
    }
    // The longer side decides: 512 x 256 halves from 512 down to 1 in ten levels, and 1 x 8 passes
    // 8, 4, 2 and 1, the short side staying at 1.
    EXPECT_EQ(FullChainLength(1, 1), 1);
    EXPECT_EQ(FullChainLength(256, 256), 9);
    EXPECT_EQ(FullChainLength(512, 256), 10);
    EXPECT_EQ(FullChainLength(1, 8), 4);
}

TEST(Containers, PvrHeaderFollowsTheVersion3Layout)
{
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(FormatName(c.format) + (c.srgb ? " sRGB" : ""));
        // Width and height differ so that exchanging them shows, which matters as PVR stores the
        // height first. Six levels are the full chain, from 32 x 8 down to 1 x 1.
        const Texture texture = Counting(c.format, 32, 8, 6, c.srgb);
        const Bytes file = WriteContainer(texture, Container::PVR);
        std::size_t size = 52 + 15;  // the header and one metadata block: the orientation's 3 bytes
        for (int level = 0; level < 6; ++level) size += LevelSizeOf32By8(c.format, level);
        // At 4 bpp this is 67 + 128 + 64 + 4 x 32 = 387 bytes, at 2 bpp 67 + 64 + 5 x 32 = 291. It
        // is an ASSERT because the lines below read at fixed offsets and form iterators from them,
        // which a shorter file would not allow.
        ASSERT_EQ(file.size(), size);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'P', 'V', 'R', 3}));
        EXPECT_EQ(U32At(file, 0), 0x03525650u);
        EXPECT_EQ(U32At(file, 4), 0u) << "flags";
        EXPECT_EQ(U32At(file, 8), c.pvrPixelFormat);
        EXPECT_EQ(U32At(file, 12), 0u) << "pixel format, high half";
        EXPECT_EQ(U32At(file, 16), c.srgb ? 1u : 0u) << "colour space";
        EXPECT_EQ(U32At(file, 20), 0u) << "channel type";
        EXPECT_EQ(U32At(file, 24), 8u) << "height";
        EXPECT_EQ(U32At(file, 28), 32u) << "width";
        EXPECT_EQ(U32At(file, 32), 1u) << "depth";
        EXPECT_EQ(U32At(file, 36), 1u) << "surfaces";
        EXPECT_EQ(U32At(file, 40), 1u) << "faces";
        EXPECT_EQ(U32At(file, 44), 6u) << "mip count";
        EXPECT_EQ(U32At(file, 48), 15u) << "metadata size";
        // FourCC "PVR" 3, key 3 (orientation), 3 bytes: x 0 (left to right), y 0 (top down), z 0.
        EXPECT_EQ(Bytes(file.begin() + 52, file.begin() + 67),
                  (Bytes{'P', 'V', 'R', 3, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
        // The levels lie largest first and back to back, with no size or padding between them,
        // from byte 67 to the end.
        Bytes data;
        for (const Bytes& level : texture.levels) data.insert(data.end(), level.begin(), level.end());
        EXPECT_EQ(Bytes(file.begin() + 67, file.end()), data);
    }
}

TEST(Containers, KtxHeaderFollowsThe11Layout)
{
    const Bytes identifier = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(FormatName(c.format) + (c.srgb ? " sRGB" : ""));
        const Texture texture = Counting(c.format, 32, 8, 6, c.srgb);
        const Bytes file = WriteContainer(texture, Container::KTX);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), identifier);
        // The 13 header words after the identifier, at offsets 12 to 60. The first one shows the
        // byte order, and the zeros for type and format mark compressed data. Depth and array
        // elements are 0 for a flat texture that is no array. The last, 56, is the size of two
        // key/value entries of 28 bytes each: a count of 4 bytes, 23 bytes counted and 1 of
        // padding.
        const std::uint32_t expected[] = {0x04030201, 0, 1, 0, c.glInternalFormat, c.glBaseInternalFormat, 32, 8, 0, 0, 1, 6, 56};
        for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(U32At(file, 12 + 4 * i), expected[i]) << "field " << i;
        // The orientation under both spellings of its key: each entry its 23 bytes, key and value
        // each with a NUL, one byte of padding.
        Bytes keyValue;
        for (const char* key : {"KTXorientation", "KTXOrientation"}) {
            // The inner c hides the format case of the outer loop until this loop ends. The 23 is
            // 14 for the key, 1 for its NUL and 8 for the value with its own NUL.
            for (const unsigned char c : {23, 0, 0, 0}) keyValue.push_back(c);
            // The length 10 is passed because the literal contains NULs and would otherwise end at
            // the first. Its bytes are the key's NUL, seven of text, the value's NUL and one of
            // padding, so 14 + 10 with the count's 4 give 28.
            for (const char c : std::string(key) + std::string("\0S=r,T=d\0\0", 10)) keyValue.push_back(static_cast<unsigned char>(c));
        }
        EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 120), keyValue);
        // The images start after the 64-byte header and the 56 bytes of key/value data. From here
        // the offset moves by what the texture holds, and not by the imageSize read from the file,
        // so one wrong field does not derail the walk.
        std::size_t at = 120;
        for (std::size_t k = 0; k < texture.levels.size(); ++k) {
            const Bytes& level = texture.levels[k];
            ASSERT_LE(at + 4 + level.size(), file.size());
            EXPECT_EQ(U32At(file, at), LevelSizeOf32By8(c.format, static_cast<int>(k))) << "imageSize at " << at;
            EXPECT_EQ(Bytes(file.begin() + at + 4, file.begin() + at + 4 + level.size()), level);
            at += 4 + level.size();  // level sizes are multiples of 8: no padding
        }
        EXPECT_EQ(at, file.size());
    }
}

TEST(Containers, ReadingGivesBackWhatWasWritten)
{
    // KTX 2.0 is not in this list; Ktx2FilesFollowThe20Layout does the same comparison for it,
    // with and without zstd.
    for (const Container container : {Container::PVR, Container::KTX}) {
        for (const FormatCase& c : FORMAT_CASES) {
            // A single level, a full chain of a square, and full chains of a wide and a tall
            // texture whose short sides reach 1 well before the long ones: 64 x 4 needs 7 levels
            // and 2 x 16 needs 5. Only the first element names std::tuple; the braced ones after
            // it take their type from it.
            for (const auto& [width, height, levels] : {std::tuple{32, 32, 1}, {32, 32, 6}, {64, 4, 7}, {2, 16, 5}}) {
                const Texture texture = Counting(c.format, width, height, levels, c.srgb);
                ContainerDetails details;
                const Texture read = ReadContainer(WriteContainer(texture, container), &details);
                EXPECT_EQ(details.container, container);
                EXPECT_EQ(read.format, texture.format);
                EXPECT_EQ(read.srgb, texture.srgb);
                EXPECT_EQ(read.width, width);
                EXPECT_EQ(read.height, height);
                EXPECT_EQ(read.levels, texture.levels);
            }
        }
    }
}

// Cube maps and arrays: the counts in each header, each level's images in
// the texture's order (layer by layer, faces within a layer), KTX 1.1's
// imageSize of one face for a cube map that is no array and of the whole
// level otherwise.
TEST(Containers, CubeMapsAndArraysKeepTheirCountsAndImages)
{
    // The array flag is separate from the layer count, as "array of 1" has a single layer and is
    // still an array. KTX keeps the two apart by writing 0 layers for a texture that is no array.
    const struct {
        const char* name;
        int faces;
        int layers;
        bool array;
    } shapes[] = {
        {"cube map", 6, 1, false},
        {"array of 3", 1, 3, true},
        {"cube map array of 2", 6, 2, true},
        {"array of 1", 1, 1, true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Texture texture = Counting(Format::Rgba4Bpp, 16, 16, 3, false, shape.faces, shape.layers, shape.array);
        const auto layers = static_cast<std::uint32_t>(shape.layers);
        const auto faces = static_cast<std::uint32_t>(shape.faces);
        const std::size_t images = faces * layers;
        // One 16 x 16 image at 4 bpp is 4 x 4 words or 128 bytes, so the cube map array of 2, with
        // its 12 images, has 1536 in level 0.
        ASSERT_EQ(texture.levels[0].size(), 128 * images);

        const Bytes pvr = WriteContainer(texture, Container::PVR);
        EXPECT_EQ(U32At(pvr, 36), layers) << "surfaces";
        EXPECT_EQ(U32At(pvr, 40), faces) << "faces";
        Bytes data;
        for (const Bytes& level : texture.levels) data.insert(data.end(), level.begin(), level.end());
        // Counted back from the end of the file, so the comparison does not depend on how much
        // metadata stands before the levels.
        EXPECT_EQ(Bytes(pvr.end() - static_cast<std::ptrdiff_t>(data.size()), pvr.end()), data);

        const Bytes ktx = WriteContainer(texture, Container::KTX);
        EXPECT_EQ(U32At(ktx, 48), shape.array ? layers : 0u) << "numberOfArrayElements";
        EXPECT_EQ(U32At(ktx, 52), faces) << "numberOfFaces";
        const std::size_t level0 = KtxDataOffset(ktx);
        // For the plain cube map imageSize is 128 although 768 bytes follow; for the array of 3 it
        // is 384 and for the cube map array of 2 it is 1536, the whole level. A reader that skips
        // by imageSize alone would go wrong on the cube map.
        EXPECT_EQ(U32At(ktx, level0), shape.faces == 6 && !shape.array ? 128u : 128u * images) << "imageSize";
        EXPECT_EQ(Bytes(ktx.begin() + level0 + 4, ktx.begin() + level0 + 4 + 128 * images), texture.levels[0]);

        const Bytes ktx2 = WriteContainer(texture, Container::KTX2);
        EXPECT_EQ(U32At(ktx2, 32), shape.array ? layers : 0u) << "layerCount";
        EXPECT_EQ(U32At(ktx2, 36), faces) << "faceCount";
        // The level index starts at byte 80 with level 0's offset, so its byteLength is at 88.
        // Here a cube map gets no special treatment, and the length spans all images.
        EXPECT_EQ(U64At(ktx2, 88), 128u * images) << "level 0 byteLength";

        const Bytes zstd = WriteContainer(texture, Container::KTX2, {Supercompression::ZSTD, 3});
        // The files are passed as pointers, which saves copies and lets the check on the array
        // flag tell the PVR file by its address.
        for (const auto& [container, file] : {std::pair{"PVR", &pvr}, {"KTX", &ktx}, {"KTX2", &ktx2}, {"zstd", &zstd}}) {
            SCOPED_TRACE(container);
            const Texture read = ReadContainer(*file);
            EXPECT_EQ(read.faces, shape.faces);
            EXPECT_EQ(read.layers, shape.layers);
            // PVR has no array of one layer: its one surface is a plain texture.
            EXPECT_EQ(read.array, shape.array && (file != &pvr || shape.layers > 1));
            EXPECT_EQ(read.levels, texture.levels);
        }
    }
    // Raw data has no header that could hold a face count, so writing a cube map this way must
    // fail.
    EXPECT_THROW(WriteContainer(Counting(Format::Rgb4Bpp, 8, 8, 1, false, 6), Container::RAW), Failure);
}

TEST(Containers, PremultipliedFlagIsBit1OfThePvrFlags)
{
    Texture texture = Counting(Format::Rgba4Bpp, 8, 8, 1, false);
    texture.premultiplied = true;
    const Bytes file = WriteContainer(texture, Container::PVR);
    EXPECT_EQ(U32At(file, 4), 2u);
    EXPECT_TRUE(ReadContainer(file).premultiplied);
}

TEST(Containers, DamagedOrUnsupportedFilesAreRefusedWithTheReason)
{
    // The base for the PVR cases: 52 + 15 bytes before the data, then levels of 128 and 32 bytes,
    // 227 in all. One byte less leaves the 159 against 160 that the case named "PVR data cut"
    // expects.
    const Bytes pvr = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::PVR);
    // The base for the KTX cases: 120 bytes up to the images, then 4 + 128 and 4 + 32, so 168
    // after the header. Cutting 4 bytes leaves 164.
    const Bytes ktx = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::KTX);
    const Bytes ktx2 = WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::KTX2);
    const Bytes zstd =
        WriteContainer(Counting(Format::Rgb4Bpp, 16, 16, 2, false), Container::KTX2, {Supercompression::ZSTD, 3});
    const auto with = With;
    // The header's index gives the offsets of the descriptor and, below, of the key/value data.
    // Patches address fields relative to these, so they still hit the right field if the data in
    // front changes size.
    const std::size_t dfd = U32At(ktx2, 48);  // the data format descriptor
    const std::size_t keyValues = U32At(ktx2, 56);
    Bytes longer = pvr;
    longer.push_back(0);
    Bytes swapped = pvr;
    // Turns the FourCC round, which is how a PVR file written in the other byte order begins.
    std::reverse(swapped.begin(), swapped.begin() + 4);
    // Each case spoils a valid file in one respect, a few in two, so that one particular check has
    // to catch it. A new case needs care with order: if an earlier check already rejects the file,
    // another message appears and the case fails.
    const struct {
        const char* name;
        // Worked sizes for the patched files: the first KTX entry claims 100 bytes, but 56 - 4 =
        // 52 follow its count; the PVR block claims 100, but 15 - 12 = 3 remain. In a KTX 2.0
        // file, writing 1 at offset 84 sets the high half of level 0's offset, which moves the
        // level by 4 GiB, so this also covers offsets that need 64 bits.
        Bytes file;
        // A part of the message, searched for and not compared whole. Wording around it may change
        // freely, but the numbers in it are tied to the base files above.
        std::string reason;
    } cases[] = {
        {"no header", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "not a PVR (version 3 or 2), KTX 1.1 or KTX 2.0 file"},
        {"short PVR header", Bytes(pvr.begin(), pvr.begin() + 40), "too short for a PVR header"},
        {"PVR data cut", Bytes(pvr.begin(), pvr.end() - 1), "declares 16 x 16 pixels, but the file holds 159 bytes after its header, fewer than the 160 of its 2 levels"},
        {"PVR data too long", longer, "1 bytes after the data"},
        {"big-endian PVR", swapped, "big-endian"},
        {"PVR uncompressed format", with(pvr, 12, 0x08080808), "is not PVRTC"},
        {"PVR faces that lie", with(pvr, 40, 6), "6 faces of 1 layer need more than the file's 227 bytes"},
        {"PVR too many levels", with(pvr, 44, 6), "6 mip levels are more"},
        {"PVR empty", with(pvr, 28, 0), "texture size 0 x 16: width and height must be powers of two from 1 to 32768"},
        {"PVR side no power of two", with(pvr, 24, 12), "texture size 16 x 12: width and height must be powers of two"},
        {"PVR side too long", with(pvr, 24, 65536), "texture size 16 x 65536: width and height must be powers of two"},
        {"PVR side past INT_MAX", with(pvr, 24, 0x80000000), "texture size 16 x 2147483648: width and height"},
        {"KTX side no power of two", with(ktx, 36, 48), "texture size 48 x 16: width and height must be powers of two"},
        // Announced sizes far beyond the file: refused before anything that size is allocated.
        {"PVR metadata past the end", with(pvr, 48, 0xFFFFFFF0), "file ends early"},
        {"PVR widest size, small file", with(pvr, 28, 32768), "declares 32768 x 16 pixels, but the file holds 160 bytes after its header"},
        {"KTX key/value data past the end", with(ktx, 60, 0xFFFFFFFC), "file ends early"},
        {"KTX format", with(ktx, 28, 0x93B0), "glInternalFormat 0x000093B0 is not"},
        {"KTX layers that lie", with(ktx, 48, 3), "1 face of 3 layers need more than the file's"},
        {"KTX imageSize", with(ktx, KtxDataOffset(ktx), 64), "level 0 has imageSize 64, expected 128"},
        {"KTX cut", Bytes(ktx.begin(), ktx.end() - 4), "declares 16 x 16 pixels, but the file holds 164 bytes after its header, fewer than the 168"},
        // Key/value data and metadata.
        {"KTX key/value entry past its data", with(ktx, 64, 100), "key/value entry 0 is 100 bytes; the key/value data has 52 left"},
        {"KTX key without NUL", WithKeyValues(ktx, Bytes{3, 0, 0, 0, 'K', 'T', 'X', 0}), "key/value entry 0 has no NUL"},
        {"KTX entry's byte count cut", WithKeyValues(ktx, Joined(KeyValueBytes({{"a", Text("b")}}), Bytes{1, 0})),
         "key/value entry 1 starts 2 bytes before the end of the key/value data"},
        {"PVR metadata block past its data", with(pvr, 60, 100), "metadata block 0 holds 100 bytes; the metadata has 3 left"},
        {"PVR metadata block cut", WithMetadata(pvr, Bytes{'P', 'V', 'R', 3, 3, 0, 0, 0}),
         "metadata block 0 starts 8 bytes before the end of the metadata"},
        // KTX 2.0.
        {"short KTX2 header", Bytes(ktx2.begin(), ktx2.begin() + 79), "too short for a KTX 2.0 header of 80"},
        {"KTX2 format", with(ktx2, 12, 37), "vkFormat 37 is not a PVRTC version 1 format"},
        {"KTX2 faces that lie", with(ktx2, 36, 6), "6 faces of 1 layer need more"},
        {"KTX2 layers that lie", with(ktx2, 32, 2), "level 0 has byteLength 128, expected 256"},
        {"KTX2 3D", with(ktx2, 28, 4), "pixelDepth 4"},
        {"KTX2 three faces", with(ktx2, 36, 3), "3 faces: a texture has 1, or 6 for a cube map"},
        {"KTX2 layers beyond any file", with(zstd, 32, 0xFFFFFFFF), "1 face of 4294967295 layers need more"},
        {"KTX cube map not square", with(with(ktx, 52, 6), 40, 32), "a cube map's faces must be square; these are 16 x 32"},
        {"PVR no faces", with(pvr, 40, 0), "0 faces"},
        {"PVR 3D", with(pvr, 32, 2), "depth 2: volume textures are not supported"},
        {"KTX2 empty", with(ktx2, 20, 0), "texture size 0 x 16"},
        {"KTX2 too many levels", with(ktx2, 40, 6), "6 mip levels are more"},
        {"KTX2 BasisLZ", with(ktx2, 44, 1), "supercompression scheme 1 is not supported"},
        {"KTX2 zlib", with(ktx2, 44, 3), "supercompression scheme 3 is not supported"},
        {"KTX2 byteLength", with(ktx2, 88, 64), "level 0 has byteLength 64, expected 128"},
        {"KTX2 level past the end", with(ktx2, 80, static_cast<std::uint32_t>(ktx2.size() - 64)),
         "level 0 (128 bytes at " + std::to_string(ktx2.size() - 64) + ") runs past the end of the file"},
        {"KTX2 level far past the end", with(ktx2, 84, 1), "runs past the end of the file"},
        {"KTX2 descriptor past the end", with(ktx2, 52, 0xFFFFFFF0), "data format descriptor (4294967280 bytes"},
        {"KTX2 descriptor too short", with(ktx2, 52, 8), "data format descriptor is 8 bytes, too short"},
        {"KTX2 descriptor total size", with(ktx2, dfd, 40), "data format descriptor says it is 40 bytes"},
        {"KTX2 descriptor vendor", with(ktx2, dfd + 4, 1), "the first block is not the basic one (vendor 1, type 0)"},
        {"KTX2 descriptor model", with(ktx2, dfd + 12, 128 | 1 << 8 | 1 << 16), "colour model 128, not PVRTC (161)"},
        {"KTX2 descriptor transfer", with(ktx2, dfd + 12, 161 | 1 << 8 | 2 << 16),
         "transfer function 2 where vkFormat says linear (1)"},
        {"KTX2 key/value data past the end", with(ktx2, 60, 0xFFFF), "key/value data (65535 bytes"},
        {"KTX2 key/value entry", with(ktx2, keyValues, 200), "key/value entry 0 is 200 bytes"},
        {"KTX2 zstd garbage", with(zstd, U32At(zstd, 80), 0), "level 0 is not zstd data"},
        {"KTX2 zstd size", with(zstd, 96, 64), "level 0 has uncompressedByteLength 64, expected 128"},
        // Level 0's entry naming level 1's 32 bytes of zstd data.
        {"KTX2 zstd data of another level", with(with(zstd, 80, U32At(zstd, 104)), 88, U32At(zstd, 112)),
         "level 0 holds 32 bytes of zstd data, expected 128"},
    };
    for (const auto& c : cases) {
        // Only Failure counts as a refusal. Another exception, such as one from a failed
        // allocation or a range check, leaves the loop and fails the whole test.
        try {
            ReadContainer(c.file);
            // Reached only when ReadContainer returns. ADD_FAILURE notes it and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << c.name << ": " << failure.what();
        }
    }
}

TEST(Containers, RawDataHoldsAsManyWholeLevelsAsItsSizeAllows)
{
    // 16 x 16 at 4 bpp: 128, then 32 for each of the four smaller levels.
    for (const auto& [size, levels] : {std::pair{128, 1}, {160, 2}, {256, 5}}) {
        // The bytes are all zero, since only the number of levels matters here. 160 is 128 + 32
        // and gives two levels; 256 is 128 + 4 x 32, the full chain of five.
        const Texture texture = ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgb4Bpp, 16, 16);
        EXPECT_EQ(texture.levels.size(), static_cast<std::size_t>(levels)) << size;
    }
    // In turn: no level at all, half of level 0, level 0 and one stray byte, and 32 bytes more
    // than the full chain of 256. Leftover bytes are refused, not ignored.
    for (const int size : {0, 64, 129, 288}) {
        EXPECT_THROW(ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgb4Bpp, 16, 16), Failure) << size;
    }
    // 32 x 8 at 2 bpp: 64, then 32 for each of the five smaller levels.
    for (const auto& [size, levels] : {std::pair{64, 1}, {96, 2}, {224, 6}}) {
        const Texture texture = ReadRaw(Bytes(static_cast<std::size_t>(size)), Format::Rgba2Bpp, 32, 8);
        EXPECT_EQ(texture.levels.size(), static_cast<std::size_t>(levels)) << size;
        EXPECT_EQ(texture.width, 32);
        EXPECT_EQ(texture.height, 8);
    }
    // The full chain here is 64 + 5 x 32 = 224 bytes, and 256 would need a seventh level that a 32
    // x 8 texture does not have.
    EXPECT_THROW(ReadRaw(Bytes(256), Format::Rgba2Bpp, 32, 8), Failure);
    // A side that is no power of two, a zero, a negative and one beyond the limit of 32768. Each
    // has to be refused for the size itself, whatever the amount of data.
    for (const auto& [width, height] : {std::pair{12, 12}, {0, 8}, {8, -8}, {65536, 1}}) {
        EXPECT_THROW(ReadRaw(Bytes(128), Format::Rgb4Bpp, width, height), Failure) << width << " x " << height;
    }
}

TEST_F(ContainerFiles, Ktx2FilesFollowThe20Layout)
{
    for (const FormatCase& c : FORMAT_CASES) {
        for (const bool zstd : {false, true}) {
            const std::string name = FormatName(c.format) + (c.srgb ? " sRGB" : "") + (zstd ? " zstd" : "");
            SCOPED_TRACE(name);
            Texture texture = Counting(c.format, 32, 8, 6, c.srgb);
            texture.premultiplied = c.srgb;  // both ways across the cases
            const ContainerSettings settings{zstd ? Supercompression::ZSTD : Supercompression::NONE, 5};
            const Bytes file = WriteContainer(texture, Container::KTX2, settings);

            EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
                      (Bytes{0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'}));
            // The nine words from offset 12 to 44: format, type size, width, height, depth,
            // layers, faces, levels and supercompression scheme, which is 2 for zstd. Depth and
            // layers are 0 for a flat texture that is no array.
            const std::uint32_t header[] = {ExpectedVkFormat(c.format, c.srgb), 1, 32, 8, 0, 0, 1, 6, zstd ? 2u : 0u};
            for (std::size_t i = 0; i < std::size(header); ++i) EXPECT_EQ(U32At(file, 12 + 4 * i), header[i]) << "field " << i;
            // The index: descriptor right after the level index, key/value data right after it, no global data.
            const std::size_t dfd = U32At(file, 48);
            // The level index has 24 bytes for each of the six levels, so the descriptor starts at
            // 80 + 144 = 224 and the key/value data at 224 + 44 = 268.
            EXPECT_EQ(dfd, 80u + 6 * 24);
            EXPECT_EQ(U32At(file, 52), 44u);
            EXPECT_EQ(U32At(file, 56), dfd + 44);
            EXPECT_EQ(U64At(file, 64), 0u);
            EXPECT_EQ(U64At(file, 72), 0u);

            // One basic block of the PVRTC model with one 64-bit sample.
            const std::uint32_t blockWidth = Ostrel::BitsPerPixel(c.format) == 4 ? 4 : 8;
            // Eleven words, 44 bytes: the total size, then a block of 40 made of 24 bytes of
            // header and one sample of 16. Block dimensions and the sample's bit length are stored
            // less one, so a 4 x 4 block gives 3 and 3, an 8 x 4 block 7 and 3, and 64 bits give
            // 63. The fourth word packs colour model, primaries, transfer function and flags, one
            // byte each from the lowest up.
            const std::uint32_t descriptor[] = {
                44, 0, 2 | 40 << 16, 161 | 1 << 8 | (c.srgb ? 2u : 1u) << 16 | (texture.premultiplied ? 1u : 0u) << 24,
                (blockWidth - 1) | 3 << 8, 8, 0, 63 << 16, 0, 0, 0xFFFFFFFF};
            for (std::size_t i = 0; i < std::size(descriptor); ++i) EXPECT_EQ(U32At(file, dfd + 4 * i), descriptor[i]) << "DFD word " << i;

            // Sorted by key; the last says whether the texture has alpha.
            const Bytes keyValues = KeyValueBytes({{"KTXorientation", Text("rd")},
                                                   {"KTXwriter", Text("pvrtc " PVRTC_VERSION)},
                                                   {"pvrtc.channels", Text(HasAlpha(c.format) ? "RGBA" : "RGB")}});
            ASSERT_EQ(U32At(file, 60), keyValues.size());
            EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(dfd + 44),
                            file.begin() + static_cast<std::ptrdiff_t>(dfd + 44 + keyValues.size())),
                      keyValues);

            // Levels listed largest first, stored smallest first: each plain level at a multiple of 8,
            // each zstd one straight after the one before.
            std::size_t end = dfd + 44 + keyValues.size();
            // Walks the levels in the order they are stored, from the last and smallest to level
            // 0, while the index lists them the other way. Testing k before lowering it keeps the
            // unsigned counter from wrapping below 0.
            for (std::size_t k = texture.levels.size(); k-- > 0;) {
                const std::size_t entry = 80 + 24 * k;
                const std::uint64_t offset = U64At(file, entry);
                const std::uint64_t length = U64At(file, entry + 8);
                EXPECT_EQ(U64At(file, entry + 16), texture.levels[k].size()) << "uncompressedByteLength " << k;
                // Rounds up to a multiple of 8: an end at 268 gives (268 + 7) / 8 * 8 = 272, and
                // one at 272 stays there. Plain levels are themselves multiples of 8 long, so a
                // gap can occur only before the first one stored. Compressed lengths are
                // arbitrary, and those levels follow without gaps.
                EXPECT_EQ(offset, zstd ? end : (end + 7) / 8 * 8) << "byteOffset " << k;
                ASSERT_LE(offset + length, file.size());
                Bytes stored(file.begin() + static_cast<std::ptrdiff_t>(offset),
                             file.begin() + static_cast<std::ptrdiff_t>(offset + length));
                if (zstd) {
                    // The buffer has one byte to spare and is cut to the size that zstd reports,
                    // so a frame that is short, or a byte too long, shows up as a level that
                    // differs. Decompressing with the library itself checks the stored frame
                    // without the tool's reader.
                    Bytes data(texture.levels[k].size() + 1);
                    const std::size_t size = ZSTD_decompress(data.data(), data.size(), stored.data(), stored.size());
                    ASSERT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
                    data.resize(size);
                    stored = data;
                }
                EXPECT_EQ(stored, texture.levels[k]) << "level " << k;
                end = offset + length;
            }
            // Level 0 is stored last, so its end must be the end of the file, with nothing behind
            // it.
            EXPECT_EQ(end, file.size());

            ContainerDetails details;
            const Texture read = ReadContainer(file, &details);
            EXPECT_EQ(read.format, texture.format);
            EXPECT_EQ(read.srgb, texture.srgb);
            EXPECT_EQ(read.premultiplied, texture.premultiplied);
            EXPECT_EQ(read.levels, texture.levels);
            EXPECT_EQ(details.supercompression, settings.supercompression);
            // ReadWithKtxParse takes a path, so the file has to be written out first. The name
            // holds format, colour space and scheme, which gives every combination a file of its
            // own.
            const std::string path = Path(name + ".ktx2");
            WriteBytes(path, file);
            ExpectKtxParseAgrees(ReadWithKtxParse(path), texture, details);
        }
    }
}

TEST(Containers, OrientationIsRecordedInEveryContainer)
{
    const struct {
        bool bottomUp;
        bool rightToLeft;
        // The PVR values for x and y: 1 in x means right to left, and bottom up is 2 in y, not 1.
        // The KTX strings say the same with l for r and u for d.
        unsigned char pvrX, pvrY;
        const char* ktx;
        const char* ktx2;
    } cases[] = {
        {false, false, 0, 0, "S=r,T=d", "rd"},
        {true, false, 0, 2, "S=r,T=u", "ru"},
        {false, true, 1, 0, "S=l,T=d", "ld"},
        {true, true, 1, 2, "S=l,T=u", "lu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ktx);
        Texture texture = Counting(Format::Rgba2Bpp, 16, 8, 2, false);
        texture.orientation.bottomUp = c.bottomUp;
        texture.orientation.rightToLeft = c.rightToLeft;
        const Bytes pvr = WriteContainer(texture, Container::PVR);
        EXPECT_EQ(Bytes(pvr.begin() + 52, pvr.begin() + 67), MetadataBytes({{PVR3, 3, {c.pvrX, c.pvrY, 0}}}));
        const Bytes ktx = WriteContainer(texture, Container::KTX);
        EXPECT_EQ(Bytes(ktx.begin() + 64, ktx.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(ktx))),
                  KeyValueBytes({{"KTXorientation", Text(c.ktx)}, {"KTXOrientation", Text(c.ktx)}}));
        const Bytes ktx2 = WriteContainer(texture, Container::KTX2);
        // Only the first entry is compared, as many bytes as it has. KTX 2.0 entries are sorted by
        // key, and KTXorientation comes before KTXwriter and pvrtc.channels, so it is the one at
        // the start.
        const Bytes entry = KeyValueBytes({{"KTXorientation", Text(c.ktx2)}});
        const std::size_t keyValues = U32At(ktx2, 56);
        EXPECT_EQ(Bytes(ktx2.begin() + static_cast<std::ptrdiff_t>(keyValues),
                        ktx2.begin() + static_cast<std::ptrdiff_t>(keyValues + entry.size())),
                  entry);
        for (const Bytes* file : {&pvr, &ktx, &ktx2}) {
            ContainerDetails details;
            const Texture read = ReadContainer(*file, &details);
            EXPECT_EQ(read.orientation, texture.orientation) << ContainerName(details.container);
            // The record must be there even for the default orientation, so that a reader can tell
            // "top down" from "not stated".
            EXPECT_TRUE(details.orientationRecorded) << ContainerName(details.container);
        }
    }
}

TEST(Containers, PremultipliedAlphaIsRecordedInEveryContainer)
{
    for (const bool premultiplied : {false, true}) {
        SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
        Texture texture = Counting(Format::Rgba4Bpp, 8, 8, 1, true);
        texture.premultiplied = premultiplied;
        const Bytes pvr = WriteContainer(texture, Container::PVR);
        EXPECT_EQ(U32At(pvr, 4), premultiplied ? 2u : 0u) << "PVR flags";
        // KTX 1.1 has no such field: a key of the tool's own, only when premultiplied.
        const Bytes ktx = WriteContainer(texture, Container::KTX);
        // Order matters in this comparison of bytes: both spellings of the orientation key come
        // first, the lower-case one ahead, and the tool's own key follows them.
        std::vector<std::pair<std::string, Bytes>> entries = {{"KTXorientation", Text("S=r,T=d")},
                                                              {"KTXOrientation", Text("S=r,T=d")}};
        if (premultiplied) entries.emplace_back("pvrtc.premultipliedAlpha", Text("true"));
        EXPECT_EQ(Bytes(ktx.begin() + 64, ktx.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(ktx))),
                  KeyValueBytes(entries));
        const Bytes ktx2 = WriteContainer(texture, Container::KTX2);
        // Byte 15 is the top byte of the descriptor's fourth word, where the flags are; bit 0
        // stands for premultiplied alpha.
        EXPECT_EQ(ktx2.at(U32At(ktx2, 48) + 15), premultiplied ? 1u : 0u) << "descriptor flags";
        for (const Bytes* file : {&pvr, &ktx, &ktx2}) EXPECT_EQ(ReadContainer(*file).premultiplied, premultiplied);
    }
}

// Files of other programs: the orientation records they may hold, in every
// spelling the tool takes, and records it does not take (left as the default).
TEST(Containers, OrientationRecordsOfOtherFilesAreRead)
{
    const Texture texture = Counting(Format::Rgb4Bpp, 16, 16, 1, false);
    const Bytes ktx = WriteContainer(texture, Container::KTX);
    const Bytes pvr = WriteContainer(texture, Container::PVR);
    // One number stands for both what is recorded and which way the image runs. NONE also expects
    // the default orientation, the same as TOP, and the two differ only in orientationRecorded.
    constexpr int NONE = -1;  // not recorded
    constexpr int TOP = 0;
    constexpr int BOTTOM = 1;
    constexpr int BOTTOM_RIGHT = 2;
    // A record the tool cannot use is not an error: an unknown letter, a missing or repeated axis,
    // a wrong length or a y of 1 leaves the file readable with the default orientation. A z other
    // than 0 does not spoil a PVR record, as "PVR mirrored, out" shows.
    const struct {
        const char* name;
        Bytes file;
        int expected;
    } cases[] = {
        {"KTX 1.1 3D form", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=r,T=u,R=i")}})), BOTTOM},
        {"KTX capitalised key", WithKeyValues(ktx, KeyValueBytes({{"KTXOrientation", Text("S=r,T=u")}})), BOTTOM},
        {"KTX upper-case value", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=L,T=U")}})), BOTTOM_RIGHT},
        {"KTX value without NUL", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=r,T=u", false)}})), BOTTOM},
        {"KTX top down", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=r,T=d")}})), TOP},
        {"KTX 2.0 form", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("lu")}})), BOTTOM_RIGHT},
        {"KTX among other entries",
         WithKeyValues(ktx, KeyValueBytes({{"KTXwriter", Text("another program")},
                                           {"KTXorientation", Text("S=r,T=u")},
                                           {"binary", Bytes{0, 1, 2, 255}}})),
         BOTTOM},
        {"KTX no key/value data", WithKeyValues(ktx, Bytes()), NONE},
        {"KTX other key", WithKeyValues(ktx, KeyValueBytes({{"orientation", Text("S=r,T=u")}})), NONE},
        {"KTX unknown letter", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=x,T=u")}})), NONE},
        {"KTX no T", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=r")}})), NONE},
        {"KTX axis twice", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Text("S=r,S=l,T=u")}})), NONE},
        {"KTX binary value", WithKeyValues(ktx, KeyValueBytes({{"KTXorientation", Bytes{'r', 'u', 1, 0}}})), NONE},
        {"PVR bottom up", WithMetadata(pvr, MetadataBytes({{PVR3, 3, {0, 2, 0}}})), BOTTOM},
        {"PVR mirrored, out", WithMetadata(pvr, MetadataBytes({{PVR3, 3, {1, 2, 4}}})), BOTTOM_RIGHT},
        {"PVR after a cube map order",
         WithMetadata(pvr, MetadataBytes({{PVR3, 2, Text("XxYyZz", false)}, {PVR3, 3, {0, 2, 0}}})), BOTTOM},
        {"PVR top down", WithMetadata(pvr, MetadataBytes({{PVR3, 3, {0, 0, 0}}})), TOP},
        {"PVR no metadata", WithMetadata(pvr, Bytes()), NONE},
        {"PVR other FourCC", WithMetadata(pvr, MetadataBytes({{0x41424344, 3, {0, 2, 0}}})), NONE},
        {"PVR other key", WithMetadata(pvr, MetadataBytes({{PVR3, 4, {0, 2, 0}}})), NONE},
        {"PVR y 1", WithMetadata(pvr, MetadataBytes({{PVR3, 3, {0, 1, 0}}})), NONE},
        {"PVR 2 bytes", WithMetadata(pvr, MetadataBytes({{PVR3, 3, {0, 2}}})), NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerDetails details;
        const Texture read = ReadContainer(c.file, &details);
        EXPECT_EQ(details.orientationRecorded, c.expected != NONE);
        EXPECT_EQ(read.orientation.bottomUp, c.expected == BOTTOM || c.expected == BOTTOM_RIGHT);
        EXPECT_EQ(read.orientation.rightToLeft, c.expected == BOTTOM_RIGHT);
        // The replaced records change where the level data starts, so this also shows that the
        // reader finds it from the sizes in the header.
        EXPECT_EQ(read.levels, texture.levels);
        // Every entry and block is kept for `info`, as stored.
        if (details.container == Container::KTX) {
            // The lambda is called on the spot and turns the entries read into the pairs that
            // KeyValueBytes takes. Rebuilding the bytes and comparing them with the file checks
            // keys, values, NULs and order at once, including entries whose orientation was not
            // taken. It relies on the padding being zero, which holds as the cases were built by
            // the same helper.
            EXPECT_EQ(KeyValueBytes([&] {
                          std::vector<std::pair<std::string, Bytes>> entries;
                          for (const KeyValue& entry : details.keyValues) entries.emplace_back(entry.key, entry.value);
                          return entries;
                      }()),
                      Bytes(c.file.begin() + 64, c.file.begin() + static_cast<std::ptrdiff_t>(KtxDataOffset(c.file))));
        } else {
            // The same check for PVR: the blocks read, written out again, must equal the bytes
            // between the 52-byte header and the level data. With no metadata, both sides are
            // empty.
            std::vector<Block> blocks;
            for (const MetadataBlock& block : details.metadata) blocks.push_back({block.fourCC, block.key, block.data});
            EXPECT_EQ(MetadataBytes(blocks),
                      Bytes(c.file.begin() + 52, c.file.begin() + static_cast<std::ptrdiff_t>(PvrDataOffset(c.file))));
        }
    }
}
