/*
 * Gathers input files into one flat list of fitted pictures for a cube map or array, and labels,
 * names and selects the images of a texture by layer and face. The list runs layer by layer with
 * the faces inside each layer, and SelectImages yields its pairs in that same order. Loading
 * compares face sizes as read, fits each face, and only after the last input checks that the count
 * makes whole cube maps.
 */
#include "ImageSets.h"

#include <filesystem>
#include <utility>

#include "Failure.h"
#include "FileIo.h"
#include "PictureFiles.h"

namespace PvrTool {

namespace {

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string Count(std::size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

ImageSet LoadImageSet(const std::vector<std::string>& inputs, ImageShape shape, const SizeSettings& size, bool srgb,
                      const ReadSettings& reading)
{
    ImageSet set;
    std::string first;  // the input whose face size the others keep
    int side = 0;
    int height = 0;
    for (const std::string& path : inputs) {
        const std::string name = DisplayName(path, false);
        Picture picture = LoadPicture(path, reading);
        std::vector<Picture> faces;
        // Without `cubemap` a picture of any shape is one image; with it, a square picture is a
        // single face and any other must match a layout.
        if (!shape.cubemap || picture.width == picture.height) {
            faces.push_back(std::move(picture));
        } else if (const std::optional<CubeLayout> layout = CubeLayoutOf(picture.width, picture.height)) {
            faces = SplitCubeLayout(picture, *layout);
            // The faces are pictures of their own, so the large one is dropped before they are
            // fitted.
            picture = Picture();
        } else {
            throw Failure(name, "picture is " + SizeText(picture.width, picture.height) +
                                    "; a cube map face is square, six faces in one picture a strip (6 : 1) or a "
                                    "cross (4 : 3)");
        }
        // Sizes are compared per face, not per file: a 1536 x 256 strip and a 256 x 256 square
        // both give faces of 256 x 256, so an array may mix them.
        if (first.empty()) {
            first = name;
            side = faces.front().width;
            height = faces.front().height;
        } else if (faces.front().width != side || faces.front().height != height) {
            throw Failure(name, std::string(shape.cubemap ? "faces are " : "picture is ") +
                                    SizeText(faces.front().width, faces.front().height) + " where " + first +
                                    (shape.cubemap ? "'s are " : " is ") + SizeText(side, height) +
                                    "; every face and layer must be the same size");
        }
        for (Picture& face : faces) {
            // FitPicture is not told the file, so WithFile adds the input's name to a Failure that
            // carries none.
            set.images.push_back(WithFile(name, [&] { return FitPicture(std::move(face), size, srgb); }));
        }
    }
    const std::size_t count = set.images.size();
    if (shape.cubemap) {
        set.faces = CUBE_FACES;
        // Twelve faces pass as two layers of an array but fail without `array`, where exactly six
        // are needed; eight fail either way.
        if (count % CUBE_FACES != 0 || (!shape.array && count != CUBE_FACES)) {
            throw UsageFailure("--cubemap takes six faces (+X, -X, +Y, -Y, +Z, -Z) or one strip or cross" +
                               std::string(shape.array ? " for each layer" : "") + "; the inputs give " +
                               Count(count, "face", "faces"));
        }
        // Fitting can change the proportions, so squareness is tested again on the result. One
        // face stands for the rest, as they had one size and were fitted by the same settings.
        const Picture& face = set.images.front();
        if (face.width != face.height) {
            throw Failure("the faces are made " + SizeText(face.width, face.height) +
                          "; a cube map's faces must be square");
        }
    }
    // `faces` is 1 unless a cube map was asked for, so each picture is then a layer; twelve cube
    // faces give 12 / 6 = 2.
    set.layers = static_cast<int>(count) / set.faces;
    return set;
}

std::string ImageLabel(const Texture& texture, int layer, int face)
{
    std::string label;
    if (IsCubeMap(texture)) label = "face " + std::to_string(face) + " (" + CubeFaceName(face) + ")";
    // An array of a single layer still names its layer, while a plain cube map gets the face
    // alone.
    if (texture.array || texture.layers > 1) label += (label.empty() ? "" : ", ") + ("layer " + std::to_string(layer));
    return label;
}

std::string ImagePath(const std::string& path, const std::string& extension, int layer, int face)
{
    const std::filesystem::path given(path);
    const std::string own = given.extension().string();
    // Only the last extension is split off: a.b.png with face 2 and layer 0 becomes
    // a.b.face2.layer0.png.
    std::string name = given.stem().string();
    if (face >= 0) name += ".face" + std::to_string(face);
    name += ".layer" + std::to_string(layer) + (own.empty() ? extension : own);
    return (given.parent_path() / name).string();
}

std::vector<ImageAt> SelectImages(const Texture& texture, int layer, int face)
{
    // Negative numbers pass this check and the next one, as they stand for all layers or faces.
    if (layer >= texture.layers) {
        throw Failure("--layer " + std::to_string(layer) + ": the texture has " +
                      Count(static_cast<std::size_t>(texture.layers), "layer", "layers") + ", 0 to " +
                      std::to_string(texture.layers - 1));
    }
    if (face >= texture.faces) {
        throw Failure("--face " + std::to_string(face) + ": the texture has " +
                      (IsCubeMap(texture) ? "6 faces, 0 to 5" : std::string("one face, 0")));
    }
    std::vector<ImageAt> images;
    // A chosen layer 2 runs from 2 to below 3, a single pass; -1 runs from 0 to below
    // texture.layers. The face loop works the same way.
    for (int l = layer < 0 ? 0 : layer; l < (layer < 0 ? texture.layers : layer + 1); ++l) {
        for (int f = face < 0 ? 0 : face; f < (face < 0 ? texture.faces : face + 1); ++f) images.push_back({l, f});
    }
    return images;
}

}  // namespace PvrTool
