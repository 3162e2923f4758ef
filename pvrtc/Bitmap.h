#pragma once

#include <cstddef>

#include "pvrtc/ColorRgba.h"
#include "pvrtc/Point2.h"

namespace Ostrel {

// An uncompressed picture that owns its pixel buffer: `height` rows of
// `width` pixels, row 0 first, no padding. The pixel format is the dynamic
// type (RgbBitmap, RgbaBitmap or AlphaBitmap). The buffer is uninitialised.
class Bitmap {
public:
    int width;
    int height;
    unsigned char* data;

    Bitmap(int width, int height, int bytesPerPixel)
        : width(width), height(height), data(new unsigned char[ByteCount(width, height, bytesPerPixel)])
    {
    }

    virtual ~Bitmap() { delete[] data; }

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int GetBitmapWidth() const { return width; }
    int GetBitmapHeight() const { return height; }
    Point2<int> GetSize() const { return Point2<int>(width, height); }
    int GetArea() const { return width * height; }
    const unsigned char* GetRawData() const { return data; }

    // Size of the pixel buffer; computed in size_t so that it cannot wrap.
    static std::size_t ByteCount(int width, int height, int bytesPerPixel)
    {
        if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(bytesPerPixel);
    }
};

class RgbBitmap : public Bitmap {
public:
    RgbBitmap(int width, int height) : Bitmap(width, height, 3) {}
    ~RgbBitmap() override = default;

    ColorRgb<unsigned char>* GetData() { return reinterpret_cast<ColorRgb<unsigned char>*>(data); }
    const ColorRgb<unsigned char>* GetData() const
    {
        return reinterpret_cast<const ColorRgb<unsigned char>*>(data);
    }
};

class RgbaBitmap : public Bitmap {
public:
    RgbaBitmap(int width, int height) : Bitmap(width, height, 4) {}
    ~RgbaBitmap() override = default;

    ColorRgba<unsigned char>* GetData() { return reinterpret_cast<ColorRgba<unsigned char>*>(data); }
    const ColorRgba<unsigned char>* GetData() const
    {
        return reinterpret_cast<const ColorRgba<unsigned char>*>(data);
    }
};

// One alpha byte per pixel.
class AlphaBitmap : public Bitmap {
public:
    AlphaBitmap(int width, int height) : Bitmap(width, height, 1) {}
    ~AlphaBitmap() override = default;

    unsigned char* GetData() { return data; }
    const unsigned char* GetData() const { return data; }
};

}  // namespace Ostrel
