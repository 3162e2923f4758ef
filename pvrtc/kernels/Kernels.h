#pragma once

// Internal to the codec: the inner loops of the encoders and the decoder.
//
// Both colour passes see the picture as strips of up to STRIP_BLOCKS block
// columns. For each packet row of a strip the driver expands colours A and B
// of the strip's packets (and of the one packet beyond each end) to 8 bits a
// channel once, and an "upscaled row" keeps them blended along the row for
// the 4 pixel columns of every block:
//
//   row[32 * i + 4 * px + c]       colour A, channel c (b, g, r, a), column px of block i
//   row[32 * i + 16 + 4 * px + c]  colour B, likewise
//
// on a scale of 4. A pixel's endpoint colour is then the mix of two such rows
// (the block row above and its own for pixel rows 0 and 1, its own and the one
// below for pixel rows 2 and 3) on a scale of 16: exactly the weighted sum of
// the four neighbouring packets' colours, because each row of BILINEAR_FACTORS
// is the product of a horizontal and a vertical pair of weights.
//
// A kernel set holds every loop in one instruction set; the portable set runs
// anywhere, the others only where the processor has their instructions.

#include <cstddef>
#include <cstdint>

#include "pvrtc/PvrTcPacket.h"

namespace Ostrel {
namespace Internal {

// Block columns per strip: keeps three upscaled rows (12 KiB) in the first-level cache.
constexpr int STRIP_BLOCKS = 64;

// Values of one upscaled row per block, and of a strip.
constexpr int ROW_VALUES = 32;
constexpr int STRIP_ROW_VALUES = STRIP_BLOCKS * ROW_VALUES;

// Colours A and B of one packet widened to 8 bits, channels b, g, r, a
// (alpha 0 where only colour counts).
struct Endpoints {
    std::uint16_t a[4];
    std::uint16_t b[4];
};

static_assert(sizeof(Endpoints) == 16, "endpoints are loaded as one 16-byte vector");

// Weight of the packet column x0 (i = 0) or x0 + 1 (i = 1) for pixel column px,
// and of the packet row y0 (j = 0) or y0 + 1 (j = 1) for pixel row py; each
// pair sums to 4. Pixel row 2 weighs only y0 and pixel column 2 only x0.
inline int HorizontalWeight(int px, int i)
{
    return PvrTcPacket::BILINEAR_FACTORS[8 + px][i] >> 2;
}
inline int VerticalWeight(int py, int j)
{
    return PvrTcPacket::BILINEAR_FACTORS[4 * py + 2][2 * j] >> 2;
}

// The upscaled rows around one block row: the packet row above, its own, below.
struct RowWindow {
    const std::uint16_t* above;
    const std::uint16_t* own;
    const std::uint16_t* below;
};

struct Kernels {
    const char* name;

    // Per-channel minimum and maximum of each of `count` blocks whose pixels
    // start at `pixels` (the top-left pixel of the first block), `stride`
    // bytes a pixel row; b, g, r, a in the bytes of each result, alpha 0 for
    // pictures of 3 bytes a pixel. Index 0: 3 bytes a pixel, 1: 4 bytes.
    // Pixels are read in whole vectors wherever that stays before `end`, the
    // end of the picture.
    void (*bounds[2])(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* end,
                      std::uint32_t* minimum, std::uint32_t* maximum);

    // Colours A and B of `count` packets, given their colour words (the
    // packets' second 32-bit words), widened to 8 bits a channel with alpha
    // (the values of GetColorRgbaA and GetColorRgbaB) or without (those of
    // GetColorRgbA and GetColorRgbB, alpha 0).
    void (*widen)(const std::uint32_t* colorData, int count, bool withAlpha, Endpoints* endpoints);

    // Upscaled row of `count` blocks from the count + 2 endpoints around
    // them (endpoints[0] is the packet left of the first block).
    void (*upscale)(const Endpoints* endpoints, int count, std::uint16_t* row);

    // Modulation words of `count` blocks of one block row (index as for bounds).
    void (*modulate[2])(const RowWindow& window, const unsigned char* pixels, std::ptrdiff_t stride, int count,
                        const unsigned char* end, std::uint32_t* modulation);

    // Pixels of `count` blocks of one block row from their packets
    // (index 0: 3 bytes a pixel, 1: 4 bytes). Nothing outside these blocks'
    // pixels is written, though a block's stores may run over the first
    // pixel of the next block of the run before that block is written.
    void (*decode[2])(const RowWindow& window, const PvrTcPacket* packets, int count, unsigned char* pixels,
                      std::ptrdiff_t stride);

    // Modulation words of alpha-only blocks: 8 x 4 pixels, 1 bit each (alpha
    // >> 7), or 4 x 4 pixels with 2 bits each, the number of the three
    // thresholds that the alpha reaches.
    void (*alpha2)(const unsigned char* pixels, std::ptrdiff_t stride, int count, std::uint32_t* modulation);
    void (*alpha4)(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* thresholds,
                   std::uint32_t* modulation);
};

// The portable loops.
const Kernels& PortableKernels();

// The portable widening of colour words, which the SSE2 set uses as well.
void WidenPortable(const std::uint32_t* colorData, int count, bool withAlpha, Endpoints* endpoints);

// SSE2 (x86-64 baseline) and AVX2 sets; null where the build or the processor
// does not have the instructions.
const Kernels* Sse2Kernels();
const Kernels* Avx2Kernels();

// The widest set this processor runs.
const Kernels& BestKernels();

}  // namespace Internal
}  // namespace Ostrel
