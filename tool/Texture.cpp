#include "Texture.h"

#include <algorithm>

namespace PvrTool {

bool HasAlpha(Format format) { return format == Format::Rgba2Bpp || format == Format::Rgba4Bpp; }

std::string FormatName(Format format)
{
    return "PVRTC " + std::to_string(Ostrel::BitsPerPixel(format)) + " bpp " + (HasAlpha(format) ? "RGBA" : "RGB");
}

int LevelSide(int side, int level) { return std::max(1, side >> level); }

int FullChainLength(int width, int height)
{
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

std::size_t LevelBytes(const Texture& texture, int level)
{
    return Ostrel::DataSize(texture.format, LevelSide(texture.width, level), LevelSide(texture.height, level));
}

}  // namespace PvrTool
