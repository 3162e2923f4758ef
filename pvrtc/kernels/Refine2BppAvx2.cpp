// The refining search's loops compiled for AVX2 (eight 32-bit or sixteen
// 16-bit lanes a register), which run only after the processor has said
// that it has it.

#include "pvrtc/kernels/Refine2BppLoops.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include "pvrtc/kernels/Avx2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)

namespace {

PVRTC_AVX2 void ChannelErrorsAvx2(const RefineChannel2Bpp& ch, int deltaA, int deltaB, const RefineErrors2Bpp& base,
                                  RefineErrors2Bpp& out)
{
    Refine2BppLoops::ChannelErrors(ch, deltaA, deltaB, base, out);
}

PVRTC_AVX2 RefineBound2Bpp BoundAvx2(const RefineErrors2Bpp& sum, const RefineErrors2Bpp& unreached, int blockPixels,
                                     int dependentEnd, int heldFirst)
{
    return Refine2BppLoops::Bound<std::int32_t>(sum, unreached, blockPixels, dependentEnd, heldFirst);
}

const RefineKernels2Bpp AVX2 = {"avx2", ChannelErrorsAvx2, BoundAvx2};

}  // namespace

const RefineKernels2Bpp* Avx2RefineKernels2Bpp()
{
    return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

#else

const RefineKernels2Bpp* Avx2RefineKernels2Bpp()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
