#pragma once

// Internal to the optimising encoders: the texture being optimised, as the
// stages share it. Every word holds colours A and B (stored, with their
// opaque flags, and unrounded), its modulation and mode; every pixel its
// current weight. The endpoint sums of the stored colours that a pixel's
// four words give it are formed where they are needed, from the words. The
// geometry of words and pixels is here too: which words a pixel reads, and
// which pixels a word's colours reach.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pvrtc/WorkerPool.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/kernels/StageSet.h"
#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/threading/BandOrder.h"
#include "pvrtc/threading/Progress.h"
#include "pvrtc/threading/OrderedTasks.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

struct WordColors {
    Color a;
    Color b;
    bool opaqueA;
    bool opaqueB;
};

// A word's colours A and B (e = 0, 1) before they are rounded to the stored
// precision: channel c at value[e][c] / FINE_ONE on the unpacked scale, from
// 0 to its largest level (31 * FINE_ONE fits 16 bits).
struct FineColors {
    std::int16_t value[2][4];
};
constexpr int FINE_BITS = 8;
constexpr int FINE_ONE = 1 << FINE_BITS;

// Endpoint sums of one pixel: the bilinear sums of its four words' colours
// A and B at the unpacked precision, as the decoder forms them.
struct PixelSums {
    std::int16_t a[4];
    std::int16_t b[4];
};

// Where a picture's pixels are read: pixel i's channel c (red, green, blue,
// alpha) is pixels[step * i + offset[c]] | fill[c]; fill 255 gives a channel
// the layout lacks (alpha of three-byte layouts, the colours of A8).
struct PictureBytes {
    const unsigned char* pixels;
    int step;
    int offset[4];
    unsigned char fill[4];
};

// A pixel's weight byte: the weight 0 to 8, and PUNCH_BIT for punch-through.
constexpr std::uint8_t PUNCH_BIT = 0x10;
constexpr std::uint8_t WEIGHT_MASK = 0x0F;

// The allocator of the texture's arrays: it leaves the values it makes
// unset, so that the texture clears them on the pool's threads, row by row,
// rather than the calling thread at once.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept  // NOLINT: as std::allocator converts
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using TextureArray = std::vector<T, UnsetAllocator<T>>;

// Words kept by Texture::Keep: each word's colour half (the word's high 32
// bits) and, at 2 bpp, its modulation.
struct KeptWords {
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> modulation;
};

// Work on one word, call(context, x, y), that a stage does after its own
// work on the words around it, in the same tasks.
struct WordWork {
    void (*call)(void* context, int x, int y);
    void* context;
    void operator()(int x, int y) const { call(context, x, y); }
};

// BLOCK_WIDTH: 4 (4 bpp) or 8 (2 bpp). TRANSLUCENT: colours may be
// translucent and the error weighs colour by alpha; otherwise every colour
// is opaque and the error counts red, green and blue.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
struct Texture {
    static constexpr int WEIGHT_SUM = 4 * BLOCK_WIDTH;
    static constexpr int BLOCK_PIXELS = 4 * BLOCK_WIDTH;
    static constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    // Pixels whose colours a word's colours reach: 2 * BLOCK_WIDTH - 1 x 7
    // around its own.
    static constexpr int REACH_WIDTH = 2 * BLOCK_WIDTH - 1;
    static constexpr int REACH_HEIGHT = 7;
    static constexpr int REACH_PIXELS = REACH_WIDTH * REACH_HEIGHT;

    // A pixel's four words within the 3 x 3 words around a word (index
    // 3 * row + column, the word itself 4) and their bilinear weights.
    struct Taps {
        std::uint8_t word[4];
        std::uint8_t weight[4];
    };

    // picture: grid.wordsX * BLOCK_WIDTH x grid.wordsY * 4 pixels, row after
    // row (alpha is read only where TRANSLUCENT). pool: null to work on the
    // calling thread.
    Texture(const PictureBytes& picture, const Data::WordGrid& grid, WorkerPool* pool);

    // Pixel i's red, green, blue and alpha (255 unless TRANSLUCENT).
    void Read(std::size_t i, unsigned char out[4]) const
    {
        // All four read before any is written: the bytes written could
        // otherwise be the picture's fields, read again after each.
        const unsigned char* p = picture.pixels + picture.step * i;
        const unsigned char red = p[picture.offset[RED]] | picture.fill[RED];
        const unsigned char green = p[picture.offset[GREEN]] | picture.fill[GREEN];
        const unsigned char blue = p[picture.offset[BLUE]] | picture.fill[BLUE];
        const unsigned char alpha = TRANSLUCENT ? p[picture.offset[ALPHA]] | picture.fill[ALPHA] : 255;
        out[RED] = red;
        out[GREEN] = green;
        out[BLUE] = blue;
        out[ALPHA] = alpha;
    }

    // The red, green and blue (and alpha where COUNT is 4, as Read gives
    // it) of the 4 pixels from i on along a row (not past its end) into
    // lanes out[c][0 .. 3]: of pictures of 4 bytes a pixel in one vector.
    template <int COUNT = 3>
    void ReadFour(std::size_t i, std::int16_t* const out[COUNT]) const
    {
        static_assert(COUNT == 3 || COUNT == 4, "colours, or colours and alpha");
        if (COUNT == 4 && !TRANSLUCENT) std::fill(out[COUNT - 1], out[COUNT - 1] + 4, std::int16_t(255));
        constexpr int READ = TRANSLUCENT ? COUNT : 3;
#if defined(__SSE2__)
        if (picture.step == 4) {
            const __m128i four =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture.pixels + 4 * i));
            const __m128i low = _mm_set1_epi32(0xFF);
            for (int c = 0; c < READ; ++c) {
                const __m128i channel = _mm_or_si128(
                    _mm_and_si128(_mm_srl_epi32(four, _mm_cvtsi32_si128(8 * picture.offset[c])), low),
                    _mm_set1_epi32(picture.fill[c]));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out[c]), _mm_packs_epi32(channel, channel));
            }
            return;
        }
#endif
        for (int k = 0; k < 4; ++k) {
            const unsigned char* p = picture.pixels + picture.step * (i + k);
            std::int16_t values[READ];
            for (int c = 0; c < READ; ++c) values[c] = static_cast<std::int16_t>(p[picture.offset[c]] | picture.fill[c]);
            for (int c = 0; c < READ; ++c) out[c][k] = values[c];
        }
    }

    // Asks for the cache lines of pixel row y from column x (wrapped) on,
    // `count` columns, and of their weights.
    void PrefetchRow(int x, int y, int count) const
    {
#if defined(__GNUC__)
        const std::size_t first = PixelAt(x, y);
        const std::size_t end = std::min(first + count, first - (first & (width - 1)) + width);
        constexpr std::ptrdiff_t LINE = 64;
        for (const unsigned char* p = picture.pixels + picture.step * first; p < picture.pixels + picture.step * end;
             p += LINE) {
            __builtin_prefetch(p);
        }
        for (std::size_t i = first; i < end; i += LINE) __builtin_prefetch(weights.data() + i);
#else
        (void)x;
        (void)y;
        (void)count;
#endif
    }

    // The red, green and blue of the pixels word (x, y)'s colours reach
    // into lanes out[c][k] (k = j * REACH_WIDTH + i, as reachTaps).
    void ReadReach(int x, int y, std::int16_t* const out[3]) const
    {
        constexpr int GROUPS = (REACH_WIDTH + 3) / 4;
        const int px = BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1;
        for (int j = 0; j < REACH_HEIGHT; ++j) {
            const int k = j * REACH_WIDTH;
            if (px >= 0 && px + 4 * GROUPS <= width) {
                std::int16_t row[3][4 * GROUPS];
                const std::size_t first = PixelAt(px, 4 * y - 1 + j);
                for (int g = 0; g < GROUPS; ++g) {
                    std::int16_t* const lanes[3] = {row[0] + 4 * g, row[1] + 4 * g, row[2] + 4 * g};
                    ReadFour(first + 4 * g, lanes);
                }
                for (int c = 0; c < 3; ++c) std::copy(row[c], row[c] + REACH_WIDTH, out[c] + k);
                continue;
            }
            for (int i = 0; i < REACH_WIDTH; ++i) {
                unsigned char pixel[4];
                Read(PixelAt(px + i, 4 * y - 1 + j), pixel);
                for (int c = 0; c < 3; ++c) out[c][k + i] = pixel[c];
            }
        }
    }

    // work(first, end) over runs of `rows` rows, on the pool's threads.
    // With a progress function, a row at a time (the first on the calling
    // thread), each counted as its share of the driver's step under way;
    // after a cancel the rows left are skipped.
    template <typename Work>
    void ForRows(int rows, const Work& work) const
    {
        if (progress == nullptr || !progress->Active()) {
            if (pool == nullptr) {
                work(0, rows);
                return;
            }
            ForRowRuns(rows, pool, 1, 1, work);
            return;
        }
        const std::uint64_t rowUnits = progress->StepUnits() / static_cast<std::uint64_t>(std::max(rows, 1)) + 1;
        const auto counted = [this, &work, rowUnits](int first, int end) {
            for (int row = first; row < end && !progress->Cancelled(); ++row) {
                work(row, row + 1);
                progress->CountInStep(rowUnits);
            }
        };
        if (pool == nullptr) {
            counted(0, rows);
        } else {
            ForRowRunsFromCaller(rows, 1, pool, 1, 1, counted);
        }
    }
    // work(phase, x, y) for every word of each of the four phases (the
    // parity of its column and row, 0 to 3) as if one phase after another:
    // words of one phase reach disjoint pixels and read only the 3 x 3
    // words around them, so each phase's words are done in bands of
    // PHASE_BAND_ROWS rows of that phase, each band once the bands of the
    // earlier phases beside it (the band itself and the ones above and
    // below, round the wrap) are done, and no sooner: the bands of a later
    // phase that read or write what a band reads wait for it in turn. The
    // bands and their order are fixed by the grid, so the words see the
    // same neighbours whatever the threads; no wait for every thread
    // between phases. With a progress function each band is counted as its
    // share of the driver's step under way; after a cancel the bands left
    // are skipped.
    //
    // With `after`, after(x, y) follows on every word as if once all four
    // phases are done, in the same tasks: a band's word rows (both phases'
    // rows of the band) once every phase's bands beside them are done, whose
    // words are the 3 x 3 around the band's words and the words whose
    // colours reach its pixels. after may read the 3 x 3 words around its
    // word and write its word's own pixels' weights, modulation and mode.
    template <typename Work>
    void ForPhases(const Work& work, const WordWork* after = nullptr)
    {
        const int bands = (grid.wordsY / 2 + PHASE_BAND_ROWS - 1) / PHASE_BAND_ROWS;
        const int phases = after == nullptr ? 4 : 5;
        const int count = phases * bands;
        bandOrder.Arrange(phases, bands);
        const auto dependencies = [this, bands](int task, const auto& wait) {
            const int phase = bandOrder.Pass(task), band = bandOrder.Band(task);
            for (int earlier = 0; earlier < std::min(phase, 4); ++earlier) {
                for (int d = -1; d <= 1; ++d) wait(bandOrder.Position(earlier, (band + d + bands) % bands));
            }
        };
        const bool counted = progress != nullptr && progress->Active();
        const std::uint64_t taskUnits = counted ? progress->StepUnits() / static_cast<std::uint64_t>(count) + 1 : 0;
        phaseTasks.Run(pool, count, dependencies, [this, counted, taskUnits, &work, after](int, int task) {
            if (counted && progress->Cancelled()) return;
            const int phase = bandOrder.Pass(task), band = bandOrder.Band(task);
            const int end = std::min(grid.wordsY / 2, (band + 1) * PHASE_BAND_ROWS);
            if (phase == 4) {
                for (int y = 2 * band * PHASE_BAND_ROWS; y < 2 * end; ++y) {
                    for (int x = 0; x < grid.wordsX; ++x) (*after)(x, y);
                }
            } else {
                const int phaseX = phase & 1, phaseY = phase >> 1;
                for (int row = band * PHASE_BAND_ROWS; row < end; ++row) {
                    for (int x = phaseX; x < grid.wordsX; x += 2) work(phase, x, 2 * row + phaseY);
                }
            }
            if (counted) progress->CountInStep(taskUnits);
        });
    }
    // first(y) for every word row, then second(y) for every word row as if
    // after all of them, in the same tasks: a row's second once the first
    // of it and of the rows above and below (round the wrap) are done.
    // second may read what first wrote in those rows; first must read
    // nothing that second writes. With a progress function each row of
    // either is counted as its share of the driver's step under way; after
    // a cancel the rows left are skipped.
    template <typename First, typename Second>
    void ForRowsThen(const First& first, const Second& second)
    {
        const int rows = grid.wordsY;
        bandOrder.Arrange(2, rows);
        const auto dependencies = [this, rows](int task, const auto& wait) {
            if (bandOrder.Pass(task) == 0) return;
            const int row = bandOrder.Band(task);
            for (int d = -1; d <= 1; ++d) wait(bandOrder.Position(0, (row + d + rows) % rows));
        };
        const bool counted = progress != nullptr && progress->Active();
        const std::uint64_t taskUnits = counted ? progress->StepUnits() / static_cast<std::uint64_t>(2 * rows) + 1 : 0;
        phaseTasks.Run(pool, 2 * rows, dependencies, [this, counted, taskUnits, &first, &second](int, int task) {
            if (counted && progress->Cancelled()) return;
            if (bandOrder.Pass(task) == 0) {
                first(bandOrder.Band(task));
            } else {
                second(bandOrder.Band(task));
            }
            if (counted) progress->CountInStep(taskUnits);
        });
    }
    // work(x, y) for every word.
    template <typename Work>
    void ForWords(const Work& work) const
    {
        ForRows(grid.wordsY, [this, &work](int first, int end) {
            for (int y = first; y < end; ++y) {
                for (int x = 0; x < grid.wordsX; ++x) work(x, y);
            }
        });
    }

    std::size_t WordAt(int x, int y) const
    {
        return static_cast<std::size_t>(grid.WrapY(y)) * grid.wordsX + grid.WrapX(x);
    }
    std::size_t PixelAt(int x, int y) const
    {
        return static_cast<std::size_t>(y & (height - 1)) * width + (x & (width - 1));
    }
    // The stored colours of the 3 x 3 words around word (x, y).
    void Gather(int x, int y, const WordColors* around[9]) const;
    // Their unrounded colours.
    void GatherFine(int x, int y, const FineColors* around[9]) const;

    // The endpoint sums of word (x, y)'s own pixels (p = ly * BLOCK_WIDTH +
    // lx) from the stored colours.
    void OwnSums(int x, int y, PixelSums out[BLOCK_PIXELS]) const;
    // The endpoint sums of the pixels word (x, y)'s colours reach (k = j *
    // REACH_WIDTH + i, as reachTaps).
    void ReachSums(int x, int y, PixelSums out[REACH_PIXELS]) const;
    // The decoded error of the whole texture, summed by word rows in order.
    std::int64_t TotalError();
    // The words, in the grid's order, as 64-bit little-endian values.
    void Write(unsigned char* out) const;
    // Every word as it is stored (by WordAt), and back: the stored colours,
    // their flags and the mode, and at 2 bpp the modulation. At 4 bpp the
    // Hard view chooses each word's codes and mode from the stored colours
    // alone, so after it the colours are all there is to keep: the codes
    // are chosen again after Restore.
    void Keep(KeptWords& words) const;
    void Restore(const KeptWords& words);
    // Restore and Keep at once, word by word, with no second copy: the
    // texture takes the kept words and words takes the texture's.
    void Exchange(KeptWords& words);
    // Every word's unrounded colours set to its stored ones; spread (a
    // percentage, 0 for none): each channel of red, green and blue of A and
    // B set that share of their distance apart about their middle, within
    // the channel's range.
    void FineFromStored(int spread = 0);

    PictureBytes picture;
    Data::WordGrid grid;
    WorkerPool* pool;
    // The encode's progress, counted by the driver's steps (Optimizer.cpp).
    Progress* progress = nullptr;
    // The instruction set the stages' word and window bodies run in.
    StageSet stages = BestStageSet();
    int width;
    int height;
    Taps blockTaps[BLOCK_PIXELS];  // of the word's own pixels
    Taps reachTaps[REACH_PIXELS];  // of the pixels its colours reach
    std::uint8_t reachShare[REACH_PIXELS];  // the word's own weight among them

    TextureArray<WordColors> colors;
    TextureArray<FineColors> fine;
    TextureArray<std::uint32_t> modulation;
    TextureArray<std::uint8_t> modes;
    TextureArray<std::uint32_t> nextModulation;  // 2 bpp: written while the others are read
    TextureArray<std::uint8_t> nextModes;
    TextureArray<std::uint8_t> weights;  // per pixel: weight, PUNCH_BIT for punch-through

private:
    // Rows of one phase in each of ForPhases' bands.
    static constexpr int PHASE_BAND_ROWS = 1;

    std::vector<std::int64_t> rowErrors;  // per word row, for TotalError
    // ForPhases' order of bands, four phases' and the work after's worth of
    // a band a row pair (and ForRowsThen's two a word row).
    OrderedTasks phaseTasks{std::max(5 * std::max(grid.wordsY / 2, 1), 2 * grid.wordsY)};
    // The order in which they take them: the phases (or the two steps)
    // following each other down the texture a few bands apart.
    BandOrder bandOrder{std::max(5 * std::max(grid.wordsY / 2, 1), 2 * grid.wordsY)};
};

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel

#include "pvrtc/optimize/TextureSums.h"
