/*
 * Turns the packed endpoint colours of a PVRTC packet into 8-bit channels and back. Reading goes
 * from the opaque flag to a field layout, then through a widening table for each channel; writing
 * quantises each channel, shifts it into place and stores the flag that names the layout used.
 * Bits and flag belong together, since the flag alone tells a reader how to cut the bits. The two
 * weight tables serve the blending of these colours.
 */
#include "pvrtc/PvrTcPacket.h"

#include "pvrtc/BitScale.h"
#include "pvrtc/format/ColorFields.h"

namespace Ostrel {

using namespace Data;

// Each entry sums to 16 and is the product of two pairs out of (2,2), (1,3), (4,0), (3,1): entry 5
// is (1,3) by (1,3), giving 1, 3, 3, 9.
const unsigned char PvrTcPacket::BILINEAR_FACTORS[16][4] = {
    {4, 4, 4, 4}, {2, 6, 2, 6}, {8, 0, 8, 0}, {6, 2, 6, 2},
    {2, 2, 6, 6}, {1, 3, 3, 9}, {4, 0, 12, 0}, {3, 1, 9, 3},
    {8, 8, 0, 0}, {4, 12, 0, 0}, {16, 0, 0, 0}, {12, 4, 0, 0},
    {6, 6, 2, 2}, {3, 9, 1, 3}, {12, 0, 4, 0}, {9, 3, 3, 1},
};

// Four bytes per modulation value: colour weights of A and B, then their alpha weights, in
// eighths. Standard value 1 gives (5 * A + 3 * B) / 8. The punch-through half starts at byte 16.
const unsigned char PvrTcPacket::WEIGHTS[32] = {
    // Standard modulation: B gets 0, 3/8, 5/8, 1.
    8, 0, 8, 0, 5, 3, 5, 3, 3, 5, 3, 5, 0, 8, 0, 8,
    // Punch-through: A, the average, the average with alpha 0, B.
    8, 0, 8, 0, 4, 4, 4, 4, 4, 4, 0, 0, 0, 8, 0, 8,
};

namespace {

// Each channel through the table that widens its field's bit count to 8.
int Widen(const ChannelField& field, unsigned color)
{
    const unsigned value = field.Get(color);
    switch (field.bits) {
    case 3: return BITSCALE_3_TO_8[value];
    case 4: return BITSCALE_4_TO_8[value];
    default: return BITSCALE_5_TO_8[value];
    }
}

ColorRgb<int> WidenRgb(const ColorFields& fields, unsigned color)
{
    return ColorRgb<int>(Widen(fields.red, color), Widen(fields.green, color), Widen(fields.blue, color));
}

int WidenAlpha(const ColorFields& fields, unsigned color)
{
    // Tested first because a field of 0 bits always reads as 0, which would not give full alpha.
    return fields.alpha.bits == 0 ? 255 : Widen(fields.alpha, color);
}

// Colour A rounds down, colour B up: the FLOOR and CEIL tables of each width.
const unsigned char* Quantiser(unsigned bits, bool up)
{
    switch (bits) {
    case 3: return up ? BITSCALE_8_TO_3_CEIL : BITSCALE_8_TO_3_FLOOR;
    case 4: return up ? BITSCALE_8_TO_4_CEIL : BITSCALE_8_TO_4_FLOOR;
    default: return up ? BITSCALE_8_TO_5_CEIL : BITSCALE_8_TO_5_FLOOR;
    }
}

unsigned QuantiseRgb(const ColorFields& fields, const ColorRgb<unsigned char>& c, bool up)
{
    // Tables are picked per channel as widths differ within one colour: opaque A has 5 bits of red
    // but 4 of blue.
    return fields.red.Put(Quantiser(fields.red.bits, up)[c.r]) | fields.green.Put(Quantiser(fields.green.bits, up)[c.g]) |
           fields.blue.Put(Quantiser(fields.blue.bits, up)[c.b]);
}

const ColorFields& FieldsA(bool opaque)
{
    return opaque ? COLOR_A_OPAQUE : COLOR_A_TRANSLUCENT;
}

const ColorFields& FieldsB(bool opaque)
{
    return opaque ? COLOR_B_OPAQUE : COLOR_B_TRANSLUCENT;
}

// A translucent colour whose alpha quantises to the top value is stored opaque.
constexpr unsigned TOP_TRANSLUCENT_ALPHA = 7;

}  // namespace

ColorRgb<int> PvrTcPacket::GetColorRgbA() const
{
    return WidenRgb(FieldsA(GetOpaqueA() != 0), GetColorABits());
}

ColorRgb<int> PvrTcPacket::GetColorRgbB() const
{
    return WidenRgb(FieldsB(GetOpaqueB() != 0), GetColorBBits());
}

ColorRgba<int> PvrTcPacket::GetColorRgbaA() const
{
    const ColorRgb<int> rgb = GetColorRgbA();
    return ColorRgba<int>(rgb.r, rgb.g, rgb.b, WidenAlpha(FieldsA(GetOpaqueA() != 0), GetColorABits()));
}

ColorRgba<int> PvrTcPacket::GetColorRgbaB() const
{
    const ColorRgb<int> rgb = GetColorRgbB();
    return ColorRgba<int>(rgb.r, rgb.g, rgb.b, WidenAlpha(FieldsB(GetOpaqueB() != 0), GetColorBBits()));
}

void PvrTcPacket::SetColorA(const ColorRgb<unsigned char>& c)
{
    SetColorABits(QuantiseRgb(COLOR_A_OPAQUE, c, false));
    SetOpaqueA(1);
}

void PvrTcPacket::SetColorB(const ColorRgb<unsigned char>& c)
{
    SetColorBBits(QuantiseRgb(COLOR_B_OPAQUE, c, true));
    SetOpaqueB(1);
}

void PvrTcPacket::SetColorA(const ColorRgba<unsigned char>& c)
{
    const unsigned a = BITSCALE_8_TO_3_FLOOR[c.a];
    if (a == TOP_TRANSLUCENT_ALPHA) {
        // The cast selects the RGB overload; without it this method would call itself endlessly.
        SetColorA(static_cast<const ColorRgb<unsigned char>&>(c));
        return;
    }
    SetColorABits(COLOR_A_TRANSLUCENT.alpha.Put(a) | QuantiseRgb(COLOR_A_TRANSLUCENT, c, false));
    // Must match the layout just written: alpha 3 sits at bit 11 as 0x1800, which the opaque
    // layout would read as red 12.
    SetOpaqueA(0);
}

void PvrTcPacket::SetColorB(const ColorRgba<unsigned char>& c)
{
    // Rounding up lets an alpha below 255 reach 7, so B can become opaque where A, given the same
    // alpha, stays translucent.
    const unsigned a = BITSCALE_8_TO_3_CEIL[c.a];
    if (a == TOP_TRANSLUCENT_ALPHA) {
        SetColorB(static_cast<const ColorRgb<unsigned char>&>(c));
        return;
    }
    SetColorBBits(COLOR_B_TRANSLUCENT.alpha.Put(a) | QuantiseRgb(COLOR_B_TRANSLUCENT, c, true));
    SetOpaqueB(0);
}

}  // namespace Ostrel
