#include "Containers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "Failure.h"
#include "FileIo.h"

namespace PvrTool {

namespace {

// PVR version 3 header: 13 little-endian fields, 52 bytes.
constexpr std::size_t PVR_HEADER_SIZE = 52;
constexpr std::uint32_t PVR_VERSION = 0x03525650;          // "PVR" 3
constexpr std::uint32_t PVR_VERSION_BIG_ENDIAN = 0x50565203;
constexpr std::uint32_t PVR_FLAG_PREMULTIPLIED = 0x02;
constexpr std::uint32_t PVR_COLOUR_SPACE_LINEAR = 0;
constexpr std::uint32_t PVR_COLOUR_SPACE_SRGB = 1;
constexpr std::uint32_t PVR_CHANNEL_TYPE_UNSIGNED_BYTE_NORM = 0;
constexpr std::uint32_t PVR_DEPTH_2D = 1;
constexpr std::uint32_t PVR_SURFACES_ONE = 1;
constexpr std::uint32_t PVR_FACES_ONE = 1;
constexpr std::uint32_t PVR_NO_METADATA = 0;

// KTX 1.1 header: the identifier and 13 little-endian fields, 64 bytes.
constexpr unsigned char KTX_IDENTIFIER[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::size_t KTX_HEADER_SIZE = 64;
constexpr std::uint32_t KTX_ENDIANNESS = 0x04030201;
constexpr std::uint32_t KTX_ENDIANNESS_SWAPPED = 0x01020304;
constexpr std::uint32_t KTX_GL_TYPE_COMPRESSED = 0;
constexpr std::uint32_t KTX_GL_TYPE_SIZE_COMPRESSED = 1;
constexpr std::uint32_t KTX_GL_FORMAT_COMPRESSED = 0;
constexpr std::uint32_t KTX_PIXEL_DEPTH_2D = 0;
constexpr std::uint32_t KTX_ARRAY_ELEMENTS_NONE = 0;
constexpr std::uint32_t KTX_FACES_ONE = 1;
constexpr std::uint32_t KTX_NO_KEY_VALUE_DATA = 0;
constexpr std::size_t KTX_LEVEL_ALIGNMENT = 4;

// OpenGL numbers in the KTX header.
constexpr std::uint32_t GL_RGB = 0x1907;
constexpr std::uint32_t GL_RGBA = 0x1908;
constexpr std::uint32_t GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG = 0x8C00;
constexpr std::uint32_t GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG = 0x8C01;
constexpr std::uint32_t GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG = 0x8C02;
constexpr std::uint32_t GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG = 0x8C03;
constexpr std::uint32_t GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT = 0x8A54;
constexpr std::uint32_t GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT = 0x8A55;
constexpr std::uint32_t GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT = 0x8A56;
constexpr std::uint32_t GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT = 0x8A57;

// PVR pixel format numbers.
constexpr std::uint64_t PVR_PVRTC_2BPP_RGB = 0;
constexpr std::uint64_t PVR_PVRTC_2BPP_RGBA = 1;
constexpr std::uint64_t PVR_PVRTC_4BPP_RGB = 2;
constexpr std::uint64_t PVR_PVRTC_4BPP_RGBA = 3;

// The numbers each container uses for each format.
struct FormatCodes {
    Format format;
    std::uint64_t pvrPixelFormat;
    std::uint32_t glInternalFormat;
    std::uint32_t glInternalFormatSrgb;
    std::uint32_t glBaseInternalFormat;
};

constexpr FormatCodes FORMAT_CODES[] = {
    {Format::Rgb2Bpp, PVR_PVRTC_2BPP_RGB, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT,
     GL_RGB},
    {Format::Rgba2Bpp, PVR_PVRTC_2BPP_RGBA, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
     GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, GL_RGBA},
    {Format::Rgb4Bpp, PVR_PVRTC_4BPP_RGB, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT,
     GL_RGB},
    {Format::Rgba4Bpp, PVR_PVRTC_4BPP_RGBA, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG,
     GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, GL_RGBA},
};

const FormatCodes& CodesOf(Format format)
{
    return *std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES),
                         [&](const FormatCodes& codes) { return codes.format == format; });
}

std::string Hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Reads header fields in order, each a named little-endian number, and
// notes them for `info`.
class FieldReader {
public:
    FieldReader(const std::vector<unsigned char>& bytes, std::size_t position, HeaderFields* fields)
        : bytes(bytes), position(position), fields(fields)
    {
    }

    std::uint32_t U32(const char* name, bool hex = false)
    {
        const std::uint32_t value = GetU32(Take(4));
        Note(name, hex ? Hex(value) : std::to_string(value));
        return value;
    }

    std::uint64_t U64(const char* name)
    {
        const std::uint64_t value = GetU64(Take(8));
        Note(name, std::to_string(value));
        return value;
    }

    const unsigned char* Take(std::size_t count)
    {
        if (bytes.size() - position < count) {
            throw Failure("file ends early: " + std::to_string(bytes.size()) + " bytes, " +
                          std::to_string(position + count) + " needed");
        }
        const unsigned char* at = bytes.data() + position;
        position += count;
        return at;
    }

    void Note(const char* name, const std::string& value)
    {
        if (fields != nullptr) fields->emplace_back(name, value);
    }

    void RequireEnd() const
    {
        if (position != bytes.size()) {
            throw Failure("file has " + std::to_string(bytes.size() - position) +
                          " bytes after the data its header announces");
        }
    }

private:
    const std::vector<unsigned char>& bytes;
    std::size_t position;
    HeaderFields* fields;
};

void Require(bool condition, const std::string& reason)
{
    if (!condition) throw Failure(reason);
}

void RequireHeader(const std::vector<unsigned char>& bytes, std::size_t size, const char* container)
{
    Require(bytes.size() >= size, "file is " + std::to_string(bytes.size()) + " bytes, too short for a " + container +
                                      " header of " + std::to_string(size));
}

// The texture a header or the caller describes, before its levels are read;
// Failure unless the codec takes its size.
Texture Described(Format format, bool srgb, std::uint32_t width, std::uint32_t height)
{
    // Beyond INT_MAX a side is refused as INT_MAX, which is no power of two.
    const auto side = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); };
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

// The levels that follow the header (0 levels in a header mean 1), each with
// a 32-bit size before it and padding after it when `sized` (KTX), up to the
// end of the file.
void ReadLevels(FieldReader& reader, Texture& texture, std::uint32_t mipCount, bool sized)
{
    const std::uint32_t levels = std::max<std::uint32_t>(mipCount, 1);
    Require(levels <= static_cast<std::uint32_t>(FullChainLength(texture.width, texture.height)),
            std::to_string(levels) + " mip levels are more than a " + std::to_string(texture.width) + " x " +
                std::to_string(texture.height) + " texture has");
    for (int level = 0; level < static_cast<int>(levels); ++level) {
        const std::size_t size = LevelBytes(texture, level);
        if (sized) {
            const std::uint32_t imageSize = GetU32(reader.Take(4));
            Require(imageSize == size, "level " + std::to_string(level) + " has imageSize " +
                                           std::to_string(imageSize) + ", expected " + std::to_string(size));
        }
        const unsigned char* data = reader.Take(size);
        texture.levels.emplace_back(data, data + size);
        if (sized) reader.Take((KTX_LEVEL_ALIGNMENT - size % KTX_LEVEL_ALIGNMENT) % KTX_LEVEL_ALIGNMENT);
    }
    reader.RequireEnd();
}

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* prefix, std::size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

std::vector<unsigned char> WritePvr(const Texture& texture)
{
    std::vector<unsigned char> out;
    PutU32(out, PVR_VERSION);
    PutU32(out, texture.premultiplied ? PVR_FLAG_PREMULTIPLIED : 0);
    PutU64(out, CodesOf(texture.format).pvrPixelFormat);
    PutU32(out, texture.srgb ? PVR_COLOUR_SPACE_SRGB : PVR_COLOUR_SPACE_LINEAR);
    PutU32(out, PVR_CHANNEL_TYPE_UNSIGNED_BYTE_NORM);
    PutU32(out, static_cast<std::uint32_t>(texture.height));
    PutU32(out, static_cast<std::uint32_t>(texture.width));
    PutU32(out, PVR_DEPTH_2D);
    PutU32(out, PVR_SURFACES_ONE);
    PutU32(out, PVR_FACES_ONE);
    PutU32(out, static_cast<std::uint32_t>(texture.levels.size()));
    PutU32(out, PVR_NO_METADATA);
    for (const auto& level : texture.levels) out.insert(out.end(), level.begin(), level.end());
    return out;
}

std::vector<unsigned char> WriteKtx(const Texture& texture)
{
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
    PutU32(out, KTX_ARRAY_ELEMENTS_NONE);
    PutU32(out, KTX_FACES_ONE);
    PutU32(out, static_cast<std::uint32_t>(texture.levels.size()));
    PutU32(out, KTX_NO_KEY_VALUE_DATA);
    for (const auto& level : texture.levels) {
        PutU32(out, static_cast<std::uint32_t>(level.size()));
        out.insert(out.end(), level.begin(), level.end());
        out.resize((out.size() + KTX_LEVEL_ALIGNMENT - 1) / KTX_LEVEL_ALIGNMENT * KTX_LEVEL_ALIGNMENT, 0);
    }
    return out;
}

Texture ReadPvr(const std::vector<unsigned char>& bytes, HeaderFields* fields)
{
    RequireHeader(bytes, PVR_HEADER_SIZE, "PVR");
    FieldReader reader(bytes, 0, fields);
    const std::uint32_t version = reader.U32("version", true);
    Require(version != PVR_VERSION_BIG_ENDIAN, "big-endian PVR files are not supported");
    Require(version == PVR_VERSION, "not a PVR version 3 file");
    const std::uint32_t flags = reader.U32("flags", true);
    const std::uint64_t pixelFormat = reader.U64("pixel format");
    const std::uint32_t colourSpace = reader.U32("colour space");
    reader.U32("channel type");
    const std::uint32_t height = reader.U32("height");
    const std::uint32_t width = reader.U32("width");
    const std::uint32_t depth = reader.U32("depth");
    const std::uint32_t surfaces = reader.U32("surfaces");
    const std::uint32_t faces = reader.U32("faces");
    const std::uint32_t mipCount = reader.U32("mip map count");
    const std::uint32_t metadataSize = reader.U32("metadata size");

    const auto codes = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES),
                                    [&](const FormatCodes& c) { return c.pvrPixelFormat == pixelFormat; });
    Require(codes != std::end(FORMAT_CODES), "pixel format " + std::to_string(pixelFormat) +
                                                 " is not PVRTC version 1 (0 to 3)");
    Require(colourSpace == PVR_COLOUR_SPACE_LINEAR || colourSpace == PVR_COLOUR_SPACE_SRGB,
            "unknown colour space " + std::to_string(colourSpace));
    Require(depth == PVR_DEPTH_2D && surfaces == PVR_SURFACES_ONE && faces == PVR_FACES_ONE,
            "only single 2D textures are supported (depth " + std::to_string(depth) + ", surfaces " +
                std::to_string(surfaces) + ", faces " + std::to_string(faces) + ")");
    Texture texture = Described(codes->format, colourSpace == PVR_COLOUR_SPACE_SRGB, width, height);
    texture.premultiplied = (flags & PVR_FLAG_PREMULTIPLIED) != 0;
    reader.Take(metadataSize);
    ReadLevels(reader, texture, mipCount, false);
    return texture;
}

Texture ReadKtx(const std::vector<unsigned char>& bytes, HeaderFields* fields)
{
    RequireHeader(bytes, KTX_HEADER_SIZE, "KTX");
    FieldReader reader(bytes, sizeof KTX_IDENTIFIER, fields);
    reader.Note("identifier", "KTX 11");
    const std::uint32_t endianness = reader.U32("endianness", true);
    Require(endianness != KTX_ENDIANNESS_SWAPPED, "big-endian KTX files are not supported");
    Require(endianness == KTX_ENDIANNESS, "bad endianness field " + Hex(endianness));
    const std::uint32_t glType = reader.U32("glType");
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

    const auto codes = std::find_if(std::begin(FORMAT_CODES), std::end(FORMAT_CODES), [&](const FormatCodes& c) {
        return c.glInternalFormat == glInternalFormat || c.glInternalFormatSrgb == glInternalFormat;
    });
    Require(glType == KTX_GL_TYPE_COMPRESSED && glFormat == KTX_GL_FORMAT_COMPRESSED && codes != std::end(FORMAT_CODES),
            "glInternalFormat " + Hex(glInternalFormat) + " is not a PVRTC version 1 format");
    Require(depth == KTX_PIXEL_DEPTH_2D && arrayElements == KTX_ARRAY_ELEMENTS_NONE && faces == KTX_FACES_ONE,
            "only single 2D textures are supported (pixelDepth " + std::to_string(depth) +
                ", numberOfArrayElements " + std::to_string(arrayElements) + ", numberOfFaces " +
                std::to_string(faces) + ")");
    Texture texture = Described(codes->format, codes->glInternalFormatSrgb == glInternalFormat, width, height);
    reader.Take(keyValueBytes);
    ReadLevels(reader, texture, mipCount, true);
    return texture;
}

}  // namespace

namespace {

struct ContainerNames {
    Container container;
    const char* extension;
    const char* name;
};

constexpr ContainerNames CONTAINER_NAMES[] = {
    {Container::PVR, ".pvr", "PVR version 3"},
    {Container::KTX, ".ktx", "KTX 1.1"},
    {Container::RAW, ".pvrtc", "raw"},
};

const ContainerNames& NamesOf(Container container)
{
    return *std::find_if(std::begin(CONTAINER_NAMES), std::end(CONTAINER_NAMES),
                         [&](const ContainerNames& names) { return names.container == container; });
}

}  // namespace

Container ContainerFor(const std::string& path)
{
    const std::string extension = LowercaseExtension(path);
    for (const ContainerNames& names : CONTAINER_NAMES) {
        if (extension == names.extension) return names.container;
    }
    return Container::RAW;
}

bool ContainerNamed(const std::string& path, Container& container)
{
    const std::string extension = LowercaseExtension(path);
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
    for (const ContainerNames& names : CONTAINER_NAMES) extensions.push_back(names.extension);
    return extensions;
}

std::string ContainerExtension(Container container) { return NamesOf(container).extension; }

std::string ContainerName(Container container) { return NamesOf(container).name; }

std::vector<unsigned char> WriteContainer(const Texture& texture, Container container)
{
    switch (container) {
    case Container::PVR: return WritePvr(texture);
    case Container::KTX: return WriteKtx(texture);
    case Container::RAW: break;
    }
    std::vector<unsigned char> out;
    for (const auto& level : texture.levels) out.insert(out.end(), level.begin(), level.end());
    return out;
}

bool LooksLikeContainer(const std::vector<unsigned char>& bytes)
{
    const std::uint32_t first = bytes.size() >= 4 ? GetU32(bytes.data()) : 0;
    return first == PVR_VERSION || first == PVR_VERSION_BIG_ENDIAN ||
           StartsWith(bytes, KTX_IDENTIFIER, sizeof KTX_IDENTIFIER);
}

Texture ReadContainer(const std::vector<unsigned char>& bytes, Container* container, HeaderFields* fields)
{
    const std::uint32_t first = bytes.size() >= 4 ? GetU32(bytes.data()) : 0;
    if (first == PVR_VERSION || first == PVR_VERSION_BIG_ENDIAN) {
        if (container != nullptr) *container = Container::PVR;
        return ReadPvr(bytes, fields);
    }
    if (StartsWith(bytes, KTX_IDENTIFIER, sizeof KTX_IDENTIFIER)) {
        if (container != nullptr) *container = Container::KTX;
        return ReadKtx(bytes, fields);
    }
    throw Failure("not a PVR version 3 or KTX 1.1 file (raw PVRTC data needs --size and --format)");
}

Texture ReadRaw(const std::vector<unsigned char>& bytes, Format format, int width, int height)
{
    Texture texture = Described(format, false, static_cast<std::uint32_t>(std::max(width, 0)),
                                static_cast<std::uint32_t>(std::max(height, 0)));
    std::size_t position = 0;
    for (int level = 0; level < FullChainLength(width, height) && position < bytes.size(); ++level) {
        const std::size_t size = LevelBytes(texture, level);
        if (bytes.size() - position < size) break;
        texture.levels.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(position + size));
        position += size;
    }
    if (texture.levels.empty() || position != bytes.size()) {
        throw Failure("file is " + std::to_string(bytes.size()) + " bytes; raw " + FormatName(format) + " data of " +
                      std::to_string(width) + " x " + std::to_string(height) + " is " +
                      std::to_string(LevelBytes(texture, 0)) + " bytes for one level, more with mip levels");
    }
    return texture;
}

}  // namespace PvrTool
