#pragma once

#include <vector>

#include "Picture.h"

namespace PvrTool {

// True when the bytes start with the PNG signature.
bool LooksLikePng(const std::vector<unsigned char>& bytes);

// Any PNG libpng can convert (grey, palette, 16-bit, with or without alpha,
// interlaced), as 8-bit channels holding the stored values: 16-bit values are
// scaled to 8 bits, and no gamma conversion takes place whatever gamma the
// file declares. Throws Failure (no file name) when the bytes are not a
// readable PNG.
Picture DecodePng(const std::vector<unsigned char>& bytes);

// An 8-bit RGB or RGBA PNG, by the picture's hasAlpha.
std::vector<unsigned char> EncodePng(const Picture& picture);

}  // namespace PvrTool
