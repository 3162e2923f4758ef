// The texture's walk over the words by phases: on a pool its bands of each
// phase run as soon as their neighbours allow, and every word must still
// see its 3 x 3 neighbours as the four phases one after another leave them;
// the work after the phases, in the same tasks, as if after all four; the
// unrounded colours set from the stored ones, as they are or apart; and the
// start's colours turned about to agree with the words around.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "pvrtc/WorkerPool.h"
#include "pvrtc/optimize/Start.h"
#include "pvrtc/optimize/Texture.h"

namespace {

using namespace Ostrel::Internal::Optimize;

// Each visit of word (x, y) sets its value from the values and marks of
// the 3 x 3 words around it (round the wrap), so that a neighbour read
// before or after the phase order has it changes the values from then on;
// the work after the phases sets a word's mark from the values around it
// (as the weights are chosen from the colours, and read by the next pass).
struct Values {
    int wordsX, wordsY;
    std::vector<std::uint32_t> value;
    std::vector<std::uint32_t> mark;
    std::vector<int> visits;

    Values(int wordsX, int wordsY)
        : wordsX(wordsX),
          wordsY(wordsY),
          value(static_cast<std::size_t>(wordsX) * wordsY, 1),
          mark(value.size(), 0),
          visits(value.size(), 0)
    {
    }
    std::size_t At(int x, int y) const
    {
        return static_cast<std::size_t>((y + wordsY) % wordsY) * wordsX + (x + wordsX) % wordsX;
    }
    void Visit(int x, int y)
    {
        std::uint32_t next = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                next = next * 2654435761u + value[At(x + dx, y + dy)] + 7 * mark[At(x + dx, y + dy)] + 3 * dy + dx;
            }
        }
        value[At(x, y)] = next;
        ++visits[At(x, y)];
    }
    void Mark(int x, int y)
    {
        std::uint32_t next = 5;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) next = next * 40503u + value[At(x + dx, y + dy)];
        }
        mark[At(x, y)] = next;
    }
};

template <int BLOCK_WIDTH>
void CheckPhases(int wordsX, int wordsY, Ostrel::WorkerPool* pool)
{
    SCOPED_TRACE(testing::Message() << BLOCK_WIDTH << " pixel wide words, " << wordsX << " x " << wordsY
                                    << (pool == nullptr ? ", calling thread" : ", pool"));
    const Ostrel::Data::WordGrid grid(wordsX, wordsY);
    const std::vector<unsigned char> pixels(4 * grid.WordCount() * BLOCK_WIDTH * 4, 128);
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<BLOCK_WIDTH, false> texture(picture, grid, pool);

    Values expected(wordsX, wordsY), got(wordsX, wordsY);
    // Passes with work after them and without, one after another.
    for (int pass = 0; pass < 4; ++pass) {
        const bool marks = pass % 2 == 0;
        for (int phase = 0; phase < 4; ++phase) {
            for (int y = phase >> 1; y < wordsY; y += 2) {
                for (int x = phase & 1; x < wordsX; x += 2) expected.Visit(x, y);
            }
        }
        for (int y = 0; y < wordsY && marks; ++y) {
            for (int x = 0; x < wordsX; ++x) expected.Mark(x, y);
        }
        std::atomic<bool> phasesRight{true};
        const WordWork after = {[](void* values, int x, int y) { static_cast<Values*>(values)->Mark(x, y); }, &got};
        texture.ForPhases(
            [&got, &phasesRight](int phase, int x, int y) {
                if (phase != 2 * (y & 1) + (x & 1)) phasesRight.store(false);
                got.Visit(x, y);
            },
            marks ? &after : nullptr);
        EXPECT_TRUE(phasesRight.load());
    }
    EXPECT_EQ(got.visits, expected.visits);
    EXPECT_EQ(got.value, expected.value);
    EXPECT_EQ(got.mark, expected.mark);
}

// The two passes over word rows in one set of tasks: the first sets each
// word's next value from the current values around it, the second each
// word's mark from the next values around it, as the two one after another
// give them.
template <int BLOCK_WIDTH>
void CheckRowsThen(int wordsX, int wordsY, Ostrel::WorkerPool* pool)
{
    SCOPED_TRACE(testing::Message() << BLOCK_WIDTH << " pixel wide words, " << wordsX << " x " << wordsY
                                    << (pool == nullptr ? ", calling thread" : ", pool"));
    const Ostrel::Data::WordGrid grid(wordsX, wordsY);
    const std::vector<unsigned char> pixels(4 * grid.WordCount() * BLOCK_WIDTH * 4, 128);
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<BLOCK_WIDTH, false> texture(picture, grid, pool);
    Values current(wordsX, wordsY), expected(wordsX, wordsY), got(wordsX, wordsY);
    for (std::size_t i = 0; i < current.value.size(); ++i) current.value[i] = static_cast<std::uint32_t>(i * i + 3);
    for (int pass = 0; pass < 3; ++pass) {
        const auto nextRow = [&current](Values& next, int y) {
            for (int x = 0; x < current.wordsX; ++x) {
                current.Mark(x, y);
                next.value[next.At(x, y)] = current.mark[current.At(x, y)];
            }
        };
        for (int y = 0; y < wordsY; ++y) nextRow(expected, y);
        for (int y = 0; y < wordsY; ++y) {
            for (int x = 0; x < wordsX; ++x) expected.Mark(x, y);
        }
        texture.ForRowsThen([&](int y) { nextRow(got, y); },
                            [&got](int y) {
                                for (int x = 0; x < got.wordsX; ++x) got.Mark(x, y);
                            });
        EXPECT_EQ(got.value, expected.value);
        EXPECT_EQ(got.mark, expected.mark);
        current.value = got.mark;
    }
}

// Grids of one band a phase (two word rows), of two (whose neighbours
// round the wrap are each other), and of many, wide and tall; the same for
// the two passes over word rows.
TEST(Texture, PhasesSeeTheirNeighboursAsOneAfterAnother)
{
    Ostrel::WorkerPool pool(7);
    const struct {
        int wordsX, wordsY;
    } grids[] = {{2, 2}, {8, 4}, {4, 32}, {32, 16}, {2, 64}};
    for (Ostrel::WorkerPool* threads : {static_cast<Ostrel::WorkerPool*>(nullptr), &pool}) {
        for (const auto& g : grids) {
            CheckPhases<4>(g.wordsX, g.wordsY, threads);
            CheckPhases<8>(g.wordsX, g.wordsY, threads);
            CheckRowsThen<4>(g.wordsX, g.wordsY, threads);
        }
    }
}

// Each channel of A and B set apart about its middle by the spread's share
// of their distance, whichever of them is above, and kept within the
// channel's range; alpha as it is stored.
TEST(Texture, UnroundedColoursFromTheStoredOnesSetApart)
{
    const struct {
        int a, b, spread;
        int fineA, fineB;  // in FINE_ONE / 8
    } cases[] = {
        {10, 18, 0, 80, 144},     // as stored
        {10, 18, 125, 72, 152},   // 14 -+ 5
        {18, 10, 125, 152, 72},   // A above B
        {7, 7, 125, 56, 56},      // no distance
        {1, 30, 125, 0, 248},     // past both ends of the range: 0 and 31
        {12, 13, 150, 94, 106},   // 12.5 -+ 0.75
    };
    const Ostrel::Data::WordGrid grid(2, 2);
    const std::vector<unsigned char> pixels(4 * grid.WordCount() * 16, 128);
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<4, true> texture(picture, grid, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.a << ", B " << c.b << ", spread " << c.spread);
        for (WordColors& colors : texture.colors) {
            for (int channel = 0; channel < 3; ++channel) {
                colors.a.c[channel] = static_cast<std::int16_t>(c.a);
                colors.b.c[channel] = static_cast<std::int16_t>(c.b);
            }
            colors.a.c[ALPHA] = 5;
            colors.b.c[ALPHA] = 9;
        }
        texture.FineFromStored(c.spread);
        for (const FineColors& fine : texture.fine) {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_EQ(fine.value[0][channel], c.fineA * FINE_ONE / 8);
                EXPECT_EQ(fine.value[1][channel], c.fineB * FINE_ONE / 8);
            }
            EXPECT_EQ(fine.value[0][ALPHA], 5 * FINE_ONE);
            EXPECT_EQ(fine.value[1][ALPHA], 9 * FINE_ONE);
        }
    }
}

// The dot product of word i's way from A to B with word j's (red, green,
// blue).
std::int64_t Agreement(const FineColors& i, const FineColors& j)
{
    std::int64_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += (i.value[1][c] - i.value[0][c]) * (j.value[1][c] - j.value[0][c]);
    return sum;
}

// A sweep exchanges A and B of the words whose way from A to B points
// against the words around them (as the phases leave those): the same on a
// pool as on one thread, each word's pair of colours kept, the last phase's
// words agreeing with the words around; a lone word turned the other way
// among agreeing ones is turned back.
TEST(Start, ColoursTurnedAboutToAgreeWithTheWordsAround)
{
    const Ostrel::Data::WordGrid grid(8, 8);
    const std::vector<unsigned char> pixels(4 * grid.WordCount() * 16, 128);
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 255}};
    Ostrel::WorkerPool pool(5);
    Texture<4, false> alone(picture, grid, nullptr), pooled(picture, grid, &pool);
    std::uint32_t seed = 12345;
    for (FineColors& fine : alone.fine) {
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1664525u + 1013904223u;
                fine.value[e][c] = static_cast<std::int16_t>(seed >> 19);  // within 31 levels
            }
        }
    }
    pooled.fine = alone.fine;
    const std::vector<FineColors> before(alone.fine.begin(), alone.fine.end());
    OrientColors(alone);
    OrientColors(pooled);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "word " << i);
        EXPECT_EQ(std::vector<std::int16_t>(alone.fine[i].value[0], alone.fine[i].value[0] + 8),
                  std::vector<std::int16_t>(pooled.fine[i].value[0], pooled.fine[i].value[0] + 8));
        const bool kept = alone.fine[i].value[0][0] == before[i].value[0][0];
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(alone.fine[i].value[kept ? 0 : 1][c], before[i].value[0][c]);
            EXPECT_EQ(alone.fine[i].value[kept ? 1 : 0][c], before[i].value[1][c]);
        }
    }
    for (int y = 1; y < 8; y += 2) {
        for (int x = 1; x < 8; x += 2) {
            std::int64_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 || dy != 0) sum += Agreement(alone.fine[alone.WordAt(x, y)], alone.fine[alone.WordAt(x + dx, y + dy)]);
                }
            }
            EXPECT_GE(sum, 0) << "word " << x << ", " << y;
        }
    }
    for (FineColors& fine : alone.fine) {
        for (int c = 0; c < 4; ++c) {
            fine.value[0][c] = static_cast<std::int16_t>(4 * FINE_ONE + 3 * c);
            fine.value[1][c] = static_cast<std::int16_t>((c == 1 ? 2 : 20) * FINE_ONE);
        }
    }
    std::swap(alone.fine[alone.WordAt(3, 6)].value[0], alone.fine[alone.WordAt(3, 6)].value[1]);
    OrientColors(alone);
    for (const FineColors& fine : alone.fine) EXPECT_GT(Agreement(fine, alone.fine[0]), 0);
}

}  // namespace
