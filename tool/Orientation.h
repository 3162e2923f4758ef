#pragma once

#include <string>

#include "Picture.h"
#include "Texture.h"

namespace PvrTool {

// A level decoded as stored, turned the way its texture's orientation says
// the picture runs: rows flipped when they are stored bottom up, columns
// mirrored when stored right to left.
void TurnUpright(Picture& picture, Orientation orientation);

// "first row at the top, first column at the left".
std::string OrientationText(Orientation orientation);

}  // namespace PvrTool
