#pragma once

#include <string>
#include <vector>

#include "Picture.h"
#include "PngIo.h"
#include "ReadSettings.h"

namespace PvrTool {

enum class PictureType { PNG, TGA };

// By the file name's extension (.png, .tga, any case); false for others.
bool PictureTypeFor(const std::string& path, PictureType& type);

// A PNG or JPEG (recognised by its signature, whatever the name) or a .tga
// file; "-" reads standard input, where anything without a signature is
// taken for a TGA. Failure(DisplayName, reason) when it cannot be read or
// understood, or declares more than it holds or than settings.maxPixels.
// A JPEG is turned upright by its Exif orientation unless
// !settings.applyExif; `exifOrientation`, when given, receives the
// orientation applied (EXIF_ORIENTATION_UPRIGHT for every other picture).
Picture LoadPicture(const std::string& path, const ReadSettings& settings = {}, int* exifOrientation = nullptr);

// The same for bytes already read from `path`; Failure without a file name.
Picture DecodePicture(const std::vector<unsigned char>& bytes, const std::string& path,
                      const ReadSettings& settings = {}, int* exifOrientation = nullptr);

// How SavePicture writes a PNG: EncodePng's level, and the pool its runs
// share (none: the calling thread alone).
struct PngWriting {
    int level = DEFAULT_PNG_LEVEL;
    Ostrel::WorkerPool* pool = nullptr;
};

// PNG or TGA by the extension, written atomically. UsageFailure for an
// extension that names neither.
void SavePicture(const std::string& path, const Picture& picture, const PngWriting& png = {});

// PNG or TGA whatever the name (such as "-", standard output).
void SavePicture(const std::string& path, const Picture& picture, PictureType type, const PngWriting& png = {});

// Throws UsageFailure unless SavePicture can write this name.
void RequirePictureName(const std::string& path);

}  // namespace PvrTool
