// The fast encoder's kernels in SSE2, the x86-64 baseline
// (FastEncodeKernels.h), one unit a job: the 4 bpp and the 2 bpp
// modulation, band sums, word sums and block statistics, with what they
// share in FastEncodeSse2Parts.h. Each follows the portable kernel of the
// same name.

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__)

namespace {

FastEncodeKernels MakeSse2()
{
    FastEncodeKernels set = {};
    set.name = "sse2";
    FastSse2::SetStats(set);
    FastSse2::SetModulation4(set);
    FastSse2::SetModulation2(set);
    FastSse2::SetBands(set);
    FastSse2::SetWordSums(set);
    // The start and refitted colours as the portable set works them out.
    const FastEncodeKernels& portable = PortableFastEncodeKernels();
    for (int tr = 0; tr < 2; ++tr) {
        for (int bpp = 0; bpp < 2; ++bpp) set.start[bpp][tr] = portable.start[bpp][tr];
        set.refit[tr] = portable.refit[tr];
    }
    return set;
}

}  // namespace

const FastEncodeKernels* Sse2FastEncodeKernels()
{
    static const FastEncodeKernels set = MakeSse2();
    return &set;
}

#else

const FastEncodeKernels* Sse2FastEncodeKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
