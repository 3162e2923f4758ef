#include "pvrtc/optimize/Solve.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(PVRTC_AVX2_STAGES)
#include <immintrin.h>
#endif

#include "pvrtc/optimize/FixedPoint.h"
#include "pvrtc/optimize/Rounding.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Over-relaxation factor of the sweeps, in 16ths.
constexpr int RELAX_SIXTEENTHS = 28;

#if defined(PVRTC_AVX2_STAGES)
// Dot16Lanes of a count that is a multiple of 16, 16 values a step.
PVRTC_AVX2 inline void Dot16LanesAvx2(const std::int16_t* const rows[4], const std::int16_t* const b[4], int count,
                                      std::int32_t out[4])
{
    __m256i total[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256()};
    for (int i = 0; i < count; i += 16) {
        for (int j = 0; j < 4; ++j) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[j] + i));
            total[j] = _mm256_add_epi32(total[j], _mm256_madd_epi16(va, vb));
        }
    }
    __m128i halves[4];
    for (int j = 0; j < 4; ++j) {
        halves[j] = _mm_add_epi32(_mm256_castsi256_si128(total[j]), _mm256_extracti128_si256(total[j], 1));
    }
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(halves[0], halves[1]), _mm_unpackhi_epi32(halves[0], halves[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(halves[2], halves[3]), _mm_unpackhi_epi32(halves[2], halves[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23)));
}

// The couplings' products in Relax, each channel's in a 64-bit lane:
// colour holds lanes 0 to 2, alpha lane 3 (the colour's too where opaque).
PVRTC_AVX2 inline void CouplingProductsAvx2(const Coupling& color, const Coupling& alpha,
                                            const FineColors* const around[9], std::int64_t productA[4],
                                            std::int64_t productB[4])
{
    __m256i sumA = _mm256_setzero_si256(), sumB = _mm256_setzero_si256();
    for (int n = 0; n < 9; ++n) {
        // Each coupling in the low half of its lanes, as the multiplies read them.
        __m256i g[3];
        for (int k = 0; k < 3; ++k) {
            g[k] = _mm256_blend_epi32(_mm256_set1_epi32(color.couple[n][k]), _mm256_set1_epi32(alpha.couple[n][k]),
                                      0xC0);
        }
        const __m256i xa = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(around[n]->value[0])));
        const __m256i xb = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(around[n]->value[1])));
        sumA = _mm256_add_epi64(sumA, _mm256_add_epi64(_mm256_mul_epi32(g[0], xa), _mm256_mul_epi32(g[1], xb)));
        sumB = _mm256_add_epi64(sumB, _mm256_add_epi64(_mm256_mul_epi32(g[1], xa), _mm256_mul_epi32(g[2], xb)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(productA), sumA);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(productB), sumB);
}
#endif

// The sums of rows[j][i] * b[j][i] over `count` (a multiple of 8) 16-bit
// values for the four rows, each product and sum held in 32 bits (in any
// order: the same sums in every set).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void Dot16Lanes(const std::int16_t* const rows[4], const std::int16_t* const b[4], int count,
                       std::int32_t out[4], StageSet set)
{
#if defined(PVRTC_AVX2_STAGES)
    if (set == StageSet::Avx2 && count % 16 == 0) {
        Dot16LanesAvx2(rows, b, count, out);
        return;
    }
#else
    (void)set;
#endif
#if defined(__SSE2__)
    __m128i total[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int i = 0; i < count; i += 8) {
        for (int j = 0; j < 4; ++j) {
            const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b[j] + i));
            total[j] = _mm_add_epi32(total[j], _mm_madd_epi16(va, vb));
        }
    }
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(total[0], total[1]), _mm_unpackhi_epi32(total[0], total[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(total[2], total[3]), _mm_unpackhi_epi32(total[2], total[3]));
    const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
#else
    for (int j = 0; j < 4; ++j) {
        out[j] = 0;
        for (int i = 0; i < count; ++i) out[j] += rows[j][i] * b[j][i];
    }
#endif
}

// As Dot16Lanes, every row against the same values b.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void Dot16x4(const std::int16_t* const rows[4], const std::int16_t* b, int count, std::int32_t out[4],
                    StageSet set)
{
    const std::int16_t* const same[4] = {b, b, b, b};
    Dot16Lanes(rows, same, count, out, set);
}

// The damped inverse of one word's own block [aa ab; ab bb] times `divisor`,
// as 30-bit fixed-point entries.
BlockInverse InvertBlock(std::int64_t aa, std::int64_t ab, std::int64_t bb, int divisor)
{
    const std::int64_t damping = 1 + ((aa + bb) >> 6);
    aa += damping;
    bb += damping;
    const Wide det = static_cast<Wide>(aa) * bb - static_cast<Wide>(ab) * ab;
    const Wide denominator = det * divisor;
    const std::int64_t largest = std::max(aa, bb);
    // The determinant of a damped block is positive.
    int shift = BitLength(denominator) - BitLength(static_cast<std::uint64_t>(largest)) + 30;
    shift = shift < 0 ? 0 : shift > 90 ? 90 : shift;
    BlockInverse inverse;
    inverse.aa = static_cast<std::int64_t>((static_cast<Wide>(bb) << shift) / denominator);
    inverse.ab = static_cast<std::int64_t>(-(static_cast<Wide>(ab) << shift) / denominator);
    inverse.bb = static_cast<std::int64_t>((static_cast<Wide>(aa) << shift) / denominator);
    inverse.shift = shift;
    return inverse;
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
struct ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::Window {
    StageSet stages = StageSet::Plain;  // the texture's
    int x0 = 0, y0 = 0;          // the texture's word at local (0, 0)
    int width = 0, height = 0;   // in words
    bool wrapX = false, wrapY = false;  // the whole texture that way, wrapping around
    TextureArray<FineColors> fine;
    TextureArray<WordColors> colors;
    // Whether the window keeps every word's system, and the systems; else
    // whether it holds three rows of cells as a sweep goes (else it forms
    // a word's system from its four cells each time the word moves).
    bool stores = true;
    bool rolls = false;
    TextureArray<WordSystem<TRANSLUCENT>> systems;
    // Words of tiles solved earlier in the round: final, held as they are.
    TextureArray<std::uint8_t> held;
    // Per word, bit s set where sweep s moves it: only the words the tile's
    // words read, directly or through others, before the sweeps are done.
    // They are the same for every window of a pass, whose halo's tiles are
    // those of the other parity: marked for each pass once (for the sweeps
    // marked), `needed` the current pass's.
    TextureArray<std::uint8_t> neededOf[4];
    int markedSweeps[4] = {-1, -1, -1, -1};
    std::uint8_t* needed = nullptr;
    // Rows of cells, of local columns -1 to width - 1: two where the window
    // keeps its systems, three where it rolls.
    TextureArray<CellSystem<TRANSLUCENT>> cellRows[3];

    std::size_t At(int lx, int ly) const
    {
        if (wrapX) lx &= width - 1;
        if (wrapY) ly &= height - 1;
        return static_cast<std::size_t>(ly) * width + lx;
    }
    // The words a sweep moves: all but the halo's outer ring.
    int FirstX() const { return wrapX ? 0 : 1; }
    int EndX() const { return wrapX ? width : width - 1; }
    int FirstY() const { return wrapY ? 0 : 1; }
    int EndY() const { return wrapY ? height : height - 1; }
    // Whether a sweep moves the word: not of the outer ring, not held.
    bool Moves(int lx, int ly) const
    {
        if (wrapX) {
            lx &= width - 1;
        } else if (lx < 1 || lx >= width - 1) {
            return false;
        }
        if (wrapY) {
            ly &= height - 1;
        } else if (ly < 1 || ly >= height - 1) {
            return false;
        }
        return held[At(lx, ly)] == 0;
    }
    // Whether some sweep moves the word.
    bool Needed(int lx, int ly) const { return Moves(lx, ly) && needed[At(lx, ly)] != 0; }
    // The parity phase of a local word, as the sweeps take them.
    int PhaseOf(int lx, int ly) const { return ((x0 + lx) & 1) + 2 * ((y0 + ly) & 1); }
};

template <int BLOCK_WIDTH, bool TRANSLUCENT>
ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::ColorSolve(const Tex& texture)
    : tileWidth(std::min(TILE, texture.grid.wordsX)),
      tileHeight(std::min(TILE, texture.grid.wordsY)),
      tilesX(texture.grid.wordsX / tileWidth),
      tilesY(texture.grid.wordsY / tileHeight),
      tasks(2 * tilesX * tilesY)
{
    for (int fy = 0; fy < 4; ++fy) {
        for (int fx = 0; fx < BLOCK_WIDTH; ++fx) {
            const int i = fy * BLOCK_WIDTH + fx;
            const int share[4] = {(BLOCK_WIDTH - fx) * (4 - fy), fx * (4 - fy), (BLOCK_WIDTH - fx) * fy, fx * fy};
            int pair = 0;
            for (int u = 0; u < 4; ++u) {
                cellShares[u][i] = static_cast<std::int16_t>(share[u]);
                cellShareTotals[u] += share[u];
                for (int v = u; v < 4; ++v, ++pair) {
                    cellPairs[pair][i] = static_cast<std::int16_t>(share[u] * share[v]);
                    cellPairTotals[pair] += share[u] * share[v];
                }
            }
        }
    }
    // The unused lanes as pair 9.
    for (int pair = 10; pair < CELL_PAIR_LANES; ++pair) cellPairTotals[pair] = cellPairTotals[9];
    // A window for each thread (as many can be at work at once); as many of
    // them keep their systems as half the picture's RGBA bytes hold, and
    // the others hold three rows of cells where their equal shares of a
    // byte a pixel hold them (else they are slower: beside the windows'
    // own arrays, more would take small textures on many threads past 8
    // bytes a pixel).
    const int threads = texture.pool == nullptr ? 1 : texture.pool->GetThreadCount();
    const int width = tilesX == 1 ? texture.grid.wordsX : tileWidth + 2 * HALO;
    const std::size_t windowWords =
        static_cast<std::size_t>(width) * (tilesY == 1 ? texture.grid.wordsY : tileHeight + 2 * HALO);
    const std::size_t stored = windowWords * sizeof(WordSystem<TRANSLUCENT>);
    const std::size_t rolled = 3 * static_cast<std::size_t>(width + 1) * sizeof(CellSystem<TRANSLUCENT>);
    const std::size_t budget = 2 * static_cast<std::size_t>(texture.width) * texture.height;
    const std::size_t windowCount = static_cast<std::size_t>(std::min(tilesX * tilesY, threads));
    std::size_t storing = std::min(budget / stored, windowCount);
    const std::size_t pixels = static_cast<std::size_t>(texture.width) * texture.height;
    const bool rolling = storing < windowCount && pixels / (windowCount - storing) >= rolled;
    // Made here, whole, so that the threads allocate nothing (their values
    // unset: each is written before it is read, on the thread that uses it).
    for (std::size_t i = 0; i < windowCount; ++i) {
        windows.emplace_back(new Window);
        Window& window = *windows.back();
        window.stores = storing > 0;
        window.rolls = !window.stores && rolling;
        if (storing > 0) --storing;
        window.fine.resize(windowWords);
        window.colors.resize(windowWords);
        window.held.resize(windowWords);
        for (auto& marks : window.neededOf) marks.resize(windowWords);
        if (window.stores) window.systems.resize(windowWords);
        const int rows = window.stores ? 2 : window.rolls ? 3 : 0;
        for (int row = 0; row < rows; ++row) window.cellRows[row].resize(width + 1);
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::~ColorSolve() = default;

// The tiles go in the order of their passes (by the parity of their column
// and row), each pass's in rows. A tile waits for the tiles around it of
// earlier passes, whose words its window holds as final, and its window
// reads the words of those of later passes before they are solved: the same
// as whole passes one after another, without every thread waiting for the
// last tile of each pass.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::Run(Tex& texture, int sweeps, bool round, const WordWork* after)
{
    const int passesX = tilesX == 1 ? 1 : 2, passesY = tilesY == 1 ? 1 : 2;
    const int countX = tilesX / passesX, countY = tilesY / passesY;
    const int perPass = countX * countY;
    const int solves = passesX * passesY * perPass;
    // The tiles' work after the solve follows, tile by tile in rows.
    const int count = after == nullptr ? solves : 2 * solves;
    // The pass of tile (x, y) (2 * the parity of its row + that of its
    // column, each 0 where there is one tile that way) and its place in the
    // order: the passes one after another, each tile after those of its
    // pass in the rows above and to its left.
    auto pass = [&](int x, int y) { return 2 * (y & (passesY - 1)) + (x & (passesX - 1)); };
    auto taskOf = [&](int x, int y) {
        const int rank = (y & (passesY - 1)) * passesX + (x & (passesX - 1));
        return perPass * rank + (y / passesY) * countX + x / passesX;
    };
    auto tileOf = [&](int task, int& x, int& y) {
        const int rank = task / perPass, i = task % perPass;
        x = rank % passesX + passesX * (i % countX);
        y = rank / passesX + passesY * (i / countX);
    };
    auto dependencies = [&](int task, const auto& wait) {
        int x, y;
        if (task >= solves) {
            // Windows reach no further than the tiles beside their own: the
            // pixels of their halo's words and of the words beside those.
            static_assert(HALO + 1 <= TILE, "a window reads the pixels of the tiles beside its own alone");
            x = (task - solves) % tilesX;
            y = (task - solves) / tilesX;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) wait(taskOf((x + dx) & (tilesX - 1), (y + dy) & (tilesY - 1)));
            }
            return;
        }
        tileOf(task, x, y);
        const int own = pass(x, y);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = (x + dx) & (tilesX - 1), ny = (y + dy) & (tilesY - 1);
                if (pass(nx, ny) < own) wait(taskOf(nx, ny));
            }
        }
    };
    Progress* const progress = texture.progress;
    const bool counted = progress != nullptr && progress->Active();
    const std::uint64_t taskUnits = counted ? progress->StepUnits() / static_cast<std::uint64_t>(count) + 1 : 0;
    tasks.Run(texture.pool, count, dependencies, [&](int slot, int task) {
        if (counted && progress->Cancelled()) return;
        if (task >= solves) {
            const int firstX = (task - solves) % tilesX * tileWidth, firstY = (task - solves) / tilesX * tileHeight;
            for (int y = firstY; y < firstY + tileHeight; ++y) {
                for (int x = firstX; x < firstX + tileWidth; ++x) (*after)(x, y);
            }
        } else {
            int x, y;
            tileOf(task, x, y);
            InStageSet(texture.stages, [&] { SolveWindow(texture, *windows[slot], x, y, pass(x, y), sweeps, round); });
        }
        if (counted) progress->CountInStep(taskUnits);
    }, static_cast<int>(windows.size()));
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::SolveWindow(Tex& texture, Window& window, int tileX, int tileY,
                                                       int pass, int sweeps, bool round) const
{
    window.stages = texture.stages;
    window.wrapX = tilesX == 1;
    window.wrapY = tilesY == 1;
    window.width = window.wrapX ? texture.grid.wordsX : tileWidth + 2 * HALO;
    window.height = window.wrapY ? texture.grid.wordsY : tileHeight + 2 * HALO;
    window.x0 = window.wrapX ? 0 : tileX * tileWidth - HALO;
    window.y0 = window.wrapY ? 0 : tileY * tileHeight - HALO;
    const std::size_t words = static_cast<std::size_t>(window.width) * window.height;
    window.fine.resize(words);
    window.colors.resize(words);
    if (window.stores) window.systems.resize(words);
    window.held.resize(words);
    window.neededOf[pass].resize(words);
    window.needed = window.neededOf[pass].data();
    // Tiles are a power of two words wide and high, as the texture is: the
    // parity of a word's tile column is the bit of its column at the tile
    // width (no division a word).
    for (int ly = 0; ly < window.height; ++ly) {
        const int y = texture.grid.WrapY(window.y0 + ly);
        const int passY = tilesY == 1 ? 0 : (y & tileHeight) != 0;
        for (int lx = 0; lx < window.width; ++lx) {
            const int x = texture.grid.WrapX(window.x0 + lx);
            const int passX = tilesX == 1 ? 0 : (x & tileWidth) != 0;
            const std::size_t word = texture.WordAt(x, y);
            window.fine[window.At(lx, ly)] = texture.fine[word];
            window.colors[window.At(lx, ly)] = texture.colors[word];
            window.held[window.At(lx, ly)] = 2 * passY + passX < pass;
        }
    }
    // The tile's words.
    const int firstX = window.wrapX ? 0 : HALO, endX = window.wrapX ? window.width : HALO + tileWidth;
    const int firstY = window.wrapY ? 0 : HALO, endY = window.wrapY ? window.height : HALO + tileHeight;
    if (window.markedSweeps[pass] != sweeps) {
        MarkNeeded(window, firstX, endX, firstY, endY, sweeps);
        window.markedSweeps[pass] = sweeps;
    }
    BuildWindow(texture, window);
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        if (window.rolls) {
            RollSweep(texture, window, sweep);
        } else {
            for (int phase = 0; phase < 4; ++phase) RelaxPhase(texture, window, phase, sweep);
        }
    }
    if (round) {
        // The tile's words, each by itself (the halo's go unused).
        for (int ly = firstY; ly < endY; ++ly) {
            for (int lx = firstX; lx < endX; ++lx) {
                RoundWord<TRANSLUCENT>(window.fine[window.At(lx, ly)], window.colors[window.At(lx, ly)]);
            }
        }
    }
    // The tile's words go back.
    for (int ly = firstY; ly < endY; ++ly) {
        for (int lx = firstX; lx < endX; ++lx) {
            const std::size_t word = texture.WordAt(window.x0 + lx, window.y0 + ly);
            texture.fine[word] = window.fine[window.At(lx, ly)];
            texture.colors[word] = window.colors[window.At(lx, ly)];
        }
    }
}

// Which sweeps move which words. A word of phase p in sweep s reads its
// neighbours of earlier phases as sweep s left them, those of later phases
// (and itself) as sweep s - 1 did: from the tile's words in the last sweep
// back to the first, the words so read are marked, and the others of the
// halo, whose moves would reach no word of the tile, stay as they are. With
// more sweeps than the bits hold, every word that can move moves.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::MarkNeeded(Window& window, int firstX, int endX, int firstY, int endY,
                                                      int sweeps)
{
    constexpr int MARKED_SWEEPS = 8;
    std::fill(window.needed, window.needed + static_cast<std::size_t>(window.width) * window.height, std::uint8_t(0));
    if (sweeps <= 0) return;
    if (sweeps > MARKED_SWEEPS) {
        for (int ly = 0; ly < window.height; ++ly) {
            for (int lx = 0; lx < window.width; ++lx) {
                if (window.Moves(lx, ly)) window.needed[window.At(lx, ly)] = 1;
            }
        }
        return;
    }
    const std::uint8_t all = static_cast<std::uint8_t>((1u << sweeps) - 1);
    const std::uint8_t last = static_cast<std::uint8_t>(1u << (sweeps - 1));
    for (int ly = firstY; ly < endY; ++ly) {
        for (int lx = firstX; lx < endX; ++lx) {
            if (window.Moves(lx, ly)) window.needed[window.At(lx, ly)] = last;
        }
    }
    for (int sweep = sweeps - 1; sweep >= 0; --sweep) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << sweep);
        const std::uint8_t before = static_cast<std::uint8_t>(bit >> 1);
        for (int phase = 3; phase >= 0; --phase) {
            for (int ly = window.FirstY(); ly < window.EndY(); ++ly) {
                for (int lx = window.FirstX(); lx < window.EndX(); ++lx) {
                    std::uint8_t& mark = window.needed[window.At(lx, ly)];
                    if ((mark & bit) == 0 || window.PhaseOf(lx, ly) != phase) continue;
                    mark |= before;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            if ((dx == 0 && dy == 0) || !window.Moves(lx + dx, ly + dy)) continue;
                            const int other = window.PhaseOf(lx + dx, ly + dy);
                            // A word beside itself around a wrap of one word is
                            // read both ways.
                            std::uint8_t mark2 = other < phase ? bit : other > phase ? before : bit | before;
                            window.needed[window.At(lx + dx, ly + dy)] |= mark2 & all;
                        }
                    }
                }
            }
        }
    }
}

// The system of a word from the four cells it is a corner of: its couplings
// to the words around, its blocks' inverses and its right-hand sides.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
WordSystem<TRANSLUCENT> ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::SystemOf(const CellSystem<TRANSLUCENT>* const cells[4])
{
    // Pair index of corners u <= v.
    static constexpr int PAIR[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
    Coupling color = {};
    Coupling alpha = {};
    std::int64_t rhs[2][4] = {};
    // Unrolled whole, so that every index below is a constant.
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
    for (int u = 0; u < 4; ++u) {
        // The word is corner u of cells[u], at (-ux, -uy) from it.
        const int ux = u & 1, uy = u >> 1;
        const CellSystem<TRANSLUCENT>& cell = *cells[u];
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
        for (int v = 0; v < 4; ++v) {
            const int n = 3 * ((v >> 1) - uy + 1) + (v & 1) - ux + 1;
            const int pair = PAIR[u][v];
            for (int k = 0; k < 3; ++k) {
                color.couple[n][k] += cell.color[k][pair];
                if constexpr (TRANSLUCENT) alpha.couple[n][k] += cell.alpha[k][pair];
            }
        }
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < Tex::CHANNELS; ++c) rhs[e][c] += cell.right[e][c][u];
        }
    }
    WordSystem<TRANSLUCENT> system;
    system.color = color;
    system.colorInverse = InvertBlock(color.couple[4][0], color.couple[4][1], color.couple[4][2], 33);
    if constexpr (TRANSLUCENT) {
        system.alpha[0] = alpha;
        system.alphaInverse[0] = InvertBlock(alpha.couple[4][0], alpha.couple[4][1], alpha.couple[4][2], 17);
    }
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 3; ++c) system.right[4 * e + c] = 256 * Tex::WEIGHT_SUM * rhs[e][c];
        system.right[4 * e + ALPHA] = 1024 * Tex::WEIGHT_SUM * rhs[e][ALPHA];
    }
    return system;
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::SumCell(const Tex& texture, int x, int y,
                                                   CellSystem<TRANSLUCENT>& cell) const
{
    if constexpr (TRANSLUCENT) {
        SumCellTranslucent(texture, x, y, cell);
    } else {
        SumCellOpaque(texture, x, y, cell);
    }
}

// A window that stores the systems: that of every word a sweep moves, two
// rows of cells at a time, each summed only where a word that moves needs
// it. Other windows form a word's system each time it moves.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::BuildWindow(const Tex& texture, Window& window) const
{
    if (!window.stores) return;
    const int firstX = window.FirstX(), endX = window.EndX();
    auto sumRow = [&](int ly, TextureArray<CellSystem<TRANSLUCENT>>& row) {
        // The next row of cells' pixels are fetched while this one is summed.
        for (int fy = 0; fy < 4; ++fy) {
            texture.PrefetchRow(BLOCK_WIDTH * (window.x0 + firstX - 1) + BLOCK_WIDTH / 2,
                                4 * (window.y0 + ly + 1) + 2 + fy, BLOCK_WIDTH * (endX - firstX + 1));
        }
        for (int lx = firstX - 1; lx < endX; ++lx) {
            if (!window.Needed(lx, ly) && !window.Needed(lx + 1, ly) && !window.Needed(lx, ly + 1) &&
                !window.Needed(lx + 1, ly + 1)) {
                continue;
            }
            SumCell(texture, window.x0 + lx, window.y0 + ly, row[lx + 1]);
        }
    };
    sumRow(window.FirstY() - 1, window.cellRows[0]);
    for (int ly = window.FirstY(); ly < window.EndY(); ++ly) {
        sumRow(ly, window.cellRows[1]);
        for (int lx = firstX; lx < endX; ++lx) {
            if (!window.Needed(lx, ly)) continue;
            const CellSystem<TRANSLUCENT>* cells[4];
            for (int u = 0; u < 4; ++u) cells[u] = &window.cellRows[1 - (u >> 1)][lx - (u & 1) + 1];
            window.systems[window.At(lx, ly)] = SystemOf(cells);
        }
        window.cellRows[0].swap(window.cellRows[1]);
    }
}

// One phase of a sweep: each word's system kept, or formed from its four
// cells.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::RelaxPhase(const Tex& texture, Window& window, int phase, int sweep) const
{
    const std::uint8_t bit = static_cast<std::uint8_t>(sweep < 8 ? 1u << sweep : 1u);
    for (int ly = window.FirstY(); ly < window.EndY(); ++ly) {
        if (((window.y0 + ly) & 1) != phase >> 1) continue;
        for (int lx = window.FirstX(); lx < window.EndX(); ++lx) {
            if (((window.x0 + lx) & 1) != (phase & 1) || (window.needed[window.At(lx, ly)] & bit) == 0) continue;
            if (window.stores) {
                Relax(window, lx, ly, window.systems[window.At(lx, ly)]);
                continue;
            }
            CellSystem<TRANSLUCENT> cells[4];
            const CellSystem<TRANSLUCENT>* corners[4];
            for (int u = 0; u < 4; ++u) {
                SumCell(texture, window.x0 + lx - (u & 1), window.y0 + ly - (u >> 1), cells[u]);
                corners[u] = &cells[u];
            }
            Relax(window, lx, ly, SystemOf(corners));
        }
    }
}

// One sweep of a window that holds three rows of cells: a row of words at
// a time, each even row's two phases and then the odd row's above it. A
// word so reads its neighbours as the four phases one after another leave
// them (those of earlier phases moved, of later ones not yet: the even rows
// on either side of an odd row have moved, the odd rows on either side of
// an even row have not), so the bytes are the same, and each cell is summed
// once a sweep, as it first comes into the three rows. Around a wrap the
// last odd row, which reads the first row, goes last.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::RollSweep(const Tex& texture, Window& window, int sweep) const
{
    const std::uint8_t bit = static_cast<std::uint8_t>(sweep < 8 ? 1u << sweep : 1u);
    const int firstX = window.FirstX(), endX = window.EndX();
    const int firstY = window.FirstY(), endY = window.EndY();
    auto moves = [&](int lx, int ly) { return window.Moves(lx, ly) && (window.needed[window.At(lx, ly)] & bit) != 0; };
    auto cellRow = [&](int cy) -> TextureArray<CellSystem<TRANSLUCENT>>& {
        return window.cellRows[(cy - firstY + 1) % 3];
    };
    // Cell rows firstY - 1 to `summed` have been summed, the last three held.
    int summed = firstY - 2;
    auto relaxRow = [&](int ly) {
        for (; summed < ly; ++summed) {
            const int cy = summed + 1;
            for (int fy = 0; fy < 4; ++fy) {
                texture.PrefetchRow(BLOCK_WIDTH * (window.x0 + firstX - 1) + BLOCK_WIDTH / 2,
                                    4 * (window.y0 + cy + 1) + 2 + fy, BLOCK_WIDTH * (endX - firstX + 1));
            }
            TextureArray<CellSystem<TRANSLUCENT>>& row = cellRow(cy);
            for (int lx = firstX - 1; lx < endX; ++lx) {
                if (moves(lx, cy) || moves(lx + 1, cy) || moves(lx, cy + 1) || moves(lx + 1, cy + 1)) {
                    SumCell(texture, window.x0 + lx, window.y0 + cy, row[lx + 1]);
                }
            }
        }
        for (int parity = 0; parity < 2; ++parity) {
            for (int lx = firstX; lx < endX; ++lx) {
                if (((window.x0 + lx) & 1) != parity || !moves(lx, ly)) continue;
                const CellSystem<TRANSLUCENT>* cells[4];
                for (int u = 0; u < 4; ++u) cells[u] = &cellRow(ly - (u >> 1))[lx - (u & 1) + 1];
                Relax(window, lx, ly, SystemOf(cells));
            }
        }
    };
    for (int ly = firstY; ly < endY; ++ly) {
        if (((window.y0 + ly) & 1) != 0) continue;
        relaxRow(ly);
        if (ly > firstY) relaxRow(ly - 1);
    }
    if (((window.y0 + endY - 1) & 1) != 0) relaxRow(endY - 1);
}

// The sums over one cell of pixels (the BLOCK_WIDTH x 4 pixels that share
// words (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1): corners 0 to 3) for
// the current weights: for each pair of corners u <= v the products of their
// shares from colours A-A, A-B and B-B, and each corner's right-hand sides.
// Opaque: dot products over the cell's pixels in 16-bit lanes.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::SumCellOpaque(const Tex& tex, int x, int y,
                                                         CellSystem<TRANSLUCENT>& cell) const
{
    // Opaque: dot products over the cell's pixels in 16-bit lanes.
    constexpr int P = Tex::BLOCK_PIXELS;
    // Per pixel w (8 - w) and w^2 ((8 - w)^2 follows from them: the three
    // add up to 64), w, the targets and w times them.
    alignas(32) std::int16_t cross[P], square[P], weight[P], target[3][P], weighted[3][P];
    // The cell's rows of pixels lie whole within the picture's rows but
    // where it wraps around the right edge.
    const int first = (BLOCK_WIDTH * x + BLOCK_WIDTH / 2) & (tex.width - 1);
    const bool whole = first + BLOCK_WIDTH <= tex.width;
    for (int fy = 0; fy < 4; ++fy) {
        const std::size_t row = static_cast<std::size_t>((4 * y + 2 + fy) & (tex.height - 1)) * tex.width;
        for (int q = 0; q < BLOCK_WIDTH; q += 4) {
            const int i = fy * BLOCK_WIDTH + q;
            std::int16_t* const lanes[3] = {target[0] + i, target[1] + i, target[2] + i};
            if (whole) {
                tex.ReadFour(row + first + q, lanes);
                for (int k = 0; k < 4; ++k) weight[i + k] = tex.weights[row + first + q + k] & WEIGHT_MASK;
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t index = row + ((first + q + k) & (tex.width - 1));
                unsigned char p[4];
                tex.Read(index, p);
                for (int c = 0; c < 3; ++c) lanes[c][k] = p[c];
                weight[i + k] = tex.weights[index] & WEIGHT_MASK;
            }
        }
    }
    for (int i = 0; i < P; ++i) {
        const std::int16_t w = weight[i];
        cross[i] = static_cast<std::int16_t>((8 - w) * w);
        square[i] = static_cast<std::int16_t>(w * w);
        for (int c = 0; c < 3; ++c) weighted[c][i] = static_cast<std::int16_t>(w * target[c][i]);
    }
    // Every sum is written below (the two unused lanes too, as pair 9);
    // alpha has none where opaque.
    for (int group = 0; group < 3; ++group) {
        const std::int16_t* rows[4];
        for (int j = 0; j < 4; ++j) rows[j] = cellPairs[std::min(4 * group + j, 9)];
        std::int32_t* const crossSums = cell.color[1] + 4 * group;
        std::int32_t* const squareSums = cell.color[2] + 4 * group;
        Dot16x4(rows, cross, P, crossSums, tex.stages);
        Dot16x4(rows, square, P, squareSums, tex.stages);
        std::int32_t* const ownSums = cell.color[0] + 4 * group;
#if defined(__SSE2__)
        const __m128i totals = _mm_load_si128(reinterpret_cast<const __m128i*>(cellPairTotals + 4 * group));
        const __m128i crossing = _mm_loadu_si128(reinterpret_cast<const __m128i*>(crossSums));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ownSums),
                         _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(totals, 6), _mm_add_epi32(crossing, crossing)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(squareSums))));
#else
        for (int j = 0; j < 4; ++j) ownSums[j] = 64 * cellPairTotals[4 * group + j] - 2 * crossSums[j] - squareSums[j];
#endif
    }
    const std::int16_t* shares[4] = {cellShares[0], cellShares[1], cellShares[2], cellShares[3]};
    std::int32_t weightSums[4];
    Dot16x4(shares, weight, P, weightSums, tex.stages);
    for (int c = 0; c < 3; ++c) {
        std::int32_t targetSums[4], weightedSums[4];
        Dot16x4(shares, target[c], P, targetSums, tex.stages);
        Dot16x4(shares, weighted[c], P, weightedSums, tex.stages);
        for (int u = 0; u < 4; ++u) {
            // Colour A's share is 8 - w, colour B's w.
            cell.right[0][c][u] = 32 * (8 * targetSums[u] - weightedSums[u]) +
                                  COLOR_BIAS * (8 * cellShareTotals[u] - weightSums[u]);
            cell.right[1][c][u] = 32 * weightedSums[u] + COLOR_BIAS * weightSums[u];
        }
    }
}

// The cell's sums where translucent: colour weighed by the picture's alpha
// squared, alpha apart. Punch-through pixels show neither colour nor alpha
// of the words. Dot products over the cell's pixels in 16-bit lanes, as
// where opaque: with omega = (alpha^2 + 128) >> 8 (at most 254) the
// coupling lanes (8 - w)^2 omega, (8 - w) w omega and w^2 omega fit 16
// bits, and each colour's right-hand side is 32 t omega + COLOR_BIAS omega
// with t omega (at most 64770) taken as its high and low bytes.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::SumCellTranslucent(const Tex& tex, int x, int y,
                                                              CellSystem<TRANSLUCENT>& cell) const
{
    constexpr int P = Tex::BLOCK_PIXELS;
    // Per pixel: the coupling lanes with omega and without; for each of
    // colours A and B (shares 8 - w and w), the share times omega, the
    // share times each colour's t omega (high and low bytes) and the share
    // times 2 alpha + 1. Zero for punch-through pixels.
    alignas(32) std::int16_t coupling[3][P], alphaCoupling[3][P];
    alignas(32) std::int16_t weighed[2][P], high[2][3][P], low[2][3][P], alphaRight[2][P];
    // The pixels' weights, whether they show (1, or 0 for punch-through)
    // and targets, then the lanes from them, all within 16 bits (alpha^2 +
    // 128 and t omega within 16 bits unsigned).
    alignas(32) std::uint16_t weight[P], shows[P];
    alignas(32) std::int16_t target[4][P];
    // The cell's rows of pixels lie whole within the picture's rows but
    // where it wraps around the right edge.
    const int first = (BLOCK_WIDTH * x + BLOCK_WIDTH / 2) & (tex.width - 1);
    const bool whole = first + BLOCK_WIDTH <= tex.width;
    for (int fy = 0; fy < 4; ++fy) {
        const std::size_t row = static_cast<std::size_t>((4 * y + 2 + fy) & (tex.height - 1)) * tex.width;
        for (int q = 0; q < BLOCK_WIDTH; q += 4) {
            const int i = fy * BLOCK_WIDTH + q;
            std::int16_t* const lanes[4] = {target[0] + i, target[1] + i, target[2] + i, target[3] + i};
            if (whole) tex.template ReadFour<4>(row + first + q, lanes);
            for (int k = 0; k < 4; ++k) {
                const std::size_t index = whole ? row + first + q + k : row + ((first + q + k) & (tex.width - 1));
                const std::uint8_t packed = tex.weights[index];
                weight[i + k] = packed & WEIGHT_MASK;
                shows[i + k] = (packed & PUNCH_BIT) == 0 ? 1 : 0;
                if (whole) continue;
                unsigned char p[4];
                tex.Read(index, p);
                for (int c = 0; c < 4; ++c) lanes[c][k] = p[c];
            }
        }
    }
    for (int i = 0; i < P; ++i) {
        const std::uint16_t w = weight[i], on = shows[i];
        const std::uint16_t ta = static_cast<std::uint16_t>(target[ALPHA][i]);
        const std::uint16_t omega = static_cast<std::uint16_t>(on * (static_cast<std::uint16_t>(ta * ta + 128) >> 8));
        const std::uint16_t q[3] = {static_cast<std::uint16_t>((8 - w) * (8 - w)),
                                    static_cast<std::uint16_t>((8 - w) * w), static_cast<std::uint16_t>(w * w)};
        for (int k = 0; k < 3; ++k) {
            coupling[k][i] = static_cast<std::int16_t>(q[k] * omega);
            alphaCoupling[k][i] = static_cast<std::int16_t>(q[k] * on);
        }
        const std::uint16_t share[2] = {static_cast<std::uint16_t>((8 - w) * on), static_cast<std::uint16_t>(w * on)};
        for (int e = 0; e < 2; ++e) {
            weighed[e][i] = static_cast<std::int16_t>(share[e] * omega);
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t t = static_cast<std::uint16_t>(static_cast<std::uint16_t>(target[c][i]) * omega);
                high[e][c][i] = static_cast<std::int16_t>(share[e] * (t >> 8));
                low[e][c][i] = static_cast<std::int16_t>(share[e] * (t & 255));
            }
            alphaRight[e][i] = static_cast<std::int16_t>(share[e] * (2 * ta + 1));
        }
    }
    // The pairs of corners 0-3 and 1-2 have the same products of shares:
    // nine pairs to sum, the first eight four at a time over the six
    // lanes, the last over the six lanes four and two at a time.
    const std::int16_t* const lanes[6] = {coupling[0], coupling[1], coupling[2],
                                          alphaCoupling[0], alphaCoupling[1], alphaCoupling[2]};
    std::int32_t* out[6] = {cell.color[0], cell.color[1], cell.color[2], nullptr, nullptr, nullptr};
    if constexpr (TRANSLUCENT) {
        for (int k = 0; k < 3; ++k) out[3 + k] = cell.alpha[k];
    }
    auto put = [&out](int pair, int lane, std::int32_t sum) {
        if (out[lane] != nullptr) out[lane][pair] = sum;
    };
    constexpr int GROUPS[2][4] = {{0, 1, 2, 3}, {4, 6, 7, 8}};
    for (const auto& group : GROUPS) {
        const std::int16_t* const rows[4] = {cellPairs[group[0]], cellPairs[group[1]], cellPairs[group[2]],
                                             cellPairs[group[3]]};
        for (int l = 0; l < 6; ++l) {
            std::int32_t sums[4];
            Dot16x4(rows, lanes[l], P, sums, tex.stages);
            for (int j = 0; j < 4; ++j) put(group[j], l, sums[j]);
        }
    }
    {
        constexpr int LAST = 9;
        const std::int16_t* const rows[4] = {cellPairs[LAST], cellPairs[LAST], cellPairs[LAST], cellPairs[LAST]};
        std::int32_t sums[8];
        Dot16Lanes(rows, lanes, P, sums, tex.stages);
        const std::int16_t* const rest[4] = {lanes[4], lanes[5], lanes[4], lanes[5]};
        Dot16Lanes(rows, rest, P, sums + 4, tex.stages);
        for (int l = 0; l < 6; ++l) put(LAST, l, sums[l]);
    }
    for (int k = 0; k < 3; ++k) {
        cell.color[k][5] = cell.color[k][3];
        if constexpr (TRANSLUCENT) cell.alpha[k][5] = cell.alpha[k][3];
    }
    const std::int16_t* shares[4] = {cellShares[0], cellShares[1], cellShares[2], cellShares[3]};
    for (int e = 0; e < 2; ++e) {
        std::int32_t weighedSums[4], alphaSums[4];
        Dot16x4(shares, weighed[e], P, weighedSums, tex.stages);
        Dot16x4(shares, alphaRight[e], P, alphaSums, tex.stages);
        for (int c = 0; c < 3; ++c) {
            std::int32_t highSums[4], lowSums[4];
            Dot16x4(shares, high[e][c], P, highSums, tex.stages);
            Dot16x4(shares, low[e][c], P, lowSums, tex.stages);
            for (int u = 0; u < 4; ++u) {
                cell.right[e][c][u] = 32 * (256 * static_cast<std::int64_t>(highSums[u]) + lowSums[u]) +
                                      COLOR_BIAS * static_cast<std::int64_t>(weighedSums[u]);
            }
        }
        if constexpr (TRANSLUCENT) {
            for (int u = 0; u < 4; ++u) cell.right[e][ALPHA][u] = alphaSums[u];
        }
    }
}

// One over-relaxed step of a word's colours towards the least-squares
// solution with the words around held.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void ColorSolve<BLOCK_WIDTH, TRANSLUCENT>::Relax(Window& window, int lx, int ly, const WordSystem<TRANSLUCENT>& system)
{
    const FineColors* around[9];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) around[3 * j + i] = &window.fine[window.At(lx + i - 1, ly + j - 1)];
    }
    const std::size_t word = window.At(lx, ly);
    FineColors& f = window.fine[word];
    const std::int64_t* r = system.right;
    // The couplings' products with the words around, every channel in a
    // lane of its own (alpha's lane with the colour's coupling where
    // opaque, and unused): each product of a 32-bit coupling and a 16-bit
    // value, their sums within 2^50 of 0.
    const Coupling* couplings[4] = {&system.color, &system.color, &system.color, &system.color};
    if constexpr (TRANSLUCENT) couplings[ALPHA] = &system.alpha[0];
    std::int64_t productA[4] = {}, productB[4] = {};
#if defined(PVRTC_AVX2_STAGES)
    if (window.stages == StageSet::Avx2) {
        CouplingProductsAvx2(*couplings[0], *couplings[ALPHA], around, productA, productB);
    } else
#endif
    for (int n = 0; n < 9; ++n) {
        std::int64_t g[3][4];
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 4; ++c) g[k][c] = couplings[c]->couple[n][k];
        }
        for (int c = 0; c < 4; ++c) {
            const std::int64_t xa = around[n]->value[0][c];
            const std::int64_t xb = around[n]->value[1][c];
            productA[c] += g[0][c] * xa + g[1][c] * xb;
            productB[c] += g[1][c] * xa + g[2][c] * xb;
        }
    }
    for (int c = 0; c < Tex::CHANNELS; ++c) {
        const bool isAlpha = c == ALPHA;
        const BlockInverse& inv = isAlpha ? system.alphaInverse[0] : system.colorInverse;
        const int divisor = isAlpha ? 17 : 33;
        const std::int64_t residualA = r[c] - divisor * productA[c];
        const std::int64_t residualB = r[4 + c] - divisor * productB[c];
        const Wide deltaA = (static_cast<Wide>(inv.aa) * residualA + static_cast<Wide>(inv.ab) * residualB) >> inv.shift;
        const Wide deltaB = (static_cast<Wide>(inv.ab) * residualA + static_cast<Wide>(inv.bb) * residualB) >> inv.shift;
        const std::int64_t top = MAX_UNPACKED[c] * FINE_ONE;
        f.value[0][c] = static_cast<std::int16_t>(
            Clamp64(f.value[0][c] + static_cast<std::int64_t>((deltaA * RELAX_SIXTEENTHS) >> 4), 0, top));
        f.value[1][c] = static_cast<std::int16_t>(
            Clamp64(f.value[1][c] + static_cast<std::int64_t>((deltaB * RELAX_SIXTEENTHS) >> 4), 0, top));
    }
}

template class ColorSolve<4, false>;
template class ColorSolve<4, true>;
template class ColorSolve<8, false>;
template class ColorSolve<8, true>;

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
