#pragma once

// Internal to the codec: one encode's progress. Any thread counts the work
// it has done; the thread that called the encode reports the fraction to
// the caller's progress function and hears whether to go on; every thread
// sees a cancel at its next count. Without a progress function every call
// here does nothing, so the encoders call it unconditionally.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "pvrtc/CodecTypes.h"

namespace Ostrel {
namespace Internal {

class Progress {
public:
    // Made on the calling thread; `function` may be null.
    Progress(ProgressFunction function, void* context);

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Active() const { return function != nullptr; }

    // Reports 0; false when the caller cancels at once.
    bool Start();

    // The units of work the encode will count in all (before the first Advance).
    void Plan(std::uint64_t total);

    // Counts `units` of work done, on any thread. On the calling thread,
    // reports the fraction when it has risen by a thousandth since the last
    // report or REPORT_INTERVAL has passed. False once the encode is
    // cancelled: the work stops where it stands.
    bool Advance(std::uint64_t units)
    {
        if (function == nullptr) return true;
        return Count(units);
    }

    // Work planned as a row of steps, each of a share of the units: the
    // next step takes `units` of them; CountInStep counts units of it, on
    // any thread, never beyond the step's own (a step that does more than
    // it planned stands still at its end); EndStep counts what it has left.
    // On the calling thread between steps only.
    void BeginStep(std::uint64_t units)
    {
        stepUnits = units;
        stepCounted.store(0, std::memory_order_relaxed);
    }
    std::uint64_t StepUnits() const { return stepUnits; }
    bool CountInStep(std::uint64_t units)
    {
        if (function == nullptr) return true;
        const std::uint64_t before = stepCounted.fetch_add(units, std::memory_order_relaxed);
        return Count(before >= stepUnits ? 0 : std::min(units, stepUnits - before));
    }
    void EndStep()
    {
        if (function == nullptr) return;
        const std::uint64_t counted = stepCounted.load(std::memory_order_relaxed);
        Count(counted >= stepUnits ? 0 : stepUnits - counted);
    }

    bool Cancelled() const { return function != nullptr && cancelled.load(std::memory_order_relaxed); }

    // Reports 1, once the output is written (whatever the answer: the
    // encode is complete).
    void Finish();

    // At most this long between reports while the calling thread works.
    static constexpr std::chrono::milliseconds REPORT_INTERVAL{100};

private:
    bool Count(std::uint64_t units);
    bool Report(double fraction);

    const ProgressFunction function;
    void* const context;
    const std::thread::id caller;
    std::uint64_t total = 1;
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> cancelled{false};
    std::uint64_t stepUnits = 0;
    std::atomic<std::uint64_t> stepCounted{0};
    // The calling thread's alone.
    double reported = 0;
    std::chrono::steady_clock::time_point reportedAt;
};

}  // namespace Internal
}  // namespace Ostrel
