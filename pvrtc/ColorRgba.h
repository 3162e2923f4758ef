#pragma once

// Pixel colours. Channels are stored blue, green, red (then alpha) so that an
// array of ColorRgb<unsigned char> / ColorRgba<unsigned char> is a packed 24-
// or 32-bit BGR(A) pixel buffer; every constructor names them red first.
// The int instances carry the codec's weighted sums; nothing ever clamps.

namespace Ostrel {

template <typename T>
struct ColorRgb {
    T b;
    T g;
    T r;

    ColorRgb() : b(0), g(0), r(0) {}
    ColorRgb(T red, T green, T blue) : b(blue), g(green), r(red) {}

    void SetMin(const ColorRgb& other)
    {
        if (other.r < r) r = other.r;
        if (other.g < g) g = other.g;
        if (other.b < b) b = other.b;
    }

    void SetMax(const ColorRgb& other)
    {
        if (other.r > r) r = other.r;
        if (other.g > g) g = other.g;
        if (other.b > b) b = other.b;
    }

    ColorRgb operator*(int k) const { return ColorRgb(r * k, g * k, b * k); }
    ColorRgb operator+(const ColorRgb& o) const { return ColorRgb(r + o.r, g + o.g, b + o.b); }
    ColorRgb operator-(const ColorRgb& o) const { return ColorRgb(r - o.r, g - o.g, b - o.b); }

    // Dot product.
    int operator%(const ColorRgb& o) const { return r * o.r + g * o.g + b * o.b; }
};

template <typename T>
struct ColorRgba : public ColorRgb<T> {
    T a;

    ColorRgba() : ColorRgb<T>(), a(0) {}
    ColorRgba(T red, T green, T blue, T alpha) : ColorRgb<T>(red, green, blue), a(alpha) {}

    void SetMin(const ColorRgba& other)
    {
        ColorRgb<T>::SetMin(other);
        if (other.a < a) a = other.a;
    }

    void SetMax(const ColorRgba& other)
    {
        ColorRgb<T>::SetMax(other);
        if (other.a > a) a = other.a;
    }

    ColorRgba operator*(int k) const
    {
        return ColorRgba(this->r * k, this->g * k, this->b * k, a * k);
    }
    ColorRgba operator+(const ColorRgba& o) const
    {
        return ColorRgba(this->r + o.r, this->g + o.g, this->b + o.b, a + o.a);
    }
    ColorRgba operator-(const ColorRgba& o) const
    {
        return ColorRgba(this->r - o.r, this->g - o.g, this->b - o.b, a - o.a);
    }

    // Dot product; alpha takes part on equal terms with the colour channels.
    int operator%(const ColorRgba& o) const
    {
        return this->r * o.r + this->g * o.g + this->b * o.b + a * o.a;
    }
};

static_assert(sizeof(ColorRgb<unsigned char>) == 3, "a 24-bit pixel is three bytes");
static_assert(sizeof(ColorRgba<unsigned char>) == 4, "a 32-bit pixel is four bytes");

}  // namespace Ostrel
