// Ostrel::Encode and Ostrel::Decode on raw files, the native bytes that the
// Python and WebAssembly layers' tests hold their own against, and the
// native side of the speed comparison in bench/wasm-speed.mjs.
//
//   pvrtc_rawcodec encode LAYOUT FORMAT QUALITY WIDTH HEIGHT PIXELS DATA [--threads N] [--repeat N]
//   pvrtc_rawcodec decode FORMAT DECODER LAYOUT WIDTH HEIGHT DATA PIXELS [--threads N]
//
// PIXELS holds packed rows of LAYOUT (bgr8, bgra8, rgb8, rgba8, a8), DATA
// one level of FORMAT (rgb, rgba, rgb2, rgba2: the tool's names). QUALITY is exact, fast,
// normal, high or best, DECODER hardware or exact. --repeat N encodes N
// times and prints the fastest time as "encode_ms T". A status other than
// Ok is printed on standard error, exit status 1; a wrong command line
// gives 2.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"

namespace {

using namespace Ostrel;

template <typename T, std::size_t N>
bool Lookup(const char* name, const std::pair<const char*, T> (&table)[N], T& value)
{
    for (const auto& [text, entry] : table) {
        if (std::strcmp(name, text) == 0) {
            value = entry;
            return true;
        }
    }
    return false;
}

const std::pair<const char*, PixelLayout> LAYOUTS[] = {
    {"bgr8", PixelLayout::Bgr8},   {"bgra8", PixelLayout::Bgra8}, {"rgb8", PixelLayout::Rgb8},
    {"rgba8", PixelLayout::Rgba8}, {"a8", PixelLayout::A8},
};
const std::pair<const char*, Format> FORMATS[] = {
    {"rgb", Format::Rgb4Bpp}, {"rgba", Format::Rgba4Bpp}, {"rgb2", Format::Rgb2Bpp}, {"rgba2", Format::Rgba2Bpp}};
const std::pair<const char*, Quality> QUALITIES[] = {{"exact", Quality::Exact},   {"fast", Quality::Fast},
                                                     {"normal", Quality::Normal}, {"high", Quality::High},
                                                     {"best", Quality::Best}};
const std::pair<const char*, Decoder> DECODERS[] = {{"hardware", Decoder::Hardware}, {"exact", Decoder::Exact}};

int Usage()
{
    std::fputs("usage: pvrtc_rawcodec encode LAYOUT FORMAT QUALITY WIDTH HEIGHT PIXELS DATA [--threads N] "
               "[--repeat N]\n"
               "       pvrtc_rawcodec decode FORMAT DECODER LAYOUT WIDTH HEIGHT DATA PIXELS [--threads N]\n",
               stderr);
    return 2;
}

bool ReadFile(const char* path, std::vector<unsigned char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && file.is_open();
}

bool WriteFile(const char* path, const std::vector<unsigned char>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

int Failed(Status status)
{
    std::fprintf(stderr, "pvrtc_rawcodec: %s\n", StatusText(status));
    return 1;
}

int Main(int argc, char** argv)
{
    if (argc < 9) return Usage();
    const bool encode = std::strcmp(argv[1], "encode") == 0;
    if (!encode && std::strcmp(argv[1], "decode") != 0) return Usage();
    int threads = 1;
    int repeat = 0;
    for (int i = 9; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        if (std::strcmp(argv[i], "--threads") == 0) {
            threads = std::atoi(argv[i + 1]);
        } else if (encode && std::strcmp(argv[i], "--repeat") == 0) {
            repeat = std::atoi(argv[i + 1]);
        } else {
            return Usage();
        }
    }
    const int width = std::atoi(argv[5]);
    const int height = std::atoi(argv[6]);
    std::vector<unsigned char> input;
    if (!ReadFile(argv[7], input)) return std::fprintf(stderr, "pvrtc_rawcodec: cannot read %s\n", argv[7]), 1;

    Format format;
    PixelLayout layout;
    if (encode) {
        Quality quality;
        if (!Lookup(argv[2], LAYOUTS, layout) || !Lookup(argv[3], FORMATS, format) ||
            !Lookup(argv[4], QUALITIES, quality)) {
            return Usage();
        }
        const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * BytesPerPixel(layout);
        if (input.size() != rowBytes * static_cast<std::size_t>(std::max(height, 0))) {
            return std::fprintf(stderr, "pvrtc_rawcodec: %s is not %d x %d pixels\n", argv[7], width, height), 1;
        }
        const ConstImageView picture(input.data(), width, height, static_cast<std::ptrdiff_t>(rowBytes), layout);
        EncodeOptions options;
        options.quality = quality;
        options.threads = threads;
        std::vector<unsigned char> data(DataSize(format, width, height));
        double best = 0;
        for (int run = 0; run < std::max(repeat, 1); ++run) {
            const auto start = std::chrono::steady_clock::now();
            const Status status = Encode(picture, format, data.data(), data.size(), options);
            const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
            if (status != Status::Ok) return Failed(status);
            best = run == 0 ? time.count() : std::min(best, time.count());
        }
        if (repeat > 0) std::printf("encode_ms %.3f\n", best);
        return WriteFile(argv[8], data) ? 0 : 1;
    }

    Decoder decoder;
    if (!Lookup(argv[2], FORMATS, format) || !Lookup(argv[3], DECODERS, decoder) ||
        !Lookup(argv[4], LAYOUTS, layout)) {
        return Usage();
    }
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(std::max(width, 0)) * BytesPerPixel(layout);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * std::max(height, 0));
    DecodeOptions options;
    options.decoder = decoder;
    options.threads = threads;
    const Status status =
        Decode(input.data(), input.size(), format, {pixels.data(), width, height, stride, layout}, options);
    if (status != Status::Ok) return Failed(status);
    return WriteFile(argv[8], pixels) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return Main(argc, argv);
}
