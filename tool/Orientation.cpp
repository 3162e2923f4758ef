/*
 * Reorders a decoded picture's pixels in place to undo a flipped or mirrored storage order, and
 * puts an orientation into words.
 */
#include "Orientation.h"

#include <algorithm>

namespace PvrTool {

void TurnUpright(Picture& picture, Orientation orientation)
{
    if (orientation.bottomUp) FlipRows(picture);
    // With both flags set the result is a half turn, whichever step comes first.
    if (orientation.rightToLeft) {
        for (int y = 0; y < picture.height; ++y) {
            Pixel* row = &picture.At(0, y);
            std::reverse(row, row + picture.width);
        }
    }
}

std::string OrientationText(Orientation orientation)
{
    return std::string("first row at the ") + (orientation.bottomUp ? "bottom" : "top") + ", first column at the " +
           (orientation.rightToLeft ? "right" : "left");
}

}  // namespace PvrTool
