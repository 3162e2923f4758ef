/* The C interface, compiled as C99: every format, layout, quality and
 * decoder through pvrtc_encode and pvrtc_decode gives the bytes and the
 * status of the C++ entry points (CppEntryPoints.cpp); every bad argument
 * is a status and writes nothing; the sizes and the status texts are the
 * library's. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CppEntryPoints.h"
#include "pvrtc/pvrtc.h"

/* Runs a library's C functions next to cpp_ counterparts on the same input and compares the
   statuses, then the output buffers. Output buffers start out filled with UNTOUCHED, so a refused
   call that wrote something shows up as a changed byte. The tests for bad arguments, progress,
   automatic format and status texts compare with fixed expected values where there is no C++
   result to ask for. The test functions do not depend on each other. They share just the two
   counters behind CHECK, which main turns into a summary and an exit status. */
#define UNTOUCHED 0xA5

/* Counts the CHECKs that ran, failed ones included, so the passed number main prints is checks -
   failures. Both counters are plain ints: use CHECK from the test's own thread, not from a
   function the encoder calls back, such as record. */
static int checks;
static int failures;

/* The do-while makes the macro one statement, so it can stand in an if without braces. The
   condition is evaluated once, and the message arguments only when it fails. A failure does not
   leave the function, so the code after a CHECK still runs and still has to free its buffers. */
#define CHECK(condition, ...)                                   \
    do {                                                        \
        ++checks;                                               \
        if (!(condition)) {                                     \
            ++failures;                                         \
            fprintf(stderr, "%s:%d: failed: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                       \
            fputc('\n', stderr);                                \
        }                                                       \
    } while (0)

/* The name tables are indexed by the same integers that go to the library as layout, format,
   quality and decoder, so their order must stay that of the PVRTC_ constants. */
static const char* const LAYOUT_NAMES[] = {"bgr8", "bgra8", "rgb8", "rgba8", "a8"};
static const char* const FORMAT_NAMES[] = {"rgb4", "rgba4", "rgb2", "rgba2"};
static const char* const QUALITY_NAMES[] = {"exact", "fast", "normal", "high", "best"};
static const char* const DECODER_NAMES[] = {"hardware", "exact"};

/* Same order as LAYOUT_NAMES. The row strides are computed from these, so a wrong entry would turn
   good calls into PVRTC_BAD_VIEW or make rows overlap. */
static const int BYTES_PER_PIXEL[] = {3, 4, 3, 4, 1};

/* Small shapes, square or not, one of them smaller than 2 x 2 words. */
static const int SHAPES[][2] = {{16, 8}, {8, 32}, {2, 1}};
/* The cast keeps the comparison with the int loop counters signed. */
#define SHAPE_COUNT (int)(sizeof SHAPES / sizeof SHAPES[0])

/* Rows this many bytes longer than the pixels: the stride must be the one
 * given, not the packed one. */
#define ROW_PAD 3

/* Returns bytes from a linear congruential generator: the same seed gives the same bytes on every
   run, so a failure can be repeated. The caller frees them. */
static unsigned char* random_bytes(size_t count, unsigned seed)
{
    /* malloc(0) may return NULL, which would look like a lack of memory, so at least one byte is
       asked for. */
    unsigned char* bytes = malloc(count ? count : 1);
    size_t i;
    if (!bytes) {
        fputs("out of memory\n", stderr);
        /* Status 2 keeps a lack of memory apart from the 1 main returns for failed checks. */
        exit(2);
    }
    for (i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        /* Takes bits 16 to 23, as the low bits of such a generator repeat after few steps. With
           32-bit unsigned, seed 7 becomes 3429651764, which shifted right by 16 is 52332, whose
           low byte is 108. */
        bytes[i] = (unsigned char)(seed >> 16);
    }
    return bytes;
}

/* Gives an output buffer whose later changes all_untouched can find. The caller frees it. */
static unsigned char* untouched_bytes(size_t count)
{
    unsigned char* bytes = malloc(count ? count : 1);
    if (!bytes) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    memset(bytes, UNTOUCHED, count);
    return bytes;
}

/* Returns 1 for a count of 0, so a refused call whose data size is 0 passes. A written byte that
   happens to equal UNTOUCHED counts as unwritten. */
static int all_untouched(const unsigned char* bytes, size_t count)
{
    size_t i;
    for (i = 0; i < count; ++i) {
        if (bytes[i] != UNTOUCHED) return 0;
    }
    return 1;
}

/* Every layout, format and quality on every shape; the thread count goes
 * round 0 (a thread a core), 1 and 3. */
static void encode_matches_cpp(void)
{
    /* There are 100 combinations of layout, format and quality for one shape, and 100 leaves 1
       when divided by 3. So a combination moves on to the next thread count with each shape, and
       the three shapes together run it with 0, 1 and 3 threads. Another number of shapes or table
       entries can break this. */
    int shape, layout, format, quality, supported = 0, refused = 0, index = 0;
    for (shape = 0; shape < SHAPE_COUNT; ++shape) {
        const int width = SHAPES[shape][0], height = SHAPES[shape][1];
        for (layout = 0; layout < 5; ++layout) {
            /* For a 16 pixel wide bgr8 picture this is 16 * 3 + 3 = 51 bytes. The padding holds
               random bytes too, so reading the rows as if they were packed would give other
               pixels. */
            const ptrdiff_t stride = (ptrdiff_t)width * BYTES_PER_PIXEL[layout] + ROW_PAD;
            /* One picture serves all formats and qualities of this layout, hence the free only
               after the format loop. */
            unsigned char* pixels = random_bytes((size_t)stride * height, 7u + (unsigned)layout);
            for (format = 0; format < 4; ++format) {
                const size_t size = pvrtc_data_size(format, width, height);
                for (quality = 0; quality < 5; ++quality, ++index) {
                    const int threads = index % 3 == 0 ? 0 : index % 3 == 1 ? 1 : 3;
                    /* Both buffers have exactly the size the library asks for. */
                    unsigned char* c_data = untouched_bytes(size);
                    unsigned char* cpp_data = untouched_bytes(size);
                    const int c_status = pvrtc_encode(pixels, width, height, stride, layout, format, quality,
                                                      threads, c_data, size);
                    /* cpp_encode is given no thread count, so equal bytes also show that the
                       result does not depend on the number of threads. */
                    const int cpp_status =
                        cpp_encode(pixels, width, height, stride, layout, format, quality, cpp_data, size);
                    CHECK(c_status == cpp_status, "encode %dx%d %s %s %s: status %d, C++ %d", width, height,
                          LAYOUT_NAMES[layout], FORMAT_NAMES[format], QUALITY_NAMES[quality], c_status,
                          cpp_status);
                    if (c_status == PVRTC_OK) {
                        ++supported;
                        /* memcmp of 0 bytes reports equality, so without size > 0 a successful
                           encode with no data would pass. */
                        CHECK(size > 0 && memcmp(c_data, cpp_data, size) == 0,
                              "encode %dx%d %s %s %s, %d threads: bytes differ from C++", width, height,
                              LAYOUT_NAMES[layout], FORMAT_NAMES[format], QUALITY_NAMES[quality], threads);
                    } else {
                        ++refused;
                        CHECK(all_untouched(c_data, size), "encode %dx%d %s %s %s: refused but wrote", width,
                              height, LAYOUT_NAMES[layout], FORMAT_NAMES[format], QUALITY_NAMES[quality]);
                    }
                    free(c_data);
                    free(cpp_data);
                }
            }
            free(pixels);
        }
    }
    /* Two sides that refuse everything would agree in each check above. This makes sure that both
       the comparing branch and the refusing branch were really taken. */
    CHECK(supported > 0 && refused > 0, "encode table: %d done, %d refused", supported, refused);
}

/* Every format, decoder and layout on every shape, on random words. The
 * whole buffers are compared, the bytes between rows too. */
static void decode_matches_cpp(void)
{
    /* One shape has 4 * 2 * 5 = 40 combinations, again 1 more than a multiple of 3, so each
       combination of format, decoder and layout runs with all three thread counts over the three
       shapes. */
    int shape, format, decoder, layout, supported = 0, refused = 0, index = 0;
    for (shape = 0; shape < SHAPE_COUNT; ++shape) {
        const int width = SHAPES[shape][0], height = SHAPES[shape][1];
        for (format = 0; format < 4; ++format) {
            const size_t size = pvrtc_data_size(format, width, height);
            /* The same data goes to both decoders and all layouts of this format. */
            unsigned char* data = random_bytes(size, 100u + (unsigned)format);
            for (decoder = 0; decoder < 2; ++decoder) {
                for (layout = 0; layout < 5; ++layout, ++index) {
                    const int threads = index % 3 == 0 ? 0 : index % 3 == 1 ? 1 : 3;
                    const ptrdiff_t stride = (ptrdiff_t)width * BYTES_PER_PIXEL[layout] + ROW_PAD;
                    /* Counts the padding of the last row as well: 16 x 8 in rgba8 gives (64 + 3) *
                       8 = 536 bytes. */
                    const size_t bytes = (size_t)stride * height;
                    unsigned char* c_pixels = untouched_bytes(bytes);
                    unsigned char* cpp_pixels = untouched_bytes(bytes);
                    const int c_status = pvrtc_decode(data, size, format, decoder, threads, c_pixels, width,
                                                      height, stride, layout);
                    const int cpp_status =
                        cpp_decode(data, size, format, decoder, cpp_pixels, width, height, stride, layout);
                    CHECK(c_status == cpp_status, "decode %dx%d %s %s into %s: status %d, C++ %d", width, height,
                          FORMAT_NAMES[format], DECODER_NAMES[decoder], LAYOUT_NAMES[layout], c_status,
                          cpp_status);
                    if (c_status == PVRTC_OK) {
                        ++supported;
                        /* Both buffers began with the same fill, so a side that alone writes into
                           the padding makes them differ. */
                        CHECK(memcmp(c_pixels, cpp_pixels, bytes) == 0,
                              "decode %dx%d %s %s into %s, %d threads: pixels differ from C++", width, height,
                              FORMAT_NAMES[format], DECODER_NAMES[decoder], LAYOUT_NAMES[layout], threads);
                    } else {
                        ++refused;
                        CHECK(all_untouched(c_pixels, bytes), "decode %dx%d %s %s into %s: refused but wrote",
                              width, height, FORMAT_NAMES[format], DECODER_NAMES[decoder], LAYOUT_NAMES[layout]);
                    }
                    free(c_pixels);
                    free(cpp_pixels);
                }
            }
            free(data);
        }
    }
    /* As for encoding, at least one decode must have succeeded and one must have been refused, or
       the comparisons prove little. */
    CHECK(supported > 0 && refused > 0, "decode table: %d done, %d refused", supported, refused);
}

/* One argument wrong at a time, from an 8 x 8 BGRA8 picture encoded exact
 * to RGBA 4 bpp with one thread. */
typedef struct {
    /* Names the case in the failure message. */
    const char* what;
    int width, height;
    ptrdiff_t stride_cut; /* bytes taken off the packed row stride */
    int layout, format, quality, threads;
    /* Nonzero passes NULL in place of the picture or the output, while the stride and the size
       stay as they would be. */
    int no_pixels, no_out;
    size_t out_cut; /* bytes taken off the output size */
    /* Also decides the output size: only cases expecting PVRTC_BUFFER_TOO_SMALL get the tight size
       that out_cut applies to. */
    int expected;
} EncodeCase;

static void encode_refuses_bad_arguments(void)
{
    /* The initialisers go by position, in the order of the fields of EncodeCase, so a field added
       in the middle shifts the values of every row. A row holds a single fault, so the table does
       not say which status wins when there are several. */
    static const EncodeCase CASES[] = {
        {"format -1", 8, 8, 0, PVRTC_LAYOUT_BGRA8, -1, PVRTC_QUALITY_EXACT, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"format 4", 8, 8, 0, PVRTC_LAYOUT_BGRA8, 4, PVRTC_QUALITY_EXACT, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"layout -1", 8, 8, 0, -1, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"layout 5", 8, 8, 0, 5, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"quality -1", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, -1, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"quality 5", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, 5, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"threads -1", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, -1, 0, 0, 0,
         PVRTC_BAD_ARGUMENT},
        {"width 6", 6, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0,
         PVRTC_BAD_SIZE},
        {"height 0", 8, 0, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0,
         PVRTC_BAD_SIZE},
        {"width 65536", 65536, 1, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0,
         PVRTC_BAD_SIZE},
        {"no pixels", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 1, 0, 0,
         PVRTC_BAD_VIEW},
        {"stride a byte short", 8, 8, 1, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0,
         0, PVRTC_BAD_VIEW},
        {"no output", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 1, 0,
         PVRTC_BUFFER_TOO_SMALL},
        {"output a byte short", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0,
         1, PVRTC_BUFFER_TOO_SMALL},
        {"exact from rgba8", 8, 8, 0, PVRTC_LAYOUT_RGBA8, PVRTC_FORMAT_RGBA_4BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0,
         PVRTC_UNSUPPORTED},
        {"exact rgb 2 bpp", 8, 8, 0, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGB_2BPP, PVRTC_QUALITY_EXACT, 1, 0, 0, 0,
         PVRTC_UNSUPPORTED},
    };
    size_t i;
    /* Enough for the widest case, 65536 x 1 at four bytes a pixel, so even an encoder that wrongly
       accepted that size would read inside the buffer. */
    unsigned char* pixels = random_bytes(65536 * 4, 3);
    /* As big as the biggest picture here needs, so only out_cut shortens it. */
    const size_t capacity = 65536;
    for (i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        const EncodeCase* c = &CASES[i];
        /* Layouts -1 and 5 lie outside the table. Four bytes a pixel gives them a long enough row,
           which leaves the layout as the only fault. */
        const int bytes_per_pixel = c->layout >= 0 && c->layout < 5 ? BYTES_PER_PIXEL[c->layout] : 4;
        /* A width of 0 or less counts as one pixel, to keep the stride positive. With stride_cut
           1, the 8 pixel BGRA8 row gets 31 bytes instead of 32. */
        const ptrdiff_t stride = (ptrdiff_t)(c->width > 0 ? c->width : 1) * bytes_per_pixel - c->stride_cut;
        /* An 8 x 8 picture at 4 bpp takes 2 x 2 words of 8 bytes, 32 in all, so the case with
           out_cut 1 offers 31. */
        size_t size = pvrtc_data_size(PVRTC_FORMAT_RGBA_4BPP, 8, 8) - c->out_cut;
        unsigned char* out = untouched_bytes(capacity);
        int status;
        /* The other cases get the whole buffer, so that a short output cannot be the reason for
           their refusal. */
        if (c->expected != PVRTC_BUFFER_TOO_SMALL) size = capacity;
        status = pvrtc_encode(c->no_pixels ? NULL : pixels, c->width, c->height, stride, c->layout, c->format,
                              c->quality, c->threads, c->no_out ? NULL : out, size);
        CHECK(status == c->expected, "encode, %s: status %d (%s), expected %d", c->what, status,
              pvrtc_status_text(status), c->expected);
        /* Looks at the whole capacity, not just the size passed, so a write past that size is
           found too. */
        CHECK(all_untouched(out, capacity), "encode, %s: refused but wrote", c->what);
        free(out);
    }
    free(pixels);
}

/* One argument wrong at a time, from 8 x 8 RGBA 4 bpp data decoded by the
 * hardware decoder into BGRA8 with one thread. */
typedef struct {
    /* Works like EncodeCase, but the order of the fields differs: format and decoder come before
       layout here, so rows cannot be copied from one table to the other. */
    const char* what;
    int width, height;
    ptrdiff_t stride_cut;
    int format, decoder, layout, threads;
    int no_data, no_pixels;
    /* Bytes taken off the data size passed. Unlike out_cut it applies whatever status is expected,
       so it must be 0 in rows that test something else. */
    size_t data_cut;
    int expected;
} DecodeCase;

static void decode_refuses_bad_arguments(void)
{
    static const DecodeCase CASES[] = {
        {"format -1", 8, 8, 0, -1, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"format 4", 8, 8, 0, 4, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"decoder -1", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, -1, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"decoder 2", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, 2, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"layout 5", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, 5, 1, 0, 0, 0, PVRTC_BAD_ARGUMENT},
        {"threads -1", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, -1, 0, 0, 0,
         PVRTC_BAD_ARGUMENT},
        {"width 6", 6, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0,
         PVRTC_BAD_SIZE},
        {"no data", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 1, 0, 0,
         PVRTC_DATA_TOO_SHORT},
        {"data a byte short", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0, 0,
         1, PVRTC_DATA_TOO_SHORT},
        {"no pixels", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0, 1, 0,
         PVRTC_BAD_VIEW},
        {"stride a byte short", 8, 8, 1, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_BGRA8, 1, 0,
         0, 0, PVRTC_BAD_VIEW},
        {"into a8", 8, 8, 0, PVRTC_FORMAT_RGBA_4BPP, PVRTC_DECODER_HARDWARE, PVRTC_LAYOUT_A8, 1, 0, 0, 0,
         PVRTC_UNSUPPORTED},
        {"exact 2 bpp", 8, 8, 0, PVRTC_FORMAT_RGBA_2BPP, PVRTC_DECODER_EXACT, PVRTC_LAYOUT_BGRA8, 1, 0, 0, 0,
         PVRTC_UNSUPPORTED},
    };
    size_t i;
    /* This is 32 bytes. The 2 bpp case gets the same data, which is long enough because 8 x 8 at 2
       bpp is raised to the minimum of 2 x 2 words, also 32 bytes. */
    const size_t size = pvrtc_data_size(PVRTC_FORMAT_RGBA_4BPP, 8, 8);
    unsigned char* data = random_bytes(size, 5);
    /* Holds an 8 x 8 picture at four bytes a pixel, the largest output in the table. */
    const size_t capacity = 8 * 8 * 4;
    for (i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        const DecodeCase* c = &CASES[i];
        const int bytes_per_pixel = c->layout >= 0 && c->layout < 5 ? BYTES_PER_PIXEL[c->layout] : 4;
        /* There is no guard for widths of 0 or less as in the encode test, so a new row with such
           a width would also get a stride that is not positive. */
        const ptrdiff_t stride = (ptrdiff_t)c->width * bytes_per_pixel - c->stride_cut;
        unsigned char* pixels = untouched_bytes(capacity);
        const int status = pvrtc_decode(c->no_data ? NULL : data, size - c->data_cut, c->format, c->decoder,
                                        c->threads, c->no_pixels ? NULL : pixels, c->width, c->height, stride,
                                        c->layout);
        CHECK(status == c->expected, "decode, %s: status %d (%s), expected %d", c->what, status,
              pvrtc_status_text(status), c->expected);
        CHECK(all_untouched(pixels, capacity), "decode, %s: refused but wrote", c->what);
        free(pixels);
    }
    free(data);
}

/* Compares with the C++ functions first, then with sizes worked out by hand, which would catch an
   error that both interfaces share. */
static void sizes_match_cpp(void)
{
    /* Sides of zero, below zero and not a power of two are included because the two interfaces
       must agree on refusals as well. */
    static const int SIZES[][2] = {{1, 1},  {8, 8},   {16, 8},    {8, 32}, {32768, 1},
                                   {3, 4},  {0, 8},   {65536, 1}, {-8, 8}, {8, 24}};
    /* Known sizes: at least 2 x 2 words, else a word per 4 x 4 (8 x 4) pixels. */
    static const struct {
        /* A word has 8 bytes. 64 x 64 at 2 bpp is 8 x 16 words, 1024 bytes; 1 x 1 at 4 bpp is
           raised to 2 x 2 words, 32 bytes; 3 x 4 is no valid size and gives 0. */
        int format, width, height;
        size_t bytes;
    } KNOWN[] = {
        {PVRTC_FORMAT_RGB_4BPP, 1, 1, 32},    {PVRTC_FORMAT_RGBA_2BPP, 16, 8, 32},
        {PVRTC_FORMAT_RGB_4BPP, 64, 64, 2048}, {PVRTC_FORMAT_RGB_2BPP, 64, 64, 1024},
        {PVRTC_FORMAT_RGBA_4BPP, 64, 16, 512}, {PVRTC_FORMAT_RGBA_4BPP, 3, 4, 0},
    };
    size_t i;
    int format;
    for (format = 0; format < 4; ++format) {
        for (i = 0; i < sizeof SIZES / sizeof SIZES[0]; ++i) {
            const int width = SIZES[i][0], height = SIZES[i][1];
            CHECK((int)pvrtc_check_size(format, width, height) == cpp_check_size(format, width, height),
                  "check_size %s %dx%d", FORMAT_NAMES[format], width, height);
            CHECK(pvrtc_data_size(format, width, height) == cpp_data_size(format, width, height),
                  "data_size %s %dx%d", FORMAT_NAMES[format], width, height);
        }
    }
    for (i = 0; i < sizeof KNOWN / sizeof KNOWN[0]; ++i) {
        CHECK(pvrtc_data_size(KNOWN[i].format, KNOWN[i].width, KNOWN[i].height) == KNOWN[i].bytes,
              "data_size %s %dx%d is not %zu", FORMAT_NAMES[KNOWN[i].format], KNOWN[i].width, KNOWN[i].height,
              KNOWN[i].bytes);
    }
    CHECK(pvrtc_check_size(-1, 8, 8) == PVRTC_BAD_ARGUMENT && pvrtc_check_size(4, 8, 8) == PVRTC_BAD_ARGUMENT,
          "check_size of a format out of range");
    /* The function returns a size and has no status to give, so a refusal is 0. */
    CHECK(pvrtc_data_size(-1, 8, 8) == 0 && pvrtc_data_size(4, 8, 8) == 0, "data_size of a format out of range");
}

/* What a progress function saw; it cancels at report number cancel_at
 * (-1: never). */
struct reports {
    double fractions[4096];
    /* Number of reports so far, and so the index of the next one. */
    int count;
    /* The caller sets it to 1 before the encode and record clears it when a fraction is below the
       one before. Equal neighbours are allowed. */
    int rising;
    /* Zeroing the struct leaves 0 here, which cancels at the very first report, so a run that
       should finish must set -1. */
    int cancel_at;
};

/* The progress function given to the encoder, with a struct reports as its context. Nonzero means
   go on, 0 means cancel. It changes the struct without a lock, so it needs the reports to come one
   at a time. */
static int record(double fraction, void* context)
{
    struct reports* r = context;
    if (r->count > 0 && fraction < r->fractions[r->count - 1]) r->rising = 0;
    if (r->count < (int)(sizeof r->fractions / sizeof r->fractions[0])) r->fractions[r->count] = fraction;
    ++r->count;
    /* count has already been raised, so count - 1 is the number of this report, from 0. It is
       never -1, so cancel_at -1 never matches. Only the matching report answers 0; later ones
       would answer 1 again. */
    return r->count - 1 != r->cancel_at;
}

/* Progress reports through the C interface: from 0 to 1, the bytes of
 * pvrtc_encode; a cancel at the start or under way is PVRTC_CANCELLED and
 * leaves the output as it was. */
static void progress_and_cancel(void)
{
    /* The values also index QUALITY_NAMES in the messages. */
    static const int QUALITIES[] = {PVRTC_QUALITY_EXACT, PVRTC_QUALITY_FAST, PVRTC_QUALITY_NORMAL};
    const int side = 256;
    const size_t size = pvrtc_data_size(PVRTC_FORMAT_RGB_4BPP, side, side);
    unsigned char* pixels = random_bytes((size_t)side * side * 4, 11);
    size_t q;
    int threads, cancel_at;
    for (q = 0; q < sizeof QUALITIES / sizeof QUALITIES[0]; ++q) {
        const int quality = QUALITIES[q];
        /* Runs with 1 and then 3 threads. */
        for (threads = 1; threads <= 3; threads += 2) {
            unsigned char* plain = untouched_bytes(size);
            unsigned char* reported = untouched_bytes(size);
            struct reports r;
            memset(&r, 0, sizeof r);
            r.rising = 1;
            r.cancel_at = -1;
            /* The encode without reports gives the reference bytes for the one with them. */
            CHECK(pvrtc_encode(pixels, side, side, side * 4, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGB_4BPP, quality,
                               threads, plain, size) == PVRTC_OK,
                  "%s plain", QUALITY_NAMES[quality]);
            CHECK(pvrtc_encode_with_progress(pixels, side, side, side * 4, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGB_4BPP,
                                             quality, threads, reported, size, record, &r) == PVRTC_OK,
                  "%s with progress", QUALITY_NAMES[quality]);
            CHECK(memcmp(plain, reported, size) == 0, "%s: the same bytes with progress", QUALITY_NAMES[quality]);
            /* The bounds on count come first because && stops there: fractions[r.count - 1] is
               read only when it is one of the stored entries. */
            CHECK(r.count >= 2 && r.count <= 4096 && r.rising && r.fractions[0] == 0 &&
                      r.fractions[r.count - 1] == 1,
                  "%s, %d threads: %d reports from 0 to 1, rising", QUALITY_NAMES[quality], threads, r.count);
            /* Report 0 comes with fraction 0, at the start; report 1 is the first one under way.
               The check for at least two reports above makes sure that the second exists. */
            for (cancel_at = 0; cancel_at <= 1; ++cancel_at) {
                unsigned char* out = untouched_bytes(size);
                memset(&r, 0, sizeof r);
                r.cancel_at = cancel_at;
                CHECK(pvrtc_encode_with_progress(pixels, side, side, side * 4, PVRTC_LAYOUT_BGRA8,
                                                 PVRTC_FORMAT_RGB_4BPP, quality, threads, out, size, record,
                                                 &r) == PVRTC_CANCELLED,
                      "%s cancelled at report %d", QUALITY_NAMES[quality], cancel_at);
                /* Holds for the cancel under way too, so the encoder may not put finished parts
                   into the caller's buffer before it is done. */
                CHECK(all_untouched(out, size), "%s cancelled at report %d wrote", QUALITY_NAMES[quality],
                      cancel_at);
                free(out);
            }
            free(plain);
            free(reported);
        }
    }
    /* The output pointer is not NULL and its size is 0, so the size alone causes the refusal;
       nothing may be written to pixels. */
    CHECK(pvrtc_encode_with_progress(pixels, side, side, side * 4, PVRTC_LAYOUT_BGRA8, PVRTC_FORMAT_RGB_4BPP,
                                     PVRTC_QUALITY_FAST, 1, pixels, 0, NULL, NULL) == PVRTC_BUFFER_TOO_SMALL,
          "no progress function: pvrtc_encode's checks");
    /* Compared with a literal, since status_texts asks the C++ side only for statuses up to
       PVRTC_UNSUPPORTED. */
    CHECK(strcmp(pvrtc_status_text(PVRTC_CANCELLED), "the encode was cancelled") == 0, "cancelled's text");
    free(pixels);
}

/* pvrtc_auto_format: RGBA when some alpha is below 255 (its byte in each
 * four-byte layout), always for A8, never for three-byte layouts. */
static void auto_format(void)
{
    unsigned char pixels[8 * 4 * 4];
    /* No valid format, so the first check fails if the function returns PVRTC_OK without storing
       one. */
    int format = -1;
    memset(pixels, 255, sizeof pixels);
    CHECK(pvrtc_auto_format(pixels, 8, 4, 32, PVRTC_LAYOUT_RGBA8, &format) == PVRTC_OK &&
              format == PVRTC_FORMAT_RGB_4BPP,
          "auto of opaque RGBA8");
    /* Pixel 29 is column 5 of row 3, the last row, as 3 * 8 + 5 = 29. Its alpha is byte 119, the
       fourth of the pixel in both RGBA8 and BGRA8. */
    pixels[4 * 29 + 3] = 254;
    CHECK(pvrtc_auto_format(pixels, 8, 4, 32, PVRTC_LAYOUT_BGRA8, &format) == PVRTC_OK &&
              format == PVRTC_FORMAT_RGBA_4BPP,
          "auto of translucent BGRA8");
    /* Three rows end at byte 95, before the changed alpha at byte 119, so the picture counts as
       opaque again. */
    CHECK(pvrtc_auto_format(pixels, 8, 3, 32, PVRTC_LAYOUT_BGRA8, &format) == PVRTC_OK &&
              format == PVRTC_FORMAT_RGB_4BPP,
          "auto reads only the rows it is given");
    CHECK(pvrtc_auto_format(pixels, 8, 4, 24, PVRTC_LAYOUT_RGB8, &format) == PVRTC_OK &&
              format == PVRTC_FORMAT_RGB_4BPP,
          "auto of RGB8");
    /* As A8 the picture is the first 32 bytes, all 255. The answer is still RGBA, so it comes from
       the layout and not from the values. */
    CHECK(pvrtc_auto_format(pixels, 8, 4, 8, PVRTC_LAYOUT_A8, &format) == PVRTC_OK &&
              format == PVRTC_FORMAT_RGBA_4BPP,
          "auto of A8");
    /* One fault in each call: no pixels, a stride one byte below 8 * 4, a layout past the last,
       and nowhere to store the format. */
    CHECK(pvrtc_auto_format(NULL, 8, 4, 32, PVRTC_LAYOUT_RGBA8, &format) == PVRTC_BAD_VIEW &&
              pvrtc_auto_format(pixels, 8, 4, 31, PVRTC_LAYOUT_RGBA8, &format) == PVRTC_BAD_VIEW &&
              pvrtc_auto_format(pixels, 8, 4, 32, 5, &format) == PVRTC_BAD_ARGUMENT &&
              pvrtc_auto_format(pixels, 8, 4, 32, PVRTC_LAYOUT_RGBA8, NULL) == PVRTC_BAD_ARGUMENT,
          "auto's refusals");
}

static void status_texts(void)
{
    /* Indexed by status, so PVRTC_OK must be 0, PVRTC_CANCELLED the last status, and no number
       between them unused. A status added after it needs a larger array and new loop ends. */
    const char* texts[PVRTC_CANCELLED + 1];
    int status, other;
    for (status = PVRTC_OK; status <= PVRTC_UNSUPPORTED; ++status) {
        CHECK(strcmp(pvrtc_status_text(status), cpp_status_text(status)) == 0, "status %d's text", status);
    }
    for (status = PVRTC_OK; status <= PVRTC_CANCELLED; ++status) {
        /* The pointers are kept while later texts are fetched, so the texts must not share one
           buffer. */
        texts[status] = pvrtc_status_text(status);
        CHECK(texts[status][0] != '\0' && strcmp(texts[status], "unknown status") != 0, "status %d has no text",
              status);
        /* Comparing with the earlier statuses only meets each pair once. */
        for (other = 0; other < status; ++other) {
            CHECK(strcmp(texts[status], texts[other]) != 0, "statuses %d and %d have one text", other, status);
        }
    }
    CHECK(strcmp(pvrtc_status_text(-1), "unknown status") == 0 &&
              strcmp(pvrtc_status_text(PVRTC_CANCELLED + 1), "unknown status") == 0,
          "text of a status that is none");
}

/* The order of the tests is free. A failed check does not stop the run; only a lack of memory
   does. */
int main(void)
{
    encode_matches_cpp();
    decode_matches_cpp();
    encode_refuses_bad_arguments();
    decode_refuses_bad_arguments();
    sizes_match_cpp();
    status_texts();
    progress_and_cancel();
    auto_format();
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
