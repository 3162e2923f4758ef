// The library's block-row fast paths, in every kernel set this processor
// runs, against the pixel-by-pixel reference codec: same bytes, same pixels,
// for every power-of-two side, every thread count and worker pool, and
// nothing written outside the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Reference.h"
#include "pvrtc/exact/BlockRows.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "pvrtc/WorkerPool.h"

namespace {

using namespace Ostrel;

const int SIDES[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

enum class AlphaKind { Random, Constant, Zero, Opaque };

const AlphaKind ALPHA_KINDS[] = {AlphaKind::Random, AlphaKind::Constant, AlphaKind::Zero, AlphaKind::Opaque};

const char* Name(AlphaKind kind)
{
    switch (kind) {
        case AlphaKind::Random: return "random alpha";
        case AlphaKind::Constant: return "alpha 128";
        case AlphaKind::Zero: return "alpha 0";
        case AlphaKind::Opaque: return "alpha 255";
    }
    return "";
}

// A picture whose 4 x 4 tiles are each noise, one flat colour, two colours,
// a gradient, a colour with +-1 dither, or a colour with brighter or darker
// pixels (which is then the tile's minimum or maximum); half the tiles keep
// the colour of the tile before. So wide and empty colour ranges, neighbours
// that share one bound or both, and projections that fall exactly on a
// threshold all occur.
void FillPicture(unsigned char* bytes, int size, int bytesPerPixel, AlphaKind alpha, std::uint32_t seed)
{
    std::mt19937 random(seed);
    auto byte = [&random] { return static_cast<unsigned char>(random() & 0xFF); };
    auto below = [&random](int limit) { return static_cast<int>(random() % static_cast<unsigned>(limit)); };
    const int tiles = std::max(1, size / 4);
    unsigned char first[4] = {0, 0, 0, 0};
    for (int ty = 0; ty < tiles; ++ty) {
        for (int tx = 0; tx < tiles; ++tx) {
            const int style = below(7);
            const bool keep = (random() & 1) != 0;
            unsigned char second[4];
            int step[4];
            for (int c = 0; c < 4; ++c) {
                if (!keep) first[c] = byte();
                second[c] = byte();
                step[c] = below(33) - 16;
            }
            for (int py = 0; py < 4 && 4 * ty + py < size; ++py) {
                for (int px = 0; px < 4 && 4 * tx + px < size; ++px) {
                    const bool pick = (random() & 1) != 0 && px + py > 0;
                    unsigned char* pixel =
                        bytes + (static_cast<std::size_t>(4 * ty + py) * size + 4 * tx + px) * bytesPerPixel;
                    for (int c = 0; c < bytesPerPixel; ++c) {
                        int value = first[c];
                        if (style == 0) value = byte();
                        if (style == 2 && pick) value = second[c];
                        if (style == 3) value = std::clamp(first[c] + step[c] * (px + py), 0, 255);
                        if (style == 4) value = std::clamp(first[c] + below(3) - 1, 0, 255);
                        if (style == 5 && pick) value = first[c] + below(256 - first[c]);
                        if (style == 6 && pick) value = below(first[c] + 1);
                        pixel[c] = static_cast<unsigned char>(value);
                    }
                    if (bytesPerPixel == 4 && alpha != AlphaKind::Random) {
                        pixel[3] = alpha == AlphaKind::Constant ? 128 : alpha == AlphaKind::Zero ? 0 : 255;
                    }
                }
            }
        }
    }
}

// An output buffer with room beyond its end, filled with `fill` so that
// bytes that are not written can be told apart.
struct Output {
    std::vector<unsigned char> bytes;
    std::size_t size;

    Output(std::size_t size, unsigned char fill) : bytes(size + 64, fill), size(size) {}
    unsigned char* data() { return bytes.data(); }
};

// The first `written` bytes of `actual` equal those of `expected`, and
// every byte after them still holds `fill`.
void ExpectOutput(const Output& expected, const Output& actual, std::size_t written, unsigned char fill,
                  const std::string& what)
{
    const auto mismatch = std::mismatch(expected.bytes.begin(), expected.bytes.begin() + written, actual.bytes.begin());
    EXPECT_TRUE(mismatch.first == expected.bytes.begin() + written)
        << what << ": first different byte at offset " << (mismatch.first - expected.bytes.begin());
    const auto stray =
        std::find_if(actual.bytes.begin() + written, actual.bytes.end(), [fill](unsigned char b) { return b != fill; });
    EXPECT_TRUE(stray == actual.bytes.end())
        << what << ": byte written at offset " << (stray - actual.bytes.begin()) << " beyond the output";
}

std::size_t BlockBytes(int size)
{
    return static_cast<std::size_t>(size / 4) * (size / 4) * 8;
}

const unsigned char EXPECTED_FILL = 0xC3;
const unsigned char ACTUAL_FILL = 0x5A;

// The fast paths to compare with one reference result: each kernel set, each
// thread count and each pool. run(kernels, threads) takes either.
struct Runs {
    std::vector<const Internal::Kernels*> kernelSets;
    std::vector<int> threadCounts;
    std::vector<WorkerPool*> pools;

    template <typename Run>
    void ForEach(const Run& run) const
    {
        for (const Internal::Kernels* kernels : kernelSets) {
            for (const int threadCount : threadCounts) run(*kernels, threadCount);
            for (WorkerPool* pool : pools) run(*kernels, *pool);
        }
    }
};

std::string Threads(int threadCount)
{
    return std::to_string(threadCount) + " threads";
}

std::string Threads(const WorkerPool& pool)
{
    return "pool of " + std::to_string(pool.GetThreadCount()) + " threads";
}

// The word grid of a square picture of this side, words blockWidth pixels wide.
Data::WordGrid Square(int size, int blockWidth)
{
    return Data::WordGrid(size / blockWidth, size / 4);
}

template <typename Threads_>
std::string Where(const Internal::Kernels& kernels, int size, const std::string& what, const Threads_& threads)
{
    return std::string(kernels.name) + ", side " + std::to_string(size) + ", " + what + ", " + Threads(threads);
}

// Colour encoders of one picture: 3-byte RGB, 4-byte pixels as RGB, and RGBA.
void CheckColorEncoders(const Runs& runs, int size, AlphaKind alpha, std::uint32_t seed)
{
    const std::size_t bytes = static_cast<std::size_t>(size) * size / 2;

    if (alpha == AlphaKind::Random) {  // a 3-byte picture has no alpha to vary
        RgbBitmap rgb(size, size);
        FillPicture(rgb.data, size, 3, alpha, seed);
        Output expected(bytes, EXPECTED_FILL);
        Reference::PvrTcEncoder::EncodeRgb4Bpp(expected.data(), rgb);
        runs.ForEach([&](const Internal::Kernels& kernels, auto& threads) {
            Output actual(bytes, ACTUAL_FILL);
            const Internal::Threads on(threads);
            Internal::EncodeColor(kernels, reinterpret_cast<PvrTcPacket*>(actual.data()), Square(size, 4), rgb.GetRawData(),
                                  size * 3, 3, false, on.pool, on.count);
            ExpectOutput(expected, actual, BlockBytes(size), ACTUAL_FILL,
                         "RGB, " + Where(kernels, size, Name(alpha), threads));
        });
    }

    RgbaBitmap rgba(size, size);
    FillPicture(rgba.data, size, 4, alpha, seed);
    for (const bool withAlpha : {false, true}) {
        Output expected(bytes, EXPECTED_FILL);
        if (withAlpha) {
            Reference::PvrTcEncoder::EncodeRgba4Bpp(expected.data(), rgba);
        } else {
            Reference::PvrTcEncoder::EncodeRgb4Bpp(expected.data(), rgba);
        }
        runs.ForEach([&](const Internal::Kernels& kernels, auto& threads) {
            Output actual(bytes, ACTUAL_FILL);
            const Internal::Threads on(threads);
            Internal::EncodeColor(kernels, reinterpret_cast<PvrTcPacket*>(actual.data()), Square(size, 4),
                                  rgba.GetRawData(), size * 4, 4, withAlpha, on.pool, on.count);
            ExpectOutput(expected, actual, BlockBytes(size), ACTUAL_FILL,
                         (withAlpha ? "RGBA, " : "RGB of RGBA, ") + Where(kernels, size, Name(alpha), threads));
        });
    }
}

void CheckAlphaEncoders(const Runs& runs, int size, std::uint32_t seed)
{
    AlphaBitmap bitmap(size, size);
    FillPicture(bitmap.data, size, 1, AlphaKind::Random, seed);
    for (const int bits : {2, 4}) {
        const std::size_t bytes = static_cast<std::size_t>(size) * size * bits / 8;
        Output expected(bytes, EXPECTED_FILL);
        if (bits == 2) {
            Reference::PvrTcEncoder::EncodeAlpha2Bpp(expected.data(), bitmap);
        } else {
            Reference::PvrTcEncoder::EncodeAlpha4Bpp(expected.data(), bitmap);
        }
        const std::size_t written = static_cast<std::size_t>(size / 4) * (size / (16 / bits)) * 8;
        runs.ForEach([&](const Internal::Kernels& kernels, auto& threads) {
            Output actual(bytes, ACTUAL_FILL);
            const Internal::Threads on(threads);
            Internal::EncodeAlpha(kernels, reinterpret_cast<PvrTcPacket*>(actual.data()), Square(size, 16 / bits),
                                  bitmap.GetRawData(), size, bits, on.pool, on.count);
            ExpectOutput(expected, actual, written, ACTUAL_FILL,
                         Where(kernels, size, std::to_string(bits) + " bpp alpha", threads));
        });
    }
}

// Random packets: every mode flag, colour and modulation value, with and
// without punch-through.
std::vector<unsigned char> RandomPackets(int size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> data(static_cast<std::size_t>(size) * size / 2);
    for (unsigned char& b : data) b = static_cast<unsigned char>(random() & 0xFF);
    return data;
}

void CheckDecoders(const Runs& runs, int size, const std::vector<unsigned char>& data, const std::string& what)
{
    const Point2<int> side(size, size);
    const std::size_t pixels = static_cast<std::size_t>(size) * size;
    const std::size_t decoded = size < 4 ? 0 : pixels;
    for (const int bytesPerPixel : {3, 4}) {
        Output expected(pixels * bytesPerPixel, EXPECTED_FILL);
        if (bytesPerPixel == 3) {
            Reference::PvrTcDecoder::DecodeRgb4Bpp(reinterpret_cast<ColorRgb<unsigned char>*>(expected.data()), side,
                                                   data.data());
        } else {
            Reference::PvrTcDecoder::DecodeRgba4Bpp(reinterpret_cast<ColorRgba<unsigned char>*>(expected.data()), side,
                                                    data.data());
        }
        runs.ForEach([&](const Internal::Kernels& kernels, auto& threads) {
            Output actual(pixels * bytesPerPixel, ACTUAL_FILL);
            const Internal::Threads on(threads);
            Internal::Decode(kernels, reinterpret_cast<const PvrTcPacket*>(data.data()), Square(size, 4), actual.data(),
                             static_cast<std::ptrdiff_t>(size) * bytesPerPixel, bytesPerPixel, on.pool, on.count);
            ExpectOutput(expected, actual, decoded * bytesPerPixel, ACTUAL_FILL,
                         (bytesPerPixel == 3 ? "RGB, " : "RGBA, ") + Where(kernels, size, what, threads));
        });
    }
}

// Every kernel set this processor runs, on the calling thread.
Runs EachKernelSet()
{
    Runs runs = {{&Internal::PortableKernels()}, {1}, {}};
    if (const Internal::Kernels* sse2 = Internal::Sse2Kernels()) runs.kernelSets.push_back(sse2);
    if (const Internal::Kernels* avx2 = Internal::Avx2Kernels()) runs.kernelSets.push_back(avx2);
    return runs;
}

// Every value of colour A with its opaque flag (15 bits) and of colour B
// with its flag (16 bits), widened once for the fast paths by each kernel
// set, as the packet getters widen it.
TEST(BlockRows, WidenedEndpointsAreTheGetters)
{
    std::vector<std::uint32_t> colorData(0x10000);
    for (std::uint32_t value = 0; value < 0x10000; ++value) colorData[value] = value << 16 | (value & 0x7FFF) << 1;
    std::vector<Internal::Endpoints> widened(colorData.size());
    EachKernelSet().ForEach([&](const Internal::Kernels& kernels, const auto&) {
        for (const bool withAlpha : {false, true}) {
            // An odd count reaches the kernels' handling of a partial last group.
            kernels.widen(colorData.data(), static_cast<int>(colorData.size()) - 1, withAlpha, widened.data());
            for (std::size_t i = 0; i + 1 < colorData.size(); ++i) {
                const PvrTcPacket packet = {0, colorData[i]};
                const ColorRgb<int> a = packet.GetColorRgbA();
                const ColorRgb<int> b = packet.GetColorRgbB();
                const int alphaA = withAlpha ? packet.GetColorRgbaA().a : 0;
                const int alphaB = withAlpha ? packet.GetColorRgbaB().a : 0;
                const int expected[8] = {a.b, a.g, a.r, alphaA, b.b, b.g, b.r, alphaB};
                const Internal::Endpoints& e = widened[i];
                const int actual[8] = {e.a[0], e.a[1], e.a[2], e.a[3], e.b[0], e.b[1], e.b[2], e.b[3]};
                ASSERT_TRUE(std::equal(expected, expected + 8, actual))
                    << kernels.name << ", colour word " << std::hex << colorData[i] << (withAlpha ? " with alpha" : "");
            }
        }
    });
}

TEST(BlockRows, ColorEncodersMatchReferenceAtEverySide)
{
    std::uint32_t seed = 1;
    for (const int size : SIDES) {
        for (const AlphaKind alpha : ALPHA_KINDS) CheckColorEncoders(EachKernelSet(), size, alpha, ++seed);
    }
}

TEST(BlockRows, AlphaEncodersMatchReferenceAtEverySide)
{
    std::uint32_t seed = 100;
    for (const int size : SIDES) CheckAlphaEncoders(EachKernelSet(), size, ++seed);
}

TEST(BlockRows, DecoderMatchesReferenceOnRandomPackets)
{
    std::uint32_t seed = 200;
    for (const int size : SIDES) CheckDecoders(EachKernelSet(), size, RandomPackets(size, ++seed), "random packets");
}

// Decoding what the encoder wrote reaches the smooth, standard-mode data of
// real textures, which random packets seldom produce.
TEST(BlockRows, DecoderMatchesReferenceOnEncodedPictures)
{
    for (const int size : {4, 8, 64, 512}) {
        RgbaBitmap rgba(size, size);
        FillPicture(rgba.data, size, 4, AlphaKind::Random, 300 + size);
        std::vector<unsigned char> data(static_cast<std::size_t>(size) * size / 2);
        Reference::PvrTcEncoder::EncodeRgba4Bpp(data.data(), rgba);
        CheckDecoders(EachKernelSet(), size, data, "encoded picture");
    }
}

// Thread counts that divide the block rows, that do not, and that exceed
// them; sides with one strip and with several. Each pool serves every call,
// of every size.
TEST(BlockRowThreads, EveryThreadCountGivesTheSameBytes)
{
    WorkerPool one(1);
    WorkerPool three(3);
    WorkerPool sixteen(16);
    const Runs runs = {{&Internal::BestKernels()}, {0, 2, 3, 7, 16, 1000}, {&one, &three, &sixteen}};
    for (const int size : {4, 8, 32, 512, 1024}) {
        const std::uint32_t seed = 400 + size;
        CheckColorEncoders(runs, size, AlphaKind::Random, seed);
        CheckAlphaEncoders(runs, size, seed);
        CheckDecoders(runs, size, RandomPackets(size, seed), "random packets");
    }
}

// One public function: what the reference writes, the single-threaded
// overload, the threaded one (with 1 and 4 threads) and the one taking a pool
// (of 1 and 4 threads) must write as well. run(out, threads, pool) calls the
// reference with threads < 0, the single-threaded overload with 0, and the
// pool's overload when pool is given.
using PublicRun = std::function<void(void* out, int threads, WorkerPool* pool)>;

void CheckPublic(const std::string& name, std::size_t bytes, const PublicRun& run)
{
    const int reference = -1;
    const int single = 0;
    Output expected(bytes, EXPECTED_FILL);
    run(expected.data(), reference, nullptr);
    for (const int threads : {single, 1, 4}) {
        Output actual(bytes, ACTUAL_FILL);
        run(actual.data(), threads, nullptr);
        ExpectOutput(expected, actual, bytes, ACTUAL_FILL, name + ", threads " + std::to_string(threads));
    }
    for (const int threads : {1, 4}) {
        WorkerPool pool(threads);
        Output actual(bytes, ACTUAL_FILL);
        run(actual.data(), 0, &pool);
        ExpectOutput(expected, actual, bytes, ACTUAL_FILL, name + ", " + Threads(pool));
    }
}

template <typename BitmapType, void (*single)(void*, const BitmapType&),
          void (*threaded)(void*, const BitmapType&, int), void (*onPool)(void*, const BitmapType&, WorkerPool&),
          void (*reference)(void*, const BitmapType&)>
void CheckPublicEncoder(const std::string& name, std::size_t bytes, const BitmapType& bitmap)
{
    CheckPublic(name, bytes, [&bitmap](void* out, int threads, WorkerPool* pool) {
        if (pool)
            onPool(out, bitmap, *pool);
        else if (threads < 0)
            reference(out, bitmap);
        else if (threads == 0)
            single(out, bitmap);
        else
            threaded(out, bitmap, threads);
    });
}

template <typename PixelType, void (*single)(PixelType*, const Point2<int>&, const void*),
          void (*threaded)(PixelType*, const Point2<int>&, const void*, int),
          void (*onPool)(PixelType*, const Point2<int>&, const void*, WorkerPool&),
          void (*reference)(PixelType*, const Point2<int>&, const void*)>
void CheckPublicDecoder(const std::string& name, int size, const void* data)
{
    const Point2<int> side(size, size);
    CheckPublic(name, static_cast<std::size_t>(size) * size * sizeof(PixelType),
                [&](void* out, int threads, WorkerPool* pool) {
                    PixelType* pixels = static_cast<PixelType*>(out);
                    if (pool)
                        onPool(pixels, side, data, *pool);
                    else if (threads < 0)
                        reference(pixels, side, data);
                    else if (threads == 0)
                        single(pixels, side, data);
                    else
                        threaded(pixels, side, data, threads);
                });
}

// The public functions reach the fast paths with the right pixel format.
TEST(BlockRowThreads, PublicFunctionsMatchReference)
{
    const int size = 64;
    const std::size_t pixels = static_cast<std::size_t>(size) * size;
    RgbBitmap rgb(size, size);
    RgbaBitmap rgba(size, size);
    AlphaBitmap alpha(size, size);
    FillPicture(rgb.data, size, 3, AlphaKind::Random, 500);
    FillPicture(rgba.data, size, 4, AlphaKind::Random, 501);
    FillPicture(alpha.data, size, 1, AlphaKind::Random, 502);
    const std::vector<unsigned char> packets = RandomPackets(size, 503);
    using Encoder = PvrTcEncoder;
    using Decoder = PvrTcDecoder;
    using ReferenceEncoder = Reference::PvrTcEncoder;
    using ReferenceDecoder = Reference::PvrTcDecoder;

    CheckPublicEncoder<RgbBitmap, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp,
                       ReferenceEncoder::EncodeRgb4Bpp>("EncodeRgb4Bpp(RgbBitmap)", pixels / 2, rgb);
    CheckPublicEncoder<RgbaBitmap, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp,
                       ReferenceEncoder::EncodeRgb4Bpp>("EncodeRgb4Bpp(RgbaBitmap)", pixels / 2, rgba);
    CheckPublicEncoder<RgbaBitmap, Encoder::EncodeRgba4Bpp, Encoder::EncodeRgba4Bpp, Encoder::EncodeRgba4Bpp,
                       ReferenceEncoder::EncodeRgba4Bpp>("EncodeRgba4Bpp", pixels / 2, rgba);
    CheckPublicEncoder<AlphaBitmap, Encoder::EncodeAlpha2Bpp, Encoder::EncodeAlpha2Bpp, Encoder::EncodeAlpha2Bpp,
                       ReferenceEncoder::EncodeAlpha2Bpp>("EncodeAlpha2Bpp", pixels / 4, alpha);
    CheckPublicEncoder<AlphaBitmap, Encoder::EncodeAlpha4Bpp, Encoder::EncodeAlpha4Bpp, Encoder::EncodeAlpha4Bpp,
                       ReferenceEncoder::EncodeAlpha4Bpp>("EncodeAlpha4Bpp", pixels / 2, alpha);
    CheckPublicDecoder<ColorRgb<unsigned char>, Decoder::DecodeRgb4Bpp, Decoder::DecodeRgb4Bpp, Decoder::DecodeRgb4Bpp,
                       ReferenceDecoder::DecodeRgb4Bpp>("DecodeRgb4Bpp", size, packets.data());
    CheckPublicDecoder<ColorRgba<unsigned char>, Decoder::DecodeRgba4Bpp, Decoder::DecodeRgba4Bpp,
                       Decoder::DecodeRgba4Bpp, ReferenceDecoder::DecodeRgba4Bpp>("DecodeRgba4Bpp", size,
                                                                                  packets.data());
}

#if !defined(PVRTC_FASTPATH_SKIP_LARGE)
TEST(BlockRowsLarge, Side2048MatchesReference)
{
    const Runs runs = {{&Internal::BestKernels()}, {1}, {}};
    CheckColorEncoders(runs, 2048, AlphaKind::Random, 600);
    CheckDecoders(runs, 2048, RandomPackets(2048, 601), "random packets");
}
#endif

}  // namespace
