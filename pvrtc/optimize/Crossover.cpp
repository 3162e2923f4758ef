#include "pvrtc/optimize/Crossover.h"

#include <algorithm>
#include <cstdint>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Refine.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Adds a pixel's least error in each mode to own[0] (weights 0, 3, 5 and 8)
// and own[1] (weights 0, 4 and 8, and punch-through 4 where translucent),
// the ends' errors found once for both.
template <bool TRANSLUCENT>
void AddModeErrors(const unsigned char* target, const int a8[4], const int b8[4], std::int64_t own[2])
{
    const std::int64_t ends = std::min(WeightError<TRANSLUCENT>(target, a8, b8, 0, false),
                                       WeightError<TRANSLUCENT>(target, a8, b8, 8, false));
    own[0] += std::min(
        {ends, WeightError<TRANSLUCENT>(target, a8, b8, 3, false), WeightError<TRANSLUCENT>(target, a8, b8, 5, false)});
    std::int64_t middle = WeightError<TRANSLUCENT>(target, a8, b8, 4, false);
    if (TRANSLUCENT) middle = std::min(middle, WeightError<TRANSLUCENT>(target, a8, b8, 4, true));
    own[1] += std::min(ends, middle);
}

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
                AddModeErrors<TRANSLUCENT>(target, a8, b8, own);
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

// A word's colours as the other texture keeps them.
template <bool TRANSLUCENT>
void TakeColors(Texture<4, TRANSLUCENT>& tex, const KeptWords& other, std::size_t word)
{
    WordColors& colors = tex.colors[word];
    const std::uint32_t half = other.colors[word];
    UnpackColorHalf(half, colors.a, colors.b);
    colors.opaqueA = (half >> 15 & 1) != 0;
    colors.opaqueB = (half >> 31 & 1) != 0;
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
    TakeColors(tex, other, word);
    int otherMode = 0;
    if (error > 0 && ReachError(tex, x, y, aroundMode, otherMode) < error) {
        mode = otherMode;
    } else {
        colors = kept;
    }
    tex.modes[word] = static_cast<std::uint8_t>(mode);
}

// A group of 2 x 2 words from (x, y) changes the pixels from the middle of
// the words before it to the middle of the words after it: these columns
// (and rows) of the 4 x 4 words from (x - 1, y - 1).
constexpr int GROUP_WORDS = 2;
constexpr int GROUP_FIRST[4] = {3, 0, 0, 0};
constexpr int GROUP_END[4] = {4, 4, 4, 2};

// The decoded error of the pixels the group of 2 x 2 words from (x, y)
// reaches, each at its best code: the group's own pixels in their word's
// better mode (set in the texture), the others in their words' modes.
template <bool TRANSLUCENT>
std::int64_t GroupError(Texture<4, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<4, TRANSLUCENT>;
    std::int64_t error = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const int wx = x - 1 + i, wy = y - 1 + j;
            const bool grouped = i >= 1 && i <= GROUP_WORDS && j >= 1 && j <= GROUP_WORDS;
            const std::size_t word = tex.WordAt(wx, wy);
            PixelSums sums[Tex::BLOCK_PIXELS];
            tex.OwnSums(wx, wy, sums);
            std::int64_t own[2] = {0, 0};
            for (int py = GROUP_FIRST[j]; py < GROUP_END[j]; ++py) {
                for (int px = GROUP_FIRST[i]; px < GROUP_END[i]; ++px) {
                    unsigned char target[4];
                    tex.Read(tex.PixelAt(4 * wx + px, 4 * wy + py), target);
                    int a8[4], b8[4];
                    Ends8<4, TRANSLUCENT>(sums[4 * py + px], a8, b8);
                    if (!grouped) {
                        int code = 0;
                        error += CodeError4Bpp<TRANSLUCENT>(target, a8, b8, tex.modes[word], code);
                        continue;
                    }
                    AddModeErrors<TRANSLUCENT>(target, a8, b8, own);
                }
            }
            if (grouped) {
                const int mode = own[1] < own[0] ? 1 : 0;
                tex.modes[word] = static_cast<std::uint8_t>(mode);
                error += own[mode];
            }
        }
    }
    return error;
}

// The group of 2 x 2 words from (x, y) takes the other texture's four
// words where the pixels they reach decode better with them; each keeps its
// better mode.
template <bool TRANSLUCENT>
void CrossoverGroup(Texture<4, TRANSLUCENT>& tex, const KeptWords& other, int x, int y)
{
    // A group of which one word or none differs is the crossing of single
    // words again.
    std::size_t words[GROUP_WORDS * GROUP_WORDS];
    int differ = 0;
    for (int k = 0; k < GROUP_WORDS * GROUP_WORDS; ++k) {
        words[k] = tex.WordAt(x + k % GROUP_WORDS, y + k / GROUP_WORDS);
        const WordColors& c = tex.colors[words[k]];
        differ += ((PackColorHalf(c.a, c.opaqueA, c.b, c.opaqueB, false) ^ other.colors[words[k]]) &
                   ~std::uint32_t(1)) != 0;
    }
    if (differ < 2) return;
    const std::int64_t error = GroupError(tex, x, y);
    WordColors kept[GROUP_WORDS * GROUP_WORDS];
    std::uint8_t keptModes[GROUP_WORDS * GROUP_WORDS];
    for (int k = 0; k < GROUP_WORDS * GROUP_WORDS; ++k) {
        kept[k] = tex.colors[words[k]];
        keptModes[k] = tex.modes[words[k]];
        TakeColors(tex, other, words[k]);
    }
    if (GroupError(tex, x, y) < error) return;
    for (int k = 0; k < GROUP_WORDS * GROUP_WORDS; ++k) {
        tex.colors[words[k]] = kept[k];
        tex.modes[words[k]] = keptModes[k];
    }
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CrossoverGroupsPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const KeptWords& other, int offset)
{
    // Groups a phase at a time by the parity of their column and row: those
    // of one phase, 4 words apart, change disjoint words and pixels and read
    // none that another of the phase changes (a group reads the 6 x 6 words
    // around it), round the wrap too on sides of 4 words or more (a power
    // of two: an even number of groups).
    if constexpr (BLOCK_WIDTH == 4) {
        const int groupsX = texture.grid.wordsX / GROUP_WORDS, groupsY = texture.grid.wordsY / GROUP_WORDS;
        if (groupsX < 2 || groupsY < 2 || groupsX % 2 != 0 || groupsY % 2 != 0) return;
        for (int phase = 0; phase < 4; ++phase) {
            const int phaseX = phase & 1, phaseY = phase >> 1;
            texture.ForRows(groupsY / 2, [&texture, &other, offset, groupsX, phaseX, phaseY](int first, int end) {
                for (int row = first; row < end; ++row) {
                    const int y = GROUP_WORDS * (2 * row + phaseY) + offset;
                    for (int g = phaseX; g < groupsX; g += 2) CrossoverGroup(texture, other, GROUP_WORDS * g + offset, y);
                }
            });
        }
    }
}

template void CrossoverGroupsPass(Texture<4, false>&, const KeptWords&, int);
template void CrossoverGroupsPass(Texture<4, true>&, const KeptWords&, int);
template void CrossoverGroupsPass(Texture<8, false>&, const KeptWords&, int);
template void CrossoverGroupsPass(Texture<8, true>&, const KeptWords&, int);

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
