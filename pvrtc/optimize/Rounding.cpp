#include "pvrtc/optimize/Rounding.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Opaque when the fitted alpha rounds above the largest translucent level (14).
constexpr int OPAQUE_FROM_EIGHTHS = 8 * 14 + 4;

// The stored colours nearest to the unrounded ones; translucent colours are
// opaque when their alpha rounds to 15. settle: the unrounded colours become
// the stored ones, for the words around to fit themselves to.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RoundColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& tex, int x, int y, bool settle)
{
    const std::size_t word = tex.WordAt(x, y);
    const FineColors f = tex.fine[word];
    WordColors& w = tex.colors[word];
    for (int e = 0; e < 2; ++e) {
        int eighths[4];
        for (int c = 0; c < 4; ++c) eighths[c] = (f.value[e][c] + 16) >> 5;
        const bool opaque = !TRANSLUCENT || eighths[ALPHA] >= OPAQUE_FROM_EIGHTHS;
        const Color color = Quantize(eighths, PrecisionOf(e == 1, opaque));
        if (e == 0) {
            w.a = color;
            w.opaqueA = opaque;
        } else {
            w.b = color;
            w.opaqueB = opaque;
        }
        // The words around fit themselves to the rounded colours.
        if (settle) {
            for (int c = 0; c < 4; ++c) tex.fine[word].value[e][c] = static_cast<std::int16_t>(color.c[c] * FINE_ONE);
        }
    }
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RoundInPhases(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, const ColorSolve<BLOCK_WIDTH, TRANSLUCENT>& solve,
                   int makeUp)
{
    for (int rounded = 0; rounded < 4; ++rounded) {
        texture.ForPhase(rounded, [&texture](int x, int y) { RoundColors(texture, x, y, true); });
        for (int sweep = 0; sweep < makeUp; ++sweep) {
            for (int phase = rounded + 1; phase < 4; ++phase) solve.RelaxPhase(texture, phase);
        }
    }
}

template void RoundInPhases(Texture<4, false>&, const ColorSolve<4, false>&, int);
template void RoundInPhases(Texture<4, true>&, const ColorSolve<4, true>&, int);
template void RoundInPhases(Texture<8, false>&, const ColorSolve<8, false>&, int);
template void RoundInPhases(Texture<8, true>&, const ColorSolve<8, true>&, int);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
