// pvrtc_quality: the optimising encoders' quality on the pictures of
// bench/pictures, as the hardware decoder shows their textures, against the
// exact encoder and the target figures, with the speed of one thread.
//
//   pvrtc_quality [--pictures DIR] [--only TEXT] [--levels exact,fast,normal,high,best] [--bpp 4|2]
//
// One line per picture, bit rate and level: PSNR in dB (opaque pictures: red,
// green and blue; translucent ones: alpha, then the colours weighed by their
// alpha), the gain over the exact encoder (4 bpp only: it has no 2 bpp
// colour encoder), the target of that level and the margin over it, and
// Mpixel/s of one thread. Targets: normal and best as listed below; fast:
// exact + 3 dB (opaque pictures, 4 bpp); high: halfway between normal and best.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "pvrtc/Codec.h"

#ifndef PVRTC_QUALITY_PICTURES
#define PVRTC_QUALITY_PICTURES "bench/pictures"
#endif

namespace {

using namespace Ostrel;

struct Target {
    const char* picture;
    int bpp;
    double normal[2];  // opaque: RGB; translucent: alpha, alpha-weighted RGB
    double best[2];
};

const Target TARGETS[] = {
    {"photo_gracehopper_512.png", 4, {35.15, 0}, {35.58, 0}},
    {"photo_gracehopper_512.png", 2, {30.95, 0}, {31.26, 0}},
    {"game_diamondplate_512.png", 4, {36.40, 0}, {36.98, 0}},
    {"game_diamondplate_512.png", 2, {31.05, 0}, {31.43, 0}},
    {"grad_sky_evening_512.png", 4, {36.55, 0}, {36.88, 0}},
    {"grad_sky_evening_512.png", 2, {31.56, 0}, {31.78, 0}},
    {"nmap_stoneground_512.png", 4, {24.26, 0}, {24.65, 0}},
    {"nmap_stoneground_512.png", 2, {22.28, 0}, {22.48, 0}},
    {"rgba_sprite_herring_512.png", 4, {40.48, 43.14}, {40.75, 43.78}},
    {"rgba_sprite_herring_512.png", 2, {34.40, 38.25}, {34.88, 39.05}},
    {"ui_diagram_text_512.png", 4, {35.98, 0}, {36.50, 0}},
    {"ui_diagram_text_512.png", 2, {32.14, 0}, {32.53, 0}},
};

struct Level {
    const char* name;
    Quality quality;
};

const Level LEVELS[] = {{"exact", Quality::Exact},
                        {"fast", Quality::Fast},
                        {"normal", Quality::Normal},
                        {"high", Quality::High},
                        {"best", Quality::Best}};

// A picture as b, g, r, a bytes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

bool ReadPng(const std::string& path, Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

double Psnr(double squares, double count)
{
    if (squares == 0) return 99.99;
    return 10.0 * std::log10(255.0 * 255.0 * count / squares);
}

// PSNR figures of a decoded picture (b, g, r, a) against the source.
void Figures(const Picture& source, const std::vector<unsigned char>& decoded, bool translucent,
             double figures[2])
{
    double color = 0, alpha = 0;
    const std::size_t pixels = source.pixels.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* s = &source.pixels[4 * i];
        const unsigned char* d = &decoded[4 * i];
        for (int c = 0; c < 3; ++c) {
            double difference = double(s[c]) - d[c];
            if (translucent) difference = (double(s[c]) * s[3] - double(d[c]) * d[3]) / 255.0;
            color += difference * difference;
        }
        const double a = double(s[3]) - d[3];
        alpha += a * a;
    }
    if (translucent) {
        figures[0] = Psnr(alpha, double(pixels));
        figures[1] = Psnr(color, 3.0 * pixels);
    } else {
        figures[0] = Psnr(color, 3.0 * pixels);
        figures[1] = 0;
    }
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string directory = PVRTC_QUALITY_PICTURES;
    std::string only;
    std::vector<std::string> levels = {"exact", "fast", "normal", "high", "best"};
    std::vector<int> rates = {4, 2};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pictures") {
            directory = argv[i + 1];
        } else if (option == "--only") {
            only = argv[i + 1];
        } else if (option == "--levels") {
            levels = Split(argv[i + 1]);
        } else if (option == "--bpp") {
            rates = {std::atoi(argv[i + 1])};
        } else {
            std::fprintf(stderr, "pvrtc_quality: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    std::printf("%-28s %3s %-6s %14s %13s %13s %13s %8s\n", "picture", "bpp", "level", "PSNR dB", "over exact",
                "target", "margin", "Mpix/s");
    for (int bpp : rates) {
        for (const Target& target : TARGETS) {
            if (target.bpp != bpp || (!only.empty() && std::strstr(target.picture, only.c_str()) == nullptr)) continue;
            Picture picture;
            if (!ReadPng(directory + "/" + target.picture, picture)) {
                std::fprintf(stderr, "pvrtc_quality: cannot read %s/%s\n", directory.c_str(), target.picture);
                return 1;
            }
            const std::size_t pixelCount = picture.pixels.size() / 4;
            const bool translucent = target.normal[1] != 0;
            const int figureCount = translucent ? 2 : 1;
            const Format format = bpp == 4 ? (translucent ? Format::Rgba4Bpp : Format::Rgb4Bpp)
                                           : (translucent ? Format::Rgba2Bpp : Format::Rgb2Bpp);
            const ConstImageView view(picture.pixels.data(), picture.width,
                                      picture.height, 4 * static_cast<std::ptrdiff_t>(picture.width),
                                      PixelLayout::Bgra8);
            std::vector<unsigned char> data(DataSize(format, picture.width, picture.height));
            std::vector<unsigned char> decoded(picture.pixels.size());
            const ImageView out{decoded.data(), picture.width, picture.height,
                                4 * static_cast<std::ptrdiff_t>(picture.width), PixelLayout::Bgra8};
            double exact[2] = {0, 0};
            bool haveExact = false;
            for (const Level& level : LEVELS) {
                if (std::find(levels.begin(), levels.end(), level.name) == levels.end()) continue;
                if (level.quality == Quality::Exact && bpp == 2) {
                    std::printf("%-28s %3d %-6s %14s\n", target.picture, bpp, level.name, "-");
                    continue;
                }
                EncodeOptions options;
                options.quality = level.quality;
                const auto start = std::chrono::steady_clock::now();
                const Status status = Encode(view, format, data.data(), data.size(), options);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (status != Status::Ok) {
                    std::printf("%-28s %3d %-6s encode: %s\n", target.picture, bpp, level.name, StatusText(status));
                    continue;
                }
                Decode(data.data(), data.size(), format, out);
                double figures[2];
                Figures(picture, decoded, translucent, figures);
                if (level.quality == Quality::Exact) {
                    std::copy(figures, figures + 2, exact);
                    haveExact = true;
                }
                for (int f = 0; f < figureCount; ++f) {
                    double goal = 0;
                    bool haveGoal = true;
                    switch (level.quality) {
                    case Quality::Exact: haveGoal = false; break;
                    case Quality::Fast:
                        haveGoal = haveExact && !translucent;
                        goal = exact[f] + 3.0;
                        break;
                    case Quality::Normal: goal = target.normal[f]; break;
                    case Quality::High: goal = 0.5 * (target.normal[f] + target.best[f]); break;
                    case Quality::Best: goal = target.best[f]; break;
                    }
                    char figure[32], gain[32], goalText[32], margin[32];
                    std::snprintf(figure, sizeof figure, "%s %.2f", translucent ? (f == 0 ? "A" : "awRGB") : "RGB",
                                  figures[f]);
                    if (haveExact && level.quality != Quality::Exact) {
                        std::snprintf(gain, sizeof gain, "%+.2f", figures[f] - exact[f]);
                    } else {
                        std::snprintf(gain, sizeof gain, "-");
                    }
                    if (haveGoal) {
                        std::snprintf(goalText, sizeof goalText, "%.2f", goal);
                        std::snprintf(margin, sizeof margin, "%+.2f", figures[f] - goal);
                    } else {
                        std::snprintf(goalText, sizeof goalText, "-");
                        std::snprintf(margin, sizeof margin, "-");
                    }
                    std::printf("%-28s %3d %-6s %14s %13s %13s %13s %8.2f\n", f == 0 ? target.picture : "", bpp,
                                f == 0 ? level.name : "", figure, gain, goalText, margin,
                                pixelCount / seconds / 1e6);
                }
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
