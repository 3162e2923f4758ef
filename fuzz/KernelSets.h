#pragma once

// The codec's kernel sets (portable loops, SSE2, AVX2 where the processor
// has them). The public functions run only the widest one; the fuzz targets
// also run one more set per input through the block-row drivers, picked by
// the input's length, so that every set meets arbitrary data.

#include <cstddef>
#include <vector>

#include "pvrtc/FastKernels.h"
#include "pvrtc/FastPath.h"

namespace Fuzz {

inline const Ostrel::Fast::Kernels& KernelSet(std::size_t pick)
{
    static const std::vector<const Ostrel::Fast::Kernels*> sets = [] {
        std::vector<const Ostrel::Fast::Kernels*> all{&Ostrel::Fast::PortableKernels()};
        if (const Ostrel::Fast::Kernels* sse2 = Ostrel::Fast::Sse2Kernels()) all.push_back(sse2);
        if (const Ostrel::Fast::Kernels* avx2 = Ostrel::Fast::Avx2Kernels()) all.push_back(avx2);
        return all;
    }();
    return *sets[pick % sets.size()];
}

}  // namespace Fuzz
