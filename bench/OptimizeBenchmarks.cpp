// Speed of the optimising encoders (Quality Fast, Normal, High, Best) at 512
// and 2048 pixels a side, on one thread and on a pool of 8, registered into
// pvrtc_bench beside the cases of Benchmarks.cpp. Names:
// Optimize/<format>/<level>/<side>/threads:1 or .../pool:8; items are pixels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/WorkerPool.h"

namespace {

using namespace Ostrel;

// Gradients, hard-edged discs, stripes and noise, with a soft-edged alpha disc.
std::vector<unsigned char> Photo(int side)
{
    std::vector<unsigned char> rgba(4 * static_cast<std::size_t>(side) * side);
    std::uint32_t state = 12345;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            unsigned char* p = &rgba[4 * (static_cast<std::size_t>(y) * side + x)];
            const double d = std::hypot(x - side / 2.0, y - side / 2.0) / side;
            const bool disc = static_cast<int>(d * 12) % 3 == 0;
            auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp((disc ? 200 : 255 * x / side) + noise);
            p[1] = clamp((disc ? 50 : 255 * y / side) + noise);
            p[2] = clamp(((x / 5) % 2 ? 180 : 70) + noise);
            p[3] = clamp(static_cast<int>(255 * (1.5 - 3 * d)));
        }
    }
    return rgba;
}

const std::vector<unsigned char>& PhotoOf(int side)
{
    static const std::vector<unsigned char> small = Photo(512);
    static const std::vector<unsigned char> large = Photo(2048);
    return side == 512 ? small : large;
}

void Run(benchmark::State& state, Format format, Quality quality, int side, int poolThreads)
{
    const std::vector<unsigned char>& rgba = PhotoOf(side);
    const ConstImageView view(rgba.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Rgba8);
    std::vector<unsigned char> out(DataSize(format, side, side));
    std::unique_ptr<WorkerPool> pool;
    EncodeOptions options;
    options.quality = quality;
    if (poolThreads > 1) {
        pool.reset(new WorkerPool(poolThreads));
        options.pool = pool.get();
    }
    for (auto _ : state) {
        Encode(view, format, out.data(), out.size(), options);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(side) * side);
}

struct Registration {
    Registration()
    {
        const struct {
            const char* name;
            Format format;
        } formats[] = {{"Rgb4Bpp", Format::Rgb4Bpp}, {"Rgba4Bpp", Format::Rgba4Bpp}, {"Rgb2Bpp", Format::Rgb2Bpp}};
        const struct {
            const char* name;
            Quality quality;
        } levels[] = {{"fast", Quality::Fast}, {"normal", Quality::Normal}, {"high", Quality::High},
                      {"best", Quality::Best}};
        for (const auto& format : formats) {
            for (const auto& level : levels) {
                for (int side : {512, 2048}) {
                    for (int threads : {1, 8}) {
                        const std::string name = std::string("Optimize/") + format.name + "/" + level.name + "/" +
                                                 std::to_string(side) +
                                                 (threads == 1 ? "/threads:1" : "/pool:" + std::to_string(threads));
                        const Format f = format.format;
                        const Quality q = level.quality;
                        auto* b = benchmark::RegisterBenchmark(
                            name.c_str(), [=](benchmark::State& state) { Run(state, f, q, side, threads); });
                        b->Unit(benchmark::kMillisecond)->UseRealTime();
                        // The slow levels on the large side: one pass is long enough to time.
                        if (side == 2048 && q != Quality::Fast) b->Iterations(1);
                    }
                }
            }
        }
    }
} registration;

}  // namespace
