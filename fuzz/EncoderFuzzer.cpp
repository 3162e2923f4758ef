// Encodes arbitrary pixels with every encoder and decodes the results again.
// Input: side byte, thread-count byte, then RGBA pixel bytes, repeated to fill
// the picture; the side (up to 256) is lowered until the input holds at least
// a quarter of the pixel bytes. The RGB picture takes their blue, green and
// red, the alpha picture their alpha.
//
// Checks: every encoder gives the bytes of the plain pixel-by-pixel codec
// (tests/reference/Reference.h), and so do its threaded overload and one more kernel set
// (KernelSets.h), whatever the output buffer held before; pictures without a whole block leave the buffer alone;
// every block's endpoints, widened again, bound its pixels; the results
// decode as the plain decoder decodes them, opaque data with alpha 255 and
// alpha-only data as white at the four alpha levels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "KernelSets.h"
#include "Reference.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;

namespace {

using Buffer = std::vector<unsigned char>;

bool AllBytesAre(const Buffer& buffer, unsigned char byte)
{
    for (unsigned char b : buffer) {
        if (b != byte) return false;
    }
    return true;
}

const PvrTcPacket& PacketAt(const Buffer& data, int x, int y)
{
    return reinterpret_cast<const PvrTcPacket*>(data.data())[PvrTcEncoder::GetMortonNumber(x, y)];
}

// Runs an encoder single-threaded into a zeroed buffer and threaded into a
// buffer of 0xFF; both must hold the expected bytes, or, for pictures with no
// whole block, be left untouched.
template <typename BitmapType, typename Single, typename Threaded>
Buffer EncodeBothWays(const BitmapType& bitmap, const Buffer& expected, bool hasBlocks, int threads, Single single,
                      Threaded threaded)
{
    Buffer a(expected.size(), 0x00);
    Buffer b(expected.size(), 0xFF);
    single(a.data(), bitmap);
    threaded(b.data(), bitmap, threads);
    if (hasBlocks) {
        FUZZ_CHECK(a == expected);
        FUZZ_CHECK(b == expected);
    } else {
        FUZZ_CHECK(AllBytesAre(a, 0x00) && AllBytesAre(b, 0xFF));
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const int requested = Fuzz::Side(input.Byte(), 8);
    const int threads = Fuzz::ThreadCount(input.Byte());
    const int side = Fuzz::FitSide(requested, input.RestSize(), 1);
    const std::size_t area = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const int blocks = side / 4;
    const bool hasBlocks = blocks > 0;

    RgbaBitmap rgba(side, side);
    Fuzz::FillRepeating(rgba.data, area * 4, input.Rest(), input.RestSize());
    RgbBitmap rgb(side, side);
    AlphaBitmap alpha(side, side);
    for (std::size_t i = 0; i < area; ++i) {
        const ColorRgba<unsigned char>& p = rgba.GetData()[i];
        rgb.GetData()[i] = ColorRgb<unsigned char>(p.r, p.g, p.b);
        alpha.GetData()[i] = p.a;
    }

    // The plain codec's bytes (zero where it writes nothing, which is only
    // compared for pictures with blocks).
    Buffer opaqueExpected(area / 2, 0), translucentExpected(area / 2, 0), alpha4Expected(area / 2, 0),
        alpha2Expected(area / 4, 0);
    Reference::Encode(opaqueExpected.data(), rgb.data, side, 3, false);
    Reference::Encode(translucentExpected.data(), rgba.data, side, 4, true);
    Reference::EncodeAlpha(alpha4Expected.data(), alpha.data, side, 4);
    Reference::EncodeAlpha(alpha2Expected.data(), alpha.data, side, 2);

    using E = PvrTcEncoder;
    const Buffer opaque = EncodeBothWays(
        rgb, opaqueExpected, hasBlocks, threads, [](void* d, const RgbBitmap& b) { E::EncodeRgb4Bpp(d, b); },
        [](void* d, const RgbBitmap& b, int t) { E::EncodeRgb4Bpp(d, b, t); });
    EncodeBothWays(
        rgba, opaqueExpected, hasBlocks, threads, [](void* d, const RgbaBitmap& b) { E::EncodeRgb4Bpp(d, b); },
        [](void* d, const RgbaBitmap& b, int t) { E::EncodeRgb4Bpp(d, b, t); });
    const Buffer translucent = EncodeBothWays(
        rgba, translucentExpected, hasBlocks, threads, [](void* d, const RgbaBitmap& b) { E::EncodeRgba4Bpp(d, b); },
        [](void* d, const RgbaBitmap& b, int t) { E::EncodeRgba4Bpp(d, b, t); });
    const Buffer alpha4 = EncodeBothWays(
        alpha, alpha4Expected, hasBlocks, threads, [](void* d, const AlphaBitmap& b) { E::EncodeAlpha4Bpp(d, b); },
        [](void* d, const AlphaBitmap& b, int t) { E::EncodeAlpha4Bpp(d, b, t); });
    EncodeBothWays(
        alpha, alpha2Expected, side >= 8, threads, [](void* d, const AlphaBitmap& b) { E::EncodeAlpha2Bpp(d, b); },
        [](void* d, const AlphaBitmap& b, int t) { E::EncodeAlpha2Bpp(d, b, t); });

    // One more kernel set through the block-row drivers.
    const Internal::Kernels& kernels = Fuzz::KernelSet(size);
    auto packets = [](Buffer& b) { return reinterpret_cast<PvrTcPacket*>(b.data()); };
    Buffer out(area / 2, 0xFF), out2(area / 4, 0xFF);
    const Data::WordGrid grid(side / 4, side / 4);
    Internal::EncodeColor(kernels, packets(out), grid, rgb.data, side * 3, 3, false, nullptr, threads);
    FUZZ_CHECK(!hasBlocks || out == opaqueExpected);
    Internal::EncodeColor(kernels, packets(out), grid, rgba.data, side * 4, 4, false, nullptr, threads);
    FUZZ_CHECK(!hasBlocks || out == opaqueExpected);
    Internal::EncodeColor(kernels, packets(out), grid, rgba.data, side * 4, 4, true, nullptr, threads);
    FUZZ_CHECK(!hasBlocks || out == translucentExpected);
    Internal::EncodeAlpha(kernels, packets(out), grid, alpha.data, side, 4, nullptr, threads);
    FUZZ_CHECK(!hasBlocks || out == alpha4Expected);
    Internal::EncodeAlpha(kernels, packets(out2), Data::WordGrid(side / 8, side / 4), alpha.data, side, 2, nullptr,
                          threads);
    FUZZ_CHECK(side < 8 || out2 == alpha2Expected);

    if (!hasBlocks) return 0;

    // Endpoints: colour A at or below, colour B at or above every pixel of
    // the block, in every channel the encoder uses.
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const ColorRgb<int> lowRgb = PacketAt(opaque, x, y).GetColorRgbA();
            const ColorRgb<int> highRgb = PacketAt(opaque, x, y).GetColorRgbB();
            const ColorRgba<int> low = PacketAt(translucent, x, y).GetColorRgbaA();
            const ColorRgba<int> high = PacketAt(translucent, x, y).GetColorRgbaB();
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const std::size_t i = static_cast<std::size_t>(4 * y + py) * side + 4 * x + px;
                    const ColorRgba<unsigned char>& p = rgba.GetData()[i];
                    FUZZ_CHECK(lowRgb.r <= p.r && p.r <= highRgb.r);
                    FUZZ_CHECK(lowRgb.g <= p.g && p.g <= highRgb.g);
                    FUZZ_CHECK(lowRgb.b <= p.b && p.b <= highRgb.b);
                    FUZZ_CHECK(low.r <= p.r && p.r <= high.r);
                    FUZZ_CHECK(low.g <= p.g && p.g <= high.g);
                    FUZZ_CHECK(low.b <= p.b && p.b <= high.b);
                    FUZZ_CHECK(low.a <= p.a && p.a <= high.a);
                }
            }
        }
    }

    // Decode into exactly sized buffers and compare with the plain decoder.
    std::vector<ColorRgb<unsigned char>> opaqueRgb(area), expectedRgb(area);
    std::vector<ColorRgba<unsigned char>> opaqueRgba(area), translucentRgba(area), alphaRgba(area), expectedRgba(area);
    PvrTcDecoder::DecodeRgb4Bpp(opaqueRgb.data(), rgb.GetSize(), opaque.data());
    PvrTcDecoder::DecodeRgba4Bpp(opaqueRgba.data(), rgb.GetSize(), opaque.data(), threads);
    PvrTcDecoder::DecodeRgba4Bpp(translucentRgba.data(), rgba.GetSize(), translucent.data());
    PvrTcDecoder::DecodeRgba4Bpp(alphaRgba.data(), alpha.GetSize(), alpha4.data(), threads);

    auto bytes = [](auto& pixels) { return reinterpret_cast<unsigned char*>(pixels.data()); };
    auto same = [&](auto& a, auto& b) { return std::equal(bytes(a), bytes(a) + area * sizeof(a[0]), bytes(b)); };
    Reference::Decode(bytes(expectedRgb), side, 3, opaque.data());
    FUZZ_CHECK(same(opaqueRgb, expectedRgb));
    Reference::Decode(bytes(expectedRgba), side, 4, opaque.data());
    FUZZ_CHECK(same(opaqueRgba, expectedRgba));
    Reference::Decode(bytes(expectedRgba), side, 4, translucent.data());
    FUZZ_CHECK(same(translucentRgba, expectedRgba));

    for (std::size_t i = 0; i < area; ++i) {
        FUZZ_CHECK(opaqueRgba[i].a == 255);
        // All alpha-only packets share their colours, so the upscaling
        // changes nothing and each pixel keeps its own alpha level.
        const ColorRgba<unsigned char>& p = alphaRgba[i];
        const unsigned a = alpha.GetData()[i];
        const int level = a < 48 ? 0 : a < 128 ? 95 : a < 208 ? 159 : 255;
        FUZZ_CHECK(p.r == 255 && p.g == 255 && p.b == 255 && p.a == level);
    }
    return 0;
}
