#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Picture.h"
#include "ProgressBar.h"
#include "TextureCodec.h"

namespace ToolTest {

using Bytes = std::vector<unsigned char>;

// A test that works in a folder of its own, removed afterwards.
class InFolder : public testing::Test {
protected:
    InFolder();
    ~InFolder() override;

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // Names of the files in the folder, sorted (temporary files included).
    std::vector<std::string> Listing() const;

    std::filesystem::path folder;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
// Little-endian 32-bit field at `offset`, read without the tool's own code.
std::uint32_t U32At(const Bytes& bytes, std::size_t offset);
// Where the level data of a PVR or KTX 1.1 file starts: after the header
// and the metadata or key/value data that the header announces.
std::size_t PvrDataOffset(const Bytes& file);
std::size_t KtxDataOffset(const Bytes& file);
// Red, green, blue, alpha of every pixel, for comparing pictures.
std::vector<unsigned> Rgba(const PvrTool::Picture& picture);
Bytes ReadBytes(const std::string& path);

// A PNG through libpng's full interface, so that every colour type and bit
// depth can be made. `samples` holds, row after row, one value per channel
// (grey, grey+alpha, RGB, RGBA or a palette index), 16-bit values for depth
// 16. `palette` is RGB triples and `paletteAlpha` the tRNS entries; a
// `gamma` above 0 is written as a gAMA chunk; `interlaced` makes it Adam7.
Bytes MakePng(int width, int height, int colourType, int bitDepth, const std::vector<unsigned>& samples,
              const std::vector<unsigned char>& palette = {}, const std::vector<unsigned char>& paletteAlpha = {},
              double gamma = 0, bool interlaced = false);

// `png` with the width and height of its header set, its CRC made good: a
// picture whose header declares more than its data holds.
Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height);

// A TGA holding `picture` (top row first), 32-bit when it has alpha, stored
// bottom row first or, with topLeft, top row first with the descriptor's
// top-left bit set.
Bytes MakeTga(const PvrTool::Picture& picture, bool topLeft);

// A deterministic picture with ramps in every channel; alpha below 255 only
// when `translucent`.
PvrTool::Picture Ramp(int width, int height, bool translucent);

// The codec's own output for a square picture, called as a library user would
// (RGB through an RgbBitmap, RGBA, or the alpha channel alone).
Bytes LibraryEncode(const PvrTool::Picture& picture, PvrTool::EncodeFormat format);

// A 4 bpp level of side `side` decoded by the codec itself: the stored extent
// (at least 8 x 8) decoded, then cropped to the level's side.
PvrTool::Picture LibraryDecode(const Bytes& data, int side, bool alpha);

// Any level of any shape through the codec's general entry points: encoded
// with Quality::Exact (from the alpha bytes alone when `alphaOnly`), and
// decoded by `decoder` into three-byte pixels for the RGB formats (alpha
// 255) or four-byte ones for RGBA (the layouts both decoders take).
Bytes EntryEncode(const PvrTool::Picture& picture, Ostrel::Format format, bool alphaOnly);
PvrTool::Picture EntryDecode(const Bytes& data, Ostrel::Format format, int width, int height, Ostrel::Decoder decoder);

// The picture repeated to fill width x height (multiples of its size).
PvrTool::Picture Repeated(const PvrTool::Picture& picture, int width, int height);

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The tool's command line run in this process, stderr seen as a terminal or not.
// progressAfter: how long an encode runs before its progress line shows.
Outcome RunInProcess(const std::vector<std::string>& arguments, bool errIsTerminal = false,
                     std::chrono::milliseconds progressAfter = PvrTool::PROGRESS_SHOW_AFTER);

// The built program itself, through the shell.
Outcome RunProgram(const std::string& arguments);

// A shell command line; `word` quoted for one.
Outcome RunCommand(const std::string& line);
std::string Quoted(const std::string& word);

}  // namespace ToolTest
