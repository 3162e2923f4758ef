#pragma once

// The codec's kernel sets (portable loops, SSE2, AVX2 where the processor
// has them). The public functions run only the widest one; the fuzz targets
// also run one more set per input through the block-row drivers, picked by
// the input's length, so that every set meets arbitrary data, and every set
// of the hardware decoder.

#include <cstddef>
#include <vector>

#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/kernels/Kernels.h"
#include "pvrtc/exact/BlockRows.h"

namespace Fuzz {

inline const Ostrel::Internal::Kernels& KernelSet(std::size_t pick)
{
    static const std::vector<const Ostrel::Internal::Kernels*> sets = [] {
        std::vector<const Ostrel::Internal::Kernels*> all{&Ostrel::Internal::PortableKernels()};
        if (const Ostrel::Internal::Kernels* sse2 = Ostrel::Internal::Sse2Kernels()) all.push_back(sse2);
        if (const Ostrel::Internal::Kernels* avx2 = Ostrel::Internal::Avx2Kernels()) all.push_back(avx2);
        return all;
    }();
    return *sets[pick % sets.size()];
}

inline const std::vector<const Ostrel::Internal::HardwareKernels*>& HardwareKernelSets()
{
    static const std::vector<const Ostrel::Internal::HardwareKernels*> sets = [] {
        std::vector<const Ostrel::Internal::HardwareKernels*> all{&Ostrel::Internal::PortableHardwareKernels()};
        if (const auto* sse2 = Ostrel::Internal::Sse2HardwareKernels()) all.push_back(sse2);
        if (const auto* avx2 = Ostrel::Internal::Avx2HardwareKernels()) all.push_back(avx2);
        return all;
    }();
    return sets;
}

}  // namespace Fuzz
