#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace PvrTool {

// PVRTC version 1 formats a container can name. The tool writes the 4 bpp
// ones and 2 bpp RGBA (alpha-only pictures); all four can be read.
enum class TextureFormat { PVRTC_2BPP_RGB, PVRTC_2BPP_RGBA, PVRTC_4BPP_RGB, PVRTC_4BPP_RGBA };

int BitsPerPixel(TextureFormat format);
bool HasAlpha(TextureFormat format);
std::string FormatName(TextureFormat format);  // "PVRTC 4 bpp RGBA"

// A texture as the containers hold it: level 0 is width x height, each
// further level half the one above (at least 1), largest first.
struct Texture {
    TextureFormat format = TextureFormat::PVRTC_4BPP_RGB;
    bool srgb = false;
    bool premultiplied = false;
    int width = 0;
    int height = 0;
    std::vector<std::vector<unsigned char>> levels;
};

// Side of mip level `level` of a texture whose level 0 has side `side`.
int LevelSide(int side, int level);

// Number of levels in a full chain down to 1 x 1.
int FullChainLength(int width, int height);

// The pixels a level's data covers. PVRTC hardware needs at least 2 x 2
// packets per level: 8 x 8 pixels at 4 bpp, 16 x 8 at 2 bpp (a 2 bpp packet
// spans 8 x 4 pixels). A smaller level is stored as itself repeated to fill
// that extent, which decodes to the same picture since decoding wraps around.
struct Extent {
    int width;
    int height;
};
Extent StoredExtent(TextureFormat format, int width, int height);

// Bytes of one level of that size.
std::size_t LevelByteCount(TextureFormat format, int width, int height);

// Largest side the codec handles.
constexpr int MAX_TEXTURE_SIDE = 32768;

}  // namespace PvrTool
