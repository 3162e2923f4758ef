#pragma once

#include "pvrtc/Bitmap.h"
#include "pvrtc/ColorRgba.h"
#include "pvrtc/Point2.h"

// The exact 4 bpp codec written out pixel by pixel, as plainly as the format
// allows: four packet lookups and eight colour expansions per pixel, nothing
// cached. Tests and fuzz targets hold the library's encoders and decoders
// against it and the benchmark times it. It shares only the packet's field
// getters and setters and its two weight tables with the library; packet
// order, neighbour lookup, upscaling, blending and modulation choice are all
// its own. Preconditions are the library's; they are not checked here.
namespace Reference {

// Decodes side x side pixels of bytesPerPixel (3: b, g, r; 4: b, g, r, a).
void Decode(unsigned char* pixels, int side, int bytesPerPixel, const void* data);

// Encodes side x side pixels of bytesPerPixel bytes to 4 bpp data; alpha
// takes part only when withAlpha (then bytesPerPixel is 4).
void Encode(void* data, const unsigned char* pixels, int side, int bytesPerPixel, bool withAlpha);

// The alpha-only encoders: fixed colours (transparent white A, opaque white
// B, standard modulation) and 1 or 2 bits of alpha per pixel.
void EncodeAlpha(void* data, const unsigned char* alpha, int side, int bitsPerPixel);

// The same over the library's bitmaps, with the library's signatures.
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
