#pragma once

// Internal to the codec: the instruction set that the optimising encoder's
// stages run their inner work in. Each stage's body (a word's weight choice,
// pair pass or moves, a window's solve) is written once as plain C++ and
// entered either directly or through RunAvx2, the one function compiled for
// AVX2, into which the whole body is inlined (flatten). Only RunAvx2's own
// instances, each named by the body it runs, hold AVX2 instructions: what
// the body calls out of line (another unit's functions, the library's) is
// the plain code every processor runs, so a processor without AVX2 never
// meets them. Both sets give the same bytes: integer arithmetic, floats in
// exact sums, and no fused multiply-add (AVX2 alone does not contract).

#include "pvrtc/kernels/Kernels.h"

namespace Ostrel {
namespace Internal {

enum class StageSet { Plain, Avx2 };

// Avx2 where the build and the processor have it, else Plain.
StageSet BestStageSet();
// Whether this processor runs the Avx2 set.
bool HasAvx2StageSet();

#if defined(__GNUC__) && defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define PVRTC_AVX2_STAGES 1
// A body's own vector helpers in AVX2 (reached only where the set is Avx2,
// and inlined into RunAvx2), as the kernel units mark theirs.
#ifndef PVRTC_AVX2
#define PVRTC_AVX2 __attribute__((target("avx2")))
#endif
template <typename Body>
__attribute__((target("avx2"), flatten)) void RunAvx2(const Body& body)
{
    body();
}
#endif

// body() in the given set.
template <typename Body>
inline void InStageSet(StageSet set, const Body& body)
{
#if defined(PVRTC_AVX2_STAGES)
    if (set == StageSet::Avx2) {
        RunAvx2(body);
        return;
    }
#else
    (void)set;
#endif
    body();
}

}  // namespace Internal
}  // namespace Ostrel
