/*
 * Loads and saves pictures, choosing the codec for each. Reading goes by the content first and
 * falls back on the name, while writing goes by the name or by a type the caller gives.
 * LoadPicture reads the whole file and hands its bytes to DecodePicture; SavePicture encodes in
 * memory and then writes.
 */
#include "PictureFiles.h"

#include "ExifOrientation.h"
#include "Failure.h"
#include "FileIo.h"
#include "JpegIo.h"
#include "PngIo.h"
#include "TgaIo.h"

namespace PvrTool {

bool PictureTypeFor(const std::string& path, PictureType& type)
{
    const std::string extension = LowercaseExtension(path);
    if (extension == ".png") {
        type = PictureType::PNG;
        return true;
    }
    if (extension == ".tga") {
        type = PictureType::TGA;
        return true;
    }
    return false;
}

Picture DecodePicture(const std::vector<unsigned char>& bytes, const std::string& path, const ReadSettings& settings,
                      int* exifOrientation)
{
    // Set before any decoding, so the caller has a defined value on every path; only the JPEG
    // decoder is given the pointer to change it.
    if (exifOrientation != nullptr) *exifOrientation = EXIF_ORIENTATION_UPRIGHT;
    PictureType type;
    if (LooksLikePng(bytes)) return DecodePng(bytes, settings);
    if (LooksLikeJpeg(bytes)) return DecodeJpeg(bytes, settings, exifOrientation);
    // Standard input has no extension to go by, so TGA is tried last and its error is extended
    // with the two formats already ruled out.
    if (IsStandardStream(path)) {
        try {
            return DecodeTga(bytes, settings);
        } catch (const Failure& failure) {
            throw Failure(std::string("not a PNG file, not a JPEG file and ") + failure.what());
        }
    }
    if (!PictureTypeFor(path, type)) throw Failure("not a PNG file, not a JPEG file and not named .tga");
    // A file named .png gets here only without a PNG signature, so DecodePng refuses it with that
    // reason.
    return type == PictureType::PNG ? DecodePng(bytes, settings) : DecodeTga(bytes, settings);
}

Picture LoadPicture(const std::string& path, const ReadSettings& settings, int* exifOrientation)
{
    const std::vector<unsigned char> bytes = ReadWholeFile(path);
    return WithFile(DisplayName(path, false), [&] { return DecodePicture(bytes, path, settings, exifOrientation); });
}

namespace {

PictureType RequiredPictureType(const std::string& path)
{
    PictureType type;
    if (!PictureTypeFor(path, type)) throw UsageFailure(path, "cannot tell the picture type: name it .png or .tga");
    return type;
}

}  // namespace

// Only the check matters here and the type is dropped, so a caller can reject a bad name before
// doing any work.
void RequirePictureName(const std::string& path) { RequiredPictureType(path); }

void SavePicture(const std::string& path, const Picture& picture, const PngWriting& png)
{
    SavePicture(path, picture, RequiredPictureType(path), png);
}

void SavePicture(const std::string& path, const Picture& picture, PictureType type, const PngWriting& png)
{
    const std::string name = DisplayName(path, true);
    // Encoding finishes before the file is touched, so a failure here leaves an existing file as
    // it was.
    const std::vector<unsigned char> bytes =
        WithFile(name, [&] { return type == PictureType::PNG ? EncodePng(picture, png.level, png.pool) : EncodeTga(picture); });
    WriteFileAtomically(path, bytes);
}

}  // namespace PvrTool
