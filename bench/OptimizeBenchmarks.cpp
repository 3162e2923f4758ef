// Speed of the optimising encoders (Quality Fast, Normal, High, Best) at 512
// and 2048 pixels a side, on one thread and on a pool of 8, registered into
// pvrtc_bench beside the cases of Benchmarks.cpp. Names:
// Optimize/<format>/<level>/<side>/threads:1 or .../pool:8; items are pixels.
//
// Also (Exact beside the others for comparison):
//   Memory/<format>/<level>/<side>: at 512 and 2048 pixels a side, the heap
//     bytes an encode on a pool of 8 holds at its peak beyond what it
//     started with (the picture and the output are the caller's), per pixel
//     (bytes_per_pixel) and per byte of the picture's RGBA (x_rgba).
//   Threads/<format>/<level>/2048: encodes on the calling thread alone and on
//     a pool of 8 taken in turn (9 times at Fast, 3 at Normal and High, once
//     at Best), the shortest time of each; speedup is the one-thread time
//     over the eight-thread time, per_thread that / 8.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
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

void Memory(benchmark::State& state, Format format, Quality quality, int side)
{
    const std::vector<unsigned char>& rgba = PhotoOf(side);
    const ConstImageView view(rgba.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Rgba8);
    std::vector<unsigned char> out(DataSize(format, side, side));
    WorkerPool pool(8);
    EncodeOptions options;
    options.quality = quality;
    options.pool = &pool;
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = Bench::HeapBytes();
        Bench::ResetPeak();
        Encode(view, format, out.data(), out.size(), options);
        peak = std::max(peak, Bench::PeakHeapBytes() - before);
        benchmark::DoNotOptimize(out.data());
    }
    const double pixels = static_cast<double>(side) * side;
    state.counters["bytes_per_pixel"] = static_cast<double>(peak) / pixels;
    state.counters["x_rgba"] = static_cast<double>(peak) / (4 * pixels);
}

void Threads(benchmark::State& state, Format format, Quality quality, int side)
{
    const std::vector<unsigned char>& rgba = PhotoOf(side);
    const ConstImageView view(rgba.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Rgba8);
    std::vector<unsigned char> out(DataSize(format, side, side));
    WorkerPool pool(8);
    EncodeOptions one, eight;
    one.quality = eight.quality = quality;
    eight.pool = &pool;
    auto seconds = [&](const EncodeOptions& options) {
        const auto start = std::chrono::steady_clock::now();
        Encode(view, format, out.data(), out.size(), options);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double best1 = 0, best8 = 0;
    for (auto _ : state) {
        const double t1 = seconds(one);
        const double t8 = seconds(eight);
        best1 = best1 == 0 ? t1 : std::min(best1, t1);
        best8 = best8 == 0 ? t8 : std::min(best8, t8);
    }
    state.counters["seconds_1"] = best1;
    state.counters["seconds_8"] = best8;
    state.counters["speedup"] = best1 / best8;
    state.counters["per_thread"] = best1 / best8 / 8;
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
        const struct {
            const char* name;
            Format format;
        } all[] = {{"Rgb4Bpp", Format::Rgb4Bpp}, {"Rgba4Bpp", Format::Rgba4Bpp}, {"Rgb2Bpp", Format::Rgb2Bpp},
                   {"Rgba2Bpp", Format::Rgba2Bpp}};
        const struct {
            const char* name;
            Quality quality;
        } every[] = {{"exact", Quality::Exact}, {"fast", Quality::Fast}, {"normal", Quality::Normal},
                     {"high", Quality::High}, {"best", Quality::Best}};
        for (const auto& format : all) {
            const bool twoBpp = format.format == Format::Rgb2Bpp || format.format == Format::Rgba2Bpp;
            for (const auto& level : every) {
                if (twoBpp && level.quality == Quality::Exact) continue;  // exact has no 2 bpp
                const Format f = format.format;
                const Quality q = level.quality;
                const std::string suffix = std::string(format.name) + "/" + level.name + "/2048";
                for (int side : {512, 2048}) {
                    const std::string name =
                        "Memory/" + std::string(format.name) + "/" + level.name + "/" + std::to_string(side);
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        Memory(state, f, q, side);
                    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
                }
                if (q == Quality::Exact) continue;
                benchmark::RegisterBenchmark(("Threads/" + suffix).c_str(), [=](benchmark::State& state) {
                    Threads(state, f, q, 2048);
                })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(q == Quality::Fast ? 9 : q == Quality::Best ? 1 : 3);
            }
        }
    }
} registration;

}  // namespace
