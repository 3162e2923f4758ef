/*
 * Writes textures as KTX 2.0 files in memory and reads them back, with the levels plain or each
 * compressed with zstd. WriteKtx2 works out the place of every part first, as the header and level
 * index hold offsets to what follows them, then appends the parts in order. ReadKtx2 takes the
 * header and index through one sequential reader, then follows their offsets to the descriptor,
 * the key/value data and the levels. Range bounds those offsets, and each level's declared size is
 * checked before its data is copied or inflated. The Vulkan format does not tell RGB from RGBA, so
 * a key of the tool's own does.
 */
#include "Ktx2.h"

#include <zstd.h>

#include <cstring>
#include <limits>
#include <numeric>

#include "ContainerFields.h"
#include "pvrtc/format/WordGrid.h"

#ifndef PVRTC_VERSION
#error "the build defines PVRTC_VERSION"
#endif

namespace PvrTool {

namespace {

using namespace ContainerFields;
using Ostrel::Data::WORD_BYTES;
using Ostrel::Data::WORD_HEIGHT;

// An array of 12 with no terminating zero, so sizeof gives the length that IsKtx2 compares and the
// offset at which ReadKtx2 starts its reader.
constexpr unsigned char KTX2_IDENTIFIER[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
// The identifier, nine 32-bit fields, then the offsets and lengths of the
// data format descriptor and the key/value data (32 bits each) and of the
// supercompression global data (64 bits each).
constexpr std::size_t KTX2_HEADER_SIZE = 80;
// The index follows the header directly: with 3 levels it covers bytes 80 to 151 and the
// descriptor starts at 152.
constexpr std::size_t LEVEL_INDEX_ENTRY_SIZE = 24;  // byteOffset, byteLength, uncompressedByteLength
constexpr std::uint32_t TYPE_SIZE_BLOCK_COMPRESSED = 1;
constexpr std::uint32_t PIXEL_DEPTH_2D = 0;
constexpr std::uint32_t LAYER_COUNT_NOT_ARRAY = 0;  // N > 0: an array of N layers
constexpr std::uint32_t SUPERCOMPRESSION_NONE = 0;
constexpr std::uint32_t SUPERCOMPRESSION_ZSTD = 2;
constexpr std::uint64_t NO_GLOBAL_DATA = 0;
// Each level starts at a multiple of lcm(bytes of a block, 4), or anywhere
// when supercompressed.
constexpr std::size_t KTX2_ALIGNMENT_UNIT = 4;
// With blocks of 8 bytes this is 8.
constexpr std::size_t LEVEL_ALIGNMENT = std::lcm(WORD_BYTES, KTX2_ALIGNMENT_UNIT);
constexpr std::size_t SUPERCOMPRESSED_LEVEL_ALIGNMENT = 1;
// Zstandard: a block inflates to at most 128 KiB, and takes at least its
// 3-byte header and the one byte a run-length block repeats.
constexpr std::uint64_t ZSTD_LARGEST_BLOCK = 128 * 1024;
// Dividing by this gives the most blocks that some stored bytes can hold: 13 bytes hold at most 3.
constexpr std::size_t ZSTD_SMALLEST_BLOCK = 4;
// So a stored byte of zstd data inflates to at most this many.
constexpr std::uint64_t ZSTD_MOST_BYTES_PER_STORED_BYTE = ZSTD_LARGEST_BLOCK / ZSTD_SMALLEST_BLOCK;

// The data format descriptor: its total size, then one basic block (24
// bytes of header, 16 per sample) with the one sample of the PVRTC model.
constexpr std::size_t DFD_TOTAL_SIZE_FIELD = 4;
// With the total size field and one sample the descriptor written is 4 + 24 + 16 = 44 bytes.
constexpr std::size_t DFD_BLOCK_HEADER_SIZE = 24;
constexpr std::size_t DFD_SAMPLE_SIZE = 16;
constexpr std::uint32_t KHR_DF_VENDORID_KHRONOS = 0;
constexpr std::uint32_t KHR_DF_KHR_DESCRIPTORTYPE_BASICFORMAT = 0;
constexpr std::uint32_t KHR_DF_VERSIONNUMBER_1_3 = 2;
constexpr std::uint32_t KHR_DF_MODEL_PVRTC = 161;
constexpr std::uint32_t KHR_DF_PRIMARIES_BT709 = 1;
constexpr std::uint32_t KHR_DF_TRANSFER_LINEAR = 1;
constexpr std::uint32_t KHR_DF_TRANSFER_SRGB = 2;
constexpr std::uint32_t KHR_DF_FLAG_ALPHA_PREMULTIPLIED = 1;
constexpr std::uint32_t KHR_DF_CHANNEL_PVRTC_COLOR = 0;
constexpr std::uint32_t SAMPLE_LOWER = 0;
constexpr std::uint32_t SAMPLE_UPPER = 0xFFFFFFFF;
// Bit positions of the descriptor's packed fields.
constexpr int VENDOR_ID_BITS = 17;
constexpr int BYTE_BITS = 8;
constexpr int HALF_BITS = 16;
constexpr std::uint32_t BYTE_MASK = 0xFF;
constexpr std::uint32_t HALF_MASK = 0xFFFF;
constexpr auto BLOCK_BYTES = static_cast<std::uint32_t>(WORD_BYTES);

// WriteKtx2 lists its entries by hand in the byte order of their keys, so a new or renamed key has
// to go in at its sorted place.
const std::string KTX_WRITER_KEY = "KTXwriter";
const std::string WRITER = "pvrtc " PVRTC_VERSION;
// The tool's own key: whether the texture is RGB or RGBA, which the Vulkan
// formats of PVRTC 1 do not say. Without it a texture is RGBA.
const std::string CHANNELS_KEY = "pvrtc.channels";
// ReadKtx2 compares the value with this exact text; any other value leaves the texture RGBA.
const std::string CHANNELS_RGB = "RGB";
const std::string CHANNELS_RGBA = "RGBA";

// Rounds up to a multiple of any positive alignment, not just a power of two: for 8, 45 gives 48
// and 48 stays 48. An alignment of 1 changes nothing.
std::size_t Aligned(std::size_t position, std::size_t alignment)
{
    return (position + alignment - 1) / alignment * alignment;
}

// Puts `a` in the lowest byte and `d` in the highest: Packed(161, 1, 2, 0) is 0x000201A1. Nothing
// is masked, so each argument must be below 256 or it spills into its neighbour.
std::uint32_t Packed(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a | b << BYTE_BITS | c << 2 * BYTE_BITS | d << 3 * BYTE_BITS;
}

// The inverse of Packed, with index 0 for the lowest byte: byte 2 of 0x000201A1 is 2.
std::uint32_t ByteOf(std::uint32_t word, int index) { return word >> (index * BYTE_BITS) & BYTE_MASK; }

std::vector<unsigned char> DataFormatDescriptor(const Texture& texture)
{
    // 24 + 16 = 40 bytes. This size leaves out the leading total size field, while the total
    // written next counts it.
    const std::uint32_t blockSize = DFD_BLOCK_HEADER_SIZE + DFD_SAMPLE_SIZE;
    std::vector<unsigned char> out;
    PutU32(out, static_cast<std::uint32_t>(DFD_TOTAL_SIZE_FIELD + blockSize));
    PutU32(out, KHR_DF_VENDORID_KHRONOS | KHR_DF_KHR_DESCRIPTORTYPE_BASICFORMAT << VENDOR_ID_BITS);
    // The version is in the low half and the block size in the high half, here 0x00280002.
    PutU32(out, KHR_DF_VERSIONNUMBER_1_3 | blockSize << HALF_BITS);
    PutU32(out, Packed(KHR_DF_MODEL_PVRTC, KHR_DF_PRIMARIES_BT709,
                       texture.srgb ? KHR_DF_TRANSFER_SRGB : KHR_DF_TRANSFER_LINEAR,
                       texture.premultiplied ? KHR_DF_FLAG_ALPHA_PREMULTIPLIED : 0));
    // Texel block dimensions and the bit length are stored minus one.
    PutU32(out, Packed(static_cast<std::uint32_t>(Ostrel::WordWidth(texture.format) - 1), WORD_HEIGHT - 1, 0, 0));
    PutU32(out, Packed(BLOCK_BYTES, 0, 0, 0));  // bytesPlane0 to 3
    PutU32(out, 0);                            // bytesPlane4 to 7
    // The sample: bit offset 0 (16 bits), the bits of a block, the channel.
    PutU32(out, Packed(0, 0, BLOCK_BYTES * BYTE_BITS - 1, KHR_DF_CHANNEL_PVRTC_COLOR));
    PutU32(out, 0);  // sample position
    PutU32(out, SAMPLE_LOWER);
    PutU32(out, SAMPLE_UPPER);
    return out;
}

std::vector<unsigned char> Zstd(const std::vector<unsigned char>& data, int level)
{
    // ZSTD_compressBound is the worst case for this input, so the compressor cannot run out of
    // room; the vector is cut to the real size afterwards.
    std::vector<unsigned char> out(ZSTD_compressBound(data.size()));
    const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    if (ZSTD_isError(size)) throw Failure(std::string("zstd: ") + ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

// `length` bytes at `offset` of the file; Failure when they are not all in it.
const unsigned char* Range(const std::vector<unsigned char>& bytes, std::uint64_t offset, std::uint64_t length,
                           const std::string& what)
{
    // The offset is tested first so that the subtraction cannot wrap. Testing offset + length
    // instead could: an offset near 2^64 plus a small length comes out small and would pass. An
    // empty range at the very end of the file is accepted.
    Require(offset <= bytes.size() && length <= bytes.size() - offset,
            what + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) +
                ") runs past the end of the file of " + std::to_string(bytes.size()) + " bytes");
    return bytes.data() + offset;
}

// Reads the descriptor's basic block; true when its colours are premultiplied.
bool ReadDataFormatDescriptor(const unsigned char* dfd, std::uint32_t length, bool srgb, HeaderFields* fields)
{
    // Does nothing when the caller wants no details, so the code below can note each field without
    // testing for null.
    const auto note = [&](const std::string& name, std::uint64_t value) {
        if (fields != nullptr) fields->emplace_back("DFD " + name, std::to_string(value));
    };
    // Must come before any read: the words below and the plane bytes up to block[23] all lie
    // within these 28 bytes.
    Require(length >= DFD_TOTAL_SIZE_FIELD + DFD_BLOCK_HEADER_SIZE,
            "data format descriptor is " + std::to_string(length) + " bytes, too short for a basic block");
    const std::uint32_t totalSize = GetU32(dfd);
    note("dfdTotalSize", totalSize);
    // The file gives the length twice, in the header and in the descriptor itself, and the two
    // have to agree.
    Require(totalSize == length, "data format descriptor says it is " + std::to_string(totalSize) +
                                     " bytes; the index says " + std::to_string(length));
    const unsigned char* block = dfd + DFD_TOTAL_SIZE_FIELD;
    const std::uint32_t word0 = GetU32(block);
    const std::uint32_t word1 = GetU32(block + 4);
    const std::uint32_t word2 = GetU32(block + 8);
    const std::uint32_t word3 = GetU32(block + 12);
    const std::uint32_t vendor = word0 & ((1u << VENDOR_ID_BITS) - 1);
    const std::uint32_t type = word0 >> VENDOR_ID_BITS;
    const std::uint32_t blockSize = word1 >> HALF_BITS;
    const std::uint32_t model = ByteOf(word2, 0);
    const std::uint32_t transfer = ByteOf(word2, 2);
    const std::uint32_t flags = ByteOf(word2, 3);
    note("vendorId", vendor);
    note("descriptorType", type);
    note("versionNumber", word1 & HALF_MASK);
    note("descriptorBlockSize", blockSize);
    note("colorModel", model);
    note("colorPrimaries", ByteOf(word2, 1));
    note("transferFunction", transfer);
    note("flags", flags);
    for (int i = 0; i < 4; ++i) note("texelBlockDimension" + std::to_string(i), ByteOf(word3, i));
    for (int i = 0; i < 8; ++i) note("bytesPlane" + std::to_string(i), block[16 + i]);
    Require(vendor == KHR_DF_VENDORID_KHRONOS && type == KHR_DF_KHR_DESCRIPTORTYPE_BASICFORMAT,
            "data format descriptor: the first block is not the basic one (vendor " + std::to_string(vendor) +
                ", type " + std::to_string(type) + ")");
    // The lower bound keeps the subtraction for the sample count from wrapping, and the upper one
    // keeps the samples inside the descriptor. A descriptor of 44 bytes allows a block of at most
    // 40.
    Require(blockSize >= DFD_BLOCK_HEADER_SIZE && blockSize <= length - DFD_TOTAL_SIZE_FIELD,
            "data format descriptor: block of " + std::to_string(blockSize) + " bytes in a descriptor of " +
                std::to_string(length));
    // A block of 40 bytes has (40 - 24) / 16 = 1 sample and one of 56 has 2; a remainder shorter
    // than a sample is ignored. The samples are only noted for the listing, and their values do
    // not decide whether the file is accepted.
    const std::size_t samples = (blockSize - DFD_BLOCK_HEADER_SIZE) / DFD_SAMPLE_SIZE;
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned char* sample = block + DFD_BLOCK_HEADER_SIZE + i * DFD_SAMPLE_SIZE;
        const std::string name = "sample " + std::to_string(i) + " ";
        const std::uint32_t bits = GetU32(sample);
        note(name + "bitOffset", bits & HALF_MASK);
        note(name + "bitLength", ByteOf(bits, 2));
        note(name + "channelType", ByteOf(bits, 3));
        note(name + "samplePosition", GetU32(sample + 4));
        note(name + "sampleLower", GetU32(sample + 8));
        note(name + "sampleUpper", GetU32(sample + 12));
    }
    Require(model == KHR_DF_MODEL_PVRTC,
            "data format descriptor: colour model " + std::to_string(model) + ", not PVRTC (" +
                std::to_string(KHR_DF_MODEL_PVRTC) + ")");
    // `srgb` comes from the file's vkFormat, so this makes the two statements of the colour space
    // agree.
    const std::uint32_t expected = srgb ? KHR_DF_TRANSFER_SRGB : KHR_DF_TRANSFER_LINEAR;
    Require(transfer == expected, "data format descriptor: transfer function " + std::to_string(transfer) +
                                      " where vkFormat says " + (srgb ? "sRGB (" : "linear (") +
                                      std::to_string(expected) + ")");
    // Other flag bits are noted above but have no effect.
    return (flags & KHR_DF_FLAG_ALPHA_PREMULTIPLIED) != 0;
}

// Failure unless the level's zstd data can hold `expected` bytes: its first
// frame's size, when it gives one, is at most that, and the data is long
// enough for that many bytes (each block of up to ZSTD_LARGEST_BLOCK bytes
// takes ZSTD_SMALLEST_BLOCK bytes at the least). Checks what inflating the
// level would allocate, without inflating it.
void CheckZstdLevel(const unsigned char* data, std::size_t size, std::size_t expected, const std::string& level)
{
    // Both special results are huge numbers (the top two 64-bit values), so they have to be told
    // apart before the size is compared.
    const unsigned long long content = ZSTD_getFrameContentSize(data, size);
    Require(content != ZSTD_CONTENTSIZE_ERROR, level + " is not zstd data");
    // A smaller size passes, because this is the first frame's alone and more frames may follow;
    // Unzstd checks the exact total. A frame that does not state its size passes too, and the
    // block count below still bounds it.
    Require(content == ZSTD_CONTENTSIZE_UNKNOWN || content <= expected,
            level + " holds " + std::to_string(content) + " bytes of zstd data, expected " + std::to_string(expected));
    // Rounded up: 300000 bytes need 3 blocks of 131072, so at least 12 stored bytes.
    const std::uint64_t blocks = (std::uint64_t{expected} + ZSTD_LARGEST_BLOCK - 1) / ZSTD_LARGEST_BLOCK;
    Require(size / ZSTD_SMALLEST_BLOCK >= blocks,
            level + " has " + std::to_string(size) + " bytes of zstd data, too few to inflate to its " +
                std::to_string(expected) + " (at most " + std::to_string(size / ZSTD_SMALLEST_BLOCK * ZSTD_LARGEST_BLOCK) +
                ")");
}

std::vector<unsigned char> Unzstd(const unsigned char* data, std::size_t size, std::size_t expected,
                                  const std::string& level)
{
    // Allocates the full size up front, so CheckZstdLevel must have passed for this level first.
    std::vector<unsigned char> out(expected);
    // The output size is a hard limit: data that inflates to more gives an error, not an overrun.
    // Data that inflates to less is caught by the comparison with `expected`.
    const std::size_t result = ZSTD_decompress(out.data(), out.size(), data, size);
    Require(!ZSTD_isError(result), level + ": zstd: " + ZSTD_getErrorName(result));
    Require(result == expected,
            level + " holds " + std::to_string(result) + " bytes of zstd data, expected " + std::to_string(expected));
    return out;
}

}  // namespace

bool IsKtx2(const std::vector<unsigned char>& bytes)
{
    // The size test guards the memcmp against a file shorter than the identifier.
    return bytes.size() >= sizeof KTX2_IDENTIFIER && std::memcmp(bytes.data(), KTX2_IDENTIFIER, sizeof KTX2_IDENTIFIER) == 0;
}

// Works in two passes: the first builds the descriptor, key/value data and stored levels and
// computes their offsets, the second appends everything. Both passes have to follow the same order
// and alignment, or the index would point at the wrong bytes.
std::vector<unsigned char> WriteKtx2(const Texture& texture, const ContainerSettings& settings)
{
    const FormatCodes& codes = CodesOf(texture.format);
    const bool zstd = settings.supercompression == Supercompression::ZSTD;
    const std::size_t levels = texture.levels.size();

    std::vector<std::vector<unsigned char>> compressed;
    if (zstd) {
        // Compressed before the layout, since the offsets depend on the compressed sizes. Each
        // level is zstd data of its own, so a reader can inflate one without the others.
        for (const auto& level : texture.levels) compressed.push_back(Zstd(level, settings.zstdLevel));
    }
    const auto& stored = zstd ? compressed : texture.levels;

    const std::vector<unsigned char> dfd = DataFormatDescriptor(texture);
    // In the order of their keys' bytes.
    const std::vector<unsigned char> keyValues = WriteKeyValueData({
        KtxOrientationRecord(texture.orientation, KtxVersion::V2),
        TextKeyValue(KTX_WRITER_KEY, WRITER),
        TextKeyValue(CHANNELS_KEY, HasAlpha(texture.format) ? CHANNELS_RGBA : CHANNELS_RGB),
    });
    // With 2 levels the descriptor starts at 80 + 48 = 128 and the key/value data at 128 + 44 =
    // 172. All the sizes added here are multiples of 4, so no padding is needed between these
    // parts.
    const std::size_t dfdOffset = KTX2_HEADER_SIZE + levels * LEVEL_INDEX_ENTRY_SIZE;
    const std::size_t keyValueOffset = dfdOffset + dfd.size();
    const std::size_t alignment = zstd ? SUPERCOMPRESSED_LEVEL_ALIGNMENT : LEVEL_ALIGNMENT;

    // Smallest level first.
    std::vector<std::size_t> offsets(levels);
    std::size_t end = keyValueOffset + keyValues.size();
    // Counts down with the test before the decrement, as an unsigned index cannot go below 0. With
    // levels of 128 and 32 bytes, an alignment of 8 and `end` at 300, level 1 goes to 304 and
    // level 0 to 336.
    for (std::size_t level = levels; level-- > 0;) {
        offsets[level] = Aligned(end, alignment);
        end = offsets[level] + stored[level].size();
    }

    // From here the order of the calls is the file layout, and ReadKtx2 reads the fields in the
    // same order.
    std::vector<unsigned char> out(std::begin(KTX2_IDENTIFIER), std::end(KTX2_IDENTIFIER));
    PutU32(out, texture.srgb ? codes.vkFormatSrgb : codes.vkFormat);
    PutU32(out, TYPE_SIZE_BLOCK_COMPRESSED);
    PutU32(out, static_cast<std::uint32_t>(texture.width));
    PutU32(out, static_cast<std::uint32_t>(texture.height));
    PutU32(out, PIXEL_DEPTH_2D);
    // Keeps an array of one layer (1) apart from a texture that is not an array (0).
    PutU32(out, texture.array ? static_cast<std::uint32_t>(texture.layers) : LAYER_COUNT_NOT_ARRAY);
    PutU32(out, static_cast<std::uint32_t>(texture.faces));
    PutU32(out, static_cast<std::uint32_t>(levels));
    PutU32(out, zstd ? SUPERCOMPRESSION_ZSTD : SUPERCOMPRESSION_NONE);
    PutU32(out, static_cast<std::uint32_t>(dfdOffset));
    PutU32(out, static_cast<std::uint32_t>(dfd.size()));
    PutU32(out, static_cast<std::uint32_t>(keyValueOffset));
    PutU32(out, static_cast<std::uint32_t>(keyValues.size()));
    PutU64(out, NO_GLOBAL_DATA);
    PutU64(out, NO_GLOBAL_DATA);
    // The index runs from level 0 up, though the data behind it lies smallest level first.
    for (std::size_t level = 0; level < levels; ++level) {
        PutU64(out, offsets[level]);
        PutU64(out, stored[level].size());
        // Taken from the texture, not from `stored`: the reader compares it with the size the
        // level should have once inflated.
        PutU64(out, texture.levels[level].size());
    }
    out.insert(out.end(), dfd.begin(), dfd.end());
    out.insert(out.end(), keyValues.begin(), keyValues.end());
    for (std::size_t level = levels; level-- > 0;) {
        // Fills the alignment gap with zeros. The offsets grow in this loop's order, so the resize
        // never cuts off data already written.
        out.resize(offsets[level], 0);
        out.insert(out.end(), stored[level].begin(), stored[level].end());
    }
    return out;
}

Texture ReadKtx2(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings)
{
    // Guarantees the 80 bytes that the field reads up to the level index need.
    RequireHeader(bytes, KTX2_HEADER_SIZE, "KTX 2.0");
    // Null when no details are wanted; the reader and the descriptor check then record nothing.
    HeaderFields* fields = details != nullptr ? &details->fields : nullptr;
    FieldReader reader(bytes, sizeof KTX2_IDENTIFIER, fields);
    // Noted by hand, as the reader starts just after the identifier.
    reader.Note("identifier", "KTX 20");
    const std::uint32_t vkFormat = reader.U32("vkFormat");
    // The value is not used, but the read has to stay: it lists the field and moves the reader on
    // to pixelWidth.
    reader.U32("typeSize");
    const std::uint32_t width = reader.U32("pixelWidth");
    const std::uint32_t height = reader.U32("pixelHeight");
    const std::uint32_t depth = reader.U32("pixelDepth");
    const std::uint32_t layers = reader.U32("layerCount");
    const std::uint32_t faces = reader.U32("faceCount");
    const std::uint32_t levelCount = reader.U32("levelCount");
    const std::uint32_t scheme = reader.U32("supercompressionScheme");
    const std::uint32_t dfdOffset = reader.U32("dfdByteOffset");
    const std::uint32_t dfdLength = reader.U32("dfdByteLength");
    const std::uint32_t keyValueOffset = reader.U32("kvdByteOffset");
    const std::uint32_t keyValueLength = reader.U32("kvdByteLength");
    // Also read just to list them and to bring the reader to byte 80, where the level index
    // starts.
    reader.U64("sgdByteOffset");
    reader.U64("sgdByteLength");

    // The RGBA format of that bit rate until the file says RGB.
    const auto codes = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES), [&](const FormatCodes& c) {
        // RGB and RGBA formats share their Vulkan codes, so the alpha test makes the match unique
        // to the RGBA one.
        return HasAlpha(c.format) && (c.vkFormat == vkFormat || c.vkFormatSrgb == vkFormat);
    });
    Require(codes != std::end(FORMAT_CODES), "vkFormat " + std::to_string(vkFormat) + " is not a PVRTC version 1 format");
    Require(depth == PIXEL_DEPTH_2D, "pixelDepth " + std::to_string(depth) + ": volume textures are not supported");
    Require(scheme == SUPERCOMPRESSION_NONE || scheme == SUPERCOMPRESSION_ZSTD,
            "supercompression scheme " + std::to_string(scheme) + " is not supported (0, none, or 2, zstd)");
    const bool zstd = scheme == SUPERCOMPRESSION_ZSTD;
    Texture texture = Described(codes->format, codes->vkFormatSrgb == vkFormat, width, height);
    // Supercompressed levels hold at most what their bytes inflate to.
    const std::uint64_t fileBytes = bytes.size();
    // The cap before the multiplication keeps the product within 64 bits. For a zstd file of 1000
    // bytes the bound is 1000 * 32768 = 32768000 bytes of texture.
    const std::uint64_t available =
        zstd ? std::min(fileBytes, std::numeric_limits<std::uint64_t>::max() / ZSTD_MOST_BYTES_PER_STORED_BYTE) *
                   ZSTD_MOST_BYTES_PER_STORED_BYTE
             : fileBytes;
    // A layerCount of 0 still means one layer of data, hence the max; whether the texture is an
    // array is passed separately.
    Arrange(texture, faces, std::max<std::uint32_t>(layers, 1), layers != LAYER_COUNT_NOT_ARRAY, available);
    CheckDeclaredPixels(texture.width, texture.height, settings);
    // The loops below run to this checked count, not to the raw header field.
    const int levels = CheckedLevelCount(texture, levelCount);

    struct IndexEntry {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint64_t uncompressed;
    };
    std::vector<IndexEntry> index;
    for (int level = 0; level < levels; ++level) {
        const std::string name = "level " + std::to_string(level) + " ";
        const std::uint64_t offset = reader.U64(name + "byteOffset");
        const std::uint64_t length = reader.U64(name + "byteLength");
        // The three reads must stay in this order, as the reader is sequential.
        index.push_back({offset, length, reader.U64(name + "uncompressedByteLength")});
    }

    // Needs texture.srgb already set from vkFormat, to compare it with the transfer function.
    texture.premultiplied = ReadDataFormatDescriptor(Range(bytes, dfdOffset, dfdLength, "data format descriptor"),
                                                     dfdLength, texture.srgb, fields);

    const std::vector<KeyValue> keyValues =
        ReadKeyValueData(Range(bytes, keyValueOffset, keyValueLength, "key/value data"), keyValueLength);
    bool orientationRecorded = false;
    for (const KeyValue& entry : keyValues) {
        // The first entry that gives an orientation wins; later ones are ignored.
        if (const std::optional<Orientation> orientation = OrientationOf(entry); orientation && !orientationRecorded) {
            texture.orientation = *orientation;
            orientationRecorded = true;
        }
        // A value that is not text gives an empty optional, which equals no string, so such an
        // entry changes nothing.
        if (entry.key == CHANNELS_KEY && ValueText(entry.value) == CHANNELS_RGB) {
            // Matched on the linear code of the row found above, which works whether the file used
            // the linear or the sRGB code. The result is used without a test for the table's end,
            // so every RGBA row of FORMAT_CODES needs an RGB row with the same vkFormat.
            const auto rgb = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES), [&](const FormatCodes& c) {
                return !HasAlpha(c.format) && c.vkFormat == codes->vkFormat;
            });
            texture.format = rgb->format;
        }
    }

    // Every level is checked against the file before any is read; the
    // levels wanted are then copied or inflated one at a time.
    std::vector<std::size_t> storedBytes;
    for (int level = 0; level < levels; ++level) {
        const IndexEntry& entry = index[static_cast<std::size_t>(level)];
        const std::string name = "level " + std::to_string(level);
        // Follows from the texture's description alone, so the sizes in the file are compared with
        // it and do not decide it.
        const std::size_t expected = LevelBytes(texture, level);
        const unsigned char* data = Range(bytes, entry.offset, entry.length, name);
        if (zstd) {
            Require(entry.uncompressed == expected, name + " has uncompressedByteLength " +
                                                        std::to_string(entry.uncompressed) + ", expected " +
                                                        std::to_string(expected));
            CheckZstdLevel(data, static_cast<std::size_t>(entry.length), expected, name);
        } else {
            Require(entry.length == expected, name + " has byteLength " + std::to_string(entry.length) +
                                                  ", expected " + std::to_string(expected));
        }
        // The cast loses nothing: Range has shown that the length fits in the file.
        storedBytes.push_back(static_cast<std::size_t>(entry.length));
    }
    for (int level = 0; level < levels; ++level) {
        const IndexEntry& entry = index[static_cast<std::size_t>(level)];
        // Added before the Wants test, so that an unwanted level leaves an empty vector and the
        // others keep their index.
        texture.levels.emplace_back();
        if (!settings.Wants(level)) continue;
        // Needs no Range call, as the loop above checked this entry.
        const unsigned char* data = bytes.data() + entry.offset;
        const std::size_t length = static_cast<std::size_t>(entry.length);
        texture.levels.back() = zstd ? Unzstd(data, length, LevelBytes(texture, level), "level " + std::to_string(level))
                                     : std::vector<unsigned char>(data, data + length);
    }

    // Filled in last, so a read that fails leaves these members as they were; the header fields
    // are added as they are read. storedBytes covers every level, wanted or not.
    if (details != nullptr) {
        details->container = Container::KTX2;
        details->keyValues = keyValues;
        details->orientationRecorded = orientationRecorded;
        details->supercompression = zstd ? Supercompression::ZSTD : Supercompression::NONE;
        details->storedBytes = storedBytes;
    }
    return texture;
}

}  // namespace PvrTool
