/*
 * Decodes 4 bpp data packet by packet: for each of a packet's 16 pixels it blends colours A and B
 * afresh from the surrounding packets, mixes them by the pixel's two modulation bits and stores
 * the result. Both entry points run the same template, whose colour type decides whether alpha is
 * computed.
 */
#include <cstddef>

#include "Reference.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcPacket.h"

namespace Reference {

using namespace Ostrel;

namespace {

void StoreDecoded(ColorRgb<unsigned char>& out, const ColorRgb<int>& ca, const ColorRgb<int>& cb,
                  const unsigned char* w)
{
    // The blended colours arrive on a scale of 16; the shift by 7 divides by 128 and so also
    // removes the weights' scale of 8.
    out.r = static_cast<unsigned char>((ca.r * w[0] + cb.r * w[1]) >> 7);
    out.g = static_cast<unsigned char>((ca.g * w[0] + cb.g * w[1]) >> 7);
    out.b = static_cast<unsigned char>((ca.b * w[0] + cb.b * w[1]) >> 7);
}

void StoreDecoded(ColorRgba<unsigned char>& out, const ColorRgba<int>& ca, const ColorRgba<int>& cb,
                  const unsigned char* w)
{
    // The cast selects the RGB overload; without it this call would recurse without end.
    StoreDecoded(static_cast<ColorRgb<unsigned char>&>(out), ca, cb, w);
    out.a = static_cast<unsigned char>((ca.a * w[2] + cb.a * w[3]) >> 7);
}

template <typename ColorType, typename PixelType>
void Decode4Bpp(PixelType* pixels, int size, const void* data)
{
    const int blocks = size / 4;
    const int blockMask = blocks - 1;
    const PvrTcPacket* packets = static_cast<const PvrTcPacket*>(data);

    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const PvrTcPacket& packet = packets[Ostrel::PvrTcDecoder::GetMortonNumber(x, y)];
            unsigned int modulation = packet.modulation;
            const unsigned char* weights = PvrTcPacket::WEIGHTS + 16 * packet.GetPunchThrough();
            for (int py = 0; py < 4; ++py) {
                // Colours sit at block centres, so the upper two rows blend with the block row
                // above. The mask wraps only for a power of two: with 4 blocks, -1 & 3 is 3.
                const int y0 = py < 2 ? (y - 1) & blockMask : y;
                const int y1 = (y0 + 1) & blockMask;
                for (int px = 0; px < 4; ++px) {
                    ColorType ca;
                    ColorType cb;
                    GetColorAColorB(packets, PvrTcPacket::BILINEAR_FACTORS[4 * py + px], blockMask, px, x, y0, y1, ca,
                                    cb);
                    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(4 * y + py) * size + 4 * x + px;
                    // Pixel (0, 0) owns the lowest two bits; 16 shifts use up all 32.
                    StoreDecoded(pixels[index], ca, cb, weights + 4 * (modulation & 3));
                    modulation >>= 2;
                }
            }
        }
    }
}

}  // namespace

void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    Decode4Bpp<ColorRgb<int>>(pixels, size.x, data);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data)
{
    Decode4Bpp<ColorRgba<int>>(pixels, size.x, data);
}

}  // namespace Reference
