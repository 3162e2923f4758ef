// Speed of the optimising encoders (Quality Fast, Normal, High, Best) at 512
// and 2048 pixels a side, on one thread and on a pool of 8, registered into
// pvrtc_bench beside the cases of Benchmarks.cpp. Names:
// Optimize/<format>/<level>/<side>/threads:1 or .../pool:8; items are pixels.
//
// Also (Exact beside the others for comparison):
//   Memory/<format>/<level>/<width>x<height>: at 128, 256, 512 and 2048
//     pixels a side and on a 512 x 128 picture, the heap bytes an encode on
//     a pool of 8 holds at its peak beyond what it started with (the
//     picture and the output are the caller's), per pixel (bytes_per_pixel)
//     and per byte of the picture's RGBA (x_rgba).
//   Threads/<format>/<level>/<side>: at 2048 (and the fast encoder at 8192)
//     encodes on the calling thread alone and on a pool of 8 taken in turn
//     (9 times at Fast, 3 at Normal and High, once at Best, each side first
//     every other time), the shortest time of each; speedup is the
//     one-thread time over the eight-thread time, per_thread that / 8.
//     Before each encode the caches are filled with other bytes, on the
//     threads of the side about to encode, so that neither side finds the
//     picture or its working memory there, and both start awake. When the
//     process may run on 9 processors or more (taskset -c 3-11), the one
//     thread runs on the first of them and the pool's 8 threads on the next
//     8 (pinned: 1); with fewer, wherever the system puts them (pinned: 0).
//     busy_8 is the processors the fastest eight-thread encode kept busy
//     on average (its processor time over its time): well below 8 where the
//     machine gave its processors to other work. stolen_8 is the processors
//     of the pool's 8 that a virtual machine's host took for other work on
//     average over all the eight-thread encodes (the steal time that Linux
//     counts for them, in hundredths of a second: a rough figure for the
//     short encodes; 0 where it cannot be read). work_8 is the processor
//     time of that encode over the one thread's: how much more work eight
//     threads did, or how much slower each ran, for the same texture.
//   Machine/<format>/<level>/<side>, Machine/compute, Machine/stream: the
//     machine's own share of that slowdown. The same one-thread work (an
//     encode of the Threads case; a loop of integer arithmetic in
//     registers; a sum over 64 MiB of the thread's own) done alone on the
//     first of the pool's 8 processors, then by 8 threads at once, each its
//     own copy pinned to one of the 8, nothing shared but the picture read.
//     Taken in turn (the alone side first every other time), the shortest
//     of each. slowdown is the 8 copies' mean time over the time alone,
//     slowest the last copy's; cpu_slowdown the same of processor time
//     (what the copies ran slower: clock, shared cache and memory), the
//     rest of slowdown the host's taking of the processors (stolen_8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#endif

#include "CountingAllocator.h"
#include "ProcessTime.h"
#include "pvrtc/Codec.h"
#include "pvrtc/WorkerPool.h"

namespace {

using namespace Ostrel;

// Gradients, hard-edged discs, stripes and noise, with a soft-edged alpha disc.
std::vector<unsigned char> Photo(int width, int height)
{
    std::vector<unsigned char> rgba(4 * static_cast<std::size_t>(width) * height);
    std::uint32_t state = 12345;
    const int side = std::max(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            unsigned char* p = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
            const double d = std::hypot(x - width / 2.0, y - height / 2.0) / side;
            const bool disc = static_cast<int>(d * 12) % 3 == 0;
            auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp((disc ? 200 : 255 * x / width) + noise);
            p[1] = clamp((disc ? 50 : 255 * y / height) + noise);
            p[2] = clamp(((x / 5) % 2 ? 180 : 70) + noise);
            p[3] = clamp(static_cast<int>(255 * (1.5 - 3 * d)));
        }
    }
    return rgba;
}

// Made when first asked for; benchmarks run one at a time.
const std::vector<unsigned char>& PhotoOf(int width, int height)
{
    static std::map<std::pair<int, int>, std::vector<unsigned char>> made;
    std::vector<unsigned char>& photo = made[{width, height}];
    if (photo.empty()) photo = Photo(width, height);
    return photo;
}
const std::vector<unsigned char>& PhotoOf(int side) { return PhotoOf(side, side); }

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

void Memory(benchmark::State& state, Format format, Quality quality, int width, int height)
{
    const std::vector<unsigned char>& rgba = PhotoOf(width, height);
    const ConstImageView view(rgba.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width), PixelLayout::Rgba8);
    std::vector<unsigned char> out(DataSize(format, width, height));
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
    const double pixels = static_cast<double>(width) * height;
    state.counters["bytes_per_pixel"] = static_cast<double>(peak) / pixels;
    state.counters["x_rgba"] = static_cast<double>(peak) / (4 * pixels);
}

// Where the two sides of a thread case run: the processors this process
// may use, the first for the one thread and the next 8 for the pool.
struct Placement {
#if defined(__linux__)
    cpu_set_t all, one, eight;
#endif
    bool pinned = false;

    Placement()
    {
#if defined(__linux__)
        CPU_ZERO(&one);
        CPU_ZERO(&eight);
        if (sched_getaffinity(0, sizeof all, &all) != 0) return;
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 9; ++cpu) {
            if (!CPU_ISSET(cpu, &all)) continue;
            CPU_SET(cpu, taken == 0 ? &one : &eight);
            ++taken;
        }
        pinned = taken == 9;
#endif
    }
    // The steal time (in the system's clock ticks) counted so far for the
    // pool's processors: 0 when they are not pinned or it cannot be read.
    std::uint64_t StolenTicks() const
    {
        std::uint64_t total = 0;
#if defined(__linux__)
        if (!pinned) return 0;
        std::ifstream stat("/proc/stat");
        std::string name;
        while (stat >> name && name.compare(0, 3, "cpu") == 0) {
            // user nice system idle iowait irq softirq steal ...
            std::uint64_t fields[8] = {};
            for (std::uint64_t& field : fields) stat >> field;
            stat.ignore(1 << 10, '\n');
            if (name.size() > 3 && CPU_ISSET(std::stoi(name.substr(3)), &eight)) total += fields[7];
        }
#endif
        return total;
    }
    // The calling thread onto one side's processors (threads it starts
    // then inherit them); back to all of them.
    void Use(bool single) const
    {
#if defined(__linux__)
        if (pinned) pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), single ? &one : &eight);
#else
        (void)single;
#endif
    }
    // The calling thread onto the k-th of the pool's processors alone.
    void UseOneOfEight(int k) const
    {
#if defined(__linux__)
        if (!pinned) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &eight) || k-- != 0) continue;
            cpu_set_t only;
            CPU_ZERO(&only);
            CPU_SET(cpu, &only);
            pthread_setaffinity_np(pthread_self(), sizeof only, &only);
            return;
        }
#else
        (void)k;
#endif
    }
    void Release() const
    {
#if defined(__linux__)
        if (pinned) pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &all);
#endif
    }
};

// Writes and reads back bytes enough to push the picture, the texture and
// an encode's working memory out of the caches, on the threads of the side
// about to encode (the pool's too, which then are awake, as the one thread
// is, when the encode starts).
std::vector<std::uint64_t>& OtherBytes()
{
    static std::vector<std::uint64_t> other(std::size_t(96) << 17);  // 96 MiB
    return other;
}

constexpr int FILL_PARTS = 64;

// Parts first to end - 1 of FILL_PARTS of the other bytes written and read.
// Processors the host took, on average over `seconds` of runs, from the
// stolen clock ticks counted over them.
double StolenProcessors(std::uint64_t stolen, double seconds)
{
#if defined(__linux__)
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
#else
    const double tick = 100;
#endif
    return seconds > 0 ? static_cast<double>(stolen) / tick / seconds : 0;
}

void FillCachePart(int first, int end)
{
    std::vector<std::uint64_t>& other = OtherBytes();
    const std::size_t part = other.size() / FILL_PARTS;
    std::uint64_t sum = 0;
    for (std::size_t i = part * first; i < part * end; i += 8) {
        other[i] += i;
        sum += other[i];
    }
    benchmark::DoNotOptimize(sum);
}

void FillCaches(WorkerPool* pool)
{
    std::vector<std::uint64_t>& other = OtherBytes();
    constexpr int PARTS = FILL_PARTS;
    const std::size_t part = other.size() / PARTS;
    std::atomic<std::uint64_t> total{0};
    auto fill = [&](int first, int end) {
        std::uint64_t sum = 0;
        for (std::size_t i = part * first; i < part * end; i += 8) {
            other[i] += i;
            sum += other[i];
        }
        total += sum;
    };
    if (pool != nullptr) {
        pool->Run(PARTS, 1, fill);
    } else {
        fill(0, PARTS);
    }
    benchmark::DoNotOptimize(total.load());
}

void Threads(benchmark::State& state, Format format, Quality quality, int side)
{
    const std::vector<unsigned char>& rgba = PhotoOf(side);
    const ConstImageView view(rgba.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Rgba8);
    std::vector<unsigned char> out(DataSize(format, side, side));
    const Placement placement;
    placement.Use(false);
    WorkerPool pool(8);
    EncodeOptions one, eight;
    one.quality = eight.quality = quality;
    eight.pool = &pool;
    double processor = 0;  // of the last encode
    double eightSeconds = 0;  // of all the eight-thread encodes
    std::uint64_t stolen = 0;  // ticks, over those
    auto seconds = [&](bool single) {
        placement.Use(single);
        FillCaches(single ? nullptr : &pool);
        const std::uint64_t stolenBefore = single ? 0 : placement.StolenTicks();
        const double before = Bench::ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        Encode(view, format, out.data(), out.size(), single ? one : eight);
        benchmark::DoNotOptimize(out.data());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor = Bench::ProcessSeconds() - before;
        if (!single) {
            stolen += placement.StolenTicks() - stolenBefore;
            eightSeconds += wall;
        }
        return wall;
    };
    double best1 = 0, best8 = 0, processor1 = 0, processor8 = 0;
    bool singleFirst = true;
    for (auto _ : state) {
        double t1, t8, p1, p8;
        if (singleFirst) {
            t1 = seconds(true);
            p1 = processor;
            t8 = seconds(false);
            p8 = processor;
        } else {
            t8 = seconds(false);
            p8 = processor;
            t1 = seconds(true);
            p1 = processor;
        }
        singleFirst = !singleFirst;
        if (best1 == 0 || t1 < best1) {
            best1 = t1;
            processor1 = p1;
        }
        if (best8 == 0 || t8 < best8) {
            best8 = t8;
            processor8 = p8;
        }
    }
    placement.Release();
    state.counters["seconds_1"] = best1;
    state.counters["seconds_8"] = best8;
    state.counters["speedup"] = best1 / best8;
    state.counters["per_thread"] = best1 / best8 / 8;
    state.counters["pinned"] = placement.pinned ? 1 : 0;
    // Processors the fastest eight-thread encode had on average (8 at most;
    // less where the threads slept or the machine ran other work there).
    state.counters["busy_8"] = processor8 / best8;
    state.counters["work_8"] = processor1 > 0 ? processor8 / processor1 : 0;
    state.counters["stolen_8"] = StolenProcessors(stolen, eightSeconds);
}

#if defined(__linux__)
double ThreadSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
#else
double ThreadSeconds() { return 0; }
#endif

// work(copy) done by one thread alone and by 8 threads at once, each its own
// copy on its own processor (see Machine/ above).
template <typename Work>
void Machine(benchmark::State& state, const Work& work)
{
    constexpr int COPIES = 8;
    const Placement placement;
    struct Timing {
        double wall = 0, processor = 0;
    };
    // Copy k on the k-th of the pool's processors, once the others are
    // ready, the caches filled with other bytes first.
    auto copy = [&](int k, std::atomic<int>& ready, int copies, Timing& timing) {
        placement.UseOneOfEight(k);
        FillCachePart(k * FILL_PARTS / copies, (k + 1) * FILL_PARTS / copies);
        ready.fetch_add(1);
        while (ready.load() < copies) {
        }
        const double processor = ThreadSeconds();
        const auto start = std::chrono::steady_clock::now();
        work(k);
        timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing.processor = ThreadSeconds() - processor;
    };
    auto alone = [&] {
        std::atomic<int> ready{0};
        Timing timing;
        std::thread thread([&] { copy(0, ready, 1, timing); });
        thread.join();
        return timing;
    };
    std::uint64_t stolen = 0;
    double eightSeconds = 0;
    auto together = [&] {
        std::atomic<int> ready{0};
        Timing timings[COPIES];
        std::vector<std::thread> threads;
        const std::uint64_t stolenBefore = placement.StolenTicks();
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < COPIES; ++k) threads.emplace_back([&, k] { copy(k, ready, COPIES, timings[k]); });
        for (std::thread& thread : threads) thread.join();
        eightSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stolen += placement.StolenTicks() - stolenBefore;
        Timing mean, slowest;
        for (const Timing& t : timings) {
            mean.wall += t.wall / COPIES;
            mean.processor += t.processor / COPIES;
            slowest.wall = std::max(slowest.wall, t.wall);
        }
        return std::make_pair(mean, slowest);
    };
    Timing best1, best8, slowest8;
    bool aloneFirst = true;
    for (auto _ : state) {
        Timing one;
        std::pair<Timing, Timing> eight;
        if (aloneFirst) {
            one = alone();
            eight = together();
        } else {
            eight = together();
            one = alone();
        }
        aloneFirst = !aloneFirst;
        if (best1.wall == 0 || one.wall < best1.wall) best1 = one;
        if (best8.wall == 0 || eight.first.wall < best8.wall) {
            best8 = eight.first;
            slowest8 = eight.second;
        }
    }
    state.counters["seconds_1"] = best1.wall;
    state.counters["seconds_8"] = best8.wall;
    state.counters["slowdown"] = best8.wall / best1.wall;
    state.counters["slowest"] = slowest8.wall / best1.wall;
    state.counters["cpu_slowdown"] = best1.processor > 0 ? best8.processor / best1.processor : 0;
    state.counters["pinned"] = placement.pinned ? 1 : 0;
    // The processors of the 8 the host took, on average over the copies' runs.
    state.counters["stolen_8"] = StolenProcessors(stolen, eightSeconds);
}

void MachineEncode(benchmark::State& state, Format format, Quality quality, int side)
{
    const std::vector<unsigned char>& rgba = PhotoOf(side);
    const ConstImageView view(rgba.data(), side, side, 4 * static_cast<std::ptrdiff_t>(side), PixelLayout::Rgba8);
    std::vector<std::vector<unsigned char>> outs(8, std::vector<unsigned char>(DataSize(format, side, side)));
    EncodeOptions options;
    options.quality = quality;
    Machine(state, [&](int k) {
        Encode(view, format, outs[k].data(), outs[k].size(), options);
        benchmark::DoNotOptimize(outs[k].data());
    });
}

// Four chains of multiplies and shifts held in registers: no memory.
void MachineCompute(benchmark::State& state)
{
    Machine(state, [](int k) {
        std::uint64_t a = 1 + k, b = 2 + k, c = 3 + k, d = 4 + k;
        for (int i = 0; i < (1 << 27); ++i) {
            a = a * 6364136223846793005u + 1442695040888963407u;
            b = (b ^ (b >> 29)) * 0xBF58476D1CE4E5B9u;
            c = c * 2862933555777941757u + 3037000493u;
            d = (d ^ (d >> 31)) * 0x94D049BB133111EBu;
        }
        benchmark::DoNotOptimize(a + b + c + d);
    });
}

// Sums 64 MiB of the copy's own, 32 times: memory bandwidth.
void MachineStream(benchmark::State& state)
{
    std::vector<std::vector<std::uint64_t>> bytes(8, std::vector<std::uint64_t>(std::size_t(8) << 20, 1));
    Machine(state, [&](int k) {
        std::uint64_t sum = 0;
        for (int pass = 0; pass < 32; ++pass) {
            for (std::uint64_t v : bytes[k]) sum += v;
            benchmark::ClobberMemory();  // each pass reads the bytes again
        }
        benchmark::DoNotOptimize(sum);
    });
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
                const struct {
                    int width, height;
                } sizes[] = {{128, 128}, {256, 256}, {512, 128}, {512, 512}, {2048, 2048}};
                for (const auto& size : sizes) {
                    const int w = size.width, h = size.height;
                    const std::string name = "Memory/" + std::string(format.name) + "/" + level.name + "/" +
                                             std::to_string(w) + "x" + std::to_string(h);
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        Memory(state, f, q, w, h);
                    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
                }
                if (q == Quality::Exact) continue;
                for (int side : {2048, 8192}) {
                    if (side == 8192 && q != Quality::Fast) continue;
                    const std::string name =
                        "Threads/" + std::string(format.name) + "/" + level.name + "/" + std::to_string(side);
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                        Threads(state, f, q, side);
                    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(q == Quality::Fast ? 9 : q == Quality::Best ? 1 : 3);
                    const std::string machine =
                        "Machine/" + std::string(format.name) + "/" + level.name + "/" + std::to_string(side);
                    benchmark::RegisterBenchmark(machine.c_str(), [=](benchmark::State& state) {
                        MachineEncode(state, f, q, side);
                    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(q == Quality::Fast ? 5 : q == Quality::Best ? 1 : 2);
                }
            }
        }
        benchmark::RegisterBenchmark("Machine/compute", MachineCompute)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
        benchmark::RegisterBenchmark("Machine/stream", MachineStream)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    }
} registration;

}  // namespace
