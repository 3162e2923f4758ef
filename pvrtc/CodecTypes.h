#pragma once

// The value types of the codec's entry points and the facts of each format:
// formats, pixel layouts, views of the caller's pixels, qualities and
// decoders, the options of a call and its status. The coders include this
// header; pvrtc/Codec.h adds the entry points themselves.

#include <cstddef>

#include "pvrtc/WorkerPool.h"

namespace Ostrel {

enum class Format {
    Rgb4Bpp,   // 4 x 4 pixels a word; the encoders keep every colour opaque
    Rgba4Bpp,  // 4 x 4 pixels a word, translucent colours allowed
    Rgb2Bpp,   // 8 x 4 pixels a word; colours kept opaque
    Rgba2Bpp,  // 8 x 4 pixels a word, translucent colours allowed
};

// Byte order of the pixels of a view. The codec's own bitmaps and the TGA
// files are Bgr8 and Bgra8; A8 is one alpha byte a pixel.
enum class PixelLayout { Bgr8, Bgra8, Rgb8, Rgba8, A8 };

int BytesPerPixel(PixelLayout layout);

// Pixels in the caller's memory: `height` rows of `width` pixels, row 0
// first, each row `stride` bytes after the one before (at least
// width * BytesPerPixel(layout)).
struct ImageView {
    unsigned char* pixels;
    int width;
    int height;
    std::ptrdiff_t stride;
    PixelLayout layout;
};

struct ConstImageView {
    const unsigned char* pixels;
    int width;
    int height;
    std::ptrdiff_t stride;
    PixelLayout layout;

    ConstImageView(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride, PixelLayout layout)
        : pixels(pixels), width(width), height(height), stride(stride), layout(layout)
    {
    }
    ConstImageView(const ImageView& view)  // NOLINT: a view may always be read
        : ConstImageView(view.pixels, view.width, view.height, view.stride, view.layout)
    {
    }
};

// Which encoder. Exact is the format's fixed two-pass computation (block
// bounds as endpoints, then each pixel's modulation against the upscaled
// colours), bit for bit that of PvrTcEncoder, at 4 bpp; with an A8 view it
// is the alpha-only encoder (modulation over fixed translucent and opaque
// white) at 2 or 4 bpp. The others optimise the texture as the hardware
// decoder shows it, each slower and better than the one before.
enum class Quality { Exact, Fast, Normal, High, Best };

// Which decoder. Hardware shows what a GPU shows; Exact is the 4 bpp
// integer arithmetic of PvrTcDecoder, for any power-of-two shape.
enum class Decoder { Hardware, Exact };

// Progress of an encode: called on the thread that called Encode (never on
// a pool's other threads) with the fraction done, 0 first, never falling,
// then at least every few hundred milliseconds of work, and 1 last when the
// encode is complete. Returning false cancels the encode: the call returns
// Status::Cancelled soon after and leaves the output as it was. It must not
// throw (report what it would throw through `context`).
using ProgressFunction = bool (*)(double fraction, void* context);

// Threads: `pool` when given (its threads, none started in the call), else
// `threads` threads started for the call (< 2: the calling thread only).
// The bytes never depend on the threads, nor on whether `progress` is
// given. With `progress`, the exact and fast encoders encode into scratch of
// the data's size and copy it out at the end, so that a cancelled call
// writes nothing.
struct EncodeOptions {
    Quality quality = Quality::Normal;
    int threads = 1;
    WorkerPool* pool = nullptr;
    ProgressFunction progress = nullptr;  // null: no reports, no cancelling
    void* progressContext = nullptr;      // passed to progress as it is
};

struct DecodeOptions {
    Decoder decoder = Decoder::Hardware;
    int threads = 1;
    WorkerPool* pool = nullptr;
};

enum class Status {
    Ok,
    BadSize,         // a side that is not a power of two from 1 to MAX_SIDE
    BadView,         // no pixels, or a stride shorter than a row
    BufferTooSmall,  // the output buffer holds fewer than DataSize bytes
    DataTooShort,    // the data holds fewer than DataSize bytes
    Unsupported,     // this format, pixel layout and coder do not go together
    Cancelled,       // the progress function asked to stop; nothing was written
};

// A short lower-case text for each status, such as
// "width and height must be powers of two from 1 to 32768".
const char* StatusText(Status status);

// Largest side of a texture.
constexpr int MAX_SIDE = 32768;

// Bits a pixel of the format takes: 4 or 2.
int BitsPerPixel(Format format);

// Pixel columns of one word of the format: 4 or 8.
int WordWidth(Format format);

// Ok when width and height are powers of two from 1 to MAX_SIDE.
Status CheckSize(Format format, int width, int height);

// Bytes of one level of that size (including the 2 x 2-word minimum); 0 when
// CheckSize refuses it.
std::size_t DataSize(Format format, int width, int height);

}  // namespace Ostrel
