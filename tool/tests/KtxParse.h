#pragma once

// KTX 2.0 files through an independent reader and writer: the npm package
// ktx-parse (and fzstd for zstd data), run by node from
// tool/tests/npm/Ktx2Tool.mjs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Containers.h"
#include "ToolTestSupport.h"

namespace ToolTest {

// A file as ktx-parse reads it: the header and descriptor fields by name
// ("vkFormat", "dfd.colorModel", "dfd.texelBlockDimension" as "3,3,0,0"),
// the key/value entries (values as stored, a text's NUL included), and each
// level's data (decompressed when the file says zstd) with its byte counts.
// `error` is ktx-parse's reason when it refuses the file, or why node did
// not run.
struct Ktx2Parsed {
    std::string path;
    std::string error;
    std::map<std::string, std::string> fields;
    std::map<std::string, Bytes> keyValues;
    std::vector<Bytes> levels;
    std::vector<std::uint64_t> byteLengths;
    std::vector<std::uint64_t> uncompressedByteLengths;

    // A field as a number; a test failure when there is no such field.
    std::uint64_t Number(const std::string& name) const;
    std::string Text(const std::string& name) const;
};

std::vector<Ktx2Parsed> ReadWithKtxParse(const std::vector<std::string>& paths);
Ktx2Parsed ReadWithKtxParse(const std::string& path);

// A file that ktx-parse writes as another program would, from settings as
// Ktx2Tool.mjs takes them ("vkFormat=1000054001", "kv:KTXorientation=ru",
// "level=HEX:BYTES", ...); a test failure when node fails.
void WriteWithKtxParse(const std::string& path, const std::vector<std::string>& settings);

// A JSON file as node parses it: each value by its path ("levels.0.bytes"),
// as JSON text ("128", "\"top\"", "true"); empty when node refuses it.
std::map<std::string, std::string> ParsedJson(const std::string& path);

std::string Hex(const Bytes& bytes);

// The Vulkan format number KTX 2.0 gives the format, written out here.
std::uint32_t ExpectedVkFormat(PvrTool::Format format, bool srgb);

// Expects ktx-parse to read the file as the tool read it: header fields,
// level count and bytes, supercompression, descriptor (PVRTC model,
// transfer function, premultiplied flag, block size, one sample) and the
// same key/value entries, whose orientation and channels entries, when
// there, say what the texture is.
void ExpectKtxParseAgrees(const Ktx2Parsed& parsed, const PvrTool::Texture& texture,
                          const PvrTool::ContainerDetails& details);

// Every .ktx2 file under `folder` that the tool reads, read by ktx-parse as
// well (ExpectKtxParseAgrees): so each one the tests write is.
void ExpectKtxParseReadsEveryKtx2File(const std::filesystem::path& folder);

}  // namespace ToolTest
