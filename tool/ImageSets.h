#pragma once

// The several images of a cube map or an array as the commands take them
// in and give them out: encode's pictures of faces and layers, the files
// decode writes for them, the images compare sets side by side.

#include <optional>
#include <string>
#include <vector>

#include "CubeLayout.h"
#include "Picture.h"
#include "ReadSettings.h"
#include "Sizing.h"
#include "Texture.h"

namespace PvrTool {

// What encode --cubemap and --array make of their inputs.
struct ImageShape {
    bool cubemap = false;  // six faces a layer
    bool array = false;    // each input (or six faces) a layer
};

// The pictures of one texture, layer by layer, each layer's faces in order.
struct ImageSet {
    std::vector<Picture> images;
    int faces = 1;
    int layers = 1;
};

// Loads the inputs (each read by `reading`) of a cube map (six square faces in their order, or
// pictures of all six as a strip or a cross, told apart by their shape),
// of a cube map array (six faces for each layer) or of an array (one
// picture a layer), then fits each image by `size`. Failure naming the
// file when a picture is no face or layout, or its faces are not the size
// of the first input's; without a file when the faces make no whole cube
// map, or the fitted faces are not square.
ImageSet LoadImageSet(const std::vector<std::string>& inputs, ImageShape shape, const SizeSettings& size,
                      bool srgb, const ReadSettings& reading);

// "face 0 (+X), layer 0", "layer 2", "face 3 (-Y)": the image of a texture
// of several, naming what it has several of.
std::string ImageLabel(const Texture& texture, int layer, int face);

// The file beside `path` for one image: NAME.faceF.layerL.EXT, EXT that of
// `path` or else `extension`. With face < 0, NAME.layerL.EXT.
std::string ImagePath(const std::string& path, const std::string& extension, int layer, int face);

// The images of a texture that one command takes: each selected layer's
// selected faces (all when < 0). Failure (no file name) for a layer or face
// the texture lacks.
struct ImageAt {
    int layer;
    int face;
};
std::vector<ImageAt> SelectImages(const Texture& texture, int layer, int face);

}  // namespace PvrTool
