#include <algorithm>
#include <cstdint>

#include "pvrtc/kernels/Refine2BppKernels.h"
#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Modulation2Bpp.h"
#include "pvrtc/optimize/Refine.h"
#include "pvrtc/optimize/Weights2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The wider moves of all three channels of a word's colours A and B, in
// levels, that the search with every fill tries in its first round: the
// words of line art, of photographs' stars and edges and of worn metal
// often lie a few levels of brightness from a better pair of colours, which
// moves of one level, each kept only where it helps, do not reach.
constexpr int WIDE_STEPS[] = {2, 4, 6};
constexpr int WIDE_STEP_COUNT = static_cast<int>(sizeof WIDE_STEPS / sizeof WIDE_STEPS[0]);

// A pixel whose weight follows a 2 bpp word's modulation: its place in the
// word, and the stored pixels it reads if filled (left, right, up, down):
// the word's own by their index in it, or -1 and the weight they hold; the
// fill of a pixel of the words around.
struct Reader {
    std::int8_t own;  // of the word's own block
    std::int8_t pixel;
    std::int8_t fill;
    std::int8_t input[4];
    std::int8_t heldInput[4];
    // A filled pixel around that reads one of the word's stored pixels
    // (ownInput, or -1 for none) takes weightOf[its weight]; -2: it reads
    // more than one (textures of few words, which wrap onto the word).
    std::int8_t ownInput;
    std::int8_t weightOf[9];
};

// The weights of a word's stored pixels under its modulation and mode (of
// mode 1: those that store a value; the others are left as they are).
void StoredWeights(std::uint32_t bits, bool mode, int stored[4 * WORD_WIDTH_2BPP])
{
    constexpr int W = WORD_WIDTH_2BPP;
    if (!mode) {
        for (int p = 0; p < 4 * W; ++p) stored[p] = static_cast<int>(bits >> p & 1) * 8;
        return;
    }
    for (int p = 0; p < 4 * W; p += 2) {
        // The stored pixels of mode 1: every other one, from the first of
        // even rows and the second of odd ones.
        const int pixel = p + (p / W & 1);
        const int code = static_cast<int>(bits >> p & 3);
        stored[pixel] = WEIGHTS_2BPP[code];
    }
    // Those that keep one bit (StoredWeight): (0, 0), and (4, 2) when the
    // word fills from two neighbours.
    stored[0] = static_cast<int>(bits >> 1 & 1) * 8;
    if ((bits & 1) != 0) stored[2 * W + 4] = static_cast<int>(bits >> (StoredShift(4, 2) + 1) & 1) * 8;
}

// The weight of pixel r with the word's modulation `bits` and `mode`, whose
// stored pixels weigh `stored`.
int WeightOf(const Reader& r, std::uint32_t bits, bool mode, const int stored[4 * WORD_WIDTH_2BPP])
{
    constexpr int W = WORD_WIDTH_2BPP;
    if (r.own && (!mode || Stores(r.pixel % W, r.pixel / W))) return stored[r.pixel];
    int in[4];
    for (int d = 0; d < 4; ++d) in[d] = r.input[d] >= 0 ? stored[r.input[d]] : r.heldInput[d];
    return FillWeight(r.own ? FillOf(bits) : static_cast<Fill>(r.fill), in[0], in[1], in[2], in[3]);
}

// The refining search of opaque 2 bpp words. As each move of a word's
// colours is tried, the word's own modulation (mode, fill and every code)
// is chosen again for the colours it gives, against the stored pixels
// around as they are; then the pixels whose weight follows from it (its own
// and the filled pixels around that read its stored ones) take their
// weights from it, every other reached pixel keeps its own, and the error
// of all the reached pixels decides. The error is the decoder's exactly,
// so a kept move lowers the texture's error by as much as it lowers theirs.
// to: null, or (crossing) the one move tried is to these colours, after
// the word's modulation is chosen again for its own.
template <bool TRANSLUCENT>
void RefineWord2Bpp(const RefineKernels2Bpp& kernels, Texture<8, TRANSLUCENT>& tex, int x, int y, int rounds,
                    bool everyFill, const WordColors* to = nullptr)
{
    using Tex = Texture<8, TRANSLUCENT>;
    constexpr int W = 8;
    constexpr int N = REACH_LANES_2BPP;
    // Reach pixel k = j * REACH_WIDTH + i lies at (8 x - 3 + i, 4 y - 1 + j);
    // the word's own at i = 3 .. 10, j = 1 .. 4.
    constexpr int LEFT = W / 2 - 1;
    PixelSums sums[Tex::REACH_PIXELS];
    tex.ReachSums(x, y, sums);
    const std::size_t word = tex.WordAt(x, y);
    const ModulationView view{tex.modulation.data(), tex.modes.data(), tex.grid.wordsX, tex.grid.wordsY};

    // The reached pixels in slots: first those whose weight follows the
    // word's modulation (dependent: the word's own pixels in their order,
    // then the filled pixels around that read its stored ones), then from
    // slot heldFirst those that keep their weight. Unused slots decode to 0
    // against a target of 0: no error at any weight.
    alignas(32) std::int16_t share[N] = {}, target[3][N] = {}, sumA[3][N] = {}, sumB[3][N] = {};
    alignas(32) std::int16_t heldWeight[N] = {};
    std::size_t index[N];
    int pixelX[N], pixelY[N];
    int dependents = Tex::BLOCK_PIXELS, helds = 0;
    int slotOf[Tex::REACH_PIXELS];
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
            for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
                const int k = j * Tex::REACH_WIDTH + i;
                const int px = (W * x - LEFT + i) & (tex.width - 1);
                const int py = (4 * y - 1 + j) & (tex.height - 1);
                const bool block = i >= LEFT && i < LEFT + W && j >= 1 && j <= 4;
                const std::size_t at = tex.WordAt(px / W, py >> 2);
                const bool ring = i >= LEFT - 1 && i <= LEFT + W && j <= 5;
                const bool dependent =
                    block || at == word || (ring && tex.modes[at] != 0 && !Stores(px & (W - 1), py & 3));
                if (pass == 0) {
                    slotOf[k] = block ? (j - 1) * W + i - LEFT : dependent ? dependents++ : -1;
                    if (!dependent) ++helds;
                    continue;
                }
                if (slotOf[k] < 0) slotOf[k] = N - helds--;
                const int slot = slotOf[k];
                pixelX[slot] = px;
                pixelY[slot] = py;
                index[slot] = tex.PixelAt(px, py);
                const typename Tex::Taps& t = tex.reachTaps[k];
                for (int n = 0; n < 4; ++n) {
                    if (t.word[n] == 4) share[slot] = t.weight[n];
                }
                unsigned char pixel[4];
                tex.Read(index[slot], pixel);
                for (int c = 0; c < 3; ++c) {
                    target[c][slot] = pixel[c];
                    sumA[c][slot] = sums[k].a[c];
                    sumB[c][slot] = sums[k].b[c];
                }
                if (!dependent) heldWeight[slot] = static_cast<std::int16_t>(tex.weights[index[slot]] & WEIGHT_MASK);
            }
        }
    }
    const int dependentEnd = (dependents + 7) & ~7;
    const int heldFirst = Tex::REACH_PIXELS - dependents >= 0 ? N - (Tex::REACH_PIXELS - dependents) : N;
    // Per channel, the dependent pixels' errors at every weight, and the
    // held pixels' at their own weight (row 0); the sums of the other two
    // channels' and of all three. channelErrors adds channel c's, its
    // colours moved by deltaA and deltaB, to `base` in `out`.
    alignas(32) RefineErrors2Bpp errors[3], others[3], present;
    static constexpr RefineErrors2Bpp NO_ERRORS = {};
    // The held pixels' squares are formed from dependentEnd on: the unused
    // lanes before heldFirst (fewer than 8) add no error, and the loop then
    // runs over whole groups of 8 lanes.
    RefineChannel2Bpp channels[3];
    for (int c = 0; c < 3; ++c) {
        channels[c] = {sumA[c], sumB[c], share, target[c], heldWeight, dependentEnd, dependentEnd};
    }
    auto channelErrors = [&](int c, int deltaA, int deltaB, const RefineErrors2Bpp& base, RefineErrors2Bpp& out) {
        kernels.channelErrors(channels[c], deltaA, deltaB, base, out);
    };
    auto sumChannels = [&]() {
        // The lanes' end held in the lambda's own local, which its stores
        // cannot reach: so the loops run in vectors rather than reading it
        // again after every lane. The held lanes' sums from it on, as their
        // squares are formed.
        const int end = dependentEnd;
        for (int c = 0; c < 3; ++c) {
            const int b = c == 0 ? 1 : 0, d = c == 2 ? 1 : 2;
            for (int w = 0; w <= 8; ++w) {
                for (int i = 0; i < end; ++i) others[c][w][i] = errors[b][w][i] + errors[d][w][i];
            }
            for (int i = end; i < N; ++i) others[c][0][i] = errors[b][0][i] + errors[d][0][i];
        }
        for (int w = 0; w <= 8; ++w) {
            for (int i = 0; i < end; ++i) present[w][i] = others[0][w][i] + errors[0][w][i];
        }
        for (int i = end; i < N; ++i) present[0][i] = others[0][0][i] + errors[0][0][i];
    };
    for (int c = 0; c < 3; ++c) channelErrors(c, 0, 0, NO_ERRORS, errors[c]);
    sumChannels();

    // The modulation is chosen again in mode 0 or in the word's own fill
    // (Mean for a word of mode 0), or with everyFill in each of the three,
    // its codes swept once: a move of a level seldom changes the fill, and
    // trying all three costs about 1.6 times as much.
    const unsigned fills =
        everyFill ? 7u : 1u << static_cast<int>(tex.modes[word] != 0 ? FillOf(tex.modulation[word]) : Fill::Mean);
    // Each dependent pixel's place and inputs.
    Reader readers[Tex::REACH_PIXELS];
    for (int n = 0; n < dependents; ++n) {
        const int px = pixelX[n], py = pixelY[n];
        Reader& r = readers[n];
        const std::size_t at = tex.WordAt(px / W, py >> 2);
        r.own = at == word;
        r.pixel = static_cast<std::int8_t>((py & 3) * W + (px & (W - 1)));
        r.fill = static_cast<std::int8_t>(FillOf(tex.modulation[at]));
        const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        for (int d = 0; d < 4; ++d) {
            const int nx = (px + dx[d]) & (tex.width - 1), ny = (py + dy[d]) & (tex.height - 1);
            const bool inside = tex.WordAt(nx / W, ny >> 2) == word;
            r.input[d] = static_cast<std::int8_t>(inside ? (ny & 3) * W + (nx & (W - 1)) : -1);
            r.heldInput[d] = static_cast<std::int8_t>(inside ? 0 : StoredWeightAt(view, nx, ny));
        }
        r.ownInput = -1;
        for (int d = 0; d < 4; ++d) {
            if (r.input[d] >= 0) r.ownInput = static_cast<std::int8_t>(r.ownInput == -1 ? d : -2);
        }
        if (r.own || r.ownInput == -2) continue;
        for (int v = 0; v <= 8; ++v) {
            int in[4];
            for (int d = 0; d < 4; ++d) in[d] = d == r.ownInput ? v : r.heldInput[d];
            r.weightOf[v] = static_cast<std::int8_t>(FillWeight(static_cast<Fill>(r.fill), in[0], in[1], in[2], in[3]));
        }
        if (r.ownInput >= 0) r.ownInput = r.input[r.ownInput];
    }
    // The weights each dependent pixel can take in mode 1: those of its
    // stored value for the word's own stored pixels (0 or 8 for pixel 0);
    // any for its filled ones; for a filled pixel around, those it reaches
    // whatever the word's own stored pixels it reads weigh (one of 0, 3, 5
    // and 8). The others add UNREACHED to its errors in the bound below.
    constexpr std::int32_t UNREACHED = 1 << 29;
    alignas(32) RefineErrors2Bpp unreached = {};
    for (int p = 0; p < Tex::BLOCK_PIXELS; ++p) {
        if (!Stores(p % W, p / W)) continue;
        for (int w = 0; w <= 8; ++w) {
            const bool reached = p == 0 ? w == 0 || w == 8 : w == 0 || w == 3 || w == 5 || w == 8;
            if (!reached) unreached[w][p] = UNREACHED;
        }
    }
    for (int n = Tex::BLOCK_PIXELS; n < dependents; ++n) {
        const Reader& r = readers[n];
        if (r.own) continue;
        int owns[4], count = 0;
        for (int d = 0; d < 4; ++d) {
            if (r.input[d] >= 0) owns[count++] = d;
        }
        unsigned reached = 0;
        for (int combination = 0; combination < 1 << (2 * count); ++combination) {
            int in[4];
            for (int d = 0; d < 4; ++d) in[d] = r.heldInput[d];
            for (int k = 0; k < count; ++k) in[owns[k]] = WEIGHTS_2BPP[combination >> (2 * k) & 3];
            reached |= 1u << FillWeight(static_cast<Fill>(r.fill), in[0], in[1], in[2], in[3]);
        }
        for (int w = 0; w <= 8; ++w) unreached[w][n] = (reached >> w & 1) != 0 ? 0 : UNREACHED;
    }
    // The error of the reached pixels from their errors summed over the
    // channels (sum), with the word's modulation chosen again (written to
    // the texture's next modulation and mode) and the dependent pixels'
    // weights from it (trial); or, where a bound below it is already
    // `limit` or more, that bound without choosing. The bound: the held
    // pixels' error, each filled pixel around at its least error over the
    // weights it can reach, and the lesser of mode 0's error and a bound of
    // mode 1's (each of the word's pixels at its least over the weights it
    // can take).
    int outside[6][10];
    OutsideWeights2Bpp(tex, x, y, outside);
    std::uint8_t trial[Tex::REACH_PIXELS];
    auto errorOf = [&](const RefineErrors2Bpp& sum, std::int64_t limit) {
        const RefineBound2Bpp parts = kernels.bound(sum, unreached, Tex::BLOCK_PIXELS, dependentEnd, heldFirst);
        const std::int32_t heldTotal = parts.held, direct = parts.direct, filled = parts.filled;
        bool directOnly = false;
        {
            const std::int32_t bound = heldTotal + parts.around + std::min(direct, filled);
            if (bound >= limit) return static_cast<std::int64_t>(bound);
            // Where mode 1's bound is no lower than mode 0's error, the
            // choice is mode 0: its codes alone are chosen.
            directOnly = filled >= direct;
        }
        std::uint32_t bits = 0;
        std::uint8_t mode = 0;
        std::int64_t total =
            heldTotal + ChooseModulation2Bpp<std::int32_t, 1, N>(outside, sum[0], directOnly, 1, fills, bits, mode);
        tex.nextModulation[word] = bits;
        tex.nextModes[word] = mode;
        int stored[Tex::BLOCK_PIXELS] = {};
        StoredWeights(bits, mode, stored);
        for (int n = Tex::BLOCK_PIXELS; n < dependents; ++n) {
            const Reader& r = readers[n];
            const int weight = r.own || r.ownInput == -2 ? WeightOf(r, bits, mode, stored)
                               : r.ownInput < 0          ? r.weightOf[0]
                                                         : r.weightOf[stored[r.ownInput]];
            total += sum[weight][n];
            trial[n] = static_cast<std::uint8_t>(weight);
        }
        return total;
    };
    auto keep = [&]() {
        const std::uint32_t bits = tex.nextModulation[word];
        const std::uint8_t mode = tex.nextModes[word];
        tex.modulation[word] = bits;
        tex.modes[word] = mode;
        int stored[Tex::BLOCK_PIXELS] = {};
        StoredWeights(bits, mode, stored);
        for (int n = 0; n < Tex::BLOCK_PIXELS; ++n) {
            trial[n] = static_cast<std::uint8_t>(WeightOf(readers[n], bits, mode, stored));
        }
        for (int n = 0; n < dependents; ++n) tex.weights[index[n]] = trial[n];
    };
    // The present error, from the weights as they are.
    std::int64_t bestError = 0;
    for (int i = heldFirst; i < N; ++i) bestError += present[0][i];
    for (int n = 0; n < dependents; ++n) bestError += present[tex.weights[index[n]] & WEIGHT_MASK][n];
    // Pixels that decode exactly (flat ground) leave nothing to find.
    if (bestError == 0) return;
    {
        const std::int64_t e = errorOf(present, bestError);
        if (e < bestError) {
            bestError = e;
            keep();
        }
    }
    // A move of the word's colours by delta (A, B by channel), kept if the
    // reached pixels decode better. A move of one channel adds its errors to
    // the other two's; of two, to the third's; of all three, the three's.
    auto tryMove = [&](const int delta[2][3]) {
        int moving = 0, still = 0;
        for (int c = 0; c < 3; ++c) {
            if (delta[0][c] != 0 || delta[1][c] != 0) {
                ++moving;
            } else {
                still = c;
            }
        }
        if (moving == 0) return false;
        alignas(32) RefineErrors2Bpp moved;
        int movedChannels = 0;
        for (int c = 0; c < 3; ++c) {
            if (delta[0][c] == 0 && delta[1][c] == 0) continue;
            const RefineErrors2Bpp& base = movedChannels > 0 ? moved
                                           : moving == 1    ? others[c]
                                           : moving == 2    ? errors[still]
                                                            : NO_ERRORS;
            channelErrors(c, delta[0][c], delta[1][c], base, moved);
            ++movedChannels;
        }
        const std::int64_t e = errorOf(moved, bestError);
        if (e >= bestError) return false;
        bestError = e;
        keep();
        WordColors& current = tex.colors[word];
        for (int c = 0; c < 3; ++c) {
            if (delta[0][c] == 0 && delta[1][c] == 0) continue;
            for (int i = 0; i < N; ++i) {
                sumA[c][i] = static_cast<std::int16_t>(sumA[c][i] + share[i] * delta[0][c]);
                sumB[c][i] = static_cast<std::int16_t>(sumB[c][i] + share[i] * delta[1][c]);
            }
            channelErrors(c, 0, 0, NO_ERRORS, errors[c]);
            current.a.c[c] = static_cast<std::int16_t>(current.a.c[c] + delta[0][c]);
            current.b.c[c] = static_cast<std::int16_t>(current.b.c[c] + delta[1][c]);
        }
        sumChannels();
        return true;
    };
    // Crossing: the one move to the other texture's colours.
    if (to != nullptr) {
        int delta[2][3];
        for (int c = 0; c < 3; ++c) {
            delta[0][c] = to->a.c[c] - tex.colors[word].a.c[c];
            delta[1][c] = to->b.c[c] - tex.colors[word].b.c[c];
        }
        tryMove(delta);
        return;
    }
    for (int round = 0; round < rounds; ++round) {
        bool improved = false;
        // One channel of A, B or both by a level, then all three at once;
        // with every fill, in the first round all three by each of
        // WIDE_STEPS levels as well.
        const int moves = 32 + (everyFill && round == 0 ? 8 * WIDE_STEP_COUNT : 0);
        for (int n = 0; n < moves; ++n) {
            int step[2][3] = {{0, 0, 0}, {0, 0, 0}};
            if (n < 24) {
                const int k = n % 8 < 4 ? n % 8 : n % 8 + 1;
                step[0][n / 8] = k / 3 - 1;
                step[1][n / 8] = k % 3 - 1;
            } else {
                const int k = n % 8 < 4 ? n % 8 : n % 8 + 1;
                const int levels = n < 32 ? 1 : WIDE_STEPS[(n - 32) / 8];
                for (int c = 0; c < 3; ++c) {
                    step[0][c] = levels * (k / 3 - 1);
                    step[1][c] = levels * (k % 3 - 1);
                }
            }
            int delta[2][3];
            bool possible = true;
            for (int c = 0; c < 3; ++c) {
                const int levelA = StepLevel(tex.colors[word].a.c[c], step[0][c], A_OPAQUE.bits[c], false);
                const int levelB = StepLevel(tex.colors[word].b.c[c], step[1][c], B_OPAQUE.bits[c], false);
                delta[0][c] = levelA - tex.colors[word].a.c[c];
                delta[1][c] = levelB - tex.colors[word].b.c[c];
                possible = possible && (step[0][c] == 0 || delta[0][c] != 0) && (step[1][c] == 0 || delta[1][c] != 0);
            }
            if (possible && tryMove(delta)) improved = true;
        }
        if (!improved) break;
    }
}

}  // namespace

template <bool TRANSLUCENT>
void RefinePass2Bpp(Texture<8, TRANSLUCENT>& texture, int rounds, bool everyFill)
{
    if (TRANSLUCENT) return;
    const RefineKernels2Bpp& kernels = BestRefineKernels2Bpp();
    texture.ForPhases([&kernels, &texture, rounds, everyFill](int, int x, int y) {
        RefineWord2Bpp(kernels, texture, x, y, rounds, everyFill);
    });
}

void CrossoverWord2Bpp(Texture<8, false>& texture, const WordColors& to, int x, int y)
{
    RefineWord2Bpp(BestRefineKernels2Bpp(), texture, x, y, 0, true, &to);
}

template void RefinePass2Bpp(Texture<8, false>&, int, bool);
template void RefinePass2Bpp(Texture<8, true>&, int, bool);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
