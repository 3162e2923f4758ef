#include "pvrtc/kernels/HardwareKernels.h"

namespace Ostrel {
namespace Internal {

const HardwareKernels* Avx2HardwareKernels()
{
    return nullptr;
}

}  // namespace Internal
}  // namespace Ostrel
