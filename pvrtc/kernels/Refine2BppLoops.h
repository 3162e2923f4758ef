#pragma once

// Internal to the 2 bpp refining search's kernel sets (Refine2BppKernels.h):
// the loops every set compiles, each inlined into a function of its own
// instructions.

#include <algorithm>

#include "pvrtc/kernels/Refine2BppKernels.h"
#include "pvrtc/optimize/HardwareModel.h"

namespace Ostrel {
namespace Internal {
namespace Refine2BppLoops {

// out = base plus the squares of channel ch's differences at each weight,
// its colours ending at endA and endB; base is out itself or apart from it
// (a separate loop each, so that neither checks for overlap).
template <bool IN_PLACE>
[[gnu::always_inline]] inline void AddSquares(const RefineChannel2Bpp& ch, const std::int16_t* endA,
                                              const std::int16_t* endB, const std::int32_t* __restrict base,
                                              std::int32_t* __restrict out)
{
    constexpr int N = Optimize::REACH_LANES_2BPP;
    for (int w = 0; w <= 8; ++w) {
        for (int i = 0; i < ch.dependentEnd; ++i) {
            const std::int16_t value =
                static_cast<std::int16_t>(static_cast<std::int16_t>(endA[i] * (8 - w) + endB[i] * w) >> 3);
            // A square below 2^16 (both values are 0 to 255), formed in
            // 16-bit lanes.
            const std::int16_t d = static_cast<std::int16_t>(ch.target[i] - value);
            const std::int32_t square = static_cast<std::uint16_t>(d * d);
            if (IN_PLACE) {
                out[w * N + i] += square;
            } else {
                out[w * N + i] = base[w * N + i] + square;
            }
        }
    }
    for (int i = ch.heldFirst; i < N; ++i) {
        const std::int16_t value = static_cast<std::int16_t>(
            static_cast<std::int16_t>(endA[i] * (8 - ch.heldWeight[i]) + endB[i] * ch.heldWeight[i]) >> 3);
        const std::int16_t d = static_cast<std::int16_t>(ch.target[i] - value);
        const std::int32_t square = static_cast<std::uint16_t>(d * d);
        if (IN_PLACE) {
            out[i] += square;
        } else {
            out[i] = base[i] + square;
        }
    }
}

[[gnu::always_inline]] inline void ChannelErrors(const RefineChannel2Bpp& ch, int deltaA, int deltaB,
                                                 const RefineErrors2Bpp& base, RefineErrors2Bpp& out)
{
    constexpr int N = Optimize::REACH_LANES_2BPP;
    alignas(32) std::int16_t endA[N], endB[N];
    for (int i = 0; i < N; ++i) {
        endA[i] = static_cast<std::int16_t>(
            Optimize::ColorTo8<8>(static_cast<std::int16_t>(ch.sumA[i] + ch.share[i] * deltaA)));
        endB[i] = static_cast<std::int16_t>(
            Optimize::ColorTo8<8>(static_cast<std::int16_t>(ch.sumB[i] + ch.share[i] * deltaB)));
    }
    if (&base == &out) {
        AddSquares<true>(ch, endA, endB, nullptr, out[0]);
    } else {
        AddSquares<false>(ch, endA, endB, base[0], out[0]);
    }
}

// The bound's parts, each pixel's least error taken in lanes of Least:
// float where the set has the least of four floats in one instruction but
// not of four 32-bit integers (SSE2), exact as every reached weight's error
// is an integer below 2^24 and each pixel reaches one; else 32-bit integers.
template <typename Least>
[[gnu::always_inline]] inline RefineBound2Bpp Bound(const RefineErrors2Bpp& sum, const RefineErrors2Bpp& unreached,
                                                    int blockPixels, int dependentEnd, int heldFirst)
{
    constexpr int N = Optimize::REACH_LANES_2BPP;
    RefineBound2Bpp bound{0, 0, 0, 0};
    for (int i = heldFirst; i < N; ++i) bound.held += sum[0][i];
    alignas(32) Least least[N];
    for (int i = 0; i < dependentEnd; ++i) least[i] = static_cast<Least>(sum[0][i] + unreached[0][i]);
    for (int w = 1; w <= 8; ++w) {
        for (int i = 0; i < dependentEnd; ++i) {
            least[i] = std::min(least[i], static_cast<Least>(sum[w][i] + unreached[w][i]));
        }
    }
    for (int n = blockPixels; n < dependentEnd; ++n) bound.around += static_cast<std::int32_t>(least[n]);
    for (int p = 0; p < blockPixels; ++p) {
        bound.direct += std::min(sum[0][p], sum[8][p]);
        bound.filled += static_cast<std::int32_t>(least[p]);
    }
    return bound;
}

}  // namespace Refine2BppLoops
}  // namespace Internal
}  // namespace Ostrel
