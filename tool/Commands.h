#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Containers.h"
#include "Failure.h"
#include "ImageSets.h"
#include "PictureFiles.h"
#include "ProgressBar.h"
#include "Sizing.h"
#include "TextureCodec.h"

namespace PvrTool {

// Where a command reports. Results go to `out` (to `err` when the output
// itself is standard output); failures and warnings, one line each, and
// encode's progress line (only when `errIsTerminal`) to `err`: a batch's
// from the start, a single input's once it has taken `progressAfter`. A
// batch reports its inputs in their order.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    std::chrono::milliseconds progressAfter = PROGRESS_SHOW_AFTER;
};

// "pvrtc: error: FILE: reason" (without "FILE: " when there is no file).
std::string FailureLine(const Failure& failure);
// "pvrtc: warning: FILE: reason", the same way.
std::string WarningLine(const Failure& warning);

struct EncodeOptions {
    std::vector<std::string> inputs;
    std::string output;                    // -o: one input ("-": standard output); container by its extension
    std::string outDir;                    // --out-dir: each input to DIR/STEM + ContainerExtension
    Container container = Container::PVR;  // of --out-dir outputs, and of -o when containerNamed
    bool containerNamed = false;           // --container given: -o's name must agree or say nothing
    SizeSettings size;                     // --resize or --canvas, before everything else
    ContainerSettings containerSettings;   // --supercompress (KTX2 outputs)
    EncodeSettings settings;
    ImageShape shape;                      // --cubemap, --array: all inputs make one texture
    int threads = 1;                       // of the one pool every level and input shares
    int pngLevel = DEFAULT_PNG_LEVEL;      // of a PNG preview
    bool flipY = false;                    // texture's first row = the picture's bottom row
    bool quiet = false;
    std::string preview;                   // one input: also write the hardware decoding of level 0 here
    ReadSettings reading;                  // --max-pixels, --ignore-exif
};

struct DecodeOptions {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output, with outputTypeNamed
    bool outputTypeNamed = false;  // --to: the output's type whatever its name (which must agree or say nothing)
    PictureType outputType = PictureType::PNG;
    int level = 0;
    int layer = -1;  // --layer: that layer alone (else every one)
    int face = -1;   // --face: that face alone (else every one)
    std::optional<CubeLayout> layout;  // --layout: each layer's six faces as one picture
    int rawWidth = 0;  // > 0: the input is raw data of a rawWidth x rawHeight texture in rawFormat
    int rawHeight = 0;
    Format rawFormat = Format::Rgb4Bpp;
    Ostrel::Decoder decoder = Ostrel::Decoder::Hardware;
    bool flipY = false;  // the first row is the bottom one, whatever the file records
    int threads = 1;
    int pngLevel = DEFAULT_PNG_LEVEL;  // of PNG output
    bool quiet = false;
    ReadSettings reading;  // --max-pixels; only `level` is read
};

struct CompareOptions {
    std::string first;
    std::string second;
    std::string diff;  // also write DifferencePicture here
    int diffScale = 4;
    bool json = false;  // the figures as one JSON object
    Ostrel::Decoder decoder = Ostrel::Decoder::Hardware;  // of texture files
    int threads = 1;
    int pngLevel = DEFAULT_PNG_LEVEL;  // of a PNG --diff
    ReadSettings reading;  // --max-pixels, --ignore-exif; of textures only level 0 is read
};

struct InfoOptions {
    std::string path;
    bool json = false;  // one JSON object instead of lines
    ReadSettings reading;  // --max-pixels
};

// Each returns an Exit status and reports every failure on console.err.
int RunEncode(const EncodeOptions& options, Console& console);
int RunDecode(const DecodeOptions& options, Console& console);
int RunCompare(const CompareOptions& options, Console& console);
int RunInfo(const InfoOptions& options, Console& console);

}  // namespace PvrTool
