#pragma once

// Internal to the optimising encoders, a search stage after the first
// (Search.h) at Best and High: each word's stored colours moved by wider
// steps than the first search takes, with the code of every pixel they
// reach and the word's own mode chosen again as each move is tried, and a
// move kept when the decoded error of all those pixels falls.

#include <cstdint>
#include <vector>

#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// What passes of opaque 4 bpp words one after another, with nothing else
// changing the words between them, know of each word: the pass and phase
// (counted from 1) in which its colours or mode last changed, and in which
// it last settled (a whole round of moves found nothing better; 0: not
// since the first pass). A settled word whose own and 8 neighbours'
// colours and modes have not changed since finds the same again, so a pass
// leaves it as it is without trying it: the same words, sooner.
struct RefineRecord {
    std::vector<std::uint16_t> changed;
    std::vector<std::uint16_t> settled;
    int time = 0;  // the pass and phase last begun
};

// One pass over every word, a phase at a time, of up to `rounds` rounds of
// moves in each word while one helps (opaque words of textures of 3 words
// a side or more; others are left as they are). record: null, or the same
// record for passes one after another over words nothing else changes in
// between (read and kept at opaque 4 bpp alone). widest: at 2 bpp, every
// fill tried with each move, not the word's own alone, and in the first
// round moves of all three channels by several levels; at 4 bpp, moves of
// two channels at once as well. after: null, or work on every word as if
// after the pass (ForPhases; every word's where the pass leaves them).
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void RefinePass(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int rounds, RefineRecord* record = nullptr,
                bool widest = false, const WordWork* after = nullptr);

// RefinePass of 2 bpp textures (Refine2Bpp.cpp): each word's modulation,
// mode and fill chosen again with each move.
template <bool TRANSLUCENT>
void RefinePass2Bpp(Texture<8, TRANSLUCENT>& texture, int rounds, bool everyFill);

// The crossing of an opaque 2 bpp word (Crossover.h): its modulation
// chosen again in every fill, then its colours set to `to` where that, with
// the modulation chosen again for them and the weights of the pixels that
// follow it, decodes the reached pixels better. Writes the word's colours,
// modulation and mode and its dependent pixels' weights.
void CrossoverWord2Bpp(Texture<8, false>& texture, const WordColors& to, int x, int y);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
