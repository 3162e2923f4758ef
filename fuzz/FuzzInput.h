#pragma once

// Small helpers shared by the fuzz targets: reading parameters off the front
// of the input, filling buffers from the rest, and a check that aborts (so
// libFuzzer records the input) with a readable reason.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up.
    std::uint8_t Byte()
    {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }

    std::uint16_t Word()
    {
        const unsigned low = Byte();
        return static_cast<std::uint16_t>(low | (static_cast<unsigned>(Byte()) << 8));
    }

    const std::uint8_t* Rest() const { return data_; }
    std::size_t RestSize() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A power-of-two side from one byte: 0, 1, 2, 4, ... up to 1 << maxShift.
inline int Side(std::uint8_t byte, int maxShift)
{
    const int k = byte % (maxShift + 2);
    return k == 0 ? 0 : 1 << (k - 1);
}

// The largest power-of-two side from 4 up to `side` whose picture needs at
// most `available` units when a side-s picture needs s * s / perUnit units;
// sides below 4 (no whole block) are kept.
// Ties the picture size to the input length, so that libFuzzer's small
// inputs run fast and large pictures need large inputs.
inline int FitSide(int side, std::size_t available, std::size_t perUnit)
{
    while (side >= 4 && static_cast<std::size_t>(side) * static_cast<std::size_t>(side) / perUnit > available) {
        side /= 2;
    }
    return side;
}

// A thread count from one byte, -16 to 16: zero and negative counts are
// valid arguments (they mean "on the calling thread").
inline int ThreadCount(std::uint8_t byte) { return static_cast<std::int8_t>(byte) % 17; }

// Fills dest with the source bytes, repeated as often as needed; zeros when
// the source is empty.
inline void FillRepeating(unsigned char* dest, std::size_t count, const std::uint8_t* src, std::size_t srcSize)
{
    for (std::size_t i = 0; i < count; ++i) dest[i] = srcSize == 0 ? 0 : src[i % srcSize];
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Fuzz

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) ::Fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (0)
