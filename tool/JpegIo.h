#pragma once

#include <vector>

#include "Picture.h"

namespace PvrTool {

// True when the bytes start with a JPEG's start-of-image marker (FF D8 FF).
bool LooksLikeJpeg(const std::vector<unsigned char>& bytes);

// A baseline or progressive JPEG through libjpeg, as an opaque 8-bit RGB
// picture: grey and YCbCr files as libjpeg converts them, CMYK and YCCK
// ones (stored inverted, as such files are) multiplied out to RGB; rows as
// stored (an Exif orientation is not applied). Throws Failure (no file name)
// when the bytes are not a readable JPEG, a file cut short included.
Picture DecodeJpeg(const std::vector<unsigned char>& bytes);

}  // namespace PvrTool
