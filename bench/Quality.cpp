// pvrtc_quality: the encoders' quality on the pictures of bench/pictures, as
// the hardware decoder shows their textures, against the best-known
// encoder's figures (bench/QualityTargets.h), with the speed of one thread.
//
//   pvrtc_quality [--pictures DIR] [--only TEXT] [--levels exact,fast,normal,high,best] [--bpp 4|2]
//                 [--threads N]
//
// One line per picture, bit rate, level and figure: PSNR in dB (opaque
// pictures: red, green and blue; translucent ones: alpha, then the colours
// weighed by their alpha; none counted past 60 dB), the gain over the exact
// encoder (4 bpp only: it has no 2 bpp colour encoder), the goal of that
// level and the margin over it, and Mpixel/s. Goals: normal, the target's
// normal; best, the better of its normal and best; high, halfway between
// those two; fast, exact + 3 dB (opaque pictures, 4 bpp). Then, per bit rate
// and level, for each kind of picture (the file name up to the first '_')
// and over all, the mean and the worst margin, the figures below their goal
// and Mpixel/s over the kind's pixels.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <png.h>

#include "QualityTargets.h"
#include "pvrtc/Codec.h"

#ifndef PVRTC_QUALITY_PICTURES
#define PVRTC_QUALITY_PICTURES "bench/pictures"
#endif

namespace {

using namespace Ostrel;
using QualityTargets::Target;

// Figures above this count as this: past it no eye sees a difference and
// a few exact pixels would otherwise weigh as much as a whole picture.
constexpr double PSNR_CAP = 60.0;
// What the fast encoder gains over the exact one on opaque pictures.
constexpr double FAST_GAIN = 3.0;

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
    if (squares == 0) return PSNR_CAP;
    return std::min(PSNR_CAP, 10.0 * std::log10(255.0 * 255.0 * count / squares));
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

std::string KindOf(const char* picture)
{
    const char* end = std::strchr(picture, '_');
    return end == nullptr ? std::string(picture) : std::string(picture, end);
}

// The margins of one kind (or of all pictures) at one rate and level.
struct Tally {
    double sum = 0;
    int count = 0;
    int below = 0;
    double worst = 0;
    std::string worstPicture;
    double pixels = 0;
    double seconds = 0;

    void Add(double margin, const char* picture)
    {
        if (count == 0 || margin < worst) {
            worst = margin;
            worstPicture = picture;
        }
        sum += margin;
        ++count;
        below += margin < 0;
    }
};

void PrintTally(int bpp, const char* level, const std::string& kind, const Tally& tally)
{
    if (tally.count == 0) {
        std::printf("%3d %-6s %-8s %8s %8s %6s %8.2f\n", bpp, level, kind.c_str(), "-", "-", "-",
                    tally.pixels / tally.seconds / 1e6);
        return;
    }
    std::printf("%3d %-6s %-8s %+8.2f %+8.2f %3d/%-2d %8.2f  (worst: %s)\n", bpp, level, kind.c_str(),
                tally.sum / tally.count, tally.worst, tally.below, tally.count, tally.pixels / tally.seconds / 1e6,
                tally.worstPicture.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string directory = PVRTC_QUALITY_PICTURES;
    std::string only;
    std::vector<std::string> levels = {"exact", "fast", "normal", "high", "best"};
    std::vector<int> rates = {4, 2};
    int threads = 1;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::printf("usage: pvrtc_quality [--pictures DIR] [--only TEXT] [--levels exact,fast,normal,high,best]"
                        " [--bpp 4|2] [--threads N]\n");
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "pvrtc_quality: %s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[i + 1];
        if (option == "--pictures") {
            directory = value;
        } else if (option == "--only") {
            only = value;
        } else if (option == "--levels") {
            levels = Split(value);
        } else if (option == "--bpp" && (value == "4" || value == "2")) {
            rates = {std::atoi(value.c_str())};
        } else if (option == "--threads" && std::atoi(value.c_str()) >= 1) {
            threads = std::atoi(value.c_str());
        } else {
            std::fprintf(stderr, "pvrtc_quality: bad option %s %s\n", option.c_str(), value.c_str());
            return 2;
        }
    }

    // rate, level, kind ("all" over every kind).
    std::map<int, std::map<std::string, std::map<std::string, Tally>>> tallies;
    std::printf("%-30s %3s %-6s %14s %10s %8s %8s %8s\n", "picture", "bpp", "level", "PSNR dB", "over exact",
                "goal", "margin", "Mpix/s");
    for (int bpp : rates) {
        for (const Target& target : QualityTargets::TARGETS) {
            if (target.bpp != bpp || (!only.empty() && std::strstr(target.picture, only.c_str()) == nullptr)) continue;
            Picture picture;
            if (!ReadPng(directory + "/" + target.picture, picture)) {
                std::fprintf(stderr, "pvrtc_quality: cannot read %s/%s\n", directory.c_str(), target.picture);
                return 1;
            }
            const std::string kind = KindOf(target.picture);
            const std::size_t pixelCount = picture.pixels.size() / 4;
            const bool translucent = target.translucent;
            const int figureCount = translucent ? 2 : 1;
            const Format format = bpp == 4 ? (translucent ? Format::Rgba4Bpp : Format::Rgb4Bpp)
                                           : (translucent ? Format::Rgba2Bpp : Format::Rgb2Bpp);
            const ConstImageView view(picture.pixels.data(), picture.width, picture.height,
                                      4 * static_cast<std::ptrdiff_t>(picture.width), PixelLayout::Bgra8);
            std::vector<unsigned char> data(DataSize(format, picture.width, picture.height));
            std::vector<unsigned char> decoded(picture.pixels.size());
            const ImageView out{decoded.data(), picture.width, picture.height,
                                4 * static_cast<std::ptrdiff_t>(picture.width), PixelLayout::Bgra8};
            double exact[2] = {0, 0};
            bool haveExact = false;
            for (const Level& level : LEVELS) {
                if (std::find(levels.begin(), levels.end(), level.name) == levels.end()) continue;
                if (level.quality == Quality::Exact && bpp == 2) continue;
                EncodeOptions options;
                options.quality = level.quality;
                options.threads = threads;
                const auto start = std::chrono::steady_clock::now();
                const Status status = Encode(view, format, data.data(), data.size(), options);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (status != Status::Ok) {
                    std::printf("%-30s %3d %-6s encode: %s\n", target.picture, bpp, level.name, StatusText(status));
                    continue;
                }
                Decode(data.data(), data.size(), format, out);
                double figures[2];
                Figures(picture, decoded, translucent, figures);
                if (level.quality == Quality::Exact) {
                    std::copy(figures, figures + 2, exact);
                    haveExact = true;
                }
                Tally* kindTally = &tallies[bpp][level.name][kind];
                Tally* allTally = &tallies[bpp][level.name]["all"];
                for (Tally* tally : {kindTally, allTally}) {
                    tally->pixels += double(pixelCount);
                    tally->seconds += seconds;
                }
                for (int f = 0; f < figureCount; ++f) {
                    const double normal = std::min(PSNR_CAP, target.normal[f]);
                    const double better = std::min(PSNR_CAP, std::max(target.normal[f], target.best[f]));
                    double goal = 0;
                    bool haveGoal = true;
                    switch (level.quality) {
                    case Quality::Exact: haveGoal = false; break;
                    case Quality::Fast:
                        haveGoal = haveExact && !translucent;
                        goal = exact[f] + FAST_GAIN;
                        break;
                    case Quality::Normal: goal = normal; break;
                    case Quality::High: goal = 0.5 * (normal + better); break;
                    case Quality::Best: goal = better; break;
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
                        kindTally->Add(figures[f] - goal, target.picture);
                        allTally->Add(figures[f] - goal, target.picture);
                    } else {
                        std::snprintf(goalText, sizeof goalText, "-");
                        std::snprintf(margin, sizeof margin, "-");
                    }
                    std::printf("%-30s %3d %-6s %14s %10s %8s %8s %8.2f\n", f == 0 ? target.picture : "", bpp,
                                f == 0 ? level.name : "", figure, gain, goalText, margin,
                                pixelCount / seconds / 1e6);
                }
                std::fflush(stdout);
            }
        }
    }

    std::printf("\n%3s %-6s %-8s %8s %8s %6s %8s\n", "bpp", "level", "kind", "mean", "worst", "below", "Mpix/s");
    for (int bpp : rates) {
        for (const Level& level : LEVELS) {
            const auto found = tallies[bpp].find(level.name);
            if (found == tallies[bpp].end()) continue;
            for (const auto& [kind, tally] : found->second) {
                if (kind != "all") PrintTally(bpp, level.name, kind, tally);
            }
            PrintTally(bpp, level.name, "all", found->second["all"]);
        }
    }
    return 0;
}
