/*
 * Reads and writes true-colour TGA data of 24 or 32 bits per pixel. ReadHeader checks the fields
 * and the amount of data before ReadPixels copies or expands the pixels into the caller's buffer
 * and turns them into rows from bottom to top, each from left to right. WriteFile stores that same
 * order uncompressed. A failing step returns false and leaves the cause in reason.
 */
#include "tga/Tga.h"

#include "files/WholeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Tga {

namespace {

// Descriptor (byte 17) bits.
constexpr int DESCRIPTOR_RIGHT_TO_LEFT = 0x10;
constexpr int DESCRIPTOR_TOP_TO_BOTTOM = 0x20;
constexpr int DESCRIPTOR_INTERLEAVING = 0xC0;

// A run-length packet covers at most 128 pixels.
constexpr std::uint64_t MAX_PACKET_PIXELS = 128;

// Puts the low byte first whatever the host's byte order, and needs no alignment. The result is 0
// to 65535.
int Read16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Refuses the image types and header fields that do not describe true-colour
// pixels this system can hold.
bool CheckFormat(const unsigned char* bytes, std::string& reason)
{
    const int imageType = bytes[2];
    switch (imageType) {
    case TYPE_TRUE_COLOR:
    case TYPE_TRUE_COLOR_RLE:
        break;
    case 0:
        reason = "file holds no image data (image type 0)";
        return false;
    case 1:
    case 9:
        reason = "colour-mapped images are not supported";
        return false;
    case 3:
    case 11:
        reason = "greyscale images are not supported";
        return false;
    default:
        reason = "unsupported image type " + std::to_string(imageType);
        return false;
    }
    // A true-colour file may still carry a colour map. It would lie between the ID field and the
    // pixels, and pixelOffset counts only the header and the ID field.
    if (bytes[1] != 0) {
        reason = "files with a colour map are not supported";
        return false;
    }
    const int depth = bytes[16];
    if (depth != 24 && depth != 32) {
        reason = "unsupported pixel depth " + std::to_string(depth) + " (only 24 and 32 are supported)";
        return false;
    }
    if ((bytes[17] & DESCRIPTOR_INTERLEAVING) != 0) {
        reason = "interleaved images are not supported";
        return false;
    }
    return true;
}

// Expands run-length packets into count bytes at dest.
bool ExpandRunLength(const unsigned char* in, const unsigned char* end, std::size_t bytesPerPixel,
                     unsigned char* dest, std::size_t count, std::string& reason)
{
    // Counts bytes, not pixels, and stays a multiple of bytesPerPixel not above count. The
    // messages divide it back into pixels.
    std::size_t written = 0;
    while (written < count) {
        if (in == end) {
            reason = "run-length data ends after " + std::to_string(written / bytesPerPixel) + " of " +
                     std::to_string(count / bytesPerPixel) + " pixels";
            return false;
        }
        const unsigned int packet = *in++;
        // The low seven bits hold the pixel count less one, the top bit marks a run. At 3 bytes
        // per pixel, 0x82 stands for 3 pixels: length is 9, but only 3 bytes are stored.
        const std::size_t length = ((packet & 0x7F) + 1) * bytesPerPixel;
        // Comparing with the room left keeps the copies below inside dest; the subtraction cannot
        // wrap because written is below count here.
        if (length > count - written) {
            reason = "a run-length packet runs past the last pixel";
            return false;
        }
        const std::size_t stored = (packet & 0x80) != 0 ? bytesPerPixel : length;
        if (static_cast<std::size_t>(end - in) < stored) {
            reason = "run-length data ends inside a packet";
            return false;
        }
        // Raw packets are copied whole, and so is a run of one pixel, for which both lengths are
        // equal.
        if (stored == length) {
            std::copy_n(in, length, dest + written);
        } else {
            for (std::size_t at = 0; at < length; at += bytesPerPixel) {
                std::copy_n(in, bytesPerPixel, dest + written + at);
            }
        }
        in += stored;
        written += length;
    }
    // Input left over after the last pixel is ignored.
    return true;
}

void FlipRows(unsigned char* pixels, std::size_t rowBytes, int height)
{
    // The two rows meet in the middle: an odd middle row stays in place, and a height of 0 or 1
    // swaps nothing.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = pixels + rowBytes * static_cast<std::size_t>(top);
        std::swap_ranges(a, a + rowBytes, pixels + rowBytes * static_cast<std::size_t>(bottom));
    }
}

void MirrorRows(unsigned char* pixels, int width, int height, std::size_t bytesPerPixel)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    for (int row = 0; row < height; ++row) {
        unsigned char* line = pixels + rowBytes * static_cast<std::size_t>(row);
        for (int left = 0, right = width - 1; left < right; ++left, --right) {
            unsigned char* a = line + bytesPerPixel * static_cast<std::size_t>(left);
            // Swaps whole pixels, so the order of the channels within each one is kept.
            std::swap_ranges(a, a + bytesPerPixel, line + bytesPerPixel * static_cast<std::size_t>(right));
        }
    }
}

// Writes first and then second as the whole content of the file at path.

}  // namespace

bool ReadHeader(const unsigned char* bytes, std::size_t size, Header& header, std::string& reason,
                std::uint64_t maxPixelBytes)
{
    // Has to come first: CheckFormat and the code below read bytes up to index 17.
    if (size < HEADER_SIZE) {
        reason = "file is shorter than the 18-byte TGA header";
        return false;
    }
    if (!CheckFormat(bytes, reason)) return false;

    // Filled apart from the caller's header, which is therefore unchanged when a check fails.
    Header result;
    result.width = Read16(bytes + 12);
    result.height = Read16(bytes + 14);
    result.bytesPerPixel = bytes[16] / 8;
    result.imageType = bytes[2];
    result.topToBottom = (bytes[17] & DESCRIPTOR_TOP_TO_BOTTOM) != 0;
    result.rightToLeft = (bytes[17] & DESCRIPTOR_RIGHT_TO_LEFT) != 0;
    // The ID length is a single byte, so the pixels start at offset 18 to 273.
    result.pixelOffset = HEADER_SIZE + bytes[0];
    if (size < result.pixelOffset) {
        reason = "file ends inside its " + std::to_string(bytes[0]) + "-byte image ID field";
        return false;
    }

    const std::string picture = "picture of " + SizeText(result.width, result.height) + " pixels";
    if (result.width > MAX_SIDE || result.height > MAX_SIDE) {
        reason = picture + " is larger than the codec handles (at most " + std::to_string(MAX_SIDE) + " per side)";
        return false;
    }
    // Multiplied in 64 bits, so that the limit below is compared with the true size.
    const std::uint64_t pixelCount = static_cast<std::uint64_t>(result.width) * result.height;
    const std::uint64_t byteCount = pixelCount * result.bytesPerPixel;
    if (byteCount > maxPixelBytes) {
        reason = picture + " needs " + std::to_string(byteCount) + " bytes, more than a bitmap holds (" +
                 std::to_string(maxPixelBytes) + ")";
        return false;
    }

    const std::uint64_t available = size > result.pixelOffset ? size - result.pixelOffset : 0;
    // Uncompressed data may be longer than needed; only a shortage is refused.
    if (!result.IsRunLength()) {
        if (available < byteCount) {
            reason = "file holds " + std::to_string(available) + " of the " + std::to_string(byteCount) +
                     " pixel bytes its header announces";
            return false;
        }
    } else {
        // The shortest possible stream consists of full runs, each a count byte and one pixel for
        // 128 pixels. 100 x 100 pixels at 3 bytes need 79 packets of 4 bytes, 316 in all. This
        // turns down a large picture with hardly any data before its pixels are expanded; passing
        // it does not prove the stream complete, so ExpandRunLength still checks each packet.
        const std::uint64_t shortest =
            (pixelCount + MAX_PACKET_PIXELS - 1) / MAX_PACKET_PIXELS * (1 + result.bytesPerPixel);
        if (available < shortest) {
            reason = "file holds " + std::to_string(available) + " bytes of run-length data, fewer than the " +
                     std::to_string(shortest) + " that a " + picture + " needs at the least";
            return false;
        }
    }
    header = result;
    return true;
}

// Expects a header filled by ReadHeader and room for PixelByteCount() bytes at dest. After a
// failure in run-length data, dest may already hold part of the picture.
bool ReadPixels(const unsigned char* bytes, std::size_t size, const Header& header, unsigned char* dest,
                std::string& reason)
{
    const std::size_t count = header.PixelByteCount();
    const std::size_t bytesPerPixel = static_cast<std::size_t>(header.bytesPerPixel);
    // The minimum keeps in from passing end, so end - in is never negative when cast to an
    // unsigned type.
    const unsigned char* in = bytes + std::min(header.pixelOffset, size);
    const unsigned char* end = bytes + size;
    if (header.IsRunLength()) {
        if (!ExpandRunLength(in, end, bytesPerPixel, dest, count, reason)) return false;
    } else {
        if (static_cast<std::size_t>(end - in) < count) {
            reason = "file ends inside the pixel data";
            return false;
        }
        std::copy_n(in, count, dest);
    }
    // Both steps work in place on the complete picture, and either order gives the same result.
    if (header.topToBottom) FlipRows(dest, static_cast<std::size_t>(header.width) * bytesPerPixel, header.height);
    if (header.rightToLeft) MirrorRows(dest, header.width, header.height, bytesPerPixel);
    return true;
}

void WriteHeader(unsigned char* header, int width, int height, int bitsPerPixel)
{
    // The zeros also state no ID field, no colour map and, in the descriptor, a bottom-left
    // origin, so the pixels must follow with the bottom row first.
    std::fill_n(header, HEADER_SIZE, 0);
    header[2] = TYPE_TRUE_COLOR;
    // Low byte first: a width of 300 is stored as 0x2C, 0x01.
    header[12] = static_cast<unsigned char>(width & 0xFF);
    header[13] = static_cast<unsigned char>((width >> 8) & 0xFF);
    header[14] = static_cast<unsigned char>(height & 0xFF);
    header[15] = static_cast<unsigned char>((height >> 8) & 0xFF);
    header[16] = static_cast<unsigned char>(bitsPerPixel);
}



bool WriteFile(const char* path, const unsigned char* pixels, int width, int height, int bytesPerPixel,
               std::string& reason)
{
    // WriteHeader keeps only 16 bits of each side, so without this check a width of 65536 would be
    // written as 0.
    if (!FitsHeader(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        reason = "picture of " + SizeText(width, height) + " pixels is larger than a TGA header can state";
        return false;
    }
    unsigned char header[HEADER_SIZE];
    WriteHeader(header, width, height, bytesPerPixel * 8);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(bytesPerPixel);
    // Header and pixels go over as two parts, so no joined copy is built here.
    return Files::WriteParts(path, header, HEADER_SIZE, pixels, count, reason);
}

}  // namespace Tga
