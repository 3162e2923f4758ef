#pragma once

// Internal to the codec: tasks handed out to a pool's threads in a fixed
// order, each started once the earlier tasks it depends on are done, in
// place of a wait for every thread between groups of tasks; a thread whose
// next task in order is not ready takes the first later one that is. The order and
// the dependencies are the caller's and fixed by the work's shape: each task
// reads what its dependencies wrote and nothing that a task not ordered
// against it writes, so the results do not depend on the threads or on when
// each task ran.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>

#include "pvrtc/WorkerPool.h"

namespace Ostrel {
namespace Internal {

class OrderedTasks {
public:
    // Room for up to `capacity` tasks a run (allocated here, not in Run).
    explicit OrderedTasks(int capacity) : state(new std::atomic<std::uint8_t>[capacity]) {}

    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // Runs work(slot, task) for tasks 0 to count - 1 (count <= capacity):
    // each thread of the pool (the calling one among them; all tasks in
    // order on the calling thread without a pool) takes the first task in
    // order that is not yet taken and whose dependencies are done, and does
    // it; dependencies(task, need) calls need(earlier) for each earlier task
    // that the task reads the results of. A thread held up in a task (or
    // descheduled) so holds back only the tasks that need it, not every
    // task after it. `slot` is the same for every task a thread does in this
    // run, and differs between threads at work at once: below the pool's
    // thread count, below count and below maxSlots. Returns when every task
    // is done.
    template <typename Dependencies, typename Work>
    void Run(WorkerPool* pool, int count, const Dependencies& dependencies, const Work& work,
             int maxSlots = std::numeric_limits<int>::max())
    {
        if (pool == nullptr || pool->GetThreadCount() < 2 || count < 2) {
            for (int task = 0; task < count; ++task) work(0, task);
            return;
        }
        for (int task = 0; task < count; ++task) state[task].store(FREE, std::memory_order_relaxed);
        // Every task below `lowest` is taken (a hint: it may lag behind).
        std::atomic<int> lowest{0};
        const auto ready = [this, &dependencies](int task) {
            bool done = true;
            dependencies(task, [this, &done](int earlier) {
                if (state[earlier].load(std::memory_order_acquire) != DONE) done = false;
            });
            return done;
        };
        // The next task to do, or -1 once every task is taken. The first
        // free task is always taken in the end: every task before it, and so
        // every one it needs, is under way.
        const auto claim = [this, count, &lowest, &ready]() {
            for (unsigned round = 1;; ++round) {
                int first = lowest.load(std::memory_order_relaxed);
                while (first < count && state[first].load(std::memory_order_relaxed) != FREE) ++first;
                if (first >= count) return -1;
                lowest.store(first, std::memory_order_relaxed);
                for (int task = first; task < count; ++task) {
                    if (state[task].load(std::memory_order_relaxed) != FREE || !ready(task)) continue;
                    std::uint8_t expected = FREE;
                    if (state[task].compare_exchange_strong(expected, TAKEN, std::memory_order_acq_rel)) return task;
                }
                if (round % 64 == 0) {
                    std::this_thread::yield();
                } else {
                    Pause();
                }
            }
        };
        // One run of the pool for each thread: a slot each.
        pool->Run(std::min({pool->GetThreadCount(), count, maxSlots}), 1, [&](int firstSlot, int endSlot) {
            for (int slot = firstSlot; slot < endSlot; ++slot) {
                for (int task = claim(); task >= 0; task = claim()) {
                    work(slot, task);
                    state[task].store(DONE, std::memory_order_release);
                }
            }
        });
    }

private:
    static constexpr std::uint8_t FREE = 0, TAKEN = 1, DONE = 2;

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    std::unique_ptr<std::atomic<std::uint8_t>[]> state;
};

}  // namespace Internal
}  // namespace Ostrel
