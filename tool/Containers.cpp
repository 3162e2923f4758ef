/*
 * Turns textures into the bytes of PVR, KTX 1.1 or raw files and back, and passes KTX 2.0 and
 * version 2 PVR data to their own readers and writers. Reading starts from the first bytes: a
 * compressed file is unpacked and its contents go through ReadContainer again, while a plain one
 * goes to the reader of its format. The readers here check the header, then the size, then the
 * faces and layers, and only then copy levels, because each check relies on the one before.
 * Writers emit fields in exactly the order the readers take them, so a change to one side needs
 * the same change on the other. A single table links containers to extensions and names, and the
 * order of its rows decides which container an extension means.
 */
#include "Containers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "CompressedFiles.h"
#include "ContainerFields.h"
#include "FileIo.h"
#include "Ktx2.h"
#include "LegacyPvr.h"

namespace PvrTool {

namespace ContainerFields {

// Pads to eight digits, so 0x8C00 prints as 0x00008C00; a larger value prints wider. The longest
// result is 18 characters and a terminator, which the buffer holds.
std::string Hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Callers run this before they read fixed fields, so a short file is reported as lacking a header
// and not as ending at some field.
void RequireHeader(const std::vector<unsigned char>& bytes, std::size_t size, const char* container)
{
    Require(bytes.size() >= size, "file is " + std::to_string(bytes.size()) + " bytes, too short for a " + container +
                                      " header of " + std::to_string(size));
}

// Starts a texture from header values that are not yet checked. Faces, layers and levels are left
// for Arrange and ReadLevels to fill in.
Texture Described(Format format, bool srgb, std::uint32_t width, std::uint32_t height)
{
    // Beyond INT_MAX a side is refused as INT_MAX, which is no power of two.
    const auto side = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); };
    // The size must pass before the plain casts below: a side above INT_MAX has been refused by
    // then, so neither cast can change a value.
    const Ostrel::Status status = Ostrel::CheckSize(format, side(width), side(height));
    Require(status == Ostrel::Status::Ok, "texture size " + std::to_string(width) + " x " + std::to_string(height) +
                                              ": " + Ostrel::StatusText(status));
    Texture texture;
    texture.format = format;
    texture.srgb = srgb;
    texture.width = static_cast<int>(width);
    texture.height = static_cast<int>(height);
    return texture;
}

// Needs the format and size that Described sets, since the bytes of an image follow from them. The
// texture is changed only once every check has passed. The available count may be the whole file
// with its header, so this is a coarse limit; ReadLevels does the exact count.
void Arrange(Texture& texture, std::uint32_t faces, std::uint32_t layers, bool array, std::uint64_t available)
{
    Require(faces == 1 || faces == CUBE_FACES,
            std::to_string(faces) + " faces: a texture has 1, or " + std::to_string(CUBE_FACES) + " for a cube map");
    Require(faces == 1 || texture.width == texture.height,
            "a cube map's faces must be square; these are " + std::to_string(texture.width) + " x " +
                std::to_string(texture.height));
    Require(layers >= 1, "0 layers: a texture has at least one");
    // The images of level 0 must fit (and be counted in an int) before
    // their bytes are counted.
    const std::uint64_t imageBytes = ImageBytes(texture, 0);
    // With 1000 bytes available, 32 bytes an image and 6 faces, 31 images fit, so at most 5 layers
    // do. Capping at INT_MAX before dividing by the faces keeps faces times layers within an int.
    const std::uint64_t layersThatFit = std::min<std::uint64_t>(available / imageBytes, INT_MAX) / faces;
    // A single image is let through even when the file is too short for it, so that ReadLevels
    // reports the shortage. The 32-bit product may wrap, but six times any count is even, so it
    // equals 1 only for one face and one layer.
    Require(faces * layers == 1 || layers <= layersThatFit,
            std::to_string(faces) + (faces == 1 ? " face" : " faces") + " of " + std::to_string(layers) +
                (layers == 1 ? " layer" : " layers") + " need more than the file's " + std::to_string(available) +
                " bytes (" + std::to_string(imageBytes) + " an image at level 0)");
    texture.faces = static_cast<int>(faces);
    texture.layers = static_cast<int>(layers);
    texture.array = array;
}

// Takes a header's count as stored, where 0 stands for one level. The upper limit is the full
// chain down to the smallest level, which also makes the cast to int exact.
int CheckedLevelCount(const Texture& texture, std::uint32_t levels)
{
    levels = std::max<std::uint32_t>(levels, 1);
    Require(levels <= static_cast<std::uint32_t>(FullChainLength(texture.width, texture.height)),
            std::to_string(levels) + " mip levels are more than a " + std::to_string(texture.width) + " x " +
                std::to_string(texture.height) + " texture has");
    return static_cast<int>(levels);
}

// Hands out a pointer into the file's bytes and moves past them. A count of 0 succeeds even at the
// end of the file, which lets callers skip empty padding without a test. On failure the position
// stays where it was.
const unsigned char* FieldReader::Take(std::size_t count)
{
    // The position never passes the end, so the subtraction cannot wrap; comparing position +
    // count with the size could, for a huge count.
    if (bytes.size() - position < count) {
        throw Failure("file ends early: " + std::to_string(bytes.size()) + " bytes, " +
                      std::to_string(position + count) + " needed");
    }
    const unsigned char* at = bytes.data() + position;
    position += count;
    return at;
}

// Called once everything announced has been taken, so that surplus bytes count as a mismatch with
// the header and are not ignored.
void FieldReader::RequireEnd() const
{
    if (position != bytes.size()) {
        throw Failure("file has " + std::to_string(bytes.size() - position) +
                      " bytes after the data its header announces");
    }
}

}  // namespace ContainerFields

namespace {

using namespace ContainerFields;

// PVR version 3 header: 13 little-endian fields, 52 bytes.
constexpr std::size_t PVR_HEADER_SIZE = 52;
constexpr std::uint32_t PVR_VERSION = PVR_IDENTIFIER;
// The version field of a file in the opposite byte order, as it appears when read as
// little-endian. Knowing it lets such a file be refused by name and not as an unknown format.
constexpr std::uint32_t PVR_VERSION_BIG_ENDIAN = 0x50565203;
// Tested as a mask when reading, so other flag bits do not matter there; writing sets this bit or
// none.
constexpr std::uint32_t PVR_FLAG_PREMULTIPLIED = 0x02;
constexpr std::uint32_t PVR_COLOUR_SPACE_LINEAR = 0;
constexpr std::uint32_t PVR_COLOUR_SPACE_SRGB = 1;
constexpr std::uint32_t PVR_CHANNEL_TYPE_UNSIGNED_BYTE_NORM = 0;
// ReadPvr accepts this depth alone, so 0 is refused too, although PvrFileBound counts a 0 as 1.
constexpr std::uint32_t PVR_DEPTH_2D = 1;

// Where the PVR version 3 header holds the fields that bound a file's size.
constexpr std::size_t PVR_HEIGHT_OFFSET = 24;
// Height comes before width in this header. The fields ahead of height take 4 + 4 + 8 + 4 + 4 = 24
// bytes, so width starts at 28. These offsets must agree with the order in which ReadPvr and
// WritePvr handle the fields.
constexpr std::size_t PVR_WIDTH_OFFSET = 28;
constexpr std::size_t PVR_DEPTH_OFFSET = 32;
constexpr std::size_t PVR_SURFACES_OFFSET = 36;
constexpr std::size_t PVR_FACES_OFFSET = 40;
constexpr std::size_t PVR_MIP_COUNT_OFFSET = 44;
constexpr std::size_t PVR_METADATA_SIZE_OFFSET = 48;

// KTX 1.1 header: the identifier and 13 little-endian fields, 64 bytes.
constexpr unsigned char KTX_IDENTIFIER[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
// 12 identifier bytes and 13 fields of 4 bytes make 64.
constexpr std::size_t KTX_HEADER_SIZE = 64;
constexpr std::uint32_t KTX_ENDIANNESS = 0x04030201;
// The endianness field of a file in the other byte order, as read here; kept apart from other
// wrong values to give a clearer message.
constexpr std::uint32_t KTX_ENDIANNESS_SWAPPED = 0x01020304;
constexpr std::uint32_t KTX_GL_TYPE_COMPRESSED = 0;
constexpr std::uint32_t KTX_GL_TYPE_SIZE_COMPRESSED = 1;
constexpr std::uint32_t KTX_GL_FORMAT_COMPRESSED = 0;
constexpr std::uint32_t KTX_PIXEL_DEPTH_2D = 0;
constexpr std::uint32_t KTX_ARRAY_ELEMENTS_NONE = 0;  // no array; N > 0 an array of N layers
constexpr std::size_t KTX_LEVEL_ALIGNMENT = 4;
// The tool's own key that says a KTX 1.1 texture's colours are premultiplied
// by alpha, written only when they are.
const std::string KTX_PREMULTIPLIED_KEY = "pvrtc.premultipliedAlpha";
// Compared exactly when reading: another value under the key leaves the texture as not
// premultiplied.
const std::string KTX_PREMULTIPLIED_YES = "true";

// Rounds up to the alignment: 5 becomes 8 / 4 * 4 = 8, while 8 becomes 11 / 4 * 4 = 8 and stays as
// it is.
std::size_t KtxPadded(std::size_t size)
{
    return (size + KTX_LEVEL_ALIGNMENT - 1) / KTX_LEVEL_ALIGNMENT * KTX_LEVEL_ALIGNMENT;
}

// A KTX 1.1 cube map that is no array pads each face to a multiple of 4
// bytes, and its imageSize counts one face; every other texture's counts
// the whole level.
bool KtxFacesPadded(const Texture& texture) { return IsCubeMap(texture) && !texture.array; }

// The writer stores this number and the reader demands it, so both follow the same rule for cube
// maps. For a plain cube map with 32-byte faces it is 32; for an array of such cube maps it is the
// bytes of all faces of all layers.
std::size_t KtxImageSize(const Texture& texture, int level)
{
    return KtxFacesPadded(texture) ? ImageBytes(texture, level) : LevelBytes(texture, level);
}

// The levels that follow the header (0 levels in a header mean 1), up to the
// end of the file. KTX (`sized`) gives each level's imageSize before it and
// pads it, and each face of a cube map that is no array, to a multiple of 4.
// The file must hold every declared level before any is read; of the levels
// settings does not want, only the size is checked.
void ReadLevels(FieldReader& reader, Texture& texture, std::uint32_t mipCount, bool sized,
                const ReadSettings& settings)
{
    const int levels = CheckedLevelCount(texture, mipCount);
    const bool facesPadded = sized && KtxFacesPadded(texture);
    // Held in 64 bits so that the padding of all images is also multiplied in 64 bits.
    const auto images = static_cast<std::uint64_t>(ImageCount(texture));
    // This first pass only adds up sizes and copies nothing, so a header that announces far more
    // than the file holds fails before memory is taken for its levels.
    std::uint64_t declared = 0;
    for (int level = 0; level < levels; ++level) {
        const std::size_t image = ImageBytes(texture, level);
        const std::size_t size = LevelBytes(texture, level);
        declared += size;
        if (facesPadded) declared += images * (KtxPadded(image) - image);
        // A level of 32 bytes thus adds 36: the 32 themselves, 4 for its imageSize and no padding.
        if (sized) declared += sizeof(std::uint32_t) + KtxPadded(size) - size;
    }
    const std::size_t held = reader.Left();
    // Only a shortage is caught here; surplus bytes are left to RequireEnd after the last level.
    if (held < declared) {
        throw HoldsLess(texture.width, texture.height,
                        "the file holds " + std::to_string(held) + " bytes after its header, fewer than the " +
                            std::to_string(declared) + " of its " + std::to_string(levels) +
                            (levels == 1 ? " level" : " levels"));
    }
    for (int level = 0; level < levels; ++level) {
        if (sized) {
            const std::size_t expected = KtxImageSize(texture, level);
            const std::uint32_t imageSize = GetU32(reader.Take(4));
            // The size must match exactly, since the steps below advance by computed sizes and not
            // by the stored one. A differing value would put the next level's start in the wrong
            // place.
            Require(imageSize == expected, "level " + std::to_string(level) + " has imageSize " +
                                               std::to_string(imageSize) + ", expected " + std::to_string(expected));
        }
        // A level that is not wanted still gets its empty entry, so an index into levels remains
        // the level number and the number of levels stays that of the file.
        std::vector<unsigned char>& data = texture.levels.emplace_back();
        const std::size_t imageBytes = ImageBytes(texture, level);
        for (int image = 0; image < ImageCount(texture); ++image) {
            const unsigned char* at = reader.Take(imageBytes);
            // Take has already moved past the image, so skipping the copy leaves the reader at the
            // right place for the next one.
            if (settings.Wants(level)) data.insert(data.end(), at, at + imageBytes);
            // Padding is stepped over without a look at its contents.
            if (facesPadded) reader.Take(KtxPadded(imageBytes) - imageBytes);
        }
        const std::size_t size = LevelBytes(texture, level);
        if (sized) reader.Take(KtxPadded(size) - size);
    }
    reader.RequireEnd();
}

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* prefix, std::size_t size)
{
    // The length is tested first, so memcmp never reads past the end of a short file.
    return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

// Each level must hold its full data: the header counts the levels, and ReadPvr finds their
// borders from the size and format alone.
std::vector<unsigned char> WritePvr(const Texture& texture)
{
    // Built before the header, because the header gives its size ahead of the data.
    const std::vector<unsigned char> metadata = WriteMetadata({PvrOrientationRecord(texture.orientation)});
    std::vector<unsigned char> out;
    PutU32(out, PVR_VERSION);
    PutU32(out, texture.premultiplied ? PVR_FLAG_PREMULTIPLIED : 0);
    PutU64(out, CodesOf(texture.format).pvrPixelFormat);
    PutU32(out, texture.srgb ? PVR_COLOUR_SPACE_SRGB : PVR_COLOUR_SPACE_LINEAR);
    PutU32(out, PVR_CHANNEL_TYPE_UNSIGNED_BYTE_NORM);
    PutU32(out, static_cast<std::uint32_t>(texture.height));
    PutU32(out, static_cast<std::uint32_t>(texture.width));
    PutU32(out, PVR_DEPTH_2D);
    // Only the layer count is stored, not whether the texture is an array. An array of one layer
    // therefore reads back as a plain texture, which KTX 1.1 keeps apart.
    PutU32(out, static_cast<std::uint32_t>(texture.layers));  // surfaces
    PutU32(out, static_cast<std::uint32_t>(texture.faces));
    PutU32(out, static_cast<std::uint32_t>(texture.levels.size()));
    PutU32(out, static_cast<std::uint32_t>(metadata.size()));
    out.insert(out.end(), metadata.begin(), metadata.end());
    // Levels follow one another with no size and no padding, which is why ReadPvr calls ReadLevels
    // with sized false.
    for (const auto& level : texture.levels) out.insert(out.end(), level.begin(), level.end());
    return out;
}

// Each level must hold all its images in full, since the copy below takes their range from the
// computed size and not from the vector's length.
std::vector<unsigned char> WriteKtx(const Texture& texture)
{
    std::vector<KeyValue> entries = Ktx1OrientationRecords(texture.orientation);
    if (texture.premultiplied) entries.push_back(TextKeyValue(KTX_PREMULTIPLIED_KEY, KTX_PREMULTIPLIED_YES));
    const std::vector<unsigned char> keyValues = WriteKeyValueData(entries);
    const FormatCodes& codes = CodesOf(texture.format);
    std::vector<unsigned char> out(std::begin(KTX_IDENTIFIER), std::end(KTX_IDENTIFIER));
    PutU32(out, KTX_ENDIANNESS);
    PutU32(out, KTX_GL_TYPE_COMPRESSED);
    PutU32(out, KTX_GL_TYPE_SIZE_COMPRESSED);
    PutU32(out, KTX_GL_FORMAT_COMPRESSED);
    PutU32(out, texture.srgb ? codes.glInternalFormatSrgb : codes.glInternalFormat);
    PutU32(out, codes.glBaseInternalFormat);
    PutU32(out, static_cast<std::uint32_t>(texture.width));
    PutU32(out, static_cast<std::uint32_t>(texture.height));
    PutU32(out, KTX_PIXEL_DEPTH_2D);
    // An array of one layer is written as 1 and a plain texture as 0, so the two stay distinct
    // when read back.
    PutU32(out, texture.array ? static_cast<std::uint32_t>(texture.layers) : KTX_ARRAY_ELEMENTS_NONE);
    PutU32(out, static_cast<std::uint32_t>(texture.faces));
    PutU32(out, static_cast<std::uint32_t>(texture.levels.size()));
    PutU32(out, static_cast<std::uint32_t>(keyValues.size()));
    out.insert(out.end(), keyValues.begin(), keyValues.end());
    const bool facesPadded = KtxFacesPadded(texture);
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const int k = static_cast<int>(level);
        PutU32(out, static_cast<std::uint32_t>(KtxImageSize(texture, k)));
        const std::size_t imageBytes = ImageBytes(texture, k);
        for (int image = 0; image < ImageCount(texture); ++image) {
            // Images of a level lie back to back in memory, so with 32 bytes an image, image 2
            // starts at byte 64. They are copied one by one to leave room for padding after each
            // face.
            const auto begin = texture.levels[level].begin() + static_cast<std::ptrdiff_t>(imageBytes * image);
            out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(imageBytes));
            // Pads the length of the whole output, which equals padding the face only if the face
            // began on a multiple of 4. The 64-byte header does its part; the key/value data must
            // have a length that is a multiple of 4 too.
            if (facesPadded) out.resize(KtxPadded(out.size()), 0);
        }
        out.resize(KtxPadded(out.size()), 0);
    }
    return out;
}

// The details of the levels just read, as stored.
void NoteLevels(const Texture& texture, ContainerDetails* details)
{
    if (details == nullptr) return;
    details->storedBytes.clear();
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        // Computed from the size and format, not from the vector, because a level that the
        // settings skipped is empty in memory but still takes these bytes in the file.
        details->storedBytes.push_back(LevelBytes(texture, static_cast<int>(level)));
    }
}

// Fields must be read in file order, since each call moves the reader on. The values are judged
// only after the whole header has been read, apart from the version, which decides whether the
// rest has this layout at all.
Texture ReadPvr(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings)
{
    RequireHeader(bytes, PVR_HEADER_SIZE, "PVR");
    FieldReader reader(bytes, 0, details != nullptr ? &details->fields : nullptr);
    const std::uint32_t version = reader.U32("version", true);
    Require(version != PVR_VERSION_BIG_ENDIAN, "big-endian PVR files are not supported");
    Require(version == PVR_VERSION, "not a PVR version 3 file");
    const std::uint32_t flags = reader.U32("flags", true);
    const std::uint64_t pixelFormat = reader.U64("pixel format");
    const std::uint32_t colourSpace = reader.U32("colour space");
    // Read only to move past it and to list it; its value is not checked.
    reader.U32("channel type");
    const std::uint32_t height = reader.U32("height");
    const std::uint32_t width = reader.U32("width");
    const std::uint32_t depth = reader.U32("depth");
    const std::uint32_t surfaces = reader.U32("surfaces");
    const std::uint32_t faces = reader.U32("faces");
    const std::uint32_t mipCount = reader.U32("mip map count");
    const std::uint32_t metadataSize = reader.U32("metadata size");

    // The first row with this pixel format supplies the codec's format. The colour space plays no
    // part here, as it has a field of its own.
    const auto codes = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES),
                                    [&](const FormatCodes& c) { return c.pvrPixelFormat == pixelFormat; });
    Require(codes != std::end(FORMAT_CODES), "pixel format " + std::to_string(pixelFormat) +
                                                 " is not PVRTC version 1 (0 to 3)");
    Require(colourSpace == PVR_COLOUR_SPACE_LINEAR || colourSpace == PVR_COLOUR_SPACE_SRGB,
            "unknown colour space " + std::to_string(colourSpace));
    Require(depth == PVR_DEPTH_2D, "depth " + std::to_string(depth) + ": volume textures are not supported");
    Texture texture = Described(codes->format, colourSpace == PVR_COLOUR_SPACE_SRGB, width, height);
    // Surfaces are the layers of an array; a header may give 0 for 1.
    const std::uint32_t layers = std::max<std::uint32_t>(surfaces, 1);
    // More than one surface makes an array. Counts of 0 and 1 both give a plain texture with one
    // layer.
    Arrange(texture, faces, layers, layers > 1, bytes.size());
    CheckDeclaredPixels(texture.width, texture.height, settings);
    texture.premultiplied = (flags & PVR_FLAG_PREMULTIPLIED) != 0;
    // Take fails if the file is shorter than the announced metadata, so ReadMetadata is never
    // handed a range beyond the end.
    const std::vector<MetadataBlock> metadata = ReadMetadata(reader.Take(metadataSize), metadataSize);
    bool orientationRecorded = false;
    for (const MetadataBlock& block : metadata) {
        // The first block that gives an orientation wins; later ones are still listed in the
        // details but change nothing.
        if (const std::optional<Orientation> orientation = OrientationOf(block); orientation && !orientationRecorded) {
            texture.orientation = *orientation;
            orientationRecorded = true;
        }
    }
    ReadLevels(reader, texture, mipCount, false, settings);
    // Filled in once the levels have been read without a failure. The header fields are the
    // exception: the reader was given their list at the start.
    if (details != nullptr) {
        details->container = Container::PVR;
        details->metadata = metadata;
        details->orientationRecorded = orientationRecorded;
        NoteLevels(texture, details);
    }
    return texture;
}

Texture ReadKtx(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings)
{
    RequireHeader(bytes, KTX_HEADER_SIZE, "KTX");
    // Starts behind the identifier, which Recognised has already compared; the line below lists it
    // by hand because no field read covers it.
    FieldReader reader(bytes, sizeof KTX_IDENTIFIER, details != nullptr ? &details->fields : nullptr);
    reader.Note("identifier", "KTX 11");
    const std::uint32_t endianness = reader.U32("endianness", true);
    Require(endianness != KTX_ENDIANNESS_SWAPPED, "big-endian KTX files are not supported");
    Require(endianness == KTX_ENDIANNESS, "bad endianness field " + Hex(endianness));
    const std::uint32_t glType = reader.U32("glType");
    // Moved past and listed, but not checked; the same holds for glBaseInternalFormat below.
    reader.U32("glTypeSize");
    const std::uint32_t glFormat = reader.U32("glFormat");
    const std::uint32_t glInternalFormat = reader.U32("glInternalFormat", true);
    reader.U32("glBaseInternalFormat", true);
    const std::uint32_t width = reader.U32("pixelWidth");
    const std::uint32_t height = reader.U32("pixelHeight");
    const std::uint32_t depth = reader.U32("pixelDepth");
    const std::uint32_t arrayElements = reader.U32("numberOfArrayElements");
    const std::uint32_t faces = reader.U32("numberOfFaces");
    const std::uint32_t mipCount = reader.U32("numberOfMipmapLevels");
    const std::uint32_t keyValueBytes = reader.U32("bytesOfKeyValueData");

    // A row matches by its linear or its sRGB code, as KTX 1.1 has no separate field for the
    // colour space. Which of the two matched decides the srgb flag further down.
    const auto codes = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES), [&](const FormatCodes& c) {
        return c.glInternalFormat == glInternalFormat || c.glInternalFormatSrgb == glInternalFormat;
    });
    Require(glType == KTX_GL_TYPE_COMPRESSED && glFormat == KTX_GL_FORMAT_COMPRESSED && codes != std::end(FORMAT_CODES),
            "glInternalFormat " + Hex(glInternalFormat) + " is not a PVRTC version 1 format");
    Require(depth == KTX_PIXEL_DEPTH_2D, "pixelDepth " + std::to_string(depth) + ": volume textures are not supported");
    Texture texture = Described(codes->format, codes->glInternalFormatSrgb == glInternalFormat, width, height);
    // A stored 0 means one layer and no array, and a stored 1 means an array with one layer, so
    // the flag comes from the stored number and not from the corrected count.
    Arrange(texture, faces, std::max<std::uint32_t>(arrayElements, 1), arrayElements != KTX_ARRAY_ELEMENTS_NONE,
            bytes.size());
    CheckDeclaredPixels(texture.width, texture.height, settings);
    const std::vector<KeyValue> keyValues = ReadKeyValueData(reader.Take(keyValueBytes), keyValueBytes);
    bool orientationRecorded = false;
    for (const KeyValue& entry : keyValues) {
        if (const std::optional<Orientation> orientation = OrientationOf(entry); orientation && !orientationRecorded) {
            texture.orientation = *orientation;
            orientationRecorded = true;
        }
        // This can only switch the flag on, so with repeated keys a single matching entry is
        // enough, wherever it stands.
        if (entry.key == KTX_PREMULTIPLIED_KEY && ValueText(entry.value) == KTX_PREMULTIPLIED_YES) {
            texture.premultiplied = true;
        }
    }
    ReadLevels(reader, texture, mipCount, true, settings);
    if (details != nullptr) {
        details->container = Container::KTX;
        details->keyValues = keyValues;
        details->orientationRecorded = orientationRecorded;
        NoteLevels(texture, details);
    }
    return texture;
}

}  // namespace

namespace {

// One row of the table below. The extension includes its dot and is in lower case, to compare
// equal with what LowercaseExtension returns.
struct ContainerNames {
    Container container;
    const char* extension;
    const char* name;
};

// Lookups by extension take the first match, so .pvr means version 3 and the PVR2 row is reached
// only by its container value. Moving that row above the first would change what a .pvr name
// writes.
constexpr ContainerNames CONTAINER_NAMES[] = {
    {Container::PVR, ".pvr", "PVR version 3"},
    {Container::KTX, ".ktx", "KTX 1.1"},
    {Container::KTX2, ".ktx2", "KTX 2.0"},
    {Container::RAW, ".pvrtc", "raw"},
    {Container::PVR2, ".pvr", "PVR version 2"},
};

// The result is dereferenced without a test for the end, so every Container value must have a row
// in the table.
const ContainerNames& NamesOf(Container container)
{
    return *std::find_if(std::begin(CONTAINER_NAMES), std::end(CONTAINER_NAMES),
                         [&](const ContainerNames& names) { return names.container == container; });
}

}  // namespace

namespace {

// The extension that names the container: that before .gz or .ccz, which
// only a PVR file may have; "" for another.
std::string ContainerExtensionOf(const std::string& path)
{
    const std::string extension = LowercaseExtension(WithoutCompressionExtension(path));
    // So x.pvr.gz gives .pvr, while x.ktx.gz is turned away here although .ktx alone names a
    // container.
    if (CompressionNamed(path) != FileCompression::NONE && extension != NamesOf(Container::PVR).extension) return "";
    return extension;
}

}  // namespace

Container ContainerFor(const std::string& path)
{
    const std::string extension = ContainerExtensionOf(path);
    for (const ContainerNames& names : CONTAINER_NAMES) {
        if (extension == names.extension) return names.container;
    }
    return Container::RAW;
}

// On false the caller's container is left untouched. ContainerFor differs in that it falls back to
// RAW for the same name.
bool ContainerNamed(const std::string& path, Container& container)
{
    const std::string extension = ContainerExtensionOf(path);
    for (const ContainerNames& names : CONTAINER_NAMES) {
        if (extension != names.extension) continue;
        container = names.container;
        return true;
    }
    return false;
}

std::vector<std::string> ContainerExtensions()
{
    std::vector<std::string> extensions;
    for (const ContainerNames& names : CONTAINER_NAMES) {
        // Two rows share .pvr, so the five rows give four extensions.
        if (std::find(extensions.begin(), extensions.end(), names.extension) == extensions.end()) {
            extensions.push_back(names.extension);
        }
    }
    return extensions;
}

std::string ContainerExtension(Container container) { return NamesOf(container).extension; }

std::string ContainerName(Container container) { return NamesOf(container).name; }

std::string SupercompressionName(Supercompression supercompression)
{
    return supercompression == Supercompression::ZSTD ? "zstd" : "none";
}

namespace {

std::vector<unsigned char> WriteUncompressed(const Texture& texture, Container container,
                                             const ContainerSettings& settings)
{
    switch (container) {
    case Container::PVR: return WritePvr(texture);
    case Container::KTX: return WriteKtx(texture);
    case Container::KTX2: return WriteKtx2(texture, settings);
    case Container::PVR2: return WriteLegacyPvr(texture);
    case Container::RAW: break;
    }
    // Raw data has no header to record faces or layers, so more than one image a level could not
    // be told apart from further levels when read back.
    Require(ImageCount(texture) == 1, "raw data holds one image a level; a " + ShapeName(texture) +
                                          " needs a PVR, KTX or KTX 2.0 file");
    std::vector<unsigned char> out;
    for (const auto& level : texture.levels) out.insert(out.end(), level.begin(), level.end());
    return out;
}

}  // namespace

std::vector<unsigned char> WriteContainer(const Texture& texture, Container container,
                                          const ContainerSettings& settings)
{
    // Checked before any bytes are built. The rule matches ReadCompressed, which accepts nothing
    // but PVR files inside a compressed one.
    if (settings.compression != FileCompression::NONE && container != Container::PVR && container != Container::PVR2) {
        throw Failure(CompressionName(settings.compression) + " files hold PVR files only, not " + ContainerName(container));
    }
    return Compressed(WriteUncompressed(texture, container, settings), settings.compression);
}

namespace {

// The container the first bytes announce; RAW for none.
Container Recognised(const std::vector<unsigned char>& bytes)
{
    // With fewer than four bytes there is no version to read, and 0 is used in its place.
    const std::uint32_t first = bytes.size() >= 4 ? GetU32(bytes.data()) : 0;
    // The big-endian version counts as PVR as well, so that ReadPvr gets the file and can say why
    // it is refused.
    if (first == PVR_VERSION || first == PVR_VERSION_BIG_ENDIAN) return Container::PVR;
    if (StartsWith(bytes, KTX_IDENTIFIER, sizeof KTX_IDENTIFIER)) return Container::KTX;
    if (IsKtx2(bytes)) return Container::KTX2;
    if (IsLegacyPvr(bytes)) return Container::PVR2;
    return Container::RAW;
}

// Multiplies but stops at the largest value. Dividing first shows an overflow before it happens:
// for 2^63 times 4, the limit divided by 4 is below 2^63, so the result is UINT64_MAX. The test
// for zero guards the division.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The most bytes a PVR file (version 3 or 2) with this header holds, at
// least its header; nothing for another file.
// Failure when the size it declares is above settings.maxPixels.
std::optional<std::uint64_t> PvrFileBound(const unsigned char* header, const ReadSettings& settings)
{
    // The caller must supply at least this many header bytes; ReadCompressed asks for the larger
    // of the two PVR header sizes.
    const std::vector<unsigned char> start(header, header + PVR_HEADER_SIZE);
    if (IsLegacyPvr(start)) return LegacyPvrFileBound(header, settings);
    if (GetU32(header) != PVR_VERSION) return std::nullopt;
    // Judges the sides as stored. The clamping below would otherwise hide an oversized side from
    // the check.
    CheckHeaderPixels(GetU32(header + PVR_WIDTH_OFFSET), GetU32(header + PVR_HEIGHT_OFFSET), settings);
    // Each level of each face, surface and slice as large as a 4 bpp one,
    // the largest of the formats.
    Texture largest;
    largest.format = Format::Rgb4Bpp;
    const auto side = [&](std::size_t offset) {
        // Clamped so that odd header values still give a finite bound: 0 counts as 1, and a larger
        // side counts as the codec's maximum. Refusing such sizes is left to ReadPvr.
        return static_cast<int>(std::clamp<std::uint32_t>(GetU32(header + offset), 1, Ostrel::MAX_SIDE));
    };
    largest.width = side(PVR_WIDTH_OFFSET);
    largest.height = side(PVR_HEIGHT_OFFSET);
    // A count of 0 means one level, as in CheckedLevelCount, but one that is too high is cut to
    // the full chain and not refused.
    const std::uint32_t levels = std::clamp<std::uint32_t>(
        GetU32(header + PVR_MIP_COUNT_OFFSET), 1, static_cast<std::uint32_t>(FullChainLength(largest.width, largest.height)));
    std::uint64_t images = 0;
    for (std::uint32_t level = 0; level < levels; ++level) images += LevelBytes(largest, static_cast<int>(level));
    for (const std::size_t offset : {PVR_DEPTH_OFFSET, PVR_SURFACES_OFFSET, PVR_FACES_OFFSET}) {
        // Each count multiplies the bytes of the chain, with 0 taken as 1: 100 bytes with depth 1,
        // 2 surfaces and 6 faces become 1200. The counts are unchecked 32-bit values, so the
        // product has to saturate.
        images = SaturatingProduct(images, std::max<std::uint32_t>(GetU32(header + offset), 1));
    }
    const std::uint64_t bound = PVR_HEADER_SIZE + std::uint64_t{GetU32(header + PVR_METADATA_SIZE_OFFSET)} + images;
    // An unsigned sum that wrapped is smaller than its parts. If images is already UINT64_MAX,
    // adding the 52 header bytes gives 51, which is below images, so the bound stays at the
    // maximum.
    return bound < images ? UINT64_MAX : bound;
}

Texture ReadCompressed(const std::vector<unsigned char>& bytes, FileCompression compression, ContainerDetails* details,
                       const ReadSettings& settings)
{
    // The wrapper's own fields are kept aside here, because ReadContainer clears the details when
    // it reads the contents.
    HeaderFields fields;
    // Asks for enough leading bytes for either PVR header, since the version is unknown until they
    // are unpacked. The bound worked out from them is how Decompressed learns the most this PVR
    // file can hold.
    const InnerFile pvr{"PVR", std::max(PVR_HEADER_SIZE, LEGACY_PVR_HEADER_SIZE),
                        [&](const unsigned char* header) { return PvrFileBound(header, settings); }};
    const std::vector<unsigned char> inner = Decompressed(bytes, compression, pvr, &fields);
    const Container container = Recognised(inner);
    const std::string what = CompressionName(compression);
    // Checked before ReadContainer is called again, so contents recognised as another format, such
    // as KTX, are refused here and not read.
    Require(container == Container::PVR || container == Container::PVR2,
            what + " data of " + std::to_string(inner.size()) + " bytes holds no PVR file (version 3 or 2)");
    Texture texture;
    try {
        texture = ReadContainer(inner, details, settings);
    } catch (const Failure& failure) {
        // Thrown anew with the same file value, so the caller can tell from the message that the
        // fault lies in the unpacked data and not in the wrapper.
        throw Failure(failure.file, what + " contents: " + failure.what());
    }
    // Must come after the call to ReadContainer, which resets the details. The wrapper's fields go
    // in front, as they come first in the file.
    if (details != nullptr) {
        details->compression = compression;
        details->compressedBytes = bytes.size();
        details->fields.insert(details->fields.begin(), fields.begin(), fields.end());
    }
    return texture;
}

}  // namespace

bool LooksLikeContainer(const std::vector<unsigned char>& bytes)
{
    // Looks only at how the bytes begin, so true does not promise that ReadContainer succeeds: a
    // big-endian PVR file also counts.
    return Recognised(bytes) != Container::RAW || CompressionOf(bytes) != FileCompression::NONE;
}

Texture ReadContainer(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings)
{
    // Clears what an earlier read left, so the caller may reuse one object. After a failure it may
    // hold part of the new file's details.
    if (details != nullptr) *details = ContainerDetails();
    if (const FileCompression compression = CompressionOf(bytes); compression != FileCompression::NONE) {
        return ReadCompressed(bytes, compression, details, settings);
    }
    switch (Recognised(bytes)) {
    case Container::PVR: return ReadPvr(bytes, details, settings);
    case Container::KTX: return ReadKtx(bytes, details, settings);
    case Container::KTX2: return ReadKtx2(bytes, details, settings);
    case Container::PVR2: return ReadLegacyPvr(bytes, details, settings);
    case Container::RAW: break;
    }
    throw Failure("not a PVR (version 3 or 2), KTX 1.1 or KTX 2.0 file (raw PVRTC data needs --size and --format)");
}

Texture ReadRaw(const std::vector<unsigned char>& bytes, Format format, int width, int height,
                const ReadSettings& settings)
{
    // A negative side becomes 0 before the cast; otherwise -1 would turn into 4294967295 and be
    // reported as such.
    Texture texture = Described(format, false, static_cast<std::uint32_t>(std::max(width, 0)),
                                static_cast<std::uint32_t>(std::max(height, 0)));
    CheckDeclaredPixels(texture.width, texture.height, settings);
    std::size_t position = 0;
    // The level count is found by taking whole levels until the bytes run out. If level 0 needs
    // 128 bytes and level 1 needs 32, then 160 bytes give two levels, while 150 leave 22 over and
    // fail below.
    for (int level = 0; level < FullChainLength(width, height) && position < bytes.size(); ++level) {
        const std::size_t size = LevelBytes(texture, level);
        if (bytes.size() - position < size) break;
        // Added even when the level is not wanted, so that indices match level numbers and the
        // check for no levels below still works.
        texture.levels.emplace_back();
        if (settings.Wants(level)) {
            texture.levels.back().assign(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(position + size));
        }
        position += size;
    }
    // The test for no levels is needed for an empty file, where position and size are both 0 and
    // would otherwise agree.
    if (texture.levels.empty() || position != bytes.size()) {
        throw Failure("file is " + std::to_string(bytes.size()) + " bytes; raw " + FormatName(format) + " data of " +
                      std::to_string(width) + " x " + std::to_string(height) + " is " +
                      std::to_string(LevelBytes(texture, 0)) + " bytes for one level, more with mip levels");
    }
    return texture;
}

}  // namespace PvrTool
