/*
 * Cuts one picture that holds six cube map faces into separate pictures and puts six faces back
 * into one, copying a row of pixels at a time. Recognising a layout by size, splitting and joining
 * all read the same table of grids, so where a face sits is written down once. The side of a face
 * comes from the picture's width when splitting and from the first face when joining.
 */
#include "CubeLayout.h"

#include <algorithm>
#include <iterator>

#include "Texture.h"

namespace PvrTool {

namespace {

struct Cell {
    int column;
    int row;
};

struct LayoutShape {
    CubeLayout layout;
    const char* name;
    int columns;
    int rows;
    Cell cells[CUBE_FACES];  // of each face, in the faces' order
};

constexpr LayoutShape LAYOUTS[] = {
    {CubeLayout::STRIP, "strip", 6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    // +X, -X, +Y, -Y, +Z, -Z.
    {CubeLayout::CROSS, "cross", 4, 3, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}}},
};

const LayoutShape& ShapeOf(CubeLayout layout)
{
    // The search result is dereferenced as it is, so a new CubeLayout value needs a row in LAYOUTS
    // too.
    return *std::find_if(std::begin(LAYOUTS), std::end(LAYOUTS),
                         [&](const LayoutShape& shape) { return shape.layout == layout; });
}

}  // namespace

std::string CubeLayoutName(CubeLayout layout) { return ShapeOf(layout).name; }

std::optional<CubeLayout> CubeLayoutOf(int width, int height)
{
    for (const LayoutShape& shape : LAYOUTS) {
        // Cells must come out whole and square: 1024 x 768 fails the strip, as 1024 does not
        // divide by 6, but gives 256 both ways as a cross. The width test rejects 0 x 0, which
        // passes the others.
        if (width % shape.columns == 0 && height % shape.rows == 0 &&
            width / shape.columns == height / shape.rows && width > 0) {
            return shape.layout;
        }
    }
    return std::nullopt;
}

std::vector<Picture> SplitCubeLayout(const Picture& picture, CubeLayout layout)
{
    const LayoutShape& shape = ShapeOf(layout);
    const int side = picture.width / shape.columns;
    std::vector<Picture> faces;
    for (const Cell& cell : shape.cells) {
        Picture& face = faces.emplace_back(side, side, picture.hasAlpha);
        for (int y = 0; y < side; ++y) {
            const Pixel* row = &picture.At(cell.column * side, cell.row * side + y);
            std::copy(row, row + side, &face.At(0, y));
        }
    }
    return faces;
}

Picture JoinCubeLayout(const std::vector<Picture>& faces, CubeLayout layout)
{
    const LayoutShape& shape = ShapeOf(layout);
    // The first face sets side and alpha for the whole picture, so the list must hold six faces
    // that share them.
    const int side = faces.front().width;
    const bool alpha = faces.front().hasAlpha;
    Picture picture(side * shape.columns, side * shape.rows, alpha);
    if (alpha) std::fill(picture.pixels.begin(), picture.pixels.end(), Pixel(0, 0, 0, 0));
    for (int face = 0; face < CUBE_FACES; ++face) {
        const Cell& cell = shape.cells[face];
        for (int y = 0; y < side; ++y) {
            const Pixel* row = &faces[static_cast<std::size_t>(face)].At(0, y);
            std::copy(row, row + side, &picture.At(cell.column * side, cell.row * side + y));
        }
    }
    return picture;
}

}  // namespace PvrTool
