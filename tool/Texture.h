#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"

namespace PvrTool {

// The four PVRTC version 1 formats, 2 and 4 bpp, RGB and RGBA, as the codec
// names them; the tool writes and reads all four.
using Ostrel::Format;

bool HasAlpha(Format format);
std::string FormatName(Format format);  // "PVRTC 4 bpp RGBA"

// Which way the stored texels run, as the containers record it: the first
// stored row is the picture's top row unless `bottomUp`, the first stored
// column its left column unless `rightToLeft`.
struct Orientation {
    bool bottomUp = false;
    bool rightToLeft = false;

    bool operator==(const Orientation& other) const
    {
        return bottomUp == other.bottomUp && rightToLeft == other.rightToLeft;
    }
    bool operator!=(const Orientation& other) const { return !(*this == other); }
};

// A texture as the containers hold it: level 0 is width x height, each
// further level half the one above in each direction (at least 1), largest
// first. Both sides are powers of two from 1 to Ostrel::MAX_SIDE.
struct Texture {
    Format format = Format::Rgb4Bpp;
    bool srgb = false;
    bool premultiplied = false;  // colours stored times alpha
    Orientation orientation;     // recorded in every container but raw data
    int width = 0;
    int height = 0;
    std::vector<std::vector<unsigned char>> levels;
};

// Side of mip level `level` of a texture whose level 0 has side `side`.
int LevelSide(int side, int level);

// Number of levels in a full chain down to 1 x 1.
int FullChainLength(int width, int height);

// Bytes of mip level `level`: Ostrel::DataSize, so a level smaller than
// 2 x 2 words is stored as that tile (itself repeated) and decodes back to
// its own size.
std::size_t LevelBytes(const Texture& texture, int level);

}  // namespace PvrTool
