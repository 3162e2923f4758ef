#pragma once

// Internal to the codec: the block-row drivers behind PvrTcEncoder and
// PvrTcDecoder, callable with any kernel set (the tests run each set).
// Sizes are valid here: the public functions have asserted them.

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "pvrtc/BitScale.h"
#include "pvrtc/FastKernels.h"
#include "pvrtc/PvrTcPacket.h"

namespace Ostrel {
namespace Fast {

// The colour encoders: `pixels` holds size x size pixels of bytesPerPixel (3
// or 4) bytes; withAlpha makes alpha take part (RGBA encoding).
void EncodeColor(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size,
                 int bytesPerPixel, bool withAlpha, int threadCount);

// The alpha-only encoders at bitsPerPixel 2 or 4.
void EncodeAlpha(const Kernels& kernels, PvrTcPacket* packets, const unsigned char* pixels, int size,
                 int bitsPerPixel, int threadCount);

// The decoder into size x size pixels of bytesPerPixel (3 or 4) bytes.
void Decode(const Kernels& kernels, unsigned char* pixels, int size, int bytesPerPixel, const PvrTcPacket* packets,
            int threadCount);

// Colours A and B of a packet widened to 8 bits a channel, with alpha (the
// values of GetColorRgbaA and GetColorRgbaB) or without (GetColorRgbA and
// GetColorRgbB, alpha left 0). The same table lookups as those getters, made
// without their calls and branches; a test compares the two for every value
// of the colour fields.
//
//   colour A  opaque: red 9-13, green 4-8, blue 0-3; translucent: alpha 11-13, red 7-10, green 3-6, blue 0-2
//   colour B  opaque: red 10-14, green 5-9, blue 0-4; translucent: alpha 12-14, red 8-11, green 4-7, blue 0-3
inline Endpoints Widen(const PvrTcPacket& packet, bool withAlpha)
{
    using namespace Data;
    const unsigned a = packet.GetColorABits();
    const unsigned b = packet.GetColorBBits();
    const bool opaqueA = packet.GetOpaqueA() != 0;
    const bool opaqueB = packet.GetOpaqueB() != 0;
    const unsigned alphaA = opaqueA ? 255 : BITSCALE_3_TO_8[(a >> 11) & 7];
    const unsigned alphaB = opaqueB ? 255 : BITSCALE_3_TO_8[(b >> 12) & 7];
    return Endpoints{
        {
            opaqueA ? BITSCALE_4_TO_8[a & 15] : BITSCALE_3_TO_8[a & 7],
            opaqueA ? BITSCALE_5_TO_8[(a >> 4) & 31] : BITSCALE_4_TO_8[(a >> 3) & 15],
            opaqueA ? BITSCALE_5_TO_8[(a >> 9) & 31] : BITSCALE_4_TO_8[(a >> 7) & 15],
            static_cast<std::uint16_t>(withAlpha ? alphaA : 0),
        },
        {
            opaqueB ? BITSCALE_5_TO_8[b & 31] : BITSCALE_4_TO_8[b & 15],
            opaqueB ? BITSCALE_5_TO_8[(b >> 5) & 31] : BITSCALE_4_TO_8[(b >> 4) & 15],
            opaqueB ? BITSCALE_5_TO_8[(b >> 10) & 31] : BITSCALE_4_TO_8[(b >> 8) & 15],
            static_cast<std::uint16_t>(withAlpha ? alphaB : 0),
        },
    };
}

// Runs work(firstRow, endRow) over the rows 0 to rows - 1, cut into
// threadCount (at most rows) contiguous ranges, one per thread; the calling
// thread takes the first range and returns when all are done. A thread that
// cannot be started leaves its range to the calling thread.
template <typename Work>
void ForRowRanges(int rows, int threadCount, const Work& work)
{
    const int parts = std::max(1, std::min(threadCount, rows));
    if (parts == 1) {
        work(0, rows);
        return;
    }
    auto first = [&](int part) { return static_cast<int>(static_cast<long long>(rows) * part / parts); };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    std::vector<int> leftOver;
    for (int part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(work, first(part), first(part + 1));
        } catch (const std::system_error&) {
            leftOver.push_back(part);
        }
    }
    work(first(0), first(1));
    for (int part : leftOver) work(first(part), first(part + 1));
    for (std::thread& thread : threads) thread.join();
}

}  // namespace Fast
}  // namespace Ostrel
