#include "Texture.h"

#include <algorithm>

namespace PvrTool {

namespace {

// Smallest stored extent: 2 x 2 packets.
constexpr int MIN_PACKETS_PER_SIDE = 2;
constexpr int PACKET_HEIGHT = 4;
int PacketWidth(TextureFormat format) { return BitsPerPixel(format) == 2 ? 8 : 4; }

}  // namespace

int BitsPerPixel(TextureFormat format)
{
    return format == TextureFormat::PVRTC_2BPP_RGB || format == TextureFormat::PVRTC_2BPP_RGBA ? 2 : 4;
}

bool HasAlpha(TextureFormat format)
{
    return format == TextureFormat::PVRTC_2BPP_RGBA || format == TextureFormat::PVRTC_4BPP_RGBA;
}

std::string FormatName(TextureFormat format)
{
    return "PVRTC " + std::to_string(BitsPerPixel(format)) + " bpp " + (HasAlpha(format) ? "RGBA" : "RGB");
}

int LevelSide(int side, int level) { return std::max(1, side >> level); }

int FullChainLength(int width, int height)
{
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

Extent StoredExtent(TextureFormat format, int width, int height)
{
    return {std::max(width, MIN_PACKETS_PER_SIDE * PacketWidth(format)),
            std::max(height, MIN_PACKETS_PER_SIDE * PACKET_HEIGHT)};
}

std::size_t LevelByteCount(TextureFormat format, int width, int height)
{
    const Extent extent = StoredExtent(format, width, height);
    return static_cast<std::size_t>(extent.width) * static_cast<std::size_t>(extent.height) *
           static_cast<std::size_t>(BitsPerPixel(format)) / 8;
}

}  // namespace PvrTool
