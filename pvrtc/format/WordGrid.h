#pragma once

// The words of a PVRTC 1 level and their order in memory, for any
// power-of-two shape.
//
// A word covers blockWidth x 4 pixels (4 x 4 at 4 bpp, 8 x 4 at 2 bpp). A
// level holds at least 2 x 2 words: a smaller picture is stored as that
// whole tile, the picture at its top-left and repeated to fill it.
//
// Word (x, y) lies at the index that interleaves the bits of x and y, y in
// the lower bit of each pair, for as many pairs as the shorter side has
// bits; the longer side's remaining high bits follow above them. On a square
// grid this is the Morton order of MortonNumber. The index is the OR of a
// part that depends on x only and one that depends on y only, so a row of
// words can be walked with the column parts worked out once.

#include <cstddef>
#include <cstdint>

#include "pvrtc/MortonTable.h"

namespace Ostrel {
namespace Data {

// Smallest number of words along each side of a level.
constexpr int MIN_WORDS_PER_SIDE = 2;

// Pixel rows of a word, and its pixel columns at 4 and 2 bpp.
constexpr int WORD_HEIGHT = 4;
constexpr int WORD_WIDTH_4BPP = 4;
constexpr int WORD_WIDTH_2BPP = 8;

// Bytes of one word.
constexpr std::size_t WORD_BYTES = 8;

struct WordGrid {
    int wordsX;
    int wordsY;
    int sharedBits;  // log2(min(wordsX, wordsY)): the interleaved pairs

    // The grid of a level of width x height pixels (powers of two) with
    // words blockWidth pixels wide.
    static WordGrid ForLevel(int width, int height, int blockWidth)
    {
        return WordGrid(Words(width, blockWidth), Words(height, WORD_HEIGHT));
    }

    // wordsX and wordsY: powers of two.
    WordGrid(int wordsX, int wordsY) : wordsX(wordsX), wordsY(wordsY), sharedBits(Log2(Min(wordsX, wordsY))) {}

    std::size_t WordCount() const { return static_cast<std::size_t>(wordsX) * static_cast<std::size_t>(wordsY); }

    // Parts of the index of word column x and word row y, 0 <= x < wordsX,
    // 0 <= y < wordsY.
    std::uint32_t Column(int x) const
    {
        const int low = x & ((1 << sharedBits) - 1);
        return MortonNumber(low, 0) | static_cast<std::uint32_t>(x >> sharedBits) << (2 * sharedBits);
    }
    std::uint32_t Row(int y) const
    {
        const int low = y & ((1 << sharedBits) - 1);
        return MortonNumber(0, low) | static_cast<std::uint32_t>(y >> sharedBits) << (2 * sharedBits);
    }
    std::uint32_t Index(int x, int y) const { return Column(x) | Row(y); }

    // Word coordinates taken around the grid's edges.
    int WrapX(int x) const { return x & (wordsX - 1); }
    int WrapY(int y) const { return y & (wordsY - 1); }

private:
    static int Words(int pixels, int perWord)
    {
        const int words = pixels / perWord;
        return words < MIN_WORDS_PER_SIDE ? MIN_WORDS_PER_SIDE : words;
    }
    static int Min(int a, int b) { return a < b ? a : b; }
    static int Log2(int value)
    {
        int bits = 0;
        while ((1 << (bits + 1)) <= value) ++bits;
        return bits;
    }
};

}  // namespace Data
}  // namespace Ostrel
