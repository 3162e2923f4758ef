// The Python module, `import pvrtc`: numpy arrays in and out, names for the
// formats, qualities and decoders, errors as ValueError with the library's
// status text. The coding itself is the C interface's (pvrtc/pvrtc.h),
// done with the GIL released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pvrtc/pvrtc.h"

namespace py = pybind11;

namespace {

// Index = the C interface's value.
const char* const FORMATS[] = {"rgb4", "rgba4", "rgb2", "rgba2"};
const char* const QUALITIES[] = {"exact", "fast", "normal", "high", "best"};
const char* const DECODERS[] = {"hardware", "exact"};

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

[[noreturn]] void Fail(pvrtc_status status)
{
    throw py::value_error(pvrtc_status_text(status));
}

// A numpy extent as the C interface's int: one beyond its range stays out
// of range (and is refused as a size).
int Side(py::ssize_t extent)
{
    return static_cast<int>(std::min<py::ssize_t>(extent, INT_MAX));
}

// The exact coders read and write blue first (BGR8, BGRA8): swaps red and
// blue of each pixel of packed rows in place.
void SwapRedBlue(unsigned char* pixels, std::size_t count, int bytesPerPixel)
{
    for (std::size_t i = 0; i < count; ++i, pixels += bytesPerPixel) std::swap(pixels[0], pixels[2]);
}

// What the decoders write as alpha for the opaque formats is not shown: as
// a GPU does (and the tool), their pixels get alpha 255.
void MakeOpaque(unsigned char* rgba, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) rgba[4 * i + 3] = 255;
}

py::bytes Encode(const py::array& input, const std::string& formatName, const std::string& qualityName,
                 int threads)
{
    const int quality = Lookup(qualityName, QUALITIES, "quality");
    const py::ssize_t ndim = input.ndim();
    const py::ssize_t channels = ndim == 3 ? input.shape(2) : 1;
    if (input.dtype().kind() != 'u' || input.itemsize() != 1 || (ndim != 2 && ndim != 3) ||
        (ndim == 3 && channels != 3 && channels != 4)) {
        throw py::value_error("pixels must be a uint8 array of shape (height, width, 3), (height, width, 4) or "
                              "(height, width)");
    }
    // Rows of packed pixels are read where they lie; anything else from a
    // C-ordered copy.
    py::array pixels = input;
    const auto packedRows = [&](const py::array& a) {
        return a.strides(ndim - 1) == 1 && (ndim == 2 || a.strides(1) == channels) &&
               a.strides(0) >= a.shape(1) * channels;
    };
    if (!packedRows(pixels)) pixels = py::array::ensure(input, py::array::c_style);
    if (!pixels) throw py::value_error("cannot make a C-ordered copy of the pixels");

    const int height = Side(pixels.shape(0));
    const int width = Side(pixels.shape(1));
    const py::ssize_t stride = pixels.strides(0);
    const auto* bytes = static_cast<const unsigned char*>(pixels.data());
    int layout = ndim == 2 ? PVRTC_LAYOUT_A8 : channels == 3 ? PVRTC_LAYOUT_RGB8 : PVRTC_LAYOUT_RGBA8;

    int format;
    if (formatName == "auto") {
        // As the tool's: RGBA when some alpha is below 255 (always for alpha alone).
        bool translucent = layout == PVRTC_LAYOUT_A8;
        if (layout == PVRTC_LAYOUT_RGBA8 && pvrtc_check_size(PVRTC_FORMAT_RGBA_4BPP, width, height) == PVRTC_OK) {
            for (int y = 0; y < height && !translucent; ++y) {
                const unsigned char* row = bytes + y * stride;
                for (int x = 0; x < width && !translucent; ++x) translucent = row[4 * x + 3] < 255;
            }
        }
        format = translucent ? PVRTC_FORMAT_RGBA_4BPP : PVRTC_FORMAT_RGB_4BPP;
    } else {
        format = Lookup(formatName, FORMATS, "format");
    }
    const std::size_t size = pvrtc_data_size(format, width, height);
    if (size == 0) Fail(pvrtc_check_size(format, width, height));

    py::bytes out = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size)));
    if (!out) throw py::error_already_set();
    char* data = PyBytes_AsString(out.ptr());
    pvrtc_status status;
    {
        py::gil_scoped_release release;
        std::vector<unsigned char> swapped;
        if (quality == PVRTC_QUALITY_EXACT && layout != PVRTC_LAYOUT_A8) {
            const int bytesPerPixel = static_cast<int>(channels);
            const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
            swapped.resize(rowBytes * height);
            for (int y = 0; y < height; ++y) std::memcpy(swapped.data() + y * rowBytes, bytes + y * stride, rowBytes);
            SwapRedBlue(swapped.data(), static_cast<std::size_t>(width) * height, bytesPerPixel);
            status = pvrtc_encode(swapped.data(), width, height, static_cast<ptrdiff_t>(rowBytes),
                                  channels == 3 ? PVRTC_LAYOUT_BGR8 : PVRTC_LAYOUT_BGRA8, format, quality, threads,
                                  data, size);
        } else {
            status = pvrtc_encode(bytes, width, height, stride, layout, format, quality, threads, data, size);
        }
    }
    if (status != PVRTC_OK) Fail(status);
    return out;
}

// The bytes of a buffer, C-contiguous (a copy when they are not).
class ContiguousBytes {
public:
    explicit ContiguousBytes(const py::buffer& data) : owner(data)
    {
        if (PyObject_GetBuffer(owner.ptr(), &view, PyBUF_C_CONTIGUOUS) == 0) return;
        PyErr_Clear();
        owner = py::module_::import("numpy").attr("ascontiguousarray")(data);
        if (PyObject_GetBuffer(owner.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    }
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
    const pvrtc_status sizeStatus = pvrtc_check_size(format, width, height);
    if (sizeStatus != PVRTC_OK) Fail(sizeStatus);
    const ContiguousBytes bytes(data);
    py::array_t<unsigned char> pixels({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width),
                                       static_cast<py::ssize_t>(4)});
    unsigned char* out = pixels.mutable_data();
    pvrtc_status status;
    {
        py::gil_scoped_release release;
        const bool exact = decoder == PVRTC_DECODER_EXACT;
        status = pvrtc_decode(bytes.Data(), bytes.Size(), format, decoder, threads, out, width, height,
                              static_cast<ptrdiff_t>(width) * 4, exact ? PVRTC_LAYOUT_BGRA8 : PVRTC_LAYOUT_RGBA8);
        const std::size_t count = static_cast<std::size_t>(width) * height;
        if (status == PVRTC_OK && exact) SwapRedBlue(out, count, 4);
        if (status == PVRTC_OK && (format == PVRTC_FORMAT_RGB_4BPP || format == PVRTC_FORMAT_RGB_2BPP)) {
            MakeOpaque(out, count);
        }
    }
    if (status != PVRTC_OK) Fail(status);
    return pixels;
}

std::size_t DataSize(const std::string& formatName, int width, int height)
{
    const int format = Lookup(formatName, FORMATS, "format");
    const std::size_t size = pvrtc_data_size(format, width, height);
    if (size == 0) Fail(pvrtc_check_size(format, width, height));
    return size;
}

}  // namespace

PYBIND11_MODULE(pvrtc, m)
{
    m.doc() = "PVRTC 1 texture compression and decompression (2 and 4 bpp, RGB and RGBA).";
    m.attr("__version__") = PVRTC_VERSION;
    m.def("encode", &Encode, py::arg("pixels"), py::arg("format") = "auto", py::arg("quality") = "normal",
          py::arg("threads") = 0,
          "pixels: uint8 array of shape (height, width, 3) RGB, (height, width, 4) RGBA or (height, width)\n"
          "alpha alone (white with that alpha); width and height powers of two from 1 to 32768.\n"
          "format: 'rgb4', 'rgba4', 'rgb2', 'rgba2', or 'auto': rgba4 when some alpha is below 255\n"
          "(always for alpha alone), else rgb4.\n"
          "quality: 'exact' (4 bpp, and 2 bpp from alpha alone), 'fast', 'normal', 'high', 'best'.\n"
          "threads: 0 for one a core, 1 for the calling thread alone; the bytes are the same for any.\n"
          "Raises ValueError with the library's text for anything it cannot encode.");
    m.def("decode", &Decode, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("format"),
          py::arg("decoder") = "hardware", py::arg("threads") = 0,
          "data: a bytes-like object holding at least data_size(format, width, height) bytes.\n"
          "Returns a uint8 array of shape (height, width, 4), RGBA (alpha 255 for the RGB formats).\n"
          "decoder: 'hardware' (what a GPU shows, every format) or 'exact' (4 bpp only).\n"
          "threads: as for encode.");
    m.def("data_size", &DataSize, py::arg("format"), py::arg("width"), py::arg("height"),
          "Bytes of one level of that format and size (at least 32).");
}
