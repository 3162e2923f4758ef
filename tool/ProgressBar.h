#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace PvrTool {

// The encode's progress line on a terminal's standard error, redrawn in
// place: "pvrtc: [=========>                    ]  31%", followed in a
// batch by "  3 of 10 done". Drawn only after SHOW_AFTER (a batch's from
// the start), redrawn at most every REDRAW_INTERVAL.
constexpr std::chrono::milliseconds PROGRESS_SHOW_AFTER{1000};
constexpr std::chrono::milliseconds PROGRESS_REDRAW_INTERVAL{100};
constexpr int PROGRESS_BAR_WIDTH = 30;

// The line for a fraction (0 to 1) of the whole run, `done` of `total`
// inputs finished (shown when total > 1), without the carriage return.
std::string ProgressLine(double fraction, std::size_t done, std::size_t total);

// Goes back to the line's start and clears it.
constexpr const char* PROGRESS_ERASE = "\r\033[K";

}  // namespace PvrTool
