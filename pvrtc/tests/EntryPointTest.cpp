// The general entry points: their statuses, and the exact coders through
// them for every shape, held against the square PvrTcEncoder/PvrTcDecoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "pvrtc/Codec.h"
#include "pvrtc/format/WordGrid.h"

namespace {

using namespace Ostrel;
using TestSupport::Bytes;

// Fill for output buffers: a byte that still has this value after a call counts as not written.
constexpr unsigned char UNTOUCHED = 0xA5;

// A picture in its own buffer, rows `pad` bytes longer than the pixels.
struct Picture {
    int width;
    int height;
    PixelLayout layout;
    // Bytes from one row to the next, padding included. It is declared before `bytes` because
    // members are initialised in order of declaration and the buffer's size is computed from it.
    std::ptrdiff_t stride;
    // Holds stride * height bytes, so the last row has its padding too and can be checked like the
    // others.
    Bytes bytes;

    // The random fill covers the padding as well as the pixels. A coder that read padding as
    // pixels would therefore give other bytes than one fed packed rows.
    Picture(int width, int height, PixelLayout layout, int pad = 0, unsigned seed = 1)
        : width(width), height(height), layout(layout),
          stride(static_cast<std::ptrdiff_t>(width) * BytesPerPixel(layout) + pad),
          bytes(static_cast<std::size_t>(stride) * height)
    {
        TestSupport::FillRandom(bytes.data(), bytes.size(), seed);
    }

    // Views point into `bytes` and own nothing, so the picture has to outlive them.
    ImageView View() { return {bytes.data(), width, height, stride, layout}; }
    ConstImageView ConstView() const { return {bytes.data(), width, height, stride, layout}; }
    // x may equal the width: the result is then the first padding byte of the row, which the
    // padding checks below use.
    unsigned char* At(int x, int y) { return bytes.data() + y * stride + x * BytesPerPixel(layout); }
    const unsigned char* At(int x, int y) const
    {
        return bytes.data() + y * stride + x * BytesPerPixel(layout);
    }
};

// Sets the quality alone; the other options keep their defaults. Callers that want a certain
// thread count set it on the copy they get.
EncodeOptions Exact()
{
    EncodeOptions options;
    options.quality = Quality::Exact;
    return options;
}

DecodeOptions ExactDecoder()
{
    DecodeOptions options;
    options.decoder = Decoder::Exact;
    return options;
}

// The buffer has exactly DataSize bytes. A failed status is reported without stopping the caller,
// which then goes on with data still holding the fill.
Bytes EncodeExact(const Picture& picture, Format format, int threads = 1)
{
    Bytes data(DataSize(format, picture.width, picture.height), UNTOUCHED);
    EncodeOptions options = Exact();
    options.threads = threads;
    EXPECT_EQ(Encode(picture.ConstView(), format, data.data(), data.size(), options), Status::Ok);
    return data;
}

// The word at a position in storage order, so a caller first turns its x and y into an index.
// Copied in the machine's byte order: on a little-endian machine the low half is the modulation
// and the high half the two colours.
std::uint64_t WordAt(const Bytes& data, std::uint32_t index)
{
    std::uint64_t word;
    // The last byte of the word is tested before the copy: index 2 reads bytes 16 to 23, so byte
    // 23 has to exist.
    data.at(8 * index + 7);  // throws when the word is not all there
    std::memcpy(&word, data.data() + 8 * index, 8);
    return word;
}

TEST(EntryPoint, SizesAndDataSizes)
{
    struct Case {
        Format format;
        int width;
        int height;
        // 0 marks a size that is refused; the loop derives the expected status from it.
        std::size_t bytes;
    };
    // A side below two words is raised to two. At 4 bpp, 4 x 64 is one word by 16 and is stored as
    // 2 x 16 words, 256 bytes; at 2 bpp, 16 x 2 becomes 2 x 2 words, 32 bytes. The largest size,
    // 32768 x 32768, takes 2^30 / 2 = 2^29 bytes.
    const Case cases[] = {
        {Format::Rgba4Bpp, 512, 256, 512 * 256 / 2}, {Format::Rgb2Bpp, 512, 256, 512 * 256 / 4},
        {Format::Rgb4Bpp, 1, 1, 32},                 {Format::Rgba2Bpp, 8, 8, 32},
        {Format::Rgb4Bpp, 4, 64, 2 * 16 * 8},        {Format::Rgba2Bpp, 16, 2, 32},
        {Format::Rgb2Bpp, 8, 64, 2 * 16 * 8},        {Format::Rgb4Bpp, 32768, 32768, std::size_t(1) << 29},
        {Format::Rgb4Bpp, 0, 8, 0},                  {Format::Rgb4Bpp, 8, 12, 0},
        {Format::Rgb4Bpp, 65536, 8, 0},              {Format::Rgb2Bpp, -8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(DataSize(c.format, c.width, c.height), c.bytes);
        EXPECT_EQ(CheckSize(c.format, c.width, c.height), c.bytes ? Status::Ok : Status::BadSize);
    }
}

TEST(EntryPoint, EveryRefusalIsAStatusAndWritesNothing)
{
    Picture bgra(16, 8, PixelLayout::Bgra8);
    Picture alpha(16, 8, PixelLayout::A8);
    Picture rgb(16, 8, PixelLayout::Rgb8);
    // 16 * 8 / 2 = 64 bytes.
    const std::size_t size = DataSize(Format::Rgba4Bpp, 16, 8);
    struct Case {
        const char* what;
        ConstImageView picture;
        Format format;
        // The size told to Encode. The buffer behind it keeps its full length, so the whole of it
        // can be compared afterwards.
        std::size_t outSize;
        Quality quality;
        Status expected;
    };
    // Each row is meant to break one rule while the rest stays valid, so the status names that
    // rule. A 16-pixel BGRA row takes 64 bytes, which makes a stride of 63 one too short; the
    // three-byte case keeps a stride of 64, more than its 48. The 2 bpp case gets 64 bytes where
    // 32 would do, so its size is no reason to refuse it.
    const Case cases[] = {
        {"width not a power of two", {bgra.bytes.data(), 12, 8, bgra.stride, PixelLayout::Bgra8}, Format::Rgba4Bpp,
         size, Quality::Exact, Status::BadSize},
        {"zero height", {bgra.bytes.data(), 16, 0, bgra.stride, PixelLayout::Bgra8}, Format::Rgba4Bpp, size,
         Quality::Normal, Status::BadSize},
        {"no pixels", {nullptr, 16, 8, bgra.stride, PixelLayout::Bgra8}, Format::Rgba4Bpp, size, Quality::Exact,
         Status::BadView},
        {"stride shorter than a row", {bgra.bytes.data(), 16, 8, 63, PixelLayout::Bgra8}, Format::Rgba4Bpp, size,
         Quality::Exact, Status::BadView},
        {"buffer one byte short", bgra.ConstView(), Format::Rgba4Bpp, size - 1, Quality::Exact,
         Status::BufferTooSmall},
        {"exact at 2 bpp colour", bgra.ConstView(), Format::Rgba2Bpp, size, Quality::Exact, Status::Unsupported},
        {"exact RGBA from three bytes", {bgra.bytes.data(), 16, 8, bgra.stride, PixelLayout::Bgr8},
         Format::Rgba4Bpp, size, Quality::Exact, Status::Unsupported},
        {"exact from red-first pixels", rgb.ConstView(), Format::Rgb4Bpp, size, Quality::Exact,
         Status::Unsupported},
        {"exact alpha-only as RGB", alpha.ConstView(), Format::Rgb4Bpp, size, Quality::Exact, Status::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(size, UNTOUCHED);
        EncodeOptions options;
        options.quality = c.quality;
        EXPECT_EQ(Encode(c.picture, c.format, out.data(), c.outSize, options), c.expected);
        // Holds for each refusal, whatever the reason: not one byte of the output may change.
        EXPECT_EQ(out, Bytes(size, UNTOUCHED));
    }
    // Kept out of the table, whose rows are given a real buffer: a null output counts as too small
    // even when the size passed is right.
    EXPECT_EQ(Encode(bgra.ConstView(), Format::Rgba4Bpp, nullptr, size, Exact()), Status::BufferTooSmall);
}

TEST(EntryPoint, EveryDecodeRefusalIsAStatusAndWritesNothing)
{
    const Bytes data(DataSize(Format::Rgba4Bpp, 16, 8), 0x5A);
    struct Case {
        const char* what;
        int width;
        int height;
        std::ptrdiff_t stride;
        PixelLayout layout;
        Format format;
        // The length told to Decode; the data itself stays at 64 bytes, so 63 is one short of what
        // 16 x 8 at 4 bpp needs.
        std::size_t size;
        Decoder decoder;
        Status expected;
    };
    // The strides follow the layout: 64 bytes for 16 four-byte pixels and 48 for three-byte ones,
    // so 47 is one too short. The A8 row has a stride that would fit its 16 bytes, which leaves
    // the layout as the reason.
    const Case cases[] = {
        {"height not a power of two", 16, 6, 64, PixelLayout::Bgra8, Format::Rgba4Bpp, data.size(),
         Decoder::Hardware, Status::BadSize},
        {"alpha-only output", 16, 8, 16, PixelLayout::A8, Format::Rgba4Bpp, data.size(), Decoder::Hardware,
         Status::Unsupported},
        {"stride shorter than a row", 16, 8, 47, PixelLayout::Bgr8, Format::Rgb4Bpp, data.size(), Decoder::Hardware,
         Status::BadView},
        {"data one byte short", 16, 8, 64, PixelLayout::Bgra8, Format::Rgba4Bpp, 63, Decoder::Hardware,
         Status::DataTooShort},
        {"exact at 2 bpp", 16, 8, 64, PixelLayout::Bgra8, Format::Rgba2Bpp, data.size(), Decoder::Exact,
         Status::Unsupported},
        {"exact into red-first pixels", 16, 8, 64, PixelLayout::Rgba8, Format::Rgba4Bpp, data.size(),
         Decoder::Exact, Status::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the largest layout in the table, four bytes a pixel.
        Bytes pixels(16 * 8 * 4, UNTOUCHED);
        DecodeOptions options;
        options.decoder = c.decoder;
        const ImageView view = {pixels.data(), c.width, c.height, c.stride, c.layout};
        EXPECT_EQ(Decode(data.data(), c.size, c.format, view, options), c.expected);
        EXPECT_EQ(pixels, Bytes(16 * 8 * 4, UNTOUCHED));
    }
    Bytes pixels(16 * 8 * 4);
    const ImageView view = {pixels.data(), 16, 8, 64, PixelLayout::Bgra8};
    // The length is right and only the pointer is missing; this is reported as data that is too
    // short.
    EXPECT_EQ(Decode(nullptr, data.size(), Format::Rgba4Bpp, view), Status::DataTooShort);
    // The text has to name the largest side, so that a user can see the limit.
    EXPECT_NE(std::string(StatusText(Status::BadSize)).find("32768"), std::string::npos);
}

// On square pictures the exact entry points give the bytes of PvrTcEncoder
// and PvrTcDecoder, from views whose rows are padded, on any thread count.
TEST(EntryPoint, ExactSquareMatchesTheCodecFunctions)
{
    for (const int side : {8, 16, 64, 256}) {
        SCOPED_TRACE(side);
        const std::size_t size = static_cast<std::size_t>(side) * side / 2;
        // Each layout gets its own padding and seed. Paddings of 5 and 3 bytes also make the
        // stride odd or not a multiple of four: a BGR row of side 8 takes 24 + 5 = 29 bytes.
        Picture bgra(side, side, PixelLayout::Bgra8, 12, side);
        Picture bgr(side, side, PixelLayout::Bgr8, 5, side + 1);
        Picture alpha(side, side, PixelLayout::A8, 3, side + 2);
        RgbaBitmap rgbaBitmap(side, side);
        RgbBitmap rgbBitmap(side, side);
        AlphaBitmap alphaBitmap(side, side);
        // The bitmaps are packed, so the rows are copied one by one and the padding is left
        // behind. The plain copy works because the bitmaps hold their channels in the order of
        // Bgra8 and Bgr8.
        for (int y = 0; y < side; ++y) {
            std::memcpy(rgbaBitmap.data + y * side * 4, bgra.At(0, y), side * 4);
            std::memcpy(rgbBitmap.data + y * side * 3, bgr.At(0, y), side * 3);
            std::memcpy(alphaBitmap.data + y * side, alpha.At(0, y), side);
        }
        // Reused for each encoder in turn; each writes the full size, so nothing of the one before
        // remains.
        Bytes expected(size);
        PvrTcEncoder::EncodeRgba4Bpp(expected.data(), rgbaBitmap);
        EXPECT_EQ(EncodeExact(bgra, Format::Rgba4Bpp, 3), expected);
        PvrTcEncoder::EncodeRgb4Bpp(expected.data(), rgbaBitmap);
        EXPECT_EQ(EncodeExact(bgra, Format::Rgb4Bpp), expected);
        PvrTcEncoder::EncodeRgb4Bpp(expected.data(), rgbBitmap);
        EXPECT_EQ(EncodeExact(bgr, Format::Rgb4Bpp, 4), expected);
        PvrTcEncoder::EncodeAlpha4Bpp(expected.data(), alphaBitmap);
        EXPECT_EQ(EncodeExact(alpha, Format::Rgba4Bpp), expected);
        // Side 8 at 2 bpp is 1 x 2 words, 16 bytes from PvrTcEncoder, while DataSize asks for 32.
        if (side >= 16) {  // a side of 8 at 2 bpp is below the 2 x 2-word tile
            Bytes expected2(size / 2);
            PvrTcEncoder::EncodeAlpha2Bpp(expected2.data(), alphaBitmap);
            EXPECT_EQ(EncodeExact(alpha, Format::Rgba2Bpp, 2), expected2);
        }

        // Decoding into padded rows leaves the padding alone.
        Bytes data(size);
        // Random words instead of encoded ones, so the decoders are also compared on flags and
        // endpoint pairs that the encoders would not write.
        TestSupport::FillRandom(data.data(), data.size(), side + 3);
        PvrTcDecoder::DecodeRgba4Bpp(rgbaBitmap.GetData(), rgbaBitmap.GetSize(), data.data());
        Picture decoded(side, side, PixelLayout::Bgra8, 8);
        // Replaces the random fill, so that padding left alone can be recognised.
        std::fill(decoded.bytes.begin(), decoded.bytes.end(), UNTOUCHED);
        DecodeOptions options = ExactDecoder();
        options.threads = 3;
        ASSERT_EQ(Decode(data.data(), data.size(), Format::Rgba4Bpp, decoded.View(), options), Status::Ok);
        for (int y = 0; y < side; ++y) {
            ASSERT_EQ(std::memcmp(decoded.At(0, y), rgbaBitmap.data + y * side * 4, side * 4), 0) << "row " << y;
            // Eight bytes from x = side on are exactly the padding of the row.
            ASSERT_EQ(Bytes(decoded.At(side, y), decoded.At(side, y) + 8), Bytes(8, UNTOUCHED)) << "row " << y;
        }
    }
}

// A square picture repeated side by side is periodic across the wide
// texture's wrap-around, so each of its words is the square encoding's word
// of the same place in the square: this ties the word order and the
// wrap-around of every shape to PvrTcEncoder.
TEST(EntryPoint, ExactRepeatedSquareGivesTheSquaresWords)
{
    struct Case {
        int side;
        int copiesX;
        int copiesY;
    };
    // Wide, tall and mixed shapes: 16 x 8, 8 x 32, 128 x 16, 32 x 64 and 64 x 32.
    for (const Case c : {Case{8, 2, 1}, Case{8, 1, 4}, Case{16, 8, 1}, Case{32, 1, 2}, Case{16, 4, 2}}) {
        const int width = c.side * c.copiesX;
        const int height = c.side * c.copiesY;
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        RgbaBitmap square(c.side, c.side);
        TestSupport::FillRandom(square.data, static_cast<std::size_t>(c.side) * c.side * 4, width + height);
        Picture picture(width, height, PixelLayout::Bgra8, 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += c.side) {
                // Copies a whole row of the square at a time; y wraps at the side, and x advances
                // by whole copies.
                std::memcpy(picture.At(x, y), square.data + (y % c.side) * c.side * 4, c.side * 4);
            }
        }
        Bytes expected(static_cast<std::size_t>(c.side) * c.side / 2);
        PvrTcEncoder::EncodeRgba4Bpp(expected.data(), square);
        const Bytes actual = EncodeExact(picture, Format::Rgba4Bpp, 2);
        const Data::WordGrid grid = Data::WordGrid::ForLevel(width, height, 4);
        // Words along one side of the square.
        const int blocks = c.side / 4;
        for (int y = 0; y < grid.wordsY; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) {
                // The two indices come from different orders: the grid's own for the whole shape,
                // and Morton order for the square. With side 8 and two copies across, word (3, 1)
                // has to equal the square's word (1, 1).
                ASSERT_EQ(WordAt(actual, grid.Index(x, y)),
                          WordAt(expected, PvrTcEncoder::GetMortonNumber(x % blocks, y % blocks)))
                    << "word " << x << ", " << y;
            }
        }
    }
}

// Swapping rows and columns swaps the word grid and each word's modulation
// bits, and leaves the colours as they are: bounds do not care which way a
// block is read, and the blend weighs the two directions alike. A mistake in
// either direction's wrap-around or word order breaks the symmetry.
std::uint32_t TransposeModulation(std::uint32_t modulation)
{
    std::uint32_t out = 0;
    for (int py = 0; py < 4; ++py) {
        // Moves the two bits of pixel (px, py) to the place of pixel (py, px). Pixel (1, 0) is
        // number 1 at bits 2 and 3 and goes to number 4 at bits 8 and 9. Applying it twice gives
        // the word back.
        for (int px = 0; px < 4; ++px) out |= ((modulation >> (2 * (4 * py + px))) & 3u) << (2 * (4 * px + py));
    }
    return out;
}

TEST(EntryPoint, ExactEncodeAndDecodeAreSymmetricInRowsAndColumns)
{
    struct Shape {
        int width;
        int height;
    };
    // One wide, one tall, a larger wide one and the smallest square, which is exactly the 2 x
    // 2-word tile.
    for (const Shape s : {Shape{64, 8}, Shape{16, 128}, Shape{256, 32}, Shape{8, 8}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        Picture picture(s.width, s.height, PixelLayout::Bgr8, 0, s.width * 7 + s.height);
        Picture transposed(s.height, s.width, PixelLayout::Bgr8, 2);
        for (int y = 0; y < s.height; ++y) {
            // Overwrites the transposed picture's random pixels; only its padding keeps the random
            // fill.
            for (int x = 0; x < s.width; ++x) std::memcpy(transposed.At(y, x), picture.At(x, y), 3);
        }
        const Bytes data = EncodeExact(picture, Format::Rgb4Bpp);
        // Three threads here against one above, so the comparison also covers splitting the work.
        const Bytes swapped = EncodeExact(transposed, Format::Rgb4Bpp, 3);
        const Data::WordGrid grid = Data::WordGrid::ForLevel(s.width, s.height, 4);
        // Built from the swapped sides: word (x, y) of the one grid is word (y, x) of the other,
        // and their indices generally differ.
        const Data::WordGrid other = Data::WordGrid::ForLevel(s.height, s.width, 4);
        for (int y = 0; y < grid.wordsY; ++y) {
            for (int x = 0; x < grid.wordsX; ++x) {
                const std::uint64_t word = WordAt(data, grid.Index(x, y));
                const std::uint64_t mirror = WordAt(swapped, other.Index(y, x));
                // The high half has both colours and the flags, which do not depend on how the
                // pixels are arranged within the block.
                ASSERT_EQ(word >> 32, mirror >> 32) << "colours of word " << x << ", " << y;
                ASSERT_EQ(TransposeModulation(static_cast<std::uint32_t>(word)), static_cast<std::uint32_t>(mirror))
                    << "modulation of word " << x << ", " << y;
            }
        }

        // And the exact decode of the two textures is one picture, transposed.
        Picture decoded(s.width, s.height, PixelLayout::Bgra8);
        Picture decodedSwapped(s.height, s.width, PixelLayout::Bgra8);
        ASSERT_EQ(Decode(data.data(), data.size(), Format::Rgb4Bpp, decoded.View(), ExactDecoder()), Status::Ok);
        ASSERT_EQ(Decode(swapped.data(), swapped.size(), Format::Rgb4Bpp, decodedSwapped.View(), ExactDecoder()),
                  Status::Ok);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                // Four bytes a pixel, so the alpha is compared as well as the colours.
                ASSERT_EQ(std::memcmp(decoded.At(x, y), decodedSwapped.At(y, x), 4), 0) << x << ", " << y;
            }
        }
    }
}

// A picture smaller than 2 x 2 words is stored as itself repeated to that
// tile, and decodes back to its own size: the tile's top-left corner.
TEST(EntryPoint, TinyPicturesAreStoredAsTheirTile)
{
    struct Case {
        int width;
        int height;
        Format format;
        int tileWidth;
        int tileHeight;
    };
    // Each side is raised on its own: 2 x 16 at 4 bpp becomes 8 x 16 and 32 x 4 becomes 32 x 8.
    // Words at 2 bpp are 8 pixels wide, so the smallest tile there is 16 x 8.
    const Case cases[] = {
        {1, 1, Format::Rgba4Bpp, 8, 8}, {4, 4, Format::Rgba4Bpp, 8, 8},   {2, 16, Format::Rgba4Bpp, 8, 16},
        {32, 4, Format::Rgba4Bpp, 32, 8}, {8, 8, Format::Rgba2Bpp, 16, 8}, {4, 2, Format::Rgba2Bpp, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The exact coder takes 2 bpp from A8 only, so these cases encode alpha.
        const bool alphaOnly = c.format == Format::Rgba2Bpp;
        const PixelLayout layout = alphaOnly ? PixelLayout::A8 : PixelLayout::Bgra8;
        Picture picture(c.width, c.height, layout, 1, c.width + 3 * c.height);
        Picture tile(c.tileWidth, c.tileHeight, layout);
        for (int y = 0; y < c.tileHeight; ++y) {
            for (int x = 0; x < c.tileWidth; ++x) {
                // The remainder repeats the small picture in both directions, which builds by hand
                // the tile that the encoder has to behave as if it saw.
                std::memcpy(tile.At(x, y), picture.At(x % c.width, y % c.height), BytesPerPixel(layout));
            }
        }
        const Bytes data = EncodeExact(picture, c.format);
        EXPECT_EQ(data, EncodeExact(tile, c.format));
        // The exact decoder works at 4 bpp only, so these cases end with the encoding.
        if (alphaOnly) continue;

        Picture whole(c.tileWidth, c.tileHeight, PixelLayout::Bgra8);
        ASSERT_EQ(Decode(data.data(), data.size(), c.format, whole.View(), ExactDecoder()), Status::Ok);
        Picture small(c.width, c.height, PixelLayout::Bgra8, 4);
        std::fill(small.bytes.begin(), small.bytes.end(), UNTOUCHED);
        // The same data as for the whole tile, but a smaller view: the view's size decides how
        // much is written.
        ASSERT_EQ(Decode(data.data(), data.size(), c.format, small.View(), ExactDecoder()), Status::Ok);
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(std::memcmp(small.At(0, y), whole.At(0, y), c.width * 4), 0) << "row " << y;
            // The four padding bytes right after the small row; a decoder that wrote the tile's
            // full width would spill into them.
            EXPECT_EQ(Bytes(small.At(c.width, y), small.At(c.width, y) + 4), Bytes(4, UNTOUCHED));
        }
    }
}

}  // namespace
