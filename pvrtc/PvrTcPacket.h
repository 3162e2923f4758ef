#pragma once

#include <cstdint>

#include "pvrtc/ColorRgba.h"

namespace Ostrel {

// One 64-bit PVRTC packet, viewed in place over PVRTC data. Read as a
// little-endian 64-bit value P:
//
//   bits  0-31  modulation    2 bits per pixel at 4 bpp (pixel (px, py) at 2 * (4 * py + px))
//   bit   32    punchThrough  0 standard, 1 punch-through modulation
//   bits 33-46  colorA        RGB 5:5:4 when opaqueA, else ARGB 3:4:4:3
//   bit   47    opaqueA
//   bits 48-62  colorB        RGB 5:5:5 when opaqueB, else ARGB 3:4:4:4
//   bit   63    opaqueB
//
// The two 32-bit words are little-endian host words, and the fields of the
// second are reached through shifts and masks, never through bit-fields, so
// the byte layout does not depend on the compiler.
struct PvrTcPacket {
    std::uint32_t modulation;
    std::uint32_t colorData;  // punchThrough, colorA, opaqueA, colorB, opaqueB

    // Field positions inside colorData.
    static constexpr unsigned PUNCH_THROUGH_SHIFT = 0;
    static constexpr unsigned COLOR_A_SHIFT = 1;
    static constexpr unsigned COLOR_A_BITS = 14;
    static constexpr unsigned OPAQUE_A_SHIFT = 15;
    static constexpr unsigned COLOR_B_SHIFT = 16;
    static constexpr unsigned COLOR_B_BITS = 15;
    static constexpr unsigned OPAQUE_B_SHIFT = 31;

    static constexpr std::uint32_t COLOR_A_MASK = (1u << COLOR_A_BITS) - 1;
    static constexpr std::uint32_t COLOR_B_MASK = (1u << COLOR_B_BITS) - 1;

    // Upscaling weights: row 4 * py + px weighs the packets at (x0, y0),
    // (x1, y0), (x0, y1), (x1, y1); every row sums to 16.
    static const unsigned char BILINEAR_FACTORS[16][4];

    // Modulation weights at byte offset 16 * punchThrough + 4 * value:
    // A colour, B colour, A alpha, B alpha; in eighths.
    static const unsigned char WEIGHTS[32];

    unsigned GetPunchThrough() const { return (colorData >> PUNCH_THROUGH_SHIFT) & 1u; }
    unsigned GetColorABits() const { return (colorData >> COLOR_A_SHIFT) & COLOR_A_MASK; }
    unsigned GetOpaqueA() const { return (colorData >> OPAQUE_A_SHIFT) & 1u; }
    unsigned GetColorBBits() const { return (colorData >> COLOR_B_SHIFT) & COLOR_B_MASK; }
    unsigned GetOpaqueB() const { return (colorData >> OPAQUE_B_SHIFT) & 1u; }

    void SetPunchThrough(unsigned value) { SetField(PUNCH_THROUGH_SHIFT, 1u, value); }
    void SetColorABits(unsigned value) { SetField(COLOR_A_SHIFT, COLOR_A_MASK, value); }
    void SetOpaqueA(unsigned value) { SetField(OPAQUE_A_SHIFT, 1u, value); }
    void SetColorBBits(unsigned value) { SetField(COLOR_B_SHIFT, COLOR_B_MASK, value); }
    void SetOpaqueB(unsigned value) { SetField(OPAQUE_B_SHIFT, 1u, value); }

    // Endpoint colours widened to 8 bits per channel.
    ColorRgb<int> GetColorRgbA() const;
    ColorRgb<int> GetColorRgbB() const;
    ColorRgba<int> GetColorRgbaA() const;
    ColorRgba<int> GetColorRgbaB() const;

    // Colour A is quantised down (FLOOR tables), colour B up (CEIL tables).
    // Each setter replaces only its colour field and opaque flag.
    void SetColorA(const ColorRgb<unsigned char>& c);
    void SetColorB(const ColorRgb<unsigned char>& c);
    void SetColorA(const ColorRgba<unsigned char>& c);
    void SetColorB(const ColorRgba<unsigned char>& c);

private:
    void SetField(unsigned shift, std::uint32_t mask, unsigned value)
    {
        colorData = (colorData & ~(mask << shift)) | ((static_cast<std::uint32_t>(value) & mask) << shift);
    }
};

static_assert(sizeof(PvrTcPacket) == 8, "a PVRTC packet is 64 bits");

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "PvrTcPacket views PVRTC data as little-endian 32-bit words");
#endif

}  // namespace Ostrel
