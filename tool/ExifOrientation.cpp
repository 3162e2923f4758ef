/*
 * Reads the orientation number from Exif data through libexif, rearranges a picture's pixels by it
 * and words the change for messages. The number is all that links the three functions. Missing or
 * unusable tags become the upright value, which leaves the picture untouched.
 */
#include "ExifOrientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <utility>

namespace PvrTool {

int ExifOrientationOf(const unsigned char* segment, std::size_t size)
{
    ExifData* data = exif_data_new();
    if (data == nullptr) return EXIF_ORIENTATION_UPRIGHT;
    // Read as stored: no entries added or corrected.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // The option is cleared before this call because libexif acts on it while loading.
    exif_data_load_data(data, segment, static_cast<unsigned int>(size));
    int orientation = EXIF_ORIENTATION_UPRIGHT;
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so the entry must be a short with at least that much data.
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
        entry->size >= 2) {
        // The segment states its own byte order: the bytes 0 and 6 mean 6 in one order and 1536 in
        // the other.
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (value >= EXIF_ORIENTATION_UPRIGHT && value <= EXIF_ORIENTATION_LAST) orientation = value;
    }
    // The entry belongs to `data`, so its value had to be taken out before this release.
    exif_data_unref(data);
    return orientation;
}

void ApplyExifOrientation(Picture& picture, int orientation)
{
    const auto mirror = [&] {
        for (int y = 0; y < picture.height; ++y) std::reverse(&picture.At(0, y), &picture.At(0, y) + picture.width);
    };
    switch (orientation) {
    case 2: mirror(); return;
    // Both flips together make the half turn: pixel (x, y) ends at (width - 1 - x, height - 1 -
    // y).
    case 3: FlipRows(picture); mirror(); return;
    case 4: FlipRows(picture); return;
    case 5: case 6: case 7: case 8: break;
    default: return;
    }
    if (picture.width == picture.height) {
        // In place: turned over the leading diagonal (5), then mirrored (6),
        // flipped (8) or both (7).
        for (int y = 0; y < picture.height; ++y) {
            // Starting right of the diagonal swaps each pair once; starting at 0 would swap every
            // pair back.
            for (int x = y + 1; x < picture.width; ++x) std::swap(picture.At(x, y), picture.At(y, x));
        }
        if (orientation == 6 || orientation == 7) mirror();
        if (orientation == 8 || orientation == 7) FlipRows(picture);
        return;
    }
    // The picture's rows become its columns: shown pixel (x, y) of the
    // height x width result is stored pixel (column, row) of the picture.
    const int width = picture.width;
    const int height = picture.height;
    Picture turned(height, width, picture.hasAlpha);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < height; ++x) {
            // For orientation 6 and a stored picture 3 wide and 2 high, shown pixel (0, 0) takes
            // column 0, row 1: the bottom left corner moves to the top left, a clockwise turn.
            const int column = orientation == 5 || orientation == 6 ? y : width - 1 - y;
            const int row = orientation == 5 || orientation == 8 ? x : height - 1 - x;
            turned.At(x, y) = picture.At(column, row);
        }
    }
    picture = std::move(turned);
}

std::string ExifOrientationText(int orientation)
{
    switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "rotated 180 degrees";
    case 4: return "flipped top to bottom";
    case 5: return "turned over its top-left to bottom-right diagonal";
    case 6: return "rotated 90 degrees clockwise";
    case 7: return "turned over its top-right to bottom-left diagonal";
    case 8: return "rotated 90 degrees anticlockwise";
    default: return "as stored";
    }
}

}  // namespace PvrTool
