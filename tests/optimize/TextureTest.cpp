// The texture's walk over the words by phases: on a pool its bands of each
// phase run as soon as their neighbours allow, and every word must still
// see its 3 x 3 neighbours as the four phases one after another leave them;
// the work after the phases, in the same tasks, as if after all four.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "pvrtc/WorkerPool.h"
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

// Grids of one band a phase (two word rows), of two (whose neighbours
// round the wrap are each other), and of many, wide and tall.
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
        }
    }
}

}  // namespace
