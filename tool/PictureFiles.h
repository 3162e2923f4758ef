#pragma once

#include <string>

#include "Picture.h"

namespace PvrTool {

enum class PictureType { PNG, TGA };

// By the file name's extension (.png, .tga, any case); false for others.
bool PictureTypeFor(const std::string& path, PictureType& type);

// A PNG (recognised by its signature, whatever the name) or a .tga file.
// Failure(path, reason) when it cannot be read or understood.
Picture LoadPicture(const std::string& path);

// PNG or TGA by the extension, written atomically. UsageFailure for an
// extension that names neither.
void SavePicture(const std::string& path, const Picture& picture);

// Throws UsageFailure unless SavePicture can write this name.
void RequirePictureName(const std::string& path);

}  // namespace PvrTool
