/*
 * Builds JPEG files in memory for the tests. One function compresses raw samples with libjpeg, and
 * the other two patch the bytes of a finished file: one inserts an Exif segment and the other
 * overwrites the declared size. The patching functions expect a file that begins with the two-byte
 * start marker, and they return a changed file without compressing again, so the picture data
 * stays identical.
 */
#include "JpegMaker.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <jpeglib.h>

namespace ToolTest {

std::vector<unsigned char> MakeJpeg(int width, int height, int components, const std::vector<unsigned char>& samples,
                                    int quality, bool progressive)
{
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);  // a failure here ends the test program with libjpeg's message
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and may replace it as the file grows,
    // so `buffer` and `size` are final only after jpeg_finish_compress.
    jpeg_mem_dest(&jpeg, &buffer, &size);
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = components;
    // This must be set before jpeg_set_defaults, which chooses the file's own colour space from
    // it.
    jpeg.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, quality, TRUE);
    if (progressive) jpeg_simple_progression(&jpeg);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
    for (int y = 0; y < height; ++y) {
        // `samples` must hold width * height * components bytes, since nothing checks its length
        // before this copy.
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(y) * width * components,
                  samples.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * components, row.begin());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    // jpeg_destroy_compress does not free the output buffer. The bytes are copied out first, then
    // the buffer is released with free, matching libjpeg's malloc.
    std::vector<unsigned char> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&jpeg);
    std::free(buffer);
    return bytes;
}

std::vector<unsigned char> WithExifOrientation(const std::vector<unsigned char>& jpeg, int orientation, bool motorola)
{
    using Bytes = std::vector<unsigned char>;
    // 0x0112 becomes 01 12 when `motorola` and 12 01 otherwise.
    const auto u16 = [&](unsigned value) {
        const auto high = static_cast<unsigned char>(value >> 8), low = static_cast<unsigned char>(value);
        return motorola ? Bytes{high, low} : Bytes{low, high};
    };
    const auto u32 = [&](unsigned value) {
        Bytes high = u16(value >> 16), low = u16(value & 0xFFFF);
        // Little-endian needs the low half first as well as swapped bytes within each half: 8
        // becomes 08 00 00 00.
        if (!motorola) std::swap(high, low);
        high.insert(high.end(), low.begin(), low.end());
        return high;
    };
    constexpr unsigned TIFF_MAGIC = 42, FIRST_DIRECTORY = 8, ORIENTATION_TAG = 0x0112, SHORT_TYPE = 3;
    Bytes segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), 2, motorola ? 'M' : 'I');
    // The header, then a directory of one entry (tag, type, count, value padded to four bytes), then no next one.
    for (const Bytes& part : {u16(TIFF_MAGIC), u32(FIRST_DIRECTORY), u16(1), u16(ORIENTATION_TAG), u16(SHORT_TYPE), u32(1),
                              u16(static_cast<unsigned>(orientation)), u16(0), u32(0)}) {
        segment.insert(segment.end(), part.begin(), part.end());
    }
    // A segment's length counts its own two bytes but not the marker: 32 bytes of content give 34,
    // written 00 22. It is big-endian whatever the Exif byte order.
    const std::size_t length = segment.size() + 2;
    const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length)};
    Bytes file(std::begin(start), std::end(start));
    file.reserve(file.size() + segment.size() + jpeg.size());
    file.insert(file.end(), segment.begin(), segment.end());
    // The first two bytes are skipped because `start` already holds the start-of-image marker.
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

std::vector<unsigned char> WithJpegSize(std::vector<unsigned char> jpeg, int width, int height)
{
    // The first FF C0 or FF C2 is taken as the frame header. Two length bytes and one precision
    // byte follow the marker, which puts the height at offset 5 and the width at 7. The bound
    // keeps offset 8 inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    std::fprintf(stderr, "WithJpegSize: no frame header\n");
    std::abort();
}

}  // namespace ToolTest
