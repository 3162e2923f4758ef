/*
 * Converts between a Texture, whose levels each gather the images of all faces, and a PVR version
 * 2 file, where each face's whole mip chain follows the previous face's. Writing first refuses
 * what the header has no place for, then emits the 13 fields and the images. Reading takes the
 * fields in file order, checks them against each other and against the file's length, and only
 * then allocates levels and copies images. The recognition and size-bound functions need just the
 * header, so they read it at fixed offsets, which must agree with the field order used by the
 * writer and the reader.
 */
#include "LegacyPvr.h"

#include <algorithm>
#include <cstring>

#include "ContainerFields.h"

namespace PvrTool {

namespace {

using namespace ContainerFields;

// Compared as a little-endian number, so the lowest byte, 0x50 or 'P', comes first in the file.
constexpr std::uint32_t TAG = 0x21525650;  // "PVR!"
// Byte offsets of 4-byte fields: the data size is the sixth field, so it starts at 5 * 4 = 20.
constexpr std::size_t HEIGHT_OFFSET = 4;
constexpr std::size_t WIDTH_OFFSET = 8;
constexpr std::size_t DATA_SIZE_OFFSET = 20;
constexpr std::size_t TAG_OFFSET = 44;
constexpr std::size_t SURFACES_OFFSET = 48;

// The pixel types of PVRTC 1 in the flags' low byte: those of the older
// graphics interface and those of OpenGL ES, which the tool writes.
constexpr std::uint32_t PIXEL_TYPE_MASK = 0xFF;
constexpr std::uint32_t PIXEL_TYPE_PVRTC_2BPP = 0x0C;
constexpr std::uint32_t PIXEL_TYPE_PVRTC_4BPP = 0x0D;
constexpr std::uint32_t PIXEL_TYPE_GL_PVRTC_2BPP = 0x18;
constexpr std::uint32_t PIXEL_TYPE_GL_PVRTC_4BPP = 0x19;

// The flag bits above the pixel type.
constexpr std::uint32_t FLAG_MIPMAPS = 0x100;
// Set in every file written; the reader does not look at it.
constexpr std::uint32_t FLAG_TWIDDLED = 0x200;
constexpr std::uint32_t FLAG_CUBE_MAP = 0x1000;
// Changes only the wording of a failure: a file with this flag and one surface is read as a plain
// texture.
constexpr std::uint32_t FLAG_VOLUME = 0x4000;
constexpr std::uint32_t FLAG_ALPHA = 0x8000;
constexpr std::uint32_t FLAG_VERTICAL_FLIP = 0x10000;

// The alpha mask written for a texture with alpha: readers of this layout
// take a mask other than 0, or the alpha flag, to mean alpha.
constexpr std::uint32_t ALPHA_MASK_PRESENT = 1;
// Also the least count used when reading: a surfaces field of 0 is taken as 1.
constexpr std::uint32_t SURFACES_ONE = 1;

// The bytes of one face's levels.
std::uint64_t ChainBytes(const Texture& texture, int levels)
{
    // Summed in 64 bits so that the caller can multiply it by the face count and compare it with
    // the 32-bit size field without wrapping.
    std::uint64_t total = 0;
    for (int level = 0; level < levels; ++level) total += ImageBytes(texture, level);
    return total;
}

}  // namespace

bool IsLegacyPvr(const std::vector<unsigned char>& bytes)
{
    // The length is tested first, since the tag read reaches byte 48 and would run past the end of
    // a shorter buffer.
    return bytes.size() >= LEGACY_PVR_HEADER_SIZE && GetU32(bytes.data()) == LEGACY_PVR_HEADER_SIZE &&
           GetU32(bytes.data() + TAG_OFFSET) == TAG;
}

std::uint64_t LegacyPvrFileBound(const unsigned char* header, const ReadSettings& settings)
{
    // The declared width and height are checked before a size is worked out from the rest of the
    // header.
    CheckHeaderPixels(GetU32(header + WIDTH_OFFSET), GetU32(header + HEIGHT_OFFSET), settings);
    const std::uint64_t dataSize = GetU32(header + DATA_SIZE_OFFSET);
    // Both factors come from 32-bit fields, so their product plus the header still fits in 64
    // bits.
    const std::uint64_t surfaces = std::max<std::uint32_t>(GetU32(header + SURFACES_OFFSET), SURFACES_ONE);
    // Some writers give one surface's bytes, others all of them.
    return LEGACY_PVR_HEADER_SIZE + dataSize * surfaces;
}

std::vector<unsigned char> WriteLegacyPvr(const Texture& texture)
{
    // All refusals come before the first byte is written, so a texture that would lose information
    // gives a failure and no partial file.
    Require(!texture.srgb, "PVR version 2 files record no colour space; an sRGB texture needs another container");
    Require(!texture.premultiplied,
            "PVR version 2 files record no premultiplied alpha; such a texture needs another container");
    Require(!texture.orientation.rightToLeft, "PVR version 2 files cannot record columns stored right to left");
    Require(!texture.array, "PVR version 2 files hold no texture arrays; a " + ShapeName(texture) +
                                " needs a PVR version 3, KTX or KTX 2.0 file");
    // The bit rate and alpha are recorded separately: the pixel type tells only 2 from 4 bits per
    // pixel, and the alpha flag and mask carry the rest of the format.
    const bool twoBpp = Ostrel::BitsPerPixel(texture.format) == 2;
    const bool alpha = HasAlpha(texture.format);
    std::uint32_t flags = (twoBpp ? PIXEL_TYPE_GL_PVRTC_2BPP : PIXEL_TYPE_GL_PVRTC_4BPP) | FLAG_TWIDDLED;
    if (texture.levels.size() > 1) flags |= FLAG_MIPMAPS;
    if (alpha) flags |= FLAG_ALPHA;
    if (texture.orientation.bottomUp) flags |= FLAG_VERTICAL_FLIP;
    if (IsCubeMap(texture)) flags |= FLAG_CUBE_MAP;
    // Counts every level of every face. The reader also accepts the size of a single face.
    std::size_t dataSize = 0;
    for (const auto& level : texture.levels) dataSize += level.size();

    std::vector<unsigned char> out;
    PutU32(out, LEGACY_PVR_HEADER_SIZE);
    PutU32(out, static_cast<std::uint32_t>(texture.height));
    PutU32(out, static_cast<std::uint32_t>(texture.width));
    // Four levels are written as 3 and a lone top level as 0. The texture must have at least one
    // level, or the subtraction would wrap.
    PutU32(out, static_cast<std::uint32_t>(texture.levels.size() - 1));
    PutU32(out, flags);
    PutU32(out, static_cast<std::uint32_t>(dataSize));
    PutU32(out, static_cast<std::uint32_t>(Ostrel::BitsPerPixel(texture.format)));
    PutU32(out, 0);  // red, green and blue masks: none in compressed data
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, alpha ? ALPHA_MASK_PRESENT : 0);
    PutU32(out, TAG);
    PutU32(out, static_cast<std::uint32_t>(texture.faces));
    // Each face with its levels, largest first.
    for (int face = 0; face < texture.faces; ++face) {
        for (std::size_t level = 0; level < texture.levels.size(); ++level) {
            // Levels are the outer order in memory but the inner one in the file, so each image is
            // looked up by level and face. The layer is always 0 because arrays were refused
            // above.
            const unsigned char* image = ImageData(texture, static_cast<int>(level), 0, face);
            out.insert(out.end(), image, image + ImageBytes(texture, static_cast<int>(level)));
        }
    }
    return out;
}

Texture ReadLegacyPvr(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings)
{
    RequireHeader(bytes, LEGACY_PVR_HEADER_SIZE, "PVR version 2");
    // Each call below moves the reader on by one field, so the calls must stay in header order,
    // even those whose result is unused.
    FieldReader reader(bytes, 0, details != nullptr ? &details->fields : nullptr);
    reader.U32("header size");
    const std::uint32_t height = reader.U32("height");
    const std::uint32_t width = reader.U32("width");
    const std::uint32_t mipCount = reader.U32("mip map count");
    const std::uint32_t flags = reader.U32("pixel format flags", true);
    const std::uint32_t dataSize = reader.U32("data size");
    const std::uint32_t bitCount = reader.U32("bit count");
    reader.U32("red mask", true);
    reader.U32("green mask", true);
    reader.U32("blue mask", true);
    const std::uint32_t alphaMask = reader.U32("alpha mask", true);
    reader.Note("tag", FourCCText(GetU32(reader.Take(4))));
    // Raised to at least 1, so a file that leaves the count at 0 is read as one surface.
    const std::uint32_t surfaces = std::max(reader.U32("surfaces"), SURFACES_ONE);

    const std::uint32_t pixelType = flags & PIXEL_TYPE_MASK;
    const bool twoBpp = pixelType == PIXEL_TYPE_PVRTC_2BPP || pixelType == PIXEL_TYPE_GL_PVRTC_2BPP;
    const bool fourBpp = pixelType == PIXEL_TYPE_PVRTC_4BPP || pixelType == PIXEL_TYPE_GL_PVRTC_4BPP;
    Require(twoBpp || fourBpp, "pixel type " + Hex(pixelType) + " is not PVRTC version 1 (" +
                                   Hex(PIXEL_TYPE_PVRTC_2BPP) + ", " + Hex(PIXEL_TYPE_PVRTC_4BPP) + ", " +
                                   Hex(PIXEL_TYPE_GL_PVRTC_2BPP) + " or " + Hex(PIXEL_TYPE_GL_PVRTC_4BPP) + ")");
    const std::uint32_t bits = twoBpp ? 2 : 4;
    // A bit count of 0 is accepted as not filled in; any other value must agree with the pixel
    // type, which decides the format.
    Require(bitCount == 0 || bitCount == bits, "bit count " + std::to_string(bitCount) + " does not match PVRTC " +
                                                   std::to_string(bits) + " bpp");
    // Either sign of alpha is enough, since a file may set the flag, the mask or both.
    const bool alpha = (flags & FLAG_ALPHA) != 0 || alphaMask != 0;
    const Format format = twoBpp ? (alpha ? Format::Rgba2Bpp : Format::Rgb2Bpp)
                                 : (alpha ? Format::Rgba4Bpp : Format::Rgb4Bpp);
    const bool cubeMap = (flags & FLAG_CUBE_MAP) != 0;
    // The flag and the count must agree both ways: a cube map needs exactly six surfaces, and
    // without the flag only one is allowed.
    Require(!cubeMap || surfaces == CUBE_FACES, "a cube map of " + std::to_string(surfaces) + " surfaces; it has " +
                                                    std::to_string(CUBE_FACES) + " faces");
    Require(cubeMap || surfaces == SURFACES_ONE,
            (flags & FLAG_VOLUME) != 0
                ? "volume textures are not supported (" + std::to_string(surfaces) + " slices)"
                : std::to_string(surfaces) + " surfaces without the cube map flag: a texture of one surface, or a "
                                             "cube map of " + std::to_string(CUBE_FACES) + ", is read");

    Texture texture = Described(format, false, width, height);
    // Comes before the size arithmetic and the allocations below, which depend on these
    // dimensions.
    CheckDeclaredPixels(texture.width, texture.height, settings);
    Arrange(texture, cubeMap ? CUBE_FACES : 1, 1, false, bytes.size());
    texture.orientation.bottomUp = (flags & FLAG_VERTICAL_FLIP) != 0;
    // The count leaves out the top level.
    const std::uint64_t levels = std::uint64_t{mipCount} + 1;
    // This bound also makes the later casts of the level count to int exact.
    Require(levels <= static_cast<std::uint64_t>(FullChainLength(texture.width, texture.height)),
            std::to_string(levels) + " mip levels are more than a " + std::to_string(texture.width) + " x " +
                std::to_string(texture.height) + " texture has");
    // The data size is of all faces or, from some writers, of one.
    const std::uint64_t chain = ChainBytes(texture, static_cast<int>(levels));
    const std::uint64_t expected = chain * static_cast<std::uint64_t>(texture.faces);
    // For a 16 x 16 cube map at 4 bpp with one level, a face is 16 * 16 * 4 / 8 = 128 bytes, so
    // both 768 and 128 are accepted.
    Require(dataSize == expected || dataSize == chain,
            "data size " + std::to_string(dataSize) + " does not match the " + std::to_string(expected) + " bytes of " +
                std::to_string(levels) + (levels == 1 ? " level" : " levels") +
                (cubeMap ? " of " + std::to_string(CUBE_FACES) + " faces" : ""));
    const std::size_t held = bytes.size() - reader.Position();
    // Compared with the bytes of all faces even when the size field gave only one, because the
    // copy loop below reads every face.
    if (held < expected) {
        throw HoldsLess(texture.width, texture.height,
                        "the file holds " + std::to_string(held) + " bytes after its header, fewer than the " +
                            std::to_string(expected) + " of its data size");
    }
    // Each face with its levels: each level gathers its faces.
    texture.levels.resize(static_cast<std::size_t>(levels));
    // Every level gets an entry and its stored size is reported, but memory is reserved only for
    // levels the settings want; the others stay empty.
    for (int level = 0; level < static_cast<int>(levels); ++level) {
        if (settings.Wants(level)) texture.levels[static_cast<std::size_t>(level)].reserve(LevelBytes(texture, level));
        if (details != nullptr) details->storedBytes.push_back(LevelBytes(texture, level));
    }
    for (int face = 0; face < texture.faces; ++face) {
        for (int level = 0; level < static_cast<int>(levels); ++level) {
            const std::size_t size = ImageBytes(texture, level);
            // Taken even for a level that is not wanted, so that the reader moves past it to the
            // next image.
            const unsigned char* data = reader.Take(size);
            std::vector<unsigned char>& stored = texture.levels[static_cast<std::size_t>(level)];
            if (settings.Wants(level)) stored.insert(stored.end(), data, data + size);
        }
    }
    // By now the header and the images of all faces have been taken, so bytes left over do not
    // belong to the layout.
    reader.RequireEnd();
    if (details != nullptr) {
        details->container = Container::PVR2;
        details->orientationRecorded = true;
    }
    return texture;
}

}  // namespace PvrTool
