// Decodes arbitrary packet bytes. Input: side byte, thread-count byte, then
// packet bytes; the side (up to 256) is lowered until the input holds all
// N * N / 2 bytes of its packets. Checks that RGB and RGBA output, single-
// threaded and threaded, and from one more kernel set (KernelSets.h), equal
// the plain pixel-by-pixel decoder's (ReferenceCodec.h) whatever the output
// held before, and that nothing is written for N < 4.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "KernelSets.h"
#include "ReferenceCodec.h"
#include "pvrtc/PvrTcDecoder.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input input(data, size);
    const int requested = Fuzz::Side(input.Byte(), 8);
    const int threads = Fuzz::ThreadCount(input.Byte());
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
