/*
 * Works out what a format takes in bits, word columns and bytes, which sides a texture may have,
 * and the text of a status. DataSize ties these together: it passes both sides through CheckSize,
 * then counts the words of a grid whose column width follows from the format's bits a pixel. No
 * state is kept, so calls need no order.
 */
#include "pvrtc/CodecTypes.h"

#include "pvrtc/BitUtility.h"
#include "pvrtc/format/WordGrid.h"

namespace Ostrel {

namespace {

bool ValidSide(int side)
{
    return side >= 1 && side <= MAX_SIDE && BitUtility::IsPowerOf2(side);
}

}  // namespace

int BytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Bgr8:
    case PixelLayout::Rgb8: return 3;
    case PixelLayout::Bgra8:
    case PixelLayout::Rgba8: return 4;
    case PixelLayout::A8: return 1;
    }
    return 0;
}

int BitsPerPixel(Format format)
{
    return format == Format::Rgb2Bpp || format == Format::Rgba2Bpp ? 2 : 4;
}

int WordWidth(Format format)
{
    return BitsPerPixel(format) == 2 ? Data::WORD_WIDTH_2BPP : Data::WORD_WIDTH_4BPP;
}

const char* StatusText(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::BadSize: return "width and height must be powers of two from 1 to 32768";
    case Status::BadView: return "the pixels are missing or a row is longer than the row stride";
    case Status::BufferTooSmall: return "the output buffer is smaller than the texture data";
    case Status::DataTooShort: return "the data is shorter than a texture of this format and size";
    case Status::Unsupported: return "this coder does not take this format and pixel layout";
    case Status::Cancelled: return "the encode was cancelled";
    }
    return "unknown status";
}

Status CheckSize(Format /*format*/, int width, int height)
{
    return ValidSide(width) && ValidSide(height) ? Status::Ok : Status::BadSize;
}

// A 64 x 32 level at 4 bpp is 16 x 8 words of 8 bytes, 1024 in all. A 1 x 1 level still takes 2 x
// 2 words, 32 bytes, so 0 can only mean a refused size.
std::size_t DataSize(Format format, int width, int height)
{
    if (CheckSize(format, width, height) != Status::Ok) return 0;
    return Data::WordGrid::ForLevel(width, height, WordWidth(format)).WordCount() * Data::WORD_BYTES;
}

}  // namespace Ostrel
