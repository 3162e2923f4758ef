#pragma once

#include "pvrtc/Bitmap.h"
#include "pvrtc/MortonTable.h"
#include "pvrtc/WorkerPool.h"

namespace Ostrel {

// Compresses square power-of-two bitmaps to PVRTC data. Output goes to a
// caller-owned buffer: width * width / 2 bytes at 4 bpp, width * width / 4
// at 2 bpp. A bitmap that is not square, or whose side is not a power of two,
// fails an assertion before anything is written.
class PvrTcEncoder {
public:
    static void EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap);
    static void EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap);  // alpha ignored
    static void EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap);

    // Modulation-only data over translucent white (A) and opaque white (B).
    static void EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap);
    static void EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap);

    // The same bytes, computed by threadCount threads over disjoint block
    // rows; threadCount < 2 encodes on the calling thread.
    static void EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap, int threadCount);
    static void EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap, int threadCount);
    static void EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap, int threadCount);
    static void EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap, int threadCount);
    static void EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap, int threadCount);

    // The same bytes again, computed by the threads of a caller's pool: no
    // threads are started or joined in the call.
    static void EncodeRgb4Bpp(void* data, const RgbBitmap& bitmap, WorkerPool& pool);
    static void EncodeRgb4Bpp(void* data, const RgbaBitmap& bitmap, WorkerPool& pool);
    static void EncodeRgba4Bpp(void* data, const RgbaBitmap& bitmap, WorkerPool& pool);
    static void EncodeAlpha2Bpp(void* data, const AlphaBitmap& bitmap, WorkerPool& pool);
    static void EncodeAlpha4Bpp(void* data, const AlphaBitmap& bitmap, WorkerPool& pool);

    static unsigned int GetMortonNumber(int x, int y) { return Data::MortonNumber(x, y); }
};

}  // namespace Ostrel
