#pragma once

#include "Commands.h"

namespace PvrTool {

// The whole command line: parses argv (CLI11), runs the command and returns
// its Exit status. Help and version go to console.out.
int RunTool(int argc, const char* const* argv, Console& console);

}  // namespace PvrTool
