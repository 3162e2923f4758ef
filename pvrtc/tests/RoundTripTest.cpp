/*
 * Encodes painted pictures to 4 bpp data, decodes them and compares the results. One test bounds
 * the mean error for RGBA and RGB at several sizes, one decodes over the bitmap that was the
 * source, and one checks that the thread count does not change the encoded bytes. All three get
 * their input from the same painter, so its shapes decide what the error limits mean.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "TestSupport.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;
using namespace TestSupport;

namespace {

// A smooth picture with a hard edge: gradients in every channel that tile
// seamlessly (the format wraps its neighbourhood around the edges), a disc of
// another colour, and alpha that varies across the picture.
void Paint(RgbaBitmap& bitmap)
{
    // The width serves for both axes, so the bitmap must be square.
    const int side = bitmap.GetBitmapWidth();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // For side 64, x = 0 gives 0, x = 32 gives 255, and x = 63 gives 8, the same as x = 1,
            // so the ramp continues smoothly across the edge.
            const int u = 255 - std::abs(2 * x - side) * 255 / side;  // triangle waves
            const int v = 255 - std::abs(2 * y - side) * 255 / side;
            const int dx = 2 * x - side;
            const int dy = 2 * y - side;
            // dx and dy are twice the distance from the centre, so the limit side * side / 4 means
            // a radius of side / 4: 16 pixels for side 64.
            const bool disc = side >= 64 && dx * dx + dy * dy < side * side / 4;  // edges need room
            ColorRgba<unsigned char>& p = bitmap.GetData()[y * side + x];
            p.r = static_cast<unsigned char>(disc ? 230 : u);
            p.g = static_cast<unsigned char>(disc ? 40 : v);
            p.b = static_cast<unsigned char>(disc ? 60 : (u + v) / 2);
            // u + v reaches 510 at most, so alpha runs from 255 at the corner down to 128 in the
            // centre, inside the disc as well.
            p.a = static_cast<unsigned char>(255 - (u + v) / 4);
        }
    }
}

// count is in bytes, stride is the bytes per pixel and channels how many of them are compared.
// count must be a multiple of stride, or the last pixel is read past the end. An empty range gives
// 0.
double MeanAbsoluteError(const unsigned char* a, const unsigned char* b, size_t count, size_t stride, size_t channels)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < count; i += stride) {
        for (size_t c = 0; c < channels; ++c, ++n) sum += std::abs(a[i + c] - b[i + c]);
    }
    return n ? sum / n : 0;
}

}  // namespace

TEST(RoundTrip, PicturesSurviveEncodingAndDecodingWithSmallError)
{
    // Mean absolute error per channel. Small pictures hold the same ramps in
    // fewer blocks, so their colours change faster than 4x4 blocks can follow.
    const struct {
        int side;
        double maxError;
    } cases[] = {{8, 48.0}, {16, 20.0}, {64, 8.0}, {256, 8.0}};
    for (const auto& c : cases) {
        const int side = c.side;
        const double MAX_ERROR = c.maxError;
        SCOPED_TRACE(side);
        RgbaBitmap source(side, side);
        Paint(source);
        const size_t bytes = Bitmap::ByteCount(side, side, 4);

        // 4 bits per pixel make half a byte each: side 8 needs 32 bytes, or four packets.
        Bytes data(static_cast<size_t>(side) * side / 2);
        PvrTcEncoder::EncodeRgba4Bpp(data.data(), source);
        RgbaBitmap decoded(side, side);
        PvrTcDecoder::DecodeRgba4Bpp(decoded.GetData(), decoded.GetSize(), data.data());
        EXPECT_LT(MeanAbsoluteError(source.data, decoded.data, bytes, 4, 4), MAX_ERROR);

        RgbBitmap rgbSource(side, side);
        for (int i = 0; i < side * side; ++i) rgbSource.GetData()[i] = source.GetData()[i];
        PvrTcEncoder::EncodeRgb4Bpp(data.data(), rgbSource);
        RgbBitmap rgbDecoded(side, side);
        PvrTcDecoder::DecodeRgb4Bpp(rgbDecoded.GetData(), rgbDecoded.GetSize(), data.data());
        // bytes counts four per pixel; three quarters of it covers the RGB pixels.
        EXPECT_LT(MeanAbsoluteError(rgbSource.data, rgbDecoded.data, bytes * 3 / 4, 3, 3), MAX_ERROR);
    }
}

TEST(RoundTrip, DecodingInPlaceOverTheBitmapMatchesASeparateBuffer)
{
    const int side = 32;
    RgbaBitmap bitmap(side, side);
    Paint(bitmap);
    Bytes data(side * side / 2);
    PvrTcEncoder::EncodeRgba4Bpp(data.data(), bitmap);
    RgbaBitmap separate(side, side);
    PvrTcDecoder::DecodeRgba4Bpp(separate.GetData(), separate.GetSize(), data.data());
    // The bitmap still holds the source picture here, so a decoder that depended on the old
    // contents of its output would give a different result.
    PvrTcDecoder::DecodeRgba4Bpp(bitmap.GetData(), bitmap.GetSize(), data.data());
    EXPECT_EQ(Bytes(bitmap.data, bitmap.data + side * side * 4), Bytes(separate.data, separate.data + side * side * 4));
}

TEST(RoundTrip, ThreadedEntryPointsGiveTheSameBytes)
{
    const int side = 64;
    RgbaBitmap bitmap(side, side);
    Paint(bitmap);
    Bytes single(side * side / 2);
    PvrTcEncoder::EncodeRgba4Bpp(single.data(), bitmap);
    for (int threads : {1, 2, 3, 8}) {
        // The fill makes a packet that no thread wrote show up as a difference.
        Bytes threaded(single.size(), 0xEE);
        PvrTcEncoder::EncodeRgba4Bpp(threaded.data(), bitmap, threads);
        EXPECT_EQ(threaded, single) << threads;
    }
}
