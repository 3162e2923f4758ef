// Runs every optimising level (Fast, Normal, High, Best) on arbitrary small
// pictures of every shape, in every format.
// Input: width byte, height byte, thread-count byte, then RGBA pixel bytes,
// repeated to fill the picture (sides up to 16, lowered until the input
// holds at least a quarter of the pixel bytes).
//
// Checks: Encode succeeds; the bytes with N threads are those of one thread;
// the hardware decoder shows the texture close to the picture: at 4 bpp its
// squared error (colour weighed by alpha in the Rgba formats, plus alpha) is
// at most twice the exact encoder's plus 256 a value (an error of 16), at
// 2 bpp at most twice that of a texture of the picture's mean colour plus
// the same. The slack is for Fast, which only starts the colours, on tiny
// translucent pictures; the other levels stay far inside it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "pvrtc/Codec.h"
#include "pvrtc/optimize/HardwareModel.h"

using namespace Ostrel;

namespace {

using Buffer = std::vector<unsigned char>;

bool HasAlpha(Format format) { return format == Format::Rgba4Bpp || format == Format::Rgba2Bpp; }

double SquaredError(const Buffer& rgba, int width, int height, const Buffer& data, Format format)
{
    Buffer decoded(rgba.size());
    const ImageView view{decoded.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width), PixelLayout::Rgba8};
    FUZZ_CHECK(Decode(data.data(), data.size(), format, view) == Status::Ok);
    Buffer source = rgba;
    if (!HasAlpha(format)) {
        for (std::size_t i = 3; i < source.size(); i += 4) source[i] = 255;
    }
    const Internal::Optimize::ErrorTotals totals =
        Internal::Optimize::MeasureError(source.data(), decoded.data(), source.size() / 4, HasAlpha(format));
    return totals.colorSquares + (HasAlpha(format) ? totals.alphaSquares : 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    int width = Fuzz::Side(input.Byte(), 4);
    int height = Fuzz::Side(input.Byte(), 4);
    const int threads = Fuzz::ThreadCount(input.Byte());
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    while (width * height > 16 && static_cast<std::size_t>(width) * height > input.RestSize()) {
        if (width >= height) {
            width /= 2;
        } else {
            height /= 2;
        }
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    Buffer rgba(4 * pixels);
    Fuzz::FillRepeating(rgba.data(), rgba.size(), input.Rest(), input.RestSize());
    const ConstImageView view(rgba.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width), PixelLayout::Rgba8);
    Buffer bgra = rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    const ConstImageView bgraView(bgra.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width),
                                  PixelLayout::Bgra8);

    const Format formats[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};
    const Quality levels[] = {Quality::Fast, Quality::Normal, Quality::High, Quality::Best};
    for (Format format : formats) {
        const std::size_t bytes = DataSize(format, width, height);
        const double values = (HasAlpha(format) ? 4.0 : 3.0) * static_cast<double>(pixels);
        double bound;
        if (BitsPerPixel(format) == 4) {
            Buffer exact(bytes);
            EncodeOptions options;
            options.quality = Quality::Exact;
            FUZZ_CHECK(Encode(bgraView, format, exact.data(), exact.size(), options) == Status::Ok);
            bound = 2.0 * SquaredError(rgba, width, height, exact, format) + 256.0 * values;
        } else {
            // A flat texture of the mean colour, measured the same way.
            Buffer flat(rgba.size());
            double mean[4] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < rgba.size(); ++i) mean[i % 4] += rgba[i];
            for (std::size_t i = 0; i < flat.size(); ++i) {
                flat[i] = static_cast<unsigned char>(mean[i % 4] / static_cast<double>(pixels) + 0.5);
            }
            Buffer decodedFlat(bytes);
            EncodeOptions options;
            options.quality = Quality::Fast;
            const ConstImageView flatView(flat.data(), width, height, 4 * static_cast<std::ptrdiff_t>(width),
                                          PixelLayout::Rgba8);
            FUZZ_CHECK(Encode(flatView, format, decodedFlat.data(), decodedFlat.size(), options) == Status::Ok);
            bound = 2.0 * SquaredError(rgba, width, height, decodedFlat, format) + 256.0 * values;
        }
        for (Quality quality : levels) {
            Buffer single(bytes, 0x00), threaded(bytes, 0xFF);
            EncodeOptions options;
            options.quality = quality;
            FUZZ_CHECK(Encode(view, format, single.data(), single.size(), options) == Status::Ok);
            options.threads = threads;
            FUZZ_CHECK(Encode(view, format, threaded.data(), threaded.size(), options) == Status::Ok);
            FUZZ_CHECK(single == threaded);
            FUZZ_CHECK(SquaredError(rgba, width, height, single, format) <= bound);
        }
    }
    return 0;
}
