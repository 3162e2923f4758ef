#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Picture.h"

namespace PvrTool {

// The six faces of a cube map laid out in one picture, told apart by its
// shape:
// - STRIP, 6 : 1, the faces side by side in their order +X, -X, +Y, -Y, +Z, -Z;
// - CROSS, 4 : 3, a horizontal cross: +Y above, -X, +Z, +X, -Z across the
//   middle row, -Y below; the other six cells are empty.
enum class CubeLayout { STRIP, CROSS };

std::string CubeLayoutName(CubeLayout layout);  // "strip", "cross"

// The layout of a width x height picture, if its shape is one.
std::optional<CubeLayout> CubeLayoutOf(int width, int height);

// The six faces of a picture laid out as `layout`, in their order.
std::vector<Picture> SplitCubeLayout(const Picture& picture, CubeLayout layout);

// Six square faces of one size laid out as `layout`; the empty cells of a
// cross are black, transparent when the faces have alpha.
Picture JoinCubeLayout(const std::vector<Picture>& faces, CubeLayout layout);

}  // namespace PvrTool
