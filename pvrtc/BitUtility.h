#pragma once

namespace Ostrel {

struct BitUtility {
    // True when at most one bit is set (so also for 0).
    static bool IsPowerOf2(unsigned int x) { return (x & (x - 1)) == 0; }

    static unsigned int RotateRight(unsigned int value, unsigned int shift)
    {
        shift &= 31;
        if (shift == 0) return value;
        return (value >> shift) | (value << (32 - shift));
    }
};

}  // namespace Ostrel
