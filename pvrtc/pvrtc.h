#ifndef PVRTC_PVRTC_H
#define PVRTC_PVRTC_H

/* The codec's C interface: the general entry points of pvrtc/Codec.h for C
 * and for anything that calls C (other languages, a WebAssembly build).
 *
 *     size_t size = pvrtc_data_size(PVRTC_FORMAT_RGBA_4BPP, width, height);
 *     unsigned char* data = malloc(size);
 *     pvrtc_status status = pvrtc_encode(pixels, width, height, width * 4, PVRTC_LAYOUT_RGBA8,
 *                                        PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_NORMAL, 0, data, size);
 *     if (status != PVRTC_OK) fprintf(stderr, "%s\n", pvrtc_status_text(status));
 *
 * The enumerations are passed as int, so that a value outside them is a
 * status (PVRTC_BAD_ARGUMENT) rather than undefined. No call allocates
 * anything the caller has to free, and none lets an exception out: a call
 * that cannot be done returns a status and writes nothing (after
 * PVRTC_OUT_OF_MEMORY or PVRTC_INTERNAL_ERROR, the output's bytes are
 * undefined).
 * Calls keep no state between them and may be made from any number of
 * threads at once. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ostrel::Format, in the same order. In quotes, the name of each in the
 * pvrtc tool, the Python module and the JavaScript package; their "auto"
 * is pvrtc_auto_format, their "alpha4" and "alpha2" RGBA_4BPP and
 * RGBA_2BPP from an A8 picture. */
typedef enum pvrtc_format {
    PVRTC_FORMAT_RGB_4BPP = 0,  /* "rgb": 4 x 4 pixels a 64-bit word, opaque */
    PVRTC_FORMAT_RGBA_4BPP = 1, /* "rgba": 4 x 4 pixels a word, translucent colours allowed */
    PVRTC_FORMAT_RGB_2BPP = 2,  /* "rgb2": 8 x 4 pixels a word, opaque */
    PVRTC_FORMAT_RGBA_2BPP = 3  /* "rgba2": 8 x 4 pixels a word, translucent colours allowed */
} pvrtc_format;

/* Ostrel::PixelLayout: the byte order of one pixel. */
typedef enum pvrtc_layout {
    PVRTC_LAYOUT_BGR8 = 0,
    PVRTC_LAYOUT_BGRA8 = 1,
    PVRTC_LAYOUT_RGB8 = 2,
    PVRTC_LAYOUT_RGBA8 = 3,
    PVRTC_LAYOUT_A8 = 4 /* one alpha byte a pixel */
} pvrtc_layout;

/* Ostrel::Quality; in quotes, the tool's and the bindings' name. EXACT is
 * the format's fixed two-pass computation at 4 bpp from BGR8 or BGRA8
 * (RGB_4BPP from either, RGBA_4BPP from BGRA8), and the alpha-only encoder
 * from A8 (RGBA_4BPP and RGBA_2BPP); the others take every format from
 * every layout, each slower and better than the one before. */
typedef enum pvrtc_quality {
    PVRTC_QUALITY_EXACT = 0,  /* "exact" */
    PVRTC_QUALITY_FAST = 1,   /* "fast" */
    PVRTC_QUALITY_NORMAL = 2, /* "normal" (the tool's and the bindings' default) */
    PVRTC_QUALITY_HIGH = 3,   /* "high" */
    PVRTC_QUALITY_BEST = 4    /* "best" */
} pvrtc_quality;

/* Ostrel::Decoder; in quotes, the tool's and the bindings' name. HARDWARE
 * shows what a GPU shows (every format, into any layout but A8); EXACT is
 * the 4 bpp integer arithmetic, into BGR8 or BGRA8. */
typedef enum pvrtc_decoder {
    PVRTC_DECODER_HARDWARE = 0, /* "hardware" (the default) */
    PVRTC_DECODER_EXACT = 1     /* "exact" */
} pvrtc_decoder;

/* Ostrel::Status, then the statuses of this interface alone, then
 * Ostrel::Status::Cancelled. */
typedef enum pvrtc_status {
    PVRTC_OK = 0,
    PVRTC_BAD_SIZE = 1,         /* a side that is not a power of two from 1 to 32768 */
    PVRTC_BAD_VIEW = 2,         /* no pixels, or a row stride shorter than a row */
    PVRTC_BUFFER_TOO_SMALL = 3, /* no output buffer, or one smaller than pvrtc_data_size */
    PVRTC_DATA_TOO_SHORT = 4,   /* no data, or less than pvrtc_data_size */
    PVRTC_UNSUPPORTED = 5,      /* this format, pixel layout and coder do not go together */
    PVRTC_BAD_ARGUMENT = 6,     /* a format, layout, quality or decoder out of its range, or threads < 0 */
    PVRTC_OUT_OF_MEMORY = 7,    /* the call's scratch memory could not be had */
    PVRTC_INTERNAL_ERROR = 8,   /* anything else that went wrong inside the library */
    PVRTC_CANCELLED = 9         /* the progress function asked to stop; nothing was written */
} pvrtc_status;

/* A short lower-case text for a status; "unknown status" for a number that
 * is none. Static storage: never freed. */
const char* pvrtc_status_text(int status);

/* PVRTC_OK when width and height are powers of two from 1 to 32768 and the
 * format is one of pvrtc_format. */
pvrtc_status pvrtc_check_size(int format, int width, int height);

/* Bytes of one level of that size: at least 2 x 2 words (32 bytes), a
 * smaller picture being stored as its whole tile. 0 when pvrtc_check_size
 * refuses it. */
size_t pvrtc_data_size(int format, int width, int height);

/* Encodes `height` rows of `width` pixels of `layout`, row 0 at `pixels`
 * and each row `stride` bytes after the one before, into out[0,
 * pvrtc_data_size). threads: 0 for one a core, 1 for the calling thread
 * alone, N for N; the bytes are the same for every count. */
pvrtc_status pvrtc_encode(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int format,
                          int quality, int threads, void* out, size_t out_size);

/* Progress of an encode: called on the thread that called
 * pvrtc_encode_with_progress (never on the library's other threads) with
 * the fraction done, 0 first, never falling, then at least every few
 * hundred milliseconds of work, and 1 last once the output is written.
 * Return nonzero to go on, 0 to cancel: the call then returns
 * PVRTC_CANCELLED soon after and leaves out[] as it was. `context` is
 * passed as it was given. */
typedef int (*pvrtc_progress_function)(double fraction, void* context);

/* pvrtc_encode with progress reports and cancelling (progress may be NULL:
 * then the same as pvrtc_encode). The bytes are those of pvrtc_encode. */
pvrtc_status pvrtc_encode_with_progress(const void* pixels, int width, int height, ptrdiff_t stride, int layout,
                                        int format, int quality, int threads, void* out, size_t out_size,
                                        pvrtc_progress_function progress, void* context);

/* The format that the choice `auto` makes of a picture (as for
 * pvrtc_encode): *format = PVRTC_FORMAT_RGBA_4BPP when some pixel has alpha
 * below 255, and always for A8 (alpha alone); else PVRTC_FORMAT_RGB_4BPP.
 * PVRTC_BAD_ARGUMENT for a layout out of range, PVRTC_BAD_VIEW for no
 * pixels, a negative side or a stride shorter than a row. */
pvrtc_status pvrtc_auto_format(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int* format);

/* Decodes one level of `format` data (size bytes, at least pvrtc_data_size)
 * into `height` rows of `width` pixels of `layout` (not A8; three-byte
 * layouts drop alpha) at `pixels`, rows `stride` bytes apart. threads as
 * for pvrtc_encode. */
pvrtc_status pvrtc_decode(const void* data, size_t size, int format, int decoder, int threads, void* pixels,
                          int width, int height, ptrdiff_t stride, int layout);

#ifdef __cplusplus
}
#endif

#endif /* PVRTC_PVRTC_H */
