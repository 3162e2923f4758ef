#pragma once

#include <string>

#include "Picture.h"
#include "Texture.h"

namespace PvrTool {

// What to encode the picture as. AUTO: RGBA when some pixel has alpha below
// 255, else RGB. ALPHA4 and ALPHA2 encode only the alpha channel, as
// modulation over transparent and opaque white (a 4 bpp or 2 bpp RGBA texture).
enum class EncodeFormat { AUTO, RGB, RGBA, ALPHA4, ALPHA2 };

// "auto", "rgb", "rgba", "alpha4", "alpha2".
bool ParseEncodeFormat(const std::string& name, EncodeFormat& format);

struct EncodeSettings {
    EncodeFormat format = EncodeFormat::AUTO;
    bool mipmaps = false;  // a full chain down to 1 x 1
    bool srgb = false;     // mark the texture sRGB and build its mip levels in linear light
    int threads = 1;       // the bytes do not depend on it
};

// Failure (no file name) unless width and height are one power of two from
// 1 to MAX_TEXTURE_SIDE, with a reason that states the size.
void RequireTextureSide(int width, int height);

// The texture of a picture whose first row is the texture's first row.
Texture EncodeTexture(const Picture& picture, const EncodeSettings& settings);

// Decodes mip level `level` to a picture of that level's size (with alpha
// for RGBA formats). Failure for 2 bpp formats, sizes the codec does not
// take, or a level the texture lacks.
Picture DecodeTextureLevel(const Texture& texture, int level, int threads);

}  // namespace PvrTool
