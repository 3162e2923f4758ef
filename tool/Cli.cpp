#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <thread>
#include <utility>

#ifndef PVRTC_VERSION
#error "the build defines PVRTC_VERSION"
#endif

namespace PvrTool {

namespace {

const char* const EXIT_STATUS_TEXT =
    "Exit status: 0 success; 1 a file could not be read, understood, encoded or written (in a batch: at least\n"
    "one input failed); 2 the command line is wrong. Every failure is one line on standard error,\n"
    "\"pvrtc: error: FILE: reason\". Outputs appear complete or not at all.";

int AllCores()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

CLI::Option* AddThreads(CLI::App& command, int& threads)
{
    threads = AllCores();
    return command.add_option("-j,--threads", threads, "Threads to use (default: all cores); results do not depend on it")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
}

void AddEncode(CLI::App& app, EncodeOptions& options, std::string& format, std::string& container)
{
    CLI::App* encode = app.add_subcommand("encode", "Compress PNG or TGA pictures to PVRTC textures");
    encode->add_option("INPUT", options.inputs, "PNG (any colour type and bit depth) or TGA pictures, square with a\n"
                                                "power-of-two side from 1 to 32768")
        ->required()
        ->type_name("FILE");
    CLI::Option* output = encode->add_option("-o,--output", options.output,
                                             "The texture (one INPUT): .pvr is PVR version 3, .ktx is KTX 1.1, any\n"
                                             "other name gets raw packet data with no header (levels largest first)")
                              ->type_name("FILE");
    CLI::Option* outDir =
        encode->add_option("--out-dir", options.outDir, "Write each INPUT to DIR/STEM.pvr (.ktx, .pvrtc by --container)")
            ->type_name("DIR");
    output->excludes(outDir);
    encode->add_option("--container", container, "Container of --out-dir outputs: pvr (default), ktx or raw")
        ->check(CLI::IsMember({"pvr", "ktx", "raw"}))
        ->type_name("NAME")
        ->needs(outDir);
    encode
        ->add_option("--format", format,
                     "auto (default: rgba when some alpha is below 255, else rgb), rgb, rgba (4 bpp), alpha4 or\n"
                     "alpha2 (the alpha channel alone, over white, at 4 or 2 bpp)")
        ->check(CLI::IsMember({"auto", "rgb", "rgba", "alpha4", "alpha2"}))
        ->type_name("NAME");
    encode->add_flag("--mipmaps", options.settings.mipmaps,
                     "A full mip chain down to 1 x 1, each level the 2 x 2 average of the one above");
    encode->add_flag("--srgb", options.settings.srgb,
                     "Mark the texture sRGB; mip levels are then averaged in linear light");
    encode->add_flag("--flip-y", options.flipY, "Store the picture's bottom row first instead of its top row");
    AddThreads(*encode, options.settings.threads);
    encode->add_flag("-q,--quiet", options.quiet, "Print nothing but failures");
    encode
        ->add_option("--preview", options.preview,
                     "Also write the decoded level 0 to FILE (.png or .tga), the same way up as the input")
        ->type_name("FILE");
    encode->footer(
        "Levels below 8 x 8 pixels (16 x 8 at 2 bpp) are stored repeated to that size, as the hardware needs\n"
        "2 x 2 packets; they decode to the same picture. alpha2 textures cannot be decoded by this tool.\n\n" +
        std::string(EXIT_STATUS_TEXT));
}

void AddDecode(CLI::App& app, DecodeOptions& options, std::string& format)
{
    CLI::App* decode = app.add_subcommand("decode", "Decompress a 4 bpp texture to a PNG or TGA picture");
    decode->add_option("INPUT", options.input, "A .pvr or .ktx texture (by its header), or raw data with --size")
        ->required()
        ->type_name("FILE");
    decode->add_option("-o,--output", options.output, "The picture, PNG or TGA by its extension")
        ->required()
        ->type_name("FILE");
    decode->add_option("--level", options.level, "Mip level to decode (default 0, the largest)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("K");
    CLI::Option* size = decode->add_option("--size", options.rawSide, "INPUT is raw data of an N x N texture")
                            ->check(CLI::Range(1, 32768))
                            ->type_name("N");
    CLI::Option* rawFormat = decode->add_option("--format", format, "Format of raw data: rgb or rgba (4 bpp)")
                                 ->check(CLI::IsMember({"rgb", "rgba"}))
                                 ->type_name("NAME");
    size->needs(rawFormat);
    rawFormat->needs(size);
    decode->add_flag("--flip-y", options.flipY, "The texture stores the bottom row first (encoded with --flip-y)");
    AddThreads(*decode, options.threads);
    decode->add_flag("-q,--quiet", options.quiet, "Print nothing but failures");
    decode->footer("2 bpp textures are refused: 2 bpp decoding is not supported.\n\n" + std::string(EXIT_STATUS_TEXT));
}

void AddCompare(CLI::App& app, CompareOptions& options)
{
    CLI::App* compare = app.add_subcommand("compare", "Error figures between two pictures of the same size");
    compare->add_option("A", options.first, "PNG, TGA, or a .pvr or .ktx texture (its level 0)")
        ->required()
        ->type_name("FILE");
    compare->add_option("B", options.second, "The same")->required()->type_name("FILE");
    compare->add_option("--diff", options.diff, "Also write the amplified difference to FILE (.png or .tga)")
        ->type_name("FILE");
    compare->add_option("--diff-scale", options.diffScale, "Amplification of --diff (default 4)")
        ->check(CLI::Range(1, 255))
        ->type_name("K");
    AddThreads(*compare, options.threads);
    compare->footer(
        "Per channel (red, green, blue, alpha), over RGB and over RGBA, with d the difference of one channel\n"
        "value and n the number of values: MSE = sum(d^2) / n, RMSE = sqrt(MSE), PSNR = 10 log10(255^2 / MSE)\n"
        "dB (\"inf\" for identical values), max error = max |d|. Alpha-weighted RGB uses d = (c1 a1 - c2 a2) / 255,\n"
        "each colour value times its own pixel's alpha. Pictures without alpha count as alpha 255. The --diff\n"
        "picture is opaque: each of red, green and blue is scale * max(|d| of that channel, |d| of alpha),\n"
        "capped at 255.\n\n" +
        std::string(EXIT_STATUS_TEXT));
}

}  // namespace

int RunTool(int argc, const char* const* argv, Console& console)
{
    CLI::App app("pvrtc: PVRTC texture compressor. PNG and TGA pictures in; PVR, KTX or raw textures out.", "pvrtc");
    app.set_version_flag("--version", "pvrtc " PVRTC_VERSION);
    app.require_subcommand(1);
    app.footer(EXIT_STATUS_TEXT);

    EncodeOptions encodeOptions;
    std::string encodeFormat = "auto";
    std::string container = "pvr";
    AddEncode(app, encodeOptions, encodeFormat, container);
    DecodeOptions decodeOptions;
    std::string decodeFormat;
    AddDecode(app, decodeOptions, decodeFormat);
    CompareOptions compareOptions;
    AddCompare(app, compareOptions);
    std::string infoPath;
    CLI::App* info = app.add_subcommand("info", "Print the fields of a PVR or KTX texture, one per line");
    info->add_option("FILE", infoPath, "A .pvr or .ktx texture")->required()->type_name("FILE");
    info->footer(EXIT_STATUS_TEXT);

    const auto isNamed = [&](const CLI::App* command) { return argc > 1 && command->get_name() == argv[1]; };
    if (argc > 1 && argv[1][0] != '-' && std::as_const(app).get_subcommands(isNamed).empty()) {
        console.err << "pvrtc: error: unknown command " << argv[1]
                    << "; the commands are encode, decode, compare and info (see pvrtc --help)" << std::endl;
        return Exit::USAGE;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error, console.out, console.err);
        }
        const auto chosen = app.get_subcommands();
        const std::string help = chosen.empty() ? "pvrtc --help" : "pvrtc " + chosen.front()->get_name() + " --help";
        console.err << "pvrtc: error: " << error.what() << " (see " << help << ")" << std::endl;
        return Exit::USAGE;
    }

    if (app.got_subcommand("encode")) {
        ParseEncodeFormat(encodeFormat, encodeOptions.settings.format);
        encodeOptions.container = container == "ktx" ? Container::KTX : container == "raw" ? Container::RAW : Container::PVR;
        return RunEncode(encodeOptions, console);
    }
    if (app.got_subcommand("decode")) {
        decodeOptions.rawFormat = decodeFormat == "rgba" ? TextureFormat::PVRTC_4BPP_RGBA : TextureFormat::PVRTC_4BPP_RGB;
        return RunDecode(decodeOptions, console);
    }
    if (app.got_subcommand("compare")) return RunCompare(compareOptions, console);
    return RunInfo(infoPath, console);
}

}  // namespace PvrTool
