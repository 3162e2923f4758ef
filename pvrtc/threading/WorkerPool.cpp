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

// The claim word: the job's generation in the high half, the first row not
// yet taken in the low half (CLOSED while a job's fields are written).
namespace {
constexpr std::uint64_t CLOSED = 0xFFFFFFFFu;
inline std::uint64_t Generation(std::uint64_t claim) { return claim >> 32; }
inline int NextRow(std::uint64_t claim) { return static_cast<int>(claim & 0xFFFFFFFFu); }
}  // namespace

void WorkerPool::WorkRuns()
{
    std::uint64_t seen = claim.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & 0xFFFFFFFFu) == CLOSED) return;
        // The fields are this generation's while the claim word still holds
        // it: a job's fields are written only after its generation is
        // closed, so a claim made on fields read too late fails.
        const Task job = {taskCall.load(std::memory_order_relaxed), taskFunction.load(std::memory_order_relaxed)};
        const int rowCount = rows.load(std::memory_order_relaxed);
        const int least = minRows.load(std::memory_order_relaxed);
        const int divisor = runDivisor.load(std::memory_order_relaxed);
        const int first = NextRow(seen);
        if (first >= rowCount) return;
        const int end = std::min(rowCount, first + std::max(least, (rowCount - first) / divisor));
        const std::uint64_t taken = (seen & ~std::uint64_t{0xFFFFFFFFu}) | static_cast<std::uint64_t>(end);
        if (!claim.compare_exchange_weak(seen, taken, std::memory_order_acquire, std::memory_order_acquire)) continue;
        job.call(job.function, first, end);
        const int count = end - first;
        if (finished.fetch_add(count, std::memory_order_acq_rel) + count == rowCount) {
            const std::lock_guard<std::mutex> guard(lock);
            if (callerWaits) done.notify_one();
        }
        seen = claim.load(std::memory_order_acquire);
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
    // Closed first under a new generation, so that no thread still looking
    // at the last job's fields can claim rows of this one; then the fields,
    // then the rows opened.
    const std::uint64_t generation = Generation(claim.load(std::memory_order_relaxed)) + 1;
    claim.store(generation << 32 | CLOSED, std::memory_order_seq_cst);
    taskCall.store(job.call, std::memory_order_relaxed);
    taskFunction.store(job.function, std::memory_order_relaxed);
    rows.store(rowCount, std::memory_order_relaxed);
    minRows.store(minRunRows, std::memory_order_relaxed);
    runDivisor.store(2 * count, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    claim.store(generation << 32, std::memory_order_release);
    bool anyAsleep;
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++published;
        anyAsleep = sleepers > 0;
    }
    if (anyAsleep) wake.notify_all();

    WorkRuns();

    // The others may still be at their last runs, which use the caller's
    // data; a thread that has taken no run is not waited for.
    if (finished.load(std::memory_order_acquire) != rowCount) {
        const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
        for (unsigned i = 1; finished.load(std::memory_order_acquire) != rowCount; ++i) {
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) {
                std::unique_lock<std::mutex> guard(lock);
                callerWaits = true;
                done.wait(guard, [this, rowCount] { return finished.load(std::memory_order_acquire) == rowCount; });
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
        WorkRuns();
    }
}

}  // namespace Ostrel
