// The fast encoder's kernels in AVX2 (FastEncodeKernels.h), which run only
// after the processor has said that it has it, one unit a job: the 4 bpp
// and the 2 bpp modulation, band sums, word sums, block statistics and start colours, with
// what they share in FastEncodeAvx2Parts.h. Each follows the portable
// kernel of the same name.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

namespace Ostrel {
namespace Internal {

#ifdef PVRTC_FAST_AVX2

namespace {

FastEncodeKernels MakeAvx2()
{
    FastEncodeKernels set = {};
    set.name = "avx2";
    FastAvx2::SetStats(set);
    FastAvx2::SetModulation4(set);
    FastAvx2::SetModulation2(set);
    FastAvx2::SetBands(set);
    FastAvx2::SetWordSums(set);
    FastAvx2::SetColors(set);
    return set;
}

}  // namespace

const FastEncodeKernels* Avx2FastEncodeKernels()
{
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    static const FastEncodeKernels set = MakeAvx2();
    return &set;
}

#else

const FastEncodeKernels* Avx2FastEncodeKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
