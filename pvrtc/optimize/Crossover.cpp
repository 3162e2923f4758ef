#include "pvrtc/optimize/Crossover.h"

#include <algorithm>
#include <cstdint>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Refine.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The decoded error of the pixels word (x, y)'s colours reach, each at its
// best code: the other words' pixels in their words' modes, the word's own
// in its better mode (returned in mode).
template <bool TRANSLUCENT>
std::int64_t ReachError(const Texture<4, TRANSLUCENT>& tex, int x, int y, const int aroundMode[9], int& mode)
{
    using Tex = Texture<4, TRANSLUCENT>;
    PixelSums sums[Tex::REACH_PIXELS];
    tex.ReachSums(x, y, sums);
    std::int64_t others = 0, own[2] = {0, 0};
    for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
        const int dy = j < 1 ? -1 : j <= 4 ? 0 : 1;
        for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
            const int dx = i < 1 ? -1 : i <= 4 ? 0 : 1;
            const PixelSums& s = sums[j * Tex::REACH_WIDTH + i];
            unsigned char target[4];
            tex.Read(tex.PixelAt(4 * x - 1 + i, 4 * y - 1 + j), target);
            int a8[4], b8[4];
            Ends8<4, TRANSLUCENT>(s, a8, b8);
            int code = 0;
            if (dx == 0 && dy == 0) {
                // Both modes' least errors, the ends' errors found once.
                const std::int64_t ends = std::min(WeightError<TRANSLUCENT>(target, a8, b8, 0, false),
                                                   WeightError<TRANSLUCENT>(target, a8, b8, 8, false));
                own[0] += std::min({ends, WeightError<TRANSLUCENT>(target, a8, b8, 3, false),
                                    WeightError<TRANSLUCENT>(target, a8, b8, 5, false)});
                std::int64_t middle = WeightError<TRANSLUCENT>(target, a8, b8, 4, false);
                if (TRANSLUCENT) middle = std::min(middle, WeightError<TRANSLUCENT>(target, a8, b8, 4, true));
                own[1] += std::min(ends, middle);
            } else {
                others += CodeError4Bpp<TRANSLUCENT>(target, a8, b8, aroundMode[3 * (dy + 1) + dx + 1], code);
            }
        }
    }
    mode = own[1] < own[0] ? 1 : 0;
    return others + own[mode];
}

// The better mode of word (x, y)'s own pixels, each at its best code.
template <bool TRANSLUCENT>
int OwnMode(const Texture<4, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<4, TRANSLUCENT>;
    PixelSums sums[Tex::BLOCK_PIXELS];
    tex.OwnSums(x, y, sums);
    std::int64_t own[2] = {0, 0};
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        unsigned char target[4];
        tex.Read(tex.PixelAt(4 * x + p % 4, 4 * y + p / 4), target);
        int a8[4], b8[4];
        Ends8<4, TRANSLUCENT>(sums[p], a8, b8);
        int code = 0;
        for (int m = 0; m < 2; ++m) own[m] += CodeError4Bpp<TRANSLUCENT>(target, a8, b8, m, code);
    }
    return own[1] < own[0] ? 1 : 0;
}

template <bool TRANSLUCENT>
void CrossoverWord(Texture<4, TRANSLUCENT>& tex, const KeptWords& other, int x, int y)
{
    const std::size_t word = tex.WordAt(x, y);
    int aroundMode[9];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) aroundMode[3 * (dy + 1) + dx + 1] = tex.modes[tex.WordAt(x + dx, y + dy)];
    }
    WordColors& colors = tex.colors[word];
    const std::uint32_t half = other.colors[word];
    // The same colours (the mode bit aside) in both: nothing to take but
    // the better mode.
    if (((PackColorHalf(colors.a, colors.opaqueA, colors.b, colors.opaqueB, false) ^ half) & ~std::uint32_t(1)) == 0) {
        tex.modes[word] = static_cast<std::uint8_t>(OwnMode(tex, x, y));
        return;
    }
    const WordColors kept = colors;
    int mode = 0;
    const std::int64_t error = ReachError(tex, x, y, aroundMode, mode);
    UnpackColorHalf(half, colors.a, colors.b);
    colors.opaqueA = (half >> 15 & 1) != 0;
    colors.opaqueB = (half >> 31 & 1) != 0;
    int otherMode = 0;
    if (error > 0 && ReachError(tex, x, y, aroundMode, otherMode) < error) {
        mode = otherMode;
    } else {
        colors = kept;
    }
    tex.modes[word] = static_cast<std::uint8_t>(mode);
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CrossoverPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const KeptWords& other)
{
    // Under 3 words a side a word's colours reach some pixels twice round
    // the wrap, which the reached pixels' sums do not follow.
    if (texture.grid.wordsX < 3 || texture.grid.wordsY < 3) return;
    if constexpr (BLOCK_WIDTH == 4) {
        texture.ForPhases([&texture, &other](int, int x, int y) { CrossoverWord(texture, other, x, y); });
    } else if constexpr (!TRANSLUCENT) {
        // 2 bpp: the word's modulation and its dependent pixels' weights
        // chosen again as the refining search chooses them (Refine2Bpp.cpp).
        texture.ForPhases([&texture, &other](int, int x, int y) {
            WordColors to{};
            UnpackColorHalf(other.colors[texture.WordAt(x, y)], to.a, to.b);
            CrossoverWord2Bpp(texture, to, x, y);
        });
    }
}

template void CrossoverPass(Texture<4, false>&, const KeptWords&);
template void CrossoverPass(Texture<4, true>&, const KeptWords&);
template void CrossoverPass(Texture<8, false>&, const KeptWords&);
template void CrossoverPass(Texture<8, true>&, const KeptWords&);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
