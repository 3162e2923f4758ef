#pragma once

// Internal to the codec: tasks handed out to a pool's threads in a fixed
// order, each started once the earlier tasks it depends on are done, in
// place of a wait for every thread between groups of tasks. The order and
// the dependencies are the caller's and fixed by the work's shape: each task
// reads what its dependencies wrote and nothing that a task not ordered
// against it writes, so the results do not depend on the threads or on when
// each task ran.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "pvrtc/WorkerPool.h"

namespace Ostrel {
namespace Internal {

class OrderedTasks {
public:
    // Room for up to `capacity` tasks a run (allocated here, not in Run).
    explicit OrderedTasks(int capacity) : done(new std::atomic<std::uint8_t>[capacity]) {}

    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // Runs work(slot, task) for tasks 0 to count - 1 (count <= capacity):
    // each thread of the pool (the calling one among them; all tasks on the
    // calling thread without a pool) takes the next task in order, calls
    // dependencies(task, wait), which calls wait(earlier) for each earlier
    // task it needs done, and then does it. `slot` is the same for every task
    // a thread does in this run, and differs between threads at work at once:
    // below the pool's thread count and below count. Returns when every
    // task is done.
    template <typename Dependencies, typename Work>
    void Run(WorkerPool* pool, int count, const Dependencies& dependencies, const Work& work)
    {
        if (pool == nullptr || pool->GetThreadCount() < 2 || count < 2) {
            for (int task = 0; task < count; ++task) work(0, task);
            return;
        }
        for (int task = 0; task < count; ++task) done[task].store(0, std::memory_order_relaxed);
        std::atomic<int> next{0};
        const auto wait = [this](int task) {
            for (unsigned i = 1; done[task].load(std::memory_order_acquire) == 0; ++i) {
                if (i % 256 == 0) {
                    std::this_thread::yield();
                } else {
                    Pause();
                }
            }
        };
        // One run of the pool for each thread: a slot each, and the tasks
        // taken one at a time from `next`.
        pool->Run(std::min(pool->GetThreadCount(), count), 1, [&](int firstSlot, int endSlot) {
            for (int slot = firstSlot; slot < endSlot; ++slot) {
                for (int task = next.fetch_add(1, std::memory_order_relaxed); task < count;
                     task = next.fetch_add(1, std::memory_order_relaxed)) {
                    dependencies(task, wait);
                    work(slot, task);
                    done[task].store(1, std::memory_order_release);
                }
            }
        });
    }

private:
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    std::unique_ptr<std::atomic<std::uint8_t>[]> done;
};

}  // namespace Internal
}  // namespace Ostrel
