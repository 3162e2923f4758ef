// Arbitrary bytes as a texture file, through what `pvrtc info`, `decode` and
// `compare` do with one: ReadContainer (PVR version 3 and 2, KTX 1.1, KTX
// 2.0, gzip and CCZ files of PVR files) or ReadRaw, then DecodeTextureLevel
// of every level by both decoders, of every face and layer of level 0, and
// ComparePictures.
//
// Input: one byte of options, one of threads (1 to 4), and for raw data one
// or two words of size; the rest is the file.
//   options bit 0: raw data (else a PVR or KTX file)
//           bit 1: raw data is RGBA (else RGB)
//           bit 2: a raw side is 1 << (word % 16) (else 1 + word % 32768)
//           bit 3: raw data is 2 bpp (else 4 bpp)
//           bit 4: the raw height has a word of its own (else it is the width)
//
// Checks: every refusal is a Failure with a reason; an accepted texture has a
// size the codec takes (Ostrel::CheckSize), 1 or 6 faces (square ones), at
// least one layer, 1 to a full chain of levels, each exactly LevelBytes
// bytes, and no more data than the file holds (unless supercompressed or
// compressed); writing it back (with the same supercompression or
// compression) and reading that again gives the same texture, orientation
// and premultiplied flag included (the same bytes for raw data); read for
// its last level alone, it gives that level and leaves the others empty;
// the details name every level's stored bytes and, for PVR version 3 and
// KTX files, say the orientation is recorded when one of the file's records
// gives it (a PVR version 2 header always records it); a compressed file
// holds a PVR file of either version; a level decodes exactly when the
// tool says it can (a level the
// texture has; the exact decoder 4 bpp only), to a picture of the level's
// size, opaque for the RGB formats, the same on a pool of any size; a decoded
// level compares equal to itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Containers.h"
#include "Failure.h"
#include "FuzzInput.h"
#include "Metrics.h"
#include "TextureCodec.h"
#include "pvrtc/Codec.h"

using namespace PvrTool;

namespace {

constexpr unsigned char PVR_MAGIC[4] = {'P', 'V', 'R', 3};
constexpr unsigned char KTX_MAGIC[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr unsigned char KTX2_MAGIC[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr unsigned char GZIP_MAGIC[2] = {0x1F, 0x8B};
constexpr unsigned char CCZ_MAGIC[4] = {'C', 'C', 'Z', '!'};
constexpr unsigned char LEGACY_PVR_SIZE[4] = {52, 0, 0, 0};
constexpr unsigned char LEGACY_PVR_TAG[4] = {'P', 'V', 'R', '!'};
constexpr std::size_t LEGACY_PVR_TAG_AT = 44;
// A supercompressed KTX 2.0 file may announce far more data than it holds;
// past this many pixels such a file is left alone, so that the run stays
// within its memory. A gzip or CCZ file is read with this as --max-pixels.
constexpr std::uint64_t MAX_SUPERCOMPRESSED_PIXELS = 1 << 20;
constexpr std::size_t KTX2_WIDTH = 20, KTX2_HEIGHT = 24, KTX2_LAYERS = 32, KTX2_FACES = 36, KTX2_SCHEME = 44;

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* prefix, std::size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

bool SameTexture(const Texture& a, const Texture& b)
{
    return a.format == b.format && a.srgb == b.srgb && a.premultiplied == b.premultiplied &&
           a.orientation == b.orientation && a.width == b.width && a.height == b.height && a.faces == b.faces &&
           a.layers == b.layers && a.array == b.array && a.levels == b.levels;
}

bool SamePicture(const Picture& a, const Picture& b)
{
    return a.width == b.width && a.height == b.height && a.hasAlpha == b.hasAlpha &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Pixel)) == 0 &&
           a.pixels.size() == b.pixels.size();
}

// Runs `work`, which must either finish or throw a Failure with a reason;
// true when it finished.
template <typename Work>
bool Refusable(Work&& work)
{
    try {
        work();
        return true;
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.what()[0] != '\0');
        return false;
    }
}

void CheckLevels(const Texture& texture, std::size_t fileSize, bool supercompressed)
{
    FUZZ_CHECK(Ostrel::CheckSize(texture.format, texture.width, texture.height) == Ostrel::Status::Ok);
    FUZZ_CHECK(!texture.levels.empty());
    FUZZ_CHECK(texture.levels.size() <= static_cast<std::size_t>(FullChainLength(texture.width, texture.height)));
    std::size_t total = 0;
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const std::size_t expected = LevelBytes(texture, static_cast<int>(level));
        FUZZ_CHECK(expected >= 32 && expected % 8 == 0);
        FUZZ_CHECK(texture.levels[level].size() == expected);
        total += expected;
    }
    FUZZ_CHECK(supercompressed || total <= fileSize);
    FUZZ_CHECK(texture.faces == 1 || (texture.faces == CUBE_FACES && texture.width == texture.height));
    FUZZ_CHECK(texture.layers >= 1 && (texture.layers == 1 || texture.array));
}

// Every image of level 0 decodes, and no face or layer beyond the texture's.
void CheckImages(const Texture& texture, Ostrel::WorkerPool& pool)
{
    for (int layer = 0; layer <= texture.layers; ++layer) {
        for (int face = 0; face <= texture.faces; ++face) {
            const bool decoded =
                Refusable([&] { DecodeTextureLevel(texture, 0, Ostrel::Decoder::Hardware, pool, layer, face); });
            FUZZ_CHECK(decoded == (layer < texture.layers && face < texture.faces));
        }
    }
}

// A decoded level compared with itself: no error anywhere.
void CheckComparison(const Picture& picture)
{
    const Comparison same = ComparePictures(picture, picture);
    FUZZ_CHECK(same.rgba.meanSquaredError == 0 && same.rgba.maxError == 0);
    FUZZ_CHECK(same.alphaWeighted.meanSquaredError == 0);
    FUZZ_CHECK(!FormatComparison(same).empty());
    const Picture difference = DifferencePicture(picture, picture, 4);
    for (const Pixel& pixel : difference.pixels) FUZZ_CHECK(pixel.r == 0 && pixel.g == 0 && pixel.b == 0 && pixel.a == 255);
}

void CheckDecoding(const Texture& texture, int threads)
{
    Ostrel::WorkerPool pool(threads);
    Ostrel::WorkerPool single(1);
    const int levels = static_cast<int>(texture.levels.size());
    for (int level = 0; level <= levels; ++level) {
        for (const Ostrel::Decoder decoder : {Ostrel::Decoder::Hardware, Ostrel::Decoder::Exact}) {
            Picture picture;
            const bool decoded = Refusable([&] { picture = DecodeTextureLevel(texture, level, decoder, pool); });
            const bool decodable = decoder == Ostrel::Decoder::Hardware || Ostrel::BitsPerPixel(texture.format) == 4;
            FUZZ_CHECK(decoded == (decodable && level < levels));
            if (!decoded) continue;

            const int width = LevelSide(texture.width, level);
            const int height = LevelSide(texture.height, level);
            FUZZ_CHECK(picture.width == width && picture.height == height);
            FUZZ_CHECK(picture.hasAlpha == HasAlpha(texture.format));
            FUZZ_CHECK(picture.pixels.size() == static_cast<std::size_t>(width) * height);
            if (!picture.hasAlpha) {
                for (const Pixel& pixel : picture.pixels) FUZZ_CHECK(pixel.a == 255);
            }
            if (threads != 1) FUZZ_CHECK(SamePicture(DecodeTextureLevel(texture, level, decoder, single), picture));
            if (level == 0) CheckComparison(picture);
        }
    }
    CheckImages(texture, pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const std::uint8_t options = input.Byte();
    const int threads = 1 + input.Byte() % 4;
    const bool raw = (options & 1) != 0;
    const bool rawAlpha = (options & 2) != 0;
    const bool rawTwoBpp = (options & 8) != 0;
    const Format rawFormat = rawTwoBpp ? (rawAlpha ? Format::Rgba2Bpp : Format::Rgb2Bpp)
                                       : (rawAlpha ? Format::Rgba4Bpp : Format::Rgb4Bpp);
    int rawWidth = 0;
    int rawHeight = 0;
    if (raw) {
        const auto side = [&](std::uint16_t word) {
            return (options & 4) != 0 ? 1 << (word % 16) : 1 + word % Ostrel::MAX_SIDE;
        };
        rawWidth = side(input.Word());
        rawHeight = (options & 16) != 0 ? side(input.Word()) : rawWidth;
    }
    const std::vector<unsigned char> file(input.Rest(), input.Rest() + input.RestSize());
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16) |
               static_cast<std::uint32_t>(file[at + 3]) << 24;
    };
    if (!raw && StartsWith(file, KTX2_MAGIC, sizeof KTX2_MAGIC) && file.size() >= KTX2_SCHEME + 4 &&
        u32(KTX2_SCHEME) != 0 &&
        // Counted in floating point, which no count overflows.
        static_cast<double>(u32(KTX2_WIDTH)) * u32(KTX2_HEIGHT) * std::max(u32(KTX2_LAYERS), 1u) *
                std::max(u32(KTX2_FACES), 1u) >
            static_cast<double>(MAX_SUPERCOMPRESSED_PIXELS)) {
        return 0;
    }

    const bool compressed = StartsWith(file, GZIP_MAGIC, sizeof GZIP_MAGIC) || StartsWith(file, CCZ_MAGIC, sizeof CCZ_MAGIC);
    ReadSettings reading;
    if (compressed) reading.maxPixels = MAX_SUPERCOMPRESSED_PIXELS;

    Texture texture;
    ContainerDetails details;
    const bool read = Refusable([&] {
        texture = raw ? ReadRaw(file, rawFormat, rawWidth, rawHeight) : ReadContainer(file, &details, reading);
    });
    if (!read) return 0;
    const Container container = details.container;
    const HeaderFields& fields = details.fields;
    const bool supercompressed = details.supercompression != Supercompression::NONE;

    CheckLevels(texture, file.size(), supercompressed || compressed);

    // Asked for one level (decode --level), the readers read that one alone.
    ReadSettings oneLevel = reading;
    oneLevel.onlyLevel = static_cast<int>(texture.levels.size()) - 1;
    const Texture last = raw ? ReadRaw(file, rawFormat, rawWidth, rawHeight, oneLevel) : ReadContainer(file, nullptr, oneLevel);
    FUZZ_CHECK(last.levels.size() == texture.levels.size());
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        FUZZ_CHECK(last.levels[level] == (level + 1 == texture.levels.size() ? texture.levels[level] : std::vector<unsigned char>()));
    }
    if (raw) {
        FUZZ_CHECK(texture.format == rawFormat && texture.width == rawWidth && texture.height == rawHeight);
        FUZZ_CHECK(WriteContainer(texture, Container::RAW) == file);
    } else {
        const bool legacy = StartsWith(file, LEGACY_PVR_SIZE, sizeof LEGACY_PVR_SIZE) &&
                            file.size() >= LEGACY_PVR_TAG_AT + sizeof LEGACY_PVR_TAG &&
                            std::memcmp(file.data() + LEGACY_PVR_TAG_AT, LEGACY_PVR_TAG, sizeof LEGACY_PVR_TAG) == 0;
        FUZZ_CHECK(compressed == (details.compression != FileCompression::NONE));
        if (compressed) {
            FUZZ_CHECK(container == Container::PVR || container == Container::PVR2);
            FUZZ_CHECK(details.compressedBytes == file.size());
        } else {
            FUZZ_CHECK(container == (StartsWith(file, PVR_MAGIC, sizeof PVR_MAGIC)   ? Container::PVR
                                     : StartsWith(file, KTX_MAGIC, sizeof KTX_MAGIC) ? Container::KTX
                                     : legacy                                        ? Container::PVR2
                                                                                     : Container::KTX2));
            FUZZ_CHECK(container != Container::KTX2 || StartsWith(file, KTX2_MAGIC, sizeof KTX2_MAGIC));
        }
        FUZZ_CHECK(details.storedBytes.size() == texture.levels.size());
        for (std::size_t level = 0; level < texture.levels.size(); ++level) {
            FUZZ_CHECK(supercompressed || details.storedBytes[level] == texture.levels[level].size());
        }
        bool recorded = false;
        for (const KeyValue& entry : details.keyValues) recorded = recorded || OrientationOf(entry).has_value();
        for (const MetadataBlock& block : details.metadata) recorded = recorded || OrientationOf(block).has_value();
        FUZZ_CHECK(container == Container::PVR2 ? details.orientationRecorded : recorded == details.orientationRecorded);
        FUZZ_CHECK(!fields.empty());
        for (const auto& [name, value] : fields) FUZZ_CHECK(!name.empty() && !value.empty());
        // What `info` lists is what was read.
        const bool pvr = container == Container::PVR || container == Container::PVR2;
        const HeaderFields::value_type width(pvr ? "width" : "pixelWidth", std::to_string(texture.width));
        const HeaderFields::value_type height(pvr ? "height" : "pixelHeight", std::to_string(texture.height));
        FUZZ_CHECK(std::find(fields.begin(), fields.end(), width) != fields.end());
        FUZZ_CHECK(std::find(fields.begin(), fields.end(), height) != fields.end());

        // What the tool writes keeps the texture, its orientation and flags.
        const std::vector<unsigned char> written =
            WriteContainer(texture, container, {details.supercompression, MIN_ZSTD_LEVEL, details.compression});
        ContainerDetails again;
        FUZZ_CHECK(SameTexture(ReadContainer(written, &again), texture));
        FUZZ_CHECK(again.container == container && again.orientationRecorded);
        FUZZ_CHECK(again.supercompression == details.supercompression);
        FUZZ_CHECK(again.compression == details.compression);
    }

    CheckDecoding(texture, threads);
    return 0;
}
