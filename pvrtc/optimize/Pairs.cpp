#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Search.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PairWordIn(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    constexpr int REACH_LANES = (Tex::REACH_PIXELS + 7) & ~7;
    PixelSums sums[REACH_LANES] = {};
    tex.ReachSums(x, y, sums);
    // The reached pixels as arrays, where translucent those that count (not
    // punch-through) in three runs: those of the middle weights, of weight
    // 0 and of weight 8, each padded to a multiple of 8 lanes. A pixel of
    // weight 0 decodes from colour A alone and one of 8 from B alone, so
    // their errors (64-bit sums of alpha-weighed colours) are summed once
    // for each level of that colour rather than for each pair. Opaque
    // pixels are all of the first run, in their order. The
    // padding has share, weights, sums and target 0 and so no error at any
    // level. Every value fits 16 bits but the colour targets weighed by
    // alpha (t ta, apart in 32 bits).
    using Lane = std::int16_t;
    constexpr int N = ((Tex::REACH_PIXELS + 7) & ~7) + 16;
    alignas(32) Lane own[N] = {}, weightA[N] = {}, weightB[N] = {};
    alignas(32) Lane sumA[4][N] = {}, sumB[4][N] = {}, target[4][N] = {};
    alignas(32) std::int32_t weighedTarget[TRANSLUCENT ? 3 : 1][N] = {};
    alignas(32) Lane decodedAlpha[N] = {};
    if constexpr (!TRANSLUCENT) {
        std::int16_t* const lanes[3] = {target[0], target[1], target[2]};
        tex.ReadReach(x, y, lanes);
        std::int16_t* const a[4] = {sumA[0], sumA[1], sumA[2], sumA[3]};
        std::int16_t* const b[4] = {sumB[0], sumB[1], sumB[2], sumB[3]};
        SumLanes(sums, REACH_LANES, a, b);
    }
    std::size_t index[Tex::REACH_PIXELS];
    int run[Tex::REACH_PIXELS];  // 0 middle weights, 1 weight 0, 2 weight 8, -1 not counted
    int counts[3] = {0, 0, 0};
    for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
        for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
            const int k = j * Tex::REACH_WIDTH + i;
            index[k] = tex.PixelAt(BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i, 4 * y - 1 + j);
            const std::uint8_t packed = tex.weights[index[k]];
            const int w = packed & WEIGHT_MASK;
            run[k] = !TRANSLUCENT ? 0 : (packed & PUNCH_BIT) != 0 ? -1 : w == 0 ? 1 : w == 8 ? 2 : 0;
            if (run[k] >= 0) ++counts[run[k]];
        }
    }
    // Run r takes lanes begin[r] to begin[r + 1].
    int begin[4] = {0, 0, 0, 0};
    for (int r = 0; r < 3; ++r) begin[r + 1] = begin[r] + ((counts[r] + 7) & ~7);
    const int end = begin[3];
    int slot[3] = {begin[0], begin[1], begin[2]};
    for (int k = 0; k < Tex::REACH_PIXELS; ++k) {
        if (run[k] < 0) continue;
        const int s = slot[run[k]]++;
        own[s] = static_cast<Lane>(tex.reachShare[k]);
        const int w = tex.weights[index[k]] & WEIGHT_MASK;
        weightA[s] = static_cast<Lane>(8 - w);
        weightB[s] = static_cast<Lane>(w);
        // Opaque pixels keep their order, their sums already in lanes.
        if constexpr (TRANSLUCENT) {
            const PixelSums& sums8 = sums[k];
            for (int c = 0; c < Tex::CHANNELS; ++c) {
                sumA[c][s] = sums8.a[c];
                sumB[c][s] = sums8.b[c];
            }
            unsigned char p[4];
            tex.Read(index[k], p);
            for (int c = 0; c < 3; ++c) weighedTarget[c][s] = p[c] * p[ALPHA];
            target[ALPHA][s] = p[ALPHA];
        }
    }
    const std::size_t word = tex.WordAt(x, y);
    WordColors& current = tex.colors[word];
    WordColors next = current;
    auto levelsAround = [](int value, bool colorB, bool opaque, int c, int out[3]) {
        const Precision& precision = PrecisionOf(colorB, opaque);
        int n = 0;
        out[n++] = value;
        const int down = StepLevel(value, -1, precision.bits[c], c == ALPHA);
        const int up = StepLevel(value, 1, precision.bits[c], c == ALPHA);
        if (down != value) out[n++] = down;
        if (up != value) out[n++] = up;
        return n;
    };
    // The 8-bit endpoint values of the pixels with the word's colour moved
    // by `delta` levels.
    auto ends = [&own, end](const Lane* sum, int delta, bool isAlpha, Lane* out) {
        const Lane step = static_cast<Lane>(delta);
        if (isAlpha) {
            for (int i = 0; i < end; ++i) out[i] = static_cast<Lane>(AlphaTo8<BLOCK_WIDTH>(static_cast<Lane>(sum[i] + static_cast<Lane>(own[i] * step))));
        } else {
            for (int i = 0; i < end; ++i) out[i] = static_cast<Lane>(ColorTo8<BLOCK_WIDTH>(static_cast<Lane>(sum[i] + static_cast<Lane>(own[i] * step))));
        }
    };
    // The best pair of levels of channel c (alpha first where translucent;
    // colours then weighed by the decoded alpha).
    for (int step = 0; step < Tex::CHANNELS; ++step) {
        const int c = TRANSLUCENT ? (step + ALPHA) % 4 : step;
        const bool isAlpha = c == ALPHA;
        int levelsA[3], levelsB[3];
        int na, nb;
        if (isAlpha) {
            na = current.opaqueA ? 1 : levelsAround(current.a.c[ALPHA], false, false, ALPHA, levelsA);
            nb = current.opaqueB ? 1 : levelsAround(current.b.c[ALPHA], true, false, ALPHA, levelsB);
            if (current.opaqueA) levelsA[0] = OPAQUE_ALPHA;
            if (current.opaqueB) levelsB[0] = OPAQUE_ALPHA;
        } else {
            na = levelsAround(current.a.c[c], false, current.opaqueA, c, levelsA);
            nb = levelsAround(current.b.c[c], true, current.opaqueB, c, levelsB);
        }
        alignas(32) Lane endsA[3][N], endsB[3][N];
        for (int k = 0; k < na; ++k) ends(sumA[c], levelsA[k] - current.a.c[c], isAlpha, endsA[k]);
        for (int k = 0; k < nb; ++k) ends(sumB[c], levelsB[k] - current.b.c[c], isAlpha, endsB[k]);
        // The error of the lanes from `first` to `last` with levels ja and jb.
        auto error = [&](int ja, int jb, int first, int last) -> std::int64_t {
            if (!TRANSLUCENT || isAlpha) {
                std::int32_t total = 0;
                for (int i = first; i < last; ++i) {
                    const Lane value = static_cast<Lane>(
                        static_cast<Lane>(static_cast<Lane>(endsA[ja][i] * weightA[i]) +
                                          static_cast<Lane>(endsB[jb][i] * weightB[i])) >> 3);
                    const Lane d = static_cast<Lane>(target[c][i] - value);
                    total += d * d;
                }
                return total;
            }
            return AlphaWeighedError({endsA[ja] + first, endsB[jb] + first, weightA + first, weightB + first,
                                      weighedTarget[TRANSLUCENT ? c : 0] + first, decodedAlpha + first},
                                     last - first, tex.stages);
        };
        std::int64_t errorsA[3], errorsB[3];
        for (int ja = 0; ja < na; ++ja) errorsA[ja] = error(ja, 0, begin[1], begin[2]);
        for (int jb = 0; jb < nb; ++jb) errorsB[jb] = error(0, jb, begin[2], begin[3]);
        std::int64_t bestError = -1;
        int bestA = 0, bestB = 0;
        // The current pair comes first: once a pair decodes exactly, no
        // other is taken.
        for (int ja = 0; ja < na && bestError != 0; ++ja) {
            for (int jb = 0; jb < nb && bestError != 0; ++jb) {
                const std::int64_t e = error(ja, jb, begin[0], begin[1]) + errorsA[ja] + errorsB[jb];
                if (bestError < 0 || e < bestError) {
                    bestError = e;
                    bestA = ja;
                    bestB = jb;
                }
            }
        }
        if (isAlpha) {
            next.a.c[ALPHA] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[ALPHA] = static_cast<std::int16_t>(levelsB[bestB]);
            for (int i = 0; i < end; ++i) {
                decodedAlpha[i] = static_cast<Lane>((endsA[bestA][i] * weightA[i] + endsB[bestB][i] * weightB[i]) >> 3);
            }
        } else {
            next.a.c[c] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[c] = static_cast<std::int16_t>(levelsB[bestB]);
        }
    }
    current = next;
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PairWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    InStageSet(tex.stages, [&] { PairWordIn(tex, x, y); });
}

template void PairWord(Texture<4, false>&, int, int);
template void PairWord(Texture<4, true>&, int, int);
template void PairWord(Texture<8, false>&, int, int);
template void PairWord(Texture<8, true>&, int, int);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
