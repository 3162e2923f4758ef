// The kernel set in SSE2, the x86-64 baseline (Sse2Parts.h).

#include "pvrtc/kernels/Kernels.h"

#if defined(__SSE2__)
#include "pvrtc/kernels/Sse2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__)

namespace {

using namespace Sse2;

const Kernels SSE2 = {
    "sse2",
    {BoundsSse2<3>, BoundsSse2<4>},
    WidenPortable,
    UpscaleSse2,
    {ModulateSse2<3>, ModulateSse2<4>},
    {DecodeSse2<3>, DecodeSse2<4>},
    Alpha2Sse2,
    Alpha4Sse2,
};


}  // namespace

const Kernels* Sse2Kernels()
{
    return &SSE2;
}

#else

const Kernels* Sse2Kernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
