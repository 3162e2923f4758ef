// Stand-in until the optimising encoders land: all-zero words.
#include "pvrtc/optimize/OptimizingEncoder.h"

#include <cstring>

namespace Ostrel {
namespace Internal {

void EncodeOptimized(const ConstImageView& picture, Format format, Quality /*quality*/, unsigned char* out,
                     WorkerPool* /*pool*/, int /*threads*/)
{
    std::memset(out, 0, DataSize(format, picture.width, picture.height));
}

}  // namespace Internal
}  // namespace Ostrel
