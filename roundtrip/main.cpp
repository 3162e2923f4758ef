// pvrtc-roundtrip: shows what the codec does to a picture. For "globe.tga"
// and then "alpha.tga" in the working directory it writes the picture as
// loaded ("*_before.tga") and after compression to PVRTC 4 bpp and
// decompression ("*_after.tga"). A picture that cannot be used is reported
// on standard error, nothing is written for it, the next one is still done,
// and the exit status is 1.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pvrtc/BitUtility.h"
#include "pvrtc/Bitmap.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"
#include "files/WholeFiles.h"
#include "tga/Tga.h"

using Ostrel::Bitmap;
using Ostrel::RgbaBitmap;
using Ostrel::RgbBitmap;

namespace {

void SetReason(std::string* reason, const std::string& text)
{
    if (reason != nullptr) *reason = text;
}

}  // namespace

// Loads a 24-bit TGA file into a new RgbBitmap, a 32-bit one into a new
// RgbaBitmap (rows bottom row first, as the file's origin says). Null, and
// the reason in *reason, when the file cannot be read or is refused.
Bitmap* readTga(const char* path, std::string* reason = nullptr)
{
    std::vector<unsigned char> bytes;
    Tga::Header header;
    std::string why;
    if (!Files::ReadWholeFile(path, bytes, why) || !Tga::ReadHeader(bytes.data(), bytes.size(), header, why)) {
        SetReason(reason, why);
        return nullptr;
    }
    std::unique_ptr<Bitmap> bitmap;
    if (header.bytesPerPixel == 3) {
        bitmap.reset(new RgbBitmap(header.width, header.height));
    } else {
        bitmap.reset(new RgbaBitmap(header.width, header.height));
    }
    if (!Tga::ReadPixels(bytes.data(), bytes.size(), header, bitmap->data, why)) {
        SetReason(reason, why);
        return nullptr;
    }
    return bitmap.release();
}

// Writes an RgbBitmap as a 24-bit, an RgbaBitmap as a 32-bit TGA file. False,
// and the reason in *reason, when the file cannot be written.
bool writeTga(const char* path, Bitmap* bitmap, std::string* reason = nullptr)
{
    const int bytesPerPixel = dynamic_cast<RgbBitmap*>(bitmap) != nullptr ? 3 : 4;
    std::string why;
    if (Tga::WriteFile(path, bitmap->GetRawData(), bitmap->GetBitmapWidth(), bitmap->GetBitmapHeight(),
                       bytesPerPixel, why)) {
        return true;
    }
    SetReason(reason, why);
    return false;
}

namespace {

struct TestImage {
    const char* input;
    const char* before;
    const char* after;
};

const TestImage TEST_IMAGES[] = {
    {"globe.tga", "globe_before.tga", "globe_after.tga"},
    {"alpha.tga", "alpha_before.tga", "alpha_after.tga"},
};

bool Fail(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "pvrtc-roundtrip: %s: %s\n", path, reason.c_str());
    return false;
}

// The encoder's precondition, checked here so that a picture it cannot take
// is reported instead of stopping the program.
bool HasCodecSize(const Bitmap& bitmap)
{
    const int side = bitmap.GetBitmapWidth();
    return side == bitmap.GetBitmapHeight() && Ostrel::BitUtility::IsPowerOf2(static_cast<unsigned int>(side));
}

bool RoundTrip(const TestImage& image)
{
    std::string reason;
    std::unique_ptr<Bitmap> bitmap(readTga(image.input, &reason));
    if (!bitmap) return Fail(image.input, reason);
    if (!HasCodecSize(*bitmap)) {
        return Fail(image.input, "picture of " + std::to_string(bitmap->GetBitmapWidth()) + " x " +
                                     std::to_string(bitmap->GetBitmapHeight()) +
                                     " pixels is not square with a power-of-two side");
    }
    RgbBitmap* rgb = dynamic_cast<RgbBitmap*>(bitmap.get());
    const int byteCount = bitmap->GetArea() / 2;

    if (!writeTga(image.before, bitmap.get(), &reason)) return Fail(image.before, reason);

    std::vector<unsigned char> data(static_cast<std::size_t>(byteCount), 0);
    if (rgb != nullptr) {
        Ostrel::PvrTcEncoder::EncodeRgb4Bpp(data.data(), *rgb);
        Ostrel::PvrTcDecoder::DecodeRgb4Bpp(rgb->GetData(), rgb->GetSize(), data.data());
    } else {
        RgbaBitmap& rgba = static_cast<RgbaBitmap&>(*bitmap);
        Ostrel::PvrTcEncoder::EncodeRgba4Bpp(data.data(), rgba);
        Ostrel::PvrTcDecoder::DecodeRgba4Bpp(rgba.GetData(), rgba.GetSize(), data.data());
    }

    if (!writeTga(image.after, bitmap.get(), &reason)) return Fail(image.after, reason);
    return true;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/)
{
    bool allDone = true;
    for (const TestImage& image : TEST_IMAGES) allDone = RoundTrip(image) && allDone;
    return allDone ? 0 : 1;
}
