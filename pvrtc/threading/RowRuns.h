#pragma once

// Internal to the codec: how the threaded passes share out their block rows.

#include <algorithm>

#include "pvrtc/WorkerPool.h"

namespace Ostrel {
namespace Internal {

// Block rows that a thread takes at least at a time in the colour passes,
// each run of rows also working out the two rows around it, and in the
// alpha-only encoders, whose rows take a tenth of the time or less: a thread must
// have more to do than it costs to start one.
constexpr int MIN_COLOR_RUN_ROWS = 8;
constexpr int MIN_ALPHA_RUN_ROWS = 128;

// Where a call's work runs: on a caller's pool, or on threads started for
// the call. Made from either argument of the public threaded overloads.
struct Threads {
    WorkerPool* pool;
    int count;

    Threads(int count) : pool(nullptr), count(count) {}          // NOLINT: either form is a choice
    Threads(WorkerPool& pool) : pool(&pool), count(0) {}         // NOLINT
};

// Runs work(firstRow, endRow) over the rows 0 to rows - 1 as
// WorkerPool::Run does: on the caller's pool when there is one, else with
// threadCount threads (at most one per minRunRows rows, the calling one
// among them) of a pool made for this call alone.
template <typename Work>
void ForRowRuns(int rows, WorkerPool* pool, int threadCount, int minRunRows, const Work& work)
{
    if (pool != nullptr) {
        pool->Run(rows, minRunRows, work);
        return;
    }
    const int threads = std::min(threadCount, rows / minRunRows);
    if (threads < 2) {
        work(0, rows);
        return;
    }
    WorkerPool own(threads);
    own.Run(rows, minRunRows, work);
}

// As ForRowRuns, but the calling thread first works rows 0 to callerRows - 1
// itself, before the other threads start on the rest: an encode that counts
// its progress then hears from its calling thread while work is left,
// however the threads are scheduled.
template <typename Work>
void ForRowRunsFromCaller(int rows, int callerRows, WorkerPool* pool, int threadCount, int minRunRows,
                          const Work& work)
{
    const int first = std::min(rows, callerRows);
    if (first > 0) work(0, first);
    if (first == rows) return;
    ForRowRuns(rows - first, pool, threadCount, minRunRows,
               [first, &work](int runFirst, int runEnd) { work(first + runFirst, first + runEnd); });
}

}  // namespace Internal
}  // namespace Ostrel
