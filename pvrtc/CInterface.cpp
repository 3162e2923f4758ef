// The C interface (pvrtc/pvrtc.h) over the general entry points: arguments
// checked, enumerations mapped, every exception caught at the boundary.

#include "pvrtc/pvrtc.h"

#include <new>
#include <thread>

#include "pvrtc/Codec.h"

namespace {

using Ostrel::Status;

// CStatus and pvrtc_check_size turn a library status into a C one by a plain cast, so the numbers
// have to agree; a renumbered enumerator stops the build here rather than handing C callers the
// wrong code. Cancelled is left out because CStatus maps it by name.
static_assert(PVRTC_OK == static_cast<int>(Status::Ok) && PVRTC_BAD_SIZE == static_cast<int>(Status::BadSize) &&
                  PVRTC_BAD_VIEW == static_cast<int>(Status::BadView) &&
                  PVRTC_BUFFER_TOO_SMALL == static_cast<int>(Status::BufferTooSmall) &&
                  PVRTC_DATA_TOO_SHORT == static_cast<int>(Status::DataTooShort) &&
                  PVRTC_UNSUPPORTED == static_cast<int>(Status::Unsupported),
              "pvrtc_status starts with Ostrel::Status, value for value");
// Equal numbers let a checked int be cast straight to Ostrel::Format, and let pvrtc_auto_format
// cast back. ValidFormat also takes Rgb4Bpp as the first value and Rgba2Bpp as the last, so a new
// format outside that span would be refused until the bounds move.
static_assert(PVRTC_FORMAT_RGB_4BPP == static_cast<int>(Ostrel::Format::Rgb4Bpp) &&
                  PVRTC_FORMAT_RGBA_4BPP == static_cast<int>(Ostrel::Format::Rgba4Bpp) &&
                  PVRTC_FORMAT_RGB_2BPP == static_cast<int>(Ostrel::Format::Rgb2Bpp) &&
                  PVRTC_FORMAT_RGBA_2BPP == static_cast<int>(Ostrel::Format::Rgba2Bpp),
              "pvrtc_format is Ostrel::Format");
static_assert(PVRTC_LAYOUT_BGR8 == static_cast<int>(Ostrel::PixelLayout::Bgr8) &&
                  PVRTC_LAYOUT_BGRA8 == static_cast<int>(Ostrel::PixelLayout::Bgra8) &&
                  PVRTC_LAYOUT_RGB8 == static_cast<int>(Ostrel::PixelLayout::Rgb8) &&
                  PVRTC_LAYOUT_RGBA8 == static_cast<int>(Ostrel::PixelLayout::Rgba8) &&
                  PVRTC_LAYOUT_A8 == static_cast<int>(Ostrel::PixelLayout::A8),
              "pvrtc_layout is Ostrel::PixelLayout");
// The range check in pvrtc_encode_with_progress runs from Exact to Best, so these two have to stay
// the lowest and the highest level.
static_assert(PVRTC_QUALITY_EXACT == static_cast<int>(Ostrel::Quality::Exact) &&
                  PVRTC_QUALITY_FAST == static_cast<int>(Ostrel::Quality::Fast) &&
                  PVRTC_QUALITY_NORMAL == static_cast<int>(Ostrel::Quality::Normal) &&
                  PVRTC_QUALITY_HIGH == static_cast<int>(Ostrel::Quality::High) &&
                  PVRTC_QUALITY_BEST == static_cast<int>(Ostrel::Quality::Best),
              "pvrtc_quality is Ostrel::Quality");
static_assert(PVRTC_DECODER_HARDWARE == static_cast<int>(Ostrel::Decoder::Hardware) &&
                  PVRTC_DECODER_EXACT == static_cast<int>(Ostrel::Decoder::Exact),
              "pvrtc_decoder is Ostrel::Decoder");

bool InRange(int value, int first, int last)
{
    return value >= first && value <= last;
}

bool ValidFormat(int format)
{
    return InRange(format, PVRTC_FORMAT_RGB_4BPP, PVRTC_FORMAT_RGBA_2BPP);
}

// 0: one thread a core (the calling one among them).
int ThreadCount(int threads)
{
    // A negative count would pass through unchanged; both callers refuse it before they get here.
    if (threads != 0) return threads;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number of cores is unknown, and the work then
    // stays on one thread.
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// The C status of a library status: the same number, but for Cancelled,
// which this interface numbers after its own.
pvrtc_status CStatus(Status status)
{
    return status == Status::Cancelled ? PVRTC_CANCELLED : static_cast<pvrtc_status>(status);
}

// The C progress function behind EncodeOptions::progress.
struct CProgress {
    pvrtc_progress_function function;
    void* context;

    // A plain function, because EncodeOptions::progress takes a function with a void pointer.
    // `self` has to be the CProgress that pvrtc_encode_with_progress stores in progressContext;
    // any nonzero answer from the C function counts as true.
    static bool Report(double fraction, void* self)
    {
        const auto* progress = static_cast<const CProgress*>(self);
        return progress->function(fraction, progress->context) != 0;
    }
};

// Runs `call`, which returns a Status, and turns either its result or its exception into a C
// status. The bad_alloc handler has to stand before the catch-all, or running out of memory would
// be reported as an internal error. Being noexcept, it would end the program if anything still
// escaped.
template <typename Call>
pvrtc_status Guarded(const Call& call) noexcept
{
    try {
        return CStatus(call());
    } catch (const std::bad_alloc&) {
        return PVRTC_OUT_OF_MEMORY;
    } catch (...) {
        return PVRTC_INTERNAL_ERROR;
    }
}

}  // namespace

extern "C" {

// The codes that belong to this interface are answered first, since they have no Ostrel::Status of
// the same number. Cancelled is looked up by name for that reason, not by casting.
const char* pvrtc_status_text(int status)
{
    switch (status) {
    case PVRTC_BAD_ARGUMENT:
        return "a format, pixel layout, quality or decoder is out of range, or the thread count is negative";
    case PVRTC_OUT_OF_MEMORY: return "out of memory";
    case PVRTC_INTERNAL_ERROR: return "internal error";
    case PVRTC_CANCELLED: return Ostrel::StatusText(Status::Cancelled);
    default: break;
    }
    // Only the span that the assertions above tie to Ostrel::Status may be cast; a number outside
    // it, negative ones included, gets a fixed text.
    if (!InRange(status, PVRTC_OK, PVRTC_UNSUPPORTED)) return "unknown status";
    return Ostrel::StatusText(static_cast<Status>(status));
}

pvrtc_status pvrtc_check_size(int format, int width, int height)
{
    if (!ValidFormat(format)) return PVRTC_BAD_ARGUMENT;
    return static_cast<pvrtc_status>(Ostrel::CheckSize(static_cast<Ostrel::Format>(format), width, height));
}

size_t pvrtc_data_size(int format, int width, int height)
{
    // A size_t has no room for a status, so an unknown format gives 0; pvrtc_check_size tells the
    // reason.
    if (!ValidFormat(format)) return 0;
    return Ostrel::DataSize(static_cast<Ostrel::Format>(format), width, height);
}

pvrtc_status pvrtc_encode(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int format,
                          int quality, int threads, void* out, size_t out_size)
{
    // With a null function no reporter is installed, so this is the same encode without reports.
    return pvrtc_encode_with_progress(pixels, width, height, stride, layout, format, quality, threads, out, out_size,
                                      nullptr, nullptr);
}

pvrtc_status pvrtc_encode_with_progress(const void* pixels, int width, int height, ptrdiff_t stride, int layout,
                                        int format, int quality, int threads, void* out, size_t out_size,
                                        pvrtc_progress_function progress, void* context)
{
    // Only what is cast or mapped below is checked here, so an unknown enumerator never reaches
    // the library. Size, stride, pointers and buffer size are left to Encode, which has a status
    // for each; a bad enumeration is therefore reported ahead of a bad size.
    if (!ValidFormat(format) || !InRange(layout, PVRTC_LAYOUT_BGR8, PVRTC_LAYOUT_A8) ||
        !InRange(quality, PVRTC_QUALITY_EXACT, PVRTC_QUALITY_BEST) || threads < 0) {
        return PVRTC_BAD_ARGUMENT;
    }
    return Guarded([&] {
        const Ostrel::ConstImageView picture(static_cast<const unsigned char*>(pixels), width, height, stride,
                                             static_cast<Ostrel::PixelLayout>(layout));
        Ostrel::EncodeOptions options;
        options.quality = static_cast<Ostrel::Quality>(quality);
        options.threads = ThreadCount(threads);
        // Lives on the lambda's stack, which is long enough because Encode is called and returns
        // inside the same lambda. The const_cast below only fits the void pointer; Report reads it
        // back as const.
        const CProgress reports = {progress, context};
        // Report calls the function without testing it, so it is installed only when there is one.
        if (progress != nullptr) {
            options.progress = &CProgress::Report;
            options.progressContext = const_cast<CProgress*>(&reports);
        }
        return Ostrel::Encode(picture, static_cast<Ostrel::Format>(format), out, out_size, options);
    });
}

pvrtc_status pvrtc_auto_format(const void* pixels, int width, int height, ptrdiff_t stride, int layout, int* format)
{
    if (!InRange(layout, PVRTC_LAYOUT_BGR8, PVRTC_LAYOUT_A8) || format == nullptr) return PVRTC_BAD_ARGUMENT;
    const auto pixelLayout = static_cast<Ostrel::PixelLayout>(layout);
    // AutoFormat itself looks for little more than a null pointer, so the view is checked here,
    // after the layout, which BytesPerPixel needs. The width is widened before the multiplication
    // so that a long row cannot overflow an int. Zero sides pass: no pixel is then read. On a
    // refusal *format keeps its old value.
    if (pixels == nullptr || width < 0 || height < 0 ||
        stride < static_cast<ptrdiff_t>(width) * Ostrel::BytesPerPixel(pixelLayout)) {
        return PVRTC_BAD_VIEW;
    }
    const Ostrel::ConstImageView picture(static_cast<const unsigned char*>(pixels), width, height, stride,
                                         pixelLayout);
    *format = static_cast<int>(Ostrel::AutoFormat(picture));
    return PVRTC_OK;
}

pvrtc_status pvrtc_decode(const void* data, size_t size, int format, int decoder, int threads, void* pixels,
                          int width, int height, ptrdiff_t stride, int layout)
{
    // As in encoding, zero threads is allowed and means one a core, while a negative count is
    // refused. Whether the chosen decoder can write the layout is for Decode to answer, with
    // PVRTC_UNSUPPORTED.
    if (!ValidFormat(format) || !InRange(decoder, PVRTC_DECODER_HARDWARE, PVRTC_DECODER_EXACT) ||
        !InRange(layout, PVRTC_LAYOUT_BGR8, PVRTC_LAYOUT_A8) || threads < 0) {
        return PVRTC_BAD_ARGUMENT;
    }
    return Guarded([&] {
        const Ostrel::ImageView picture = {static_cast<unsigned char*>(pixels), width, height, stride,
                                           static_cast<Ostrel::PixelLayout>(layout)};
        Ostrel::DecodeOptions options;
        options.decoder = static_cast<Ostrel::Decoder>(decoder);
        options.threads = ThreadCount(threads);
        return Ostrel::Decode(data, size, static_cast<Ostrel::Format>(format), picture, options);
    });
}

}  // extern "C"
