/*
 * Converts a record between plain pixels and PVRTC 4 bpp. A conversion is judged by the picture's
 * shape first and by a table of format pairs second; the table also supplies the message to print.
 * The target format then decides the direction: encoding copies the pixels into a bitmap for the
 * encoder, while decoding writes straight into the target's buffer.
 */
#include "Pvr.h"

#include <algorithm>
#include <cstdio>

#include "pvrtc/BitUtility.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "tga/Tga.h"

namespace {

using Ostrel::ColorRgb;
using Ostrel::ColorRgba;

struct Conversion {
    ImageType from;
    ImageType to;
    const char* message;  // printed before converting, or null
};

// A pair not listed is refused, such as Rgb8 to Rgba8 or one PVRTC format to the other. Equal
// formats need no row, since ConvertImage copies those before looking here.
const Conversion CONVERSIONS[] = {
    {ImageType::Rgb8, ImageType::PvrtcRgb4Bpp, nullptr},
    {ImageType::Rgb8, ImageType::PvrtcRgba4Bpp, "Warning, source image has no alpha, no alpha in output"},
    {ImageType::Rgba8, ImageType::PvrtcRgb4Bpp, "Warning, input may contain alpha which is being dropped in output"},
    {ImageType::Rgba8, ImageType::PvrtcRgba4Bpp, "here!"},
    {ImageType::PvrtcRgb4Bpp, ImageType::Rgb8, nullptr},
    {ImageType::PvrtcRgb4Bpp, ImageType::Rgba8, "Warning, source input has no alpha, no alpha in output"},
    {ImageType::PvrtcRgba4Bpp, ImageType::Rgb8, "Warning, input may contain alpha which is being dropped in output"},
    {ImageType::PvrtcRgba4Bpp, ImageType::Rgba8, nullptr},
};

const Conversion* FindConversion(ImageType from, ImageType to)
{
    for (const Conversion& conversion : CONVERSIONS) {
        if (conversion.from == from && conversion.to == to) return &conversion;
    }
    return nullptr;
}

bool IsPvrtc(ImageType format) { return format == ImageType::PvrtcRgb4Bpp || format == ImageType::PvrtcRgba4Bpp; }

// The record's pixels as the bitmap class the encoder takes.
template <typename BitmapType>
void CopyToBitmap(const Image& source, BitmapType& bitmap)
{
    // The smaller of the two sizes is copied, so the copy neither overruns the bitmap nor reads
    // past the record. Channel order stays as stored.
    const std::size_t count =
        Ostrel::Bitmap::ByteCount(bitmap.width, bitmap.height, static_cast<int>(sizeof(*bitmap.GetData())));
    std::copy_n(source.data.begin(), std::min(count, source.data.size()), bitmap.data);
}

}  // namespace

bool ConvertImage(const Image& source, Image& target, ImageType format)
{
    // Comes before the shape check, so a same-format copy works for any sides, square or not.
    if (source.format == format) {
        std::puts("warning: same format, copying without conversion");
        target = source;
        return true;
    }
    // Sides above the codec's largest are refused here as well: no picture
    // the program loads has them, and the bitmaps count their sides in int.
    if (source.width != source.height || source.width > static_cast<std::uint64_t>(Tga::MAX_SIDE) ||
        !Ostrel::BitUtility::IsPowerOf2(static_cast<unsigned int>(source.width))) {
        std::puts("non power of 2, or non square dimensions");
        return false;
    }
    target.format = format;
    target.width = source.width;
    target.height = source.height;
    const std::uint64_t area = source.width * source.height;
    // Lossless, because sides above Tga::MAX_SIDE have been refused by now.
    const int side = static_cast<int>(source.width);

    const Conversion* conversion = FindConversion(source.format, format);
    if (conversion == nullptr) {
        std::puts("unsupported convert formats");
        return false;
    }
    if (conversion->message != nullptr) std::puts(conversion->message);

    if (IsPvrtc(format)) {
        // Four bits per pixel are half a byte each: a side of 256 gives 65536 pixels and 32768
        // bytes.
        target.data.resize(static_cast<std::size_t>(area / 2));
        // An Rgb8 source goes through the RGB encoder even when PvrtcRgba4Bpp is wanted; the
        // record still carries the requested format.
        if (source.format == ImageType::Rgb8) {
            Ostrel::RgbBitmap bitmap(side, side);
            CopyToBitmap(source, bitmap);
            Ostrel::PvrTcEncoder::EncodeRgb4Bpp(target.data.data(), bitmap);
        } else {
            Ostrel::RgbaBitmap bitmap(side, side);
            CopyToBitmap(source, bitmap);
            if (format == ImageType::PvrtcRgba4Bpp) {
                Ostrel::PvrTcEncoder::EncodeRgba4Bpp(target.data.data(), bitmap);
            } else {
                Ostrel::PvrTcEncoder::EncodeRgb4Bpp(target.data.data(), bitmap);
            }
        }
    } else {
        const Ostrel::Point2<int> size(side, side);
        // The wanted pixel format picks the decoder, whichever PVRTC format the source has. The
        // buffer is sized first because the decoder writes through a raw pointer.
        if (format == ImageType::Rgb8) {
            target.data.resize(static_cast<std::size_t>(area * 3));
            Ostrel::PvrTcDecoder::DecodeRgb4Bpp(reinterpret_cast<ColorRgb<unsigned char>*>(target.data.data()), size,
                                                source.data.data());
        } else {
            target.data.resize(static_cast<std::size_t>(area * 4));
            Ostrel::PvrTcDecoder::DecodeRgba4Bpp(reinterpret_cast<ColorRgba<unsigned char>*>(target.data.data()),
                                                 size, source.data.data());
        }
    }
    return true;
}
