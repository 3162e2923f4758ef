#pragma once

#include "pvrtc/ColorRgba.h"
#include "pvrtc/MortonTable.h"
#include "pvrtc/Point2.h"
#include "pvrtc/PvrTcPacket.h"
#include "pvrtc/WorkerPool.h"

namespace Ostrel {

namespace Detail {

inline void GetEndpoints(const PvrTcPacket& packet, ColorRgb<int>& a, ColorRgb<int>& b)
{
    a = packet.GetColorRgbA();
    b = packet.GetColorRgbB();
}

inline void GetEndpoints(const PvrTcPacket& packet, ColorRgba<int>& a, ColorRgba<int>& b)
{
    a = packet.GetColorRgbaA();
    b = packet.GetColorRgbaB();
}

}  // namespace Detail

// Upscaled endpoint colours of one pixel: the sums of colours A and B of the
// four packets around it, weighted by its row of BILINEAR_FACTORS (scale 16).
// Block coordinates wrap around through blockMask (blocks per side - 1).
// The encoder chooses modulation values against exactly these colours.
template <typename ColorType>
void GetColorAColorB(const PvrTcPacket* packets, const unsigned char* factors, int blockMask, int px, int x,
                     int y0, int y1, ColorType& resultA, ColorType& resultB)
{
    const int x0 = px < 2 ? (x - 1) & blockMask : x;
    const int x1 = (x0 + 1) & blockMask;

    ColorType a[4];
    ColorType b[4];
    Detail::GetEndpoints(packets[Data::MortonNumber(x0, y0)], a[0], b[0]);
    Detail::GetEndpoints(packets[Data::MortonNumber(x1, y0)], a[1], b[1]);
    Detail::GetEndpoints(packets[Data::MortonNumber(x0, y1)], a[2], b[2]);
    Detail::GetEndpoints(packets[Data::MortonNumber(x1, y1)], a[3], b[3]);

    resultA = a[0] * factors[0] + a[1] * factors[1] + a[2] * factors[2] + a[3] * factors[3];
    resultB = b[0] * factors[0] + b[1] * factors[1] + b[2] * factors[2] + b[3] * factors[3];
}

// Expands PVRTC 4 bpp data (N * N / 2 bytes, N a power of two) into N * N
// pixels, row 0 first. Pixels are written, never read.
class PvrTcDecoder {
public:
    static void DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data);
    static void DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data);

    // The same results, computed by threadCount threads over disjoint block
    // rows; threadCount < 2 decodes on the calling thread.
    static void DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                              int threadCount);
    static void DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                               int threadCount);

    // The same results again, computed by the threads of a caller's pool: no
    // threads are started or joined in the call.
    static void DecodeRgb4Bpp(ColorRgb<unsigned char>* pixels, const Point2<int>& size, const void* data,
                              WorkerPool& pool);
    static void DecodeRgba4Bpp(ColorRgba<unsigned char>* pixels, const Point2<int>& size, const void* data,
                               WorkerPool& pool);

    static unsigned int GetMortonNumber(int x, int y) { return Data::MortonNumber(x, y); }
};

}  // namespace Ostrel
