// The one-line failure and warning texts of every command (declared in
// Commands.h), on their own so that the web page's module, which has no
// commands, words its failures the same way.
#include <string>

#include "Commands.h"

namespace PvrTool {

std::string FailureLine(const Failure& failure)
{
    return "pvrtc: error: " + (failure.file.empty() ? std::string() : failure.file + ": ") + failure.what();
}

std::string WarningLine(const Failure& warning)
{
    return "pvrtc: warning: " + (warning.file.empty() ? std::string() : warning.file + ": ") + warning.what();
}

}  // namespace PvrTool
