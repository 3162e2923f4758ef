/*
 * Improves the two endpoint colours of one word by local search: it steps channels to neighbouring
 * storable levels and keeps a step only when the squared error over all pixels the word reaches
 * gets smaller. One search handles opaque 4 bpp colours in fixed-size lanes and updates its errors
 * channel by channel; the other handles both word widths, alpha and the opaque flags by measuring
 * each candidate afresh. Both start from the bilinear sums of the texture's present colours and
 * add the word's share times the level change. They write only the word's entry in tex.colors, so
 * modulation and weights stay as they were.
 */
#include <algorithm>

#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/Search.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Greedy descent for a word whose colours both have opaque precision; alpha takes no part in the
// error. An accepted move takes effect at once, so sums, ends, channel errors, totals and current
// levels must describe the same colours again before the next candidate is tried. rounds caps the
// passes, and joint also allows moves of A and B together.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveWordOpaque4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, int rounds, bool joint)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    // Rounded up to a multiple of 8 so that the loops over N run in whole groups of lanes: 49
    // pixels would become 56.
    constexpr int N = (Tex::REACH_PIXELS + 7) & ~7;
    // The padding has sums, share and target 0.
    PixelSums sums[N] = {};
    tex.ReachSums(x, y, sums);
    alignas(32) std::int16_t own[N] = {}, target[3][N] = {}, sumA[4][N], sumB[4][N];
    alignas(32) std::int16_t weightA[4][N], weightB[4][N];  // 8 - w, w of each code
    // Every lane of these is written before it is read.
    alignas(32) std::int32_t channelError[3][4][N], totalError[4][N];
    {
        std::int16_t* const lanes[3] = {target[0], target[1], target[2]};
        tex.ReadReach(x, y, lanes);
        std::int16_t* const a[4] = {sumA[0], sumA[1], sumA[2], sumA[3]};
        std::int16_t* const b[4] = {sumB[0], sumB[1], sumB[2], sumB[3]};
        SumLanes(sums, N, a, b);
    }
    // The mode of each reached pixel's word among the 3 x 3 around, by its
    // word column and row among them (the padding's: 0).
    int modes[3][3];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) modes[j][i] = tex.modes[tex.WordAt(x + i - 1, y + j - 1)];
    }
    alignas(32) std::int16_t mode[N] = {};
    for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
        // The reach starts one pixel row above the word, so row 0 belongs to the word above, rows
        // 1 to 4 to this word and the rest to the word below. Columns work alike: at width 4
        // column 0 is the left word's and 1 to 4 are this word's.
        const int row = j < 1 ? 0 : j < 5 ? 1 : 2;
        for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
            const int column = i < BLOCK_WIDTH / 2 - 1 ? 0 : i < 3 * BLOCK_WIDTH / 2 - 1 ? 1 : 2;
            mode[j * Tex::REACH_WIDTH + i] = static_cast<std::int16_t>(modes[row][column]);
        }
    }
    for (int k = 0; k < Tex::REACH_PIXELS; ++k) own[k] = static_cast<std::int16_t>(tex.reachShare[k]);
    for (int code = 0; code < 4; ++code) {
        // Picks the weight table by arithmetic instead of a branch in each lane: code 2 has w0 = 5
        // and step = -1, giving 5 in mode 0 and 4 in mode 1.
        const int w0 = WEIGHTS_4BPP[0][code], step = WEIGHTS_4BPP[1][code] - w0;
        for (int i = 0; i < N; ++i) {
            const std::int16_t w = static_cast<std::int16_t>(w0 + mode[i] * step);
            weightA[code][i] = static_cast<std::int16_t>(8 - w);
            weightB[code][i] = w;
        }
    }
    // The padding decodes to 0 against a target of 0 at every code. Each
    // channel's 8-bit endpoint colours of the current levels are kept.
    alignas(32) std::int16_t endA[3][N], endB[3][N];
    // The 8-bit endpoint colours after the word's level changes by delta. Only the word's share of
    // each sum moves, so the bilinear sums need no rebuilding: a share of 16 and a delta of 1
    // raise the sum by 16, about 8 in 8 bits at 4 bpp.
    auto endsOf = [&](const std::int16_t* sum, int delta, std::int16_t* out) {
        for (int i = 0; i < N; ++i) {
            out[i] = static_cast<std::int16_t>(
                ColorTo8<BLOCK_WIDTH>(static_cast<std::int16_t>(sum[i] + own[i] * delta)));
        }
    };
    // Squared error of one channel if every pixel used this code. The narrowing to 16 bits loses
    // nothing, as the two products together stay within 255 * 8 = 2040.
    auto codeErrors = [&](int c, const std::int16_t* a, const std::int16_t* b, int code, std::int32_t* out) {
        for (int i = 0; i < N; ++i) {
            const std::int16_t value = static_cast<std::int16_t>(
                static_cast<std::int16_t>(static_cast<std::int16_t>(a[i] * weightA[code][i]) +
                                          static_cast<std::int16_t>(b[i] * weightB[code][i])) >> 3);
            const std::int32_t d = static_cast<std::int16_t>(target[c][i] - value);
            out[i] = d * d;
        }
    };
    for (int c = 0; c < 3; ++c) {
        endsOf(sumA[c], 0, endA[c]);
        endsOf(sumB[c], 0, endB[c]);
        for (int code = 0; code < 4; ++code) codeErrors(c, endA[c], endB[c], code, channelError[c][code]);
    }
    for (int code = 0; code < 4; ++code) {
        for (int i = 0; i < N; ++i) {
            totalError[code][i] = channelError[0][code][i] + channelError[1][code][i] + channelError[2][code][i];
        }
    }
    // At most 56 pixels of 3 x 255^2 each: the sums fit 32 bits.
    std::int64_t error = 0;
    // Each pixel counts with the cheapest of its four codes, so the error is the one reached once
    // codes are chosen anew for these colours.
    for (int i = 0; i < N; ++i) {
        const std::int32_t low01 = std::min(totalError[0][i], totalError[1][i]);
        const std::int32_t low23 = std::min(totalError[2][i], totalError[3][i]);
        error += std::min(low01, low23);
    }
    // The channel being moved: each pixel's errors at every code as they
    // stand and without the channel, as LeastErrorSum takes them.
    alignas(32) float rest[4][N], errors[4][N];
    // The conversion to float is exact: a total is at most 3 * 255^2 = 195075, well below 2^24.
    auto totalsOf = [&] {
        for (int code = 0; code < 4; ++code) {
            for (int i = 0; i < N; ++i) errors[code][i] = static_cast<float>(totalError[code][i]);
        }
    };
    auto channelOf = [&](int c) {
        for (int code = 0; code < 4; ++code) {
            for (int i = 0; i < N; ++i) rest[code][i] = static_cast<float>(totalError[code][i] - channelError[c][code][i]);
        }
    };
    totalsOf();
    MovedChannel moved;
    // These pointers stay fixed, so refilling rest and errors in place is enough to keep moved up
    // to date.
    for (int code = 0; code < 4; ++code) {
        moved.weightA[code] = weightA[code];
        moved.weightB[code] = weightB[code];
        moved.rest[code] = rest[code];
        moved.errors[code] = errors[code];
    }
    const std::size_t word = tex.WordAt(x, y);
    WordColors& current = tex.colors[word];
    // A word whose pixels decode exactly has no better move.
    for (int pass = 0; pass < rounds && error != 0; ++pass) {
        bool improved = false;
        for (int c = 0; c < 3; ++c) {
            channelOf(c);
            moved.target = target[c];
            for (int da = -1; da <= 1; ++da) {
                for (int db = -1; db <= 1; ++db) {
                    if (da == 0 && db == 0) continue;
                    if (!joint && da != 0 && db != 0) continue;
                    const int levelA = StepLevel(current.a.c[c], da, A_OPAQUE.bits[c], false);
                    const int levelB = StepLevel(current.b.c[c], db, B_OPAQUE.bits[c], false);
                    // StepLevel returns its input at the end of the range, as 31 does for a step
                    // up. Such a candidate would only repeat the present colours or a move of the
                    // other colour alone.
                    if ((da != 0 && levelA == current.a.c[c]) || (db != 0 && levelB == current.b.c[c])) continue;
                    // Code 0 shows only colour A and code 3 only B (weight 8
                    // in either mode): a move of one colour leaves the other's
                    // code as it was.
                    alignas(32) std::int16_t movedA[N], movedB[N];
                    moved.a = endA[c];
                    moved.b = endB[c];
                    if (da != 0) {
                        endsOf(sumA[c], levelA - current.a.c[c], movedA);
                        moved.a = movedA;
                    }
                    if (db != 0) {
                        endsOf(sumB[c], levelB - current.b.c[c], movedB);
                        moved.b = movedB;
                    }
                    // Names the code whose errors the move cannot change: 0 if A stays, 3 if only
                    // A moves, and -1 (none) if both move.
                    moved.same = da == 0 ? 0 : db == 0 ? 3 : -1;
                    const std::int64_t e = LeastErrorSum(moved, N, tex.stages);
                    // Ties are refused, so the error falls with each accepted move and the search
                    // cannot go round in circles.
                    if (e >= error) continue;
                    error = e;
                    improved = true;
                    // Taken before the current levels are overwritten below, since both
                    // differences are relative to them.
                    const int deltaA = levelA - current.a.c[c], deltaB = levelB - current.b.c[c];
                    for (int i = 0; i < N; ++i) {
                        sumA[c][i] = static_cast<std::int16_t>(sumA[c][i] + own[i] * deltaA);
                        sumB[c][i] = static_cast<std::int16_t>(sumB[c][i] + own[i] * deltaB);
                    }
                    if (da != 0) std::copy(movedA, movedA + N, endA[c]);
                    if (db != 0) std::copy(movedB, movedB + N, endB[c]);
                    // The ends copied above must already be the new ones, because codeErrors reads
                    // them here. Only this channel changed, so each total is patched by the
                    // difference: 500 with a channel error going from 100 to 64 becomes 464.
                    for (int code = 0; code < 4; ++code) {
                        if (code == moved.same) continue;
                        alignas(32) std::int32_t now[N];
                        codeErrors(c, endA[c], endB[c], code, now);
                        for (int i = 0; i < N; ++i) totalError[code][i] += now[i] - channelError[c][code][i];
                        std::copy(now, now + N, channelError[c][code]);
                    }
                    // The remaining candidates of this channel are compared against the new state,
                    // so both tables have to follow the move.
                    totalsOf();
                    channelOf(c);
                    // Later steps start from these levels, so one channel can move by more than
                    // one level within a pass.
                    current.a.c[c] = static_cast<std::int16_t>(levelA);
                    current.b.c[c] = static_cast<std::int16_t>(levelB);
                }
            }
        }
        if (!improved) break;
    }
}

// The general search, of at most four passes. Each pass tries single steps, then steps of both
// colours in one channel, then, for translucent textures, a switch of either opaque flag.
// Candidates are measured relative to current, which therefore must not change before the search
// is over.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    PixelSums sums[Tex::REACH_PIXELS];
    tex.ReachSums(x, y, sums);
    struct Reached {
        std::size_t index;
        std::uint8_t own;
        std::uint8_t weight;
        std::uint8_t mode;
    };
    Reached reached[Tex::REACH_PIXELS];
    for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
        const int py = 4 * y - 1 + j;
        for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
            const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
            Reached& r = reached[j * Tex::REACH_WIDTH + i];
            r.index = tex.PixelAt(px, py);
            r.own = tex.reachShare[j * Tex::REACH_WIDTH + i];
            r.weight = tex.weights[r.index];
            // Division truncates towards 0, so a px left of the level needs 1 taken off: -3 / 8 is
            // 0, but the word column is -1. px never gets as low as -BLOCK_WIDTH, so this
            // correction is enough. The shift already rounds py down.
            r.mode = tex.modes[tex.WordAt(px / BLOCK_WIDTH - (px < 0 ? 1 : 0), py >> 2)];
        }
    }
    const std::size_t word = tex.WordAt(x, y);
    WordColors& current = tex.colors[word];
    auto errorOf = [&](const WordColors& candidate) {
        int delta[2][4];
        for (int c = 0; c < 4; ++c) {
            delta[0][c] = candidate.a.c[c] - current.a.c[c];
            delta[1][c] = candidate.b.c[c] - current.b.c[c];
        }
        std::int64_t total = 0;
        for (const Reached& r : reached) {
            // Works on a copy, so the sums of the present colours serve every candidate; the
            // element's address gives its index.
            PixelSums s = sums[&r - reached];
            for (int c = 0; c < 4; ++c) {
                s.a[c] = static_cast<std::int16_t>(s.a[c] + r.own * delta[0][c]);
                s.b[c] = static_cast<std::int16_t>(s.b[c] + r.own * delta[1][c]);
            }
            int a8[4], b8[4];
            Ends8<BLOCK_WIDTH, TRANSLUCENT>(s, a8, b8);
            unsigned char target[4];
            tex.Read(r.index, target);
            // At 4 bpp the error depends on the mode of the pixel's word, and the code handed back
            // is not kept. At 2 bpp the pixel keeps its present weight, with the other bits of the
            // stored byte masked off.
            if (BLOCK_WIDTH == 4) {
                int code;
                total += CodeError4Bpp<TRANSLUCENT>(target, a8, b8, r.mode, code);
            } else {
                total += WeightError<TRANSLUCENT>(target, a8, b8, r.weight & WEIGHT_MASK, false);
            }
        }
        return total;
    };
    WordColors best = current;
    std::int64_t bestError = errorOf(best);
    auto tryColors = [&](const WordColors& candidate) {
        const std::int64_t e = errorOf(candidate);
        if (e < bestError) {
            bestError = e;
            best = candidate;
            return true;
        }
        return false;
    };
    // Returns false at the end of the range, which spares the caller from measuring an unchanged
    // colour.
    auto step = [](Color& color, bool colorB, bool opaque, int c, int direction) {
        const Precision& precision = PrecisionOf(colorB, opaque);
        const int before = color.c[c];
        color.c[c] = static_cast<std::int16_t>(StepLevel(before, direction, precision.bits[c], c == ALPHA));
        return color.c[c] != before;
    };
    for (int pass = 0; pass < 4; ++pass) {
        bool improved = false;
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < Tex::CHANNELS; ++c) {
                for (int direction = -1; direction <= 1; direction += 2) {
                    // Starts from the best colours so far rather than from current, so gains in
                    // different channels add up.
                    WordColors candidate = best;
                    Color& color = e == 0 ? candidate.a : candidate.b;
                    const bool opaque = e == 0 ? candidate.opaqueA : candidate.opaqueB;
                    if (c == ALPHA && opaque) continue;
                    if (step(color, e == 1, opaque, c, direction)) improved |= tryColors(candidate);
                }
            }
        }
        {
            // Steps both colours in the same channel, which can get past a point where moving
            // either one alone raises the error. Alpha joins only if both colours are translucent,
            // as an opaque one has no alpha bits to step.
            for (int c = 0; c < Tex::CHANNELS; ++c) {
                for (int da = -1; da <= 1; da += 2) {
                    for (int db = -1; db <= 1; db += 2) {
                        WordColors candidate = best;
                        if (c == ALPHA && (candidate.opaqueA || candidate.opaqueB)) continue;
                        const bool movedA = step(candidate.a, false, candidate.opaqueA, c, da);
                        const bool movedB = step(candidate.b, true, candidate.opaqueB, c, db);
                        // If one colour could not move, the candidate is a single step, the kind
                        // already tried above.
                        if (movedA && movedB) improved |= tryColors(candidate);
                    }
                }
            }
        }
        if (TRANSLUCENT) {
            for (int e = 0; e < 2; ++e) {
                WordColors candidate = best;
                Color& color = e == 0 ? candidate.a : candidate.b;
                bool& opaque = e == 0 ? candidate.opaqueA : candidate.opaqueB;
                // The two forms store different numbers of bits, so the colour is rounded again to
                // the new precision: a red of 13 has no 4-bit level and lies midway between 12 and
                // 14, and the tie goes to 12. Turning opaque sets alpha to 15.
                opaque = !opaque;
                int eighths[4];
                for (int c = 0; c < 4; ++c) eighths[c] = 8 * color.c[c];
                // 3 stored bits of alpha reach 7 << 1 = 14 at most, so an opaque 15 is brought
                // down to that first.
                if (!opaque) eighths[ALPHA] = std::min(eighths[ALPHA], 8 * 14);
                color = Quantize(eighths, PrecisionOf(e == 1, opaque));
                improved |= tryColors(candidate);
            }
        }
        if (!improved) break;
    }
    // Nothing is written unless the error really fell; best began as a copy of current, so a tie
    // means no candidate was accepted.
    if (bestError >= errorOf(current)) return;
    current = best;
}

}  // namespace

// Requires both colours of the word to be opaque, since levels are stepped with the opaque
// precisions and the flags are never looked at.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveColorsOpaque4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, int rounds, bool joint)
{
    InStageSet(tex.stages, [&] { MoveWordOpaque4Bpp(tex, x, y, rounds, joint); });
}

// Takes words with any mix of opaque and translucent colours.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void MoveColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y)
{
    InStageSet(tex.stages, [&] { MoveWord(tex, x, y); });
}

// The template bodies are visible only in this source, so other sources can link only to the
// combinations instantiated here.
template void MoveColorsOpaque4Bpp(Texture<4, false>&, int, int, int, bool);
template void MoveColorsOpaque4Bpp(Texture<4, true>&, int, int, int, bool);
template void MoveColorsOpaque4Bpp(Texture<8, false>&, int, int, int, bool);
template void MoveColorsOpaque4Bpp(Texture<8, true>&, int, int, int, bool);
template void MoveColors(Texture<4, false>&, int, int);
template void MoveColors(Texture<4, true>&, int, int);
template void MoveColors(Texture<8, false>&, int, int);
template void MoveColors(Texture<8, true>&, int, int);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
