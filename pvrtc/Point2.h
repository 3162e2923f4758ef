/*
 * Pairs two coordinates of one type, both required at construction.
 */
#pragma once

namespace Ostrel {

template <typename T>
struct Point2 {
    T x;
    T y;

    Point2(T x, T y) : x(x), y(y) {}
};

}  // namespace Ostrel
