#include "pvrtc/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace Ostrel {

namespace {

// How long an idle thread keeps looking for the next job before it sleeps:
// waking a sleeping thread takes tens of microseconds, more than the gap
// between calls that follow each other.
constexpr std::chrono::microseconds SPIN_TIME(300);

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int threadCount)
{
    if (threadCount < 2) return;
    threads.reserve(threadCount - 1);
    for (int t = 1; t < threadCount; ++t) {
        try {
            threads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool()
{
    stopping = true;
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++published;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

bool WorkerPool::SpinWhile(const std::atomic<unsigned>& value, unsigned unlike)
{
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (unsigned i = 1;; ++i) {
        if (value.load(std::memory_order_acquire) != unlike) return true;
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
        Pause();
    }
}

void WorkerPool::WorkRuns(const Task& job, int rowCount, int minRunRows, int divisor)
{
    int first = next.load(std::memory_order_relaxed);
    for (;;) {
        if (first >= rowCount) return;
        const int end = std::min(rowCount, first + std::max(minRunRows, (rowCount - first) / divisor));
        if (next.compare_exchange_weak(first, end, std::memory_order_relaxed)) {
            job.call(job.function, first, end);
            first = next.load(std::memory_order_relaxed);
        }
    }
}

void WorkerPool::Run(int rowCount, int minRunRows, const Task& job)
{
    const int count = std::min(GetThreadCount(), rowCount / std::max(1, minRunRows));
    if (count < 2) {
        job.call(job.function, 0, rowCount);
        return;
    }
    const std::lock_guard<std::mutex> myTurn(turn);
    task = job;
    rows = rowCount;
    minRows = minRunRows;
    runDivisor = 2 * count;
    next.store(0, std::memory_order_relaxed);
    open = true;
    bool anyAsleep;
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++published;
        anyAsleep = sleepers > 0;
    }
    if (anyAsleep) wake.notify_all();

    WorkRuns(job, rowCount, minRunRows, runDivisor);

    // The others may still be at their last runs, which use the caller's data.
    open = false;
    if (joined != 0) {
        const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
        for (unsigned i = 1; joined != 0; ++i) {
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
                std::unique_lock<std::mutex> guard(lock);
                callerWaits = true;
                done.wait(guard, [this] { return joined == 0; });
                callerWaits = false;
                break;
            }
            Pause();
        }
    }
}

void WorkerPool::Serve()
{
    unsigned seen = 0;
    for (;;) {
        if (!SpinWhile(published, seen)) {
            std::unique_lock<std::mutex> guard(lock);
            ++sleepers;
            wake.wait(guard, [this, seen] { return published != seen; });
            --sleepers;
        }
        seen = published;
        if (stopping) return;
        ++joined;
        if (open) WorkRuns(task, rows, minRows, runDivisor);
        if (--joined == 0) {
            const std::lock_guard<std::mutex> guard(lock);
            if (callerWaits) done.notify_one();
        }
    }
}

}  // namespace Ostrel
