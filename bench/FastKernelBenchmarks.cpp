// Speed of single fast encoder kernels through each kernel set this
// processor runs, registered into pvrtc_bench beside the cases of
// Benchmarks.cpp. Names: FastMoves/<opaque|translucent>/kernels:<set>: the
// moves of a word row's colours from their sums (FastEncodeKernels.h:
// moves, 4 bpp), 64 words a call of sums as a photograph's words give
// them; items are words.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pvrtc/kernels/FastEncodeKernels.h"

namespace {

using namespace Ostrel::Internal;

// Sums of the sizes a word's pixels give: moments up to 2^18, u and v up
// to 2^17 either way, every channel its own.
std::vector<FitRow> MakeSums(int count)
{
    std::mt19937 random(1);
    std::vector<FitRow> sums(static_cast<std::size_t>(count));
    for (FitRow& s : sums) {
        s = FitRow{};
        for (int c = 0; c < 4; ++c) {
            s.u[c] = static_cast<int>(random() % (1u << 18)) - (1 << 17);
            s.v[c] = static_cast<int>(random() % (1u << 18)) - (1 << 17);
        }
        for (int set = 0; set < 2; ++set) {
            s.m[3 * set] = static_cast<int>(random() % (1u << 18));
            s.m[3 * set + 1] = static_cast<int>(random() % (1u << 10));
            s.m[3 * set + 2] = static_cast<int>(random() % (1u << 18));
        }
    }
    return sums;
}

struct Registration {
    Registration()
    {
        const FastEncodeKernels* sets[] = {&PortableFastEncodeKernels(), Sse2FastEncodeKernels(),
                                           Avx2FastEncodeKernels()};
        for (int translucent = 0; translucent < 2; ++translucent) {
            for (const FastEncodeKernels* set : sets) {
                if (set == nullptr) continue;
                const std::string name = std::string("FastMoves/") + (translucent ? "translucent" : "opaque") +
                                         "/kernels:" + set->name;
                benchmark::RegisterBenchmark(name.c_str(), [set, translucent](benchmark::State& state) {
                    constexpr int WORDS = 64;
                    const std::vector<FitRow> sums = MakeSums(WORDS);
                    std::vector<FitMoves> moves(WORDS);
                    for (auto _ : state) {
                        set->moves[0][translucent](sums.data(), WORDS, moves.data());
                        benchmark::DoNotOptimize(moves.data());
                        benchmark::ClobberMemory();
                    }
                    state.SetItemsProcessed(state.iterations() * WORDS);
                });
            }
        }
    }
} registration;

}  // namespace
