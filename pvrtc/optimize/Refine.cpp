#include "pvrtc/optimize/Refine.h"

#include <algorithm>
#include <cstdint>

#include "pvrtc/kernels/Refine4BppKernels.h"
#include "pvrtc/optimize/DecodedError.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Index of a channel's step of A and B (-1, 0, 1 each) among the 9; 4 holds
// both.
constexpr int StepIndex(int da, int db) { return 3 * (da + 1) + db + 1; }
constexpr int HELD = 4;

// A move: each channel of colours A and B a level down, held or up (-1, 0,
// 1), each channel's step index, and the channels it moves.
struct Move {
    std::int8_t a[3] = {0, 0, 0};
    std::int8_t b[3] = {0, 0, 0};
    std::int8_t step[3] = {HELD, HELD, HELD};
    std::int8_t moved = 0;
    std::int8_t only = 0;  // a move of one channel: that channel
};

// The moves every word tries: each channel of A or of B by a level, or of
// both apart or together (its contrast in that channel), and all three
// channels at once, of A, of B or of both, the same way (the word's colours
// lighter or darker) or apart; in the widest passes (the first
// NARROW_MOVES and the rest) also two channels at once in those ways, the
// third held.
// Moving all channels finds what single channels cannot reach one at a
// time where each of them alone makes the codes worse, as in calm regions,
// where A and B apart let the middle weights give finer steps than the
// colours' levels; two channels, where the third is right as it is (as in
// normal maps and in colours of one hue).
constexpr int NARROW_MOVES = 26;
struct MoveTable {
    Move move[50];
    int count = 0;
    constexpr MoveTable() : move()
    {
        for (int c = 0; c < 3; ++c) {
            for (int da = -1; da <= 1; ++da) {
                for (int db = -1; db <= 1; ++db) {
                    if (da == db) continue;
                    move[count].a[c] = static_cast<std::int8_t>(da);
                    move[count++].b[c] = static_cast<std::int8_t>(db);
                }
            }
        }
        for (int da = -1; da <= 1; ++da) {
            for (int db = -1; db <= 1; ++db) {
                if (da == 0 && db == 0) continue;
                for (int c = 0; c < 3; ++c) {
                    move[count].a[c] = static_cast<std::int8_t>(da);
                    move[count].b[c] = static_cast<std::int8_t>(db);
                }
                ++count;
            }
        }
        for (int held = 0; held < 3; ++held) {
            for (int da = -1; da <= 1; ++da) {
                for (int db = -1; db <= 1; ++db) {
                    if (da == 0 && db == 0) continue;
                    for (int c = 0; c < 3; ++c) {
                        if (c == held) continue;
                        move[count].a[c] = static_cast<std::int8_t>(da);
                        move[count].b[c] = static_cast<std::int8_t>(db);
                    }
                    ++count;
                }
            }
        }
        for (int n = 0; n < count; ++n) {
            Move& m = move[n];
            for (int c = 0; c < 3; ++c) {
                m.step[c] = static_cast<std::int8_t>(StepIndex(m.a[c], m.b[c]));
                if (m.step[c] == HELD) continue;
                ++m.moved;
                m.only = static_cast<std::int8_t>(c);
            }
        }
    }
};
constexpr MoveTable MOVES{};

// The lanes of the reached pixels k (j * REACH_WIDTH + i of the 7 x 7 of a
// 4 bpp word) as the kernels take them, the word's own 4 x 4 first, and
// which of the 3 x 3 words around ((dy + 1) * 3 + dx + 1) each lies in.
struct ReachLanes {
    int lane[49] = {};
    int around[49] = {};
    constexpr ReachLanes()
    {
        int own = 0, other = REFINE_OWN_PIXELS;
        for (int j = 0; j < 7; ++j) {
            for (int i = 0; i < 7; ++i) {
                const int dx = i < 1 ? -1 : i <= 4 ? 0 : 1;
                const int dy = j < 1 ? -1 : j <= 4 ? 0 : 1;
                lane[7 * j + i] = dx == 0 && dy == 0 ? own++ : other++;
                around[7 * j + i] = 3 * (dy + 1) + dx + 1;
            }
        }
    }
};
constexpr ReachLanes REACH_LANES{};
constexpr int OWN_WORD = 4;  // the word's own among the 3 x 3

// The search of one opaque 4 bpp word: the pixels its colours reach, held
// as arrays, and per channel the errors of each pixel at each weight as
// the colours are and with each step of A and B.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class OpaqueWordSearch {
public:
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    static constexpr int N = REFINE_PIXELS;
    static_assert(Tex::REACH_PIXELS <= N && N % 8 == 0 && Tex::REACH_PIXELS == 49 &&
                      BLOCK_WIDTH * 4 == REFINE_OWN_PIXELS,
                  "the reached pixels fill the kernels' rows");

    OpaqueWordSearch(const RefineKernels& kernels, Tex& tex, int x, int y)
        : kernels(kernels), tex(tex), word(tex.WordAt(x, y)), current(tex.colors[word])
    {
        ReadReach(x, y);
        RowsOf();
        for (int c = 0; c < 3; ++c) ChannelTables(c);
        OthersHeld();
    }

    // Up to `rounds` rounds of the first moveCount moves while one helps.
    // Returns whether the word settled: its last round found no better
    // move (or its pixels decode exactly).
    bool Run(int rounds, int moveCount)
    {
        int mode = 0;
        std::int64_t bestError = ErrorOf(Move{}, mode);
        // Pixels that decode exactly (flat ground) leave nothing to find.
        bool settled = true;
        for (int round = 0; round < rounds && bestError > 0; ++round) {
            bool improved = false;
            for (int n = 0; n < moveCount; ++n) {
                const Move& m = MOVES.move[n];
                if (!Possible(m)) continue;
                int candidateMode = 0;
                const std::int64_t e = ErrorOf(m, candidateMode);
                if (e >= bestError) continue;
                bestError = e;
                mode = candidateMode;
                improved = true;
                Take(m);
            }
            settled = !improved;
            if (!improved) break;
        }
        // The words around read this word's mode for its pixels.
        tex.modes[word] = static_cast<std::uint8_t>(mode);
        return settled;
    }

private:
    // The reached pixels as arrays, the word's own block first (as the
    // kernels take them), padded with pixels that decode to 0 against a
    // target of 0: no error at any weight.
    void ReadReach(int x, int y)
    {
        PixelSums sums[Tex::REACH_PIXELS];
        tex.ReachSums(x, y, sums);
        // The masks of the 8 words around by their mode, the word's own none.
        std::int32_t aroundMode1[9];
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                aroundMode1[3 * (dy + 1) + dx + 1] = tex.modes[tex.WordAt(x + dx, y + dy)] != 0 ? -1 : 0;
            }
        }
        aroundMode1[OWN_WORD] = 0;
        for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
            for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
                const int k = j * Tex::REACH_WIDTH + i;
                const int lane = REACH_LANES.lane[k];
                const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
                const int py = 4 * y - 1 + j;
                share[lane] = tex.reachShare[k];
                mode1[lane] = aroundMode1[REACH_LANES.around[k]];
                unsigned char pixel[4];
                tex.Read(tex.PixelAt(px, py), pixel);
                for (int c = 0; c < 3; ++c) {
                    target[c][lane] = pixel[c];
                    sumA[c][lane] = sums[k].a[c];
                    sumB[c][lane] = sums[k].b[c];
                }
            }
        }
    }

    // Channel c's levels a step either way, the decoded ends and their
    // errors (those of weights 0 and 8) at each, and the errors at the
    // middle weights for each valid step of A and B (and as they are).
    void ChannelTables(int c)
    {
        for (int step = -1; step <= 1; ++step) {
            levelA[c][step + 1] = StepLevel(current.a.c[c], step, A_OPAQUE.bits[c], false);
            levelB[c][step + 1] = StepLevel(current.b.c[c], step, B_OPAQUE.bits[c], false);
            const int delta[2] = {levelA[c][step + 1] - current.a.c[c], levelB[c][step + 1] - current.b.c[c]};
            for (int e = 0; e < 2; ++e) {
                kernels.ends(e == 0 ? sumA[c] : sumB[c], share, delta[e], target[c], ends[e][step + 1],
                             endErrors[c][e][step + 1]);
            }
        }
        for (int da = -1; da <= 1; ++da) {
            for (int db = -1; db <= 1; ++db) {
                const int k = StepIndex(da, db);
                valid[c][k] = (da == 0 || levelA[c][da + 1] != current.a.c[c]) &&
                              (db == 0 || levelB[c][db + 1] != current.b.c[c]);
                if (valid[c][k]) kernels.middle(ends[0][da + 1], ends[1][db + 1], target[c], middle[c][k]);
            }
        }
    }

    // Each channel's rows of errors at the five weights with each step k of
    // A and B, and the rows of the other two channels' errors as they are.
    void RowsOf()
    {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 9; ++k) {
                rows[c][k][0] = endErrors[c][0][k / 3];
                rows[c][k][4] = endErrors[c][1][k % 3];
                for (int w = 1; w < 4; ++w) rows[c][k][w] = middle[c][k][w - 1];
            }
            for (int w = 0; w < 5; ++w) othersRows[c][w] = othersHeld[c][w];
        }
    }

    // For each channel, the sum of the other two's errors as they are.
    void OthersHeld()
    {
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            for (int e = 0; e < 2; ++e) {
                for (int i = 0; i < N; ++i) othersHeld[c][4 * e][i] = endErrors[c1][e][1][i] + endErrors[c2][e][1][i];
            }
            for (int w = 1; w < 4; ++w) {
                for (int i = 0; i < N; ++i) othersHeld[c][w][i] = middle[c1][HELD][w - 1][i] + middle[c2][HELD][w - 1][i];
            }
        }
    }

    // Whether move m keeps every channel within the levels.
    bool Possible(const Move& m) const
    {
        return valid[0][m.step[0]] && valid[1][m.step[1]] && valid[2][m.step[2]];
    }

    // The error of the reached pixels with the channels moved by move m, each pixel at its best code: the other words'
    // pixels in their words' modes, the word's own in its better mode.
    // Summed in float lanes, exact: every partial sum is an integer below
    // 2^24 (56 pixels of 3 x 255^2 at most).
    std::int64_t ErrorOf(const Move& m, int& mode) const
    {
        // Moves of one channel add its errors to the others' as they are.
        const RefineRows* terms[3];
        if (m.moved == 1) {
            terms[0] = &othersRows[m.only];
            terms[1] = &rows[m.only][m.step[m.only]];
            terms[2] = nullptr;
        } else {
            for (int c = 0; c < 3; ++c) terms[c] = &rows[c][m.step[c]];
        }
        float sums[3];
        kernels.least(terms, m.moved == 1 ? 2 : 3, mode1, sums);
        mode = sums[2] < sums[1] ? 1 : 0;
        return static_cast<std::int64_t>(sums[0]) + static_cast<std::int64_t>(std::min(sums[1], sums[2]));
    }

    // Move m kept: the sums and colours of its
    // channels moved, their tables worked out again, and the others'.
    void Take(const Move& m)
    {
        for (int c = 0; c < 3; ++c) {
            if (m.step[c] == HELD) continue;
            const int deltaA = levelA[c][m.a[c] + 1] - current.a.c[c];
            const int deltaB = levelB[c][m.b[c] + 1] - current.b.c[c];
            for (int i = 0; i < N; ++i) {
                sumA[c][i] = static_cast<std::int16_t>(sumA[c][i] + share[i] * deltaA);
                sumB[c][i] = static_cast<std::int16_t>(sumB[c][i] + share[i] * deltaB);
            }
            current.a.c[c] = static_cast<std::int16_t>(current.a.c[c] + deltaA);
            current.b.c[c] = static_cast<std::int16_t>(current.b.c[c] + deltaB);
            ChannelTables(c);
        }
        OthersHeld();
    }

    const RefineKernels& kernels;
    Tex& tex;
    const std::size_t word;
    WordColors& current;
    alignas(32) std::int16_t share[N] = {}, target[3][N] = {}, sumA[3][N] = {}, sumB[3][N] = {};
    // Masks (all bits set or none) of the pixels outside the word's own
    // block (whose mode is chosen with each move) whose word is of mode 1.
    alignas(32) std::int32_t mode1[N] = {};
    // Per channel, each pixel's errors at A's and B's levels a step either
    // way (weights 0 and 8) and at the middle weights with each step of A
    // and B (valid: the step stays within the levels); and the other two
    // channels' errors as they are.
    alignas(32) float endErrors[3][2][3][N], middle[3][9][3][N], othersHeld[3][5][N];
    // Their rows at the five weights: rows[c][k] those of channel c with
    // step k, othersRows[c] the other two channels' as they are.
    RefineRows rows[3][9], othersRows[3];
    bool valid[3][9];
    int levelA[3][3], levelB[3][3];  // [c][step + 1]
    alignas(32) std::int16_t ends[2][3][N];
};

// Returns whether the word settled: its last round found no better move
// (or its pixels decode exactly). widest: every move, not the narrow ones
// alone.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
bool RefineWordOpaque4Bpp(const RefineKernels& kernels, Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y,
                          int rounds, bool widest)
{
    OpaqueWordSearch<BLOCK_WIDTH, TRANSLUCENT> search(kernels, tex, x, y);
    return search.Run(rounds, widest ? MOVES.count : NARROW_MOVES);
}

// RefineWordOpaque4Bpp with the record's skip of settled words (a word that
// settled in narrower passes is left as it is in a widest one too).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefineWordRecorded(const RefineKernels& kernels, Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y,
                        int rounds, RefineRecord& record, bool widest, int phaseTime)
{
    const std::size_t word = tex.WordAt(x, y);
    const std::uint16_t settledAt = record.settled[word];
    if (settledAt != 0) {
        bool unchanged = true;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) unchanged = unchanged && record.changed[tex.WordAt(x + dx, y + dy)] <= settledAt;
        }
        if (unchanged) return;
    }
    const WordColors before = tex.colors[word];
    const std::uint8_t modeBefore = tex.modes[word];
    const bool settled = RefineWordOpaque4Bpp(kernels, tex, x, y, rounds, widest);
    const WordColors& after = tex.colors[word];
    const auto time = static_cast<std::uint16_t>(phaseTime);
    bool same = tex.modes[word] == modeBefore;
    for (int c = 0; c < 3; ++c) same = same && after.a.c[c] == before.a.c[c] && after.b.c[c] == before.b.c[c];
    if (!same) record.changed[word] = time;
    record.settled[word] = settled ? time : 0;
}

// RefinePass of opaque 4 bpp textures.
void RefinePassOpaque4Bpp(Texture<4, false>& texture, int rounds, RefineRecord* record, bool widest,
                          const WordWork* after)
{
    const RefineKernels& kernels = BestRefineKernels();
    if (record == nullptr) {
        texture.ForPhases([&kernels, &texture, rounds, widest](int, int x, int y) {
            RefineWordOpaque4Bpp(kernels, texture, x, y, rounds, widest);
        }, after);
        return;
    }
    const std::size_t words = texture.colors.size();
    if (record->changed.size() != words) {
        record->changed.assign(words, 0);
        record->settled.assign(words, 0);
        record->time = 0;
    }
    // Each phase stamps its changes with its own time, the pass's and
    // phase's, whenever its words are done.
    const int begun = record->time;
    texture.ForPhases([&kernels, &texture, rounds, record, widest, begun](int phase, int x, int y) {
        RefineWordRecorded(kernels, texture, x, y, rounds, *record, widest, begun + phase + 1);
    }, after);
    record->time = begun + 4;
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefinePass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int rounds, RefineRecord* record, bool widest,
                const WordWork* after)
{
    // Under 3 words a side a word's colours reach some pixels twice round
    // the wrap, which the reached pixels' sums do not follow.
    if (texture.grid.wordsX >= 3 && texture.grid.wordsY >= 3) {
        if constexpr (BLOCK_WIDTH == 8) {
            RefinePass2Bpp(texture, rounds, widest);
        } else if constexpr (!TRANSLUCENT) {
            RefinePassOpaque4Bpp(texture, rounds, record, widest, after);
            return;
        }
    }
    if (after != nullptr) texture.ForWords(*after);
}

template void RefinePass(Texture<4, false>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<4, true>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<8, false>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<8, true>&, int, RefineRecord*, bool, const WordWork*);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
