#pragma once

#include <string>
#include <vector>

#include "Picture.h"

namespace PvrTool {

// Error figures of one channel or group of channels over all pixels:
//   MSE  = sum of squared differences / (pixels * channels)
//   RMSE = sqrt(MSE)
//   PSNR = 10 * log10(255^2 / MSE) dB, infinite when MSE is 0
//   max  = largest absolute difference of any one channel value
struct ErrorFigures {
    double meanSquaredError = 0;
    double maxError = 0;

    double Rmse() const;
    double Psnr() const;  // +infinity for identical values
};

// Pictures without an alpha channel count as alpha 255 everywhere.
// alphaWeighted compares red, green and blue premultiplied by their own
// pixel's alpha (value * alpha / 255, unrounded), so that colour errors
// under transparent pixels count for little.
struct Comparison {
    ErrorFigures red, green, blue, alpha;
    ErrorFigures rgb, rgba;
    ErrorFigures alphaWeighted;
};

// Failure (no file name) when the sizes differ.
Comparison ComparePictures(const Picture& a, const Picture& b);

// The figures of several comparisons of pictures of one size taken as one
// comparison of all their pixels: each MSE the mean of theirs, each max
// error the largest.
Comparison CombinedComparison(const std::vector<Comparison>& parts);

// An opaque picture whose red, green and blue are `scale` times the absolute
// difference of that channel, or of alpha where that is larger, capped at 255.
Picture DifferencePicture(const Picture& a, const Picture& b, int scale);

// The figures as a table, one line a row.
std::string FormatComparison(const Comparison& comparison);

}  // namespace PvrTool
