// The worker pool: every row in exactly one run, runs of at least the least
// length asked for, small jobs on the calling thread, one pool serving many
// calls in turn, also from several threads at once. The ordered tasks on it:
// each task once, after the tasks it needs, and a thread whose next task is
// not ready taking a later one that is. The order of passes of bands: each
// band once, after the bands of earlier passes it needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pvrtc/WorkerPool.h"
#include "pvrtc/threading/BandOrder.h"
#include "pvrtc/threading/OrderedTasks.h"

namespace {

using Ostrel::WorkerPool;

struct RunRecord {
    int first;
    int end;
    std::thread::id thread;
};

// Calls pool.Run once and returns its runs in row order.
std::vector<RunRecord> RecordRuns(WorkerPool& pool, int rows, int minRunRows)
{
    std::mutex lock;
    std::vector<RunRecord> runs;
    pool.Run(rows, minRunRows, [&](int first, int end) {
        const std::lock_guard<std::mutex> guard(lock);
        runs.push_back({first, end, std::this_thread::get_id()});
    });
    std::sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) { return a.first < b.first; });
    return runs;
}

// The runs follow each other from row 0 to rows, each at least minRunRows
// long but the last.
void ExpectCover(const std::vector<RunRecord>& runs, int rows, int minRunRows, const std::string& what)
{
    ASSERT_FALSE(runs.empty()) << what;
    int next = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, next) << what << ", run " << i;
        if (i + 1 < runs.size()) {
            EXPECT_GE(runs[i].end - runs[i].first, minRunRows) << what << ", run " << i;
        }
        next = runs[i].end;
    }
    EXPECT_EQ(next, rows) << what;
}

TEST(WorkerPool, CountsTheCallingThread)
{
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}};
    for (const auto& [asked, count] : cases) EXPECT_EQ(WorkerPool(asked).GetThreadCount(), count) << asked;
}

TEST(WorkerPool, RunsCoverEveryRowOnce)
{
    struct Case {
        int threads;
        int rows;
        int minRunRows;
    };
    const Case cases[] = {
        {0, 10, 1},  {1, 10, 1},  {-2, 5, 3},    {4, 0, 8},    {4, 7, 8},     {4, 8, 8},  {4, 16, 8},
        {4, 512, 8}, {16, 100, 1}, {3, 1000, 7}, {8, 9, 1},    {15, 512, 8},  {2, 3, 1},  {6, 1 << 16, 128},
    };
    for (const Case& c : cases) {
        WorkerPool pool(c.threads);
        for (int call = 0; call < 3; ++call) {
            const std::string what = std::to_string(c.threads) + " threads, " + std::to_string(c.rows) + " rows by " +
                                     std::to_string(c.minRunRows) + ", call " + std::to_string(call);
            const std::vector<RunRecord> runs = RecordRuns(pool, c.rows, c.minRunRows);
            ExpectCover(runs, c.rows, c.minRunRows, what);
            // Too few rows for two threads: one run, on the calling thread.
            if (std::min(pool.GetThreadCount(), c.rows / c.minRunRows) < 2) {
                ASSERT_EQ(runs.size(), 1u) << what;
                EXPECT_EQ(runs[0].thread, std::this_thread::get_id()) << what;
            }
        }
    }
}

// Callers on several threads share one pool; each call covers its own rows.
TEST(WorkerPool, CallersFromSeveralThreadsTakeTurns)
{
    WorkerPool pool(4);
    const int callers = 4;
    const int calls = 20;
    std::vector<std::vector<int>> hits(callers);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&pool, &hits, c] {
            const int rows = 64 + 17 * c;
            hits[c].assign(rows, 0);
            for (int call = 0; call < calls; ++call) {
                pool.Run(rows, 2, [&hits, c](int first, int end) {
                    for (int row = first; row < end; ++row) ++hits[c][row];
                });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int c = 0; c < callers; ++c) {
        EXPECT_TRUE(std::all_of(hits[c].begin(), hits[c].end(), [](int n) { return n == calls; })) << "caller " << c;
    }
}

// Each task of a chain of layers needs a few tasks of the layer before: every
// task runs once, after the ones it needs, on a slot that no other thread
// holds at the same time, below the thread count and the slots allowed.
TEST(OrderedTasks, EachTaskOnceAfterTheTasksItNeeds)
{
    constexpr int LAYER = 12, LAYERS = 6, COUNT = LAYER * LAYERS;
    const auto needs = [](int task, const auto& need) {
        if (task < LAYER) return;
        const int before = task - LAYER;
        for (int k : {-1, 0, 1}) need(before - before % LAYER + (before % LAYER + k + LAYER) % LAYER);
    };
    for (int threads : {1, 2, 5, 8}) {
        WorkerPool pool(threads);
        Ostrel::Internal::OrderedTasks tasks(COUNT);
        for (int call = 0; call < 4; ++call) {
            // Every other call allows 3 slots alone.
            const int allowed = call % 2 == 0 ? threads : 3;
            std::vector<std::atomic<int>> done(COUNT), slotsInUse(threads);
            std::atomic<int> faults{0};
            tasks.Run(&pool, COUNT, needs, [&](int slot, int task) {
                if (slot < 0 || slot >= std::min(threads, allowed) || slotsInUse[slot].fetch_add(1) != 0) ++faults;
                needs(task, [&](int earlier) {
                    if (done[earlier].load() == 0) ++faults;
                });
                ++done[task];
                --slotsInUse[slot];
            }, allowed);
            const std::string what = std::to_string(threads) + " threads, " + std::to_string(allowed) +
                                     " slots allowed, call " + std::to_string(call);
            EXPECT_EQ(faults.load(), 0) << what;
            for (int task = 0; task < COUNT; ++task) EXPECT_EQ(done[task].load(), 1) << what << ", task " << task;
        }
    }
}

// Task 0 does not end until task 2 has run, and task 1 needs task 0: on two
// threads, the one that finds task 1 not ready takes task 2 (taking tasks
// strictly in order, both threads would wait for ever).
TEST(OrderedTasks, ThreadSkipsToAReadyTask)
{
    WorkerPool pool(2);
    Ostrel::Internal::OrderedTasks tasks(3);
    std::atomic<bool> twoDone{false};
    std::vector<int> order;
    std::mutex lock;
    tasks.Run(
        &pool, 3,
        [](int task, const auto& need) {
            if (task == 1) need(0);
        },
        [&](int, int task) {
            if (task == 0) {
                // Without a second thread, task 2 comes after this one.
                while (pool.GetThreadCount() > 1 && !twoDone.load()) std::this_thread::yield();
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                order.push_back(task);
            }
            // Only once task 2 is in the order may task 0 go on.
            if (task == 2) twoDone = true;
        });
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
}

// Band b of pass p needs bands b - 1, b and b + 1 (round the wrap) of every
// earlier pass: in the order every band comes once and after those, on
// textures of one band to many, as a small one's bands all lie near the wrap.
TEST(BandOrder, EachBandOnceAfterTheBandsItNeeds)
{
    const struct {
        int passes, bands;
    } cases[] = {{1, 1}, {2, 1}, {4, 1}, {5, 2}, {4, 3}, {2, 4}, {5, 9}, {5, 10}, {4, 17}, {2, 64}, {5, 256}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.passes) + " passes of " + std::to_string(c.bands) + " bands";
        Ostrel::Internal::BandOrder order(c.passes * c.bands);
        order.Arrange(c.passes, c.bands);
        std::vector<int> seen(c.passes * c.bands, 0);
        for (int position = 0; position < c.passes * c.bands; ++position) {
            const int pass = order.Pass(position), band = order.Band(position);
            ASSERT_TRUE(pass >= 0 && pass < c.passes && band >= 0 && band < c.bands) << what;
            EXPECT_EQ(order.Position(pass, band), position) << what;
            ++seen[pass * c.bands + band];
            for (int earlier = 0; earlier < pass; ++earlier) {
                for (int d = -1; d <= 1; ++d) {
                    const int needed = (band + d + c.bands) % c.bands;
                    EXPECT_LT(order.Position(earlier, needed), position)
                        << what << ": pass " << pass << " band " << band << " before pass " << earlier << " band "
                        << needed;
                }
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), c.passes * c.bands) << what;
    }
}

}  // namespace
