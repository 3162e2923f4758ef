/*
 * Turns an argument list into the option structures of the encode, decode, compare and info
 * commands and hands the chosen one to its Run function. The Add functions only register options;
 * parsing then writes through the references they were given, either straight into an option
 * structure or into strings that are looked up afterwards. The name tables serve both steps: the
 * parser checks a word against a table's keys, and Named later turns it into its value. Rules that
 * span several options, or that need a size taken apart, are checked after parsing. A wrong
 * command line ends in one line on the error stream and Exit::USAGE, before any Run function
 * starts.
 */
#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef PVRTC_VERSION
#error "the build defines PVRTC_VERSION"
#endif

namespace PvrTool {

namespace {

const char* const EXIT_STATUS_TEXT =
    "Exit status: 0 success; 1 a file could not be read, understood, encoded or written (in a batch: at least\n"
    "one input failed); 2 the command line is wrong. Every failure is one line on standard error,\n"
    "\"pvrtc: error: FILE: reason\". Outputs appear complete or not at all.";

// The names of an option's values, in the order the help gives them.
template <typename Value>
using Names = std::vector<std::pair<std::string, Value>>;

// Entry order shows in messages too: EncoderRefusal lists its alternatives in the order of this
// table and of QUALITIES. NameOf searches by value, so a value listed twice would be reported
// under its first name.
const Names<EncodeFormat> ENCODE_FORMATS = {
    {"auto", EncodeFormat::AUTO},   {"rgb", EncodeFormat::RGB},       {"rgba", EncodeFormat::RGBA},
    {"rgb2", EncodeFormat::RGB2},   {"rgba2", EncodeFormat::RGBA2},   {"alpha4", EncodeFormat::ALPHA4},
    {"alpha2", EncodeFormat::ALPHA2},
};
const Names<Ostrel::Quality> QUALITIES = {
    {"exact", Ostrel::Quality::Exact}, {"fast", Ostrel::Quality::Fast}, {"normal", Ostrel::Quality::Normal},
    {"high", Ostrel::Quality::High},   {"best", Ostrel::Quality::Best},
};
// These words overlap with ENCODE_FORMATS but map to the codec's own formats. The names auto,
// alpha4 and alpha2 are absent, so the parser refuses them for raw data.
const Names<Format> RAW_FORMATS = {
    {"rgb", Format::Rgb4Bpp}, {"rgba", Format::Rgba4Bpp}, {"rgb2", Format::Rgb2Bpp}, {"rgba2", Format::Rgba2Bpp}};
const Names<Ostrel::Decoder> DECODERS = {{"hardware", Ostrel::Decoder::Hardware}, {"exact", Ostrel::Decoder::Exact}};
const Names<ResampleFilter> FILTERS = {
    {"box", ResampleFilter::BOX}, {"mitchell", ResampleFilter::MITCHELL}, {"catmull-rom", ResampleFilter::CATMULL_ROM}};
const Names<Rounding> ROUNDINGS = {{"nearest", Rounding::NEAREST}, {"up", Rounding::UP}, {"down", Rounding::DOWN}};
// SizeRule::EXACT has no name here; it is set when --resize is given as WxH.
const Names<SizeRule> CANVASES = {{"pot", SizeRule::POWER_OF_TWO}, {"square", SizeRule::SQUARE}};
const Names<CanvasFill> FILLS = {{"edge", CanvasFill::EDGE}, {"transparent", CanvasFill::TRANSPARENT}};
const Names<PictureType> PICTURE_TYPES = {{"png", PictureType::PNG}, {"tga", PictureType::TGA}};
const Names<Container> CONTAINERS = {
    {"pvr", Container::PVR},   {"pvr2", Container::PVR2}, {"ktx", Container::KTX},
    {"ktx2", Container::KTX2}, {"raw", Container::RAW}};
// The words come from CubeLayoutName, called while the program's globals are initialised, so the
// option accepts the same spelling that function returns.
const Names<CubeLayout> CUBE_LAYOUTS = {{CubeLayoutName(CubeLayout::STRIP), CubeLayout::STRIP},
                                         {CubeLayoutName(CubeLayout::CROSS), CubeLayout::CROSS}};
const Names<Supercompression> SUPERCOMPRESSIONS = {{"none", Supercompression::NONE}, {"zstd", Supercompression::ZSTD}};

template <typename Value>
std::vector<std::string> Keys(const Names<Value>& names)
{
    std::vector<std::string> keys;
    for (const auto& name : names) keys.push_back(name.first);
    return keys;
}

// The value of a name the parser has already checked against Keys(names).
template <typename Value>
Value Named(const Names<Value>& names, const std::string& name)
{
    // The search result is dereferenced without a test for the end, so the name has to be in the
    // table. The parser checks words that were typed, not default strings, so every default passed
    // here must itself be a table entry.
    return std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; })->second;
}

// The reverse of Named, with the same precondition: the value must occur in the table.
template <typename Value>
std::string NameOf(const Names<Value>& names, Value value)
{
    return std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.second == value; })->first;
}

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined by "or", earlier ones by a comma. With three names, i = 1 adds
        // ", " because 2 is not 3, and i = 2 adds " or ". A single name gets no separator and an
        // empty list gives an empty text.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// "N" (N x N) or "WxH", each a decimal number; false for anything else.
bool ParseSize(const std::string& text, int& width, int& height)
{
    // The whole range must be consumed, so "12a" fails, as do an empty range and a number too
    // large for int. A leading minus is accepted by from_chars, so "-4" parses; callers have to
    // check the range of what they get.
    const auto number = [](const char* first, const char* last, int& value) {
        const auto [end, error] = std::from_chars(first, last, value);
        return first != last && error == std::errc() && end == last;
    };
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Splits at the first x: "512x256" gives 512 and 256, while "512x", "x256" and "1x2x3" fail
    // because one part is empty or not wholly a number. On failure width may already have been
    // written.
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        if (!number(begin, end, width)) return false;
        height = width;
        return true;
    }
    return number(begin, begin + x, width) && number(begin + x + 1, end, height);
}

// The reason a format and a quality do not go together, with the ones each
// of them does go with, as the codec answers.
std::string EncoderRefusal(EncodeFormat format, Ostrel::Quality quality)
{
    // Asks EncoderTakes along one axis at a time: every format with the given quality, then every
    // quality with the given format. The lists therefore follow the codec's answers and need no
    // upkeep here. For exact and rgb2 the text opens "--quality exact does not take --format
    // rgb2"; an empty list drops its clause.
    std::vector<std::string> formats;
    for (const auto& [name, each] : ENCODE_FORMATS) {
        if (EncoderTakes(each, quality)) formats.push_back(name);
    }
    std::vector<std::string> qualities;
    for (const auto& [name, each] : QUALITIES) {
        if (EncoderTakes(format, each)) qualities.push_back(name);
    }
    const std::string formatName = "--format " + NameOf(ENCODE_FORMATS, format);
    const std::string qualityName = "--quality " + NameOf(QUALITIES, quality);
    std::string reason = qualityName + " does not take " + formatName;
    if (!formats.empty()) reason += "; " + qualityName + " takes --format " + Alternatives(formats);
    if (!qualities.empty()) reason += "; " + formatName + " takes --quality " + Alternatives(qualities);
    return reason;
}

int AllCores()
{
    // The standard library returns 0 when the number of cores cannot be determined; 1 keeps the
    // default a usable thread count.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

CLI::Option* AddThreads(CLI::App& command, int& threads)
{
    // Sets the default before parsing, so -j replaces it when given. The 1 to 1024 check applies
    // to a typed value, not to this default.
    threads = AllCores();
    return command.add_option("-j,--threads", threads, "Threads to use (default: all cores); results do not depend on it")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
}

void AddPngLevel(CLI::App& command, int& level)
{
    // No default is set here, so the 1 named in the help has to match the initial value in the
    // option structures.
    command
        .add_option("--png-level", level,
                    "Compression of PNG output: 0 none, 1 fastest (default), 2 to 9 zlib's levels, slower and\n"
                    "mostly smaller")
        ->check(CLI::Range(0, MAX_PNG_LEVEL))
        ->type_name("N");
}

void AddMaxPixels(CLI::App& command, ReadSettings& reading)
{
    // Range deduces one type from both of its ends, which is why the lower end is written 1LL to
    // match the constant.
    command
        .add_option("--max-pixels", reading.maxPixels,
                    "Refuse an input that declares more pixels (of a texture: level 0) than N\n"
                    "(default " + std::to_string(MAX_PICTURE_PIXELS) + ", 32768 x 32768, the most this tool handles)")
        ->check(CLI::Range(1LL, MAX_PICTURE_PIXELS))
        ->type_name("N");
}

void AddIgnoreExif(CLI::App& command, ReadSettings& reading)
{
    // The flag clears a field instead of setting one, hence the callback. It holds a reference to
    // reading and runs during parsing, so that structure must still exist then.
    command.add_flag_callback("--ignore-exif", [&reading] { reading.applyExif = false; },
                              "Keep a JPEG's rows as stored; without it a JPEG is turned upright as\n"
                              "its Exif orientation says, as picture viewers show it, before any other step");
}

// The encode options given as text, turned into EncodeOptions once parsed.
struct EncodeTexts {
    // Empty stands for an option that was not given, here and in canvas; ApplyEncodeTexts then
    // leaves the matching settings untouched. The other fields start with a name that must exist
    // in its table, because they are looked up without having passed the parser's check.
    std::string resize;
    std::string rounding = "nearest";
    std::string filter = "mitchell";
    std::string canvas;
    std::string fill = "edge";
    std::string mipFilter = "box";
    std::string supercompression = "none";
};

void AddSizeAndAlpha(CLI::App& encode, EncodeOptions& options, EncodeTexts& texts)
{
    // Has no list of allowed words, because WxH is open-ended; ApplyEncodeTexts judges the text.
    // The pointer is kept so that the options below can require or exclude this one.
    CLI::Option* resize =
        encode.add_option("--resize", texts.resize,
                          "Resample the picture to power-of-two sides first: pot (each side by\n"
                          "--resize-rounding), square (both the larger of those) or WxH (powers of two)")
            ->type_name("pot|square|WxH");
    // The parser refuses this option without --resize, so ApplyEncodeTexts can look the rounding
    // up inside its resize branch without dropping a user's choice unnoticed. The same holds for
    // --filter, and for --canvas-fill with --canvas.
    encode.add_option("--resize-rounding", texts.rounding,
                      "The power of two --resize pot or square goes to: nearest (default; halfway\n"
                      "goes up), up or down")
        ->check(CLI::IsMember(Keys(ROUNDINGS)))
        ->type_name("NAME")
        ->needs(resize);
    encode.add_option("--filter", texts.filter, "Filter of --resize: mitchell (default), catmull-rom (sharper) or box")
        ->check(CLI::IsMember(Keys(FILTERS)))
        ->type_name("NAME")
        ->needs(resize);
    // Excluding --resize means at most one of the two size rules reaches the options.
    CLI::Option* canvas =
        encode.add_option("--canvas", texts.canvas,
                          "Put the picture at the top-left of the next power-of-two canvas: pot (each\n"
                          "side up) or square (both the larger)")
            ->check(CLI::IsMember(Keys(CANVASES)))
            ->type_name("NAME")
            ->excludes(resize);
    encode.add_option("--canvas-fill", texts.fill,
                      "What --canvas fills the rest with: edge (default: the edge pixels\n"
                      "repeated) or transparent (their colours with alpha 0)")
        ->check(CLI::IsMember(Keys(FILLS)))
        ->type_name("NAME")
        ->needs(canvas);
    encode.add_option("--mip-filter", texts.mipFilter,
                      "How each mip level is made from the one above: box (default: 2 x 2\n"
                      "averages), mitchell or catmull-rom")
        ->check(CLI::IsMember(Keys(FILTERS)))
        ->type_name("NAME");
    // Zero and below are refused, so a given value passes the "above 0" test in ApplyEncodeTexts
    // that turns mipmaps on. The upper end depends on the size of the picture, which is not known
    // while parsing.
    encode.add_option("--mip-levels", options.settings.mipLevels,
                      "Mip levels to write, from 1 to the full chain (implies --mipmaps)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    encode.add_flag("--premultiply", options.settings.premultiply,
                    "Multiply colour by alpha before encoding (and before the mip levels);\n"
                    "the texture is marked premultiplied");
    encode.add_flag("--bleed", options.settings.bleed,
                    "Give fully transparent pixels the colour of the nearest visible ones (alpha\n"
                    "stays 0), so filtering brings no dark fringes");
}

// Turns the texts into options; false with a reason for a value the parser could not check.
bool ApplyEncodeTexts(const CLI::App& encode, const EncodeTexts& texts, EncodeOptions& options, std::string& reason)
{
    SizeSettings& size = options.size;
    if (!texts.resize.empty()) {
        // The two words are tried before ParseSize, which would refuse them as numbers.
        if (texts.resize == "pot" || texts.resize == "square") {
            size.resize = texts.resize == "pot" ? SizeRule::POWER_OF_TWO : SizeRule::SQUARE;
        } else if (ParseSize(texts.resize, size.width, size.height)) {
            size.resize = SizeRule::EXACT;
            // ParseSize limits a side only to what an int holds, so the real range is enforced
            // here: 300x256 parses, but is refused because 300 is not a power of two.
            if (!IsPowerOfTwo(size.width) || !IsPowerOfTwo(size.height) || size.width > Ostrel::MAX_SIDE ||
                size.height > Ostrel::MAX_SIDE) {
                reason = "--resize " + texts.resize + ": width and height must be powers of two from 1 to " +
                         std::to_string(Ostrel::MAX_SIDE) + " (or give pot or square)";
                return false;
            }
            // Asks the parser whether the option was typed. The text cannot tell, since it reads
            // "nearest" both by default and when the user wrote that.
            if (encode.count("--resize-rounding") > 0) {
                reason = "--resize-rounding: --resize " + texts.resize + " gives the size itself";
                return false;
            }
        } else {
            reason = "--resize " + texts.resize + ": give pot, square or WxH, such as 512x256";
            return false;
        }
        // Reached by all three accepted forms. For WxH the rounding is the unchanged default, as a
        // typed one was refused above.
        size.rounding = Named(ROUNDINGS, texts.rounding);
        size.filter = Named(FILTERS, texts.filter);
    }
    if (!texts.canvas.empty()) {
        size.canvas = Named(CANVASES, texts.canvas);
        size.fill = Named(FILLS, texts.fill);
    }
    EncodeSettings& settings = options.settings;
    // Must come before the --mip-filter test below; otherwise --mip-levels 3 with --mip-filter box
    // would be refused for lack of mipmaps.
    if (settings.mipLevels > 0) settings.mipmaps = true;
    settings.mipFilter = Named(FILTERS, texts.mipFilter);
    // Looks at whether the option was typed, because the filter has a default and would otherwise
    // seem to be asked for in every run without mipmaps.
    if (encode.count("--mip-filter") > 0 && !settings.mipmaps) {
        reason = "--mip-filter: give --mipmaps or --mip-levels N";
        return false;
    }
    // Separates a typed --container pvr from the default of the same name, so that a container the
    // user chose can be told from one nobody named.
    options.containerNamed = encode.count("--container") > 0;
    options.containerSettings.supercompression = Named(SUPERCOMPRESSIONS, texts.supercompression);
    return true;
}

// Registers the encode command. The parser keeps references to all of these arguments and fills
// them in during app.parse, so they have to outlive that call; nothing they hold is meaningful as
// user input before it.
void AddEncode(CLI::App& app, EncodeOptions& options, std::string& format, std::string& quality,
               std::string& container, EncodeTexts& texts)
{
    CLI::App* encode = app.add_subcommand("encode", "Compress PNG, JPEG or TGA pictures to PVRTC textures");
    encode->add_option("INPUT", options.inputs, "PNG (any colour type and bit depth), JPEG or TGA pictures (- for\n"
                                                "standard input), width and height each a power of two from 1 to\n"
                                                "32768, or made so by --resize or --canvas")
        ->required()
        ->type_name("FILE");
    CLI::Option* output = encode->add_option("-o,--output", options.output,
                                             "The texture (one INPUT; - for standard output, with --container):\n"
                                             ".pvr is PVR version 3, .ktx is KTX 1.1, .ktx2 KTX 2.0, .pvrtc raw packet\n"
                                             "data with no header (levels largest first); .pvr.gz and .pvr.ccz a PVR\n"
                                             "file in gzip or CCZ; other names need --container")
                              ->type_name("FILE");
    CLI::Option* outDir =
        encode->add_option("--out-dir", options.outDir, "Write each INPUT to DIR/STEM.pvr (.ktx, .ktx2, .pvrtc by --container)")
            ->type_name("DIR");
    // One call is enough, since the parser applies an exclusion in both directions; a requirement
    // made with needs works in one direction.
    output->excludes(outDir);
    encode->add_option("--container", container,
                       "Container of the outputs: pvr (the default of --out-dir), pvr2 (the older\n"
                       "PVR version 2, named .pvr too), ktx, ktx2 or raw; with -o it must agree\n"
                       "with the name, and names it where the name says none (-)")
        ->check(CLI::IsMember(Keys(CONTAINERS)))
        ->type_name("NAME");
    // The check covers the format alone, and --quality below is likewise checked alone. Whether
    // the two go together is decided in RunTool after parsing, through EncoderTakes.
    encode
        ->add_option("--format", format,
                     "auto (default: rgba when some alpha is below 255, else rgb), rgb, rgba\n"
                     "(4 bpp), rgb2, rgba2 (2 bpp), alpha4 or alpha2 (the alpha channel alone,\n"
                     "over white, at 4 or 2 bpp)")
        ->check(CLI::IsMember(Keys(ENCODE_FORMATS)))
        ->type_name("NAME");
    encode
        ->add_option("--quality", quality,
                     "exact (the fixed two-pass encoder; not rgb2 or rgba2), fast, normal\n"
                     "(default), high or best (each slower, and closer to the picture as the\n"
                     "hardware shows it)")
        ->check(CLI::IsMember(Keys(QUALITIES)))
        ->type_name("NAME");
    // Has a second source: ApplyEncodeTexts sets the same field when --mip-levels is given without
    // this flag.
    encode->add_flag("--mipmaps", options.settings.mipmaps,
                     "A full mip chain down to 1 x 1, each level the 2 x 2 average of the one above");
    encode->add_flag("--cubemap", options.shape.cubemap,
                     "The inputs make one cube map: six square faces in the order +X, -X, +Y, -Y,\n"
                     "+Z, -Z, or one picture of all six, told apart by its shape: a horizontal\n"
                     "strip (6 : 1, faces in that order) or a horizontal cross (4 : 3: +Y on top,\n"
                     "-X, +Z, +X, -Z across the middle, -Y below); with --array, six faces (or a\n"
                     "strip or cross) for each layer");
    encode->add_flag("--array", options.shape.array,
                     "The inputs make one texture array, each picture a layer in order (with\n"
                     "--cubemap, a cube map array); every picture the same size");
    encode->add_flag("--srgb", options.settings.srgb,
                     "Mark the texture sRGB; mip levels are then averaged in linear light");
    encode->add_flag("--flip-y", options.flipY,
                     "Store the picture's bottom row first instead of its top row (the file\n"
                     "records which, and decode, compare and --preview turn it upright)");
    encode
        ->add_option("--supercompress", texts.supercompression,
                     "none (default) or zstd: each level of a KTX 2.0 output compressed with\n"
                     "Zstandard")
        ->check(CLI::IsMember(Keys(SUPERCOMPRESSIONS)))
        ->type_name("NAME");
    // Written straight into containerSettings, whereas the method beside it travels as text.
    // ApplyEncodeTexts assigns just the supercompression field, so the level parsed here survives.
    encode
        ->add_option("--zstd-level", options.containerSettings.zstdLevel,
                     "Zstandard level of --supercompress zstd, from " + std::to_string(MIN_ZSTD_LEVEL) +
                         " (fastest) to " + std::to_string(MAX_ZSTD_LEVEL) + " (smallest); default " +
                         std::to_string(DEFAULT_ZSTD_LEVEL))
        ->check(CLI::Range(MIN_ZSTD_LEVEL, MAX_ZSTD_LEVEL))
        ->type_name("N");
    AddThreads(*encode, options.threads);
    AddPngLevel(*encode, options.pngLevel);
    encode->add_flag("-q,--quiet", options.quiet, "Print nothing but failures");
    encode
        ->add_option("--preview", options.preview,
                     "Also write level 0 as the hardware decodes it to FILE (.png or .tga),\n"
                     "the same way up as the input")
        ->type_name("FILE");
    AddSizeAndAlpha(*encode, options, texts);
    AddMaxPixels(*encode, options.reading);
    AddIgnoreExif(*encode, options.reading);
    // The smallest stored level has the same size at both depths: 8 x 8 pixels at 4 bpp and 16 x 8
    // pixels at 2 bpp both come to 256 bits, or 32 bytes.
    encode->footer(
        "A level holds at least 2 x 2 words (8 x 8 pixels at 4 bpp, 16 x 8 at 2 bpp): a smaller level is stored\n"
        "as that tile, itself repeated, and decodes back to its own size.\n\n" +
        std::string(EXIT_STATUS_TEXT));
}

// Shared by decode and compare, which bind it to the same string in RunTool. That cannot mix them
// up, because one run accepts exactly one command.
CLI::Option* AddDecoder(CLI::App& command, std::string& decoder)
{
    return command
        .add_option("--decoder", decoder,
                    "hardware (default: what a GPU shows) or exact (the codec's exact\n"
                    "decoder, 4 bpp only)")
        ->check(CLI::IsMember(Keys(DECODERS)))
        ->type_name("NAME");
}

void AddDecode(CLI::App& app, DecodeOptions& options, std::string& size, std::string& format, std::string& decoder,
               std::string& toType, std::string& layout)
{
    CLI::App* decode = app.add_subcommand("decode", "Decompress a texture to a PNG or TGA picture");
    decode->add_option("INPUT", options.input,
                       "A .pvr (version 3 or 2, or in gzip or CCZ), .ktx or .ktx2 texture (by its\n"
                       "header), or raw data with --size (- for standard input)")
        ->required()
        ->type_name("FILE");
    decode->add_option("-o,--output", options.output, "The picture, PNG or TGA by its extension (- for standard output, with --to)")
        ->required()
        ->type_name("FILE");
    // Without this option the string stays empty, which RunTool reads as "no type named" and
    // passes on in outputTypeNamed.
    decode->add_option("--to", toType, "Type of the picture: png or tga; needed where -o's name says none (-)")
        ->check(CLI::IsMember(Keys(PICTURE_TYPES)))
        ->type_name("NAME");
    // Just the sign can be checked here, as for --layer below: how many levels or layers there are
    // is known once the texture has been read.
    decode->add_option("--level", options.level, "Mip level to decode (default 0, the largest)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("K");
    // The pointer is kept for --layout, which excludes this option: one picture of six faces and a
    // single chosen face contradict each other.
    CLI::Option* face =
        decode->add_option("--face", options.face, "Face of a cube map to decode, 0 to 5: +X, -X, +Y, -Y, +Z, -Z")
            ->check(CLI::Range(0, CUBE_FACES - 1))
            ->type_name("F");
    decode->add_option("--layer", options.layer, "Layer of an array to decode (0 is the first)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("L");
    decode->add_option("--layout", layout,
                       "Write a cube map's six faces as one picture: strip (6 : 1, +X, -X, +Y, -Y,\n"
                       "+Z, -Z) or cross (4 : 3: +Y on top, -X, +Z, +X, -Z across, -Y below)")
        ->check(CLI::IsMember(Keys(CUBE_LAYOUTS)))
        ->type_name("NAME")
        ->excludes(face);
    // Takes any text at this point; RunTool parses it with ParseSize and then asks the codec
    // whether the sides suit the raw format.
    CLI::Option* rawSize =
        decode->add_option("--size", size, "INPUT is raw data of a texture of N x N or W x H pixels")->type_name("N|WxH");
    CLI::Option* rawFormat =
        decode->add_option("--format", format, "Format of raw data: rgb, rgba (4 bpp), rgb2 or rgba2 (2 bpp)")
            ->check(CLI::IsMember(Keys(RAW_FORMATS)))
            ->type_name("NAME");
    // Each needs call binds one direction, so it takes both to make the pair inseparable. As a
    // result, the "rgb" that RunTool starts the raw format with does not decide how raw data is
    // read.
    rawSize->needs(rawFormat);
    rawFormat->needs(rawSize);
    AddDecoder(*decode, decoder);
    decode->add_flag("--flip-y", options.flipY,
                     "The texture stores the bottom row first (encoded with --flip-y), whatever\n"
                     "the file records; without it the recorded orientation is turned upright");
    AddThreads(*decode, options.threads);
    AddPngLevel(*decode, options.pngLevel);
    decode->add_flag("-q,--quiet", options.quiet, "Print nothing but failures");
    AddMaxPixels(*decode, options.reading);
    decode->footer(
        "A cube map or an array gives a picture for each face of each layer, NAME.faceF.layerL.EXT beside the\n"
        "-o name (-o sky.png: sky.face0.layer0.png to sky.face5.layer0.png), unless --face and --layer pick one\n"
        "(then -o itself); --layout gives one picture of the six faces of each layer (NAME.layerL.EXT for\n"
        "several layers).\n\n" +
        std::string(EXIT_STATUS_TEXT));
}

// Registers the compare command. Its inputs may be pictures or textures, which is why it takes the
// decoder and pixel limit of decode as well as the Exif switch of encode.
void AddCompare(CLI::App& app, CompareOptions& options, std::string& decoder)
{
    CLI::App* compare = app.add_subcommand("compare", "Error figures between two pictures of the same size");
    compare->add_option("A", options.first,
                        "PNG, JPEG, TGA, or a .pvr (.pvr.gz, .pvr.ccz), .ktx or .ktx2 texture (its level 0, by\n"
                        "--decoder, turned upright as the file records); - for standard input (A or B)")
        ->required()
        ->type_name("FILE");
    compare->add_option("B", options.second, "The same")->required()->type_name("FILE");
    compare->add_option("--diff", options.diff, "Also write the amplified difference to FILE (.png or .tga)")
        ->type_name("FILE");
    // By the formula in the footer, a scale of 255 already lifts a difference of 1 to the cap of
    // 255, so a larger scale would change nothing.
    compare->add_option("--diff-scale", options.diffScale, "Amplification of --diff (default 4)")
        ->check(CLI::Range(1, 255))
        ->type_name("K");
    compare->add_flag("--json", options.json, "Print the figures as one JSON object (PSNR null where identical)");
    AddDecoder(*compare, decoder);
    AddThreads(*compare, options.threads);
    AddPngLevel(*compare, options.pngLevel);
    AddMaxPixels(*compare, options.reading);
    AddIgnoreExif(*compare, options.reading);
    // As an example of the figures, values that all differ by 5 give MSE 25, RMSE 5 and PSNR 10
    // log10(65025 / 25), about 34.15 dB. In the alpha-weighted form, colours 200 and 50 that both
    // have alpha 0 give d = 0, so a difference nobody can see does not count.
    compare->footer(
        "Per channel (red, green, blue, alpha), over RGB and over RGBA, with d the difference of one channel\n"
        "value and n the number of values: MSE = sum(d^2) / n, RMSE = sqrt(MSE), PSNR = 10 log10(255^2 / MSE)\n"
        "dB (\"inf\" for identical values), max error = max |d|. Alpha-weighted RGB uses d = (c1 a1 - c2 a2) / 255,\n"
        "each colour value times its own pixel's alpha. Pictures without alpha count as alpha 255. The --diff\n"
        "picture is opaque: each of red, green and blue is scale * max(|d| of that channel, |d| of alpha),\n"
        "capped at 255.\n\n"
        "Cube maps and arrays compare face by face and layer by layer (a cube map of one layer also with a\n"
        "picture of its faces as a strip or a cross): the figures of each image, then those of all; --diff\n"
        "writes NAME.faceF.layerL.EXT for each.\n\n" +
        std::string(EXIT_STATUS_TEXT));
}

}  // namespace

// Registers the commands, parses, checks what the parser could not, then returns the result of the
// one Run function that applies. The strings and option structures are locals of this function
// because the parser writes into them by reference and the Run functions read them afterwards.
int RunTool(int argc, const char* const* argv, Console& console)
{
    CLI::App app("pvrtc: PVRTC texture compressor. PNG, JPEG and TGA pictures in; PVR, KTX, KTX2 or raw textures out.",
                 "pvrtc");
    app.set_version_flag("--version", "pvrtc " PVRTC_VERSION);
    // Demands exactly one command, on which the chain of branches at the end relies.
    app.require_subcommand(1);
    app.footer(EXIT_STATUS_TEXT);

    EncodeOptions encodeOptions;
    std::string encodeFormat = "auto";
    std::string quality = "normal";
    std::string container = "pvr";
    EncodeTexts encodeTexts;
    AddEncode(app, encodeOptions, encodeFormat, quality, container, encodeTexts);
    DecodeOptions decodeOptions;
    std::string rawSize;
    std::string rawFormat = "rgb";
    // Must be a name in DECODERS, as must the other defaults in their own tables: Named looks them
    // up even when the user gave nothing.
    std::string decoder = "hardware";
    std::string toType;
    std::string layout;
    AddDecode(app, decodeOptions, rawSize, rawFormat, decoder, toType, layout);
    CompareOptions compareOptions;
    AddCompare(app, compareOptions, decoder);
    InfoOptions infoOptions;
    CLI::App* info = app.add_subcommand("info", "Print what a PVR, KTX or KTX2 texture file holds, one item per line");
    info->add_option("FILE", infoOptions.path, "A .pvr (version 3 or 2, or in gzip or CCZ), .ktx or .ktx2 texture")->required()->type_name("FILE");
    info->add_flag("--json", infoOptions.json, "The same as one JSON object");
    AddMaxPixels(*info, infoOptions.reading);
    info->footer(EXIT_STATUS_TEXT);

    // Tests the first argument before parsing, so that a mistyped command is answered with the
    // list of commands. Arguments that start with a dash, such as --help, are left to the parser.
    // The filter form of get_subcommands goes through the registered commands, not those parsed,
    // and as_const picks the overload whose filter takes a const App.
    const auto isNamed = [&](const CLI::App* command) { return argc > 1 && command->get_name() == argv[1]; };
    if (argc > 1 && argv[1][0] != '-' && std::as_const(app).get_subcommands(isNamed).empty()) {
        console.err << "pvrtc: error: unknown command " << argv[1]
                    << "; the commands are encode, decode, compare and info (see pvrtc --help)" << std::endl;
        return Exit::USAGE;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // The parser reports --help and --version as exceptions too, with a success code. Those go
        // to app.exit, which prints the text and returns 0.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error, console.out, console.err);
        }
        // Holds the commands the parser had recognised before it failed, so a bad value after
        // encode points to "pvrtc encode --help" and a failure before any command to the general
        // help.
        const auto chosen = app.get_subcommands();
        const std::string help = chosen.empty() ? "pvrtc --help" : "pvrtc " + chosen.front()->get_name() + " --help";
        console.err << "pvrtc: error: " << error.what() << " (see " << help << ")" << std::endl;
        return Exit::USAGE;
    }

    // Reports a mistake found after parsing and yields the same exit status as a parse failure, so
    // callers can return its result directly.
    const auto usage = [&](const std::string& reason) {
        console.err << FailureLine(UsageFailure(reason)) << std::endl;
        return Exit::USAGE;
    };
    if (app.got_subcommand("encode")) {
        EncodeSettings& settings = encodeOptions.settings;
        settings.format = Named(ENCODE_FORMATS, encodeFormat);
        settings.quality = Named(QUALITIES, quality);
        // Both names were valid alone; a pair the codec does not take stops here, before any input
        // is opened.
        if (!EncoderTakes(settings.format, settings.quality)) return usage(EncoderRefusal(settings.format, settings.quality));
        std::string reason;
        // Needs the finished parse, since it asks which options were typed, and must precede
        // RunEncode, which takes the size, filter and supercompression settings it fills in.
        if (!ApplyEncodeTexts(*app.get_subcommand("encode"), encodeTexts, encodeOptions, reason)) return usage(reason);
        encodeOptions.container = Named(CONTAINERS, container);
        return RunEncode(encodeOptions, console);
    }
    if (app.got_subcommand("decode")) {
        decodeOptions.decoder = Named(DECODERS, decoder);
        decodeOptions.rawFormat = Named(RAW_FORMATS, rawFormat);
        decodeOptions.outputTypeNamed = !toType.empty();
        // The lookup is skipped for an empty text, which is not in the table and which Named could
        // not handle; the layout below follows the same rule.
        if (!toType.empty()) decodeOptions.outputType = Named(PICTURE_TYPES, toType);
        if (!layout.empty()) decodeOptions.layout = Named(CUBE_LAYOUTS, layout);
        if (!rawSize.empty()) {
            // References into the options, so that ParseSize stores the sides where RunDecode
            // reads them.
            int& width = decodeOptions.rawWidth;
            int& height = decodeOptions.rawHeight;
            if (!ParseSize(rawSize, width, height)) return usage("--size " + rawSize + ": give N or WxH, such as 256 or 512x128");
            // ParseSize accepts any int, including negative ones, so the codec's own rule has the
            // last word. It depends on the format, which is why rawFormat is set above before this
            // point.
            const Ostrel::Status status = Ostrel::CheckSize(decodeOptions.rawFormat, width, height);
            if (status != Ostrel::Status::Ok) return usage("--size " + rawSize + ": " + Ostrel::StatusText(status));
        }
        return RunDecode(decodeOptions, console);
    }
    if (app.got_subcommand("compare")) {
        compareOptions.decoder = Named(DECODERS, decoder);
        return RunCompare(compareOptions, console);
    }
    // The command left over is info: exactly one was required and the other three have returned.
    return RunInfo(infoOptions, console);
}

}  // namespace PvrTool
