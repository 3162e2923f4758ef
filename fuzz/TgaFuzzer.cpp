// Arbitrary bytes as a TGA file, through the shared reader (Tga::ReadHeader,
// Tga::ReadPixels) and convert-test's DecodeTGA / EncodeTGA.
//
// Checks: an accepted header describes a picture the codec's bitmaps can hold
// and whose bytes the file can supply; uncompressed pixel data that passed
// the header check always reads; every refusal has a reason; DecodeTGA
// accepts exactly what the shared reader accepts, yields its pixels and leaves
// the record alone otherwise; what EncodeTGA writes decodes to the same record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "convert-test/Image.h"
#include "tga/Tga.h"

namespace {

bool SameRecord(const Image& a, const Image& b)
{
    return a.format == b.format && a.width == b.width && a.height == b.height && a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tga::Header header;
    std::string reason;
    const bool accepted = Tga::ReadHeader(data, size, header, reason);
    std::vector<unsigned char> pixels;
    bool read = false;
    if (!accepted) {
        FUZZ_CHECK(!reason.empty());
    } else {
        FUZZ_CHECK(header.bytesPerPixel == 3 || header.bytesPerPixel == 4);
        FUZZ_CHECK(header.width >= 0 && header.width <= Tga::MAX_SIDE);
        FUZZ_CHECK(header.height >= 0 && header.height <= Tga::MAX_SIDE);
        FUZZ_CHECK(header.PixelByteCount() <= Tga::MAX_PIXEL_BYTES);
        FUZZ_CHECK(header.pixelOffset >= Tga::HEADER_SIZE);
        // (A picture without pixels passes even when the file ends inside
        // its image ID field: there is nothing to read.)
        if (!header.IsRunLength() && header.PixelByteCount() > 0) {
            FUZZ_CHECK(size >= header.pixelOffset + header.PixelByteCount());
        }

        // Exactly the announced size, so that a write past it is reported.
        pixels.resize(header.PixelByteCount());
        reason.clear();
        read = Tga::ReadPixels(data, size, header, pixels.data(), reason);
        FUZZ_CHECK(read || !reason.empty());
        if (!header.IsRunLength()) FUZZ_CHECK(read);
        if (read && !header.IsRunLength() && header.IsBottomLeft()) {
            FUZZ_CHECK(std::equal(pixels.begin(), pixels.end(), data + header.pixelOffset));
        }
    }

    const std::vector<unsigned char> file(data, data + size);
    Image image;
    image.format = ImageType(0x1234);
    image.data = {1, 2, 3};
    image.width = 7;
    image.height = 9;
    const Image untouched = image;
    const bool decoded = DecodeTGA(file, image);
    FUZZ_CHECK(decoded == (accepted && read));
    if (!decoded) {
        FUZZ_CHECK(SameRecord(image, untouched));
        return 0;
    }
    FUZZ_CHECK(image.format == (header.bytesPerPixel == 3 ? ImageType::Rgb8 : ImageType::Rgba8));
    FUZZ_CHECK(image.width == static_cast<std::uint64_t>(header.width));
    FUZZ_CHECK(image.height == static_cast<std::uint64_t>(header.height));
    FUZZ_CHECK(image.data == pixels);

    std::vector<unsigned char> written;
    FUZZ_CHECK(EncodeTGA(image, written));
    FUZZ_CHECK(written.size() == Tga::HEADER_SIZE + pixels.size());
    Image again;
    FUZZ_CHECK(DecodeTGA(written, again));
    FUZZ_CHECK(SameRecord(again, image));
    return 0;
}
