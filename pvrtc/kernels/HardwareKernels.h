#pragma once

// Internal to the codec: the inner loops of the hardware decoder
// (pvrtc/hardware/), a kernel set of its own beside the exact codec's
// (Kernels.h), chosen the same way.
//
// The driver sees the level as strips of up to HW_STRIP_PIXELS pixel columns
// (HW_STRIP_PIXELS / bw words, bw the word width: 4 at 4 bpp, 8 at 2 bpp).
// For each word row of a strip it keeps:
//
// - an upscaled row: for each pixel column x of the strip, colours A and B
//   mixed along the row between the two words whose colours lie left and
//   right of the column, weights (bw - xr) and xr, as HW_LANES 16-bit lanes
//
//     row[8 * x + 2 * c]      colour A, channel c
//     row[8 * x + 2 * c + 1]  colour B, channel c
//
//   channels c = 0, 1, 2 the output's colour channels in its order (blue,
//   green, red or red, green, blue) at 5 bits, c = 3 alpha at 4 bits doubled
//   (so that it too counts 0 to 30); on a scale of bw;
//
// - at 2 bpp, its raw modulation rows (raw2), from which each pixel row's
//   weights follow with those of the rows above and below (weights2);
//
// and for the word row being decoded, the pixels' modulation weights: one
// 32-bit entry a pixel, bytes (8 - w, w, 8 - wa, wa) with w the weight out of
// 8 of colour B and wa that of alpha: wa = w, but both alpha bytes 0 where
// the pixel is punched through (alpha 0).
//
// A pixel row of the word row mixes two upscaled rows (the word row above and
// its own for pixel rows 0 and 1, its own and the one below for rows 2 and 3)
// with weights that sum to 4: colours on a scale of 4 bw, which one pair of
// shifts turns into 8 bits, as the rules say. Then each channel is
// (A8 (8 - w) + B8 w) >> 3.
//
// Every set gives the same bytes; the portable one runs anywhere and is the
// model that the vector sets follow.

#include <cstddef>
#include <cstdint>

namespace Ostrel {
namespace Internal {

// Pixel columns of a strip: three upscaled rows of it (12 KiB) and its
// weights (4 KiB) stay in the first-level cache.
constexpr int HW_STRIP_PIXELS = 256;

// 16-bit lanes of one pixel column of an upscaled row, and of one word's colours.
constexpr int HW_LANES = 8;

// Colours A and B of one word at 5 bits a channel (alpha 4 bits, doubled),
// lanes as in an upscaled row.
struct HardwareColors {
    std::uint16_t lanes[HW_LANES];
};

static_assert(sizeof(HardwareColors) == 16, "colours are loaded as one 16-byte vector");

// Codes in the raw 2 bpp modulation rows (raw2): at a pixel whose weight
// is the mean of its neighbours', which mean.
constexpr unsigned char HW_MEAN_OF_FOUR = 0x40;
constexpr unsigned char HW_MEAN_VERTICAL = 0x20;
constexpr unsigned char HW_MEAN_HORIZONTAL = 0x10;

// A pixel's weight entry for weight w out of 8, and that of a punched-through
// pixel (half of each colour, no alpha).
constexpr std::uint32_t HardwareWeightEntry(unsigned w)
{
    return (8 - w) | w << 8 | (8 - w) << 16 | w << 24;
}
constexpr std::uint32_t HW_PUNCH_THROUGH_ENTRY = 4 | 4 << 8;

// 4 bpp: the entries of the 2-bit values of a word with M = 0 and M = 1.
extern const std::uint32_t HW_ENTRIES_4BPP[2][4];

// For the vector kernels, the raw 2 bpp modulation of one word as byte
// compares: byte k = 8 ly + lx of a word's 32 (pixel (lx, ly)) is
// lowWeight[k] where the modulation's byte ly has all the bits of low[k],
// plus highWeight[k] where it has those of high[k], plus code[k]. One set a
// kind of word (Raw2BppKind).
struct Raw2BppMasks {
    unsigned char low[32];
    unsigned char high[32];
    unsigned char lowWeight[32];
    unsigned char highWeight[32];
    unsigned char code[32];
};

extern const Raw2BppMasks HW_RAW_MASKS[4];

// Kinds of 2 bpp word: 0 for M = 0; for M = 1, 1 with the mean of four
// neighbours (bit 0 clear), 2 of the vertical ones (bits 0 and 20 set), 3 of
// the horizontal ones (bit 0 set, bit 20 clear).
inline int Raw2BppKind(std::uint64_t word)
{
    if (((word >> 32) & 1) == 0) return 0;
    if ((word & 1) == 0) return 1;
    return (word >> 20) & 1 ? 2 : 3;
}

struct HardwareKernels {
    const char* name;

    // Colours of `count` words (64-bit, little-endian values) in the lane
    // order of the output: blue first, or red first when redFirst.
    void (*expand)(const std::uint64_t* words, int count, bool redFirst, HardwareColors* colors);

    // Upscaled row of `count` words from their colours and those of the word
    // before and after them (colors[0] is the word left of the first):
    // count * bw pixel columns. Index 0: 4 bpp, 1: 2 bpp.
    void (*upscale[2])(const HardwareColors* colors, int count, std::uint16_t* row);

    // 4 bpp weights of `count` words: pixel row r (0 to 3) of the words at
    // weights + r * rowEntries, 4 entries a word.
    void (*weights4)(const std::uint64_t* words, int count, std::uint32_t* weights, std::ptrdiff_t rowEntries);

    // The raw 2 bpp modulation of `count` words, one byte a pixel, pixel row
    // r (0 to 3) at raw + r * rowBytes, 8 bytes a word: the weight that a
    // pixel stores where it stores one (an M = 0 word's bit as 0 or 8, the
    // 2-bit values of an M = 1 word's pixels with lx + ly even), and at the
    // other pixels of an M = 1 word the code of the mean that gives theirs
    // (HW_MEAN_*).
    void (*raw2)(const std::uint64_t* words, int count, unsigned char* raw, std::ptrdiff_t rowBytes);

    // 2 bpp weights of `pixels` pixels of one pixel row from the raw rows:
    // row the pixel row's own raw row, up and down the rows above and below
    // it; each starts at the row's first pixel and holds one more pixel before
    // it and one after. Every pixel's weight is its raw byte, or where that is
    // a code, the mean it names of the raw bytes left, right, above and below.
    void (*weights2)(const unsigned char* row, const unsigned char* up, const unsigned char* down, int pixels,
                     std::uint32_t* weights);

    // `pixels` pixels of one pixel row from the two upscaled rows that it
    // mixes, with weights w0 and w1 (w0 + w1 = 4), and its weights; 3 or 4
    // bytes a pixel (index 0: 3, 1: 4; 3-byte pixels drop alpha). Writes
    // exactly pixels * bytes. Index [bpp][bytes], bpp 0: 4 bpp, 1: 2 bpp.
    void (*blend[2][2])(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                        const std::uint32_t* weights, int pixels, unsigned char* out);
};

// The portable loops, and the SSE2 and AVX2 sets (null where the build or the
// processor does not have the instructions).
const HardwareKernels& PortableHardwareKernels();
const HardwareKernels* Sse2HardwareKernels();
const HardwareKernels* Avx2HardwareKernels();

// The widest set this processor runs.
const HardwareKernels& BestHardwareKernels();

// The portable colour expansion and raw 2 bpp modulation, which the vector
// sets use as well.
void ExpandHardwarePortable(const std::uint64_t* words, int count, bool redFirst, HardwareColors* colors);
void Raw2BppPortable(const std::uint64_t* words, int count, unsigned char* raw, std::ptrdiff_t rowBytes);
void Weights4BppPortable(const std::uint64_t* words, int count, std::uint32_t* weights, std::ptrdiff_t rowEntries);

}  // namespace Internal
}  // namespace Ostrel
