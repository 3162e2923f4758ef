#include "JpegIo.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "ExifOrientation.h"
#include "Failure.h"

namespace PvrTool {

namespace {

// The marker of the segment that holds Exif data, and the most bytes a
// segment holds.
constexpr int EXIF_MARKER = JPEG_APP0 + 1;
constexpr unsigned MAX_SEGMENT_BYTES = 0xFFFF;
// The fewest bits an 8 x 8 block takes: its DC difference is one Huffman code
// at least, in the first scan of a progressive file as in a baseline one. An
// arithmetic-coded file (rare) may take less, and is held to the same bound,
// so that no file of a few bytes has libjpeg allocate every block's
// coefficients.
constexpr std::uint64_t MIN_BITS_PER_BLOCK = 1;
constexpr std::uint64_t BYTE_BITS = 8;

// libjpeg's errors longjmp back to the setjmp of ReadHeader, Start or ReadRows, so
// that no C++ object lives in the frames they leave. Of its warnings, those
// of data cut short (which it would fill with grey) count as errors too.
struct Reading {
    jpeg_error_mgr errors;
    std::jmp_buf back;
    char reason[JMSG_LENGTH_MAX];
};

[[noreturn]] void KeepReason(j_common_ptr jpeg)
{
    Reading& reading = *reinterpret_cast<Reading*>(jpeg->err);
    (*jpeg->err->format_message)(jpeg, reading.reason);
    std::longjmp(reading.back, 1);
}

void FailWhenCutShort(j_common_ptr jpeg, int level)
{
    const int code = jpeg->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) KeepReason(jpeg);
}

bool ReadHeader(jpeg_decompress_struct& jpeg, Reading& reading, const std::vector<unsigned char>& bytes)
{
    if (setjmp(reading.back)) return false;
    jpeg_mem_src(&jpeg, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&jpeg, EXIF_MARKER, MAX_SEGMENT_BYTES);
    jpeg_read_header(&jpeg, TRUE);
    const bool inverted = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = inverted ? JCS_CMYK : JCS_RGB;
    return true;
}

// Where libjpeg allocates its buffers: those of a progressive or multi-scan
// file hold every block's coefficients.
bool Start(jpeg_decompress_struct& jpeg, Reading& reading)
{
    if (setjmp(reading.back)) return false;
    jpeg_start_decompress(&jpeg);
    return true;
}

// Failure, before libjpeg or the picture allocates anything of the declared
// size, when the coded data after the first scan's header is too short for
// one bit per block.
void CheckCodedData(const jpeg_decompress_struct& jpeg)
{
    std::uint64_t blocks = 0;
    for (int c = 0; c < jpeg.num_components; ++c) {
        blocks += std::uint64_t{jpeg.comp_info[c].width_in_blocks} * jpeg.comp_info[c].height_in_blocks;
    }
    const std::uint64_t coded = jpeg.src->bytes_in_buffer;
    if (coded * BYTE_BITS < blocks * MIN_BITS_PER_BLOCK) {
        throw HoldsLess(jpeg.image_width, jpeg.image_height,
                        "its " + std::to_string(coded) + " bytes of coded data hold at most " +
                            std::to_string(coded * BYTE_BITS / MIN_BITS_PER_BLOCK) + " of the " +
                            std::to_string(blocks) + " blocks of 8 x 8 samples it needs");
    }
}

// The orientation of the first Exif segment, upright when there is none.
int ExifOrientation(const jpeg_decompress_struct& jpeg)
{
    for (jpeg_saved_marker_ptr marker = jpeg.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == EXIF_MARKER) {
            const int orientation = ExifOrientationOf(marker->data, marker->data_length);
            if (orientation != EXIF_ORIENTATION_UPRIGHT) return orientation;
        }
    }
    return EXIF_ORIENTATION_UPRIGHT;
}

// Every row into `pixels` (width x height, rows top first).
bool ReadRows(jpeg_decompress_struct& jpeg, Reading& reading, unsigned char* row, Pixel* pixels)
{
    if (setjmp(reading.back)) return false;
    const bool cmyk = jpeg.out_color_space == JCS_CMYK;
    while (jpeg.output_scanline < jpeg.output_height) {
        Pixel* out = pixels + static_cast<std::size_t>(jpeg.output_scanline) * jpeg.output_width;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&jpeg, rows, 1);
        for (JDIMENSION x = 0; x < jpeg.output_width; ++x) {
            if (cmyk) {
                // Inverted CMYK: each of C, M and Y times K gives R, G and B.
                const unsigned char* p = row + 4 * x;
                const auto times = [&](unsigned value) { return static_cast<unsigned char>((value * p[3] + 127) / 255); };
                out[x] = Pixel(times(p[0]), times(p[1]), times(p[2]), 255);
            } else {
                const unsigned char* p = row + 3 * x;
                out[x] = Pixel(p[0], p[1], p[2], 255);
            }
        }
    }
    jpeg_finish_decompress(&jpeg);
    return true;
}

}  // namespace

bool LooksLikeJpeg(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Picture DecodeJpeg(const std::vector<unsigned char>& bytes, const ReadSettings& settings, int* exifOrientation)
{
    Reading reading;
    jpeg_decompress_struct jpeg;
    jpeg.err = jpeg_std_error(&reading.errors);
    reading.errors.error_exit = KeepReason;
    reading.errors.emit_message = FailWhenCutShort;
    std::strcpy(reading.reason, "unknown libjpeg failure");
    jpeg_create_decompress(&jpeg);

    struct Destroy {
        jpeg_decompress_struct& jpeg;
        ~Destroy() { jpeg_destroy_decompress(&jpeg); }
    } destroy{jpeg};
    const auto unreadable = [&] { return Failure(std::string("not a readable JPEG file: ") + reading.reason); };
    if (!ReadHeader(jpeg, reading, bytes)) throw unreadable();
    CheckPictureSize(jpeg.image_width, jpeg.image_height);
    CheckDeclaredPixels(jpeg.image_width, jpeg.image_height, settings);
    CheckCodedData(jpeg);
    // Read now: finishing the decompression frees the saved segments.
    const int orientation = settings.applyExif ? ExifOrientation(jpeg) : EXIF_ORIENTATION_UPRIGHT;
    if (!Start(jpeg, reading)) throw unreadable();
    Picture picture(static_cast<int>(jpeg.output_width), static_cast<int>(jpeg.output_height), false);
    std::vector<unsigned char> row(static_cast<std::size_t>(jpeg.output_width) * jpeg.output_components);
    if (!ReadRows(jpeg, reading, row.data(), picture.pixels.data())) throw unreadable();
    ApplyExifOrientation(picture, orientation);
    if (exifOrientation != nullptr) *exifOrientation = orientation;
    return picture;
}

}  // namespace PvrTool
