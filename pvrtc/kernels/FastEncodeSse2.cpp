// The fast encoder's kernels in Sse2 (FastEncodeKernels.h).

#include "pvrtc/kernels/FastEncodeKernels.h"

namespace Ostrel {
namespace Internal {

const FastEncodeKernels* Sse2FastEncodeKernels()
{
    return nullptr;
}

}  // namespace Internal
}  // namespace Ostrel
