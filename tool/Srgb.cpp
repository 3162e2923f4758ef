#include "Srgb.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace PvrTool {

namespace {

double Decode(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

struct SrgbTables {
    std::array<double, 256> linear;  // linear light of each 8-bit value
    // roundUp[k]: the linear light at which the rounded 8-bit value passes
    // from k to k + 1, that is the decoding of (k + 0.5) / 255.
    std::array<double, 255> roundUp;

    SrgbTables()
    {
        for (int i = 0; i < 256; ++i) linear[i] = Decode(i / 255.0);
        for (int k = 0; k < 255; ++k) roundUp[k] = Decode((k + 0.5) / 255.0);
    }
};

const SrgbTables& Tables()
{
    static const SrgbTables tables;
    return tables;
}

}  // namespace

double SrgbToLinear(unsigned char value) { return Tables().linear[value]; }

// Found among the thresholds, since encoding is monotonic.
unsigned char LinearToSrgb(double linear)
{
    const auto& roundUp = Tables().roundUp;
    return static_cast<unsigned char>(std::upper_bound(roundUp.begin(), roundUp.end(), linear) - roundUp.begin());
}

}  // namespace PvrTool
