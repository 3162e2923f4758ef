// Encodes arbitrary pixels with every encoder and decodes the results again.
// Input: side byte, thread-count byte, then RGBA pixel bytes, repeated to fill
// the picture; the side (up to 256) is lowered until the input holds at least
// a quarter of the pixel bytes. The RGB picture takes their blue, green and red, the alpha
// picture their alpha.
//
// Checks: threaded overloads give the single-threaded bytes; output does not
// depend on what the buffer held before, and nothing is written for pictures
// without a whole block; the RGB encoder ignores alpha; every block's decoded
// endpoints bound its pixels; the alpha-only data decodes to white with the
// alpha levels the 4 bpp encoder quantises to, and holds one bit per pixel at
// 2 bpp.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;

namespace {

using Buffer = std::vector<unsigned char>;

Buffer Filled(std::size_t count, unsigned char byte) { return Buffer(count, byte); }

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

// Runs an encoder twice, single-threaded into a zeroed buffer and threaded
// into a buffer of 0xFF, and checks both give the same bytes. Pictures with
// no whole block must leave both buffers untouched.
template <typename BitmapType, typename Single, typename Threaded>
Buffer EncodeBothWays(const BitmapType& bitmap, std::size_t bytes, bool hasBlocks, int threads, Single single,
                      Threaded threaded)
{
    Buffer a = Filled(bytes, 0x00);
    Buffer b = Filled(bytes, 0xFF);
    single(a.data(), bitmap);
    threaded(b.data(), bitmap, threads);
    if (hasBlocks) {
        FUZZ_CHECK(a == b);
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

    RgbaBitmap rgba(side, side);
    Fuzz::FillRepeating(rgba.data, area * 4, input.Rest(), input.RestSize());
    RgbBitmap rgb(side, side);
    AlphaBitmap alpha(side, side);
    for (std::size_t i = 0; i < area; ++i) {
        const ColorRgba<unsigned char>& p = rgba.GetData()[i];
        rgb.GetData()[i] = ColorRgb<unsigned char>(p.r, p.g, p.b);
        alpha.GetData()[i] = p.a;
    }

    const std::size_t bytes4 = area / 2;
    const bool hasBlocks = blocks > 0;
    using E = PvrTcEncoder;

    const Buffer fromRgb = EncodeBothWays(
        rgb, bytes4, hasBlocks, threads, [](void* d, const RgbBitmap& b) { E::EncodeRgb4Bpp(d, b); },
        [](void* d, const RgbBitmap& b, int t) { E::EncodeRgb4Bpp(d, b, t); });
    const Buffer fromRgbaAsRgb = EncodeBothWays(
        rgba, bytes4, hasBlocks, threads, [](void* d, const RgbaBitmap& b) { E::EncodeRgb4Bpp(d, b); },
        [](void* d, const RgbaBitmap& b, int t) { E::EncodeRgb4Bpp(d, b, t); });
    const Buffer fromRgba = EncodeBothWays(
        rgba, bytes4, hasBlocks, threads, [](void* d, const RgbaBitmap& b) { E::EncodeRgba4Bpp(d, b); },
        [](void* d, const RgbaBitmap& b, int t) { E::EncodeRgba4Bpp(d, b, t); });
    const Buffer alpha4 = EncodeBothWays(
        alpha, bytes4, hasBlocks, threads, [](void* d, const AlphaBitmap& b) { E::EncodeAlpha4Bpp(d, b); },
        [](void* d, const AlphaBitmap& b, int t) { E::EncodeAlpha4Bpp(d, b, t); });
    const Buffer alpha2 = EncodeBothWays(
        alpha, area / 4, side >= 8, threads, [](void* d, const AlphaBitmap& b) { E::EncodeAlpha2Bpp(d, b); },
        [](void* d, const AlphaBitmap& b, int t) { E::EncodeAlpha2Bpp(d, b, t); });

    if (!hasBlocks) return 0;

    // The alpha bytes of an RGBA bitmap never reach the RGB encoder.
    FUZZ_CHECK(fromRgb == fromRgbaAsRgb);

    // Endpoints: colour A at or below, colour B at or above every pixel of
    // the block, in every channel the encoder uses.
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const PvrTcPacket& opaque = PacketAt(fromRgb, x, y);
            const PvrTcPacket& translucent = PacketAt(fromRgba, x, y);
            FUZZ_CHECK(opaque.GetPunchThrough() == 0 && opaque.GetOpaqueA() == 1 && opaque.GetOpaqueB() == 1);
            FUZZ_CHECK(translucent.GetPunchThrough() == 0);
            const ColorRgb<int> lowRgb = opaque.GetColorRgbA();
            const ColorRgb<int> highRgb = opaque.GetColorRgbB();
            const ColorRgba<int> low = translucent.GetColorRgbaA();
            const ColorRgba<int> high = translucent.GetColorRgbaB();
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

    // Decode the colour results into exactly sized buffers. Opaque-only data
    // decodes with alpha 255 everywhere.
    std::vector<ColorRgb<unsigned char>> decodedRgb(area);
    std::vector<ColorRgba<unsigned char>> decodedRgba(area);
    std::vector<ColorRgba<unsigned char>> opaqueAsRgba(area);
    PvrTcDecoder::DecodeRgb4Bpp(decodedRgb.data(), rgb.GetSize(), fromRgb.data());
    PvrTcDecoder::DecodeRgba4Bpp(decodedRgba.data(), rgba.GetSize(), fromRgba.data());
    PvrTcDecoder::DecodeRgba4Bpp(opaqueAsRgba.data(), rgb.GetSize(), fromRgb.data(), threads);
    for (std::size_t i = 0; i < area; ++i) {
        const ColorRgba<unsigned char>& p = opaqueAsRgba[i];
        FUZZ_CHECK(p.a == 255);
        FUZZ_CHECK(p.r == decodedRgb[i].r && p.g == decodedRgb[i].g && p.b == decodedRgb[i].b);
    }

    // Alpha-only 4 bpp: all packets share their colours, so each pixel
    // decodes to white at the level its own alpha was quantised to.
    std::vector<ColorRgba<unsigned char>> decodedAlpha(area);
    PvrTcDecoder::DecodeRgba4Bpp(decodedAlpha.data(), alpha.GetSize(), alpha4.data());
    for (std::size_t i = 0; i < area; ++i) {
        const ColorRgba<unsigned char>& p = decodedAlpha[i];
        const unsigned a = alpha.GetData()[i];
        const int expected = a < 48 ? 0 : a < 128 ? 95 : a < 208 ? 159 : 255;
        FUZZ_CHECK(p.r == 255 && p.g == 255 && p.b == 255);
        FUZZ_CHECK(p.a == expected);
    }

    // Alpha-only 2 bpp: 8 x 4 pixel blocks, one bit per pixel, same colours.
    const std::uint32_t sharedColors = PacketAt(alpha4, 0, 0).colorData;
    for (int y = 0; y < side / 4; ++y) {
        for (int x = 0; x < side / 8; ++x) {
            const PvrTcPacket& packet = PacketAt(alpha2, x, y);
            FUZZ_CHECK(packet.colorData == sharedColors);
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 8; ++px) {
                    const std::size_t i = static_cast<std::size_t>(4 * y + py) * side + 8 * x + px;
                    const unsigned bit = (packet.modulation >> (8 * py + px)) & 1u;
                    FUZZ_CHECK(bit == (alpha.GetData()[i] >> 7));
                }
            }
        }
    }
    return 0;
}
