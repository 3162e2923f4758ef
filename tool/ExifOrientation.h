#pragma once

#include <cstddef>
#include <string>

#include "Picture.h"

namespace PvrTool {

// Exif orientations, as the tag stores them: how the stored rows are to be
// turned to show the picture as it was taken.
constexpr int EXIF_ORIENTATION_UPRIGHT = 1;  // the stored rows as they are
constexpr int EXIF_ORIENTATION_LAST = 8;

// The orientation tag of the first image directory of an Exif segment (a
// JPEG's APP1 data, from "Exif\0\0" on); EXIF_ORIENTATION_UPRIGHT when the
// segment is not Exif, holds no orientation or an orientation outside 1 to 8.
int ExifOrientationOf(const unsigned char* segment, std::size_t size);

// Turns the stored picture upright as picture viewers do for `orientation`
// (1 to 8): 2 mirrors it left to right, 3 turns it half round, 4 flips it top
// to bottom, 5 turns it over its leading diagonal, 6 rotates it 90 degrees
// clockwise, 7 turns it over its other diagonal, 8 rotates it 90 degrees
// anticlockwise. 5 to 8 swap width and height; a square picture is turned
// in place, any other into a new one.
void ApplyExifOrientation(Picture& picture, int orientation);

// What ApplyExifOrientation does, such as "rotated 90 degrees clockwise".
std::string ExifOrientationText(int orientation);

}  // namespace PvrTool
