// Arbitrary bytes as a PNG or a JPEG file (fuzz-png, fuzz-jpeg: the same
// checks, each target its own reader), through the tool's readers.
//
// Checks: every refusal is a Failure with a reason; an accepted picture has
// the size its header declares (a JPEG's sides swapped when its Exif
// orientation turns it a quarter), holds no more pixels than the file's data
// can hold (a PNG's compressed rows inflate 1032 : 1 at most, a JPEG's 8 x 8
// blocks take a bit each), is opaque unless it has alpha, and reads the same
// again. The run's memory limit (fuzz/run-ci.sh) catches an allocation of
// the declared size made before the data is found missing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Failure.h"
#include "FuzzInput.h"
#include "JpegIo.h"
#include "PngIo.h"

using namespace PvrTool;

namespace {

#if defined(PVRTC_FUZZ_JPEG)
// At most one pixel of each of 64 per bit of coded data (a grey picture).
constexpr std::uint64_t MOST_PIXELS_PER_BYTE = 64 * 8;

Picture Read(const std::vector<unsigned char>& file, const ReadSettings& settings, int* turned)
{
    return DecodeJpeg(file, settings, turned);
}
#else
// 1-bit grey pixels, eight a byte, from rows inflated 1032 : 1 at most; the
// filter bytes only lower it.
constexpr std::uint64_t MOST_PIXELS_PER_BYTE = MAX_DEFLATE_RATIO * 8;

Picture Read(const std::vector<unsigned char>& file, const ReadSettings& settings, int* turned)
{
    *turned = 1;
    return DecodePng(file, settings);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> file(data, data + size);
    ReadSettings settings;
    int turned = 0;
    Picture picture;
    try {
        picture = Read(file, settings, &turned);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.what()[0] != '\0');
        return 0;
    }
    FUZZ_CHECK(picture.width >= 1 && picture.height >= 1);
    FUZZ_CHECK(picture.pixels.size() == static_cast<std::size_t>(picture.width) * picture.height);
    FUZZ_CHECK(picture.pixels.size() <= MOST_PIXELS_PER_BYTE * size);
    FUZZ_CHECK(turned >= 1 && turned <= 8);
    if (!picture.hasAlpha) {
        for (const Pixel& pixel : picture.pixels) FUZZ_CHECK(pixel.a == 255);
    }

    // As stored, the sides are the other way round when the turn was a quarter.
    settings.applyExif = false;
    int kept = 0;
    const Picture stored = Read(file, settings, &kept);
    FUZZ_CHECK(kept == 1);
    const bool quarter = turned >= 5;
    FUZZ_CHECK(stored.width == (quarter ? picture.height : picture.width));
    FUZZ_CHECK(stored.height == (quarter ? picture.width : picture.height));
    if (turned == 1) {
        FUZZ_CHECK(std::memcmp(stored.pixels.data(), picture.pixels.data(), picture.pixels.size() * sizeof(Pixel)) == 0);
    }
    return 0;
}
