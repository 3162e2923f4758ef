// The exact 4 bpp codec, pixel by pixel (Reference.h).

#include <cstddef>
#include <cstdint>

#include "Reference.h"
#include "pvrtc/PvrTcPacket.h"

namespace Reference {

using Ostrel::ColorRgb;
using Ostrel::ColorRgba;
using Ostrel::PvrTcPacket;

namespace {

// Block row in the even bits, block column in the odd bits.
std::size_t Morton(int x, int y)
{
    // For example, x = 3 and y = 1 set bits 1 and 3 for the column and bit 0 for the row, giving
    // 11. The widening comes before the shift because the top column bit lands in bit 31, the sign
    // bit of an int.
    std::size_t index = 0;
    for (int bit = 0; bit < 16; ++bit) {
        index |= static_cast<std::size_t>((y >> bit) & 1) << (2 * bit);
        index |= static_cast<std::size_t>((x >> bit) & 1) << (2 * bit + 1);
    }
    return index;
}

// Colours A and B upscaled at pixel (px, py) of block (x, y), scale 16, with
// alpha (withAlpha: the RGBA getters) or without (alpha 0).
struct Upscaled {
    int a[4];  // b, g, r, alpha
    int b[4];
};

// The four nearest block centres surround the pixel, so the left or upper half of a block looks
// back one block and the other half looks ahead. Edges wrap round: with 4 blocks, x = 0 and px = 0
// mix columns 3 and 0, while px = 2 mixes columns 0 and 1.
Upscaled Upscale(const PvrTcPacket* packets, int blocks, int x, int y, int px, int py, bool withAlpha)
{
    const int x0 = px < 2 ? (x + blocks - 1) % blocks : x;
    const int y0 = py < 2 ? (y + blocks - 1) % blocks : y;
    // The order is upper left, upper right, lower left, lower right, and it must match the order
    // of the four factors in a table row.
    const int xs[4] = {x0, (x0 + 1) % blocks, x0, (x0 + 1) % blocks};
    const int ys[4] = {y0, y0, (y0 + 1) % blocks, (y0 + 1) % blocks};
    const unsigned char* factors = PvrTcPacket::BILINEAR_FACTORS[4 * py + px];
    Upscaled u = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const PvrTcPacket& p = packets[Morton(xs[i], ys[i])];
        const ColorRgba<int> a = p.GetColorRgbaA();
        const ColorRgba<int> b = p.GetColorRgbaB();
        // Blue comes first to match the byte order of the pixels, so that callers can use one
        // channel index for both.
        const int ca[4] = {a.b, a.g, a.r, withAlpha ? a.a : 0};
        const int cb[4] = {b.b, b.g, b.r, withAlpha ? b.a : 0};
        for (int c = 0; c < 4; ++c) {
            u.a[c] += factors[i] * ca[c];
            u.b[c] += factors[i] * cb[c];
        }
    }
    return u;
}

}  // namespace

// Expects a square picture whose side is 4 times a power of two. Only then do the Morton indices
// fill the packet array without gaps: with 3 blocks per side, block (2, 2) would have index 12,
// beyond the nine packets.
void Decode(unsigned char* pixels, int side, int bytesPerPixel, const void* data)
{
    const auto* packets = static_cast<const PvrTcPacket*>(data);
    const int blocks = side / 4;
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            const PvrTcPacket& own = packets[Morton(x, y)];
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const Upscaled u = Upscale(packets, blocks, x, y, px, py, true);
                    const unsigned value = (own.modulation >> (2 * (4 * py + px))) & 3u;
                    // Each punch-through mode has 16 table entries, four per modulation value: two
                    // weights for the colours, then two for alpha. Mode 1 with value 2 starts at
                    // entry 24.
                    const unsigned char* w = PvrTcPacket::WEIGHTS + 16 * own.GetPunchThrough() + 4 * value;
                    unsigned char* out =
                        pixels + (static_cast<std::size_t>(4 * y + py) * side + 4 * x + px) * bytesPerPixel;
                    for (int c = 0; c < 3; ++c) {
                        // The shift divides by 128, which is the upscaling's 16 times 8 for the
                        // weights. A channel of 200 in all four blocks is 3200 upscaled; with
                        // weights 8 and 0 that gives 25600 >> 7 = 200.
                        out[c] = static_cast<unsigned char>((u.a[c] * w[0] + u.b[c] * w[1]) >> 7);
                    }
                    if (bytesPerPixel == 4) out[3] = static_cast<unsigned char>((u.a[3] * w[2] + u.b[3] * w[3]) >> 7);
                }
            }
        }
    }
}

// Needs two passes. The modulation is chosen against upscaled colours, which come from
// neighbouring blocks and, through the wrapping, from the far edge, so all end colours must be
// stored before the first modulation is computed.
void Encode(void* data, const unsigned char* pixels, int side, int bytesPerPixel, bool withAlpha)
{
    auto* packets = static_cast<PvrTcPacket*>(data);
    const int blocks = side / 4;
    const int channels = withAlpha ? 4 : 3;
    auto pixel = [&](int column, int row) {
        return pixels + (static_cast<std::size_t>(row) * side + column) * bytesPerPixel;
    };
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            unsigned char low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const unsigned char* p = pixel(4 * x + px, 4 * y + py);
                    for (int c = 0; c < channels; ++c) {
                        if (p[c] < low[c]) low[c] = p[c];
                        if (p[c] > high[c]) high[c] = p[c];
                    }
                }
            }
            PvrTcPacket& packet = packets[Morton(x, y)];
            // Clears whatever the caller's buffer held, before the setters fill in their parts.
            packet.colorData = 0;
            if (withAlpha) {
                packet.SetColorA(ColorRgba<unsigned char>(low[2], low[1], low[0], low[3]));
                packet.SetColorB(ColorRgba<unsigned char>(high[2], high[1], high[0], high[3]));
            } else {
                packet.SetColorA(ColorRgb<unsigned char>(low[2], low[1], low[0]));
                packet.SetColorB(ColorRgb<unsigned char>(high[2], high[1], high[0]));
            }
        }
    }
    for (int y = 0; y < blocks; ++y) {
        for (int x = 0; x < blocks; ++x) {
            std::uint32_t modulation = 0;
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const Upscaled u = Upscale(packets, blocks, x, y, px, py, withAlpha);
                    const unsigned char* p = pixel(4 * x + px, 4 * y + py);
                    // Projects the pixel onto the line from A to B. The pixel is multiplied by 16
                    // to match the upscaled colours. Four channels give at most 4 x 4080 x 4080,
                    // and 16 times that is 1065369600, which still fits an int.
                    int proj = 0, len2 = 0;
                    for (int c = 0; c < channels; ++c) {
                        const int d = u.b[c] - u.a[c];
                        proj += (16 * p[c] - u.a[c]) * d;
                        len2 += d * d;
                    }
                    proj *= 16;
                    // Compares the position along the line with 3/16, 8/16 and 13/16 without
                    // dividing, so equal colours, where both sums are 0, simply give 0. With one
                    // channel from 0 to 100 and a pixel of 60, proj is 24576000 and len2 2560000:
                    // above 8 times, below 13 times, so the value is 2.
                    const unsigned value = (proj > 3 * len2) + (proj > 8 * len2) + (proj > 13 * len2);
                    modulation |= value << (2 * (4 * py + px));
                }
            }
            packets[Morton(x, y)].modulation = modulation;
        }
    }
}

// Every block gets the same two colours, so upscaling changes nothing and one pass without a look
// at the neighbours is enough.
void EncodeAlpha(void* data, const unsigned char* alpha, int side, int bitsPerPixel)
{
    auto* packets = static_cast<PvrTcPacket*>(data);
    const int blockWidth = bitsPerPixel == 2 ? 8 : 4;
    for (int y = 0; y < side / 4; ++y) {
        // At 2 bpp there are half as many block columns as rows. The indices still have no gaps
        // because the row owns the lowest bit: side 16 gives 2 x 4 blocks with indices 0 to 7.
        for (int x = 0; x < side / blockWidth; ++x) {
            PvrTcPacket& packet = packets[Morton(x, y)];
            packet.colorData = 0;
            packet.SetColorA(ColorRgba<unsigned char>(255, 255, 255, 0));
            packet.SetColorB(ColorRgba<unsigned char>(255, 255, 255, 255));
            std::uint32_t modulation = 0;
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < blockWidth; ++px) {
                    const unsigned a = alpha[static_cast<std::size_t>(4 * y + py) * side + blockWidth * x + px];
                    if (bitsPerPixel == 2) {
                        // One bit per pixel, set from alpha 128 upwards; the 32 pixels of an 8 x 4
                        // block fill the word.
                        modulation |= (a >> 7) << (8 * py + px);
                    } else {
                        // The same 3/16, 8/16 and 13/16 limits as in Encode, taken of 256. A value
                        // on a limit goes up here: 48 gives 1.
                        const unsigned value = a < 48 ? 0 : a < 128 ? 1 : a < 208 ? 2 : 3;
                        modulation |= value << (2 * (4 * py + px));
                    }
                }
            }
            packet.modulation = modulation;
        }
    }
}

void PvrTcEncoder::EncodeRgb4Bpp(void* data, const Ostrel::RgbBitmap& bitmap)
{
    Encode(data, bitmap.GetRawData(), bitmap.GetBitmapWidth(), 3, false);
}

// The alpha bytes are stepped over and never influence the result.
void PvrTcEncoder::EncodeRgb4Bpp(void* data, const Ostrel::RgbaBitmap& bitmap)
{
    Encode(data, bitmap.GetRawData(), bitmap.GetBitmapWidth(), 4, false);
}

void PvrTcEncoder::EncodeRgba4Bpp(void* data, const Ostrel::RgbaBitmap& bitmap)
{
    Encode(data, bitmap.GetRawData(), bitmap.GetBitmapWidth(), 4, true);
}

void PvrTcEncoder::EncodeAlpha2Bpp(void* data, const Ostrel::AlphaBitmap& bitmap)
{
    EncodeAlpha(data, bitmap.GetRawData(), bitmap.GetBitmapWidth(), 2);
}

void PvrTcEncoder::EncodeAlpha4Bpp(void* data, const Ostrel::AlphaBitmap& bitmap)
{
    EncodeAlpha(data, bitmap.GetRawData(), bitmap.GetBitmapWidth(), 4);
}

// Only size.x is used, so the picture must be square. The cast relies on a pixel being three
// packed bytes with blue first.
void PvrTcDecoder::DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Ostrel::Point2<int>& size, const void* data)
{
    Decode(reinterpret_cast<unsigned char*>(pixels), size.x, 3, data);
}

void PvrTcDecoder::DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Ostrel::Point2<int>& size,
                                  const void* data)
{
    Decode(reinterpret_cast<unsigned char*>(pixels), size.x, 4, data);
}

}  // namespace Reference
