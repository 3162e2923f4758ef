#pragma once

// Internal to the optimising encoders: the squared error of pixels as the
// hardware decodes them, shared by the stages that choose weights and
// colours against the stored colours.

#include <cstdint>

#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// The error of a decoded pixel r, g, b, a against its target: opaque, the
// squared error of red, green and blue; translucent, of the colours weighed
// by alpha and of alpha itself at the same scale.
template <bool TRANSLUCENT>
inline std::int64_t PixelError(const unsigned char* target, int r, int g, int b, int a)
{
    if (TRANSLUCENT) {
        const int ta = target[ALPHA];
        const std::int64_t dr = target[RED] * ta - r * a;
        const std::int64_t dg = target[GREEN] * ta - g * a;
        const std::int64_t db = target[BLUE] * ta - b * a;
        const std::int64_t da = (ta - a) * 255;
        return dr * dr + dg * dg + db * db + da * da;
    }
    const int dr = target[RED] - r;
    const int dg = target[GREEN] - g;
    const int db = target[BLUE] - b;
    return dr * dr + dg * dg + db * db;
}

// The error of a pixel with endpoint colours a8, b8 at one weight.
template <bool TRANSLUCENT>
inline std::int64_t WeightError(const unsigned char* target, const int a8[4], const int b8[4], int weight,
                                bool punch)
{
    const int r = Blend(a8[RED], b8[RED], weight);
    const int g = Blend(a8[GREEN], b8[GREEN], weight);
    const int b = Blend(a8[BLUE], b8[BLUE], weight);
    const int a = TRANSLUCENT ? (punch ? 0 : Blend(a8[ALPHA], b8[ALPHA], weight)) : 255;
    return PixelError<TRANSLUCENT>(target, r, g, b, a);
}

// The 8-bit endpoint colours of a pixel from its endpoint sums.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Ends8(const PixelSums& s, int a8[4], int b8[4])
{
    for (int c = 0; c < 3; ++c) {
        a8[c] = ColorTo8<BLOCK_WIDTH>(s.a[c]);
        b8[c] = ColorTo8<BLOCK_WIDTH>(s.b[c]);
    }
    if (TRANSLUCENT) {
        a8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(s.a[ALPHA]);
        b8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(s.b[ALPHA]);
    } else {
        a8[ALPHA] = b8[ALPHA] = 255;
    }
}

// The least error of a 4 bpp pixel in a word of `mode` and its code.
template <bool TRANSLUCENT>
inline std::int64_t CodeError4Bpp(const unsigned char* target, const int a8[4], const int b8[4], int mode, int& code)
{
    std::int64_t best = WeightError<TRANSLUCENT>(target, a8, b8, 0, false);
    code = 0;
    const std::int64_t high = WeightError<TRANSLUCENT>(target, a8, b8, 8, false);
    if (high < best) {
        best = high;
        code = 3;
    }
    if (mode == 0) {
        const std::int64_t e3 = WeightError<TRANSLUCENT>(target, a8, b8, 3, false);
        if (e3 < best) {
            best = e3;
            code = 1;
        }
        const std::int64_t e5 = WeightError<TRANSLUCENT>(target, a8, b8, 5, false);
        if (e5 < best) {
            best = e5;
            code = 2;
        }
    } else {
        const std::int64_t e4 = WeightError<TRANSLUCENT>(target, a8, b8, 4, false);
        if (e4 < best) {
            best = e4;
            code = 1;
        }
        if (TRANSLUCENT) {
            const std::int64_t punch = WeightError<TRANSLUCENT>(target, a8, b8, 4, true);
            if (punch < best) {
                best = punch;
                code = PUNCH_CODE;
            }
        }
    }
    return best;
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
