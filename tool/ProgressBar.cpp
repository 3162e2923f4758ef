/*
 * Builds the text of the progress line from a fraction and two counts; it draws nothing and keeps
 * no state between calls.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace PvrTool {

std::string ProgressLine(double fraction, std::size_t done, std::size_t total)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(std::floor(fraction * PROGRESS_BAR_WIDTH));
    std::string bar(static_cast<std::size_t>(filled), '=');
    if (filled < PROGRESS_BAR_WIDTH) bar += '>';
    bar.resize(PROGRESS_BAR_WIDTH, ' ');
    const int percent = static_cast<int>(std::floor(fraction * 100));
    std::string percentText = std::to_string(percent) + "%";
    // The clamp above keeps the text at four characters or fewer ("100%"), so the unsigned
    // subtraction cannot wrap.
    percentText.insert(0, 4 - percentText.size(), ' ');
    std::string line = "pvrtc: [" + bar + "] " + percentText;
    if (total > 1) line += "  " + std::to_string(done) + " of " + std::to_string(total) + " done";
    return line;
}

}  // namespace PvrTool
