#pragma once

// What the hardware decoder's tests share: the kernel sets this processor
// runs, and a picture buffer with guard bytes around every row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/kernels/HardwareKernels.h"

namespace HardwareTest {

inline std::vector<const Ostrel::Internal::HardwareKernels*> KernelSets()
{
    std::vector<const Ostrel::Internal::HardwareKernels*> sets = {&Ostrel::Internal::PortableHardwareKernels()};
    if (const auto* sse2 = Ostrel::Internal::Sse2HardwareKernels()) sets.push_back(sse2);
    if (const auto* avx2 = Ostrel::Internal::Avx2HardwareKernels()) sets.push_back(avx2);
    return sets;
}

inline int LayoutBytes(Ostrel::PixelLayout layout)
{
    return layout == Ostrel::PixelLayout::Bgr8 || layout == Ostrel::PixelLayout::Rgb8 ? 3 : 4;
}

// width x height pixels of `layout` whose rows lie `GUARD` bytes apart
// beyond their pixels, with GUARD bytes before the first row too; every byte
// starts as `fill`, so that bytes a decoder must not write can be checked.
class GuardedPicture {
public:
    static constexpr int GUARD = 37;  // odd, so rows start at every alignment

    GuardedPicture(int width, int height, Ostrel::PixelLayout layout, unsigned char fill)
        : width(width),
          height(height),
          layout(layout),
          stride(static_cast<std::ptrdiff_t>(width) * LayoutBytes(layout) + GUARD),
          fill(fill),
          bytes(GUARD + stride * height, fill)
    {
    }

    Ostrel::ImageView View() { return {bytes.data() + GUARD, width, height, stride, layout}; }

    const unsigned char* Row(int y) const { return bytes.data() + GUARD + y * stride; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * LayoutBytes(layout); }

    // Empty when the pixels equal those of `expected` (same size and layout)
    // and every guard byte still holds the fill; else what differs first.
    std::string Compare(const GuardedPicture& expected) const
    {
        for (int y = 0; y < height; ++y) {
            const auto mismatch = std::mismatch(Row(y), Row(y) + RowBytes(), expected.Row(y));
            if (mismatch.first != Row(y) + RowBytes()) {
                const std::ptrdiff_t byte = mismatch.first - Row(y);
                return "pixel (" + std::to_string(byte / LayoutBytes(layout)) + ", " + std::to_string(y) +
                       ") byte " + std::to_string(byte % LayoutBytes(layout)) + ": " +
                       std::to_string(*mismatch.first) + " instead of " + std::to_string(*mismatch.second);
            }
        }
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(bytes.size()); ++i) {
            const std::ptrdiff_t inRow = (i - GUARD) % stride;
            const bool guard = i < GUARD || inRow >= static_cast<std::ptrdiff_t>(RowBytes());
            if (guard && bytes[i] != fill) return "guard byte " + std::to_string(i) + " written";
        }
        return "";
    }

    const int width;
    const int height;
    const Ostrel::PixelLayout layout;
    const std::ptrdiff_t stride;
    const unsigned char fill;

private:
    std::vector<unsigned char> bytes;
};

}  // namespace HardwareTest
