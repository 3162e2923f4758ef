/*
 * Turns work counted on many threads into rising fractions for the caller's function. The threads
 * add to one atomic count, but Count reports only from the constructing thread, so `reported` and
 * `reportedAt` need no lock. A false answer sets a flag that the other threads see at their next
 * count.
 */
#include "pvrtc/threading/Progress.h"

#include <algorithm>

namespace Ostrel {
namespace Internal {

namespace {

// The fraction reported before the end: 1 is for a complete encode only.
constexpr double LAST_BEFORE_END = 0.999;
// A rise that is reported whatever the time.
constexpr double REPORTED_STEP = 0.001;

}  // namespace

Progress::Progress(ProgressFunction function, void* context)
    : function(function), context(context), caller(std::this_thread::get_id())
{
}

bool Progress::Start()
{
    if (function == nullptr) return true;
    return Report(0);
}

void Progress::Plan(std::uint64_t units)
{
    // At least 1, because Count divides by it.
    total = std::max<std::uint64_t>(units, 1);
}

bool Progress::Report(double fraction)
{
    reported = fraction;
    reportedAt = std::chrono::steady_clock::now();
    if (!function(fraction, context)) cancelled.store(true, std::memory_order_relaxed);
    return !cancelled.load(std::memory_order_relaxed);
}

bool Progress::Count(std::uint64_t units)
{
    const std::uint64_t now = done.fetch_add(units, std::memory_order_relaxed) + units;
    if (cancelled.load(std::memory_order_relaxed)) return false;
    if (std::this_thread::get_id() != caller) return true;
    // Held between the last report and 0.999, so it cannot fall back, nor reach 1 before Finish.
    const double fraction =
        std::max(reported, std::min(LAST_BEFORE_END, static_cast<double>(now) / static_cast<double>(total)));
    if (fraction >= reported + REPORTED_STEP || std::chrono::steady_clock::now() - reportedAt >= REPORT_INTERVAL) {
        return Report(fraction);
    }
    return true;
}

void Progress::Finish()
{
    if (function != nullptr) function(1, context);
}

}  // namespace Internal
}  // namespace Ostrel
