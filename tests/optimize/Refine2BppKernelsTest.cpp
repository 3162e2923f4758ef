// The 2 bpp refining search's kernel sets: every set must give the
// portable loops' errors and bounds, with its error table apart from its
// base or added to in place, for every length of the dependent pixels'
// lanes.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pvrtc/kernels/Refine2BppKernels.h"

namespace {

using namespace Ostrel::Internal;
constexpr int N = Ostrel::Internal::Optimize::REACH_LANES_2BPP;

std::vector<const RefineKernels2Bpp*> Sets()
{
    std::vector<const RefineKernels2Bpp*> sets;
    if (const RefineKernels2Bpp* avx2 = Avx2RefineKernels2Bpp()) sets.push_back(avx2);
    return sets;
}

TEST(RefineKernels, EverySetGivesThePortableErrorsAndBounds)
{
    std::mt19937 random(11);
    auto draw = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const RefineKernels2Bpp& portable = PortableRefineKernels2Bpp();
    for (const RefineKernels2Bpp* set : Sets()) {
        SCOPED_TRACE(set->name);
        for (int trial = 0; trial < 40; ++trial) {
            // The bilinear sums of 5-bit levels (weights adding up to 32),
            // the word's own share and the move, as a word's reach has them.
            std::int16_t sumA[N], sumB[N], share[N], target[N], heldWeight[N];
            for (int i = 0; i < N; ++i) {
                share[i] = static_cast<std::int16_t>(draw(0, 32));
                sumA[i] = static_cast<std::int16_t>(draw(share[i], 31 * 32 - share[i]));
                sumB[i] = static_cast<std::int16_t>(draw(share[i], 31 * 32 - share[i]));
                target[i] = static_cast<std::int16_t>(draw(0, 255));
                heldWeight[i] = static_cast<std::int16_t>(draw(0, 8));
            }
            const int dependentEnd = 8 * draw(4, N / 8);
            const int heldFirst = draw(dependentEnd, N);
            const RefineChannel2Bpp channel{sumA, sumB, share, target, heldWeight, dependentEnd, heldFirst};
            const int deltaA = draw(-1, 1), deltaB = draw(-1, 1);
            static RefineErrors2Bpp base, expected, got, inPlace, expectedInPlace, unreached;
            for (int w = 0; w <= 8; ++w) {
                for (int i = 0; i < N; ++i) {
                    base[w][i] = draw(0, 1 << 20);
                    expected[w][i] = got[w][i] = 0;
                    inPlace[w][i] = expectedInPlace[w][i] = base[w][i];
                    // Each pixel reaches weight 4 at least.
                    unreached[w][i] = w != 4 && draw(0, 2) == 0 ? 1 << 29 : 0;
                }
            }
            portable.channelErrors(channel, deltaA, deltaB, base, expected);
            set->channelErrors(channel, deltaA, deltaB, base, got);
            portable.channelErrors(channel, deltaA, deltaB, expectedInPlace, expectedInPlace);
            set->channelErrors(channel, deltaA, deltaB, inPlace, inPlace);
            for (int w = 0; w <= 8; ++w) {
                for (int i = 0; i < N; ++i) {
                    const bool written = i < dependentEnd || (w == 0 && i >= heldFirst);
                    if (!written) continue;
                    ASSERT_EQ(got[w][i], expected[w][i]) << "weight " << w << ", lane " << i;
                    ASSERT_EQ(inPlace[w][i], expectedInPlace[w][i]) << "in place, weight " << w << ", lane " << i;
                }
            }
            const int blockPixels = 32;
            const RefineBound2Bpp a = portable.bound(expected, unreached, blockPixels, dependentEnd, heldFirst);
            const RefineBound2Bpp b = set->bound(expected, unreached, blockPixels, dependentEnd, heldFirst);
            EXPECT_EQ(b.held, a.held);
            EXPECT_EQ(b.around, a.around);
            EXPECT_EQ(b.direct, a.direct);
            EXPECT_EQ(b.filled, a.filled);
        }
    }
}

}  // namespace
