#pragma once

// Internal to the optimising encoders: the integer arithmetic of the
// unrounded colours, shared by the start and the colour solve.

#include <cstdint>

namespace Ostrel {
namespace Internal {
namespace Optimize {

// Products of the least-squares sums need more than 64 bits.
__extension__ typedef __int128 Wide;

// The decoder's truncations leave a pixel about 0.9 below the value its
// endpoint sums stand for; the colour fits aim that much higher (in 32nds).
constexpr int COLOR_BIAS = 29;

inline std::int64_t Clamp64(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

// numerator / denominator rounded down; in one 64-bit division where both
// fit 64 bits, as the start's always do (the same quotient, without the
// 128-bit routine's call).
inline Wide FloorDivide(Wide numerator, Wide denominator)
{
    const auto n = static_cast<std::int64_t>(numerator), d = static_cast<std::int64_t>(denominator);
    const Wide quotient = n == numerator && d == denominator && d != -1 ? Wide{n / d} : numerator / denominator;
    const bool inexact = quotient * denominator != numerator;
    return inexact && ((numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

// The number of bits up to the highest set one (0 for 0).
inline int BitLength(std::uint64_t value)
{
    return value == 0 ? 0 : 64 - __builtin_clzll(value);
}

// Likewise of a value of 0 or more.
inline int BitLength(Wide value)
{
    const std::uint64_t high = static_cast<std::uint64_t>(value >> 64);
    return high != 0 ? 64 + BitLength(high) : BitLength(static_cast<std::uint64_t>(value));
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
