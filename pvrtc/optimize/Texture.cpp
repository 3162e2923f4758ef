/*
 * Fills and measures the texture that the optimising stages share, and turns it into output words
 * and back. The constructor clears the arrays and works out once which words each pixel mixes, and
 * by how much. TotalError decodes from the stored colours and per-pixel weights, while Write packs
 * the same colours with the modulation and modes. Keep, Restore and Exchange move words to and
 * from a packed copy, and FineFromStored restarts the unrounded colours from the stored ones.
 * Arrays here run row by row as WordAt counts; just Write's output follows the grid's own order.
 */
#include "pvrtc/optimize/Texture.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "pvrtc/optimize/DecodedError.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// The arrays are sized but hold unset values until the row runs below fill them, so nothing may
// read them before that.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
Texture<BLOCK_WIDTH, TRANSLUCENT>::Texture(const PictureBytes& picture, const Data::WordGrid& grid, WorkerPool* pool)
    : picture(picture),
      grid(grid),
      pool(pool),
      width(grid.wordsX * BLOCK_WIDTH),
      height(grid.wordsY * Data::WORD_HEIGHT),
      colors(grid.WordCount()),
      fine(grid.WordCount()),
      modulation(grid.WordCount()),
      modes(grid.WordCount()),
      weights(static_cast<std::size_t>(width) * height)
{
    // At 4 bpp these two stay empty and must not be indexed.
    if (BLOCK_WIDTH == 8) {
        nextModulation.resize(grid.WordCount());
        nextModes.resize(grid.WordCount());
    }
    // Everything cleared, by rows on the pool's threads.
    ForRowRuns(grid.wordsY, pool, 1, 1, [this](int first, int end) {
        // The constructor's parameter hides the member grid, and the lambda captures just this,
        // hence this->grid.
        const std::size_t from = WordAt(0, first), words = static_cast<std::size_t>(end - first) * this->grid.wordsX;
        std::fill_n(colors.begin() + from, words, WordColors{});
        std::fill_n(fine.begin() + from, words, FineColors{});
        std::fill_n(modulation.begin() + from, words, 0u);
        std::fill_n(modes.begin() + from, words, std::uint8_t{0});
        if (BLOCK_WIDTH == 8) {
            std::fill_n(nextModulation.begin() + from, words, 0u);
            std::fill_n(nextModes.begin() + from, words, std::uint8_t{0});
        }
        const std::size_t pixels = static_cast<std::size_t>(width) * Data::WORD_HEIGHT;
        std::fill_n(weights.begin() + pixels * first, pixels * (end - first), std::uint8_t{0});
    });
    // A pixel at column offset `column` past the colour position of the
    // word column before it (local column `first` of the 3 x 3), likewise rows.
    auto taps = [](int first, int xr, int row, int yr) {
        // The four weights add up to 4 * BLOCK_WIDTH. At 4 bpp the pixel at lx = 3, ly = 3 has xr
        // = yr = 1 and first = row = 1, so words 4, 5, 7 and 8 get 9, 3, 3 and 1.
        Taps t;
        const int fx[2] = {BLOCK_WIDTH - xr, xr};
        const int fy[2] = {4 - yr, yr};
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                t.word[2 * j + i] = static_cast<std::uint8_t>(3 * (row + j) + first + i);
                t.weight[2 * j + i] = static_cast<std::uint8_t>(fx[i] * fy[j]);
            }
        }
        return t;
    };
    for (int ly = 0; ly < 4; ++ly) {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            // A word's colour position is at column BLOCK_WIDTH / 2, row 2: pixels before it mix
            // with the word to the left or above, the others with the one to the right or below.
            const bool left = lx < BLOCK_WIDTH / 2;
            const bool top = ly < 2;
            blockTaps[ly * BLOCK_WIDTH + lx] = taps(left ? 0 : 1, left ? lx + BLOCK_WIDTH / 2 : lx - BLOCK_WIDTH / 2,
                                                    top ? 0 : 1, top ? ly + 2 : ly - 2);
        }
    }
    for (int j = 0; j < REACH_HEIGHT; ++j) {
        for (int i = 0; i < REACH_WIDTH; ++i) {
            // The reach starts one pixel past the previous colour position, hence 1 + i and 1 + j.
            // At i = BLOCK_WIDTH - 1, j = 3 the pixel lies on the word's own position, and word 4
            // takes the whole weight.
            const bool left = 1 + i < BLOCK_WIDTH;
            const bool top = 1 + j < 4;
            reachTaps[j * REACH_WIDTH + i] = taps(left ? 0 : 1, left ? 1 + i : 1 + i - BLOCK_WIDTH, top ? 0 : 1,
                                                  top ? 1 + j : j - 3);
        }
    }
    for (int k = 0; k < REACH_PIXELS; ++k) {
        reachShare[k] = 0;
        for (int n = 0; n < 4; ++n) {
            // Word 4 is among the taps of each reached pixel exactly once, as either choice of
            // first and row covers the middle column and row.
            if (reachTaps[k].word[n] == 4) reachShare[k] = reachTaps[k].weight[n];
        }
    }
}

// The error follows the weights array, not the modulation, so the weights must match the stored
// colours and codes for the result to be that of the written texture.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
std::int64_t Texture<BLOCK_WIDTH, TRANSLUCENT>::TotalError()
{
    // Each row adds into its own slot, so threads share no total. Rows skipped after a cancel stay
    // 0, and the sum then covers just the rows done.
    rowErrors.assign(grid.wordsY, 0);
    ForRows(grid.wordsY, [this](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::int64_t total = 0;
            for (int x = 0; x < grid.wordsX; ++x) {
                PixelSums sums[BLOCK_PIXELS];
                OwnSums(x, y, sums);
                for (int p = 0; p < BLOCK_PIXELS; ++p) {
                    const std::size_t i = PixelAt(BLOCK_WIDTH * x + p % BLOCK_WIDTH, 4 * y + p / BLOCK_WIDTH);
                    int a8[4], b8[4];
                    Ends8<BLOCK_WIDTH, TRANSLUCENT>(sums[p], a8, b8);
                    unsigned char target[4];
                    Read(i, target);
                    total += WeightError<TRANSLUCENT>(target, a8, b8, weights[i] & WEIGHT_MASK,
                                                      (weights[i] & PUNCH_BIT) != 0);
                }
            }
            rowErrors[y] = total;
        }
    });
    std::int64_t total = 0;
    for (const std::int64_t e : rowErrors) total += e;
    return total;
}

// This goes to ForRowRuns directly, not through ForRows, so a cancel skips no rows and no progress
// is counted.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Texture<BLOCK_WIDTH, TRANSLUCENT>::Write(unsigned char* out) const
{
    ForRowRuns(grid.wordsY, pool, 1, 1, [this, out](int first, int end) {
        for (int y = first; y < end; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) {
                const std::size_t i = WordAt(x, y);
                const WordColors& w = colors[i];
                const std::uint64_t word =
                    static_cast<std::uint64_t>(PackColorHalf(w.a, w.opaqueA, w.b, w.opaqueB, modes[i] != 0)) << 32 |
                    modulation[i];
                unsigned char* p = out + Data::WORD_BYTES * grid.Index(x, y);
                // Shifting the bytes out lowest first gives the same output on machines of either
                // byte order: modulation in bytes 0 to 3, colours in 4 to 7.
                for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(word >> (8 * k));
            }
        }
    });
}

namespace {

// Word i of a texture as Keep stores it, and back.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
std::uint32_t KeptHalf(const Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, std::size_t i)
{
    const WordColors& w = tex.colors[i];
    return PackColorHalf(w.a, w.opaqueA, w.b, w.opaqueB, tex.modes[i] != 0);
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RestoreHalf(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, std::size_t i, std::uint32_t half)
{
    // Bit 15 is A's opaque flag, bit 31 B's and bit 0 the mode, so a nonzero mode comes back as 1.
    WordColors& w = tex.colors[i];
    UnpackColorHalf(half, w.a, w.b);
    w.opaqueA = (half >> 15 & 1) != 0;
    w.opaqueB = (half >> 31 & 1) != 0;
    tex.modes[i] = static_cast<std::uint8_t>(half & 1);
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Texture<BLOCK_WIDTH, TRANSLUCENT>::Keep(KeptWords& words) const
{
    // Sized before the threads start, so that each writes its own elements and none reallocates.
    words.colors.resize(colors.size());
    if (BLOCK_WIDTH == 8) words.modulation.resize(colors.size());
    ForRowRuns(grid.wordsY, pool, 1, 1, [this, &words](int first, int end) {
        for (std::size_t i = WordAt(0, first); i < WordAt(0, first) + (end - first) * std::size_t(grid.wordsX); ++i) {
            words.colors[i] = KeptHalf(*this, i);
            if (BLOCK_WIDTH == 8) words.modulation[i] = modulation[i];
        }
    });
}

// The words must come from a texture of the same grid. Weights and unrounded colours are left as
// they were, so a caller that needs them to match must set them again.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Texture<BLOCK_WIDTH, TRANSLUCENT>::Restore(const KeptWords& words)
{
    ForRowRuns(grid.wordsY, pool, 1, 1, [this, &words](int first, int end) {
        for (std::size_t i = WordAt(0, first); i < WordAt(0, first) + (end - first) * std::size_t(grid.wordsX); ++i) {
            RestoreHalf(*this, i, words.colors[i]);
            if (BLOCK_WIDTH == 8) modulation[i] = words.modulation[i];
        }
    });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Texture<BLOCK_WIDTH, TRANSLUCENT>::Exchange(KeptWords& words)
{
    ForRowRuns(grid.wordsY, pool, 1, 1, [this, &words](int first, int end) {
        for (std::size_t i = WordAt(0, first); i < WordAt(0, first) + (end - first) * std::size_t(grid.wordsX); ++i) {
            // The kept half is read first, since the next line overwrites its place with the
            // texture's own.
            const std::uint32_t half = words.colors[i];
            words.colors[i] = KeptHalf(*this, i);
            RestoreHalf(*this, i, half);
            if (BLOCK_WIDTH == 8) std::swap(modulation[i], words.modulation[i]);
        }
    });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void Texture<BLOCK_WIDTH, TRANSLUCENT>::FineFromStored(int spread)
{
    ForRowRuns(grid.wordsY, pool, 1, 1, [this, spread](int first, int end) {
        for (std::size_t i = WordAt(0, first); i < WordAt(0, first) + (end - first) * std::size_t(grid.wordsX); ++i) {
            for (int c = 0; c < 4; ++c) {
                int a = colors[i].a.c[c] * FINE_ONE;
                int b = colors[i].b.c[c] * FINE_ONE;
                // Alpha keeps its stored level whatever the spread.
                if (spread != 0 && c < ALPHA) {
                    // (100 (a + b) -+ spread (b - a)) / 200
                    const int middle = 100 * (a + b), apart = spread * (b - a);
                    // With a = 10, b = 20 and spread 50, middle is 768000 and apart 128000, giving
                    // 3200 and 4480: levels 12.5 and 17.5, half as far apart about 15. A spread of
                    // 100 changes nothing; one above it can pass the ends of the range, so both
                    // are clamped.
                    a = std::clamp((middle - apart) / 200, 0, MAX_UNPACKED[c] * FINE_ONE);
                    b = std::clamp((middle + apart) / 200, 0, MAX_UNPACKED[c] * FINE_ONE);
                }
                fine[i].value[0][c] = static_cast<std::int16_t>(a);
                fine[i].value[1][c] = static_cast<std::int16_t>(b);
            }
        }
    });
}

// The members above are defined in this source file, so other sources can link to them for these
// four combinations alone.
template struct Texture<4, false>;
template struct Texture<4, true>;
template struct Texture<8, false>;
template struct Texture<8, true>;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
