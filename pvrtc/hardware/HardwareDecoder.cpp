// Stand-in until the hardware decoder lands: every pixel transparent black.
#include "pvrtc/hardware/HardwareDecoder.h"

#include <cstring>

namespace Ostrel {
namespace Internal {

void DecodeHardware(const unsigned char* /*data*/, Format /*format*/, const ImageView& picture, WorkerPool* /*pool*/,
                    int /*threads*/)
{
    for (int y = 0; y < picture.height; ++y) {
        std::memset(picture.pixels + y * picture.stride, 0,
                    static_cast<std::size_t>(picture.width) * BytesPerPixel(picture.layout));
    }
}

}  // namespace Internal
}  // namespace Ostrel
