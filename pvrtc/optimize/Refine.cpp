#include "pvrtc/optimize/Refine.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pvrtc/optimize/DecodedError.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The weights a 4 bpp code can give, by their index here: 0, 3, 5, 8 of
// mode 0 and 0, 4, 8 of mode 1.
constexpr int REFINE_WEIGHTS[5] = {0, 3, 4, 5, 8};

// A move: each channel of colours A and B a level down, held or up (-1, 0,
// 1).
struct Move {
    std::int8_t a[3] = {0, 0, 0};
    std::int8_t b[3] = {0, 0, 0};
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
    }
};
constexpr MoveTable MOVES{};

// Index of a channel's step of A and B (-1, 0, 1 each) among the 9; 4 holds
// both.
inline int StepIndex(int da, int db) { return 3 * (da + 1) + db + 1; }
constexpr int HELD = 4;

// The search of one opaque 4 bpp word: the pixels its colours reach, held
// as arrays, and per channel the errors of each pixel at each weight as
// the colours are and with each step of A and B.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class OpaqueWordSearch {
public:
    using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
    static constexpr int N = (Tex::REACH_PIXELS + 7) & ~7;

    OpaqueWordSearch(Tex& tex, int x, int y) : tex(tex), word(tex.WordAt(x, y)), current(tex.colors[word])
    {
        ReadReach(x, y);
        for (int c = 0; c < 3; ++c) ChannelTables(c);
        OthersHeld();
    }

    // Up to `rounds` rounds of the first moveCount moves while one helps.
    // Returns whether the word settled: its last round found no better
    // move (or its pixels decode exactly).
    bool Run(int rounds, int moveCount)
    {
        int mode = 0;
        const int heldSteps[3] = {HELD, HELD, HELD};
        std::int64_t bestError = ErrorOf(heldSteps, mode);
        // Pixels that decode exactly (flat ground) leave nothing to find.
        bool settled = true;
        for (int round = 0; round < rounds && bestError > 0; ++round) {
            bool improved = false;
            for (int n = 0; n < moveCount; ++n) {
                const Move& m = MOVES.move[n];
                int steps[3];
                if (!StepsOf(m, steps)) continue;
                int candidateMode = 0;
                const std::int64_t e = ErrorOf(steps, candidateMode);
                if (e >= bestError) continue;
                bestError = e;
                mode = candidateMode;
                improved = true;
                Take(m, steps);
            }
            settled = !improved;
            if (!improved) break;
        }
        // The words around read this word's mode for its pixels.
        tex.modes[word] = static_cast<std::uint8_t>(mode);
        return settled;
    }

private:
    // The reached pixels as arrays, padded with pixels that decode to 0
    // against a target of 0: no error at any weight.
    void ReadReach(int x, int y)
    {
        PixelSums sums[Tex::REACH_PIXELS];
        tex.ReachSums(x, y, sums);
        for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
            for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
                const int k = j * Tex::REACH_WIDTH + i;
                const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i;
                const int py = 4 * y - 1 + j;
                const typename Tex::Taps& t = tex.reachTaps[k];
                for (int n = 0; n < 4; ++n) {
                    if (t.word[n] == 4) share[k] = t.weight[n];
                }
                own[k] = i >= 1 && i <= BLOCK_WIDTH && j >= 1 && j <= 4 ? -1 : 0;
                mode1[k] = own[k] == 0 && tex.modes[tex.WordAt((px & (tex.width - 1)) / BLOCK_WIDTH,
                                                               (py & (tex.height - 1)) >> 2)] != 0 ? -1 : 0;
                unsigned char pixel[4];
                tex.Read(tex.PixelAt(px, py), pixel);
                for (int c = 0; c < 3; ++c) {
                    target[c][k] = pixel[c];
                    sumA[c][k] = sums[k].a[c];
                    sumB[c][k] = sums[k].b[c];
                }
            }
        }
    }

    // The errors at the middle weights (3, 4, 5) of channel c for A and B
    // at the levels of steps sa and sb, as floats (exact: every value is
    // below 2^24).
    void MiddleErrors(int c, int sa, int sb, float out[3][N]) const
    {
        const std::int16_t* endA = ends[0][sa];
        const std::int16_t* endB = ends[1][sb];
        for (int w = 1; w < 4; ++w) {
            const std::int16_t weightB = static_cast<std::int16_t>(REFINE_WEIGHTS[w]);
            const std::int16_t weightA = static_cast<std::int16_t>(8 - weightB);
#if defined(__SSE2__)
            const __m128i wa = _mm_set1_epi16(weightA), wb = _mm_set1_epi16(weightB), zero = _mm_setzero_si128();
            for (int i = 0; i < N; i += 8) {
                const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(endA + i));
                const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(endB + i));
                const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(target[c] + i));
                const __m128i value = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 3);
                const __m128i d = _mm_sub_epi16(t, value);
                const __m128i low = _mm_unpacklo_epi16(d, zero), high = _mm_unpackhi_epi16(d, zero);
                _mm_store_ps(out[w - 1] + i, _mm_cvtepi32_ps(_mm_madd_epi16(low, low)));
                _mm_store_ps(out[w - 1] + i + 4, _mm_cvtepi32_ps(_mm_madd_epi16(high, high)));
            }
#else
            for (int i = 0; i < N; ++i) {
                const std::int16_t value = static_cast<std::int16_t>(
                    static_cast<std::int16_t>(endA[i] * weightA + endB[i] * weightB) >> 3);
                const std::int32_t d = static_cast<std::int16_t>(target[c][i] - value);
                out[w - 1][i] = static_cast<float>(d * d);
            }
#endif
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
                const std::int16_t* sum = e == 0 ? sumA[c] : sumB[c];
                for (int i = 0; i < N; ++i) {
                    const std::int16_t end = static_cast<std::int16_t>(
                        ColorTo8<BLOCK_WIDTH>(static_cast<std::int16_t>(sum[i] + share[i] * delta[e])));
                    ends[e][step + 1][i] = end;
                    const std::int32_t d = static_cast<std::int16_t>(target[c][i] - end);
                    endErrors[c][e][step + 1][i] = static_cast<float>(d * d);
                }
            }
        }
        for (int da = -1; da <= 1; ++da) {
            for (int db = -1; db <= 1; ++db) {
                const int k = StepIndex(da, db);
                valid[c][k] = k != HELD && (da == 0 || levelA[c][da + 1] != current.a.c[c]) &&
                              (db == 0 || levelB[c][db + 1] != current.b.c[c]);
                if (k == HELD || valid[c][k]) MiddleErrors(c, da + 1, db + 1, middle[c][k]);
            }
        }
    }

    // Channel c's errors at the five weights with step k of A and B.
    void RowsOf(int c, int k, const float* rows[5]) const
    {
        rows[0] = endErrors[c][0][k / 3];
        rows[4] = endErrors[c][1][k % 3];
        for (int w = 1; w < 4; ++w) rows[w] = middle[c][k][w - 1];
    }

    // For each channel, the sum of the other two's errors as they are.
    void OthersHeld()
    {
        const float* held[3][5];
        for (int c = 0; c < 3; ++c) RowsOf(c, HELD, held[c]);
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            for (int w = 0; w < 5; ++w) {
                for (int i = 0; i < N; ++i) othersHeld[c][w][i] = held[c1][w][i] + held[c2][w][i];
            }
        }
    }

    // Each channel's step of move m; false if one leaves the levels.
    bool StepsOf(const Move& m, int steps[3]) const
    {
        bool possible = true;
        for (int c = 0; c < 3; ++c) {
            steps[c] = StepIndex(m.a[c], m.b[c]);
            possible = possible && (steps[c] == HELD || valid[c][steps[c]]);
        }
        return possible;
    }

    // The error of the reached pixels with the channels moved by steps[c]
    // (HELD for the others), each pixel at its best code: the other words'
    // pixels in their words' modes, the word's own in its better mode.
    // Summed in float lanes, exact: every partial sum is an integer below
    // 2^24 (56 pixels of 3 x 255^2 at most).
    std::int64_t ErrorOf(const int steps[3], int& mode) const
    {
        const float* rows[3][5];
        for (int c = 0; c < 3; ++c) RowsOf(c, steps[c], rows[c]);
        float others = 0, own0 = 0, own1 = 0;
        // Moves of one channel add its errors to the others' as they are.
        const int moved = (steps[0] != HELD) + (steps[1] != HELD) + (steps[2] != HELD);
        const int only = steps[0] != HELD ? 0 : steps[1] != HELD ? 1 : 2;
        const float* first[5];
        const float* second[5];
        const float* third[5];
        for (int w = 0; w < 5; ++w) {
            first[w] = moved == 1 ? othersHeld[only][w] : rows[0][w];
            second[w] = moved == 1 ? rows[only][w] : rows[1][w];
            third[w] = rows[2][w];
        }
#if defined(__SSE2__)
        const auto mask = [](const std::int32_t* p) {
            return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
        };
        __m128 sumOthers = _mm_setzero_ps(), sumOwn0 = _mm_setzero_ps(), sumOwn1 = _mm_setzero_ps();
        const auto sums = [&](auto single) {
            for (int i = 0; i < N; i += 4) {
                __m128 t[5];
                for (int w = 0; w < 5; ++w) {
                    t[w] = _mm_add_ps(_mm_load_ps(first[w] + i), _mm_load_ps(second[w] + i));
                    if (!decltype(single)::value) t[w] = _mm_add_ps(t[w], _mm_load_ps(third[w] + i));
                }
                const __m128 ends = _mm_min_ps(t[0], t[4]);
                const __m128 best0 = _mm_min_ps(ends, _mm_min_ps(t[1], t[3]));
                const __m128 best1 = _mm_min_ps(ends, t[2]);
                const __m128 ownMask = mask(own + i), modeMask = mask(mode1 + i);
                const __m128 best = _mm_or_ps(_mm_andnot_ps(modeMask, best0), _mm_and_ps(modeMask, best1));
                sumOthers = _mm_add_ps(sumOthers, _mm_andnot_ps(ownMask, best));
                sumOwn0 = _mm_add_ps(sumOwn0, _mm_and_ps(ownMask, best0));
                sumOwn1 = _mm_add_ps(sumOwn1, _mm_and_ps(ownMask, best1));
            }
        };
        if (moved == 1) {
            sums(std::true_type{});
        } else {
            sums(std::false_type{});
        }
        alignas(16) float lanes[3][4];
        _mm_store_ps(lanes[0], sumOthers);
        _mm_store_ps(lanes[1], sumOwn0);
        _mm_store_ps(lanes[2], sumOwn1);
        for (int k = 0; k < 4; ++k) {
            others += lanes[0][k];
            own0 += lanes[1][k];
            own1 += lanes[2][k];
        }
#else
        for (int i = 0; i < N; ++i) {
            float t[5];
            for (int w = 0; w < 5; ++w) t[w] = first[w][i] + second[w][i] + (moved == 1 ? 0.0f : third[w][i]);
            const float ends = std::min(t[0], t[4]);
            const float best0 = std::min(ends, std::min(t[1], t[3]));
            const float best1 = std::min(ends, t[2]);
            if (own[i] == 0) {
                others += mode1[i] != 0 ? best1 : best0;
            } else {
                own0 += best0;
                own1 += best1;
            }
        }
#endif
        mode = own1 < own0 ? 1 : 0;
        return static_cast<std::int64_t>(others) + static_cast<std::int64_t>(std::min(own0, own1));
    }

    // Move m (of channel steps `steps`) kept: the sums and colours of its
    // channels moved, their tables worked out again, and the others'.
    void Take(const Move& m, const int steps[3])
    {
        for (int c = 0; c < 3; ++c) {
            if (steps[c] == HELD) continue;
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

    Tex& tex;
    const std::size_t word;
    WordColors& current;
    alignas(32) std::int16_t share[N] = {}, target[3][N] = {}, sumA[3][N] = {}, sumB[3][N] = {};
    // Masks (all bits set or none) of the pixels of the word's own block
    // (its mode is chosen with each move) and, for the others, of those
    // whose word is of mode 1.
    alignas(32) std::int32_t own[N] = {}, mode1[N] = {};
    // Per channel, each pixel's errors at A's and B's levels a step either
    // way (weights 0 and 8) and at the middle weights with each step of A
    // and B (valid: the step stays within the levels); and the other two
    // channels' errors as they are.
    alignas(32) float endErrors[3][2][3][N], middle[3][9][3][N], othersHeld[3][5][N];
    bool valid[3][9];
    int levelA[3][3], levelB[3][3];  // [c][step + 1]
    alignas(32) std::int16_t ends[2][3][N];
};

// Returns whether the word settled: its last round found no better move
// (or its pixels decode exactly). widest: every move, not the narrow ones
// alone.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
bool RefineWordOpaque4Bpp(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, int rounds, bool widest)
{
    OpaqueWordSearch<BLOCK_WIDTH, TRANSLUCENT> search(tex, x, y);
    return search.Run(rounds, widest ? MOVES.count : NARROW_MOVES);
}

// RefineWordOpaque4Bpp with the record's skip of settled words (a word that
// settled in narrower passes is left as it is in a widest one too).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefineWordRecorded(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, int rounds, RefineRecord& record,
                        bool widest, int phaseTime)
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
    const bool settled = RefineWordOpaque4Bpp(tex, x, y, rounds, widest);
    const WordColors& after = tex.colors[word];
    const auto time = static_cast<std::uint16_t>(phaseTime);
    bool same = tex.modes[word] == modeBefore;
    for (int c = 0; c < 3; ++c) same = same && after.a.c[c] == before.a.c[c] && after.b.c[c] == before.b.c[c];
    if (!same) record.changed[word] = time;
    record.settled[word] = settled ? time : 0;
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefinePass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int rounds, RefineRecord* record, bool widest,
                const WordWork* after)
{
    // Under 3 words a side a word's colours reach some pixels twice round
    // the wrap, which the reached pixels' sums do not follow.
    const bool leaves = texture.grid.wordsX < 3 || texture.grid.wordsY < 3 || TRANSLUCENT;
    if (leaves || BLOCK_WIDTH == 8) {
        if constexpr (BLOCK_WIDTH == 8) {
            if (!leaves) RefinePass2Bpp(texture, rounds, widest);
        }
        if (after != nullptr) texture.ForWords(*after);
        return;
    }
    if (record == nullptr) {
        texture.ForPhases([&texture, rounds, widest](int, int x, int y) {
            RefineWordOpaque4Bpp(texture, x, y, rounds, widest);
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
    texture.ForPhases([&texture, rounds, record, widest, begun](int phase, int x, int y) {
        RefineWordRecorded(texture, x, y, rounds, *record, widest, begun + phase + 1);
    }, after);
    record->time = begun + 4;
}

template void RefinePass(Texture<4, false>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<4, true>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<8, false>&, int, RefineRecord*, bool, const WordWork*);
template void RefinePass(Texture<8, true>&, int, RefineRecord*, bool, const WordWork*);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
