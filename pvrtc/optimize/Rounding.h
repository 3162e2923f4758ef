#pragma once

// Internal to the optimising encoders: the unrounded colours rounded to the
// stored precision. The colour solve rounds its words a phase at a time
// (ColorSolve::Run), the words still unrounded making up for it.

#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// Opaque when the fitted alpha rounds above the largest translucent level (14).
constexpr int OPAQUE_FROM_EIGHTHS = 8 * 14 + 4;

// The stored colours nearest to a word's unrounded ones; translucent colours
// are opaque when their alpha rounds to 15. The unrounded colours become the
// stored ones, for the words around to fit themselves to.
template <bool TRANSLUCENT>
inline void RoundWord(FineColors& fine, WordColors& w)
{
    for (int e = 0; e < 2; ++e) {
        int eighths[4];
        for (int c = 0; c < 4; ++c) eighths[c] = (fine.value[e][c] + 16) >> 5;
        const bool opaque = !TRANSLUCENT || eighths[ALPHA] >= OPAQUE_FROM_EIGHTHS;
        const Color color = Quantize(eighths, PrecisionOf(e == 1, opaque));
        if (e == 0) {
            w.a = color;
            w.opaqueA = opaque;
        } else {
            w.b = color;
            w.opaqueB = opaque;
        }
        for (int c = 0; c < 4; ++c) fine.value[e][c] = static_cast<std::int16_t>(color.c[c] * FINE_ONE);
    }
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
