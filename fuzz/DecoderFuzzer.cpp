// Decodes arbitrary packet bytes with both decoders. Input: side byte,
// thread-count byte, hardware byte, shape byte, then packet bytes (the words
// of both decodes).
//
// The exact 4 bpp decoder: the side (up to 256) is lowered until the input
// holds all N * N / 2 bytes of its packets. Checks that RGB and RGBA output,
// single-threaded and threaded, and from one more kernel set (KernelSets.h),
// equal the plain pixel-by-pixel decoder's (tests/reference/Reference.h)
// whatever the output held before, and that nothing is written for N < 4.
//
// The hardware decoder: format (bits 0-1 of the hardware byte), pixel layout
// (bits 2-3), row padding (bits 4-6), width 2^(low nibble of the shape byte
// mod 11) and height 2^(high nibble mod 11), the larger side halved until
// the input holds the level's words (or the smallest level's 32 bytes).
// Checks that every kernel set with the thread count, the widest one on the
// calling thread and the public Decode give the pixels of the plain decoder
// (tests/reference/HardwareReference.h), and that none writes the padding at
// the end of a row or past the last row.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "HardwareReference.h"
#include "KernelSets.h"
#include "Reference.h"
#include "pvrtc/Codec.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/hardware/HardwareDecoder.h"
#include "pvrtc/kernels/HardwareKernels.h"

using namespace Ostrel;

namespace {

constexpr unsigned char FILL = 0xA5;

template <typename Pixel>
std::vector<Pixel> Filled(std::size_t count, unsigned char byte)
{
    std::vector<Pixel> pixels(count);
    if (count != 0) std::memset(static_cast<void*>(pixels.data()), byte, count * sizeof(Pixel));
    return pixels;
}

template <typename Pixel>
bool AllBytesAre(const std::vector<Pixel>& pixels, unsigned char byte)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    for (std::size_t i = 0; i < pixels.size() * sizeof(Pixel); ++i) {
        if (bytes[i] != byte) return false;
    }
    return true;
}

template <typename Pixel>
bool SameBytes(const std::vector<Pixel>& a, const std::vector<Pixel>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0);
}

// Rows of a picture `stride` bytes apart, exactly as many bytes as the last
// row ends at, so that the address sanitizer reports a write past it.
struct Picture {
    std::vector<unsigned char> bytes;
    Ostrel::ImageView view;

    Picture(int width, int height, Ostrel::PixelLayout layout, int padding, unsigned char fill)
    {
        const int bytesPerPixel = layout == PixelLayout::Bgr8 || layout == PixelLayout::Rgb8 ? 3 : 4;
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
        bytes.assign(static_cast<std::size_t>((height - 1) * (row + padding) + row), fill);
        view = {bytes.data(), width, height, row + padding, layout};
    }

    // The same pixels as `other`, and this picture's padding still `fill`.
    bool SamePixels(const Picture& other, unsigned char fill) const
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool padding = static_cast<std::ptrdiff_t>(i % view.stride) >= view.stride - Padding();
            if (padding ? bytes[i] != fill : bytes[i] != other.bytes[i]) return false;
        }
        return true;
    }

    std::ptrdiff_t Padding() const
    {
        const int bytesPerPixel = view.layout == PixelLayout::Bgr8 || view.layout == PixelLayout::Rgb8 ? 3 : 4;
        return view.stride - static_cast<std::ptrdiff_t>(view.width) * bytesPerPixel;
    }
};

void CheckHardware(std::uint8_t hardware, std::uint8_t shape, int threads, const std::uint8_t* rest,
                   std::size_t restSize)
{
    const Format formats[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};
    const PixelLayout layouts[] = {PixelLayout::Bgr8, PixelLayout::Bgra8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    const Format format = formats[hardware & 3];
    const PixelLayout layout = layouts[(hardware >> 2) & 3];
    const int padding = (hardware >> 4) & 7;
    int width = 1 << ((shape & 15) % 11);
    int height = 1 << ((shape >> 4) % 11);
    const int wordWidth = format == Format::Rgb4Bpp || format == Format::Rgba4Bpp ? 4 : 8;
    auto bytesOf = [wordWidth](int w, int h) {
        return Data::WordGrid::ForLevel(w, h, wordWidth).WordCount() * Data::WORD_BYTES;
    };
    const std::size_t smallest = bytesOf(1, 1);
    while (bytesOf(width, height) > (restSize > smallest ? restSize : smallest) && bytesOf(width, height) > smallest) {
        if (width >= height)
            width /= 2;
        else
            height /= 2;
    }
    std::vector<unsigned char> words(bytesOf(width, height));
    Fuzz::FillRepeating(words.data(), words.size(), rest, restSize);

    const unsigned char fill = 0x3C;
    Picture expected(width, height, layout, padding, 0x00);
    Reference::DecodeHardware(words.data(), format, expected.view);

    for (std::size_t k = 0; k < Fuzz::HardwareKernelSets().size(); ++k) {
        Picture actual(width, height, layout, padding, fill);
        Internal::DecodeHardware(*Fuzz::HardwareKernelSets()[k], words.data(), format, actual.view, nullptr, threads);
        FUZZ_CHECK(actual.SamePixels(expected, fill));
    }
    Picture single(width, height, layout, padding, fill);
    Internal::DecodeHardware(words.data(), format, single.view, nullptr, 1);
    FUZZ_CHECK(single.SamePixels(expected, fill));

    Picture viaDecode(width, height, layout, padding, fill);
    DecodeOptions options;
    options.decoder = Decoder::Hardware;
    options.threads = threads;
    FUZZ_CHECK(Decode(words.data(), words.size(), format, viaDecode.view, options) == Status::Ok);
    FUZZ_CHECK(viaDecode.SamePixels(expected, fill));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const int requested = Fuzz::Side(input.Byte(), 8);
    const int threads = Fuzz::ThreadCount(input.Byte());
    const std::uint8_t hardware = input.Byte();
    const std::uint8_t shape = input.Byte();
    CheckHardware(hardware, shape, threads, input.Rest(), input.RestSize());

    const int side = Fuzz::FitSide(requested, input.RestSize(), 2);

    const std::size_t area = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    // Exactly the data a picture of this side needs, so that any read past it
    // is an error the address sanitizer reports.
    std::vector<unsigned char> packets(area / 2);
    Fuzz::FillRepeating(packets.data(), packets.size(), input.Rest(), input.RestSize());
    const Point2<int> dims(side, side);

    auto rgb = Filled<ColorRgb<unsigned char>>(area, 0x00);
    auto rgbThreaded = Filled<ColorRgb<unsigned char>>(area, FILL);
    auto rgba = Filled<ColorRgba<unsigned char>>(area, 0x00);
    auto rgbaThreaded = Filled<ColorRgba<unsigned char>>(area, FILL);

    PvrTcDecoder::DecodeRgb4Bpp(rgb.data(), dims, packets.data());
    PvrTcDecoder::DecodeRgb4Bpp(rgbThreaded.data(), dims, packets.data(), threads);
    PvrTcDecoder::DecodeRgba4Bpp(rgba.data(), dims, packets.data());
    PvrTcDecoder::DecodeRgba4Bpp(rgbaThreaded.data(), dims, packets.data(), threads);

    if (side < 4) {
        // No whole block: the output is left exactly as it was.
        FUZZ_CHECK(AllBytesAre(rgb, 0x00) && AllBytesAre(rgbThreaded, FILL));
        FUZZ_CHECK(AllBytesAre(rgba, 0x00) && AllBytesAre(rgbaThreaded, FILL));
        return 0;
    }

    // Different initial contents, same result: every pixel was written.
    auto expectedRgb = Filled<ColorRgb<unsigned char>>(area, 0x00);
    auto expectedRgba = Filled<ColorRgba<unsigned char>>(area, 0x00);
    Reference::Decode(reinterpret_cast<unsigned char*>(expectedRgb.data()), side, 3, packets.data());
    Reference::Decode(reinterpret_cast<unsigned char*>(expectedRgba.data()), side, 4, packets.data());
    FUZZ_CHECK(SameBytes(rgb, expectedRgb));
    FUZZ_CHECK(SameBytes(rgbThreaded, expectedRgb));
    FUZZ_CHECK(SameBytes(rgba, expectedRgba));
    FUZZ_CHECK(SameBytes(rgbaThreaded, expectedRgba));

    // One more kernel set through the block-row driver.
    const Internal::Kernels& kernels = Fuzz::KernelSet(size);
    const Data::WordGrid grid(side / 4, side / 4);
    const auto* words = reinterpret_cast<const PvrTcPacket*>(packets.data());
    Internal::Decode(kernels, words, grid, reinterpret_cast<unsigned char*>(rgbThreaded.data()), side * 3, 3, nullptr,
                     threads);
    Internal::Decode(kernels, words, grid, reinterpret_cast<unsigned char*>(rgbaThreaded.data()), side * 4, 4, nullptr,
                     threads);
    FUZZ_CHECK(SameBytes(rgbThreaded, expectedRgb));
    FUZZ_CHECK(SameBytes(rgbaThreaded, expectedRgba));
    return 0;
}
