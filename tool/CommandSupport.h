#pragma once

// What the commands (Commands.cpp, CompareCommand.cpp, InfoCommand.cpp)
// share.

#include <functional>
#include <string>

#include "Commands.h"
#include "Texture.h"

namespace PvrTool {

// Runs `work`, reporting what it throws on console.err as one failure line;
// the exit status.
int Guarded(Console& console, const std::function<void()>& work);

std::string SizeText(int width, int height);  // "512 x 256"

// "PVRTC 2 bpp RGBA, 512 x 256, cube map, 10 levels, 43808 bytes of data".
std::string Describe(const Texture& texture);

}  // namespace PvrTool
