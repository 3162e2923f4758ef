#pragma once

// Internal to the codec: the order in which ordered tasks (OrderedTasks.h)
// take the bands of passes over a texture that one after another read and
// write it, where band b of pass p needs bands b - 1, b and b + 1 (round
// the wrap) of every earlier pass and no others. Pass after pass, each
// would go over the whole texture again, long after the last pass left it
// in the caches; in this order the passes follow each other down the
// texture a few bands apart, so that a band's pixels and words are still
// in the caches when the next pass reaches them. The order depends on the
// passes and bands alone; what the tasks compute does not depend on it, as
// any order in which each task follows the tasks it needs gives the same.

#include <memory>

namespace Ostrel {
namespace Internal {

class BandOrder {
public:
    // Bands a pass keeps behind the one before it: far enough that a
    // band's neighbours of the pass before are done by the time the threads
    // reach it, near enough that the passes under way hold a few bands of
    // the texture.
    static constexpr int LAG = 4;

    // Room for passes * bands up to `capacity` (allocated here, not in Arrange).
    explicit BandOrder(int capacity) : taskOf(new int[capacity]), positionOf(new int[capacity]) {}

    BandOrder(const BandOrder&) = delete;
    BandOrder& operator=(const BandOrder&) = delete;

    // The order of `passes` passes of `bands` bands each. Band b of pass p
    // goes at position b + LAG * p, so that the bands of the passes before
    // that it needs come earlier, except near the wrap: pass p's first p
    // and last p bands need bands of the other end, so they come after all
    // the others, pass after pass.
    void Arrange(int passes, int bands)
    {
        this->bands = bands;
        int position = 0;
        const auto place = [this, &position](int pass, int band) {
            const int task = pass * this->bands + band;
            taskOf[position] = task;
            positionOf[task] = position;
            ++position;
        };
        const auto inner = [bands](int pass, int band) { return band >= pass && band < bands - pass; };
        for (int key = 0; key < bands + LAG * passes; ++key) {
            for (int pass = 0; pass < passes; ++pass) {
                const int band = key - LAG * pass;
                if (band >= 0 && band < bands && inner(pass, band)) place(pass, band);
            }
        }
        for (int pass = 0; pass < passes; ++pass) {
            for (int band = 0; band < bands; ++band) {
                if (!inner(pass, band)) place(pass, band);
            }
        }
    }

    // The pass and band of the task at a position, and back.
    int Pass(int position) const { return taskOf[position] / bands; }
    int Band(int position) const { return taskOf[position] % bands; }
    int Position(int pass, int band) const { return positionOf[pass * bands + band]; }

private:
    std::unique_ptr<int[]> taskOf;
    std::unique_ptr<int[]> positionOf;
    int bands = 1;
};

}  // namespace Internal
}  // namespace Ostrel
