// What reporting progress costs an encode: each encoder with and without a
// progress function (one that only counts its calls), on one thread and on
// a pool of 8, registered into pvrtc_bench. Names:
// Progress/<level>/<side>/<plain|reported>/threads:1 or .../pool:8; items
// are pixels. With a progress function the exact and fast encoders also
// write into scratch and copy it out.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/WorkerPool.h"

namespace {

using namespace Ostrel;

// Smooth gradients under a little noise: the optimiser's passes do their
// usual work on it.
std::vector<unsigned char> Picture(int side)
{
    std::vector<unsigned char> bgra(4 * static_cast<std::size_t>(side) * side);
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &bgra[4 * (static_cast<std::size_t>(y) * side + x)];
            const int noise = static_cast<int>(random() >> 28) - 8;
            p[0] = static_cast<unsigned char>((255 * x / side + noise) & 255);
            p[1] = static_cast<unsigned char>((255 * y / side + noise) & 255);
            p[2] = static_cast<unsigned char>(((x ^ y) & 64) ? 200 : 40);
            p[3] = 255;
        }
    }
    return bgra;
}

bool Count(double, void* context)
{
    ++*static_cast<std::int64_t*>(context);
    return true;
}

void Run(benchmark::State& state, Quality quality, int side, bool reported, int poolThreads)
{
    const std::vector<unsigned char> bgra = Picture(side);
    const ConstImageView view(bgra.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Bgra8);
    std::vector<unsigned char> out(DataSize(Format::Rgb4Bpp, side, side));
    std::unique_ptr<WorkerPool> pool;
    EncodeOptions options;
    options.quality = quality;
    if (poolThreads > 1) {
        pool.reset(new WorkerPool(poolThreads));
        options.pool = pool.get();
    }
    std::int64_t reports = 0;
    if (reported) {
        options.progress = &Count;
        options.progressContext = &reports;
    }
    for (auto _ : state) {
        Encode(view, Format::Rgb4Bpp, out.data(), out.size(), options);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(side) * side);
    if (reported) state.counters["reports"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
}

struct Registration {
    Registration()
    {
        const struct {
            const char* name;
            Quality quality;
            int side;
        } levels[] = {{"exact", Quality::Exact, 2048}, {"fast", Quality::Fast, 2048}, {"normal", Quality::Normal, 512}};
        for (const auto& level : levels) {
            for (int threads : {1, 8}) {
                for (bool reported : {false, true}) {
                    const std::string name = std::string("Progress/") + level.name + "/" +
                                             std::to_string(level.side) + (reported ? "/reported" : "/plain") +
                                             (threads == 1 ? "/threads:1" : "/pool:8");
                    const Quality q = level.quality;
                    const int side = level.side;
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        Run(state, q, side, reported, threads);
                    })->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
                }
            }
        }
    }
} registration;

}  // namespace
