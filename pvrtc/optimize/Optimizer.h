#pragma once

// Internal to the optimising encoders: the state of one texture being
// optimised and the passes over it.
//
// Every word holds colours A and B (unpacked, with their opaque flags) and
// its modulation word; every pixel its current weight. The passes:
//   - Start: colours from the principal axis of each word's own pixels.
//   - Modulation: each pixel's weight chosen against the colours as the
//     hardware shows them (at 2 bpp also each word's mode and fill).
//   - Colours: each word's colours refitted by least squares to the pixels
//     they reach (2 x 2 words' worth around the word) with the weights held,
//     rounded to the stored precision and, at the higher levels, searched
//     among neighbouring stored values by the exact decoded error.
// Words are updated in four phases by the parity of their column and row:
// words of one phase reach disjoint pixels and read only words of other
// phases, so the result does not depend on the order or the threads that
// work through a phase.

#include <cstdint>
#include <vector>

#include "pvrtc/WorkerPool.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/optimize/HardwareModel.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// How hard a quality level works.
struct Schedule {
    int rounds;        // colour refits, each followed by a modulation pass
    int searchPasses;  // passes of one-step moves over the stored values after each refit
    bool jointMoves;   // the search also moves a channel of both colours at once
    bool keepBetter;   // a refit that decodes worse than the colours it replaces is dropped
    int localFits;     // least-squares fits per refit, each after choosing the reached pixels' weights again
    int roundSpread;   // stored levels tried per channel of each colour: 1: the two around the fit, 2: three
};

struct WordColors {
    Color a;
    Color b;
    bool opaqueA;
    bool opaqueB;
};

// One pixel reached by the word being refitted, with the other three
// words' part of its endpoint sums fixed.
struct ReachedPixel {
    const unsigned char* target;
    std::int16_t others[2][4];  // colour A, B sums of the other words
    std::uint8_t own;           // the word's bilinear weight for this pixel
    std::uint8_t weight;        // the pixel's modulation weight
    std::uint8_t punch;         // 1: punch-through
    std::uint8_t mode;          // 4 bpp: the mode of the word that holds the pixel
};

// BLOCK_WIDTH: 4 (4 bpp) or 8 (2 bpp). TRANSLUCENT: colours may be
// translucent and the error weighs colour by alpha; otherwise every colour
// is opaque and the error counts red, green and blue.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
class Optimizer {
public:
    // rgba: the picture, grid.wordsX * BLOCK_WIDTH x grid.wordsY * 4 pixels
    // of r, g, b, a bytes. pool: null to work on the calling thread.
    Optimizer(const unsigned char* rgba, const Data::WordGrid& grid, WorkerPool* pool);

    void Run(const Schedule& schedule);

    // The words, in the grid's order, as 64-bit little-endian values.
    void Write(unsigned char* out) const;

private:
    static constexpr int REACH_WIDTH = 2 * BLOCK_WIDTH - 1;
    static constexpr int REACH_HEIGHT = 7;
    static constexpr int REACH_PIXELS = REACH_WIDTH * REACH_HEIGHT;
    static constexpr int WEIGHT_SUM = 4 * BLOCK_WIDTH;
    static constexpr int BLOCK_PIXELS = 4 * BLOCK_WIDTH;

    // A pixel's four words within the 3 x 3 words around a word (index
    // 3 * row + column, the word itself 4) and their bilinear weights.
    struct Taps {
        std::uint8_t word[4];
        std::uint8_t weight[4];
    };

    template <typename Work>
    void ForRows(int rows, const Work& work) const;

    std::size_t WordAt(int x, int y) const
    {
        return static_cast<std::size_t>(grid.WrapY(y)) * grid.wordsX + grid.WrapX(x);
    }
    std::size_t PixelAt(int x, int y) const
    {
        return static_cast<std::size_t>(y & (height - 1)) * width + (x & (width - 1));
    }
    void Gather(int x, int y, const WordColors* around[9]) const;

    void Start();
    void StartWord(int x, int y);

    void ModulationPass(bool directOnly);
    void Modulate4Bpp(int x, int y);
    void Modulate2Bpp(int x, int y, bool directOnly);
    void SetPixelWeights2Bpp(int x, int y);

    void ColorPhase(int phaseX, int phaseY, const Schedule& schedule);
    void RefitWord(int x, int y, const Schedule& schedule);
    int Reach(int x, int y, ReachedPixel* pixels) const;
    std::int64_t ReachError(const ReachedPixel* pixels, int count, const WordColors& colors) const;
    WordColors Fit(const ReachedPixel* pixels, int count, const WordColors& current, int spread) const;
    void Reselect(ReachedPixel* pixels, int count, const WordColors& colors) const;
    WordColors RoundFit(const ReachedPixel* pixels, int count, const int eighthsA[4], const int eighthsB[4],
                        int spread) const;
    void Search(const ReachedPixel* pixels, int count, const Schedule& schedule, WordColors& colors,
                std::int64_t& error) const;

    const unsigned char* rgba;
    Data::WordGrid grid;
    WorkerPool* pool;
    int width;
    int height;
    Taps blockTaps[BLOCK_PIXELS];
    Taps reachTaps[REACH_PIXELS];

    std::vector<WordColors> colors;
    std::vector<std::uint32_t> modulation;
    std::vector<std::uint8_t> modes;
    std::vector<std::uint32_t> nextModulation;  // 2 bpp: written while the others are read
    std::vector<std::uint8_t> nextModes;
    std::vector<std::uint8_t> weights;  // per pixel: weight, PUNCH_BIT for punch-through
};

constexpr std::uint8_t PUNCH_BIT = 0x10;
constexpr std::uint8_t WEIGHT_MASK = 0x0F;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
