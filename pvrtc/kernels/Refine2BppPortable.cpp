// The refining search's loops as the build's own instructions run them
// (SSE2 on x86-64), and the choice of the widest set.

#include "pvrtc/kernels/Refine2BppLoops.h"

namespace Ostrel {
namespace Internal {

namespace {

void ChannelErrorsPortable(const RefineChannel2Bpp& ch, int deltaA, int deltaB, const RefineErrors2Bpp& base,
                           RefineErrors2Bpp& out)
{
    Refine2BppLoops::ChannelErrors(ch, deltaA, deltaB, base, out);
}

RefineBound2Bpp BoundPortable(const RefineErrors2Bpp& sum, const RefineErrors2Bpp& unreached, int blockPixels,
                              int dependentEnd, int heldFirst)
{
    return Refine2BppLoops::Bound<float>(sum, unreached, blockPixels, dependentEnd, heldFirst);
}

const RefineKernels2Bpp PORTABLE = {"portable", ChannelErrorsPortable, BoundPortable};

}  // namespace

const RefineKernels2Bpp& PortableRefineKernels2Bpp()
{
    return PORTABLE;
}

const RefineKernels2Bpp& BestRefineKernels2Bpp()
{
    if (const RefineKernels2Bpp* kernels = Avx2RefineKernels2Bpp()) return *kernels;
    return PortableRefineKernels2Bpp();
}

}  // namespace Internal
}  // namespace Ostrel
