/*
 * Hands each word that ForPhases visits to one of three searches, picked by the pairs flag and the
 * texture's format.
 */
#include "pvrtc/optimize/Search.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void SearchPass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, bool pairs, int rounds, bool joint, const WordWork* after)
{
    texture.ForPhases([&texture, pairs, rounds, joint](int, int x, int y) {
        // Opaque 2 bpp words come here even with pairs false; rounds and joint then have no
        // effect.
        if (pairs || (BLOCK_WIDTH == 8 && !TRANSLUCENT)) {
            PairWord(texture, x, y);
        } else if (BLOCK_WIDTH == 4 && !TRANSLUCENT) {
            MoveColorsOpaque4Bpp(texture, x, y, rounds, joint);
        } else {
            // Only translucent words, of either width, get this far.
            MoveColors(texture, x, y);
        }
    }, after);
}

// The template's body is in this source file, so other sources link only against these four forms.
template void SearchPass(Texture<4, false>&, bool, int, bool, const WordWork*);
template void SearchPass(Texture<4, true>&, bool, int, bool, const WordWork*);
template void SearchPass(Texture<8, false>&, bool, int, bool, const WordWork*);
template void SearchPass(Texture<8, true>&, bool, int, bool, const WordWork*);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
