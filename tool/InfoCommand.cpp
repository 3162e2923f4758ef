// pvrtc info: what a texture file holds, as lines or as one JSON object.
#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>

#include "CommandSupport.h"
#include "CompressedFiles.h"
#include "FileIo.h"
#include "Json.h"
#include "Orientation.h"
#include "pvrtc/format/WordGrid.h"

namespace PvrTool {

namespace {

// Each level's words: at least 2 x 2, so the smallest levels are stored as that tile.
Ostrel::Data::WordGrid LevelGrid(const Texture& texture, int level)
{
    // The word width follows the format, so the same level has fewer words across at 2 bits per
    // pixel (8 texels a word) than at 4 (4 texels a word).
    return Ostrel::Data::WordGrid::ForLevel(LevelSide(texture.width, level), LevelSide(texture.height, level),
                                            Ostrel::WordWidth(texture.format));
}

// Tells an orientation read from the file apart from one assumed for lack of a record; InfoJson
// gives the same fact as the "recorded" flag.
std::string RecordedText(const ContainerDetails& details)
{
    return details.orientationRecorded ? "recorded" : "not recorded, so the default";
}

// Decides whether InfoText prints the key/value section at all, so that a KTX file without entries
// says "none" while a PVR file has no such section.
bool HasKeyValueData(Container container) { return container == Container::KTX || container == Container::KTX2; }

// "1", or "6: +X, -X, +Y, -Y, +Z, -Z" for a cube map.
std::string FacesText(const Texture& texture)
{
    std::string text = std::to_string(texture.faces);
    // The cube map test sits in the loop condition, so any other texture skips the loop and keeps
    // the bare count. Face 0 brings the colon and the later ones a comma.
    for (int face = 0; IsCubeMap(texture) && face < texture.faces; ++face) {
        text += (face == 0 ? ": " : ", ") + CubeFaceName(face);
    }
    return text;
}

// What `pvrtc info` prints, one item per line.
std::string InfoText(const std::string& path, const Texture& texture, const ContainerDetails& details)
{
    std::ostringstream out;
    // This is compression of the levels inside the container. It is separate from
    // details.compression, which has its own line below with the size in compressedBytes.
    const bool supercompressed = details.supercompression != Supercompression::NONE;
    out << "file: " << path << "\n"
        << "container: " << ContainerName(details.container) << "\n";
    if (details.compression != FileCompression::NONE) {
        out << "compression: " << CompressionName(details.compression) << ", " << details.compressedBytes
            << " bytes\n";
    }
    out << "texture: " << Describe(texture) << "\n"
        << "format: " << FormatName(texture.format) << "\n"
        << "size: " << SizeText(texture.width, texture.height) << "\n"
        << "levels: " << texture.levels.size() << "\n"
        << "faces: " << FacesText(texture) << "\n"
        << "layers: " << texture.layers << (texture.array ? " (an array)" : "") << "\n"
        << "colour space: " << (texture.srgb ? "sRGB" : "linear") << "\n"
        << "flags: " << (texture.premultiplied ? "premultiplied alpha" : "none") << "\n"
        << "orientation: " << OrientationText(texture.orientation) << " (" << RecordedText(details) << ")\n";
    // Printed for KTX2 even when it is "none"; InfoJson writes the member for every container.
    if (details.container == Container::KTX2) {
        out << "supercompression: " << SupercompressionName(details.supercompression) << "\n";
    }
    // The level vectors may be empty here, since RunInfo asks for no level data. Their count still
    // holds, and the sizes come from LevelBytes, which works from the texture's description.
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const int k = static_cast<int>(level);
        const auto grid = LevelGrid(texture, k);
        out << "level " << level << ": " << SizeText(LevelSide(texture.width, k), LevelSide(texture.height, k)) << ", "
            << SizeText(grid.wordsX, grid.wordsY) << " words, " << LevelBytes(texture, k) << " bytes";
        // A texture of one image leaves this out, as the figure would repeat the level's size.
        if (ImageCount(texture) > 1) out << " (" << ImageCount(texture) << " images of " << ImageBytes(texture, k) << ")";
        // Indexed by level, so the reader must have filled storedBytes for every level, including
        // those whose data it did not load.
        if (supercompressed) out << ", " << details.storedBytes[level] << " stored";
        out << "\n";
    }
    out << "header:\n";
    for (const auto& [name, value] : details.fields) out << "  " << name << ": " << value << "\n";
    if (HasKeyValueData(details.container)) {
        out << "key/value data:" << (details.keyValues.empty() ? " none" : "") << "\n";
        for (const KeyValue& entry : details.keyValues) {
            // Empty when the value does not read as text; the line then ends after the byte count.
            const std::optional<std::string> text = ValueText(entry.value);
            // The key comes from the file, so it goes through Printable before it reaches the
            // output. InfoJson passes it raw, because JsonWriter escapes it.
            out << "  " << Printable(entry.key) << ", " << entry.value.size() << " bytes"
                << (text ? ": " + *text : std::string()) << "\n";
        }
    }
    // Metadata blocks are listed for PVR files alone, with "none" when there are none; InfoJson
    // writes both arrays for every container, empty where nothing was read.
    if (details.container == Container::PVR) {
        out << "metadata:" << (details.metadata.empty() ? " none" : "") << "\n";
        for (const MetadataBlock& block : details.metadata) {
            const std::optional<std::string> text = DescribeBlock(block);
            out << "  " << FourCCText(block.fourCC) << " key " << block.key << ", " << block.data.size() << " bytes"
                << (text ? ": " + *text : std::string()) << "\n";
        }
    }
    return out.str();
}

// The same as InfoText, as one JSON object.
std::string InfoJson(const std::string& path, const Texture& texture, const ContainerDetails& details)
{
    // The sum of the levels' sizes before any supercompression, taken from LevelBytes because the
    // data itself may not be loaded.
    std::size_t dataBytes = 0;
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        dataBytes += LevelBytes(texture, static_cast<int>(level));
    }
    // Two spaces per nesting level. Every Key below must be followed by exactly one value, object
    // or array, since the writer does not check the pairing.
    JsonWriter json(2);
    json.BeginObject()
        .Key("file").String(path)
        .Key("container").String(ContainerName(details.container))
        .Key("compression").String(CompressionName(details.compression))
        .Key("texture").String(Describe(texture))
        .Key("format").String(FormatName(texture.format))
        .Key("bitsPerPixel").Number(Ostrel::BitsPerPixel(texture.format))
        .Key("alpha").Bool(HasAlpha(texture.format))
        .Key("width").Number(texture.width)
        .Key("height").Number(texture.height)
        .Key("levelCount").Number(texture.levels.size())
        .Key("cubeMap").Bool(IsCubeMap(texture))
        .Key("faceCount").Number(texture.faces)
        .Key("faces").BeginArray();
    // A cube map's faces by name, in their order; none for other textures.
    for (int face = 0; IsCubeMap(texture) && face < texture.faces; ++face) json.String(CubeFaceName(face));
    json.EndArray()
        .Key("layerCount").Number(texture.layers)
        .Key("array").Bool(texture.array)
        .Key("dataBytes").Number(dataBytes)
        .Key("colourSpace").String(texture.srgb ? "sRGB" : "linear")
        .Key("premultiplied").Bool(texture.premultiplied)
        .Key("orientation").BeginObject()
            .Key("firstRow").String(texture.orientation.bottomUp ? "bottom" : "top")
            .Key("firstColumn").String(texture.orientation.rightToLeft ? "right" : "left")
            .Key("recorded").Bool(details.orientationRecorded)
        .EndObject()
        .Key("supercompression").String(SupercompressionName(details.supercompression));
    json.Key("levels").BeginArray();
    // The levels come largest first, as in the text. Unlike there, storedBytes is written for
    // every container, so details.storedBytes needs an entry per level whatever the format.
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const int k = static_cast<int>(level);
        const auto grid = LevelGrid(texture, k);
        json.BeginObject()
            .Key("level").Number(level)
            .Key("width").Number(LevelSide(texture.width, k))
            .Key("height").Number(LevelSide(texture.height, k))
            .Key("wordsX").Number(grid.wordsX)
            .Key("wordsY").Number(grid.wordsY)
            .Key("bytes").Number(LevelBytes(texture, k))
            .Key("imageBytes").Number(ImageBytes(texture, k))
            .Key("storedBytes").Number(details.storedBytes[level])
            .EndObject();
    }
    json.EndArray();
    // Header fields as stored: numbers as numbers, the rest (hex, text) as strings.
    json.Key("header").BeginObject();
    for (const auto& [name, value] : details.fields) {
        json.Key(name);
        // The empty test is needed because all_of is true for an empty range and stoull would
        // throw on it. With at most 19 digits the largest value, 9999999999999999999, is below the
        // 64-bit limit of 18446744073709551615, so stoull cannot overflow. A 20-digit field stays
        // a string, as does a hex one because of its "x".
        if (!value.empty() && value.size() <= 19 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            json.Number(std::stoull(value));
        } else {
            json.String(value);
        }
    }
    json.EndObject();
    json.Key("keyValues").BeginArray();
    for (const KeyValue& entry : details.keyValues) {
        json.BeginObject().Key("key").String(entry.key).Key("bytes").Number(entry.value.size());
        // The member is left out, not written as null, when the value is not text; "bytes" is
        // there either way.
        if (const std::optional<std::string> text = ValueText(entry.value)) json.Key("value").String(*text);
        json.EndObject();
    }
    json.EndArray();
    json.Key("metadata").BeginArray();
    for (const MetadataBlock& block : details.metadata) {
        json.BeginObject()
            .Key("fourCC").String(FourCCText(block.fourCC))
            .Key("key").Number(block.key)
            .Key("bytes").Number(block.data.size());
        // As with the key/value entries, a block that has no description gets no "value" member.
        if (const std::optional<std::string> text = DescribeBlock(block)) json.Key("value").String(*text);
        json.EndObject();
    }
    json.EndArray();
    // Closing the outermost object also adds the final line break, so RunInfo adds none of its
    // own.
    json.EndObject();
    return json.Text();
}

}  // namespace

int RunInfo(const InfoOptions& options, Console& console)
{
    // Nothing goes to console.out until the file has been read, so a file that fails to read
    // leaves no partial listing there.
    return Guarded(console, [&] {
        const std::vector<unsigned char> bytes = ReadWholeFile(options.path);
        const std::string name = DisplayName(options.path, false);
        ContainerDetails details;
        // The headers and the level index say all that is printed: no level's
        // data is copied or inflated.
        ReadSettings reading = options.reading;
        // Set on a copy, as the options are const. The KTX2 reader still checks every level's
        // index entry with this setting and adds an empty vector per level, which keeps the level
        // count right.
        reading.onlyLevel = ReadSettings::NO_LEVELS;
        const Texture texture = WithFile(name, [&] { return ReadContainer(bytes, &details, reading); });
        console.out << (options.json ? InfoJson(name, texture, details) : InfoText(name, texture, details))
                    << std::flush;
    });
}

}  // namespace PvrTool
