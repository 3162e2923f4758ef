// The hardware decoder's word-row driver: strips of HW_STRIP_PIXELS pixel
// columns, and down each strip a rolling window of three word rows' upscaled
// rows (and, at 2 bpp, raw modulation rows), each row worked out once; runs of
// word rows shared out among threads. The kernels do the arithmetic
// (pvrtc/kernels/HardwareKernels.h).

#include "pvrtc/hardware/HardwareDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pvrtc/format/WordGrid.h"
#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/threading/RowRuns.h"

namespace Ostrel {
namespace Internal {

namespace {

// Most words of a strip (at 4 bpp), with the one before and after it.
constexpr int MAX_STRIP_WORDS = HW_STRIP_PIXELS / Data::WORD_WIDTH_4BPP;
constexpr int MAX_WINDOW_WORDS = MAX_STRIP_WORDS + 2;

// Bytes of a raw 2 bpp modulation row: the strip's pixels, the word before
// and after it, and room for the kernels' whole-vector reads past its end.
constexpr int RAW_ROW_BYTES = HW_STRIP_PIXELS + 2 * Data::WORD_WIDTH_2BPP + 32;

struct Job {
    const HardwareKernels& kernels;
    const unsigned char* data;
    Data::WordGrid grid;
    int wordWidth;  // 4 or 8
    int bpp;        // kernel index: 0 for 4 bpp, 1 for 2 bpp
    const ImageView& picture;
    int bytesPerPixel;
    bool redFirst;
};

// What one word row of a strip holds in the window.
struct WindowRow {
    std::uint64_t words[MAX_WINDOW_WORDS];
    alignas(32) std::uint16_t upscaled[HW_STRIP_PIXELS * HW_LANES];
    alignas(32) unsigned char raw[4][RAW_ROW_BYTES];  // 2 bpp only
};

struct Strip {
    int firstWord;                          // word column of the strip's first word
    int words;                              // its words
    int pixels;                             // its pixel columns inside the picture
    std::uint32_t columns[MAX_WINDOW_WORDS];  // index parts of its columns, one before and after
};

// Fills `row` for word row y (taken around the grid's edge).
void Prepare(const Job& job, const Strip& strip, int y, WindowRow& row)
{
    const std::uint32_t rowPart = job.grid.Row(job.grid.WrapY(y));
    const int count = strip.words + 2;
    for (int i = 0; i < count; ++i) {
        std::memcpy(row.words + i, job.data + Data::WORD_BYTES * (strip.columns[i] | rowPart), Data::WORD_BYTES);
    }
    HardwareColors colors[MAX_WINDOW_WORDS];
    job.kernels.expand(row.words, count, job.redFirst, colors);
    job.kernels.upscale[job.bpp](colors, strip.words, row.upscaled);
    if (job.bpp == 1) job.kernels.raw2(row.words, count, row.raw[0], RAW_ROW_BYTES);
}

void DecodeRows(const Job& job, int firstRow, int endRow)
{
    // Kernels read whole vectors past the end of a row's pixels, whose
    // results they never use; those bytes are zeros.
    WindowRow window[3];
    std::memset(window, 0, sizeof window);
    alignas(32) std::uint32_t weights[4][HW_STRIP_PIXELS] = {};

    const ImageView& picture = job.picture;
    const int stripWords = HW_STRIP_PIXELS / job.wordWidth;
    for (int x = 0; x < job.grid.wordsX && x * job.wordWidth < picture.width; x += stripWords) {
        Strip strip;
        strip.firstWord = x;
        strip.words = std::min(stripWords, job.grid.wordsX - x);
        strip.pixels = std::min(strip.words * job.wordWidth, picture.width - x * job.wordWidth);
        for (int i = 0; i < strip.words + 2; ++i) strip.columns[i] = job.grid.Column(job.grid.WrapX(x - 1 + i));

        Prepare(job, strip, firstRow - 1, window[0]);
        Prepare(job, strip, firstRow, window[1]);
        for (int y = firstRow; y < endRow; ++y) {
            const WindowRow& above = window[(y - firstRow) % 3];
            const WindowRow& own = window[(y - firstRow + 1) % 3];
            WindowRow& below = window[(y - firstRow + 2) % 3];
            Prepare(job, strip, y + 1, below);

            const int rows = std::min(Data::WORD_HEIGHT, picture.height - Data::WORD_HEIGHT * y);
            if (job.bpp == 0) {
                job.kernels.weights4(own.words + 1, strip.words, weights[0], HW_STRIP_PIXELS);
            } else {
                const int word = Data::WORD_WIDTH_2BPP;
                for (int r = 0; r < rows; ++r) {
                    const unsigned char* up = r == 0 ? above.raw[3] : own.raw[r - 1];
                    const unsigned char* down = r == 3 ? below.raw[0] : own.raw[r + 1];
                    job.kernels.weights2(own.raw[r] + word, up + word, down + word, strip.pixels, weights[r]);
                }
            }
            for (int r = 0; r < rows; ++r) {
                // Pixel rows 0 and 1 lie between the word row above and this
                // one, 2 and 3 between this one and the one below.
                const std::uint16_t* first = r < 2 ? above.upscaled : own.upscaled;
                const std::uint16_t* second = r < 2 ? own.upscaled : below.upscaled;
                const int yr = r < 2 ? r + 2 : r - 2;
                unsigned char* out = picture.pixels + (Data::WORD_HEIGHT * static_cast<std::ptrdiff_t>(y) + r) * picture.stride +
                                     static_cast<std::ptrdiff_t>(x) * job.wordWidth * job.bytesPerPixel;
                job.kernels.blend[job.bpp][job.bytesPerPixel - 3](first, second, 4 - yr, yr, weights[r], strip.pixels,
                                                                   out);
            }
        }
    }
}

}  // namespace

void DecodeHardware(const HardwareKernels& kernels, const unsigned char* data, Format format,
                    const ImageView& picture, WorkerPool* pool, int threads)
{
    const bool twoBpp = format == Format::Rgb2Bpp || format == Format::Rgba2Bpp;
    const int wordWidth = twoBpp ? Data::WORD_WIDTH_2BPP : Data::WORD_WIDTH_4BPP;
    const bool threeBytes = picture.layout == PixelLayout::Bgr8 || picture.layout == PixelLayout::Rgb8;
    const bool redFirst = picture.layout == PixelLayout::Rgb8 || picture.layout == PixelLayout::Rgba8;
    const Job job = {kernels,
                     data,
                     Data::WordGrid::ForLevel(picture.width, picture.height, wordWidth),
                     wordWidth,
                     twoBpp ? 1 : 0,
                     picture,
                     threeBytes ? 3 : 4,
                     redFirst};
    // Word rows that hold pixels of the picture: all but the tile's second
    // one when the picture is less than 2 words high.
    const int rows = (picture.height + Data::WORD_HEIGHT - 1) / Data::WORD_HEIGHT;
    ForRowRuns(rows, pool, threads, MIN_COLOR_RUN_ROWS, [&job](int first, int end) { DecodeRows(job, first, end); });
}

void DecodeHardware(const unsigned char* data, Format format, const ImageView& picture, WorkerPool* pool, int threads)
{
    DecodeHardware(BestHardwareKernels(), data, format, picture, pool, threads);
}

}  // namespace Internal
}  // namespace Ostrel
