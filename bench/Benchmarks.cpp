// Speed of the codec's encoders and decoders against the pixel-by-pixel
// reference codec and against a memcpy of the same output size, measured
// side by side in one run, in pixels per second. After Google Benchmark's own
// table the program prints the ratios:
//
//   x reference   fast-path speed / reference speed
//   x memcpy      fast-path time / time of a memcpy of the fast path's output
//   x 1 thread    speed with N threads / speed with one thread, and that / N:
//                 "call" through the threadCount overloads, which start and
//                 join their threads in every call; "pool" through the
//                 WorkerPool overloads, the pool made before the timed loop
//   x exact       the hardware decoder's time / the exact 4 bpp decoder's
//                 (DecodeRgba4Bpp or DecodeRgb4Bpp, as many bytes out) on
//                 the 2048 photograph, on one thread and on each pool; beside
//                 it that time / the time of one memcpy of the output
//   x portable    the fast encoder (Quality::Fast) on one thread through each
//                 kernel set, its speed / that of the portable set
//   x 1 thread    the fast encoder on a pool of N threads / on one, at 2048
//                 and 8192; beside it the process's processor time per call
//                 against one thread's (the work that the threads add)
//
// Benchmark names are <operation>/<picture>/<side>/<implementation>, e.g.
// DecodeRgba4Bpp/photo/2048/fast, .../reference, .../memcpy, .../threads:8,
// .../pool:8; FastEncode/<format>/photo/<side>/kernels:<set> and
// .../pool:N for the fast encoder. The hardware decoder runs through Ostrel::Decode
// (Decode(Rgba4Bpp, Bgra8) and so on), its reference is the plain one of
// tests/reference/HardwareReference.h.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardwareReference.h"
#include "ProcessTime.h"
#include "Reference.h"
#include "pvrtc/Codec.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/kernels/FastEncodeKernels.h"
#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/optimize/FastEncoder.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "pvrtc/WorkerPool.h"

namespace {

using namespace Ostrel;

const int SIDES[] = {256, 1024, 2048};
const int THREAD_SIDE = 2048;

// A photograph-like picture: smooth colour gradients, discs with hard edges,
// fine stripes and noise; alpha a soft vignette with its own edges. Or a flat
// one: a single colour with alpha 255.
struct Picture {
    RgbBitmap rgb;
    RgbaBitmap rgba;
    AlphaBitmap alpha;
    std::vector<unsigned char> packets;  // the picture's RGBA encoding, what the decoders read
    std::vector<unsigned char> words2;   // 2 bpp words from it, what the 2 bpp hardware decoder reads

    Picture(int size, bool photo)
        : rgb(size, size), rgba(size, size), alpha(size, size), packets(size * size / 2), words2(size * size / 4)
    {
        std::uint32_t noise = 0x9E3779B9u;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double u = static_cast<double>(x) / size;
                const double v = static_cast<double>(y) / size;
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>(noise >> 28) - 8;
                double r = 40 + 180 * u;
                double g = 60 + 120 * std::sin(3.1 * v + 1.3 * u);
                double b = 200 - 150 * u * v;
                double a = 255 - 300 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
                for (int disc = 0; disc < 6; ++disc) {
                    const double cx = 0.15 + 0.14 * disc;
                    const double cy = 0.5 + 0.3 * std::sin(disc * 1.7);
                    if ((u - cx) * (u - cx) + (v - cy) * (v - cy) < 0.004 * (disc + 2)) {
                        r = 255 - r;
                        b = 30 * disc;
                        a = 128 + 20 * disc;
                    }
                }
                if (u > 0.8 && ((x / 3) & 1) != 0) g = 255 - g;
                const auto channel = [photo, n](double value, int flat) {
                    return static_cast<unsigned char>(photo ? std::clamp(static_cast<int>(value) + n, 0, 255) : flat);
                };
                const std::size_t i = static_cast<std::size_t>(y) * size + x;
                rgb.GetData()[i] = ColorRgb<unsigned char>(channel(r, 200), channel(g, 150), channel(b, 100));
                rgba.GetData()[i] =
                    ColorRgba<unsigned char>(channel(r, 200), channel(g, 150), channel(b, 100), channel(a, 255));
                alpha.GetData()[i] = channel(a, 255);
            }
        }
        PvrTcEncoder::EncodeRgba4Bpp(packets.data(), rgba);
        MakeWords2(size);
    }

    // Word (x, y) of the 2 bpp level takes the 4 bpp packet (2x, y) of the
    // picture's encoding, with its mode flag set (interpolated modulation)
    // in half the words, in patches of 4 x 4 words.
    void MakeWords2(int size)
    {
        const Data::WordGrid grid = Data::WordGrid::ForLevel(size, size, Data::WORD_WIDTH_2BPP);
        for (int y = 0; y < grid.wordsY; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) {
                unsigned char* word = words2.data() + Data::WORD_BYTES * grid.Index(x, y);
                std::memcpy(word, packets.data() + Data::WORD_BYTES * PvrTcEncoder::GetMortonNumber(2 * x, y),
                            Data::WORD_BYTES);
                word[4] = static_cast<unsigned char>((word[4] & 0xFE) | (((x >> 2) + (y >> 2)) & 1));
            }
        }
    }
};

const Picture& GetPicture(int size, bool photo)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Picture>> pictures;
    auto& picture = pictures[{size, photo}];
    if (!picture) picture = std::make_unique<Picture>(size, photo);
    return *picture;
}

// One operation: run(out, picture, threads) calls the library with that many
// threads (1: the single-threaded overload) or, with 0, the reference;
// runOnPool(out, picture, pool) calls the overload taking a pool. `exact`
// names the exact decoder's operation that a hardware decode is compared with.
struct Operation {
    const char* name;
    std::size_t (*outputBytes)(int size);
    void (*run)(unsigned char* out, const Picture& picture, int threads);
    void (*runOnPool)(unsigned char* out, const Picture& picture, WorkerPool& pool);
    const char* exact = nullptr;
};

const int REFERENCE = 0;

template <typename BitmapType, const BitmapType Picture::*input, void (*single)(void*, const BitmapType&),
          void (*threaded)(void*, const BitmapType&, int), void (*reference)(void*, const BitmapType&)>
void Encode(unsigned char* out, const Picture& picture, int threads)
{
    if (threads == REFERENCE)
        reference(out, picture.*input);
    else if (threads == 1)
        single(out, picture.*input);
    else
        threaded(out, picture.*input, threads);
}

template <typename BitmapType, const BitmapType Picture::*input, void (*onPool)(void*, const BitmapType&, WorkerPool&)>
void EncodeOnPool(unsigned char* out, const Picture& picture, WorkerPool& pool)
{
    onPool(out, picture.*input, pool);
}

template <typename PixelType, void (*single)(PixelType*, const Point2<int>&, const void*),
          void (*threaded)(PixelType*, const Point2<int>&, const void*, int),
          void (*reference)(PixelType*, const Point2<int>&, const void*)>
void Decode(unsigned char* out, const Picture& picture, int threads)
{
    PixelType* pixels = reinterpret_cast<PixelType*>(out);
    const Point2<int> size = picture.rgb.GetSize();
    if (threads == REFERENCE)
        reference(pixels, size, picture.packets.data());
    else if (threads == 1)
        single(pixels, size, picture.packets.data());
    else
        threaded(pixels, size, picture.packets.data(), threads);
}

template <typename PixelType, void (*onPool)(PixelType*, const Point2<int>&, const void*, WorkerPool&)>
void DecodeOnPool(unsigned char* out, const Picture& picture, WorkerPool& pool)
{
    onPool(reinterpret_cast<PixelType*>(out), picture.rgb.GetSize(), picture.packets.data(), pool);
}

// The hardware decoder through the general entry point, from the 4 bpp
// packets or the 2 bpp words, into 4-byte pixels.
template <Format format, const std::vector<unsigned char> Picture::*words, PixelLayout layout>
void DecodeHardware(unsigned char* out, const Picture& picture, int threads, WorkerPool* pool)
{
    const int size = picture.rgb.GetBitmapWidth();
    const int bytes = layout == PixelLayout::Bgr8 || layout == PixelLayout::Rgb8 ? 3 : 4;
    const ImageView view = {out, size, size, static_cast<std::ptrdiff_t>(size) * bytes, layout};
    const std::vector<unsigned char>& data = picture.*words;
    if (threads == REFERENCE && !pool) {
        Reference::DecodeHardware(data.data(), format, view);
        return;
    }
    DecodeOptions options;
    options.decoder = Decoder::Hardware;
    options.threads = threads;
    options.pool = pool;
    if (Decode(data.data(), data.size(), format, view, options) != Status::Ok) std::abort();
}

template <Format format, const std::vector<unsigned char> Picture::*words, PixelLayout layout>
void DecodeHardwareThreads(unsigned char* out, const Picture& picture, int threads)
{
    DecodeHardware<format, words, layout>(out, picture, threads, nullptr);
}

template <Format format, const std::vector<unsigned char> Picture::*words, PixelLayout layout>
void DecodeHardwareOnPool(unsigned char* out, const Picture& picture, WorkerPool& pool)
{
    DecodeHardware<format, words, layout>(out, picture, 1, &pool);
}

std::size_t HalfBytePerPixel(int size)
{
    return static_cast<std::size_t>(size) * size / 2;
}
std::size_t QuarterBytePerPixel(int size)
{
    return static_cast<std::size_t>(size) * size / 4;
}
std::size_t ThreeBytesPerPixel(int size)
{
    return static_cast<std::size_t>(size) * size * 3;
}
std::size_t FourBytesPerPixel(int size)
{
    return static_cast<std::size_t>(size) * size * 4;
}

using Rgb = ColorRgb<unsigned char>;
using Rgba = ColorRgba<unsigned char>;
using Encoder = PvrTcEncoder;
using ExactDecoder = PvrTcDecoder;

const Operation OPERATIONS[] = {
    {"EncodeRgb4Bpp(RgbBitmap)", HalfBytePerPixel,
     Encode<RgbBitmap, &Picture::rgb, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp,
            Reference::PvrTcEncoder::EncodeRgb4Bpp>,
     EncodeOnPool<RgbBitmap, &Picture::rgb, Encoder::EncodeRgb4Bpp>},
    {"EncodeRgb4Bpp(RgbaBitmap)", HalfBytePerPixel,
     Encode<RgbaBitmap, &Picture::rgba, Encoder::EncodeRgb4Bpp, Encoder::EncodeRgb4Bpp,
            Reference::PvrTcEncoder::EncodeRgb4Bpp>,
     EncodeOnPool<RgbaBitmap, &Picture::rgba, Encoder::EncodeRgb4Bpp>},
    {"EncodeRgba4Bpp", HalfBytePerPixel,
     Encode<RgbaBitmap, &Picture::rgba, Encoder::EncodeRgba4Bpp, Encoder::EncodeRgba4Bpp,
            Reference::PvrTcEncoder::EncodeRgba4Bpp>,
     EncodeOnPool<RgbaBitmap, &Picture::rgba, Encoder::EncodeRgba4Bpp>},
    {"EncodeAlpha2Bpp", QuarterBytePerPixel,
     Encode<AlphaBitmap, &Picture::alpha, Encoder::EncodeAlpha2Bpp, Encoder::EncodeAlpha2Bpp,
            Reference::PvrTcEncoder::EncodeAlpha2Bpp>,
     EncodeOnPool<AlphaBitmap, &Picture::alpha, Encoder::EncodeAlpha2Bpp>},
    {"EncodeAlpha4Bpp", HalfBytePerPixel,
     Encode<AlphaBitmap, &Picture::alpha, Encoder::EncodeAlpha4Bpp, Encoder::EncodeAlpha4Bpp,
            Reference::PvrTcEncoder::EncodeAlpha4Bpp>,
     EncodeOnPool<AlphaBitmap, &Picture::alpha, Encoder::EncodeAlpha4Bpp>},
    {"DecodeRgb4Bpp", ThreeBytesPerPixel,
     Decode<Rgb, ExactDecoder::DecodeRgb4Bpp, ExactDecoder::DecodeRgb4Bpp, Reference::PvrTcDecoder::DecodeRgb4Bpp>,
     DecodeOnPool<Rgb, ExactDecoder::DecodeRgb4Bpp>},
    {"DecodeRgba4Bpp", FourBytesPerPixel,
     Decode<Rgba, ExactDecoder::DecodeRgba4Bpp, ExactDecoder::DecodeRgba4Bpp,
            Reference::PvrTcDecoder::DecodeRgba4Bpp>,
     DecodeOnPool<Rgba, ExactDecoder::DecodeRgba4Bpp>},
    {"Decode(Rgba4Bpp, Bgra8)", FourBytesPerPixel,
     DecodeHardwareThreads<Format::Rgba4Bpp, &Picture::packets, PixelLayout::Bgra8>,
     DecodeHardwareOnPool<Format::Rgba4Bpp, &Picture::packets, PixelLayout::Bgra8>, "DecodeRgba4Bpp"},
    {"Decode(Rgba2Bpp, Bgra8)", FourBytesPerPixel,
     DecodeHardwareThreads<Format::Rgba2Bpp, &Picture::words2, PixelLayout::Bgra8>,
     DecodeHardwareOnPool<Format::Rgba2Bpp, &Picture::words2, PixelLayout::Bgra8>, "DecodeRgba4Bpp"},
    {"Decode(Rgb4Bpp, Bgr8)", ThreeBytesPerPixel,
     DecodeHardwareThreads<Format::Rgb4Bpp, &Picture::packets, PixelLayout::Bgr8>,
     DecodeHardwareOnPool<Format::Rgb4Bpp, &Picture::packets, PixelLayout::Bgr8>, "DecodeRgb4Bpp"},
};

using Run = std::function<void(unsigned char* out, const Picture& picture, WorkerPool& pool)>;

// Each benchmark repeats one call on a picture, output and pool of
// poolThreads threads (0: none started) made beforehand.
void Register(const std::string& name, int size, bool photo, std::size_t outputBytes, int poolThreads, Run run)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     const Picture& picture = GetPicture(size, photo);
                                     std::vector<unsigned char> out(outputBytes);
                                     WorkerPool pool(poolThreads);
                                     for (auto _ : state) {
                                         run(out.data(), picture, pool);
                                         benchmark::DoNotOptimize(out.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetItemsProcessed(state.iterations() * size * size);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

std::string Key(const Operation& op, const char* picture, int size)
{
    return std::string(op.name) + "/" + picture + "/" + std::to_string(size);
}

std::vector<int> ThreadCounts()
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (const int n : {2, 4, 8, cores}) {
        if (n <= cores && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
    }
    return counts;
}

void RegisterAll()
{
    for (const Operation& op : OPERATIONS) {
        for (const bool photo : {true, false}) {
            const char* picture = photo ? "photo" : "flat";
            for (const int size : SIDES) {
                const std::string key = Key(op, picture, size);
                const std::size_t bytes = op.outputBytes(size);
                const auto run = op.run;
                const auto runOnPool = op.runOnPool;
                Register(key + "/fast", size, photo, bytes, 0,
                         [run](unsigned char* out, const Picture& p, WorkerPool&) { run(out, p, 1); });
                Register(key + "/reference", size, photo, bytes, 0,
                         [run](unsigned char* out, const Picture& p, WorkerPool&) { run(out, p, REFERENCE); });
                // A copy of as many bytes as the operation writes, from a buffer
                // of the same size.
                Register(key + "/memcpy", size, photo, bytes, 0, [bytes](unsigned char* out, const Picture&, WorkerPool&) {
                    static std::vector<unsigned char> source;
                    if (source.size() < bytes) source.assign(bytes, 0x55);
                    std::memcpy(out, source.data(), bytes);
                });
                if (photo && size == THREAD_SIDE) {
                    for (const int n : ThreadCounts()) {
                        Register(key + "/threads:" + std::to_string(n), size, photo, bytes, 0,
                                 [run, n](unsigned char* out, const Picture& p, WorkerPool&) { run(out, p, n); });
                        Register(key + "/pool:" + std::to_string(n), size, photo, bytes, n,
                                 [runOnPool](unsigned char* out, const Picture& p, WorkerPool& pool) {
                                     runOnPool(out, p, pool);
                                 });
                    }
                }
            }
        }
    }
}

// ---- The fast encoder ------------------------------------------------------

const struct {
    const char* name;
    Format format;
} FAST_FORMATS[] = {{"Rgb4Bpp", Format::Rgb4Bpp},
                    {"Rgba4Bpp", Format::Rgba4Bpp},
                    {"Rgb2Bpp", Format::Rgb2Bpp},
                    {"Rgba2Bpp", Format::Rgba2Bpp}};
const int FAST_KERNEL_SIDE = 2048;
const int FAST_THREAD_SIDES[] = {2048, 8192};

// The kernel sets this processor runs: each fast encoder set with the
// hardware decoder's set of the same instructions, as a processor with
// nothing wider runs them.
struct FastKernelSet {
    const Internal::FastEncodeKernels* fast;
    const Internal::HardwareKernels* hardware;
};

std::vector<FastKernelSet> FastKernelSets()
{
    const FastKernelSet all[] = {
        {&Internal::PortableFastEncodeKernels(), &Internal::PortableHardwareKernels()},
        {Internal::Sse2FastEncodeKernels(), Internal::Sse2HardwareKernels()},
        {Internal::Avx2FastEncodeKernels(), Internal::Avx2HardwareKernels()},
    };
    std::vector<FastKernelSet> sets;
    for (const FastKernelSet& set : all) {
        if (set.fast && set.hardware) sets.push_back(set);
    }
    return sets;
}

std::string FastKey(const char* format, int size)
{
    return std::string("FastEncode/") + format + "/photo/" + std::to_string(size);
}

ConstImageView PhotoView(const Picture& picture)
{
    const int size = picture.rgba.GetBitmapWidth();
    return ConstImageView(picture.rgba.GetRawData(), size, size, 4 * static_cast<std::ptrdiff_t>(size),
                          PixelLayout::Rgba8);
}

using Bench::ProcessSeconds;

// As Register, also counting the process's processor time per call
// ("cpu"): with N threads against one it is the work that the threads add
// (rows worked out twice, waiting), whatever else the machine runs.
void RegisterWithProcessTime(const std::string& name, int size, std::size_t outputBytes, int poolThreads, Run run)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     const Picture& picture = GetPicture(size, true);
                                     std::vector<unsigned char> out(outputBytes);
                                     WorkerPool pool(poolThreads);
                                     const double start = ProcessSeconds();
                                     for (auto _ : state) {
                                         run(out.data(), picture, pool);
                                         benchmark::DoNotOptimize(out.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.counters["cpu"] = (ProcessSeconds() - start) /
                                                             static_cast<double>(state.iterations());
                                     state.SetItemsProcessed(state.iterations() * size * size);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

void RegisterFast()
{
    for (const auto& format : FAST_FORMATS) {
        const Format f = format.format;
        const std::size_t bytes = DataSize(f, FAST_KERNEL_SIDE, FAST_KERNEL_SIDE);
        for (const FastKernelSet& set : FastKernelSets()) {
            Register(FastKey(format.name, FAST_KERNEL_SIDE) + "/kernels:" + set.fast->name, FAST_KERNEL_SIDE, true,
                     bytes, 0, [f, set](unsigned char* out, const Picture& p, WorkerPool&) {
                         Internal::EncodeFast(*set.fast, *set.hardware, PhotoView(p), f, out, nullptr, 1);
                     });
        }
        for (const int size : FAST_THREAD_SIDES) {
            std::vector<int> counts = ThreadCounts();
            counts.insert(counts.begin(), 1);
            for (const int n : counts) {
                RegisterWithProcessTime(FastKey(format.name, size) + "/pool:" + std::to_string(n), size,
                                        DataSize(f, size, size), n > 1 ? n : 0, [f, n](unsigned char* out, const Picture& p, WorkerPool& pool) {
                             EncodeOptions options;
                             options.quality = Quality::Fast;
                             if (n > 1) options.pool = &pool;
                             const ConstImageView view = PhotoView(p);
                             if (Encode(view, f, out, DataSize(f, view.width, view.height), options) != Status::Ok)
                                 std::abort();
                         });
            }
        }
    }
}

// Keeps the fastest time per iteration of every benchmark while the console
// reporter prints as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::map<std::string, double> processSeconds;  // the "cpu" counter of the fastest run, where counted

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            const std::string base = name.substr(0, name.find("/real_time"));
            auto found = seconds.find(base);
            if (found == seconds.end() || perIteration < found->second) {
                seconds[base] = perIteration;
                auto cpu = run.counters.find("cpu");
                if (cpu != run.counters.end()) processSeconds[base] = cpu->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const double* Find(const std::string& name) const
    {
        auto found = seconds.find(name);
        return found == seconds.end() ? nullptr : &found->second;
    }
};

void PrintRatios(const RecordingReporter& reporter)
{
    std::printf("\n%-28s %-6s %6s %14s %12s %12s\n", "operation", "picture", "side", "fast Mpixel/s", "x reference",
                "x memcpy");
    for (const Operation& op : OPERATIONS) {
        for (const char* picture : {"photo", "flat"}) {
            for (const int size : SIDES) {
                const std::string key = Key(op, picture, size);
                const double* fast = reporter.Find(key + "/fast");
                if (!fast) continue;
                const double* reference = reporter.Find(key + "/reference");
                const double* copy = reporter.Find(key + "/memcpy");
                std::printf("%-28s %-6s %6d %14.1f", op.name, picture, size,
                            static_cast<double>(size) * size / *fast / 1e6);
                if (reference)
                    std::printf(" %12.1f", *reference / *fast);
                else
                    std::printf(" %12s", "-");
                if (copy)
                    std::printf(" %12.2f", *fast / *copy);
                else
                    std::printf(" %12s", "-");
                std::printf("\n");
            }
        }
    }

    std::printf("\n%-28s %8s %5s %14s %12s %12s\n", "operation (photo, 2048)", "threads", "how", "Mpixel/s",
                "x 1 thread", "x 1 thread/N");
    for (const Operation& op : OPERATIONS) {
        const std::string key = Key(op, "photo", THREAD_SIDE);
        const double* single = reporter.Find(key + "/fast");
        if (!single) continue;
        for (const int n : ThreadCounts()) {
            for (const char* how : {"call", "pool"}) {
                const bool pool = how[0] == 'p';
                const double* threaded = reporter.Find(key + (pool ? "/pool:" : "/threads:") + std::to_string(n));
                if (!threaded) continue;
                std::printf("%-28s %8d %5s %14.1f %12.2f %12.2f\n", op.name, n, how,
                            static_cast<double>(THREAD_SIDE) * THREAD_SIDE / *threaded / 1e6, *single / *threaded,
                            *single / *threaded / n);
            }
        }
    }

    std::printf("\n%-28s %-16s %8s %12s %12s\n", "hardware decoder (photo, 2048)", "against", "how", "x exact",
                "x memcpy");
    for (const Operation& op : OPERATIONS) {
        if (!op.exact) continue;
        const std::string key = Key(op, "photo", THREAD_SIDE);
        const std::string exactKey = std::string(op.exact) + "/photo/" + std::to_string(THREAD_SIDE);
        const double* copy = reporter.Find(key + "/memcpy");
        std::vector<std::pair<std::string, std::string>> runs = {{"1 thread", "/fast"}};
        for (const int n : ThreadCounts()) runs.push_back({"pool:" + std::to_string(n), "/pool:" + std::to_string(n)});
        for (const auto& run : runs) {
            const double* hardware = reporter.Find(key + run.second);
            const double* exact = reporter.Find(exactKey + run.second);
            if (!hardware) continue;
            std::printf("%-28s %-16s %8s", op.name, op.exact, run.first.c_str());
            if (exact)
                std::printf(" %12.2f", *hardware / *exact);
            else
                std::printf(" %12s", "-");
            if (copy)
                std::printf(" %12.2f", *hardware / *copy);
            else
                std::printf(" %12s", "-");
            std::printf("\n");
        }
    }
}

void PrintFastRatios(const RecordingReporter& reporter)
{
    std::printf("\n%-28s %6s %10s %14s %12s\n", "fast encoder (photo, 1 thread)", "side", "kernels", "Mpixel/s",
                "x portable");
    for (const auto& format : FAST_FORMATS) {
        const std::string key = FastKey(format.name, FAST_KERNEL_SIDE) + "/kernels:";
        const double* portable = reporter.Find(key + Internal::PortableFastEncodeKernels().name);
        for (const FastKernelSet& set : FastKernelSets()) {
            const double* seconds = reporter.Find(key + set.fast->name);
            if (!seconds) continue;
            std::printf("%-28s %6d %10s %14.1f", format.name, FAST_KERNEL_SIDE, set.fast->name,
                        static_cast<double>(FAST_KERNEL_SIDE) * FAST_KERNEL_SIDE / *seconds / 1e6);
            if (portable)
                std::printf(" %12.2f\n", *portable / *seconds);
            else
                std::printf(" %12s\n", "-");
        }
    }

    // "cpu x 1 thread": the process's processor time per call against one
    // thread's, so (x 1 thread/N) times it is the share of the time the
    // threads had a processor.
    std::printf("\n%-28s %6s %8s %14s %12s %12s %16s\n", "fast encoder (photo)", "side", "threads", "Mpixel/s",
                "x 1 thread", "x 1 thread/N", "cpu x 1 thread");
    for (const auto& format : FAST_FORMATS) {
        for (const int size : FAST_THREAD_SIDES) {
            const std::string key = FastKey(format.name, size) + "/pool:";
            const double* single = reporter.Find(key + "1");
            if (!single) continue;
            for (const int n : ThreadCounts()) {
                const double* threaded = reporter.Find(key + std::to_string(n));
                if (!threaded) continue;
                std::printf("%-28s %6d %8d %14.1f %12.2f %12.2f", format.name, size, n,
                            static_cast<double>(size) * size / *threaded / 1e6, *single / *threaded,
                            *single / *threaded / n);
                const auto cpu = reporter.processSeconds.find(key + std::to_string(n));
                const auto cpuSingle = reporter.processSeconds.find(key + "1");
                if (cpu != reporter.processSeconds.end() && cpuSingle != reporter.processSeconds.end())
                    std::printf(" %16.2f\n", cpu->second / cpuSingle->second);
                else
                    std::printf(" %16s\n", "-");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    RegisterFast();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    PrintFastRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
