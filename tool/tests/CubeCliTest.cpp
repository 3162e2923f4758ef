// Cube maps and texture arrays through the command line: encode's six faces,
// strips, crosses and layers, decode's files of each face and layer and its
// layouts, info and compare, in every container, and what each refuses.
#include <gtest/gtest.h>

#include "CliFixture.h"
#include "CubeLayout.h"
#include "KtxParse.h"
#include "PictureFiles.h"
#include "PngIo.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// Other numbers in these tests rest on this size: a 16 x 16 image at 4 bpp takes 16 * 16 / 2 = 128
// bytes, its full mip chain has 5 levels (16, 8, 4, 2, 1), and its level 1 is 8 pixels wide.
// Change it and those literals must change too.
constexpr int SIDE = 16;

// Image `index` of a set: a ramp of its own colours, translucent when asked.
Picture Image(int index, bool translucent = false)
{
    Picture picture = Ramp(SIDE, SIDE, translucent);
    // The shift wraps at 256, which is harmless: over the 12 images of the largest set here the
    // shifts stay distinct (image 6 adds 246, image 7 adds 287 - 256 = 31), so an image put in the
    // wrong place shows up as different bytes.
    for (Pixel& pixel : picture.pixels) pixel.b = static_cast<unsigned char>(pixel.b + 41 * index);
    // A white opaque pixel on the diagonal carries the image's number, and the layout test looks
    // for it. The index must stay below SIDE.
    picture.At(index, index) = Pixel(255, 255, 255, 255);
    return picture;
}

std::vector<Picture> Images(int count, bool translucent = false)
{
    std::vector<Picture> images;
    for (int i = 0; i < count; ++i) images.push_back(Image(i, translucent));
    return images;
}

// What the hardware decoder shows of the exact encoder's texture of `picture`, at 4 bpp RGB.
Picture Decoded(const Picture& picture)
{
    // PVRTC is lossy, so a decoded file can't be checked against the source picture. Passing the
    // source through the codec directly gives the exact pixels to expect, and the tests can then
    // ask for equality and need no tolerance.
    return EntryDecode(EntryEncode(picture, Format::Rgb4Bpp, false), Format::Rgb4Bpp, picture.width, picture.height,
                       Ostrel::Decoder::Hardware);
}

std::string Joined(const std::vector<std::string>& names)
{
    // A space goes before each name, the first included, so the result can be put straight after
    // an option: "--cubemap" + Joined(names) gives "--cubemap face0.png face1.png ...".
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
}

// Each picture written as IMAGE0.png, IMAGE1.png, ...; their names.
std::vector<std::string> Written(const std::vector<Picture>& pictures, const std::string& stem = "image")
{
    // The names come back in the order of the pictures. That order matters on the command line,
    // where the position of an input decides which face or layer it becomes.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        names.push_back(stem + std::to_string(i) + ".png");
        WriteBytes(names.back(), EncodePng(pictures[i]));
    }
    return names;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The cells of each layout, and a layout split back into its faces.
TEST(CubeLayout, FacesLieInTheirCellsAndComeBackOut)
{
    const std::vector<Picture> faces = Images(CUBE_FACES);
    const struct {
        CubeLayout layout;
        int width;
        int height;
        int cells[CUBE_FACES][2];  // column and row of +X, -X, +Y, -Y, +Z, -Z
    } cases[] = {
        {CubeLayout::STRIP, 6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {CubeLayout::CROSS, 4, 3, {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}}},
    };
    // Both directions are checked against the table of cells as well as against each other, since
    // a join and a split that shared the same wrong order would still give the faces back
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(CubeLayoutName(c.layout));
        const Picture joined = JoinCubeLayout(faces, c.layout);
        ASSERT_EQ(joined.width, c.width * SIDE);
        ASSERT_EQ(joined.height, c.height * SIDE);
        // The layout is recognised from the size alone: 96 x 16 is a strip and 64 x 48 a cross.
        EXPECT_EQ(CubeLayoutOf(joined.width, joined.height), c.layout);
        for (int face = 0; face < CUBE_FACES; ++face) {
            const auto [column, row] = c.cells[face];
            // Looks for the red byte of the face's white mark, at (face, face) inside its cell.
            // For -Z in the cross, cell (3, 1), that is x = 3 * 16 + 5 = 53 and y = 16 + 5 = 21,
            // so byte 4 * (21 * 64 + 53) = 5588.
            EXPECT_EQ(Rgba(joined)[4 * ((row * SIDE + face) * joined.width + column * SIDE + face)], 255u) << face;
        }
        const std::vector<Picture> split = SplitCubeLayout(joined, c.layout);
        ASSERT_EQ(split.size(), faces.size());
        for (int face = 0; face < CUBE_FACES; ++face) EXPECT_EQ(Rgba(split[face]), Rgba(faces[face])) << face;
    }
    // The empty cells of a cross of faces with alpha are transparent.
    EXPECT_EQ(JoinCubeLayout(Images(CUBE_FACES, true), CubeLayout::CROSS).At(0, 0).a, 0);
    // Near misses: a single square face, a strip twice too high, and a cross lacking its third
    // row. 0 x 0 meets both ratios arithmetically (0 = 6 * 0, and 3 * 0 = 4 * 0), so it has to be
    // turned away separately.
    for (const auto& [width, height] : {std::pair{16, 16}, {96, 32}, {64, 32}, {0, 0}}) {
        EXPECT_FALSE(CubeLayoutOf(width, height).has_value()) << width << " x " << height;
    }
}

// A skybox of six faces (given as six pictures, a strip and a cross) and an
// array of three layers, through encode, info, decode and compare in every
// container: each image its own PVRTC texture at every level, each decoded
// to NAME.faceF.layerL.png.
TEST_F(Cli, SkyboxesAndArraysGoThroughEveryContainer)
{
    const std::vector<Picture> faces = Images(CUBE_FACES);
    const std::vector<std::string> faceFiles = Written(faces, "face");
    WriteBytes("strip.png", EncodePng(JoinCubeLayout(faces, CubeLayout::STRIP)));
    WriteBytes("cross.png", EncodePng(JoinCubeLayout(faces, CubeLayout::CROSS)));
    const std::vector<Picture> layers = Images(3);
    const std::vector<std::string> layerFiles = Written(layers, "layer");
    // The first three shapes point to the same six faces, so however the faces are handed in, the
    // same texture data is expected of them.
    const struct {
        const char* name;
        std::string options;
        const std::vector<Picture>* images;
        int faces;
        int layers;
    } shapes[] = {
        {"six faces", "--cubemap" + Joined(faceFiles), &faces, 6, 1},
        {"strip", "--cubemap strip.png", &faces, 6, 1},
        {"cross", "--cubemap cross.png", &faces, 6, 1},
        {"array", "--array" + Joined(layerFiles), &layers, 1, 3},
    };
    // An entry may carry options after the file name; Words(output).front() below takes the name
    // back out. The supercompressed file is called z.ktx2 so that it doesn't overwrite t.ktx2.
    for (const char* output : {"t.pvr", "t.ktx", "t.ktx2", "z.ktx2 --supercompress zstd"}) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + " to " + output);
            const Outcome encode =
                Tool("encode " + shape.options + " --quality exact --format rgb --mipmaps -o " + output);
            ASSERT_EQ(encode.status, 0) << encode.err;
            const std::string file = Words(output).front();
            const Texture texture = ReadContainer(ReadBytes(file));
            EXPECT_EQ(texture.faces, shape.faces);
            EXPECT_EQ(texture.layers, shape.layers);
            EXPECT_EQ(texture.array, shape.layers > 1);
            // From 16 x 16 down to 1 x 1.
            ASSERT_EQ(texture.levels.size(), 5u);
            const std::vector<Picture>& images = *shape.images;
            for (std::size_t i = 0; i < images.size(); ++i) {
                // Within a level the images lie one after another without gaps, so image i starts
                // at i * 128 bytes. Comparing each slice with a separate encoding shows that no
                // image was encoded together with its neighbours and that the order survived the
                // container.
                const Bytes data = EntryEncode(images[i], Format::Rgb4Bpp, false);
                const auto at = texture.levels[0].begin() + static_cast<std::ptrdiff_t>(i * data.size());
                EXPECT_EQ(Bytes(at, at + static_cast<std::ptrdiff_t>(data.size())), data) << "image " << i;
            }

            const Outcome info = Tool("info " + file);
            EXPECT_TRUE(Contains(info.out, shape.faces == 6 ? "faces: 6: +X, -X, +Y, -Y, +Z, -Z\n" : "faces: 1\n"))
                << info.out;
            EXPECT_TRUE(Contains(info.out, "layers: " + std::to_string(shape.layers))) << info.out;
            const Outcome infoJson = Tool("info " + file + " --json");
            ASSERT_EQ(infoJson.status, 0) << infoJson.err;
            // ParsedJson takes a file name, so the captured output is written out first. It gives
            // back dotted paths mapped to raw JSON text: numbers compare as digits, strings keep
            // their quotes, and a path such as faces.5 exists when that array has a sixth element.
            WriteBytes("info.json", Bytes(infoJson.out.begin(), infoJson.out.end()));
            const auto json = ParsedJson("info.json");
            EXPECT_EQ(json.at("faceCount"), std::to_string(shape.faces));
            EXPECT_EQ(json.at("layerCount"), std::to_string(shape.layers));
            EXPECT_EQ(json.count("faces.5"), shape.faces == 6 ? 1u : 0u);

            // The directory is made and removed again in each round, so a picture left by an
            // earlier shape or container can't satisfy the checks of a later one.
            std::filesystem::create_directory("out");
            const Outcome decode = Tool("decode " + file + " -o out/sky.png");
            ASSERT_EQ(decode.status, 0) << decode.err;
            for (int layer = 0; layer < shape.layers; ++layer) {
                for (int face = 0; face < shape.faces; ++face) {
                    const std::string name = "out/sky.face" + std::to_string(face) + ".layer" + std::to_string(layer) + ".png";
                    // Faces vary fastest: image = layer * faces + face. Layer 2 of the array is
                    // image 2 * 1 + 0 = 2, and face 5 of a skybox is image 0 * 6 + 5 = 5.
                    EXPECT_EQ(Rgba(LoadPicture(name)), Rgba(Decoded(images[static_cast<std::size_t>(layer * shape.faces + face)])))
                        << name;
                }
            }
            // With several images the name given to -o serves as a pattern, and no file of that
            // exact name may appear.
            EXPECT_FALSE(std::filesystem::exists("out/sky.png"));
            std::filesystem::remove_all("out");

            // Against the pictures it was made of: a figure for each image and one for all.
            const std::string original = shape.faces == 6 ? "cross.png" : file;
            const Outcome compare = Tool("compare " + original + " " + file);
            ASSERT_EQ(compare.status, 0) << compare.err;
            EXPECT_TRUE(Contains(compare.out, shape.faces == 6 ? "face 5 (-Z):\n" : "layer 2:\n")) << compare.out;
            EXPECT_TRUE(Contains(compare.out, "all " + std::to_string(images.size()) + " images:\n")) << compare.out;
        }
    }
    // Each shape overwrote the files of the one before, so the KTX 2.0 files left to check here
    // are the array's t.ktx2 and z.ktx2.
    ExpectKtxParseReadsEveryKtx2File(folder);
}

// decode's choices: one face and layer to -o itself, a layout of the faces,
// each layer's layout beside -o; encode's --preview of every image.
TEST_F(Cli, DecodePicksFacesLayersAndLayouts)
{
    // Twelve pictures for two cube maps: 0 to 5 are the faces of layer 0 and 6 to 11 those of
    // layer 1. Face 3 of layer 1 is therefore faces[6 + 3], the faces[9] used below.
    const std::vector<Picture> faces = Images(2 * CUBE_FACES);
    const std::vector<std::string> names = Written(faces);
    ASSERT_EQ(Tool("encode --cubemap --array" + Joined(names) + " --quality exact --format rgb --mip-levels 2 -o sky.ktx --preview p.tga").status, 0);
    const Texture texture = ReadContainer(ReadBytes("sky.ktx"));
    EXPECT_EQ(texture.faces, 6);
    EXPECT_EQ(texture.layers, 2);
    EXPECT_TRUE(Contains(Tool("info sky.ktx").out, "cube map array of 2 layers"));
    EXPECT_EQ(Rgba(LoadPicture("p.face3.layer1.tga")), Rgba(Decoded(faces[9])));

    // With both a face and a layer picked there is one image left, so it goes to the very name
    // given, without a suffix.
    ASSERT_EQ(Tool("decode sky.ktx --face 3 --layer 1 -o one.png").status, 0);
    EXPECT_EQ(Rgba(LoadPicture("one.png")), Rgba(Decoded(faces[9])));

    std::vector<Picture> second;
    // The expected layouts are joined from faces that were decoded one by one, since the tool
    // decodes first and arranges afterwards.
    for (int face = 0; face < CUBE_FACES; ++face) second.push_back(Decoded(faces[CUBE_FACES + face]));
    // Picking a layer leaves a single layout, written to cross.png itself. The strip call below
    // picks none, so it writes one file for each layer, strip.layer0.tga and strip.layer1.tga.
    ASSERT_EQ(Tool("decode sky.ktx --layer 1 --layout cross -o cross.png").status, 0);
    EXPECT_EQ(Rgba(LoadPicture("cross.png")), Rgba(JoinCubeLayout(second, CubeLayout::CROSS)));
    ASSERT_EQ(Tool("decode sky.ktx --layout strip -o strip.tga").status, 0);
    EXPECT_EQ(Rgba(LoadPicture("strip.layer1.tga")), Rgba(JoinCubeLayout(second, CubeLayout::STRIP)));
    EXPECT_TRUE(std::filesystem::exists("strip.layer0.tga"));

    // compare: each image's figures and its difference picture.
    const Outcome compare = Tool("compare sky.ktx sky.ktx --json --diff d.png");
    ASSERT_EQ(compare.status, 0) << compare.err;
    WriteBytes("compare.json", Bytes(compare.out.begin(), compare.out.end()));
    const auto json = ParsedJson("compare.json");
    EXPECT_EQ(json.at("images.11.faceName"), "\"-Z\"");
    EXPECT_EQ(json.at("images.11.layer"), "1");
    EXPECT_EQ(json.at("images.11.channels.rgba.psnr"), "null");
    EXPECT_EQ(json.at("channels.rgba.psnr"), "null");
    EXPECT_EQ(LoadPicture("d.face5.layer1.png").width, SIDE);

    // A picked face at a smaller level, the strip written back as a cube map.
    ASSERT_EQ(Tool("decode sky.ktx --face 0 --layer 0 --level 1 -o small.png").status, 0);
    EXPECT_EQ(LoadPicture("small.png").width, 8);
    // The decoded strip is 96 x 16, which encode must accept as a cube map again without being
    // told its layout.
    ASSERT_EQ(Tool("encode --cubemap strip.layer1.tga --quality exact --format rgb -o again.pvr").status, 0);
    EXPECT_EQ(ReadContainer(ReadBytes("again.pvr")).faces, 6);
}

// One format for every image (auto: RGBA when any face has alpha), and each
// face stored bottom row first with --flip-y, decoded upright.
TEST_F(Cli, EncodeOptionsHoldForEveryFace)
{
    std::vector<Picture> faces = Images(CUBE_FACES);
    // One translucent face among five opaque ones: a choice made from the first face, or for each
    // face alone, would not give RGBA for the whole texture.
    faces[3] = Image(3, true);
    const std::string names = Joined(Written(faces));
    ASSERT_EQ(Tool("encode --cubemap" + names + " --quality fast -o auto.ktx2").status, 0);
    EXPECT_EQ(ReadContainer(ReadBytes("auto.ktx2")).format, Format::Rgba4Bpp);

    ASSERT_EQ(Tool("encode --cubemap" + names + " --quality exact --format rgb --flip-y -o flipped.pvr").status, 0);
    const Texture texture = ReadContainer(ReadBytes("flipped.pvr"));
    EXPECT_TRUE(texture.orientation.bottomUp);
    // The rows are flipped before encoding. Face 2 is opaque and differs from its neighbours, and
    // its data fills bytes 256 to 383 of level 0.
    Picture stored = faces[2];
    FlipRows(stored);
    const Bytes data = EntryEncode(stored, Format::Rgb4Bpp, false);
    EXPECT_EQ(Bytes(texture.levels[0].begin() + 2 * 128, texture.levels[0].begin() + 3 * 128), data);
    ASSERT_EQ(Tool("decode flipped.pvr --face 2 -o upright.png").status, 0);
    // The expected picture is decoded from the flipped data and then turned upright, the path the
    // tool takes. Decoded(faces[2]) wouldn't do, as encoding the rows in another order can lose
    // different detail.
    Picture upright = EntryDecode(data, Format::Rgb4Bpp, SIDE, SIDE, Ostrel::Decoder::Hardware);
    FlipRows(upright);
    EXPECT_EQ(Rgba(LoadPicture("upright.png")), Rgba(upright));
    ExpectKtxParseReadsEveryKtx2File(folder);
}

// An independent writer's KTX 2.0 cube map and array, read by the tool.
TEST_F(Cli, ReadsCubeMapsAndArraysOfOtherPrograms)
{
    const Bytes image = EntryEncode(Image(0), Format::Rgba4Bpp, false);
    std::string data;
    // Six copies of one image make a level that fits all three cases, because faces times layers
    // is 6 in each. The text is hexadecimal, two digits a byte, so the length passed along with it
    // is data.size() / 2.
    for (int i = 0; i < CUBE_FACES; ++i) data += Hex(image);
    for (const auto& [settings, shape] :
         {std::pair{std::vector<std::string>{"faces=6"}, std::string("cube map")},
          {std::vector<std::string>{"layers=3", "faces=2"}, std::string()},
          {std::vector<std::string>{"layers=6"}, std::string("array of 6 layers")}}) {
        std::vector<std::string> all = {"vkFormat=1000054001", "width=16", "height=16", "transfer=1", "block=4x4",
                                        "level=" + data + ":" + std::to_string(data.size() / 2)};
        all.insert(all.end(), settings.begin(), settings.end());
        WriteWithKtxParse("other.ktx2", all);
        const Outcome info = Tool("info other.ktx2");
        // The case with no shape is the one to be refused: its data has the right length, so the
        // face count of 2 is what must stop it.
        if (shape.empty()) {
            EXPECT_EQ(info.status, 1);
            EXPECT_TRUE(Contains(info.err, "2 faces: a texture has 1, or 6 for a cube map")) << info.err;
            continue;
        }
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(Contains(info.out, "PVRTC 4 bpp RGBA, 16 x 16, " + shape + ", 1 level")) << info.out;
        ASSERT_EQ(Tool("decode other.ktx2 -o o.png").status, 0);
        // Checks the last image of each texture. The two cases use different file names, so the
        // picture from the cube map can't stand in for the array's.
        EXPECT_EQ(Rgba(LoadPicture(shape == "cube map" ? "o.face5.layer0.png" : "o.face0.layer5.png")),
                  Rgba(EntryDecode(image, Format::Rgba4Bpp, SIDE, SIDE, Ostrel::Decoder::Hardware)));
    }
}

TEST_F(Cli, CubeMapsAndArraysRefuseWhatTheyCannotBe)
{
    const std::vector<std::string> faces = Written(Images(CUBE_FACES));
    WriteBytes("small.png", EncodePng(Ramp(8, 8, false)));
    WriteBytes("wide.png", EncodePng(Ramp(32, 16, false)));
    const std::string six = Joined(faces);
    // One input short of a cube map. oddOne below has the full six, so it gets past the count and
    // fails on the size of its last picture instead.
    const std::string five = Joined({faces.begin(), faces.end() - 1});
    const std::string oddOne = Joined({faces.begin(), faces.end() - 1}) + " small.png";
    // These files are the subjects of the decode and compare cases and must be made without error,
    // or those cases would fail for the wrong reason. The array has 5 layers, so layer 5 is the
    // first one out of range.
    ASSERT_EQ(Tool("encode --cubemap" + six + " -o sky.pvr").status, 0);
    ASSERT_EQ(Tool("encode --array" + five + " -o layers.ktx2").status, 0);
    ASSERT_EQ(Tool("encode image0.png -o plain.pvr").status, 0);
    // Status 2 goes with a command line that is wrong in itself, as --face 6, which no texture can
    // have. Status 1 goes with one that doesn't suit the file, as --face 1 on an array whose
    // textures have a single face.
    const struct {
        std::string line;
        int status;
        std::string message;
    } cases[] = {
        {"encode --cubemap" + five + " -o c.pvr", 2, "--cubemap takes six faces (+X, -X, +Y, -Y, +Z, -Z) or one strip or cross; the inputs give 5 faces"},
        {"encode --cubemap --array" + six + " image0.png -o c.pvr", 2, "for each layer; the inputs give 7 faces"},
        {"encode --cubemap wide.png" + five + " -o c.pvr", 1, "wide.png: picture is 32 x 16; a cube map face is square"},
        {"encode --cubemap" + oddOne + " -o c.pvr", 1, "small.png: faces are 8 x 8 where image0.png's are 16 x 16"},
        {"encode --array image0.png wide.png -o c.ktx", 1, "wide.png: picture is 32 x 16 where image0.png is 16 x 16; every face and layer must be the same size"},
        {"encode --cubemap" + six + " -o c.pvrtc", 2, "--cubemap: raw files hold one image a level"},
        {"encode --array" + six + " --out-dir o --container pvr2", 2, "--array: PVR version 2 files hold no arrays, a cube map at most"},
        {"encode --cubemap" + six + " --resize 32x16 -o c.pvr", 1, "the faces are made 32 x 16; a cube map's faces must be square"},
        {"encode --array - -o c.pvr", 2, "--array: the pictures are read from files"},
        {"decode layers.ktx2 --layout cross -o x.png", 1, "layers.ktx2: --layout cross: the texture is an array of 5 layers, not a cube map"},
        {"decode plain.pvr --layout strip -o x.png", 1, "the texture is a 2D texture, not a cube map"},
        {"decode layers.ktx2 --layer 5 -o x.png", 1, "--layer 5: the texture has 5 layers, 0 to 4"},
        {"decode layers.ktx2 --face 1 -o x.png", 1, "--face 1: the texture has one face, 0"},
        {"decode sky.pvr --face 6 -o x.png", 2, "--face"},
        {"decode sky.pvr --face 1 --layout cross -o x.png", 2, "--layout"},
        {"decode sky.pvr -o - --to png", 1, "standard output takes one picture; this cube map has 6 images"},
        {"compare image0.png sky.pvr", 1, "image0.png: picture is 16 x 16; sky.pvr is a cube map, which compares with a strip"},
        {"compare sky.pvr layers.ktx2", 1, "layers.ktx2: is an array of 5 layers and sky.pvr a cube map; they compare face by face"},
        {"compare plain.pvr layers.ktx2", 1, "is an array of 5 layers and plain.pvr a 2D texture"},
    };
    for (const auto& c : cases) ExpectFailure(c.line, c.status, c.message);
}
