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

// The faces of a cube map, stored in this order by every container: +X,
// -X, +Y, -Y, +Z, -Z.
constexpr int CUBE_FACES = 6;

// "+X", "-X", "+Y", "-Y", "+Z", "-Z".
std::string CubeFaceName(int face);

// A texture as the containers hold it: level 0 is width x height, each
// further level half the one above in each direction (at least 1), largest
// first. Both sides are powers of two from 1 to Ostrel::MAX_SIDE.
//
// Every level holds one image (a PVRTC texture of its own) for each face of
// each layer: a plain texture has one face and one layer, a cube map
// CUBE_FACES square faces, an array `layers` layers. A level's data holds
// its images layer by layer, each layer's faces in order, each image
// ImageBytes long: the order all three containers store them in.
struct Texture {
    Format format = Format::Rgb4Bpp;
    bool srgb = false;
    bool premultiplied = false;  // colours stored times alpha
    Orientation orientation;     // recorded in every container but raw data
    int width = 0;
    int height = 0;
    int faces = 1;       // 1, or CUBE_FACES for a cube map
    int layers = 1;      // at least 1
    bool array = false;  // an array texture (of `layers` layers, perhaps one)
    std::vector<std::vector<unsigned char>> levels;
};

bool IsCubeMap(const Texture& texture);

// faces x layers: the images of each level.
int ImageCount(const Texture& texture);

// Index of an image within its level.
int ImageIndex(const Texture& texture, int layer, int face);

// "cube map", "array of 3 layers", "cube map array of 2 layers", or ""
// for a plain 2D texture.
std::string ShapeName(const Texture& texture);

// Side of mip level `level` of a texture whose level 0 has side `side`.
int LevelSide(int side, int level);

// Number of levels in a full chain down to 1 x 1.
int FullChainLength(int width, int height);

// Bytes of one image of mip level `level`: Ostrel::DataSize, so a level
// smaller than 2 x 2 words is stored as that tile (itself repeated) and
// decodes back to its own size.
std::size_t ImageBytes(const Texture& texture, int level);

// Bytes of mip level `level`: ImageBytes for each of its images.
std::size_t LevelBytes(const Texture& texture, int level);

// The data of one image of a level the texture has.
const unsigned char* ImageData(const Texture& texture, int level, int layer, int face);

}  // namespace PvrTool
