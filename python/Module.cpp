// The Python module, `import pvrtc`: numpy arrays in and out, names for the
// formats, qualities and decoders, errors as ValueError with the library's
// status text. The coding itself is the C interface's (pvrtc/pvrtc.h),
// done with the GIL released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "pvrtc/pvrtc.h"

namespace py = pybind11;

namespace {

// The tool's names. A texture's format: index = the C interface's value.
const char* const FORMATS[] = {"rgb", "rgba", "rgb2", "rgba2"};
// The order matters: Lookup returns the index, which goes to the C interface as the quality value
// and is compared with PVRTC_QUALITY_EXACT.
const char* const QUALITIES[] = {"exact", "fast", "normal", "high", "best"};
// Indexed in the same way: the position is the decoder value handed to pvrtc_decode.
const char* const DECODERS[] = {"hardware", "exact"};

// What encode makes of the tool's --format names besides "auto": the
// texture format, and whether the picture's alpha is encoded alone.
struct EncodeFormat {
    const char* name;
    int format;
    bool alphaOnly;
};
// "alpha4" and "rgba" give the same texture format, as do "alpha2" and "rgba2"; only alphaOnly
// tells Encode to leave the colours out.
const EncodeFormat ENCODE_FORMATS[] = {
    {"rgb", PVRTC_FORMAT_RGB_4BPP, false},   {"rgba", PVRTC_FORMAT_RGBA_4BPP, false},
    {"rgb2", PVRTC_FORMAT_RGB_2BPP, false},  {"rgba2", PVRTC_FORMAT_RGBA_2BPP, false},
    {"alpha4", PVRTC_FORMAT_RGBA_4BPP, true}, {"alpha2", PVRTC_FORMAT_RGBA_2BPP, true},
};
constexpr const char* AUTO = "auto";

// The index of `name` in the table, matched exactly, case included. N comes from the array itself,
// so a longer table needs no other change here, and the error text lists whatever the table holds.
template <std::size_t N>
int Lookup(const std::string& name, const char* const (&names)[N], const char* what)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int>(i);
    }
    std::string known;
    for (const char* entry : names) known += std::string(known.empty() ? "" : ", ") + entry;
    throw py::value_error("unknown " + std::string(what) + " '" + name + "' (one of " + known + ")");
}

// The encode format of a name other than "auto".
const EncodeFormat& LookupEncodeFormat(const std::string& name)
{
    // The reference returned is to an entry of a static table, so Encode may keep its address for
    // the whole call.
    for (const EncodeFormat& entry : ENCODE_FORMATS) {
        if (name == entry.name) return entry;
    }
    std::string known = AUTO;
    for (const EncodeFormat& entry : ENCODE_FORMATS) known += std::string(", ") + entry.name;
    throw py::value_error("unknown format '" + name + "' (one of " + known + ")");
}

// What a cancelled encode raises (pvrtc.Cancelled), made with the module.
PyObject* cancelledError = nullptr;

// Call it with the GIL held, as it may set a Python error, and only for a status other than
// PVRTC_OK, as it always throws.
[[noreturn]] void Fail(pvrtc_status status)
{
    if (status == PVRTC_CANCELLED && cancelledError != nullptr) {
        PyErr_SetString(cancelledError, pvrtc_status_text(status));
        throw py::error_already_set();
    }
    throw py::value_error(pvrtc_status_text(status));
}

// A numpy extent as the C interface's int: one beyond its range stays out
// of range (and is refused as a size).
int Side(py::ssize_t extent)
{
    // A plain cast could turn a bad extent into a good one: 4294967297 would commonly become 1.
    // Clamped, it becomes INT_MAX, which is no power of two.
    return static_cast<int>(std::min<py::ssize_t>(extent, INT_MAX));
}

// The exact coders read and write blue first (BGR8, BGRA8): swaps red and
// blue of each pixel of packed rows in place.
void SwapRedBlue(unsigned char* pixels, std::size_t count, int bytesPerPixel)
{
    // Bytes 0 and 2 are red and blue with either 3 or 4 bytes a pixel; a fourth byte, the alpha,
    // stays where it is.
    for (std::size_t i = 0; i < count; ++i, pixels += bytesPerPixel) std::swap(pixels[0], pixels[2]);
}

// What the decoders write as alpha for the opaque formats is not shown: as
// a GPU does (and the tool), their pixels get alpha 255.
void MakeOpaque(unsigned char* rgba, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) rgba[4 * i + 3] = 255;
}

// The pixels of an encode's array as the C interface reads them: rows of
// packed pixels where they lie, anything else from a C-ordered copy.
struct Pixels {
    // Holds the reference that keeps `bytes` valid, whether to the caller's array or to the copy,
    // so a Pixels must outlive every use of `bytes`.
    py::array array;
    int width;
    int height;
    int channels;  // 1 (alpha alone), 3 or 4
    // Bytes from one row to the next, which may be more than width * channels when the array is a
    // crop of a wider one.
    py::ssize_t stride;
    const unsigned char* bytes;
    int layout;

    explicit Pixels(const py::array& input)
    {
        const py::ssize_t ndim = input.ndim();
        const py::ssize_t depth = ndim == 3 ? input.shape(2) : 1;
        // Kind 'u' with one byte an item is uint8 alone: numpy's bool has kind 'b' and int8 kind
        // 'i', so both are refused.
        if (input.dtype().kind() != 'u' || input.itemsize() != 1 || (ndim != 2 && ndim != 3) ||
            (ndim == 3 && depth != 3 && depth != 4)) {
            throw py::value_error("pixels must be a uint8 array of shape (height, width, 3), (height, width, 4) or "
                                  "(height, width)");
        }
        // Channels and pixels must be adjacent, while rows may have a gap between them. A crop 8
        // pixels wide from an RGB array 16 wide has strides 48, 3, 1 and passes, as 48 >= 8 * 3. A
        // flipped array has a negative stride and a transposed one has its pixels apart, so they
        // are copied.
        const auto packedRows = [&](const py::array& a) {
            return a.strides(ndim - 1) == 1 && (ndim == 2 || a.strides(1) == depth) &&
                   a.strides(0) >= a.shape(1) * depth;
        };
        array = input;
        if (!packedRows(array)) array = py::array::ensure(input, py::array::c_style);
        // ensure() returns an empty handle on failure, with the Python error cleared, so the
        // failure has to be turned into an exception here.
        if (!array) throw py::value_error("cannot make a C-ordered copy of the pixels");
        height = Side(array.shape(0));
        width = Side(array.shape(1));
        channels = static_cast<int>(depth);
        stride = array.strides(0);
        bytes = static_cast<const unsigned char*>(array.data());
        layout = channels == 1 ? PVRTC_LAYOUT_A8 : channels == 3 ? PVRTC_LAYOUT_RGB8 : PVRTC_LAYOUT_RGBA8;
    }

    // The format "auto" picks (the library's choice, the tool's).
    int AutoFormat() const
    {
        int format = PVRTC_FORMAT_RGB_4BPP;
        const pvrtc_status status = pvrtc_auto_format(bytes, width, height, stride, layout, &format);
        if (status != PVRTC_OK) Fail(status);
        return format;
    }
};

// The Python progress callable behind pvrtc_encode_with_progress, called
// on the encoding thread while the GIL is released: False or an exception
// cancels, the exception kept to be raised again.
struct PythonProgress {
    // Encode's copy of the reference, so the callable stays alive while the encode runs without
    // the GIL.
    py::object callable;
    std::exception_ptr raised;

    // Static, so that its address fits the C callback type; the PythonProgress itself comes back
    // through `context`.
    static int Report(double fraction, void* context)
    {
        auto* self = static_cast<PythonProgress*>(context);
        // Taken outside the try, so that the GIL is still held when `answer` is destroyed and when
        // an exception is caught and stored.
        py::gil_scoped_acquire gil;
        try {
            const py::object answer = self->callable(fraction);
            // Only the object False cancels. A callable that returns nothing answers None and goes
            // on, and so does one that returns 0.
            return answer.is(py::bool_(false)) ? 0 : 1;
        } catch (...) {
            // The exception must not unwind through the C interface that called this. It is kept
            // here, 0 asks for a cancel, and Encode rethrows it once the coder has returned.
            self->raised = std::current_exception();
            return 0;
        }
    }
};

// Works in three stages: names, pixels and output size are checked and the result allocated with
// the GIL held; the pixels are rearranged and encoded without it; then, with the GIL back, errors
// are raised. Anything that needs Python belongs in the first or last stage.
py::bytes Encode(const py::array& input, const std::string& formatName, const std::string& qualityName,
                 int threads, const py::object& progress)
{
    const int quality = Lookup(qualityName, QUALITIES, "quality");
    const EncodeFormat* named = formatName == AUTO ? nullptr : &LookupEncodeFormat(formatName);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
    const Pixels pixels(input);
    const int width = pixels.width;
    const int height = pixels.height;
    // The alpha alone: the array's, or its pixels' alpha (255 without).
    const bool alphaPlane = named != nullptr && named->alphaOnly && pixels.channels != 1;
    // The library is asked to pick a format only when the size is valid. Otherwise the RGB format
    // stands in, so that the size check below raises the error about the size.
    const int format = named != nullptr ? named->format
                       : pvrtc_check_size(PVRTC_FORMAT_RGB_4BPP, width, height) == PVRTC_OK ? pixels.AutoFormat()
                                                                                            : PVRTC_FORMAT_RGB_4BPP;
    const std::size_t size = pvrtc_data_size(format, width, height);
    if (size == 0) Fail(pvrtc_check_size(format, width, height));

    // A bytes object made from a null pointer has uninitialised contents that may be written until
    // others can see it, so the encoder fills it directly and no second buffer is needed. On every
    // failure below it is dropped unreturned.
    py::bytes out = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size)));
    if (!out) throw py::error_already_set();
    char* data = PyBytes_AsString(out.ptr());
    // Passed by address as the callback's context, so it has to stay in scope until the encode
    // returns.
    PythonProgress reports{progress, nullptr};
    const pvrtc_progress_function report = progress.is_none() ? nullptr : &PythonProgress::Report;
    pvrtc_status status;
    {
        // Until this block ends, no Python object may be touched on this thread except through
        // PythonProgress::Report, which takes the GIL back. The code below uses plain pointers and
        // numbers read beforehand.
        py::gil_scoped_release release;
        // Declared outside the branches because `source` may point into it during the encode; it
        // stays empty when the caller's rows can be used as they are.
        std::vector<unsigned char> copy;
        const unsigned char* source = pixels.bytes;
        ptrdiff_t stride = pixels.stride;
        int layout = pixels.layout;
        if (alphaPlane) {
            copy.resize(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y) {
                const unsigned char* row = pixels.bytes + y * pixels.stride;
                for (int x = 0; x < width; ++x) {
                    // Alpha is the fourth byte of an RGBA pixel, so pixel 2 of a row takes byte
                    // 11. RGB pixels have none and count as opaque.
                    copy[static_cast<std::size_t>(y) * width + x] = pixels.channels == 4 ? row[4 * x + 3] : 255;
                }
            }
            source = copy.data();
            // One byte a pixel without gaps, so the array's own stride no longer applies.
            stride = width;
            layout = PVRTC_LAYOUT_A8;
        } else if (quality == PVRTC_QUALITY_EXACT && layout != PVRTC_LAYOUT_A8) {
            // The copy drops gaps between rows, so that SwapRedBlue can run over it as one
            // sequence of pixels: an RGB row 4 wide takes 12 bytes, whatever the array's stride.
            // Copying also keeps the swap out of the caller's array.
            const std::size_t rowBytes = static_cast<std::size_t>(width) * pixels.channels;
            copy.resize(rowBytes * height);
            for (int y = 0; y < height; ++y) std::memcpy(copy.data() + y * rowBytes, source + y * stride, rowBytes);
            SwapRedBlue(copy.data(), static_cast<std::size_t>(width) * height, pixels.channels);
            source = copy.data();
            stride = static_cast<ptrdiff_t>(rowBytes);
            layout = pixels.channels == 3 ? PVRTC_LAYOUT_BGR8 : PVRTC_LAYOUT_BGRA8;
        }
        status = pvrtc_encode_with_progress(source, width, height, stride, layout, format, quality, threads, data, size,
                                            report, &reports);
    }
    // Tested before the status: a raising callable also cancels the encode, and Fail would replace
    // its exception with pvrtc.Cancelled.
    if (reports.raised) std::rethrow_exception(reports.raised);
    if (status != PVRTC_OK) Fail(status);
    return out;
}

std::string AutoFormatName(const py::array& input)
{
    // The temporary Pixels lives to the end of the full expression, so its array is still held
    // while AutoFormat reads it.
    return FORMATS[Pixels(input).AutoFormat()];
}

// The bytes of a buffer, C-contiguous (a copy when they are not).
class ContiguousBytes {
public:
    // Tries the object's own memory first and falls back to a contiguous numpy copy. Either way
    // `view` ends up describing memory that stays valid until the destructor releases it.
    explicit ContiguousBytes(const py::buffer& data) : owner(data)
    {
        if (PyObject_GetBuffer(owner.ptr(), &view, PyBUF_C_CONTIGUOUS) == 0) return;
        // The refused request left a Python error set, which must be gone before numpy is called.
        PyErr_Clear();
        // The copy replaces the original in `owner`, and the second request is then made on the
        // copy.
        owner = py::module_::import("numpy").attr("ascontiguousarray")(data);
        if (PyObject_GetBuffer(owner.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    }
    // Runs only when one of the requests succeeded, since an object whose constructor throws is
    // not destroyed. It needs the GIL, so an instance must be declared outside any block that
    // releases it.
    ~ContiguousBytes() { PyBuffer_Release(&view); }
    ContiguousBytes(const ContiguousBytes&) = delete;
    ContiguousBytes& operator=(const ContiguousBytes&) = delete;

    const void* Data() const { return view.buf; }
    std::size_t Size() const { return static_cast<std::size_t>(view.len); }

private:
    py::object owner;
    Py_buffer view{};
};

py::array_t<unsigned char> Decode(const py::buffer& data, int width, int height, const std::string& formatName,
                                  const std::string& decoderName, int threads)
{
    const int format = Lookup(formatName, FORMATS, "format");
    const int decoder = Lookup(decoderName, DECODERS, "decoder");
    // Checked before the array is made, so that a negative or oversized side is refused with the
    // library's text and not used as a numpy extent.
    const pvrtc_status sizeStatus = pvrtc_check_size(format, width, height);
    if (sizeStatus != PVRTC_OK) Fail(sizeStatus);
    const ContiguousBytes bytes(data);
    // Four channels for the RGB formats too; their alpha is filled in after decoding.
    py::array_t<unsigned char> pixels({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width),
                                       static_cast<py::ssize_t>(4)});
    unsigned char* out = pixels.mutable_data();
    pvrtc_status status;
    {
        // `bytes` and `pixels` were made before this and outlive the block, so both buffers stay
        // valid while other Python threads run.
        py::gil_scoped_release release;
        const bool exact = decoder == PVRTC_DECODER_EXACT;
        // The exact decoder is given the blue-first layout, and its output is swapped to RGBA
        // below; the hardware one writes RGBA directly.
        status = pvrtc_decode(bytes.Data(), bytes.Size(), format, decoder, threads, out, width, height,
                              static_cast<ptrdiff_t>(width) * 4, exact ? PVRTC_LAYOUT_BGRA8 : PVRTC_LAYOUT_RGBA8);
        const std::size_t count = static_cast<std::size_t>(width) * height;
        if (status == PVRTC_OK && exact) SwapRedBlue(out, count, 4);
        if (status == PVRTC_OK && (format == PVRTC_FORMAT_RGB_4BPP || format == PVRTC_FORMAT_RGB_2BPP)) {
            MakeOpaque(out, count);
        }
    }
    // Raised only here, after the block has taken the GIL back; the partly written array is
    // dropped.
    if (status != PVRTC_OK) Fail(status);
    return pixels;
}

std::size_t DataSize(const std::string& formatName, int width, int height)
{
    const int format = Lookup(formatName, FORMATS, "format");
    const std::size_t size = pvrtc_data_size(format, width, height);
    // A size of 0 says only that the request was refused; pvrtc_check_size supplies the reason for
    // the error text.
    if (size == 0) Fail(pvrtc_check_size(format, width, height));
    return size;
}

}  // namespace

PYBIND11_MODULE(pvrtc, m)
{
    m.doc() = "PVRTC 1 texture compression and decompression (2 and 4 bpp, RGB and RGBA).";
    m.attr("__version__") = PVRTC_VERSION;
    // The call returns a new reference, which reinterpret_steal takes over without adding another.
    // The null base makes the class derive from Exception, not ValueError, so a handler for
    // ValueError does not catch a cancel.
    py::object cancelled = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("pvrtc.Cancelled", "An encode cancelled by its progress callable.", nullptr, nullptr));
    if (!cancelled) throw py::error_already_set();
    m.attr("Cancelled") = cancelled;
    cancelledError = cancelled.ptr();  // the module keeps it
    m.def("encode", &Encode, py::arg("pixels"), py::arg("format") = "auto", py::arg("quality") = "normal",
          py::arg("threads") = 0, py::arg("progress") = py::none(),
          "pixels: uint8 array of shape (height, width, 3) RGB, (height, width, 4) RGBA or (height, width)\n"
          "alpha alone (white with that alpha); width and height powers of two from 1 to 32768.\n"
          "format, as the tool's --format: 'auto' (rgba when some alpha is below 255, always for alpha\n"
          "alone; else rgb), 'rgb', 'rgba' (4 bpp), 'rgb2', 'rgba2' (2 bpp), 'alpha4', 'alpha2' (the\n"
          "alpha alone, as white with that alpha: a 4 or 2 bpp RGBA texture).\n"
          "quality: 'exact' (4 bpp, and alpha2), 'fast', 'normal', 'high', 'best'.\n"
          "threads: 0 for one a core, 1 for the calling thread alone; the bytes are the same for any.\n"
          "progress: None, or a callable given the fraction done (0 first, rising, 1 last), on the\n"
          "calling thread at least every few hundred milliseconds; returning False cancels, and so\n"
          "does raising (the exception then comes out of encode).\n"
          "Raises pvrtc.Cancelled when cancelled, ValueError with the library's text for anything it\n"
          "cannot encode.");
    m.def("auto_format", &AutoFormatName, py::arg("pixels"),
          "The texture format format='auto' makes of these pixels: 'rgba' or 'rgb'.");
    // The format is looked up in FORMATS, so 'auto', 'alpha4' and 'alpha2' are refused here: a
    // texture encoded as 'alpha4' is decoded as 'rgba', one encoded as 'alpha2' as 'rgba2'.
    m.def("decode", &Decode, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("format"),
          py::arg("decoder") = "hardware", py::arg("threads") = 0,
          "data: a bytes-like object holding at least data_size(format, width, height) bytes.\n"
          "Returns a uint8 array of shape (height, width, 4), RGBA (alpha 255 for the RGB formats).\n"
          "format: the texture's, 'rgb', 'rgba', 'rgb2' or 'rgba2'.\n"
          "decoder: 'hardware' (what a GPU shows, every format) or 'exact' (4 bpp only).\n"
          "threads: as for encode.");
    // Takes the same four names as decode, so the size of an 'alpha2' texture is asked for as
    // 'rgba2'.
    m.def("data_size", &DataSize, py::arg("format"), py::arg("width"), py::arg("height"),
          "Bytes of one level of that format and size (at least 32).");
}
