#pragma once

// Internal to the optimising encoders: the stored colours of the 3 x 3
// words around a word, and the endpoint sums they give its own pixels and
// the pixels its colours reach. Defined here, inline, so that each stage's
// body holds them in the instruction set it runs in (StageSet.h) rather
// than calling the plain copy. Included by Texture.h only.

namespace Ostrel {
namespace Internal {
namespace Optimize {
namespace TextureSums {

// The endpoint sums of a pixel of taps t among the 3 x 3 words around.
template <typename Taps>
inline PixelSums SumsOf(const WordColors* const around[9], const Taps& t)
{
    int sumA[4] = {0, 0, 0, 0}, sumB[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const WordColors& w = *around[t.word[k]];
        for (int c = 0; c < 4; ++c) {
            sumA[c] += t.weight[k] * w.a.c[c];
            sumB[c] += t.weight[k] * w.b.c[c];
        }
    }
    PixelSums s;
    for (int c = 0; c < 4; ++c) {
        s.a[c] = static_cast<std::int16_t>(sumA[c]);
        s.b[c] = static_cast<std::int16_t>(sumB[c]);
    }
    return s;
}

#if defined(__SSE2__)

// The taps along each direction, constants of the block width: a pixel
// column's first word column among the 3 x 3 and the weights of it and the
// next (a pixel row's likewise), of the word's own pixels and of those its
// colours reach; a pixel's four weights are their products.
struct AxisTap {
    int first;
    std::int16_t weight[2];
};
template <int BLOCK_WIDTH>
struct AxisTaps {
    static constexpr int REACH_WIDTH = 2 * BLOCK_WIDTH - 1;
    static constexpr int REACH_HEIGHT = 7;
    AxisTap blockColumns[BLOCK_WIDTH] = {}, blockRows[4] = {};
    AxisTap reachColumns[REACH_WIDTH] = {}, reachRows[REACH_HEIGHT] = {};
    static constexpr void Set(AxisTap& tap, int first, int fraction, int whole)
    {
        tap.first = first;
        tap.weight[0] = static_cast<std::int16_t>(whole - fraction);
        tap.weight[1] = static_cast<std::int16_t>(fraction);
    }
    constexpr AxisTaps()
    {
        for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
            const bool left = lx < BLOCK_WIDTH / 2;
            Set(blockColumns[lx], left ? 0 : 1, left ? lx + BLOCK_WIDTH / 2 : lx - BLOCK_WIDTH / 2, BLOCK_WIDTH);
        }
        for (int ly = 0; ly < 4; ++ly) {
            const bool top = ly < 2;
            Set(blockRows[ly], top ? 0 : 1, top ? ly + 2 : ly - 2, 4);
        }
        for (int i = 0; i < REACH_WIDTH; ++i) {
            const bool left = 1 + i < BLOCK_WIDTH;
            Set(reachColumns[i], left ? 0 : 1, left ? 1 + i : 1 + i - BLOCK_WIDTH, BLOCK_WIDTH);
        }
        for (int j = 0; j < REACH_HEIGHT; ++j) {
            const bool top = 1 + j < 4;
            Set(reachRows[j], top ? 0 : 1, top ? 1 + j : j - 3, 4);
        }
    }
};
template <int BLOCK_WIDTH>
inline constexpr AxisTaps<BLOCK_WIDTH> AXIS_TAPS{};

// A word's colours A and B are 8 16-bit values in a row, as a pixel's sums
// are: each pixel's sums in one vector.
static_assert(offsetof(WordColors, a) == 0 && offsetof(WordColors, b) == sizeof(Color) &&
                  sizeof(Color) == 4 * sizeof(std::int16_t),
              "a word's colours are loaded as one 16-byte vector");
static_assert(offsetof(PixelSums, b) == 4 * sizeof(std::int16_t) && sizeof(PixelSums) == 16,
              "a pixel's sums are stored as one 16-byte vector");

// The endpoint sums of a grid of pixels (out[j * COLUMNS + i]) by their
// taps along each direction: the 3 word rows blended along the pixel
// columns first, then those rows along the pixel rows. The same integers
// as the four taps of each pixel, in fewer products. The loops unrolled
// whole, every tap is a constant.
template <int COLUMNS, int ROWS>
inline void SeparableSums(const WordColors* const around[9], const AxisTap (&columns)[COLUMNS],
                          const AxisTap (&rows)[ROWS], PixelSums* out)
{
    __m128i colors[9];
    for (int n = 0; n < 9; ++n) colors[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(around[n]));
    __m128i blended[3][COLUMNS];
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
    for (int i = 0; i < COLUMNS; ++i) {
        const AxisTap& t = columns[i];
        const __m128i w0 = _mm_set1_epi16(t.weight[0]), w1 = _mm_set1_epi16(t.weight[1]);
        for (int r = 0; r < 3; ++r) {
            blended[r][i] = _mm_add_epi16(_mm_mullo_epi16(colors[3 * r + t.first], w0),
                                          _mm_mullo_epi16(colors[3 * r + t.first + 1], w1));
        }
    }
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
    for (int j = 0; j < ROWS; ++j) {
        const AxisTap& t = rows[j];
        const __m128i w0 = _mm_set1_epi16(t.weight[0]), w1 = _mm_set1_epi16(t.weight[1]);
#if defined(__GNUC__)
#pragma GCC unroll 16
#endif
        for (int i = 0; i < COLUMNS; ++i) {
            const __m128i sum =
                _mm_add_epi16(_mm_mullo_epi16(blended[t.first][i], w0), _mm_mullo_epi16(blended[t.first + 1][i], w1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * COLUMNS + i), sum);
        }
    }
}
#endif

}  // namespace TextureSums

template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Texture<BLOCK_WIDTH, TRANSLUCENT>::Gather(int x, int y, const WordColors* around[9]) const
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) around[3 * j + i] = &colors[WordAt(x + i - 1, y + j - 1)];
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Texture<BLOCK_WIDTH, TRANSLUCENT>::GatherFine(int x, int y, const FineColors* around[9]) const
{
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) around[3 * j + i] = &fine[WordAt(x + i - 1, y + j - 1)];
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Texture<BLOCK_WIDTH, TRANSLUCENT>::OwnSums(int x, int y, PixelSums out[BLOCK_PIXELS]) const
{
    const WordColors* around[9];
    Gather(x, y, around);
#if defined(__SSE2__)
    constexpr const TextureSums::AxisTaps<BLOCK_WIDTH>& axes = TextureSums::AXIS_TAPS<BLOCK_WIDTH>;
    TextureSums::SeparableSums(around, axes.blockColumns, axes.blockRows, out);
#else
    for (int p = 0; p < BLOCK_PIXELS; ++p) out[p] = TextureSums::SumsOf(around, blockTaps[p]);
#endif
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Texture<BLOCK_WIDTH, TRANSLUCENT>::ReachSums(int x, int y, PixelSums out[REACH_PIXELS]) const
{
    const WordColors* around[9];
    Gather(x, y, around);
#if defined(__SSE2__)
    constexpr const TextureSums::AxisTaps<BLOCK_WIDTH>& axes = TextureSums::AXIS_TAPS<BLOCK_WIDTH>;
    TextureSums::SeparableSums(around, axes.reachColumns, axes.reachRows, out);
#else
    for (int k = 0; k < REACH_PIXELS; ++k) out[k] = TextureSums::SumsOf(around, reachTaps[k]);
#endif
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
