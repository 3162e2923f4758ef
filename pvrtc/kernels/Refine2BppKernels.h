#pragma once

// Internal to the optimising encoders: the inner loops of the 2 bpp refining
// search (pvrtc/optimize/Refine2Bpp.cpp), a kernel set of its own chosen as
// the others are (Kernels.h). Every set runs the same loops
// (Refine2BppLoops.h), compiled for its instructions, and gives the same
// results: integer sums, and least errors in float lanes that are exact
// for integers below 2^24.
//
// A word's reached pixels lie in REACH_LANES_2BPP lanes: first those whose
// weight follows the word's modulation (dependent), up to dependentEnd (a
// multiple of 8); the held pixels, which keep their weight, from heldFirst
// to the end. Each table of errors has a row of lanes for every weight 0 to
// 8; the held pixels' errors are in row 0, at their own weight.

#include <cstdint>

#include "pvrtc/optimize/Weights2Bpp.h"

namespace Ostrel {
namespace Internal {

using RefineErrors2Bpp = std::int32_t[9][Optimize::REACH_LANES_2BPP];

// One channel of a word's reached pixels.
struct RefineChannel2Bpp {
    const std::int16_t* sumA;    // colour A on the pixel's scale before its shares of the word's own
    const std::int16_t* sumB;    // colour B likewise
    const std::int16_t* share;   // the word's own share of the pixel's colours
    const std::int16_t* target;  // the picture's value
    const std::int16_t* heldWeight;  // the held pixels' weights
    int dependentEnd;
    int heldFirst;
};

// What the bound of a move reads off its errors: the held pixels' error,
// the filled pixels' around at their least over the weights they can reach
// (`around`), and of the word's own pixels the error of mode 0 (each at 0 or
// 8, `direct`) and each at its least over the weights it can take in mode 1
// (`filled`).
struct RefineBound2Bpp {
    std::int32_t held;
    std::int32_t around;
    std::int32_t direct;
    std::int32_t filled;
};

struct RefineKernels2Bpp {
    const char* name;

    // out = base plus channel ch's errors with the word's colours moved by
    // deltaA and deltaB levels of their channel (on the pixels' scale, by
    // their shares).
    void (*channelErrors)(const RefineChannel2Bpp& ch, int deltaA, int deltaB, const RefineErrors2Bpp& base,
                          RefineErrors2Bpp& out);

    // The bound's parts from the errors summed over the channels; unreached
    // adds to each weight a pixel cannot take in mode 1 (or, around, reach).
    RefineBound2Bpp (*bound)(const RefineErrors2Bpp& sum, const RefineErrors2Bpp& unreached, int blockPixels,
                             int dependentEnd, int heldFirst);
};

// The portable loops, compiled for the build's own instructions.
const RefineKernels2Bpp& PortableRefineKernels2Bpp();

// The same loops in AVX2; null where the build or the processor does not
// have the instructions.
const RefineKernels2Bpp* Avx2RefineKernels2Bpp();

// The widest set this processor runs.
const RefineKernels2Bpp& BestRefineKernels2Bpp();

}  // namespace Internal
}  // namespace Ostrel
