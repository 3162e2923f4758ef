#pragma once

#include <atomic>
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
    void WorkRuns(const Task& job, int rowCount, int minRunRows, int divisor);
    // Waits, for a while, until `value` differs from `unlike`; true if it did.
    static bool SpinWhile(const std::atomic<unsigned>& value, unsigned unlike);

    // A job is published by writing the fields below `open`, then setting
    // open and counting up `published`. Workers count themselves into
    // `joined` before they look at open, and read the fields only if it is
    // set; Run clears open when its rows are taken and waits for joined to
    // fall to 0 before the fields are written again.
    std::mutex turn;  // held by the Run in progress
    Task task = {nullptr, nullptr};
    int rows = 0;
    int minRows = 1;
    int runDivisor = 2;
    std::atomic<int> next{0};  // first row not yet taken
    std::atomic<bool> open{false};
    std::atomic<unsigned> joined{0};
    std::atomic<unsigned> published{0};
    std::atomic<bool> stopping{false};

    std::mutex lock;  // for the sleepers and the waiting caller
    std::condition_variable wake;  // published counted up
    std::condition_variable done;  // joined fell to 0
    int sleepers = 0;
    bool callerWaits = false;
    std::vector<std::thread> threads;
};

}  // namespace Ostrel
