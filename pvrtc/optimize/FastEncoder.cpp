// The fast encoder's word-row driver (FastEncoder.h): strips of 512 (4 bpp)
// or 1024 (2 bpp) pixel columns, and down each strip rolling windows of
// pixel rows and word rows, each row worked out once; runs of word rows
// shared out among threads. The kernels do the per-pixel arithmetic
// (pvrtc/kernels/FastEncodeKernels.h and HardwareKernels.h), the driver the
// per-word choices.
//
// Down a strip, each word row goes through the stages one after another,
// each a few rows behind the one before:
//   start    colours from each word's pixels;
//   first    the modulation against them (for opaque 4 bpp words chosen in
//            the first band of the refit instead: the same colours);
//   half     the least-squares refit of the words with x + y even, with the
//            first modulation held;
//   done     the refit of the others against those;
//   last     the modulation against the final colours, into the texture.
// A run of rows [first, end) works out the stages of the rows around it
// again from the pixels (start colours from first - 4 to end + 3), and a
// strip the words `pad` beyond each end: the neighbours that its own words'
// colours and pixels depend on. So no run reads what another one writes.

#include "pvrtc/optimize/FastEncoder.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pvrtc/exact/BlockRows.h"
#include "pvrtc/format/ColorFields.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/kernels/FastEncodeKernels.h"
#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/optimize/FastColors.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {

namespace {

// Pixel columns of a strip, and the words worked out beyond each end of it
// (4 at 4 bpp, 5 at 2 bpp: its modulation reads the pixels of the words
// on either side too). 2 bpp strips are twice as wide, so that the words
// worked out again beside them (80 pixel columns) cost as little as at
// 4 bpp; their windows still fit in a processor's second-level cache.
constexpr int STRIP_PIXELS_4BPP = 512;
constexpr int STRIP_PIXELS_2BPP = 1024;
constexpr int PAD_4BPP = 4;
constexpr int PAD_2BPP = 5;
constexpr int MAX_SPAN_WORDS = std::max(STRIP_PIXELS_4BPP / Data::WORD_WIDTH_4BPP + 2 * PAD_4BPP,
                                        STRIP_PIXELS_2BPP / Data::WORD_WIDTH_2BPP + 2 * PAD_2BPP);

// Room past the end of every local row for the kernels' whole-vector reads.
constexpr int ROOM_PIXELS = 32;

// Rows kept of each rolling window, as few as the stages of word row j (see
// EncodeRows) have in use at once. Pixel rows: from the last modulation's
// first (4j - 9) to the newest start colours' last (4j + 11); weight rows:
// from the second refits' band (4j - 2) to the first modulation's last (4j
// + 7). A word row's 4 pixel or weight rows lie in consecutive slots: those
// rings are multiples of 4.
constexpr int PIXEL_RING = 24;
constexpr int ENTRY_RING = 12;
// Word rows of each colour state: start j to j + 2 as the next first
// modulation reads them (4: a run starts with 4 rows of start colours
// before any modulation), half j - 1 and j, done j - 3 to j - 1; the first
// modulation's raw rows of j and j + 1; the column sums of the first
// refits j - 1 to j + 1 (the second reads their moments), of the second
// j - 1 and j.
constexpr int START_RING = 4;
constexpr int HALF_RING = 2;
constexpr int DONE_RING = 3;
constexpr int RAW_RING = 2;
constexpr int SUM_RINGS[2] = {3, 2};

// The word rows of each run that a strip is shared out in. A thread that
// starts a run away from where its window stands works out a few rows
// around it again (up to 4 above and 3 below, about 2.4 rows' work); one
// that goes on into the next run, nothing.
constexpr int RUN_ROWS = 16;

// ---------------------------------------------------------------- the job

struct Job {
    const FastEncodeKernels& kernels;
    const HardwareKernels& hardware;
    ConstImageView picture;
    Data::WordGrid grid;
    int bw;    // pixel columns of a word: 4 or 8
    int bpp;   // kernel index: 0 for 4 bpp, 1 for 2 bpp
    bool translucent;
    int stripWords;
    int spanWords;  // of the widest strip: its words and the pad beyond each end
    int rowPixels;  // of each local row: the widest span's pixels and ROOM_PIXELS, a multiple of 16
    int inset;  // of 32: how far each end lies from the mean towards the extremes
    Progress& progress;  // counts each strip's word rows as they are written
};

// Rows below 0 and at or past the grid's height, as the ring slots see them.
inline int FloorDiv4(int value) { return value >= 0 ? value / 4 : -((3 - value) / 4); }
inline int Slot(int value, int ring)
{
    const int slot = value % ring;
    return slot < 0 ? slot + ring : slot;
}

// One strip: its first word column and words, and the span around it.
struct Strip {
    int first;  // word column of the first core word
    int words;  // core words
    int pad;    // words worked out beyond each end
    int span;   // words + 2 pad: local word i is word column first - pad + i
};

// The span's pixels of picture row y (taken around the picture's edges) as
// 4-byte pixels blue, green, red, alpha; opaque formats ignore what alpha
// they hold.
void LoadPixels(const Job& job, const Strip& strip, int y, unsigned char* out)
{
    const ConstImageView& picture = job.picture;
    const unsigned char* row = picture.pixels + picture.stride * (y & (picture.height - 1));
    const int pixels = strip.span * job.bw;
    int column = (job.bw * (strip.first - strip.pad)) & (picture.width - 1);
    for (int done = 0; done < pixels;) {
        const int n = std::min(pixels - done, picture.width - column);
        unsigned char* q = out + 4 * done;
        switch (picture.layout) {
        case PixelLayout::Bgra8: std::memcpy(q, row + 4 * column, 4 * static_cast<std::size_t>(n)); break;
        case PixelLayout::Rgba8: {
            const unsigned char* p = row + 4 * column;
            for (int i = 0; i < n; ++i, p += 4, q += 4) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = p[3];
            }
            break;
        }
        case PixelLayout::Bgr8:
        case PixelLayout::Rgb8: {
            const unsigned char* p = row + 3 * column;
            const int blue = picture.layout == PixelLayout::Bgr8 ? 0 : 2;
            for (int i = 0; i < n; ++i, p += 3, q += 4) {
                q[0] = p[blue];
                q[1] = p[1];
                q[2] = p[2 - blue];
                q[3] = 255;
            }
            break;
        }
        case PixelLayout::A8: {
            const unsigned char* p = row + column;
            for (int i = 0; i < n; ++i, q += 4) {
                q[0] = q[1] = q[2] = 255;
                q[3] = p[i];
            }
            break;
        }
        }
        done += n;
        column = 0;
    }
}

// Pixel rows asked for ahead of their loading.
constexpr int PREFETCH_ROWS = 4;

// Asks for the span's pixels of picture row y (taken around the picture's edges).
void PrefetchPixels(const Job& job, const Strip& strip, int y)
{
    const ConstImageView& picture = job.picture;
    const unsigned char* row = picture.pixels + picture.stride * (y & (picture.height - 1));
    const int bytes = BytesPerPixel(picture.layout);
    const int first = (job.bw * (strip.first - strip.pad)) & (picture.width - 1);
    const int pixels = std::min(strip.span * job.bw, picture.width);
    const int end = std::min(picture.width, first + pixels);
    for (int offset = bytes * first; offset < bytes * end; offset += 64) Prefetch(row + offset);
    for (int offset = 0; offset < bytes * (first + pixels - end); offset += 64) Prefetch(row + offset);
}

// A word row of a colour state: the span's words (colour halves and, for
// the words a round reads, their modulation) and their upscaled row, pixel
// column q of the span at upscaled[HW_LANES q] (in the window).
struct StateRow {
    std::uint64_t* words;
    std::uint16_t* upscaled;
};

// Upscales the state row's words [from - 1, to + 1) into the columns of words [from, to).
void Upscale(const Job& job, StateRow& row, int from, int to)
{
    HardwareColors colors[MAX_SPAN_WORDS];
    job.hardware.expand(row.words + from - 1, to - from + 2, false, colors + from - 1);
    job.hardware.upscale[job.bpp](colors + from - 1, to - from, row.upscaled + HW_LANES * job.bw * from);
}

// The two upscaled rows that pixel row p mixes and their weights.
struct Mix {
    int firstRow;  // word row of the first
    int w0;
    int w1;
};

inline Mix MixOf(int p)
{
    const int q = FloorDiv4(p);
    const int r = p - 4 * q;
    if (r < 2) return {q - 1, 2 - r, r + 2};
    return {q, 6 - r, r - 2};
}

// ---------------------------------------------------------------- modulation

// Scratch of the 2 bpp modulation against one colour state: the raw rows
// that its interpolated mode gives the pixel rows (the rows of a word row
// and the one above and below it, each worked out once) and their per-word
// results, by pixel row.
struct Modulation2Scratch {
    // Pixel rows 4y - 1 to 4y + 4 of word row y; the next word row's first
    // two are the last two of this one's.
    static constexpr int ROWS = 6;
    unsigned char* raw[ROWS];   // rowPixels bytes each (in the window)
    Modulation2Row* rows[ROWS]; // spanWords each
    int held[ROWS];             // the pixel row in each slot

    // Before each strip: nothing held.
    void Clear()
    {
        for (int& row : held) row = -(1 << 30);
    }
};

// The pixel rows of a strip, by picture row.
struct PixelRows {
    unsigned char* rows;     // PIXEL_RING rows of `stride` bytes (in the window)
    std::ptrdiff_t stride;  // 4 rowPixels
    int next;               // the first row not yet loaded

    unsigned char* At(int p) const { return rows + stride * Slot(p, PIXEL_RING); }
    const unsigned char* Row(int p) const { return At(p); }
    void LoadTo(const Job& job, const Strip& strip, int last)
    {
        for (; next <= last; ++next) {
            // A strip's rows lie a picture row apart: asked for ahead.
            PrefetchPixels(job, strip, next + PREFETCH_ROWS);
            LoadPixels(job, strip, next, At(next));
        }
    }
};

// The modulation of the words [from, to) of word row y (local indices)
// against the colours of state rows y - 1, y, y + 1 (upscaled for the words
// [from - 1, to + 1) at 2 bpp, [from, to) at 4 bpp); writes the words
// (colour halves of row y with the mode bit, and the modulation) to
// out[0, to - from).
template <typename StateOf>
void Modulate(const Job& job, const PixelRows& pixels, const StateOf& state, int y, int from, int to,
              Modulation2Scratch& scratch, std::uint64_t* out)
{
    const int tr = job.translucent ? 1 : 0;
    const int n = to - from;
    const int offset = job.bw * from;
    ModulationWord words[MAX_SPAN_WORDS] = {};
    if (job.bpp == 0) {
        for (int r = 0; r < 4; ++r) {
            const Mix mix = MixOf(4 * y + r);
            job.kernels.modulate4[tr](state(mix.firstRow).upscaled + HW_LANES * offset,
                                      state(mix.firstRow + 1).upscaled + HW_LANES * offset, mix.w0, mix.w1,
                                      pixels.Row(4 * y + r) + 4 * offset, r, n, words);
        }
    } else {
        // The raw rows around, for words from - 1 to from + n (the same range
        // in every call of a strip).
        const int wide = offset - job.bw;
        const unsigned char* raw[6];
        for (int k = 0; k < 6; ++k) {
            const int p = 4 * y - 1 + k;
            const int slot = Slot(p, Modulation2Scratch::ROWS);
            raw[k] = scratch.raw[slot];
            if (scratch.held[slot] != p) {
                scratch.held[slot] = p;
                const int r = p - 4 * FloorDiv4(p);
                const Mix mix = MixOf(p);
                job.kernels.modulate2[tr](state(mix.firstRow).upscaled + HW_LANES * wide,
                                          state(mix.firstRow + 1).upscaled + HW_LANES * wide, mix.w0, mix.w1,
                                          pixels.Row(p) + 4 * wide, r, n + 2, scratch.raw[slot] + wide,
                                          scratch.rows[slot]);
            }
            if (k == 0 || k == 5) continue;
            const int r = k - 1;
            const Modulation2Row* rows = scratch.rows[slot];
            for (int i = 0; i < n; ++i) {
                const Modulation2Row& row = rows[i + 1];
                words[i].error[0] += row.directError;
                words[i].error[1] += row.storedError;
                words[i].bits[0] |= static_cast<std::uint32_t>(row.direct) << (8 * r);
                words[i].bits[1] |= static_cast<std::uint32_t>(row.stored) << (8 * r);
            }
        }
        // The unstored pixels of the interpolated mode, decoded with the mean
        // of their neighbours' stored weights.
        for (int r = 0; r < 4; ++r) {
            const Mix mix = MixOf(4 * y + r);
            job.kernels.unstored[tr](state(mix.firstRow).upscaled + HW_LANES * offset,
                                     state(mix.firstRow + 1).upscaled + HW_LANES * offset, mix.w0, mix.w1,
                                     raw[r + 1] + offset, raw[r] + offset, raw[r + 2] + offset,
                                     pixels.Row(4 * y + r) + 4 * offset, r, n, words);
        }
    }
    const StateRow& own = state(y);
    // 4 bpp opaque words stay in mode 0; every other word takes the mode
    // with the smaller error.
    const bool twoModes = job.bpp == 1 || job.translucent;
    for (int i = 0; i < n; ++i) {
        const int mode = twoModes && words[i].error[1] < words[i].error[0] ? 1 : 0;
        const std::uint64_t half = (own.words[from + i] >> 32 & ~std::uint64_t{1}) | static_cast<unsigned>(mode);
        out[i] = half << 32 | words[i].bits[mode];
    }
}

// ---------------------------------------------------------------- refits

// The column sums of one half's refits of the word rows around: ring rows
// of rowPixels / 4 groups (in the window).
struct ColumnSums {
    ColumnGroup* rows;
    int groups;
    int ring;

    ColumnGroup* Row(int y) const { return rows + static_cast<std::ptrdiff_t>(groups) * Slot(y, ring); }
};

// Everything a run keeps of one strip: the pixel rows, and the rows of each
// colour state:
//   start  the start colours, and unless the first band chooses them, the
//          first modulation (the weights that the refits hold);
//   half   after the refits of the words with x + y even;
//   done   after the refits of the others;
// with the weight entries of the held modulation by pixel row (2 bpp: its
// raw rows by word row), the column sums of each half's refits, and scratch.
// Every row is as wide as the job's widest span needs, all in one block of
// memory, zeros where nothing has been written (the kernels read whole
// vectors past the ends of some rows, whose results they never use).
class Window {
public:
    PixelRows pixels;
    StateRow start[START_RING];
    StateRow half[HALF_RING];
    StateRow done[DONE_RING];
    ColumnSums sums[2];
    FitRow* fit;
    std::uint64_t* words;
    unsigned char* decoded[4];  // 4 rowPixels bytes each
    Modulation2Scratch first;   // against the start colours (2 bpp)
    Modulation2Scratch last;    // against the final ones (2 bpp)
    int rowPixels;
    int nextStart;       // the first word row without start colours
    int nextModulation;  // the first without its first modulation

    explicit Window(const Job& job) : rowPixels(job.rowPixels)
    {
        Lay(job);
        memory.reset(new unsigned char[used + ALIGNMENT]());
        base = memory.get() + (ALIGNMENT - reinterpret_cast<std::uintptr_t>(memory.get()) % ALIGNMENT) % ALIGNMENT;
        Lay(job);
    }

    // The bytes that a window of `job` takes.
    static std::size_t Bytes(const Job& job)
    {
        Window sizing;
        sizing.rowPixels = job.rowPixels;
        sizing.Lay(job);
        return sizing.used + ALIGNMENT + sizeof(Window);
    }

    // Weight entries of pixel row p, and the first modulation's raw rows of word row y.
    std::uint32_t* Entries(int p) const { return entries + static_cast<std::ptrdiff_t>(rowPixels) * Slot(p, ENTRY_RING); }
    unsigned char* Raw(int y, int r) const
    {
        return raw + static_cast<std::ptrdiff_t>(rowPixels) * (4 * Slot(y, RAW_RING) + r);
    }

private:
    static constexpr std::size_t ALIGNMENT = 64;

    Window() = default;

    // The next `count` values of T, at a multiple of ALIGNMENT bytes
    // (measured only while there is no memory yet).
    template <typename T>
    T* Take(std::size_t count)
    {
        T* at = base != nullptr ? reinterpret_cast<T*>(base + used) : nullptr;
        used += (count * sizeof(T) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        return at;
    }

    // Lays the rows out over the block (or measures it).
    void Lay(const Job& job)
    {
        used = 0;
        const std::size_t row = static_cast<std::size_t>(rowPixels);
        const std::size_t span = static_cast<std::size_t>(job.spanWords);
        pixels.rows = Take<unsigned char>(PIXEL_RING * 4 * row);
        pixels.stride = static_cast<std::ptrdiff_t>(4 * row);
        StateRow* states[3] = {start, half, done};
        const int rings[3] = {START_RING, HALF_RING, DONE_RING};
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < rings[k]; ++i) {
                states[k][i].words = Take<std::uint64_t>(span);
                states[k][i].upscaled = Take<std::uint16_t>(row * HW_LANES);
            }
        }
        for (int h = 0; h < 2; ++h) sums[h] = {Take<ColumnGroup>(SUM_RINGS[h] * row / 4), rowPixels / 4, SUM_RINGS[h]};
        fit = Take<FitRow>(span);
        words = Take<std::uint64_t>(span);
        entries = Take<std::uint32_t>(ENTRY_RING * row);
        for (unsigned char*& rows : decoded) rows = Take<unsigned char>(4 * row);
        if (job.bpp == 1) {
            raw = Take<unsigned char>(RAW_RING * 4 * row);
            for (Modulation2Scratch* scratch : {&first, &last}) {
                for (int k = 0; k < Modulation2Scratch::ROWS; ++k) {
                    scratch->raw[k] = Take<unsigned char>(row);
                    scratch->rows[k] = Take<Modulation2Row>(span);
                }
            }
        }
    }

    std::unique_ptr<unsigned char[]> memory;
    unsigned char* base = nullptr;
    std::size_t used = 0;
    std::uint32_t* entries = nullptr;  // ENTRY_RING rows of rowPixels
    unsigned char* raw = nullptr;      // RAW_RING word rows of 4 rows of rowPixels (2 bpp)
};

// Start colours of word row y for the whole span, upscaled for words 1 to
// span - 1.
void StartRow(const Job& job, const Strip& strip, Window& w, int y)
{
    w.pixels.LoadTo(job, strip, 4 * y + 3);
    StateRow& row = w.start[Slot(y, START_RING)];
    BlockStats stats[MAX_SPAN_WORDS];
    // The 4 pixel rows of a word row lie in consecutive slots.
    job.kernels.stats[job.bpp](w.pixels.Row(4 * y), w.pixels.stride, strip.span, stats);
    job.kernels.start[job.bpp][job.translucent ? 1 : 0](stats, strip.span, job.inset, row.words);
    Upscale(job, row, 1, strip.span - 1);
}

// The first modulation of word row y, for the words that the first band
// decodes (pad - 3 to pad + n + 3), and its weight entries (4 bpp) or raw
// rows (2 bpp).
void FirstModulation(const Job& job, const Strip& strip, Window& w, int y)
{
    auto start = [&w](int row) -> const StateRow& { return w.start[Slot(row, START_RING)]; };
    StateRow& row = w.start[Slot(y, START_RING)];
    const int from = strip.pad - 3, to = strip.span - strip.pad + 3;
    Modulate(job, w.pixels, start, y, from, to, w.first, w.words);
    std::memcpy(row.words + from, w.words, (to - from) * sizeof *w.words);
    if (job.bpp == 0) {
        // Weights of the 4 pixel rows, in 4 consecutive slots.
        job.hardware.weights4(row.words + from, to - from, w.Entries(4 * y) + 4 * from, w.rowPixels);
    } else {
        job.hardware.raw2(row.words + from, to - from, w.Raw(y, 0) + 8 * from, w.rowPixels);
    }
}

// The weight entries of the held modulation for pixel row p (2 bpp: worked
// out from the raw rows of its word row and the ones around when first
// asked for; 4 bpp: already there).
const std::uint32_t* Entries(const Job& job, const Strip& strip, Window& w, int p, bool first)
{
    std::uint32_t* entries = w.Entries(p);
    if (job.bpp == 1 && first) {
        const int q = FloorDiv4(p);
        const int r = p - 4 * q;
        const unsigned char* own = w.Raw(q, r);
        const unsigned char* up = r == 0 ? w.Raw(q - 1, 3) : w.Raw(q, r - 1);
        const unsigned char* down = r == 3 ? w.Raw(q + 1, 0) : w.Raw(q, r + 1);
        // The columns that the first band decodes, but for their first and last
        // (which read raw bytes outside them, and which no refit reaches).
        const int from = 8 * (strip.pad - 3) + 1, to = 8 * (strip.span - strip.pad + 3) - 1;
        job.hardware.weights2(own + from, up + from, down + from, to - from, entries + from);
    }
    return entries;
}

// Band y (pixel rows 4y + 2 to 4y + 5) decoded with the colours of state
// rows y and y + 1 and the held weights, into the column sums `half` of
// word rows y and y + 1, for the pixel columns of words [from, to).
template <typename StateOf>
void FitBand(const Job& job, const Strip& strip, Window& w, int half, const StateOf& state, int y, int from, int to,
             bool first)
{
    const int tr = job.translucent ? 1 : 0;
    const int offset = job.bw * from;
    const int pixels = job.bw * (to - from);
    const int group = offset / 4;
    ColumnGroup* own = w.sums[half].Row(y) + group;
    ColumnGroup* below = w.sums[half].Row(y + 1) + group;
    const unsigned char* targets[4];
    for (int k = 0; k < 4; ++k) targets[k] = w.pixels.Row(4 * y + 2 + k) + 4 * offset;
    if (first && job.bpp == 0 && !job.translucent) {
        // The first modulation chosen here, against the start colours.
        std::uint32_t* entries[4];
        for (int k = 0; k < 4; ++k) entries[k] = w.Entries(4 * y + 2 + k) + offset;
        job.kernels.projectBand(state(y).upscaled + HW_LANES * offset, state(y + 1).upscaled + HW_LANES * offset,
                                targets, entries, pixels / 4, own, below);
        return;
    }
    const unsigned char* decoded[4];
    const std::uint32_t* entries[4];
    for (int k = 0; k < 4; ++k) {
        const int p = 4 * y + 2 + k;
        entries[k] = Entries(job, strip, w, p, first) + offset;
        // Every row of the band mixes word rows y and y + 1.
        const Mix mix = MixOf(p);
        job.hardware.blend[job.bpp][1](state(y).upscaled + HW_LANES * offset, state(y + 1).upscaled + HW_LANES * offset,
                                       mix.w0, mix.w1, entries[k], pixels, w.decoded[k] + 4 * offset);
        decoded[k] = w.decoded[k] + 4 * offset;
    }
    // The second refit holds the first one's weights: the moments of its sums are those.
    job.kernels.band[tr][half == 0 ? 1 : 0](targets, decoded, entries, pixels / 4, own, below);
}

// Refits the words [from, to) of word row y that have x + y of `parity`,
// from `in` into `out` (the other words copied).
void Refit(const Job& job, const Strip& strip, Window& w, int half, const StateRow& in, StateRow& out, int y,
           int from, int to, int parity)
{
    std::memcpy(out.words, in.words, static_cast<std::size_t>(strip.span) * sizeof *out.words);
    int first = from;
    if (((strip.first - strip.pad + first + y) & 1) != parity) ++first;
    const int count = (to - first + 1) / 2;
    const int tr = job.translucent ? 1 : 0;
    job.kernels.words[job.bpp][tr](w.sums[half].Row(y), w.sums[0].Row(y), first, 2, count, w.fit);
    FitMoves moves[MAX_SPAN_WORDS];
    job.kernels.moves[job.bpp][tr](w.fit, count, moves);
    job.kernels.refit[tr](moves, count, out.words + first);
}

// The core words of word row y into the texture.
void WriteRow(const Job& job, const Strip& strip, int y, const std::uint64_t* words, unsigned char* texture)
{
    const std::uint32_t rowPart = job.grid.Row(y);
    for (int i = 0; i < strip.words; ++i) {
        unsigned char* q = texture + Data::WORD_BYTES * (job.grid.Column(strip.first + i) | rowPart);
        for (int b = 0; b < 8; ++b) q[b] = static_cast<unsigned char>(words[i] >> (8 * b));
    }
}

// Word rows [from, end) of the strip from word column x, in a window that
// began the strip's rows at `first` (from == first: begins them now): start
// colours of rows first - 4 to end + 3, the first modulation of first - 3 to
// end + 2 (with the first band where it chooses it), first-half refits of
// first - 2 to end + 1 (words pad - 2 to pad + n + 2), second-half ones of
// first - 1 to end (one word fewer each side), then the modulation of the
// rows. A window that has worked rows [first, from) goes on from there with
// nothing worked out again: the rows come out the same either way.
void EncodeRows(const Job& job, Window& w, unsigned char* texture, int x, int first, int from, int end)
{
    auto startState = [&w](int y) -> const StateRow& { return w.start[Slot(y, START_RING)]; };
    auto halfState = [&w](int y) -> const StateRow& { return w.half[Slot(y, HALF_RING)]; };
    auto doneState = [&w](int y) -> const StateRow& { return w.done[Slot(y, DONE_RING)]; };
    const bool chosenInBand = job.bpp == 0 && !job.translucent;
    {
        const int n = std::min(job.stripWords, job.grid.wordsX - x);
        const int pad = job.bpp == 0 ? PAD_4BPP : PAD_2BPP;
        const Strip strip = {x, n, pad, n + 2 * pad};
        if (from == first) {
            w.first.Clear();
            w.last.Clear();
            w.nextStart = first - (chosenInBand ? 3 : 4);
            w.nextModulation = first - 3;
            w.pixels.next = 4 * w.nextStart;
        }
        for (int j = from == first ? first - 3 : from + 2; j < end + 2; ++j) {
            for (; w.nextStart <= j + (chosenInBand ? 1 : 2); ++w.nextStart) StartRow(job, strip, w, w.nextStart);
            if (!chosenInBand) {
                for (; w.nextModulation <= j + 1; ++w.nextModulation) FirstModulation(job, strip, w, w.nextModulation);
            }
            FitBand(job, strip, w, 0, startState, j, pad - 3, pad + n + 3, true);
            if (j >= first - 2) {
                Refit(job, strip, w, 0, startState(j), w.half[Slot(j, HALF_RING)], j, pad - 2, pad + n + 2, 0);
                Upscale(job, w.half[Slot(j, HALF_RING)], pad - 2, pad + n + 2);
            }
            const int k = j - 1;
            if (k >= first - 2) FitBand(job, strip, w, 1, halfState, k, pad - 2, pad + n + 2, false);
            if (k >= first - 1) {
                Refit(job, strip, w, 1, halfState(k), w.done[Slot(k, DONE_RING)], k, pad - 1, pad + n + 1, 1);
                Upscale(job, w.done[Slot(k, DONE_RING)], pad - 1, pad + n + 1);
            }
            const int y = j - 2;
            if (y >= first) {
                Modulate(job, w.pixels, doneState, y, pad, pad + n, w.last, w.words);
                WriteRow(job, strip, y, w.words, texture);
                if (!job.progress.Advance(static_cast<std::uint64_t>(n))) return;
            }
        }
    }
}

// ---------------------------------------------------------------- setup

// The windows of one call: one for each run that can be under way at a
// time (one a thread), each taken by a run for its length and made when
// first taken.
class Windows {
public:
    Windows(const Job& job, int count)
        : job(job), windows(static_cast<std::size_t>(count)), taken(static_cast<std::size_t>(count))
    {
    }

    // A free window, and its slot for Give.
    Window& Take(std::size_t& slot)
    {
        for (;;) {
            for (std::size_t i = 0; i < taken.size(); ++i) {
                if (taken[i].exchange(true, std::memory_order_acquire)) continue;
                slot = i;
                if (!windows[i]) windows[i].reset(new Window(job));
                return *windows[i];
            }
        }
    }

    void Give(std::size_t slot) { taken[slot].store(false, std::memory_order_release); }

private:
    const Job& job;
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::atomic<bool>> taken;
};

// The runs of RUN_ROWS word rows down each strip (a strip's last one
// shorter) that the threads share out: a thread goes on into the next run
// of its strip while no other has taken it, its window then working
// nothing out again; else it takes the first free run in the order of the
// seeds: the first run of every strip, then the run halfway down each, then
// those a quarter and three quarters down, and so on, so that a thread out
// of work takes over the far half of what another still has ahead of it.
// The runs and the order depend on the texture's shape alone; which thread
// works which run does not change the bytes.
class RunClaims {
public:
    RunClaims(int strips, int runsPerStrip)
        : runs(runsPerStrip), taken(static_cast<std::size_t>(strips) * runsPerStrip)
    {
        int span = 1;
        while (span < runsPerStrip) span *= 2;
        seeds.reserve(taken.size());
        for (int strip = 0; strip < strips; ++strip) seeds.push_back(strip * runs);
        for (int step = span / 2; step >= 1; step /= 2) {
            for (int strip = 0; strip < strips; ++strip) {
                for (int run = step; run < runsPerStrip; run += 2 * step) seeds.push_back(strip * runs + run);
            }
        }
    }

    int RunsPerStrip() const { return runs; }
    int Count() const { return static_cast<int>(taken.size()); }

    // Takes the run (strip * RunsPerStrip() + run); false if it was taken.
    bool Claim(int piece) { return !taken[piece].exchange(true, std::memory_order_acq_rel); }

    // Takes the first free seed; -1 once every run is taken.
    int ClaimSeed()
    {
        // Every seed before `next` is taken (it may lag behind).
        for (int i = next.load(std::memory_order_relaxed); i < static_cast<int>(seeds.size()); ++i) {
            if (taken[seeds[i]].load(std::memory_order_relaxed) || !Claim(seeds[i])) continue;
            next.store(i + 1, std::memory_order_relaxed);
            return seeds[i];
        }
        return -1;
    }

private:
    int runs;
    std::vector<std::atomic<bool>> taken;
    std::vector<int> seeds;
    std::atomic<int> next{0};
};

}  // namespace

bool AnyTranslucent(const ConstImageView& picture, WorkerPool* pool)
{
    const int bytes = BytesPerPixel(picture.layout);
    if (bytes == 3) return false;
    const int alpha = bytes == 4 ? 3 : 0;
    std::atomic<bool> found{false};
    auto scan = [&](int first, int end) {
        for (int y = first; y < end && !found.load(std::memory_order_relaxed); ++y) {
            const unsigned char* row = picture.pixels + picture.stride * y;
            unsigned char all = 255;
            for (int x = 0; x < picture.width; ++x) all &= row[bytes * x + alpha];
            if (all != 255) found = true;
        }
    };
    ForRowRuns(picture.height, pool, 1, 64, scan);
    return found;
}

void EncodeFast(const FastEncodeKernels& kernels, const HardwareKernels& hardware, const ConstImageView& picture,
                Format format, unsigned char* out, WorkerPool* pool, int threads, Progress* progress)
{
    Progress uncounted(nullptr, nullptr);
    std::unique_ptr<WorkerPool> own;
    if (pool == nullptr && threads > 1) {
        own.reset(new WorkerPool(threads));
        pool = own.get();
    }
    const int bw = WordWidth(format);
    const bool alphaFormat = format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    const Data::WordGrid grid = Data::WordGrid::ForLevel(picture.width, picture.height, bw);
    const int stripWords = bw == Data::WORD_WIDTH_4BPP ? STRIP_PIXELS_4BPP / bw : STRIP_PIXELS_2BPP / bw;
    // Narrower pictures than a strip take narrower windows.
    const int spanWords = std::min(stripWords, grid.wordsX) + 2 * (bw == Data::WORD_WIDTH_4BPP ? PAD_4BPP : PAD_2BPP);
    Job job = {kernels,
               hardware,
               picture,
               grid,
               bw,
               bw == Data::WORD_WIDTH_4BPP ? 0 : 1,
               alphaFormat && AnyTranslucent(picture, pool),
               stripWords,
               spanWords,
               (bw * spanWords + ROOM_PIXELS + 15) / 16 * 16,
               bw == Data::WORD_WIDTH_4BPP ? 28 : 19,
               progress != nullptr ? *progress : uncounted};
    job.progress.Plan(job.grid.WordCount());

    const int strips = (job.grid.wordsX + job.stripWords - 1) / job.stripWords;
    if (pool == nullptr) {
        // Each strip down the whole height.
        Windows windows(job, 1);
        std::size_t slot = 0;
        Window& w = windows.Take(slot);
        for (int strip = 0; strip < strips && !job.progress.Cancelled(); ++strip) {
            EncodeRows(job, w, out, strip * job.stripWords, 0, 0, job.grid.wordsY);
        }
        return;
    }
    RunClaims claims(strips, (job.grid.wordsY + RUN_ROWS - 1) / RUN_ROWS);
    // Works the claimed run `piece` and on down its strip while the next
    // run is free.
    auto encode = [&job, out, &claims](Window& w, int piece) {
        const int strip = piece / claims.RunsPerStrip();
        const int first = RUN_ROWS * (piece % claims.RunsPerStrip());
        for (int from = first;;) {
            const int end = std::min(from + RUN_ROWS, job.grid.wordsY);
            EncodeRows(job, w, out, strip * job.stripWords, first, from, end);
            if (end == job.grid.wordsY || job.progress.Cancelled() || !claims.Claim(piece + 1)) return;
            ++piece;
            from = end;
        }
    };
    // As many threads (and windows) as there are runs and as twice the
    // picture's RGBA bytes hold windows, one at least. Counting progress,
    // the calling thread first works the last run by itself, so that it
    // hears from the encode while work is left.
    const std::size_t budget = 8 * static_cast<std::size_t>(picture.width) * picture.height;
    const int count = static_cast<int>(std::max<std::size_t>(
        1, std::min<std::size_t>({static_cast<std::size_t>(pool->GetThreadCount()),
                                  static_cast<std::size_t>(claims.Count()), budget / Window::Bytes(job)})));
    Windows windows(job, count);
    if (job.progress.Active() && claims.Claim(claims.Count() - 1)) {
        std::size_t slot = 0;
        encode(windows.Take(slot), claims.Count() - 1);
        windows.Give(slot);
    }
    auto work = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            int piece = claims.ClaimSeed();
            if (piece < 0) return;
            std::size_t slot = 0;
            Window& w = windows.Take(slot);
            for (; piece >= 0 && !job.progress.Cancelled(); piece = claims.ClaimSeed()) encode(w, piece);
            windows.Give(slot);
        }
    };
    if (count < 2) {
        work(0, 1);
    } else {
        pool->Run(count, 1, work);
    }
}

void EncodeFast(const ConstImageView& picture, Format format, unsigned char* out, WorkerPool* pool, int threads,
                Progress* progress)
{
    EncodeFast(BestFastEncodeKernels(), BestHardwareKernels(), picture, format, out, pool, threads, progress);
}

}  // namespace Internal
}  // namespace Ostrel
