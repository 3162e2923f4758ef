#pragma once

#include <vector>

namespace ToolTest {

// A JPEG made by libjpeg itself: `components` 1 (grey), 3 (RGB, stored as
// YCbCr) or 4 (CMYK, stored as given, which such files hold inverted, with
// libjpeg's Adobe marker); `samples` row after row, `components` a pixel.
std::vector<unsigned char> MakeJpeg(int width, int height, int components, const std::vector<unsigned char>& samples,
                                    int quality = 100, bool progressive = false);

// `jpeg` with the width and height of its frame header (baseline or
// progressive) set: a picture whose header declares more than its data holds.
std::vector<unsigned char> WithJpegSize(std::vector<unsigned char> jpeg, int width, int height);

// `jpeg` with an Exif segment right after its start-of-image marker whose
// first image directory holds the orientation tag alone (big-endian when
// `motorola`).
std::vector<unsigned char> WithExifOrientation(const std::vector<unsigned char>& jpeg, int orientation, bool motorola);

}  // namespace ToolTest
