// The C++ side of the C interface's test: the same calls made straight to
// the C++ entry points of pvrtc/Codec.h, for the test to compare bytes and
// statuses with. Including pvrtc/pvrtc.h here also compiles it as C++.

#include "CppEntryPoints.h"

#include "pvrtc/Codec.h"
#include "pvrtc/pvrtc.h"

using namespace Ostrel;

extern "C" {

int cpp_encode(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int format, int quality,
               void* out, size_t out_size)
{
    EncodeOptions options;
    options.quality = static_cast<Quality>(quality);
    const ConstImageView picture(static_cast<const unsigned char*>(pixels), width, height, stride,
                                 static_cast<PixelLayout>(layout));
    return static_cast<int>(Encode(picture, static_cast<Format>(format), out, out_size, options));
}

int cpp_decode(const void* data, size_t size, int format, int decoder, void* pixels, int width, int height,
               ptrdiff_t stride, int layout)
{
    DecodeOptions options;
    options.decoder = static_cast<Decoder>(decoder);
    const ImageView picture = {static_cast<unsigned char*>(pixels), width, height, stride,
                               static_cast<PixelLayout>(layout)};
    return static_cast<int>(Decode(data, size, static_cast<Format>(format), picture, options));
}

int cpp_check_size(int format, int width, int height)
{
    return static_cast<int>(CheckSize(static_cast<Format>(format), width, height));
}

size_t cpp_data_size(int format, int width, int height)
{
    return DataSize(static_cast<Format>(format), width, height);
}

const char* cpp_status_text(int status)
{
    return StatusText(static_cast<Status>(status));
}

}  // extern "C"
