#pragma once

#include <string>

#include "Failure.h"
#include "Picture.h"

namespace PvrTool {

// How the readers of pictures and textures take a file. Every reader refuses
// a file whose header declares more than it can hold before anything of the
// declared size is allocated, so memory grows with what a file holds; the
// settings bound it further.
struct ReadSettings {
    // The most pixels a picture, or a texture's level 0, may declare
    // (--max-pixels).
    long long maxPixels = MAX_PICTURE_PIXELS;
    // JPEG input: turn the picture upright as its Exif orientation says
    // (--ignore-exif keeps the stored rows).
    bool applyExif = true;
    // Textures: only this level's data is read (inflated), the others are
    // left empty; ALL_LEVELS reads every level, NO_LEVELS none (every level
    // is still checked against the file, a zstd level by its frame header).
    int onlyLevel = ALL_LEVELS;

    static constexpr int ALL_LEVELS = -1;
    static constexpr int NO_LEVELS = -2;

    bool Wants(int level) const { return onlyLevel == ALL_LEVELS || onlyLevel == level; }
};

// Throws Failure("declares W x H pixels, more than --max-pixels N") when a
// header's size is above settings.maxPixels.
void CheckDeclaredPixels(long long width, long long height, const ReadSettings& settings);

// "declares W x H pixels, but " + held: a header that announces more than the
// file can hold.
Failure HoldsLess(long long width, long long height, const std::string& held);

}  // namespace PvrTool
