#include "PngIo.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "Failure.h"

namespace PvrTool {

namespace {

constexpr std::size_t SIGNATURE_SIZE = 8;
// A chunk: a big-endian 32-bit length, the 4-byte type, the data, a 4-byte CRC.
constexpr std::size_t CHUNK_LENGTH_SIZE = 4;
constexpr std::size_t CHUNK_TYPE_SIZE = 4;
constexpr std::size_t CHUNK_CRC_SIZE = 4;
constexpr unsigned char IDAT[CHUNK_TYPE_SIZE] = {'I', 'D', 'A', 'T'};

// Adam7: each pass's first column and row and its steps across and down.
struct InterlacePass {
    std::uint64_t x0, y0, dx, dy;
};
constexpr InterlacePass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// What libpng reads from and what it reports. Its errors longjmp back to the
// setjmp of ReadHeader or ReadRows, so that no C++ object lives in the
// frames they leave.
struct Reading {
    const unsigned char* next;
    std::size_t left;
    char reason[200];
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t size)
{
    Reading& reading = *static_cast<Reading*>(png_get_io_ptr(png));
    if (size > reading.left) png_error(png, "read beyond end of data");
    std::memcpy(out, reading.next, size);
    reading.next += size;
    reading.left -= size;
}

[[noreturn]] void KeepReason(png_structp png, png_const_charp message)
{
    Reading& reading = *static_cast<Reading*>(png_get_error_ptr(png));
    std::strncpy(reading.reason, message && *message ? message : "unknown libpng failure", sizeof reading.reason - 1);
    reading.reason[sizeof reading.reason - 1] = '\0';
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The chunks up to the first IDAT. False on an error (reason in `reading`).
bool ReadHeader(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Every row converted to 8-bit BGRA, the stored values as they are, into
// `pixels` (width x height, rows top first), over every pass of an
// interlaced file. False on an error (reason in `reading`).
bool ReadRows(png_structp png, png_infop info, bool hasAlpha, Pixel* pixels)
{
    if (setjmp(png_jmpbuf(png))) return false;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // No gamma transformation is asked for, so none takes place.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != width * sizeof(Pixel)) png_error(png, "unexpected row size");
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, reinterpret_cast<png_bytep>(pixels + y * width), nullptr);
    }
    return true;
}

// The bytes of the IDAT chunks in the file (of a chunk cut short, what is there).
std::uint64_t CompressedRowBytes(const std::vector<unsigned char>& bytes)
{
    std::uint64_t total = 0;
    for (std::size_t at = SIGNATURE_SIZE; bytes.size() - at >= CHUNK_LENGTH_SIZE + CHUNK_TYPE_SIZE;) {
        const unsigned char* chunk = bytes.data() + at;
        const std::uint64_t length = std::uint64_t{chunk[0]} << 24 | std::uint64_t{chunk[1]} << 16 |
                                     std::uint64_t{chunk[2]} << 8 | chunk[3];
        at += CHUNK_LENGTH_SIZE + CHUNK_TYPE_SIZE;
        const std::uint64_t present = std::min<std::uint64_t>(length, bytes.size() - at);
        if (std::memcmp(chunk + CHUNK_LENGTH_SIZE, IDAT, CHUNK_TYPE_SIZE) == 0) total += present;
        if (bytes.size() - at < present + CHUNK_CRC_SIZE) break;
        at += static_cast<std::size_t>(present) + CHUNK_CRC_SIZE;
    }
    return total;
}

// The bytes the rows inflate to: each row's filter byte and its packed
// samples, over every pass of an interlaced picture (a pass without pixels
// has no rows).
std::uint64_t FilteredRowBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerPixel, bool interlaced)
{
    const auto rows = [&](std::uint64_t w, std::uint64_t h) { return w == 0 ? 0 : h * (1 + (w * bitsPerPixel + 7) / 8); };
    if (!interlaced) return rows(width, height);
    std::uint64_t total = 0;
    for (const InterlacePass& pass : ADAM7) {
        const std::uint64_t w = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t h = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        total += rows(w, h);
    }
    return total;
}

}  // namespace

bool LooksLikePng(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= SIGNATURE_SIZE && png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) == 0;
}

Picture DecodePng(const std::vector<unsigned char>& bytes, const ReadSettings& settings)
{
    if (!LooksLikePng(bytes)) throw Failure("not a PNG file (no PNG signature)");
    Reading reading{bytes.data(), bytes.size(), {}};
    struct Structs {
        png_structp png = nullptr;
        png_infop info = nullptr;
        ~Structs() { png_destroy_read_struct(&png, &info, nullptr); }
    } libpng;
    libpng.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, KeepReason, IgnoreWarning);
    if (libpng.png) libpng.info = png_create_info_struct(libpng.png);
    if (!libpng.info) throw std::bad_alloc();
    png_set_read_fn(libpng.png, &reading, ReadFromMemory);
    const auto unreadable = [&] { return Failure(std::string("not a readable PNG file: ") + reading.reason); };

    if (!ReadHeader(libpng.png, libpng.info)) throw unreadable();
    const png_uint_32 width = png_get_image_width(libpng.png, libpng.info);
    const png_uint_32 height = png_get_image_height(libpng.png, libpng.info);
    CheckPictureSize(width, height);
    CheckDeclaredPixels(width, height, settings);
    const std::uint64_t needed =
        FilteredRowBytes(width, height,
                         std::uint64_t{png_get_channels(libpng.png, libpng.info)} * png_get_bit_depth(libpng.png, libpng.info),
                         png_get_interlace_type(libpng.png, libpng.info) != PNG_INTERLACE_NONE);
    const std::uint64_t compressed = CompressedRowBytes(bytes);
    if (compressed * MAX_DEFLATE_RATIO < needed) {
        throw HoldsLess(width, height, "its " + std::to_string(compressed) + " bytes of compressed rows inflate to at most " +
                                           std::to_string(compressed * MAX_DEFLATE_RATIO) + " of the " +
                                           std::to_string(needed) + " bytes its rows take");
    }
    const bool hasAlpha = (png_get_color_type(libpng.png, libpng.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                          png_get_valid(libpng.png, libpng.info, PNG_INFO_tRNS) != 0;
    Picture picture(static_cast<int>(width), static_cast<int>(height), hasAlpha);
    if (!ReadRows(libpng.png, libpng.info, hasAlpha, picture.pixels.data())) throw unreadable();
    return picture;
}

}  // namespace PvrTool
