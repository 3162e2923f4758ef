// The preconditions are checked in every build type: a wrong size would
// otherwise write outside the caller's buffer.
#undef NDEBUG
#include <cassert>

#include "pvrtc/PvrTcEncoder.h"

#include <cstddef>
#include <cstdint>

#include "pvrtc/BitUtility.h"
#include "pvrtc/Interval.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcPacket.h"

namespace Ostrel {

namespace {

// Modulation value of a 4 bpp alpha-only pixel, indexed by alpha >> 4:
// the midpoints between the levels 0, 3/8, 5/8 and 1 rounded up to 16.
const unsigned char MODULATION_LUT[16] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3};

// Fixed endpoint colours of alpha-only data: A translucent white with alpha
// 0, B opaque white.
const std::uint32_t ALPHA_ONLY_COLOR_A = 0x7FF;
const std::uint32_t ALPHA_ONLY_COLOR_B = 0x7FFF;

// The row is widened before multiplying: row 40000 of a picture 65536 wide starts at
// 2,621,440,000, more than a 32-bit int holds.
std::ptrdiff_t PixelIndex(int column, int row, int width)
{
    return static_cast<std::ptrdiff_t>(row) * width + column;
}

// Per-channel bounds of the 16 pixels of block (x, y).
template <typename BoxType, typename BitmapType>
void CalculateBoxOf(BoxType& box, const BitmapType& bitmap, int x, int y)
{
    const int width = bitmap.GetBitmapWidth();
    const auto* pixels = bitmap.GetData();
    const auto* first = pixels + PixelIndex(4 * x, 4 * y, width);
    // Both bounds start from a real pixel, because a new Interval is all zero and its minimum
    // could never rise from there.
    box.min = *first;
    box.max = *first;
    for (int row = 0; row < 4; ++row) {
        const auto* line = first + static_cast<std::ptrdiff_t>(row) * width;
        for (int column = 0; column < 4; ++column) box |= line[column];
    }
}

void CalculateBoundingBox(Interval<ColorRgb<unsigned char>>& box, const RgbBitmap& bitmap, int x, int y)
{
    CalculateBoxOf(box, bitmap, x, y);
}

// The RGB box over an RGBA bitmap sees only blue, green and red.
void CalculateBoundingBox(Interval<ColorRgb<unsigned char>>& box, const RgbaBitmap& bitmap, int x, int y)
{
    const int width = bitmap.GetBitmapWidth();
    const ColorRgba<unsigned char>* first = bitmap.GetData() + PixelIndex(4 * x, 4 * y, width);
    // Assigning an RGBA pixel to an RGB bound copies only its base part, which leaves alpha out.
    box.min = *first;
    box.max = *first;
    for (int row = 0; row < 4; ++row) {
        const ColorRgba<unsigned char>* line = first + static_cast<std::ptrdiff_t>(row) * width;
        for (int column = 0; column < 4; ++column) {
            box |= static_cast<const ColorRgb<unsigned char>&>(line[column]);
        }
    }
}

void CalculateBoundingBox(Interval<ColorRgba<unsigned char>>& box, const RgbaBitmap& bitmap, int x, int y)
{
    CalculateBoxOf(box, bitmap, x, y);
}

// A pixel on the working scale of 16, in the channels the encoder uses.
ColorRgb<int> Scaled(ColorRgb<int>*, const ColorRgb<unsigned char>& p)
{
    return ColorRgb<int>(p.r * 16, p.g * 16, p.b * 16);
}

// The unnamed pointer is never read; its type picks the overload. An RGBA pixel can so go to the
// RGB version, which ignores its alpha.
ColorRgba<int> Scaled(ColorRgba<int>*, const ColorRgba<unsigned char>& p)
{
    return ColorRgba<int>(p.r * 16, p.g * 16, p.b * 16, p.a * 16);
}

// Makes two full passes over the packets: the first stores endpoint colours, the second reads them
// back through GetColorAColorB, so pixels are judged against the colours as stored, not against
// the box. The buffer must hold one packet for each 4 x 4 block.
template <typename OutputType, typename BoxType, typename BitmapType>
void Encode4Bpp(void* data, const BitmapType& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    const int blocks = size / 4;
    const int blockMask = blocks - 1;
    PvrTcPacket* packets = static_cast<PvrTcPacket*>(data);

    // Endpoints: colour A below and colour B above every pixel of the block.
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            BoxType box;
            CalculateBoundingBox(box, bitmap, x, y);
            PvrTcPacket& packet = packets[PvrTcEncoder::GetMortonNumber(x, y)];
            packet.SetPunchThrough(0);
            packet.SetColorA(box.min);
            packet.SetColorB(box.max);
        }
    }

    // Modulation: project each pixel onto the segment between the two colours
    // the decoder will blend there and take the nearest of the four levels.
    const auto* pixels = bitmap.GetData();
    // This pass cannot join the one above: a pixel blends the colours of up to four blocks, some
    // later in the order or wrapped round from the far edge. It writes only modulation, so those
    // colours stay fixed.
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const unsigned char(*factor)[4] = PvrTcPacket::BILINEAR_FACTORS;
            unsigned int modulation = 0;
            for (int py = 0; py < 4; ++py) {
                // The upper two pixel rows blend with the block above, the lower two with the
                // block below. The mask wraps only for a power-of-two count: with 8 blocks and y =
                // 0, y0 is -1 & 7 = 7 and y1 is 0.
                const int y0 = py < 2 ? (y - 1) & blockMask : y;
                const int y1 = (y0 + 1) & blockMask;
                for (int px = 0; px < 4; ++px) {
                    OutputType ca;
                    OutputType cb;
                    GetColorAColorB(packets, *factor, blockMask, px, x, y0, y1, ca, cb);

                    const OutputType p =
                        Scaled(static_cast<OutputType*>(nullptr), pixels[PixelIndex(4 * x + px, 4 * y + py, size)]);
                    const OutputType d = cb - ca;
                    const OutputType v = p - ca;
                    // Multiplying by 16 here saves a division by the length. With channels from 0
                    // to 4080, the result is at most 4 * 4080 * 4080 * 16 = 1,065,369,600, which
                    // fits an int.
                    const int projection = (v % d) * 16;
                    const int lengthSquared = d % d;

                    // The limits 3/16, 8/16 and 13/16 are the midpoints between the levels 0, 3/8,
                    // 5/8 and 1. With one channel, ca 1600, cb 3200 and p 2400, projection is
                    // 20,480,000 and lengthSquared 2,560,000: more than 3 times it but exactly 8
                    // times, so value is 1. Ties take the lower level, and equal colours give 0.
                    unsigned int value = 0;
                    if (projection > 3 * lengthSquared) ++value;
                    if (projection > 8 * lengthSquared) ++value;
                    if (projection > 13 * lengthSquared) ++value;

                    // Each value enters at the low end and is rotated to the top. After 16 turns
                    // of 2 bits the block's first pixel is back in bits 0 and 1.
                    modulation = BitUtility::RotateRight(modulation | value, 2);
                    ++factor;
                }
            }
            packets[PvrTcEncoder::GetMortonNumber(x, y)].modulation = modulation;
        }
    }
}

// With the same two colours in every packet, blending neighbours gives that same pair at each
// pixel. Modulation alone then carries the alpha, and one pass is enough. Clearing colorData first
// drops whatever the caller's buffer held.
void SetAlphaOnlyColors(PvrTcPacket& packet)
{
    packet.colorData = 0;
    packet.SetPunchThrough(0);
    packet.SetOpaqueA(0);
    packet.SetColorABits(ALPHA_ONLY_COLOR_A);
    packet.SetOpaqueB(1);
    packet.SetColorBBits(ALPHA_ONLY_COLOR_B);
}

}  // namespace

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<ColorRgb<int>, Interval<ColorRgb<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    // Both type arguments are RGB, so alpha affects neither the endpoints nor the choice of
    // modulation.
    Encode4Bpp<ColorRgb<int>, Interval<ColorRgb<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap)
{
    assert(bitmap.GetBitmapWidth() == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(bitmap.GetBitmapWidth()));
    Encode4Bpp<ColorRgba<int>, Interval<ColorRgba<unsigned char>>>(data, bitmap);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));

    PvrTcPacket* packets = static_cast<PvrTcPacket*>(data);
    const unsigned char* pixels = bitmap.GetRawData();
    // The grid is twice as tall as it is wide, yet Morton order leaves no gaps: for a side of 16,
    // 2 columns and 4 rows fill indexes 0 to 7, the extra row bit landing above the others.
    const int columns = size / 8;
    const int rows = size / 4;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            PvrTcPacket& packet = packets[GetMortonNumber(x, y)];
            SetAlphaOnlyColors(packet);
            unsigned int modulation = 0;
            const unsigned char* first = pixels + PixelIndex(8 * x, 4 * y, size);
            for (int py = 0; py < 4; ++py) {
                const unsigned char* line = first + static_cast<std::ptrdiff_t>(py) * size;
                for (int px = 0; px < 8; ++px) {
                    // One bit a pixel, the top bit of alpha: 127 gives 0 and 128 gives 1. The 32
                    // turns bring the first pixel back to bit 0.
                    modulation = BitUtility::RotateRight(modulation | (line[px] >> 7), 1);
                }
            }
            packet.modulation = modulation;
        }
    }
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap)
{
    const int size = bitmap.GetBitmapWidth();
    assert(size == bitmap.GetBitmapHeight());
    assert(BitUtility::IsPowerOf2(size));

    PvrTcPacket* packets = static_cast<PvrTcPacket*>(data);
    const unsigned char* pixels = bitmap.GetRawData();
    const int blocks = size / 4;
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            PvrTcPacket& packet = packets[GetMortonNumber(x, y)];
            SetAlphaOnlyColors(packet);
            unsigned int modulation = 0;
            const unsigned char* first = pixels + PixelIndex(4 * x, 4 * y, size);
            for (int py = 0; py < 4; ++py) {
                const unsigned char* line = first + static_cast<std::ptrdiff_t>(py) * size;
                for (int px = 0; px < 4; ++px) {
                    // Alpha 47 has index 2 and gets value 0, while 48 has index 3 and gets 1; the
                    // next steps are at 128 and 208.
                    modulation = BitUtility::RotateRight(modulation | MODULATION_LUT[line[px] >> 4], 2);
                }
            }
            packet.modulation = modulation;
        }
    }
}

// In this and the four overloads below, the thread count changes nothing: the work runs on the
// calling thread.
void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap, int /*threadCount*/)
{
    EncodeRgb4Bpp(data, bitmap);
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap, int /*threadCount*/)
{
    EncodeRgb4Bpp(data, bitmap);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap, int /*threadCount*/)
{
    EncodeRgba4Bpp(data, bitmap);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap, int /*threadCount*/)
{
    EncodeAlpha2Bpp(data, bitmap);
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap, int /*threadCount*/)
{
    EncodeAlpha4Bpp(data, bitmap);
}

}  // namespace Ostrel
