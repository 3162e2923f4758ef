// The refining search's kernel sets: each must give exactly the portable
// set's values (their sums are exact in any order), on rows of random values
// in the ranges the search gives them and at the ends of those ranges.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pvrtc/kernels/Refine4BppKernels.h"

namespace {

using namespace Ostrel::Internal;

constexpr int N = REFINE_PIXELS;

std::vector<const RefineKernels*> VectorSets()
{
    std::vector<const RefineKernels*> sets;
    for (const RefineKernels* set : {Sse2RefineKernels(), Avx2RefineKernels()}) {
        if (set != nullptr) sets.push_back(set);
    }
    return sets;
}

// Random values in [low, high], with both ends among the first lanes.
template <typename T>
void Fill(T* values, int low, int high, std::mt19937& random)
{
    for (int i = 0; i < N; ++i) {
        const int v = i == 0 ? low : i == 1 ? high : low + static_cast<int>(random() % (high - low + 1));
        values[i] = static_cast<T>(v);
    }
}

TEST(Refine4BppKernels, EverySetGivesThePortableValues)
{
    const RefineKernels& portable = PortableRefineKernels();
    std::mt19937 random(11);
    for (const RefineKernels* set : VectorSets()) {
        SCOPED_TRACE(set->name);
        for (int trial = 0; trial < 50; ++trial) {
            // Ends: sums of 16 weights of 5-bit levels, shares up to 16, a
            // step of up to 2 levels either way that keeps them sums of
            // levels.
            alignas(32) std::int16_t sum[N], share[N], target[N], end[2][N];
            alignas(32) float endError[2][N];
            Fill(sum, 32, 16 * 31 - 32, random);
            Fill(share, 0, 16, random);
            Fill(target, 0, 255, random);
            const int delta = trial % 5 - 2;
            portable.ends(sum, share, delta, target, end[0], endError[0]);
            set->ends(sum, share, delta, target, end[1], endError[1]);
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(end[0][i], end[1][i]) << i;
                ASSERT_EQ(endError[0][i], endError[1][i]) << i;
            }

            // Middle weights between two ends.
            alignas(32) std::int16_t endB[N];
            Fill(endB, 0, 255, random);
            alignas(32) float middle[2][3][N];
            portable.middle(end[0], endB, target, middle[0]);
            set->middle(end[0], endB, target, middle[1]);
            for (int w = 0; w < 3; ++w) {
                for (int i = 0; i < N; ++i) ASSERT_EQ(middle[0][w][i], middle[1][w][i]) << w << " " << i;
            }

            // Least errors of two and three channels' rows, the other
            // words' modes mixed.
            alignas(32) float values[3][REFINE_CODE_WEIGHTS][N];
            RefineRows rows[3];
            for (int c = 0; c < 3; ++c) {
                for (int w = 0; w < REFINE_CODE_WEIGHTS; ++w) {
                    for (int i = 0; i < N; ++i) {
                        const int d = i < 2 ? 255 * i : static_cast<int>(random() % 256);
                        values[c][w][i] = static_cast<float>(d * d);
                    }
                    rows[c][w] = values[c][w];
                }
            }
            alignas(32) std::int32_t mode1[N];
            for (int i = 0; i < N; ++i) mode1[i] = i >= REFINE_OWN_PIXELS && random() % 2 == 0 ? -1 : 0;
            const RefineRows* terms[3] = {&rows[0], &rows[1], &rows[2]};
            for (int count = 2; count <= 3; ++count) {
                float expected[3], got[3];
                portable.least(terms, count, mode1, expected);
                set->least(terms, count, mode1, got);
                for (int s = 0; s < 3; ++s) EXPECT_EQ(expected[s], got[s]) << count << " terms, sum " << s;
            }
        }
    }
}

}  // namespace
