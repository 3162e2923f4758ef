// The hardware decoder's fast path against the plain reference on random
// words: every format, shapes from 1 x 1 to several strips wide and many
// word rows high, every pixel layout, every kernel set this processor runs,
// several thread counts and a worker pool, and no byte written outside the
// picture's pixels (guard bytes before the first row and after every row).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HardwareReference.h"
#include "HardwareTestSupport.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/hardware/HardwareDecoder.h"

namespace {

using namespace Ostrel;
using HardwareTest::GuardedPicture;

const Format FORMATS[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};
const PixelLayout LAYOUTS[] = {PixelLayout::Bgr8, PixelLayout::Bgra8, PixelLayout::Rgb8, PixelLayout::Rgba8};

const char* Name(Format format)
{
    switch (format) {
        case Format::Rgb4Bpp: return "4 bpp RGB";
        case Format::Rgba4Bpp: return "4 bpp RGBA";
        case Format::Rgb2Bpp: return "2 bpp RGB";
        case Format::Rgba2Bpp: return "2 bpp RGBA";
    }
    return "";
}

const char* Name(PixelLayout layout)
{
    switch (layout) {
        case PixelLayout::Bgr8: return "Bgr8";
        case PixelLayout::Bgra8: return "Bgra8";
        case PixelLayout::Rgb8: return "Rgb8";
        case PixelLayout::Rgba8: return "Rgba8";
        case PixelLayout::A8: return "A8";
    }
    return "";
}

struct Shape {
    int width;
    int height;
};

// Smaller than one tile each way, one tile, wide and tall, one pixel thin,
// one word row, several strips wide (a strip is 256 pixels), many word rows.
const Shape SHAPES[] = {
    {1, 1},   {2, 2},    {4, 8},    {8, 4},    {16, 2},  {2, 16},  {1, 64},   {64, 1},  {8, 8},
    {16, 16}, {32, 8},   {8, 32},   {128, 4},  {4, 128}, {64, 64}, {256, 32}, {32, 256}, {512, 16},
    {16, 512}, {1024, 8}, {128, 128},
};

// How the words are drawn: any bits, or with the mode flag set in every word
// (every 4 bpp word punch-through, every 2 bpp word interpolated), or clear.
enum class Modes { Any, AllSet, AllClear };

std::vector<unsigned char> RandomWords(Format format, Shape shape, Modes modes, std::uint32_t seed)
{
    const Data::WordGrid grid = Data::WordGrid::ForLevel(shape.width, shape.height, WordWidth(format));
    std::vector<unsigned char> data(grid.WordCount() * Data::WORD_BYTES);
    std::mt19937 random(seed);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    for (std::size_t i = 4; i < data.size(); i += Data::WORD_BYTES) {
        if (modes == Modes::AllSet) data[i] |= 1;
        if (modes == Modes::AllClear) data[i] &= 0xFE;
    }
    return data;
}

// The fast paths to hold against one reference picture.
struct Runs {
    std::vector<const Internal::HardwareKernels*> kernelSets;
    std::vector<int> threadCounts;
    std::vector<WorkerPool*> pools;
};

void Check(const Runs& runs, Format format, Shape shape, PixelLayout layout, const std::vector<unsigned char>& data,
           const std::string& what)
{
    GuardedPicture expected(shape.width, shape.height, layout, 0xC3);
    Reference::DecodeHardware(data.data(), format, expected.View());
    for (const Internal::HardwareKernels* kernels : runs.kernelSets) {
        auto run = [&](WorkerPool* pool, int threads) {
            GuardedPicture actual(shape.width, shape.height, layout, 0x5A);
            Internal::DecodeHardware(*kernels, data.data(), format, actual.View(), pool, threads);
            const std::string difference = actual.Compare(expected);
            EXPECT_EQ(difference, "") << Name(format) << ", " << shape.width << " x " << shape.height << ", "
                                      << Name(layout) << ", " << what << ", " << kernels->name << ", "
                                      << (pool ? "pool of " + std::to_string(pool->GetThreadCount())
                                               : std::to_string(threads) + " threads");
            return difference.empty();
        };
        for (const int threads : runs.threadCounts) {
            if (!run(nullptr, threads)) return;
        }
        for (WorkerPool* pool : runs.pools) {
            if (!run(pool, 1)) return;
        }
    }
}

TEST(HardwareFastPath, MatchesReferenceOnRandomWords)
{
    WorkerPool pool(4);
    const Runs runs = {HardwareTest::KernelSets(), {1, 3, 16}, {&pool}};
    std::uint32_t seed = 1;
    for (const Format format : FORMATS) {
        for (const Shape shape : SHAPES) {
            for (const Modes modes : {Modes::Any, Modes::AllSet, Modes::AllClear}) {
                const std::vector<unsigned char> data = RandomWords(format, shape, modes, ++seed);
                const char* what = modes == Modes::Any ? "random words" : modes == Modes::AllSet ? "mode flags set"
                                                                                                : "mode flags clear";
                for (const PixelLayout layout : LAYOUTS) Check(runs, format, shape, layout, data, what);
            }
        }
    }
}

#if !defined(PVRTC_HARDWARE_SKIP_LARGE)
// Eight strips wide, 256 word rows: every thread count takes several runs.
TEST(HardwareFastPath, LargeMatchesReference)
{
    WorkerPool pool(6);
    const Runs runs = {{&Internal::BestHardwareKernels()}, {1, 7}, {&pool}};
    const Shape shape = {2048, 1024};
    std::uint32_t seed = 100;
    for (const Format format : FORMATS) {
        const PixelLayout layout = LAYOUTS[seed % 4];
        Check(runs, format, shape, layout, RandomWords(format, shape, Modes::Any, ++seed), "random words");
    }
}
#endif

}  // namespace
