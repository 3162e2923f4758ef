// Arbitrary bytes as a texture file, through what `pvrtc info`, `decode` and
// `compare` do with one: ReadContainer (PVR version 3, KTX 1.1) or ReadRaw,
// then DecodeTextureLevel of every level and ComparePictures.
//
// Input: one byte of options, one of threads (1 to 4), and for raw data two
// bytes of side; the rest is the file.
//   options bit 0: raw data (else a PVR or KTX file)
//           bit 1: raw data is RGBA (else RGB)
//           bit 2: the raw side is 1 << (word % 16) (else 1 + word % 32768)
//
// Checks: every refusal is a Failure with a reason; an accepted texture has a
// size from 1 to MAX_TEXTURE_SIDE, 1 to a full chain of levels, each exactly
// LevelByteCount bytes, and no more data than the file holds; writing it back
// and reading that again gives the same texture (the same bytes for raw
// data); a level decodes exactly when the tool says it can (4 bpp, square,
// power-of-two side, a level the texture has), to a picture of the level's
// size, the same for any thread count; a decoded level compares equal to
// itself.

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
#include "pvrtc/BitUtility.h"

using namespace PvrTool;

namespace {

constexpr unsigned char PVR_MAGIC[4] = {'P', 'V', 'R', 3};
constexpr unsigned char KTX_MAGIC[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* prefix, std::size_t size)
{
    return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

bool SameTexture(const Texture& a, const Texture& b)
{
    return a.format == b.format && a.srgb == b.srgb && a.premultiplied == b.premultiplied && a.width == b.width &&
           a.height == b.height && a.levels == b.levels;
}

bool SamePicture(const Picture& a, const Picture& b)
{
    return a.width == b.width && a.height == b.height && a.hasAlpha == b.hasAlpha &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Pixel)) == 0 &&
           a.pixels.size() == b.pixels.size();
}

bool Decodable(const Texture& texture)
{
    return BitsPerPixel(texture.format) == 4 && texture.width == texture.height &&
           Ostrel::BitUtility::IsPowerOf2(static_cast<unsigned>(texture.width));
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

void CheckLevels(const Texture& texture, std::size_t fileSize)
{
    FUZZ_CHECK(texture.width >= 1 && texture.width <= MAX_TEXTURE_SIDE);
    FUZZ_CHECK(texture.height >= 1 && texture.height <= MAX_TEXTURE_SIDE);
    FUZZ_CHECK(!texture.levels.empty());
    FUZZ_CHECK(texture.levels.size() <= static_cast<std::size_t>(FullChainLength(texture.width, texture.height)));
    std::size_t total = 0;
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const int k = static_cast<int>(level);
        const std::size_t expected =
            LevelByteCount(texture.format, LevelSide(texture.width, k), LevelSide(texture.height, k));
        FUZZ_CHECK(texture.levels[level].size() == expected);
        total += expected;
    }
    FUZZ_CHECK(total <= fileSize);
}

void CheckDecoding(const Texture& texture, int threads)
{
    const bool decodable = Decodable(texture);
    const int levels = static_cast<int>(texture.levels.size());
    for (int level = 0; level <= levels; ++level) {
        Picture picture;
        const bool decoded = Refusable([&] { picture = DecodeTextureLevel(texture, level, threads); });
        FUZZ_CHECK(decoded == (decodable && level < levels));
        if (!decoded) continue;

        const int side = LevelSide(texture.width, level);
        FUZZ_CHECK(picture.width == side && picture.height == side);
        FUZZ_CHECK(picture.hasAlpha == HasAlpha(texture.format));
        FUZZ_CHECK(picture.pixels.size() == static_cast<std::size_t>(side) * side);
        if (!picture.hasAlpha) {
            for (const Pixel& pixel : picture.pixels) FUZZ_CHECK(pixel.a == 255);
        }
        if (threads != 1) FUZZ_CHECK(SamePicture(DecodeTextureLevel(texture, level, 1), picture));

        if (level == 0) {
            const Comparison same = ComparePictures(picture, picture);
            FUZZ_CHECK(same.rgba.meanSquaredError == 0 && same.rgba.maxError == 0);
            FUZZ_CHECK(same.alphaWeighted.meanSquaredError == 0);
            FUZZ_CHECK(!FormatComparison(same).empty());
            const Picture difference = DifferencePicture(picture, picture, 4);
            for (const Pixel& pixel : difference.pixels) {
                FUZZ_CHECK(pixel.r == 0 && pixel.g == 0 && pixel.b == 0 && pixel.a == 255);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const std::uint8_t options = input.Byte();
    const int threads = 1 + input.Byte() % 4;
    const bool raw = (options & 1) != 0;
    const TextureFormat rawFormat = (options & 2) != 0 ? TextureFormat::PVRTC_4BPP_RGBA : TextureFormat::PVRTC_4BPP_RGB;
    int rawSide = 0;
    if (raw) {
        const std::uint16_t word = input.Word();
        rawSide = (options & 4) != 0 ? 1 << (word % 16) : 1 + word % MAX_TEXTURE_SIDE;
    }
    const std::vector<unsigned char> file(input.Rest(), input.Rest() + input.RestSize());

    Texture texture;
    Container container = Container::RAW;
    HeaderFields fields;
    const bool read = Refusable([&] {
        texture = raw ? ReadRaw(file, rawFormat, rawSide) : ReadContainer(file, &container, &fields);
    });
    if (!read) return 0;

    CheckLevels(texture, file.size());
    if (raw) {
        FUZZ_CHECK(texture.format == rawFormat && texture.width == rawSide && texture.height == rawSide);
        FUZZ_CHECK(WriteContainer(texture, Container::RAW) == file);
    } else {
        FUZZ_CHECK(container == (StartsWith(file, PVR_MAGIC, sizeof PVR_MAGIC) ? Container::PVR : Container::KTX));
        FUZZ_CHECK(container != Container::KTX || StartsWith(file, KTX_MAGIC, sizeof KTX_MAGIC));
        FUZZ_CHECK(!fields.empty());
        for (const auto& [name, value] : fields) FUZZ_CHECK(!name.empty() && !value.empty());
        // What `info` lists is what was read.
        const bool pvr = container == Container::PVR;
        const HeaderFields::value_type width(pvr ? "width" : "pixelWidth", std::to_string(texture.width));
        const HeaderFields::value_type height(pvr ? "height" : "pixelHeight", std::to_string(texture.height));
        FUZZ_CHECK(std::find(fields.begin(), fields.end(), width) != fields.end());
        FUZZ_CHECK(std::find(fields.begin(), fields.end(), height) != fields.end());

        // What the tool writes drops metadata and key/value data, nothing else.
        const std::vector<unsigned char> written = WriteContainer(texture, container);
        FUZZ_CHECK(written.size() <= file.size());
        Container again = Container::RAW;
        FUZZ_CHECK(SameTexture(ReadContainer(written, &again), texture));
        FUZZ_CHECK(again == container);
    }

    CheckDecoding(texture, threads);
    return 0;
}
