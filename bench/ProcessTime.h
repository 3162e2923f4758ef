#pragma once

// Processor time of the whole benchmark program so far (every thread, user
// and system), for the cases that weigh what threads cost.

#include <sys/resource.h>

namespace Bench {

inline double ProcessSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace Bench
