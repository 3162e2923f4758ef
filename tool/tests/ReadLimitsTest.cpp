// Files whose headers declare more than they hold are refused before
// anything of the declared size is allocated; --max-pixels bounds every
// reader; a texture's readers read only the level asked for. The largest
// allocation of each read is watched through this program's operator new,
// so the figures are exact and the same on every run.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "Containers.h"
#include "Failure.h"
#include "JpegIo.h"
#include "JpegMaker.h"
#include "PngIo.h"
#include "TgaIo.h"
#include "ToolTestSupport.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

}  // namespace

void* operator new(std::size_t size)
{
    if (watching.load(std::memory_order_relaxed)) {
        for (std::size_t seen = largest.load(); size > seen && !largest.compare_exchange_weak(seen, size);) {
        }
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// The replacements pair with the operator new above, which takes its memory
// from malloc; the compiler, seeing a new-expression's pointer reach free
// once these are inlined, would warn of a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

using namespace PvrTool;
using namespace ToolTest;

namespace {

// The largest single allocation of `work`, and what it failed with ("read"
// when it did not).
std::pair<std::size_t, std::string> Watched(const std::function<void()>& work)
{
    largest = 0;
    watching = true;
    std::string outcome = "read";
    try {
        work();
    } catch (const Failure& failure) {
        outcome = failure.what();
    }
    watching = false;
    return {largest.load(), outcome};
}

Bytes TgaHeader(int width, int height, int bits, bool runLength, std::size_t dataBytes)
{
    Bytes file(18 + dataBytes, 0);
    file[2] = runLength ? 10 : 2;
    file[12] = static_cast<unsigned char>(width);
    file[13] = static_cast<unsigned char>(width >> 8);
    file[14] = static_cast<unsigned char>(height);
    file[15] = static_cast<unsigned char>(height >> 8);
    file[16] = static_cast<unsigned char>(bits);
    return file;
}

Texture Flat(Format format, int width, int height, int levels)
{
    Texture texture;
    texture.format = format;
    texture.width = width;
    texture.height = height;
    for (int level = 0; level < levels; ++level) texture.levels.emplace_back(LevelBytes(texture, level), 0);
    return texture;
}

// A header of a `side` x `side` texture, one level, with none of its data.
Bytes TextureHeaderOnly(Container container, int side)
{
    Texture small = Flat(Format::Rgba4Bpp, 8, 8, 1);
    Bytes file = WriteContainer(small, container);
    const std::size_t data = container == Container::PVR ? PvrDataOffset(file) : KtxDataOffset(file);
    file.resize(data);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    if (container == Container::PVR) {
        put(24, static_cast<std::uint32_t>(side));
        put(28, static_cast<std::uint32_t>(side));
    } else {
        put(36, static_cast<std::uint32_t>(side));
        put(40, static_cast<std::uint32_t>(side));
    }
    return file;
}

// A KTX 2.0 file of a `side` x `side` texture of one zstd level whose data is
// cut to its first 16 bytes, the frame header stating the level's size.
Bytes Ktx2ZstdBomb(int side)
{
    Bytes file = WriteContainer(Flat(Format::Rgba4Bpp, side, side, 1), Container::KTX2, {Supercompression::ZSTD, 1});
    constexpr std::size_t LEVEL_BYTE_LENGTH = 88;  // of the first index entry, after its byteOffset
    constexpr std::uint32_t KEPT = 16;
    file.resize(U32At(file, 80) + KEPT);
    for (int i = 0; i < 4; ++i) file[LEVEL_BYTE_LENGTH + i] = static_cast<unsigned char>(KEPT >> (8 * i));
    return file;
}

constexpr std::size_t SMALL = 1 << 20;  // what a refusal of a small file may allocate at once

}  // namespace

TEST(ReadLimits, HeadersThatDeclareMoreThanTheFileHoldsAreRefusedBeforeAllocating)
{
    const Bytes png = MakePng(8, 8, PNG_COLOR_TYPE_RGBA, 8, std::vector<unsigned>(8 * 8 * 4, 7));
    const Bytes png1 = MakePng(8, 8, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned>(8 * 8, 0), {}, {}, 0, true);
    const Bytes baseline = MakeJpeg(16, 16, 3, Bytes(16 * 16 * 3, 90));
    const Bytes progressive = MakeJpeg(16, 16, 1, Bytes(16 * 16, 90), 90, true);
    const ReadSettings all;
    const Bytes zstdBomb = Ktx2ZstdBomb(4096);  // made here: writing it allocates the level
    const struct {
        const char* name;
        std::function<void()> read;
        std::string reason;
    } cases[] = {
        {"PNG RGBA", [&] { DecodePng(WithPngSize(png, 32768, 32768)); },
         "declares 32768 x 32768 pixels, but its "},
        {"PNG 1-bit interlaced", [&] { DecodePng(WithPngSize(png1, 32768, 32768)); },
         "bytes of compressed rows inflate to at most"},
        {"PNG 16384 x 65536", [&] { DecodePng(WithPngSize(png, 16384, 65536)); }, "declares 16384 x 65536 pixels, but"},
        {"baseline JPEG", [&] { DecodeJpeg(WithJpegSize(baseline, 32768, 32768)); },
         "declares 32768 x 32768 pixels, but its "},
        {"progressive JPEG", [&] { DecodeJpeg(WithJpegSize(progressive, 32768, 32768)); },
         "bytes of coded data hold at most"},
        {"plain TGA", [&] { DecodeTga(TgaHeader(32768, 32768, 32, false, 64)); }, "file holds 64 of the 4294967296"},
        {"run-length TGA", [&] { DecodeTga(TgaHeader(32768, 32768, 24, true, 64)); },
         "file holds 64 bytes of run-length data, fewer than the 33554432"},
        {"PVR", [&] { ReadContainer(TextureHeaderOnly(Container::PVR, 32768), nullptr, all); },
         "declares 32768 x 32768 pixels, but the file holds 0 bytes after its header, fewer than the 536870912 of its 1 level"},
        {"KTX", [&] { ReadContainer(TextureHeaderOnly(Container::KTX, 32768), nullptr, all); },
         "declares 32768 x 32768 pixels, but the file holds 0 bytes after its header"},
        {"KTX 2.0 zstd", [&] { ReadContainer(zstdBomb, nullptr, all); }, "too few to inflate to its 8388608"},
        {"raw", [&] { ReadRaw(Bytes(64), Format::Rgba4Bpp, 32768, 32768); }, "file is 64 bytes; raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [allocated, outcome] = Watched(c.read);
        EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
        EXPECT_LT(allocated, SMALL);
    }
}

// The bounds are those of the formats themselves: files that reach them are
// real pictures and textures, and are read.
TEST(ReadLimits, FilesAtTheFormatsOwnBoundsAreRead)
{
    // 1-bit zeros compress nearly as far as deflate goes.
    const int side = 2048;
    const Bytes zeros = MakePng(side, side, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned>(side * side, 0));
    ASSERT_LT(zeros.size() * MAX_DEFLATE_RATIO, std::size_t{side} * (1 + side / 8) * 6 / 5);
    const Picture picture = DecodePng(zeros);
    EXPECT_EQ(picture.width, side);
    EXPECT_EQ(picture.At(side - 1, side - 1).r, 0);

    // A flat grey JPEG takes a few bits a block.
    EXPECT_EQ(DecodeJpeg(MakeJpeg(1024, 1024, 1, Bytes(1024 * 1024, 128), 50)).height, 1024);

    // Zero bytes become zstd's run-length blocks, the fewest bytes a block takes.
    const Texture texture = Flat(Format::Rgba4Bpp, 2048, 2048, 1);
    const Texture read = ReadContainer(WriteContainer(texture, Container::KTX2, {Supercompression::ZSTD, 19}));
    EXPECT_EQ(read.levels, texture.levels);
}

TEST(ReadLimits, MaxPixelsBoundsEveryReader)
{
    ReadSettings settings;
    settings.maxPixels = 63;
    const Picture small = Ramp(8, 8, false);
    const Texture texture = Flat(Format::Rgb4Bpp, 8, 8, 1);
    const struct {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"PNG", [&] { DecodePng(EncodePng(small), settings); }},
        {"JPEG", [&] { DecodeJpeg(MakeJpeg(8, 8, 1, Bytes(64, 1)), settings); }},
        {"TGA", [&] { DecodeTga(EncodeTga(small), settings); }},
        {"PVR", [&] { ReadContainer(WriteContainer(texture, Container::PVR), nullptr, settings); }},
        {"KTX", [&] { ReadContainer(WriteContainer(texture, Container::KTX), nullptr, settings); }},
        {"KTX 2.0", [&] { ReadContainer(WriteContainer(texture, Container::KTX2), nullptr, settings); }},
        {"raw", [&] { ReadRaw(WriteContainer(texture, Container::RAW), texture.format, 8, 8, settings); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Watched(c.read).second, "declares 8 x 8 pixels, more than --max-pixels 63") << c.name;
    }
    settings.maxPixels = 64;
    for (const auto& c : cases) EXPECT_EQ(Watched(c.read).second, "read") << c.name;
}

TEST(ReadLimits, OnlyTheLevelAskedForIsReadOrInflated)
{
    Texture texture = Flat(Format::Rgba4Bpp, 1024, 1024, 11);
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        for (std::size_t i = 0; i < texture.levels[level].size(); ++i) {
            texture.levels[level][i] = static_cast<unsigned char>(level * 7 + i % 13);
        }
    }
    for (const auto& [container, settings] :
         {std::pair{Container::PVR, ContainerSettings{}}, {Container::KTX, ContainerSettings{}},
          {Container::KTX2, ContainerSettings{}}, {Container::KTX2, ContainerSettings{Supercompression::ZSTD, 3}},
          {Container::RAW, ContainerSettings{}}}) {
        SCOPED_TRACE(ContainerName(container) + (settings.supercompression == Supercompression::ZSTD ? " zstd" : ""));
        const Bytes file = WriteContainer(texture, container, settings);
        for (const int wanted : {10, 3, ReadSettings::NO_LEVELS}) {
            ReadSettings reading;
            reading.onlyLevel = wanted;
            Texture read;
            const auto [allocated, outcome] = Watched([&] {
                read = container == Container::RAW ? ReadRaw(file, texture.format, 1024, 1024, reading)
                                                   : ReadContainer(file, nullptr, reading);
            });
            ASSERT_EQ(outcome, "read");
            ASSERT_EQ(read.levels.size(), texture.levels.size());
            for (int level = 0; level < 11; ++level) {
                EXPECT_EQ(read.levels[level], level == wanted ? texture.levels[level] : Bytes()) << level;
            }
            // Level 0 alone is 512 KiB.
            EXPECT_LT(allocated, LevelBytes(texture, 1) + 1) << wanted;
        }
    }
}
