#pragma once

#include <vector>

#include "Picture.h"
#include "ReadSettings.h"

namespace PvrTool {

// A TGA file through the project's TGA codec, turned top row first
// (a bottom-left file stores the bottom row first). Failure without a file
// name when the bytes are not a TGA the codec reads, or (before the picture
// is allocated) when the header declares more pixels than the file holds or
// than settings.maxPixels.
Picture DecodeTga(const std::vector<unsigned char>& bytes, const ReadSettings& settings = {});

// An uncompressed 24- or 32-bit (by hasAlpha) bottom-left TGA file.
std::vector<unsigned char> EncodeTga(const Picture& picture);

}  // namespace PvrTool
