/*
 * Computes names, sizes and offsets for a texture from its fields, without changing it. The byte
 * counts build on one another: LevelSide gives an image's sides, ImageBytes its size, LevelBytes
 * the whole level's, and ImageData multiplies the image size by ImageIndex to find one image.
 */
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
    // The longer side decides: 8 x 2 goes 8, 4, 2, 1, so 4 levels, the shorter side staying at 1.
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

std::string CubeFaceName(int face)
{
    static const char* const NAMES[CUBE_FACES] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    return face >= 0 && face < CUBE_FACES ? NAMES[face] : "face " + std::to_string(face);
}

bool IsCubeMap(const Texture& texture) { return texture.faces == CUBE_FACES; }

int ImageCount(const Texture& texture) { return texture.faces * texture.layers; }

// Faces vary fastest: layer 2, face 3 of a cube map array is image 15.
int ImageIndex(const Texture& texture, int layer, int face) { return layer * texture.faces + face; }

std::string ShapeName(const Texture& texture)
{
    const std::string layers = std::to_string(texture.layers) + (texture.layers == 1 ? " layer" : " layers");
    if (texture.array) return (IsCubeMap(texture) ? "cube map array of " : "array of ") + layers;
    return IsCubeMap(texture) ? "cube map" : "";
}

std::size_t ImageBytes(const Texture& texture, int level)
{
    return Ostrel::DataSize(texture.format, LevelSide(texture.width, level), LevelSide(texture.height, level));
}

std::size_t LevelBytes(const Texture& texture, int level)
{
    return ImageBytes(texture, level) * static_cast<std::size_t>(ImageCount(texture));
}

// The pointer looks into the texture's own vector, so it lasts only until that level's data is
// reallocated or destroyed.
const unsigned char* ImageData(const Texture& texture, int level, int layer, int face)
{
    return texture.levels[static_cast<std::size_t>(level)].data() +
           ImageBytes(texture, level) * static_cast<std::size_t>(ImageIndex(texture, layer, face));
}

}  // namespace PvrTool
