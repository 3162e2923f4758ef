#include "pvrtc/PvrTcPacket.h"

#include "pvrtc/BitScale.h"

namespace Ostrel {

using namespace Data;

const unsigned char PvrTcPacket::BILINEAR_FACTORS[16][4] = {
    {4, 4, 4, 4}, {2, 6, 2, 6}, {8, 0, 8, 0}, {6, 2, 6, 2},
    {2, 2, 6, 6}, {1, 3, 3, 9}, {4, 0, 12, 0}, {3, 1, 9, 3},
    {8, 8, 0, 0}, {4, 12, 0, 0}, {16, 0, 0, 0}, {12, 4, 0, 0},
    {6, 6, 2, 2}, {3, 9, 1, 3}, {12, 0, 4, 0}, {9, 3, 3, 1},
};

const unsigned char PvrTcPacket::WEIGHTS[32] = {
    // Standard modulation: B gets 0, 3/8, 5/8, 1.
    8, 0, 8, 0, 5, 3, 5, 3, 3, 5, 3, 5, 0, 8, 0, 8,
    // Punch-through: A, the average, the average with alpha 0, B.
    8, 0, 8, 0, 4, 4, 4, 4, 4, 4, 0, 0, 0, 8, 0, 8,
};

// Colour A field layouts.
//   opaque:      red 9-13, green 4-8, blue 0-3
//   translucent: alpha 11-13, red 7-10, green 3-6, blue 0-2
// Colour B field layouts.
//   opaque:      red 10-14, green 5-9, blue 0-4
//   translucent: alpha 12-14, red 8-11, green 4-7, blue 0-3

ColorRgb<int> PvrTcPacket::GetColorRgbA() const
{
    const unsigned c = GetColorABits();
    if (GetOpaqueA()) {
        return ColorRgb<int>(BITSCALE_5_TO_8[(c >> 9) & 31], BITSCALE_5_TO_8[(c >> 4) & 31],
                             BITSCALE_4_TO_8[c & 15]);
    }
    return ColorRgb<int>(BITSCALE_4_TO_8[(c >> 7) & 15], BITSCALE_4_TO_8[(c >> 3) & 15],
                         BITSCALE_3_TO_8[c & 7]);
}

ColorRgb<int> PvrTcPacket::GetColorRgbB() const
{
    const unsigned c = GetColorBBits();
    if (GetOpaqueB()) {
        return ColorRgb<int>(BITSCALE_5_TO_8[(c >> 10) & 31], BITSCALE_5_TO_8[(c >> 5) & 31],
                             BITSCALE_5_TO_8[c & 31]);
    }
    return ColorRgb<int>(BITSCALE_4_TO_8[(c >> 8) & 15], BITSCALE_4_TO_8[(c >> 4) & 15],
                         BITSCALE_4_TO_8[c & 15]);
}

ColorRgba<int> PvrTcPacket::GetColorRgbaA() const
{
    const ColorRgb<int> rgb = GetColorRgbA();
    const int alpha = GetOpaqueA() ? 255 : BITSCALE_3_TO_8[(GetColorABits() >> 11) & 7];
    return ColorRgba<int>(rgb.r, rgb.g, rgb.b, alpha);
}

ColorRgba<int> PvrTcPacket::GetColorRgbaB() const
{
    const ColorRgb<int> rgb = GetColorRgbB();
    const int alpha = GetOpaqueB() ? 255 : BITSCALE_3_TO_8[(GetColorBBits() >> 12) & 7];
    return ColorRgba<int>(rgb.r, rgb.g, rgb.b, alpha);
}

void PvrTcPacket::SetColorA(const ColorRgb<unsigned char>& c)
{
    const unsigned r = BITSCALE_8_TO_5_FLOOR[c.r];
    const unsigned g = BITSCALE_8_TO_5_FLOOR[c.g];
    const unsigned b = BITSCALE_8_TO_4_FLOOR[c.b];
    SetColorABits(r << 9 | g << 4 | b);
    SetOpaqueA(1);
}

void PvrTcPacket::SetColorB(const ColorRgb<unsigned char>& c)
{
    const unsigned r = BITSCALE_8_TO_5_CEIL[c.r];
    const unsigned g = BITSCALE_8_TO_5_CEIL[c.g];
    const unsigned b = BITSCALE_8_TO_5_CEIL[c.b];
    SetColorBBits(r << 10 | g << 5 | b);
    SetOpaqueB(1);
}

void PvrTcPacket::SetColorA(const ColorRgba<unsigned char>& c)
{
    const unsigned a = BITSCALE_8_TO_3_FLOOR[c.a];
    if (a == 7) {
        SetColorA(static_cast<const ColorRgb<unsigned char>&>(c));
        return;
    }
    const unsigned r = BITSCALE_8_TO_4_FLOOR[c.r];
    const unsigned g = BITSCALE_8_TO_4_FLOOR[c.g];
    const unsigned b = BITSCALE_8_TO_3_FLOOR[c.b];
    SetColorABits(a << 11 | r << 7 | g << 3 | b);
    SetOpaqueA(0);
}

void PvrTcPacket::SetColorB(const ColorRgba<unsigned char>& c)
{
    const unsigned a = BITSCALE_8_TO_3_CEIL[c.a];
    if (a == 7) {
        SetColorB(static_cast<const ColorRgb<unsigned char>&>(c));
        return;
    }
    const unsigned r = BITSCALE_8_TO_4_CEIL[c.r];
    const unsigned g = BITSCALE_8_TO_4_CEIL[c.g];
    const unsigned b = BITSCALE_8_TO_4_CEIL[c.b];
    SetColorBBits(a << 12 | r << 8 | g << 4 | b);
    SetOpaqueB(0);
}

}  // namespace Ostrel
