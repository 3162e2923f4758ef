/*
 * Checks KTX2 files against a second, independent reader: a node script run as a child process,
 * whose tab-separated output is turned into records here. A folder check first reads each file
 * with the tool, then passes all accepted paths to one script run and compares the two results by
 * position. A failed run is kept as an error text in the records, which makes the later comparison
 * fail. The same script also writes KTX2 files and flattens JSON files into names and values.
 */
#include "KtxParse.h"

#include <sstream>

#include "Failure.h"
#include "FileIo.h"

namespace ToolTest {

using PvrTool::ContainerDetails;
using PvrTool::Format;
using PvrTool::Texture;

namespace {

std::string Node() { return Quoted(PVRTC_NODE) + " " + Quoted(PVRTC_KTX2_TOOL); }

Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    // Two digits make a byte, so "0aff" gives 10 and 255. An odd last digit is dropped, and empty
    // text gives no bytes.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Empty parts are kept, so a line ending in a tab still has its last, empty field. The result has
// at least one part even for an empty line, which lets callers read parts[0] unchecked.
std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(line.substr(start, end - start));
    }
    parts.push_back(line.substr(start));
    return parts;
}

}  // namespace

std::uint64_t Ktx2Parsed::Number(const std::string& name) const
{
    const auto found = fields.find(name);
    if (found == fields.end()) {
        // A missing field is recorded as a test failure instead of thrown, so the remaining
        // comparisons still run. The 0 returned cannot hide it, even where 0 is expected.
        ADD_FAILURE() << path << ": ktx-parse gave no " << name;
        return 0;
    }
    return std::stoull(found->second);
}

std::string Ktx2Parsed::Text(const std::string& name) const
{
    const auto found = fields.find(name);
    if (found == fields.end()) {
        ADD_FAILURE() << path << ": ktx-parse gave no " << name;
        return "";
    }
    return found->second;
}

std::vector<Ktx2Parsed> ReadWithKtxParse(const std::vector<std::string>& paths)
{
    std::string command = Node() + " read";
    for (const std::string& path : paths) command += " " + Quoted(path);
    const Outcome run = RunCommand(command);
    std::vector<Ktx2Parsed> parsed;
    if (run.status != 0) {
        // One record per path, all with the same error, keeps the results lined up with `paths`.
        for (const std::string& path : paths) parsed.push_back({path, "node failed: " + run.err, {}, {}, {}, {}, {}});
        return parsed;
    }
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = Split(line, '\t');
        // A "file" line opens a record, and the lines after it belong to that record until the
        // next one.
        if (parts[0] == "file") {
            parsed.push_back({});
            // at() throws on a line with too few parts, where [] would read past the end.
            parsed.back().path = parts.at(1);
            continue;
        }
        if (parsed.empty() || parts[0] == "end") continue;
        Ktx2Parsed& file = parsed.back();
        if (parts[0] == "error") {
            file.error = parts.at(1);
        } else if (parts[0] == "kv") {
            Bytes value(parts.at(2).begin(), parts.at(2).end());
            // The closing zero byte is added because values are later compared byte for byte with
            // the tool's: "rd" becomes 72 64 00. Values on "kvhex" lines are taken exactly as
            // given.
            value.push_back(0);
            file.keyValues[parts.at(1)] = value;
        } else if (parts[0] == "kvhex") {
            file.keyValues[parts.at(1)] = FromHex(parts.at(2));
        } else if (parts[0] == "level") {
            // Parts 2 to 4 are the stored length, the uncompressed length and the data in hex. The
            // three lists grow together, so one index means the same level in each.
            file.byteLengths.push_back(std::stoull(parts.at(2)));
            file.uncompressedByteLengths.push_back(std::stoull(parts.at(3)));
            file.levels.push_back(FromHex(parts.at(4)));
        } else {
            // Any other line is a name and its value, so a new field in the script's output needs
            // no change here.
            file.fields[parts[0]] = parts.at(1);
        }
    }
    if (parsed.size() != paths.size()) ADD_FAILURE() << "ktx-parse read " << parsed.size() << " of " << paths.size() << " files";
    return parsed;
}

Ktx2Parsed ReadWithKtxParse(const std::string& path)
{
    // Building the vector explicitly selects the overload for several paths. Passing `path` itself
    // would call this function again without end.
    std::vector<Ktx2Parsed> parsed = ReadWithKtxParse(std::vector<std::string>{path});
    return parsed.empty() ? Ktx2Parsed{path, "nothing read", {}, {}, {}, {}, {}} : parsed.front();
}

void WriteWithKtxParse(const std::string& path, const std::vector<std::string>& settings)
{
    std::string command = Node() + " write " + Quoted(path);
    for (const std::string& setting : settings) command += " " + Quoted(setting);
    const Outcome run = RunCommand(command);
    EXPECT_EQ(run.status, 0) << "ktx-parse could not write " << path << ": " << run.err;
}

std::map<std::string, std::string> ParsedJson(const std::string& path)
{
    const Outcome run = RunCommand(Node() + " json " + Quoted(path));
    EXPECT_EQ(run.status, 0) << path << " is not JSON to node: " << run.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        // Only the first tab separates, so a value may contain tabs. Lines without one are
        // skipped, and a repeated name keeps its last value.
        if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The high four bits come first, so 0x2F gives "2f", which FromHex turns back into the same
    // byte.
    for (const unsigned char byte : bytes) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

// RGB and RGBA share a number, so the Vulkan format alone cannot tell whether a texture has alpha.
std::uint32_t ExpectedVkFormat(Format format, bool srgb)
{
    const bool twoBpp = format == Format::Rgb2Bpp || format == Format::Rgba2Bpp;
    if (srgb) return twoBpp ? 1000054004 : 1000054005;
    return twoBpp ? 1000054000 : 1000054001;
}

void ExpectKtxParseAgrees(const Ktx2Parsed& parsed, const Texture& texture, const ContainerDetails& details)
{
    SCOPED_TRACE(parsed.path + " through ktx-parse");
    // This has to come first and stop the function: a record with an error may lack its fields,
    // and every later check would add a failure of its own.
    ASSERT_EQ(parsed.error, "");
    const bool twoBpp = Ostrel::BitsPerPixel(texture.format) == 2;
    const bool zstd = details.supercompression == PvrTool::Supercompression::ZSTD;
    EXPECT_EQ(parsed.Number("vkFormat"), ExpectedVkFormat(texture.format, texture.srgb));
    EXPECT_EQ(parsed.Number("typeSize"), 1u);
    EXPECT_EQ(parsed.Number("pixelWidth"), static_cast<std::uint64_t>(texture.width));
    EXPECT_EQ(parsed.Number("pixelHeight"), static_cast<std::uint64_t>(texture.height));
    EXPECT_EQ(parsed.Number("pixelDepth"), 0u);
    // KTX2 uses 0 layers for a texture that is not an array, so an array of one layer must give 1.
    EXPECT_EQ(parsed.Number("layerCount"), texture.array ? static_cast<std::uint64_t>(texture.layers) : 0u);
    EXPECT_EQ(parsed.Number("faceCount"), static_cast<std::uint64_t>(texture.faces));
    EXPECT_EQ(parsed.Number("levelCount"), texture.levels.size());
    EXPECT_EQ(parsed.Number("supercompressionScheme"), zstd ? 2u : 0u);
    EXPECT_EQ(parsed.Number("dfd.vendorId"), 0u);
    EXPECT_EQ(parsed.Number("dfd.descriptorType"), 0u);
    EXPECT_EQ(parsed.Number("dfd.colorModel"), 161u);
    EXPECT_EQ(parsed.Number("dfd.transferFunction"), texture.srgb ? 2u : 1u);
    EXPECT_EQ(parsed.Number("dfd.flags"), texture.premultiplied ? 1u : 0u);
    // Block sizes are stored less one: 8 x 4 texels at 2 bits give 7,3 and 4 x 4 at 4 bits give
    // 3,3. Both come to 64 bits, hence the same 8 bytes below.
    EXPECT_EQ(parsed.Text("dfd.texelBlockDimension"), twoBpp ? "7,3,0,0" : "3,3,0,0");
    EXPECT_EQ(parsed.Text("dfd.bytesPlane"), "8,0,0,0,0,0,0,0");
    EXPECT_EQ(parsed.Number("dfd.samples"), 1u);
    EXPECT_EQ(parsed.Text("dfd.sample0"), "0,63,0,0,4294967295");
    // The level data is compared uncompressed, while `byteLengths` must match the sizes as stored,
    // which differ under Zstandard.
    EXPECT_EQ(parsed.levels, texture.levels);
    EXPECT_EQ(parsed.byteLengths, std::vector<std::uint64_t>(details.storedBytes.begin(), details.storedBytes.end()));
    std::vector<std::uint64_t> sizes;
    for (const Bytes& level : texture.levels) sizes.push_back(level.size());
    EXPECT_EQ(parsed.uncompressedByteLengths, sizes);

    // Going through a map makes the comparison independent of the order of the entries.
    std::map<std::string, Bytes> entries;
    for (const PvrTool::KeyValue& entry : details.keyValues) entries[entry.key] = entry.value;
    EXPECT_EQ(parsed.keyValues, entries);
    // Drops one closing zero byte if there is one. at() throws for an absent key, so both uses
    // check count() first.
    const auto text = [&](const char* key) {
        const Bytes& value = parsed.keyValues.at(key);
        return std::string(value.begin(), value.end() - (value.empty() || value.back() != 0 ? 0 : 1));
    };
    if (parsed.keyValues.count("KTXorientation") > 0) {
        const std::string value = text("KTXorientation");
        ASSERT_GE(value.size(), 2u);
        // For "rd" both sides are false: neither right to left nor bottom up.
        EXPECT_EQ(value[0] == 'l', texture.orientation.rightToLeft) << value;
        EXPECT_EQ(value[1] == 'u', texture.orientation.bottomUp) << value;
    } else {
        EXPECT_FALSE(details.orientationRecorded);
    }
    // This entry carries the alpha distinction that the Vulkan format lacks. When it is absent the
    // texture must have alpha.
    if (parsed.keyValues.count("pvrtc.channels") > 0) {
        EXPECT_EQ(text("pvrtc.channels"), PvrTool::HasAlpha(texture.format) ? "RGBA" : "RGB");
    } else {
        EXPECT_TRUE(PvrTool::HasAlpha(texture.format)) << "without pvrtc.channels a texture is RGBA";
    }
}

void ExpectKtxParseReadsEveryKtx2File(const std::filesystem::path& folder)
{
    std::vector<std::string> paths;
    std::vector<Texture> textures;
    std::vector<ContainerDetails> details;
    std::error_code error;
    // The error_code forms do not throw on file system errors: a missing folder ends the loop at
    // once and leaves `paths` empty.
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_regular_file() || PvrTool::LowercaseExtension(entry->path().string()) != ".ktx2") continue;
        ContainerDetails read;
        try {
            // If ReadContainer throws, nothing has been added yet. The path and details follow
            // only after success, so the three vectors keep matching indices.
            textures.push_back(PvrTool::ReadContainer(ReadBytes(entry->path().string()), &read));
        } catch (const PvrTool::Failure&) {
            continue;  // a file made to be refused
        }
        paths.push_back(entry->path().string());
        details.push_back(read);
    }
    if (paths.empty()) return;
    const std::vector<Ktx2Parsed> parsed = ReadWithKtxParse(paths);
    // Both bounds are needed because the script may report fewer or more files than asked for;
    // ReadWithKtxParse has already recorded that mismatch as a failure.
    for (std::size_t i = 0; i < parsed.size() && i < paths.size(); ++i) ExpectKtxParseAgrees(parsed[i], textures[i], details[i]);
}

}  // namespace ToolTest
