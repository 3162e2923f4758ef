#pragma once

namespace Ostrel {

// Per-channel bounds of a set of colours. A default-constructed interval has
// all-zero bounds; its user seeds min and max with the first colour.
template <typename T>
struct Interval {
    T min;
    T max;

    Interval() : min(), max() {}

    Interval& operator|=(const T& c)
    {
        min.SetMin(c);
        max.SetMax(c);
        return *this;
    }
};

}  // namespace Ostrel
