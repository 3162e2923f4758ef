// pvrtc compare: error figures between two pictures or textures, image by
// image for cube maps and arrays.
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "CommandSupport.h"
#include "CubeLayout.h"
#include "FileIo.h"
#include "ImageSets.h"
#include "Json.h"
#include "Metrics.h"
#include "Orientation.h"
#include "PictureFiles.h"
#include "TextureCodec.h"

namespace PvrTool {

namespace {

// What compare reads from a file: a picture, or level 0 of a texture (a
// file named as one or starting as one), each image turned upright as the
// file records.
struct Comparable {
    // The display name, which failure messages use.
    std::string name;
    std::vector<Picture> images;  // layer by layer, each layer's faces in order
    // For a picture this keeps its default one face and one layer until MatchImages splits the
    // picture and sets six faces. `isTexture` stays false even then.
    Texture shape;                // the faces and layers (no levels): one of each for a picture
    bool isTexture = false;
};

// Reads the file whole, then decodes within WithFile, so that a failure there is reported with the
// file's name.
Comparable LoadComparable(const std::string& path, Ostrel::Decoder decoder, const ReadSettings& reading,
                          Ostrel::WorkerPool& pool)
{
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    Comparable comparable;
    comparable.name = DisplayName(path, false);
    WithFile(comparable.name, [&] {
        // Content counts as well as the name: bytes that start as a container are read as a
        // texture even when the name does not say so.
        if (ContainerFor(path) == Container::RAW && !LooksLikeContainer(bytes)) {
            comparable.images.push_back(DecodePicture(bytes, path, reading));
            return;
        }
        // A copy, because the caller's settings are const and serve for both files.
        ReadSettings levelZero = reading;
        levelZero.onlyLevel = 0;
        Texture texture = ReadContainer(bytes, nullptr, levelZero);
        // -1, -1 selects every layer and face. RunCompare later calls SelectImages the same way on
        // the shape, and pairs its entries with these images by index, so both must keep the same
        // order.
        for (const ImageAt& at : SelectImages(texture, -1, -1)) {
            Picture picture = DecodeTextureLevel(texture, 0, decoder, pool, at.layer, at.face);
            // The two files may record different orientations. Without this step a flipped texture
            // would be compared with the wrong rows.
            TurnUpright(picture, texture.orientation);
            comparable.images.push_back(std::move(picture));
        }
        // Drops the compressed data once every image is decoded; the faces and layers that
        // MatchImages and RunCompare need stay in `texture`.
        texture.levels.clear();
        comparable.shape = std::move(texture);
        comparable.isTexture = true;
    });
    return comparable;
}

// "a picture", "a 2D texture", "a cube map", "an array of 3 layers".
std::string ShapeText(const Comparable& comparable)
{
    if (!comparable.isTexture) return "a picture";
    const std::string shape = ShapeName(comparable.shape);
    // The article follows the first letter: "array of 3 layers" becomes "an array of 3 layers",
    // "cube map" becomes "a cube map".
    return shape.empty() ? "a 2D texture" : (shape[0] == 'a' ? "an " : "a ") + shape;
}

// A picture compared with a cube map of one layer is taken as a strip or a
// cross of its six faces; otherwise both must hold the same images.
void MatchImages(Comparable& a, const Comparable& b)
{
    // The caller passes a texture as `b` if there is one. Two pictures have one face and one layer
    // each, so they pass through both tests here.
    if (!a.isTexture && IsCubeMap(b.shape) && b.shape.layers == 1) {
        const Picture& picture = a.images.front();
        const std::optional<CubeLayout> layout = CubeLayoutOf(picture.width, picture.height);
        if (!layout) {
            throw Failure(a.name, "picture is " + SizeText(picture.width, picture.height) + "; " + b.name +
                                      " is a cube map, which compares with a strip (6 : 1) or a cross (4 : 3) of "
                                      "its faces");
        }
        // `picture` refers into `a.images`, so it must not be used after this assignment. The face
        // count is set along with the images to keep the shape true to the list.
        a.images = SplitCubeLayout(picture, *layout);
        a.shape.faces = CUBE_FACES;
        return;
    }
    // Past this test both lists hold the same number of images, which lets RunCompare index them
    // with one counter.
    if (a.shape.faces != b.shape.faces || a.shape.layers != b.shape.layers) {
        throw Failure(b.name, "is " + ShapeText(b) + " and " + a.name + " " + ShapeText(a) +
                                  "; they compare face by face and layer by layer");
    }
}

// Adds a "channels" object to the object the caller has open; it serves both for the total and for
// each image.
void ChannelsJson(JsonWriter& json, const Comparison& comparison)
{
    json.Key("channels").BeginObject();
    const std::pair<const char*, const ErrorFigures*> rows[] = {
        {"red", &comparison.red},     {"green", &comparison.green}, {"blue", &comparison.blue},
        {"alpha", &comparison.alpha}, {"rgb", &comparison.rgb},     {"rgba", &comparison.rgba},
        {"alphaWeightedRgb", &comparison.alphaWeighted},
    };
    for (const auto& [name, figures] : rows) {
        json.Key(name).BeginObject()
            .Key("psnr").Number(figures->Psnr())
            .Key("rmse").Number(figures->Rmse())
            .Key("mse").Number(figures->meanSquaredError)
            .Key("maxError").Number(figures->maxError)
            .EndObject();
    }
    json.EndObject();
}

// The figures of FormatComparison as one JSON object: those of all the
// images, then, for a texture of several, those of each.
std::string ComparisonJson(const CompareOptions& options, const Picture& first, const Comparison& all,
                           const Texture& shape, const std::vector<std::pair<ImageAt, const Comparison*>>& images)
{
    JsonWriter json(2);
    json.BeginObject()
        .Key("a").String(DisplayName(options.first, false))
        .Key("b").String(DisplayName(options.second, false))
        .Key("width").Number(first.width)
        .Key("height").Number(first.height);
    ChannelsJson(json, all);
    // The caller leaves the list empty for a single image, so the "images" key is then absent.
    if (!images.empty()) {
        json.Key("images").BeginArray();
        for (const auto& [at, comparison] : images) {
            json.BeginObject().Key("face").Number(at.face);
            // An array without cube faces gets the face number but no name.
            if (IsCubeMap(shape)) json.Key("faceName").String(CubeFaceName(at.face));
            json.Key("layer").Number(at.layer);
            ChannelsJson(json, *comparison);
            json.EndObject();
        }
        json.EndArray();
    }
    json.EndObject();
    return json.Text();
}

}  // namespace

// Loads both files, matches their images, computes all the figures and writes the difference
// pictures before it prints. A failure in any of these steps therefore leaves no partial report on
// `console.out`.
int RunCompare(const CompareOptions& options, Console& console)
{
    return Guarded(console, [&] {
        // Checked first, so that a bad name fails before two files are read and decoded.
        if (!options.diff.empty()) RequirePictureName(options.diff);
        // Standard input can be read only once, so it cannot supply both sides.
        if (IsStandardStream(options.first) && IsStandardStream(options.second)) {
            throw UsageFailure("only one of A and B can be - (standard input)");
        }
        Ostrel::WorkerPool pool(options.threads);
        Comparable first = LoadComparable(options.first, options.decoder, options.reading, pool);
        Comparable second = LoadComparable(options.second, options.decoder, options.reading, pool);
        // Puts the texture second, where MatchImages expects the cube map. With picture A and cube
        // map B, A is split; with cube map A and picture B, the swapped call splits B.
        if (second.isTexture) {
            MatchImages(first, second);
        } else {
            MatchImages(second, first);
        }
        // With two pictures this is the default shape of one image.
        const Texture& shape = first.isTexture ? first.shape : second.shape;
        std::vector<Comparison> comparisons;
        for (std::size_t i = 0; i < first.images.size(); ++i) {
            comparisons.push_back(
                WithFile(second.name, [&] { return ComparePictures(first.images[i], second.images[i]); }));
        }
        const std::vector<ImageAt> images = SelectImages(shape, -1, -1);
        const bool several = images.size() > 1;
        if (!options.diff.empty()) {
            PictureType type = PictureType::PNG;
            PictureTypeFor(options.diff, type);
            // All differences are computed before the first is saved, so a failure while computing
            // one leaves no files behind.
            std::vector<std::pair<std::string, Picture>> differences;
            for (std::size_t i = 0; i < images.size(); ++i) {
                // Several images need a path each, made from the layer and face; a single one
                // takes the name as given.
                const std::string path =
                    several ? ImagePath(options.diff, "", images[i].layer, images[i].face) : options.diff;
                differences.emplace_back(path, DifferencePicture(first.images[i], second.images[i], options.diffScale));
            }
            for (const auto& [path, difference] : differences) SavePicture(path, difference, {options.pngLevel, &pool});
        }
        const Picture& picture = first.images.front();
        const Comparison all = several ? CombinedComparison(comparisons) : comparisons.front();
        if (options.json) {
            std::vector<std::pair<ImageAt, const Comparison*>> each;
            // Stays empty unless there are several images. The pointers lead into `comparisons`,
            // which must not grow from here on.
            for (std::size_t i = 0; several && i < images.size(); ++i) each.emplace_back(images[i], &comparisons[i]);
            console.out << ComparisonJson(options, picture, all, shape, each) << std::flush;
            return;
        }
        console.out << "size: " << SizeText(picture.width, picture.height) << "\n";
        for (std::size_t i = 0; several && i < images.size(); ++i) {
            console.out << ImageLabel(shape, images[i].layer, images[i].face) << ":\n"
                        << FormatComparison(comparisons[i]);
        }
        if (several) console.out << "all " << images.size() << " images:\n";
        console.out << FormatComparison(all) << std::flush;
    });
}

}  // namespace PvrTool
