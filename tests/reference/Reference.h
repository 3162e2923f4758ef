#pragma once

#include "pvrtc/Bitmap.h"
#include "pvrtc/ColorRgba.h"
#include "pvrtc/Point2.h"

// The codec written pixel by pixel exactly as the format describes it: four
// packet lookups and eight colour expansions per pixel, nothing cached. Tests
// compare the library's fast paths against it and the benchmark times it.
// Preconditions are the library's; they are not checked here.
namespace Reference {

struct PvrTcEncoder {
    static void EncodeRgb4Bpp(void* data, const Ostrel::RgbBitmap& bitmap);
    static void EncodeRgb4Bpp(void* data, const Ostrel::RgbaBitmap& bitmap);
    static void EncodeRgba4Bpp(void* data, const Ostrel::RgbaBitmap& bitmap);
    static void EncodeAlpha2Bpp(void* data, const Ostrel::AlphaBitmap& bitmap);
    static void EncodeAlpha4Bpp(void* data, const Ostrel::AlphaBitmap& bitmap);
};

struct PvrTcDecoder {
    static void DecodeRgb4Bpp(Ostrel::ColorRgb<unsigned char>* pixels, const Ostrel::Point2<int>& size,
                              const void* data);
    static void DecodeRgba4Bpp(Ostrel::ColorRgba<unsigned char>* pixels, const Ostrel::Point2<int>& size,
                               const void* data);
};

}  // namespace Reference
