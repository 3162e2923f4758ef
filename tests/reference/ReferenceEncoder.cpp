/*
 * Encodes square bitmaps in two passes over the packets. The first stores each block's channel
 * minimum and maximum as colours A and B; the second reads them back, blended between packets as a
 * decoder sees them, and picks the modulation value nearest to each pixel. The first pass must be
 * complete before the second starts, because a pixel's blend also draws on packets that come later
 * in the loop. Alpha-only data has fixed colours and needs a single pass.
 */
#include <cstddef>
#include <cstdint>

#include "Reference.h"
#include "pvrtc/BitUtility.h"
#include "pvrtc/Interval.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "pvrtc/PvrTcPacket.h"

namespace Reference {

using namespace Ostrel;

namespace {

// Modulation value of a 4 bpp alpha-only pixel, indexed by alpha >> 4.
const unsigned char MODULATION_LUT[16] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3};

// Alpha-only endpoints: A translucent white with alpha 0, B opaque white.
const std::uint32_t ALPHA_ONLY_COLOR_A = 0x7FF;
const std::uint32_t ALPHA_ONLY_COLOR_B = 0x7FFF;

// Widens row before the multiplication, so that the product is not limited to the range of int.
std::ptrdiff_t PixelIndex(int column, int row, int width)
{
    return static_cast<std::ptrdiff_t>(row) * width + column;
}

unsigned int MortonNumber(int x, int y)
{
    return Ostrel::PvrTcEncoder::GetMortonNumber(x, y);
}

// Per-channel bounds of the 16 pixels of block (x, y), in the channels of
// BoxType: an RGB box over an RGBA bitmap never looks at alpha.
template <typename BoxType, typename BitmapType>
void CalculateBoundingBox(BoxType& box, const BitmapType& bitmap, int x, int y)
{
    using Color = decltype(box.min);
    const int width = bitmap.GetBitmapWidth();
    const auto* first = bitmap.GetData() + PixelIndex(4 * x, 4 * y, width);
    // Starting from a real pixel gives valid bounds without artificial extremes. The cast to Color
    // views an RGBA pixel as its RGB base when the box has no alpha.
    box.min = static_cast<const Color&>(*first);
    box.max = static_cast<const Color&>(*first);
    for (int row = 0; row < 4; ++row) {
        const auto* line = first + static_cast<std::ptrdiff_t>(row) * width;
        for (int column = 0; column < 4; ++column) box |= static_cast<const Color&>(line[column]);
    }
}

// A pixel on the working scale of 16, in the channels the encoder uses.
ColorRgb<int> Scaled(ColorRgb<int>*, const ColorRgb<unsigned char>& p)
{
    // The unnamed pointer only selects the overload and is never dereferenced. The factor 16
    // matches the blended colours, so 255 becomes 4080.
    return ColorRgb<int>(p.r * 16, p.g * 16, p.b * 16);
}

ColorRgba<int> Scaled(ColorRgba<int>*, const ColorRgba<unsigned char>& p)
{
    return ColorRgba<int>(p.r * 16, p.g * 16, p.b * 16, p.a * 16);
}

template <typename OutputType, typename BoxType, typename BitmapType>
void Encode4Bpp(void* data, const BitmapType& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    const int blocks = size / 4;
    const int blockMask = blocks - 1;
    PvrTcPacket* packets = static_cast<PvrTcPacket*>(data);

    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            BoxType box;
            CalculateBoundingBox(box, bitmap, x, y);
            PvrTcPacket& packet = packets[MortonNumber(x, y)];
            // The thresholds in the second pass assume the standard weights, so the punch-through
            // mode has to be off.
            packet.SetPunchThrough(0);
            // With the minimum in A and the maximum in B, a higher modulation value moves a pixel
            // towards the block's upper bound.
            packet.SetColorA(box.min);
            packet.SetColorB(box.max);
        }
    }

    const auto* pixels = bitmap.GetData();
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const unsigned char(*factor)[4] = PvrTcPacket::BILINEAR_FACTORS;
            unsigned int modulation = 0;
            for (int py = 0; py < 4; ++py) {
                const int y0 = py < 2 ? (y - 1) & blockMask : y;
                const int y1 = (y0 + 1) & blockMask;
                for (int px = 0; px < 4; ++px) {
                    OutputType ca;
                    OutputType cb;
                    GetColorAColorB(packets, *factor, blockMask, px, x, y0, y1, ca, cb);

                    const OutputType p =
                        Scaled(static_cast<OutputType*>(nullptr), pixels[PixelIndex(4 * x + px, 4 * y + py, size)]);
                    // The pixel is projected onto the line from A to B. The weights 0, 3/8, 5/8
                    // and 1 have their midpoints at 3/16, 8/16 and 13/16, hence the factors below.
                    // On one channel with d = 160 and v = 80, projection is 204800 and
                    // lengthSquared 25600: above 3 times, equal to 8 times, so value is 1. If A
                    // equals B, both are 0 and value stays 0; no division is needed.
                    const OutputType d = cb - ca;
                    const OutputType v = p - ca;
                    const int projection = (v % d) * 16;
                    const int lengthSquared = d % d;

                    unsigned int value = 0;
                    if (projection > 3 * lengthSquared) ++value;
                    if (projection > 8 * lengthSquared) ++value;
                    if (projection > 13 * lengthSquared) ++value;

                    // Each value enters at the bottom and is rotated to the top. After 16
                    // rotations by 2 the first pixel's value is back in bits 0-1, where the
                    // decoder looks for it.
                    modulation = BitUtility::RotateRight(modulation | value, 2);
                    ++factor;
                }
            }
            // Only the modulation changes here, so blocks still to come read the same colours from
            // this packet.
            packets[MortonNumber(x, y)].modulation = modulation;
        }
    }
}

// Alpha-only data: every packet carries the fixed endpoints; pixelsWide
// pixels of each block row give bitsPerPixel bits of modulation each.
template <typename Quantise>
void EncodeAlpha(void* data, const AlphaBitmap& bitmap, int pixelsWide, unsigned bitsPerPixel, Quantise quantise)
{
    const int size = bitmap.GetBitmapWidth();
    PvrTcPacket* packets = static_cast<PvrTcPacket*>(data);
    const unsigned char* pixels = bitmap.GetRawData();
    for (int y = 0; y < size / 4; ++y) {
        // A packet covers pixelsWide x 4 pixels: 8 x 4 at 1 bit or 4 x 4 at 2 bits, 32 bits of
        // modulation either way.
        for (int x = 0; x < size / pixelsWide; ++x) {
            PvrTcPacket& packet = packets[MortonNumber(x, y)];
            // Clears the bits that the setters below do not cover, so the output does not depend
            // on the buffer's former content.
            packet.colorData = 0;
            packet.SetOpaqueA(0);
            packet.SetColorABits(ALPHA_ONLY_COLOR_A);
            packet.SetOpaqueB(1);
            packet.SetColorBBits(ALPHA_ONLY_COLOR_B);
            unsigned int modulation = 0;
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < pixelsWide; ++px) {
                    const unsigned char alpha = pixels[PixelIndex(pixelsWide * x + px, 4 * y + py, size)];
                    modulation = BitUtility::RotateRight(modulation | quantise(alpha), bitsPerPixel);
                }
            }
            packet.modulation = modulation;
        }
    }
}

}  // namespace

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap)
{
    Encode4Bpp<ColorRgb<int>, Interval<ColorRgb<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap)
{
    // The RGB types drop alpha from both the box and the projection, so it has no influence on the
    // result.
    Encode4Bpp<ColorRgb<int>, Interval<ColorRgb<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap)
{
    Encode4Bpp<ColorRgba<int>, Interval<ColorRgba<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap)
{
    // The top bit of alpha decides: 127 gives 0, 128 gives 1.
    EncodeAlpha(data, bitmap, 8, 1, [](unsigned char alpha) { return static_cast<unsigned>(alpha >> 7); });
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap)
{
    // Alpha 0-47 gives 0, 48-127 gives 1, 128-207 gives 2 and 208-255 gives 3.
    EncodeAlpha(data, bitmap, 4, 2,
                [](unsigned char alpha) { return static_cast<unsigned>(MODULATION_LUT[alpha >> 4]); });
}

}  // namespace Reference
