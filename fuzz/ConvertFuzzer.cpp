// convert-test's ConvertImage on arbitrary records: format, wanted format,
// sizes and pixel or packet bytes come from the input. Records keep the
// invariant every record of the program keeps (data as long as format and
// size say), and their areas stay small enough to encode quickly; sides
// beyond the codec's largest appear with an empty area (the other side 0).
//
// Input: source format byte, wanted format byte (each one of the four
// formats or an arbitrary 32-bit value), size mode byte, then sizes and data.
//
// Checks: the result and what it leaves in the target follow the conversion
// rules (copy, dimension refusal with the target untouched, unsupported pair
// with only format and size set, or data of the wanted length); converted
// data equals what the codec produces for the same pixels or packets.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "convert-test/Image.h"
#include "convert-test/Pvr.h"
#include "pvrtc/BitUtility.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;

namespace {

const ImageType FORMATS[] = {ImageType::Rgb8, ImageType::Rgba8, ImageType::PvrtcRgb4Bpp, ImageType::PvrtcRgba4Bpp};

ImageType Format(Fuzz::Input& input)
{
    const unsigned choice = input.Byte() % 6;
    if (choice < 4) return FORMATS[choice];
    if (choice == 4) return ImageType(0);
    const std::uint32_t low = input.Word();
    return ImageType(low | static_cast<std::uint32_t>(input.Word()) << 16);
}

std::uint64_t Wide(Fuzz::Input& input)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 16 | input.Word();
    return value;
}

bool IsPvrtc(ImageType f) { return f == ImageType::PvrtcRgb4Bpp || f == ImageType::PvrtcRgba4Bpp; }
bool IsPixels(ImageType f) { return f == ImageType::Rgb8 || f == ImageType::Rgba8; }

// Length of data for a record of this format and area; -1 for other formats.
std::int64_t DataLength(ImageType format, std::uint64_t area)
{
    switch (format) {
    case ImageType::Rgb8: return static_cast<std::int64_t>(area * 3);
    case ImageType::Rgba8: return static_cast<std::int64_t>(area * 4);
    case ImageType::PvrtcRgb4Bpp:
    case ImageType::PvrtcRgba4Bpp: return static_cast<std::int64_t>(area / 2);
    }
    return -1;
}

bool SameRecord(const Image& a, const Image& b)
{
    return a.format == b.format && a.width == b.width && a.height == b.height && a.data == b.data;
}

// What the codec makes of the source in the wanted format (a supported,
// different pair; square power-of-two side), written over the target's old
// data resized to the new length: below 4 x 4 pixels the codec writes
// nothing, and the old bytes stay.
std::vector<unsigned char> Expected(const Image& source, ImageType wanted, std::vector<unsigned char> out)
{
    const int side = static_cast<int>(source.width);
    const std::uint64_t area = source.width * source.height;
    out.resize(static_cast<std::size_t>(DataLength(wanted, area)));
    if (IsPvrtc(wanted)) {
        if (source.format == ImageType::Rgb8) {
            RgbBitmap bitmap(side, side);
            std::copy(source.data.begin(), source.data.end(), bitmap.data);
            PvrTcEncoder::EncodeRgb4Bpp(out.data(), bitmap);
        } else {
            RgbaBitmap bitmap(side, side);
            std::copy(source.data.begin(), source.data.end(), bitmap.data);
            if (wanted == ImageType::PvrtcRgba4Bpp) {
                PvrTcEncoder::EncodeRgba4Bpp(out.data(), bitmap);
            } else {
                PvrTcEncoder::EncodeRgb4Bpp(out.data(), bitmap);
            }
        }
    } else if (wanted == ImageType::Rgb8) {
        PvrTcDecoder::DecodeRgb4Bpp(reinterpret_cast<ColorRgb<unsigned char>*>(out.data()), Point2<int>(side, side),
                                    source.data.data());
    } else {
        PvrTcDecoder::DecodeRgba4Bpp(reinterpret_cast<ColorRgba<unsigned char>*>(out.data()), Point2<int>(side, side),
                                     source.data.data());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    Image source;
    source.format = Format(input);
    const ImageType wanted = Format(input);
    switch (input.Byte() % 4) {
    case 0:  // square, power of two, up to 128
        source.width = source.height = static_cast<std::uint64_t>(Fuzz::Side(input.Byte(), 7));
        break;
    case 1:  // powers of two, up to 128, often not square
        source.width = static_cast<std::uint64_t>(Fuzz::Side(input.Byte(), 7));
        source.height = static_cast<std::uint64_t>(Fuzz::Side(input.Byte(), 7));
        break;
    case 2:  // anything up to 255 a side
        source.width = input.Byte();
        source.height = input.Byte();
        break;
    default: {  // any 64-bit side, with an empty area
        const std::uint64_t side = Wide(input);
        const bool tall = (input.Byte() & 1) != 0;
        source.width = tall ? 0 : side;
        source.height = tall ? side : 0;
        break;
    }
    }
    const std::uint64_t area = source.width * source.height;
    const std::int64_t length = DataLength(source.format, area);
    source.data.resize(length >= 0 ? static_cast<std::size_t>(length) : input.Byte());
    Fuzz::FillRepeating(source.data.data(), source.data.size(), input.Rest(), input.RestSize());

    Image target;
    target.format = ImageType(0xDEAD);
    target.data = {9, 9, 9};
    target.width = 3;
    target.height = 5;
    const Image before = target;

    const bool converted = ConvertImage(source, target, wanted);

    if (source.format == wanted) {
        FUZZ_CHECK(converted && SameRecord(target, source));
        return 0;
    }
    const bool codecSize = source.width == source.height && source.width <= 32768 &&
                           BitUtility::IsPowerOf2(static_cast<unsigned>(source.width));
    if (!codecSize) {
        FUZZ_CHECK(!converted && SameRecord(target, before));
        return 0;
    }
    FUZZ_CHECK(target.format == wanted && target.width == source.width && target.height == source.height);
    const bool supported = (IsPixels(source.format) && IsPvrtc(wanted)) || (IsPvrtc(source.format) && IsPixels(wanted));
    if (!supported) {
        FUZZ_CHECK(!converted && target.data == before.data);
        return 0;
    }
    FUZZ_CHECK(converted);
    FUZZ_CHECK(target.data == Expected(source, wanted, before.data));
    return 0;
}
