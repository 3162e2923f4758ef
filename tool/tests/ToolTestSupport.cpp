/*
 * Helpers for the tool's tests: they build picture files in memory, produce textures and pixels
 * through the codec directly, and run the tool. Inputs pass through as byte vectors or Pictures,
 * so a test can write them with WriteBytes into InFolder's folder, run the tool there and compare
 * what ReadBytes returns. The codec helpers come in two sets, one calling PvrTcEncoder and
 * PvrTcDecoder on square pictures, the other calling Encode and Decode with image views. The tool
 * runs either inside the test process, with string streams as its console, or as a separate
 * program through the shell; both give an Outcome.
 */
#include "ToolTestSupport.h"

#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Cli.h"
#include "KtxParse.h"
#include "TgaIo.h"
#include "pvrtc/Codec.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

namespace ToolTest {

using PvrTool::EncodeFormat;
using PvrTool::Picture;
using PvrTool::Pixel;
using Ostrel::PvrTcEncoder;

InFolder::InFolder()
{
    std::string name = testing::TempDir() + "pvrtc-tool-XXXXXX";
    // mkdtemp replaces the six X's in place, so name holds the real folder only after this call,
    // and the X's must stay at the very end.
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot create a folder like " << name;
    folder = name;
}

InFolder::~InFolder()
{
    // Needs the files the test left behind, so it comes before the removal.
    ExpectKtxParseReadsEveryKtx2File(folder);
    // With an error code, remove_all reports a file system error there instead of throwing, which
    // in a destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::vector<std::string> InFolder::Listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator gives no set order, so only the sort lets a test compare the list with a
    // fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the file can be read as
    // soon as the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t U32At(const Bytes& bytes, std::size_t offset)
{
    // The last byte is widened before its shift because a byte of 128 or more moved up 24 places
    // does not fit a signed int. The caller must make sure that four bytes exist at offset: there
    // is no range check.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::size_t PvrDataOffset(const Bytes& file)
{
    constexpr std::size_t HEADER = 52;
    constexpr std::size_t METADATA_SIZE = 48;
    // With 15 bytes of metadata, for example, the data starts at 52 + 15 = 67.
    return HEADER + U32At(file, METADATA_SIZE);
}

std::size_t KtxDataOffset(const Bytes& file)
{
    constexpr std::size_t HEADER = 64;
    constexpr std::size_t KEY_VALUE_SIZE = 60;
    // In KTX 1.1 each level begins with its own four-byte image size, so this offset is that of
    // the size field and the texture bytes follow it.
    return HEADER + U32At(file, KEY_VALUE_SIZE);
}

std::vector<unsigned> Rgba(const PvrTool::Picture& picture)
{
    std::vector<unsigned> values;
    for (const PvrTool::Pixel& p : picture.pixels) values.insert(values.end(), {p.r, p.g, p.b, p.a});
    return values;
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take raw bytes, white space included. A file that cannot be opened
    // gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes MakePng(int width, int height, int colourType, int bitDepth, const std::vector<unsigned>& samples,
              const std::vector<unsigned char>& palette, const std::vector<unsigned char>& paletteAlpha, double gamma,
              bool interlaced)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes bytes;
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        std::vector<png_color> colours;
        // The bound drops an incomplete triple at the end: seven values make two colours.
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3) colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    if (!paletteAlpha.empty()) {
        png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    }
    if (gamma > 0) png_set_gAMA(png, info, gamma);
    // Writes the header and the chunks set so far, so palette, transparency and gamma have to be
    // set before it.
    png_write_info(png, info);
    // Lets the rows below hold one byte per sample at depths 1, 2 and 4 as well; libpng packs them
    // into bits.
    if (bitDepth < 8) png_set_packing(png);
    // Seven for Adam7, otherwise one. libpng wants the full picture again for each pass and picks
    // that pass's pixels itself, so a picture 4 rows high takes 28 row writes, and y % height
    // starts again at the top row.
    const int passes = png_set_interlace_handling(png);

    const int channels = png_get_channels(png, info);
    const int bytesPerSample = bitDepth == 16 ? 2 : 1;
    Bytes row(static_cast<std::size_t>(width) * channels * bytesPerSample);
    for (int y = 0; y < height * passes; ++y) {
        for (int i = 0; i < width * channels; ++i) {
            const unsigned value = samples[static_cast<std::size_t>(y % height) * width * channels + i];
            if (bytesPerSample == 2) {
                // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
                row[2 * i] = static_cast<unsigned char>(value >> 8);
                row[2 * i + 1] = static_cast<unsigned char>(value);
            } else {
                row[i] = static_cast<unsigned char>(value);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

Bytes MakeTga(const PvrTool::Picture& picture, bool topLeft)
{
    Bytes bytes = PvrTool::EncodeTga(picture);
    if (!topLeft) return bytes;
    constexpr std::size_t DESCRIPTOR = 17;
    constexpr unsigned char TOP_LEFT = 0x20;
    // The bit and the row order must change together; either one alone would turn the picture
    // upside down.
    bytes[DESCRIPTOR] |= TOP_LEFT;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * (picture.hasAlpha ? 4 : 3);
    // Swaps rows from the outside in, in place after the 18-byte header. With 5 rows, 0 and 4 then
    // 1 and 3 change places, and row 2 stays.
    for (int top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(bytes.begin() + 18 + top * rowBytes, bytes.begin() + 18 + (top + 1) * rowBytes,
                         bytes.begin() + 18 + bottom * rowBytes);
    }
    return bytes;
}

PvrTool::Picture Ramp(int width, int height, bool translucent)
{
    PvrTool::Picture picture(width, height, translucent);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red runs from 0 at the left to 255 at the right: 0, 85, 170, 255 for a width of 4.
            // The max keeps a side of one pixel from dividing by zero. Alpha falls by one per step
            // right or down, so the top-left pixel is opaque even in a translucent ramp.
            picture.At(x, y) = PvrTool::Pixel(static_cast<unsigned char>(x * 255 / std::max(1, width - 1)),
                                              static_cast<unsigned char>(y * 255 / std::max(1, height - 1)),
                                              static_cast<unsigned char>((x * 7 + y * 13) % 256),
                                              translucent ? static_cast<unsigned char>(255 - (x + y) % 256) : 255);
        }
    }
    return picture;
}

Bytes LibraryEncode(const Picture& picture, EncodeFormat format)
{
    // The width stands for both sides, so the picture has to be square.
    const int side = picture.width;
    // Two bits a pixel for ALPHA2 and four for the rest: a side of 16 gives 64 or 128 bytes.
    Bytes data(static_cast<std::size_t>(side) * side / (format == EncodeFormat::ALPHA2 ? 4 : 2));
    if (format == EncodeFormat::RGB) {
        Ostrel::RgbBitmap bitmap(side, side);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            const Pixel& p = picture.pixels[i];
            bitmap.GetData()[i] = Ostrel::ColorRgb<unsigned char>(p.r, p.g, p.b);
        }
        PvrTcEncoder::EncodeRgb4Bpp(data.data(), bitmap);
    } else if (format == EncodeFormat::RGBA) {
        Ostrel::RgbaBitmap bitmap(side, side);
        // A plain byte copy, which relies on Pixel and the bitmap's colour type being four bytes
        // with the same channel order.
        std::memcpy(bitmap.GetData(), picture.pixels.data(), picture.pixels.size() * 4);
        PvrTcEncoder::EncodeRgba4Bpp(data.data(), bitmap);
    } else {
        Ostrel::AlphaBitmap bitmap(side, side);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) bitmap.GetData()[i] = picture.pixels[i].a;
        if (format == EncodeFormat::ALPHA4) PvrTcEncoder::EncodeAlpha4Bpp(data.data(), bitmap);
        if (format == EncodeFormat::ALPHA2) PvrTcEncoder::EncodeAlpha2Bpp(data.data(), bitmap);
    }
    return data;
}

Picture LibraryDecode(const Bytes& data, int side, bool alpha)
{
    const int stored = std::max(side, 8);
    std::vector<Ostrel::ColorRgba<unsigned char>> rgba(static_cast<std::size_t>(stored) * stored);
    std::vector<Ostrel::ColorRgb<unsigned char>> rgb(rgba.size());
    if (alpha) {
        Ostrel::PvrTcDecoder::DecodeRgba4Bpp(rgba.data(), Ostrel::Point2<int>(stored, stored), data.data());
    } else {
        Ostrel::PvrTcDecoder::DecodeRgb4Bpp(rgb.data(), Ostrel::Point2<int>(stored, stored), data.data());
    }
    Picture picture(side, side, alpha);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Rows are as wide as the stored extent, not the level: for a side of 4, pixel (1, 2)
            // is at 2 * 8 + 1 = 17.
            const std::size_t i = static_cast<std::size_t>(y) * stored + x;
            picture.At(x, y) = alpha ? Pixel(rgba[i].r, rgba[i].g, rgba[i].b, rgba[i].a)
                                     : Pixel(rgb[i].r, rgb[i].g, rgb[i].b, 255);
        }
    }
    return picture;
}

Bytes EntryEncode(const Picture& picture, Ostrel::Format format, bool alphaOnly)
{
    // Declared outside the choice below because the view is given a pointer to these bytes, which
    // must last until Encode returns.
    Bytes alpha;
    for (const Pixel& p : picture.pixels) alpha.push_back(p.a);
    const Ostrel::ConstImageView view =
        alphaOnly ? Ostrel::ConstImageView(alpha.data(), picture.width, picture.height, picture.width,
                                           Ostrel::PixelLayout::A8)
                  : Ostrel::ConstImageView(reinterpret_cast<const unsigned char*>(picture.pixels.data()),
                                           picture.width, picture.height, picture.width * 4,
                                           Ostrel::PixelLayout::Bgra8);
    Bytes data(Ostrel::DataSize(format, picture.width, picture.height));
    Ostrel::EncodeOptions options;
    options.quality = Ostrel::Quality::Exact;
    // A mismatch marks the test as failed but does not stop it, so the caller still receives the
    // buffer.
    EXPECT_EQ(Ostrel::Encode(view, format, data.data(), data.size(), options), Ostrel::Status::Ok);
    return data;
}

Picture EntryDecode(const Bytes& data, Ostrel::Format format, int width, int height, Ostrel::Decoder decoder)
{
    const bool alpha = format == Ostrel::Format::Rgba2Bpp || format == Ostrel::Format::Rgba4Bpp;
    const int bytes = alpha ? 4 : 3;
    Bytes pixels(static_cast<std::size_t>(width) * height * bytes);
    Ostrel::DecodeOptions options;
    options.decoder = decoder;
    // Rows are packed without padding, so the stride is width * bytes, 48 for 16 RGB pixels. The
    // loop below relies on this when it steps through the buffer as one run.
    const Ostrel::ImageView view = {pixels.data(), width, height, width * bytes,
                                    alpha ? Ostrel::PixelLayout::Bgra8 : Ostrel::PixelLayout::Bgr8};
    EXPECT_EQ(Ostrel::Decode(data.data(), data.size(), format, view, options), Ostrel::Status::Ok);
    Picture picture(width, height, alpha);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const unsigned char* p = pixels.data() + i * bytes;
        // The layouts put blue first, hence the reversed indexes.
        picture.pixels[i] = Pixel(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
    return picture;
}

Picture Repeated(const Picture& picture, int width, int height)
{
    Picture repeated(width, height, picture.hasAlpha);
    for (int y = 0; y < height; ++y) {
        // Each coordinate wraps at the source's size: with a 2 x 2 source, (3, 2) takes pixel (1,
        // 0).
        for (int x = 0; x < width; ++x) repeated.At(x, y) = picture.At(x % picture.width, y % picture.height);
    }
    return repeated;
}

Outcome RunInProcess(const std::vector<std::string>& arguments, bool errIsTerminal,
                     std::chrono::milliseconds progressAfter)
{
    // The program name comes first, as in a real command line. The other entries point into the
    // caller's strings, and no shell splits them, so they need no quoting.
    std::vector<const char*> argv{"pvrtc"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    PvrTool::Console console{out, err, errIsTerminal, progressAfter};
    const int status = PvrTool::RunTool(static_cast<int>(argv.size()), argv.data(), console);
    return {status, out.str(), err.str()};
}

Outcome RunProgram(const std::string& arguments)
{
    // Only the program's path is quoted here. The shell splits and expands arguments, so a caller
    // puts paths with spaces through Quoted first.
    return RunCommand(Quoted(PVRTC_TOOL_PROGRAM) + " " + arguments);
}

std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Outcome RunCommand(const std::string& line)
{
    static int calls = 0;
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for calls within one process.
    const std::string errFile =
        testing::TempDir() + "pvrtc-tool-stderr-" + std::to_string(getpid()) + "-" + std::to_string(calls++);
    // popen carries standard output alone, so standard error goes to a file. The redirection is
    // added at the end of the line and so belongs to its last command.
    const std::string command = line + " 2>" + Quoted(errFile);
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads until the end of the output before pclose waits; a command with more output than the
    // pipe holds could otherwise never finish.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int wait = pclose(pipe);
    const Bytes err = ReadBytes(errFile);
    std::filesystem::remove(errFile);
    // A status of -1 means that the process did not exit normally, for instance because a signal
    // ended it.
    return {WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, out, std::string(err.begin(), err.end())};
}

namespace {

void PutBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // The shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

}  // namespace

Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height)
{
    constexpr std::size_t IHDR_TYPE = 12;  // signature, then the chunk's length
    PutBigEndian32(png, IHDR_TYPE + 4, width);
    PutBigEndian32(png, IHDR_TYPE + 8, height);
    // The CRC covers the chunk's four type bytes and 13 data bytes but not its length, so it is
    // computed after both sizes are in place and stored right behind them, at byte 29.
    const uLong crc = crc32(0, png.data() + IHDR_TYPE, 4 + 13);
    PutBigEndian32(png, IHDR_TYPE + 4 + 13, static_cast<std::uint32_t>(crc));
    return png;
}

}  // namespace ToolTest
