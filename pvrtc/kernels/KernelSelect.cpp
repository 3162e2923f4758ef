// The choice of kernel set: the widest one this processor runs. Every set
// gives the same bytes, so the choice changes only the speed.

#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/kernels/Kernels.h"
#include "pvrtc/kernels/Refine4BppKernels.h"
#include "pvrtc/kernels/StageSet.h"

namespace Ostrel {
namespace Internal {

const Kernels& BestKernels()
{
    if (const Kernels* kernels = Avx2Kernels()) return *kernels;
    if (const Kernels* kernels = Sse2Kernels()) return *kernels;
    return PortableKernels();
}

const HardwareKernels& BestHardwareKernels()
{
    if (const HardwareKernels* kernels = Avx2HardwareKernels()) return *kernels;
    if (const HardwareKernels* kernels = Sse2HardwareKernels()) return *kernels;
    return PortableHardwareKernels();
}

const RefineKernels& BestRefineKernels()
{
    if (const RefineKernels* kernels = Avx2RefineKernels()) return *kernels;
    if (const RefineKernels* kernels = Sse2RefineKernels()) return *kernels;
    return PortableRefineKernels();
}

bool HasAvx2StageSet()
{
#if defined(PVRTC_AVX2_STAGES)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

StageSet BestStageSet()
{
    return HasAvx2StageSet() ? StageSet::Avx2 : StageSet::Plain;
}

}  // namespace Internal
}  // namespace Ostrel
