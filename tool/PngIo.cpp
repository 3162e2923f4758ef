#include "PngIo.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "Failure.h"

namespace PvrTool {

namespace {

constexpr std::size_t SIGNATURE_SIZE = 8;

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

}  // namespace

bool LooksLikePng(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= SIGNATURE_SIZE && png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) == 0;
}

Picture DecodePng(const std::vector<unsigned char>& bytes)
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
    const bool hasAlpha = (png_get_color_type(libpng.png, libpng.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                          png_get_valid(libpng.png, libpng.info, PNG_INFO_tRNS) != 0;
    Picture picture(static_cast<int>(width), static_cast<int>(height), hasAlpha);
    if (!ReadRows(libpng.png, libpng.info, hasAlpha, picture.pixels.data())) throw unreadable();
    return picture;
}

}  // namespace PvrTool
