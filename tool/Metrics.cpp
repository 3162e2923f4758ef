/*
 * Measures how far two pictures of equal size lie apart, and gives the result as figures, as a
 * picture or as a text table. ComparePictures gathers sums and maxima in one pass over the pixels
 * and divides only afterwards, through Figures. RMSE and PSNR are not stored but derived from the
 * mean squared error on each call, so CombinedComparison can merge results by averaging that one
 * value and keeping the larger maximum.
 */
#include "Metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Failure.h"

namespace PvrTool {

namespace {

constexpr double PEAK = 255.0;

// The callers walk both pixel arrays with the index range of `a`, so this must run first. Equal
// pixel counts are not enough: 2 x 8 against 4 x 4 is refused too.
void RequireSameSize(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height) {
        throw Failure("pictures differ in size: " + std::to_string(a.width) + " x " + std::to_string(a.height) +
                      " and " + std::to_string(b.width) + " x " + std::to_string(b.height));
    }
}

// Sums of squared differences, exact in integers; the alpha-weighted one is
// kept in units of 1/255^2.
struct Sums {
    std::uint64_t squares[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    int maxima[4] = {0, 0, 0, 0};
    long double weightedSquares = 0;  // of (value * alpha) differences
    int weightedMax = 0;              // of |value * alpha| differences
};

// `count` is the number of channel values summed, not of pixels, and must be above zero.
ErrorFigures Figures(double squares, double count, double maxError)
{
    ErrorFigures figures;
    figures.meanSquaredError = squares / count;
    figures.maxError = maxError;
    return figures;
}

}  // namespace

double ErrorFigures::Rmse() const { return std::sqrt(meanSquaredError); }

double ErrorFigures::Psnr() const
{
    // Identical values are answered here, before the division by zero below. An MSE of 1 gives 10
    // * log10(65025), about 48.13 dB.
    if (meanSquaredError == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(PEAK * PEAK / meanSquaredError);
}

Comparison ComparePictures(const Picture& a, const Picture& b)
{
    RequireSameSize(a, b);
    Sums sums;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Pixel& p = a.pixels[i];
        const Pixel& q = b.pixels[i];
        const int pa = a.hasAlpha ? p.a : 255;
        const int qa = b.hasAlpha ? q.a : 255;
        const int differences[4] = {p.r - q.r, p.g - q.g, p.b - q.b, pa - qa};
        // Both products stay undivided by 255 to remain integers. Red 200 at alpha 128 against red
        // 100 at alpha 255 gives 25600 - 25500 = 100, which is only 100 / 255 = 0.39 of a step,
        // although the stored reds differ by 100.
        const int weighted[3] = {p.r * pa - q.r * qa, p.g * pa - q.g * qa, p.b * pa - q.b * qa};
        for (int c = 0; c < 4; ++c) {
            sums.squares[c] += static_cast<std::uint64_t>(differences[c] * differences[c]);
            sums.maxima[c] = std::max(sums.maxima[c], std::abs(differences[c]));
        }
        for (int w : weighted) {
            // A weighted difference reaches 65025, whose square of about 4.2 billion overflows a
            // 32-bit int, hence the widening before the multiplication.
            sums.weightedSquares += static_cast<long double>(static_cast<std::int64_t>(w) * w);
            sums.weightedMax = std::max(sums.weightedMax, std::abs(w));
        }
    }

    const double n = static_cast<double>(a.pixels.size());
    const auto& s = sums.squares;
    const auto& m = sums.maxima;
    Comparison result;
    result.red = Figures(static_cast<double>(s[0]), n, m[0]);
    result.green = Figures(static_cast<double>(s[1]), n, m[1]);
    result.blue = Figures(static_cast<double>(s[2]), n, m[2]);
    result.alpha = Figures(static_cast<double>(s[3]), n, m[3]);
    // Three values a pixel, so the divisor is 3 * n. For a single pixel that is off by 3 in red
    // alone, red has MSE 9 and RGB has MSE 3, while the maximum is 3 in both.
    result.rgb = Figures(static_cast<double>(s[0] + s[1] + s[2]), 3 * n, std::max({m[0], m[1], m[2]}));
    result.rgba = Figures(static_cast<double>(s[0] + s[1] + s[2] + s[3]), 4 * n, std::max({m[0], m[1], m[2], m[3]}));
    // This takes out the factor of 255 left in the weighted products: squared for the sum of
    // squares, once for the maximum.
    result.alphaWeighted = Figures(static_cast<double>(sums.weightedSquares / (PEAK * PEAK)), 3 * n,
                                   sums.weightedMax / PEAK);
    return result;
}

Comparison CombinedComparison(const std::vector<Comparison>& parts)
{
    Comparison all;
    // A figure added to Comparison has to be listed here as well, or it stays 0 in the combined
    // result.
    ErrorFigures Comparison::*const figures[] = {&Comparison::red,  &Comparison::green, &Comparison::blue,
                                                 &Comparison::alpha, &Comparison::rgb,  &Comparison::rgba,
                                                 &Comparison::alphaWeighted};
    for (ErrorFigures Comparison::*each : figures) {
        // With no parts the loop body never runs, so nothing is divided by zero and the figures
        // stay 0. MSEs of 4 and 0 combine to 2, and the PSNR then follows from that 2 rather than
        // from a mean of the two PSNRs.
        for (const Comparison& part : parts) {
            (all.*each).meanSquaredError += (part.*each).meanSquaredError / static_cast<double>(parts.size());
            (all.*each).maxError = std::max((all.*each).maxError, (part.*each).maxError);
        }
    }
    return all;
}

Picture DifferencePicture(const Picture& a, const Picture& b, int scale)
{
    RequireSameSize(a, b);
    Picture difference(a.width, a.height, false);
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Pixel& p = a.pixels[i];
        const Pixel& q = b.pixels[i];
        const int alpha = std::abs((a.hasAlpha ? p.a : 255) - (b.hasAlpha ? q.a : 255));
        const auto amplify = [&](int x, int y) {
            // Capped before the cast, which would otherwise wrap round. At scale 8, a channel off
            // by 5 in a pixel whose alpha is off by 20 becomes 8 * 20 = 160.
            return static_cast<unsigned char>(std::min(255, scale * std::max(std::abs(x - y), alpha)));
        };
        difference.pixels[i] = Pixel(amplify(p.r, q.r), amplify(p.g, q.g), amplify(p.b, q.b), 255);
    }
    return difference;
}

std::string FormatComparison(const Comparison& comparison)
{
    const std::pair<const char*, const ErrorFigures*> rows[] = {
        {"red", &comparison.red},     {"green", &comparison.green}, {"blue", &comparison.blue},
        {"alpha", &comparison.alpha}, {"RGB", &comparison.rgb},     {"RGBA", &comparison.rgba},
        {"alpha-weighted RGB", &comparison.alphaWeighted},
    };
    std::string text = "channels             PSNR (dB)       RMSE  max error\n";
    for (const auto& [name, figures] : rows) {
        char psnr[32];
        // Spelled out by hand because the C standard lets printf write infinity as either "inf" or
        // "infinity".
        if (std::isinf(figures->Psnr())) {
            std::snprintf(psnr, sizeof psnr, "inf");
        } else {
            std::snprintf(psnr, sizeof psnr, "%.4f", figures->Psnr());
        }
        char line[128];
        // The widths line up with the heading above; "alpha-weighted RGB" fills its 18 columns
        // exactly.
        std::snprintf(line, sizeof line, "%-18s %11s %10.4f %10.6g\n", name, psnr, figures->Rmse(), figures->maxError);
        text += line;
    }
    return text;
}

}  // namespace PvrTool
