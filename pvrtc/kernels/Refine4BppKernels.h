#pragma once

// Internal to the codec: the inner loops of the refining search of opaque
// 4 bpp words (pvrtc/optimize/Refine.cpp), a kernel set of its own chosen
// the same way as the others. Each loop runs over the pixels one word's
// colours reach, held as rows of REFINE_PIXELS lanes: the word's own 4 x 4
// pixels first, then the other 33 of the 7 x 7 and lanes of padding that
// decode to 0 against a target of 0.
//
// Errors are squared differences of one channel held as floats, and their
// sums are taken in float lanes: every value and partial sum is an integer
// below 2^24 (REFINE_PIXELS pixels of 3 x 255^2 at most), so each sum is
// exact in any order, and every set gives the same results. The portable
// set runs anywhere and is the model that the vector sets follow.

#include <cstdint>

namespace Ostrel {
namespace Internal {

// Lanes of a row: the 49 pixels a 4 bpp word's colours reach, padded to a
// multiple of 8.
constexpr int REFINE_PIXELS = 56;
// Lanes of the word's own block, at the start of each row.
constexpr int REFINE_OWN_PIXELS = 16;
// The codes' weights a row of errors is held for: 0, 3, 4, 5 and 8 (the
// middle three as the weight of colour B, 8 - w that of A).
constexpr int REFINE_CODE_WEIGHTS = 5;

// Rows of one channel's errors at the five weights.
using RefineRows = const float* [REFINE_CODE_WEIGHTS];

struct RefineKernels {
    const char* name;

    // One end (colour A or B) of a channel moved by `delta` levels: each
    // pixel's decoded end, the 8-bit value of sum + share * delta (sums and
    // shares on the 4 bpp colour scale, 16-bit), and its squared error
    // against the target.
    void (*ends)(const std::int16_t* sum, const std::int16_t* share, int delta, const std::int16_t* target,
                 std::int16_t* end, float* error);

    // Each pixel's squared error at the middle weights: out[w - 1] with w
    // 1, 2, 3 for B's weights 3, 4, 5, the decoded value
    // (endA (8 - weight) + endB weight) >> 3.
    void (*middle)(const std::int16_t* endA, const std::int16_t* endB, const std::int16_t* target,
                   float (*out)[REFINE_PIXELS]);

    // Over every pixel, the least at any weight of the sum of `terms` (2 or
    // 3) channels' rows, at the weights a code of its word's mode gives (0,
    // 3, 5, 8 in mode 0; 0, 4, 8 in mode 1). sums[0]: that of the pixels
    // outside the word's own block, each at its word's mode (mode1 all bits
    // set: mode 1, else none); sums[1] and sums[2]: those of the own block's
    // pixels in mode 0 and in mode 1.
    void (*least)(const RefineRows* const rows[3], int terms, const std::int32_t* mode1, float sums[3]);
};

const RefineKernels& PortableRefineKernels();
// Null where the build or the processor does not have the instructions.
const RefineKernels* Sse2RefineKernels();
const RefineKernels* Avx2RefineKernels();
// The widest set this processor runs.
const RefineKernels& BestRefineKernels();

}  // namespace Internal
}  // namespace Ostrel
