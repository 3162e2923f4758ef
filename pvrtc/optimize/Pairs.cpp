#include <type_traits>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Search.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void PairWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    using Taps = typename Tex::Taps;
    PixelSums sums[Tex::REACH_PIXELS];
    tex.ReachSums(x, y, sums);
    // The reached pixels as arrays (padded; a pixel that does not count,
    // punch-through or padding, has share, weights, sums and target 0 and so
    // no error at any level).
    // Every value fits 16 bits but the colour targets weighed by alpha
    // (t ta, apart in 32 bits).
    using Lane = std::int16_t;
    constexpr int N = (Tex::REACH_PIXELS + 7) & ~7;
    alignas(32) Lane own[N] = {}, weightA[N] = {}, weightB[N] = {};
    alignas(32) Lane sumA[4][N] = {}, sumB[4][N] = {}, target[4][N] = {};
    alignas(32) std::int32_t weighedTarget[TRANSLUCENT ? 3 : 1][N] = {};
    alignas(32) Lane decodedAlpha[N] = {};
    std::size_t index[Tex::REACH_PIXELS];
    int share[Tex::REACH_PIXELS];
    if constexpr (!TRANSLUCENT) {
        std::int16_t* const lanes[3] = {target[0], target[1], target[2]};
        tex.ReadReach(x, y, lanes);
    }
    for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
        for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
            const int k = j * Tex::REACH_WIDTH + i;
            index[k] = tex.PixelAt(BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i, 4 * y - 1 + j);
            const Taps& t = tex.reachTaps[k];
            share[k] = 0;
            for (int n = 0; n < 4; ++n) {
                if (t.word[n] == 4) share[k] = t.weight[n];
            }
            const std::uint8_t packed = tex.weights[index[k]];
            if (TRANSLUCENT && (packed & PUNCH_BIT) != 0) continue;
            own[k] = static_cast<Lane>(share[k]);
            weightA[k] = static_cast<Lane>(8 - (packed & WEIGHT_MASK));
            weightB[k] = static_cast<Lane>(packed & WEIGHT_MASK);
            const PixelSums& sums8 = sums[k];
            for (int c = 0; c < Tex::CHANNELS; ++c) {
                sumA[c][k] = sums8.a[c];
                sumB[c][k] = sums8.b[c];
            }
            if constexpr (TRANSLUCENT) {
                unsigned char p[4];
                tex.Read(index[k], p);
                for (int c = 0; c < 3; ++c) weighedTarget[c][k] = p[c] * p[ALPHA];
                target[ALPHA][k] = p[ALPHA];
            }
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
        for (int k = 0; k < na; ++k) {
            const Lane delta = static_cast<Lane>(levelsA[k] - current.a.c[c]);
            for (int i = 0; i < N; ++i) {
                const Lane sum = static_cast<Lane>(sumA[c][i] + static_cast<Lane>(own[i] * delta));
                endsA[k][i] = static_cast<Lane>(isAlpha ? AlphaTo8<BLOCK_WIDTH>(sum) : ColorTo8<BLOCK_WIDTH>(sum));
            }
        }
        for (int k = 0; k < nb; ++k) {
            const Lane delta = static_cast<Lane>(levelsB[k] - current.b.c[c]);
            for (int i = 0; i < N; ++i) {
                const Lane sum = static_cast<Lane>(sumB[c][i] + static_cast<Lane>(own[i] * delta));
                endsB[k][i] = static_cast<Lane>(isAlpha ? AlphaTo8<BLOCK_WIDTH>(sum) : ColorTo8<BLOCK_WIDTH>(sum));
            }
        }
        std::int64_t bestError = -1;
        int bestA = 0, bestB = 0;
        // The current pair comes first: once a pair decodes exactly, no
        // other is taken.
        for (int ja = 0; ja < na && bestError != 0; ++ja) {
            for (int jb = 0; jb < nb && bestError != 0; ++jb) {
                std::int64_t error = 0;
                if (!TRANSLUCENT || isAlpha) {
                    std::int32_t total = 0;
                    for (int i = 0; i < N; ++i) {
                        const Lane value = static_cast<Lane>(
                            static_cast<Lane>(static_cast<Lane>(endsA[ja][i] * weightA[i]) +
                                              static_cast<Lane>(endsB[jb][i] * weightB[i])) >> 3);
                        const Lane d = static_cast<Lane>(target[c][i] - value);
                        total += d * d;
                    }
                    error = total;
                } else if constexpr (TRANSLUCENT) {
                    error = AlphaWeighedError({endsA[ja], endsB[jb], weightA, weightB, weighedTarget[c], decodedAlpha}, N);
                }
                if (bestError < 0 || error < bestError) {
                    bestError = error;
                    bestA = ja;
                    bestB = jb;
                }
            }
        }
        if (isAlpha) {
            next.a.c[ALPHA] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[ALPHA] = static_cast<std::int16_t>(levelsB[bestB]);
            for (int i = 0; i < N; ++i) {
                decodedAlpha[i] = static_cast<Lane>((endsA[bestA][i] * weightA[i] + endsB[bestB][i] * weightB[i]) >> 3);
            }
        } else {
            next.a.c[c] = static_cast<std::int16_t>(levelsA[bestA]);
            next.b.c[c] = static_cast<std::int16_t>(levelsB[bestB]);
        }
    }
    current = next;
}

template void PairWord(Texture<4, false>&, int, int);
template void PairWord(Texture<4, true>&, int, int);
template void PairWord(Texture<8, false>&, int, int);
template void PairWord(Texture<8, true>&, int, int);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
