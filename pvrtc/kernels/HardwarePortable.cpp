// The hardware decoder's kernels in plain C++ (HardwareKernels.h): what runs
// where no vector instruction set is known, and the model that the vector
// kernels follow.

#include "pvrtc/format/ColorFields.h"
#include "pvrtc/kernels/HardwareKernels.h"

namespace Ostrel {
namespace Internal {

namespace {

// The bits of a word's colour half (the word >> 32).
constexpr unsigned MODE_BIT = 1u;
constexpr unsigned COLOR_A_SHIFT = 1;
constexpr unsigned COLOR_B_SHIFT = 16;
constexpr unsigned OPAQUE_A_BIT = 1u << 15;
constexpr unsigned OPAQUE_B_BIT = 1u << 31;

// A channel field widened to 5 bits by repeating its top bits below it (the
// 3 and 4-bit colour fields), or, for alpha, to 4 bits doubled: a 3-bit
// alpha a is a << 1 at 4 bits, opaque alpha 15; doubled 4a and 30.
unsigned WidenColor(const Data::ChannelField& field, unsigned color)
{
    const unsigned c = field.Get(color);
    switch (field.bits) {
        case 3: return c << 2 | c >> 1;
        case 4: return c << 1 | c >> 3;
        default: return c;
    }
}

unsigned WidenAlpha(const Data::ChannelField& field, unsigned color)
{
    return field.bits == 0 ? 30 : field.Get(color) << 2;
}

// Lanes c = 0, 1, 2, 3 of one colour: the colour channels in output order,
// then alpha.
void WidenInto(const Data::ColorFields& fields, unsigned color, bool redFirst, std::uint16_t* lanes)
{
    const unsigned r = WidenColor(fields.red, color);
    const unsigned g = WidenColor(fields.green, color);
    const unsigned b = WidenColor(fields.blue, color);
    lanes[0] = static_cast<std::uint16_t>(redFirst ? r : b);
    lanes[2] = static_cast<std::uint16_t>(g);
    lanes[4] = static_cast<std::uint16_t>(redFirst ? b : r);
    lanes[6] = static_cast<std::uint16_t>(WidenAlpha(fields.alpha, color));
}

// 2 bpp, M = 1: the weights of the 2-bit values, and of the pixels that hold
// one bit (the top one of their two).
constexpr unsigned char STORED_2BPP[4] = {0, 3, 5, 8};
constexpr unsigned char ONE_BIT_2BPP[4] = {0, 0, 8, 8};

void Upscale(const HardwareColors* colors, int count, std::uint16_t* row, int bw)
{
    const int half = bw / 2;
    for (int i = 0; i < count; ++i) {
        for (int px = 0; px < bw; ++px, row += HW_LANES) {
            // Columns left of the word's middle lie between the word on the
            // left and this one, the others between this one and the next.
            const HardwareColors& first = colors[i + (px < half ? 0 : 1)];
            const HardwareColors& second = (&first)[1];
            const int xr = px < half ? px + half : px - half;
            for (int k = 0; k < HW_LANES; ++k) {
                row[k] = static_cast<std::uint16_t>((bw - xr) * first.lanes[k] + xr * second.lanes[k]);
            }
        }
    }
}

void Upscale4(const HardwareColors* colors, int count, std::uint16_t* row)
{
    Upscale(colors, count, row, 4);
}

void Upscale2(const HardwareColors* colors, int count, std::uint16_t* row)
{
    Upscale(colors, count, row, 8);
}

void Weights2(const unsigned char* row, const unsigned char* up, const unsigned char* down, int pixels,
              std::uint32_t* weights)
{
    for (int i = 0; i < pixels; ++i) {
        unsigned w = row[i];
        if (w == HW_MEAN_OF_FOUR) w = (row[i - 1] + row[i + 1] + up[i] + down[i] + 2) >> 2;
        if (w == HW_MEAN_VERTICAL) w = (up[i] + down[i] + 1) >> 1;
        if (w == HW_MEAN_HORIZONTAL) w = (row[i - 1] + row[i + 1] + 1) >> 1;
        weights[i] = HardwareWeightEntry(w);
    }
}

// Shifts that turn a colour on the scale of 16 (4 bpp) or 32 (2 bpp) into 8
// bits: (C >> first) + (C >> second) for red, green and blue; alpha, doubled,
// as (D >> first) + (2 D >> second).
template <int Bpp>
struct ToEightBits {
    static constexpr int first = Bpp == 4 ? 1 : 2;
    static constexpr int second = Bpp == 4 ? 6 : 7;
};

template <int Bpp, int BytesPerPixel>
void Blend(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const std::uint32_t* weights,
           int pixels, unsigned char* out)
{
    using Shifts = ToEightBits<Bpp>;
    for (int i = 0; i < pixels; ++i, first += HW_LANES, second += HW_LANES, out += BytesPerPixel) {
        unsigned eight[HW_LANES];
        for (int k = 0; k < HW_LANES; ++k) {
            const unsigned c = w0 * first[k] + w1 * second[k];
            const unsigned e = k < 6 ? c : 2 * c;
            eight[k] = (c >> Shifts::first) + (e >> Shifts::second);
        }
        const std::uint32_t entry = weights[i];
        const unsigned wa = entry & 0xFF;
        const unsigned wb = (entry >> 8) & 0xFF;
        for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((eight[2 * c] * wa + eight[2 * c + 1] * wb) >> 3);
        if (BytesPerPixel == 4) {
            out[3] = static_cast<unsigned char>((eight[6] * ((entry >> 16) & 0xFF) + eight[7] * (entry >> 24)) >> 3);
        }
    }
}

const HardwareKernels PORTABLE = {
    "portable",
    ExpandHardwarePortable,
    {Upscale4, Upscale2},
    Weights4BppPortable,
    Raw2BppPortable,
    Weights2,
    {{Blend<4, 3>, Blend<4, 4>}, {Blend<2, 3>, Blend<2, 4>}},
};

constexpr Raw2BppMasks MasksOf(int kind)
{
    Raw2BppMasks m = {};
    const unsigned char codes[4] = {0, HW_MEAN_OF_FOUR, HW_MEAN_VERTICAL, HW_MEAN_HORIZONTAL};
    for (int k = 0; k < 32; ++k) {
        const int lx = k % 8;
        const int ly = k / 8;
        if (kind == 0) {
            m.low[k] = static_cast<unsigned char>(1 << lx);
            m.lowWeight[k] = 8;
        } else if ((lx + ly) % 2 != 0) {
            m.code[k] = codes[kind];
        } else if ((lx == 0 && ly == 0) || (lx == 4 && ly == 2 && kind != 1)) {
            // The flag bits 0 and 20: only the bit above counts, as a weight 8.
            m.high[k] = static_cast<unsigned char>(2 << (lx & 6));
            m.highWeight[k] = 8;
        } else {
            // Bits 2j and 2j + 1 of the byte, j = lx / 2: weights 0, 3, 5, 8.
            m.low[k] = static_cast<unsigned char>(1 << (lx & 6));
            m.high[k] = static_cast<unsigned char>(2 << (lx & 6));
            m.lowWeight[k] = 3;
            m.highWeight[k] = 5;
        }
    }
    return m;
}

}  // namespace

const std::uint32_t HW_ENTRIES_4BPP[2][4] = {
    {HardwareWeightEntry(0), HardwareWeightEntry(3), HardwareWeightEntry(5), HardwareWeightEntry(8)},
    {HardwareWeightEntry(0), HardwareWeightEntry(4), HW_PUNCH_THROUGH_ENTRY, HardwareWeightEntry(8)},
};

const Raw2BppMasks HW_RAW_MASKS[4] = {MasksOf(0), MasksOf(1), MasksOf(2), MasksOf(3)};

void ExpandHardwarePortable(const std::uint64_t* words, int count, bool redFirst, HardwareColors* colors)
{
    using namespace Data;
    for (int i = 0; i < count; ++i) {
        const unsigned color = static_cast<unsigned>(words[i] >> 32);
        const unsigned a = color >> COLOR_A_SHIFT;
        const unsigned b = color >> COLOR_B_SHIFT;
        WidenInto(color & OPAQUE_A_BIT ? COLOR_A_OPAQUE : COLOR_A_TRANSLUCENT, a, redFirst, colors[i].lanes);
        WidenInto(color & OPAQUE_B_BIT ? COLOR_B_OPAQUE : COLOR_B_TRANSLUCENT, b, redFirst, colors[i].lanes + 1);
    }
}

void Weights4BppPortable(const std::uint64_t* words, int count, std::uint32_t* weights, std::ptrdiff_t rowEntries)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t modulation = static_cast<std::uint32_t>(words[i]);
        const std::uint32_t* entries = HW_ENTRIES_4BPP[(words[i] >> 32) & MODE_BIT];
        for (int r = 0; r < 4; ++r) {
            for (int px = 0; px < 4; ++px) {
                weights[r * rowEntries + 4 * i + px] = entries[(modulation >> (2 * (4 * r + px))) & 3];
            }
        }
    }
}

void Raw2BppPortable(const std::uint64_t* words, int count, unsigned char* raw, std::ptrdiff_t rowBytes)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t modulation = static_cast<std::uint32_t>(words[i]);
        const bool interpolated = ((words[i] >> 32) & MODE_BIT) != 0;
        // Bit 0 of an M = 1 word: 0 for the mean of four neighbours, else bit
        // 20 picks vertical (1) or horizontal (0) neighbours.
        const unsigned char mean = (modulation & 1) == 0  ? HW_MEAN_OF_FOUR
                                   : (modulation >> 20) & 1 ? HW_MEAN_VERTICAL
                                                            : HW_MEAN_HORIZONTAL;
        for (int ly = 0; ly < 4; ++ly) {
            unsigned char* out = raw + ly * rowBytes + 8 * i;
            for (int lx = 0; lx < 8; ++lx) {
                if (!interpolated) {
                    out[lx] = (modulation >> (8 * ly + lx)) & 1 ? 8 : 0;
                } else if ((lx + ly) % 2 != 0) {
                    out[lx] = mean;
                } else {
                    const unsigned value = (modulation >> (2 * (4 * ly + lx / 2))) & 3;
                    // Bit 0, and bit 20 when bit 0 is 1, are flags: pixel (0, 0)
                    // and then pixel (4, 2) keep only the bit above.
                    const bool oneBit = (lx == 0 && ly == 0) || (lx == 4 && ly == 2 && (modulation & 1) != 0);
                    out[lx] = oneBit ? ONE_BIT_2BPP[value] : STORED_2BPP[value];
                }
            }
        }
    }
}

const HardwareKernels& PortableHardwareKernels()
{
    return PORTABLE;
}

}  // namespace Internal
}  // namespace Ostrel
