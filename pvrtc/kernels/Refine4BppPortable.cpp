// The refining search's portable kernels (Refine4BppKernels.h): the model that
// the vector sets follow, pixel by pixel.

#include <algorithm>

#include "pvrtc/kernels/Refine4BppKernels.h"
#include "pvrtc/optimize/HardwareModel.h"

namespace Ostrel {
namespace Internal {

namespace {

// Scores one channel of a trial move pixel by pixel in plain C++. Ends and Middle work out rows of
// squared errors for the ends and the mixes between them, and Least adds two or three channels'
// rows and takes each pixel's least error. Middle needs both colours already decoded, as Ends
// leaves them in `end`. Nothing is kept between calls: results pass only through the caller's
// arrays.
void Ends(const std::int16_t* sum, const std::int16_t* share, int delta, const std::int16_t* target, std::int16_t* end,
          float* error)
{
    for (int i = 0; i < REFINE_PIXELS; ++i) {
        end[i] = static_cast<std::int16_t>(Optimize::ColorTo8<4>(static_cast<std::int16_t>(sum[i] + share[i] * delta)));
        const std::int32_t d = static_cast<std::int16_t>(target[i] - end[i]);
        error[i] = static_cast<float>(d * d);
    }
}

void Middle(const std::int16_t* endA, const std::int16_t* endB, const std::int16_t* target,
            float (*out)[REFINE_PIXELS])
{
    for (int w = 0; w < 3; ++w) {
        const int weightB = 3 + w;
        const int weightA = 8 - weightB;
        for (int i = 0; i < REFINE_PIXELS; ++i) {
            // The weights add up to 8, so the shift divides by their sum: ends 100 and 200 at
            // weightB 3 give (500 + 600) >> 3 = 137.
            const std::int16_t value =
                static_cast<std::int16_t>(static_cast<std::int16_t>(endA[i] * weightA + endB[i] * weightB) >> 3);
            const std::int32_t d = static_cast<std::int16_t>(target[i] - value);
            out[w][i] = static_cast<float>(d * d);
        }
    }
}

void Least(const RefineRows* const rows[3], int terms, const std::int32_t* mode1, float sums[3])
{
    float others = 0, own0 = 0, own1 = 0;
    for (int i = 0; i < REFINE_PIXELS; ++i) {
        float t[REFINE_CODE_WEIGHTS];
        for (int w = 0; w < REFINE_CODE_WEIGHTS; ++w) {
            t[w] = (*rows[0])[w][i] + (*rows[1])[w][i];
            // rows[2] is read for three terms only, so with two it need not point to anything.
            if (terms == 3) t[w] += (*rows[2])[w][i];
        }
        const float ends = std::min(t[0], t[4]);
        const float best0 = std::min(ends, std::min(t[1], t[3]));
        const float best1 = std::min(ends, t[2]);
        if (i >= REFINE_OWN_PIXELS) {
            // mode1 is read only from lane REFINE_OWN_PIXELS on; the own block is summed under
            // both modes instead.
            others += mode1[i] != 0 ? best1 : best0;
        } else {
            own0 += best0;
            own1 += best1;
        }
    }
    sums[0] = others;
    sums[1] = own0;
    sums[2] = own1;
}

constexpr RefineKernels PORTABLE = {"portable", Ends, Middle, Least};

}  // namespace

const RefineKernels& PortableRefineKernels()
{
    return PORTABLE;
}

}  // namespace Internal
}  // namespace Ostrel
