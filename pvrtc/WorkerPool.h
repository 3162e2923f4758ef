#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Ostrel {

// Threads that the threaded encoders and decoders share out block rows to,
// started once and kept waiting between calls (spinning for a moment, then
// asleep): give one pool to many calls and they no longer pay for starting
// and joining threads each time. The caller owns the pool; the codec keeps
// no threads of its own.
//
//     Ostrel::WorkerPool pool(8);
//     for (...) Ostrel::PvrTcEncoder::EncodeRgb4Bpp(data, bitmap, pool);
//
// A pool of threadCount threads starts threadCount - 1 of them: the thread
// that calls Run is the last one. Calls from several threads at once take
// their turn; a work function must not call Run on its own pool.
class WorkerPool {
public:
    // threadCount < 2 starts none: Run works on the calling thread. If a
    // thread cannot be started, the pool has fewer.
    explicit WorkerPool(int threadCount);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The started threads and the calling one.
    int GetThreadCount() const { return static_cast<int>(threads.size()) + 1; }

    // Runs work(firstRow, endRow) on consecutive runs of rows that together
    // cover the rows 0 to rows - 1 once, and returns when all are done. Up to
    // GetThreadCount() threads (at most one per minRunRows rows) each take
    // the next run until none is left: runs shrink as the rows run out (each
    // a 2 * threads-th of what is left, at least minRunRows), so that a
    // thread that starts late or is slowed down leaves the rest to the
    // others. work must not throw: the program terminates if it does.
    template <typename Work>
    void Run(int rows, int minRunRows, const Work& work)
    {
        const Task task = {&Call<Work>, &work};
        Run(rows, minRunRows, task);
    }

private:
    struct Task {
        void (*call)(const void* function, int firstRow, int endRow);
        const void* function;
    };

    template <typename Work>
    static void Call(const void* function, int firstRow, int endRow) noexcept
    {
        (*static_cast<const Work*>(function))(firstRow, endRow);
    }

    void Run(int rows, int minRunRows, const Task& task);
    void Serve();
    // Takes runs of the open job and works them until no rows are left.
    void WorkRuns();
    // Waits, for a while, until `value` differs from `unlike`; true if it did.
    static bool SpinWhile(const std::atomic<unsigned>& value, unsigned unlike);

    // A job is published by closing the claim word under a new generation,
    // writing the fields below it, opening the claim word at row 0 and
    // counting up `published`. A thread takes rows by moving the claim word
    // on within the generation it read the fields under, and counts the rows
    // it has worked into `finished`; Run returns when all are, without
    // waiting for threads that took none.
    std::mutex turn;  // held by the Run in progress
    std::atomic<void (*)(const void*, int, int)> taskCall{nullptr};
    std::atomic<const void*> taskFunction{nullptr};
    std::atomic<int> rows{0};
    std::atomic<int> minRows{1};
    std::atomic<int> runDivisor{2};
    std::atomic<std::uint64_t> claim{0xFFFFFFFFu};  // generation << 32 | first row not yet taken
    std::atomic<int> finished{0};                   // rows worked
    std::atomic<unsigned> published{0};
    std::atomic<bool> stopping{false};

    std::mutex lock;  // for the sleepers and the waiting caller
    std::condition_variable wake;  // published counted up
    std::condition_variable done;  // finished reached the job's rows
    int sleepers = 0;
    bool callerWaits = false;
    std::vector<std::thread> threads;
};

}  // namespace Ostrel
