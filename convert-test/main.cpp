// convert-test: runs "globe.tga" and then "alpha.tga" from the working
// directory through an Image record, PVRTC RGBA 4 bpp and back, writing
// "*_before.tga", "*_after.tga" and the raw PVRTC data "*_after.tga.pvr",
// and reports its progress on standard output. The first failure prints
// "error: ..." and ends the program with status -1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Image.h"
#include "Pvr.h"

[[noreturn]] void error(const char* message)
{
    std::printf("error: %s\n", message);
    std::fflush(stdout);
    std::exit(-1);
}

namespace {

int BitsPerPixel(ImageType format) { return format == ImageType::Rgba8 ? 32 : 24; }

}  // namespace

void test_case(const char* input, const char* before, const char* after)
{
    std::vector<unsigned char> file;
    if (!LoadFile(input, file)) error("couldn't load file");

    Image source;
    if (!DecodeTGA(file, source)) error("couldn't decode tga");
    std::puts("loaded");
    std::printf("fmt: %i  bpp: %i\n", static_cast<int>(source.format), BitsPerPixel(source.format));

    std::vector<unsigned char> beforeFile;
    if (!EncodeTGA(source, beforeFile)) error("couldn't encode tga");
    if (!SaveFile(before, beforeFile)) error("couldn't save file");

    Image pvrtc;
    if (!ConvertImage(source, pvrtc, ImageType::PvrtcRgba4Bpp)) error("couldn't convert file to pvr");
    if (!SaveFile((std::string(after) + ".pvr").c_str(), pvrtc.data)) error("couldn't save pvr file");

    Image back;
    if (!ConvertImage(pvrtc, back, source.format)) error("couldn't convert file to pvr");
    std::printf("after fmt: %i  bpp: %i\n", static_cast<int>(back.format), BitsPerPixel(back.format));

    std::vector<unsigned char> afterFile;
    if (!EncodeTGA(back, afterFile)) error("couldn't encode tga");
    if (!SaveFile(after, afterFile)) error("couldn't save file");
}

int main()
{
    test_case("globe.tga", "globe_before.tga", "globe_after.tga");
    test_case("alpha.tga", "alpha_before.tga", "alpha_after.tga");
    return 0;
}
