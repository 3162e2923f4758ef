#pragma once

#include <vector>

#include "Picture.h"
#include "ReadSettings.h"

namespace PvrTool {

// True when the bytes start with a JPEG's start-of-image marker (FF D8 FF).
bool LooksLikeJpeg(const std::vector<unsigned char>& bytes);

// A baseline or progressive JPEG through libjpeg, as an opaque 8-bit RGB
// picture: grey and YCbCr files as libjpeg converts them, CMYK and YCCK
// ones (stored inverted, as such files are) multiplied out to RGB; turned
// upright by its Exif orientation unless !settings.applyExif, which keeps the
// rows as stored. `exifOrientation`, when given, receives the orientation
// applied (EXIF_ORIENTATION_UPRIGHT when the picture was not turned). Throws
// Failure (no file name) when the bytes are not a readable JPEG, a file cut
// short included, and before the picture is allocated when the header
// declares more pixels than settings.maxPixels or than its coded data holds
// (every 8 x 8 block of every component takes at least one bit).
Picture DecodeJpeg(const std::vector<unsigned char>& bytes, const ReadSettings& settings = {},
                   int* exifOrientation = nullptr);

}  // namespace PvrTool
