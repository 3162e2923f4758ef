// The fast encoder's start and refitted colours in AVX2 (FastEncodeKernels.h:
// start, refit): eight words at once, one lane each. Start colours: the
// statistics gathered from the words' records, the lead channel and the
// channels that run against it chosen by comparisons. Refits: each colour's
// levels gathered from the level tables' values, moved and clamped. Both
// gather each channel's nearest stored level from the level tables (for
// translucent pictures one gather a channel, each lane from the table of
// its colour's layout, opaque or translucent). The
// words past the last eight follow the model (FastColors::StartColors,
// RefitColors) one at a time.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

#ifdef PVRTC_FAST_AVX2

#include "pvrtc/optimize/FastColors.h"

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

using namespace FastColors;

// A word's record, in 32-bit units: sums, cross sums, then minima and maxima
// (one byte a channel) in the last two.
constexpr int RECORD_INTS = sizeof(BlockStats) / 4;
static_assert(sizeof(BlockStats) == 48, "BlockStats: sums, cross sums, minima, maxima");
constexpr int MINIMA_INT = 10, MAXIMA_INT = 11;

// One colour's field (with its opaque bit) of eight words from their
// per-lane targets in eighths. The byte tables are read 4 bytes at a time:
// the last entry's 3 bytes past it lie in the tables' values.
template <int B, int OPAQUE>
PVRTC_AVX2 inline __m256i PackEight(const __m256i v[4])
{
    constexpr ColorLayout l = LAYOUTS[B][OPAQUE];
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i field = _mm256_set1_epi32(static_cast<int>(l.flag));
    for (int c = 0; c < 4; ++c) {
        if (l.mask[c] == 0) continue;
        const int* table = reinterpret_cast<const int*>(LEVELS.nearest[l.kind[c]]);
        const __m256i code = _mm256_and_si256(_mm256_i32gather_epi32(table, v[c], 1), byte);
        field = _mm256_or_si256(field, _mm256_sll_epi32(code, _mm_cvtsi32_si128(l.shift[c])));
    }
    return field;
}

// Per lane: the opaque value where `opaque` is set, else the translucent one.
PVRTC_AVX2 inline __m256i Either(__m256i opaque, int translucent, int opaqueValue)
{
    return _mm256_blendv_epi8(_mm256_set1_epi32(translucent), _mm256_set1_epi32(opaqueValue), opaque);
}

// One colour's field of eight words, each opaque or translucent as
// `opaque` (all ones: opaque) says: one gather a channel, from the table
// row and into the place of each lane's layout.
template <int B>
PVRTC_AVX2 inline __m256i PackEightEither(const __m256i v[4], __m256i opaque)
{
    constexpr ColorLayout o = LAYOUTS[B][1], t = LAYOUTS[B][0];
    constexpr int ROW = sizeof LEVELS.nearest[0];
    const int* table = reinterpret_cast<const int*>(LEVELS.nearest[0]);
    __m256i field = Either(opaque, static_cast<int>(t.flag), static_cast<int>(o.flag));
    for (int c = 0; c < 4; ++c) {
        const __m256i row = Either(opaque, ROW * t.kind[c], ROW * o.kind[c]);
        __m256i code = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(v[c], row), 1),
                                        _mm256_set1_epi32(0xFF));
        if (o.mask[c] == 0) code = _mm256_andnot_si256(opaque, code);
        field = _mm256_or_si256(field, _mm256_sllv_epi32(code, Either(opaque, t.shift[c], o.shift[c])));
    }
    return field;
}

// The values in eighths of one colour of eight words from their colour
// halves, each opaque or translucent as `opaque` says, one gather a
// channel.
template <int B>
PVRTC_AVX2 inline void UnpackEightEither(__m256i half, __m256i opaque, __m256i v[4])
{
    constexpr ColorLayout o = LAYOUTS[B][1], t = LAYOUTS[B][0];
    constexpr int ROW = sizeof LEVELS.eighths[0] / sizeof LEVELS.eighths[0][0];
    const int* table = reinterpret_cast<const int*>(LEVELS.eighths[0]);
    for (int c = 0; c < 4; ++c) {
        const __m256i code = _mm256_and_si256(_mm256_srlv_epi32(half, Either(opaque, t.shift[c], o.shift[c])),
                                              Either(opaque, static_cast<int>(t.mask[c]), static_cast<int>(o.mask[c])));
        const __m256i row = Either(opaque, ROW * t.kind[c], ROW * o.kind[c]);
        v[c] = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(code, row), 2),
                                _mm256_set1_epi32(0xFFFF));
        if (o.mask[c] == 0) v[c] = _mm256_blendv_epi8(v[c], _mm256_set1_epi32(MAX_EIGHTHS), opaque);
    }
}

// The colour half of eight words from per-lane targets of colours A and B.
template <bool TRANSLUCENT>
PVRTC_AVX2 inline __m256i PackHalves(const __m256i a[4], const __m256i b[4])
{
    if (!TRANSLUCENT) return _mm256_or_si256(PackEight<0, 1>(a), PackEight<1, 1>(b));
    const __m256i translucent = _mm256_set1_epi32(OPAQUE_EIGHTHS - 1);
    return _mm256_or_si256(PackEightEither<0>(a, _mm256_cmpgt_epi32(a[3], translucent)),
                           PackEightEither<1>(b, _mm256_cmpgt_epi32(b[3], translucent)));
}

template <int Bpp, bool TRANSLUCENT>
PVRTC_AVX2 void StartEight(const BlockStats* stats, int inset, std::uint64_t* words)
{
    constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    constexpr int SHIFT = Bpp == 0 ? 4 : 5;  // log2 of the word's pixels
    constexpr int ORDER[4] = {1, 2, 0, 3};
    constexpr int PAIR[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};
    const int* base = reinterpret_cast<const int*>(stats);
    const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(RECORD_INTS));
    __m256i sum[4], cross[6], low[4], high[4];
    for (int c = 0; c < 4; ++c) sum[c] = _mm256_i32gather_epi32(base + c, index, 4);
    for (int k = 0; k < 6; ++k) cross[k] = _mm256_i32gather_epi32(base + 4 + k, index, 4);
    const __m256i minima = _mm256_i32gather_epi32(base + MINIMA_INT, index, 4);
    const __m256i maxima = _mm256_i32gather_epi32(base + MAXIMA_INT, index, 4);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    for (int c = 0; c < 4; ++c) {
        low[c] = _mm256_and_si256(_mm256_srli_epi32(minima, 8 * c), byte);
        high[c] = _mm256_and_si256(_mm256_srli_epi32(maxima, 8 * c), byte);
    }
    // The lead: the first of the largest ranges in ORDER.
    __m256i lead = _mm256_set1_epi32(ORDER[0]);
    __m256i range = _mm256_sub_epi32(high[ORDER[0]], low[ORDER[0]]);
    for (int k = 1; k < CHANNELS; ++k) {
        const int c = ORDER[k];
        const __m256i r = _mm256_sub_epi32(high[c], low[c]);
        const __m256i larger = _mm256_cmpgt_epi32(r, range);
        range = _mm256_blendv_epi8(range, r, larger);
        lead = _mm256_blendv_epi8(lead, _mm256_set1_epi32(c), larger);
    }
    __m256i isLead[4];
    __m256i leadSum = _mm256_setzero_si256();
    for (int c = 0; c < CHANNELS; ++c) {
        isLead[c] = _mm256_cmpeq_epi32(lead, _mm256_set1_epi32(c));
        leadSum = _mm256_or_si256(leadSum, _mm256_and_si256(isLead[c], sum[c]));
    }
    const __m256i round = _mm256_set1_epi32(1 << (SHIFT + 1));
    const __m256i towards = _mm256_set1_epi32(inset << SHIFT);
    const __m256i keep = _mm256_set1_epi32(32 - inset);
    __m256i a[4], b[4];
    for (int c = 0; c < 4; ++c) a[c] = b[c] = _mm256_set1_epi32(MAX_EIGHTHS);
    for (int c = 0; c < CHANNELS; ++c) {
        const __m256i mean = _mm256_add_epi32(_mm256_mullo_epi32(keep, sum[c]), round);
        const __m256i toLow = _mm256_srai_epi32(_mm256_add_epi32(mean, _mm256_mullo_epi32(towards, low[c])), SHIFT + 2);
        const __m256i toHigh =
            _mm256_srai_epi32(_mm256_add_epi32(mean, _mm256_mullo_epi32(towards, high[c])), SHIFT + 2);
        __m256i leadCross = _mm256_setzero_si256();
        for (int l = 0; l < CHANNELS; ++l) {
            if (l != c) leadCross = _mm256_or_si256(leadCross, _mm256_and_si256(isLead[l], cross[PAIR[c][l]]));
        }
        const __m256i against = _mm256_andnot_si256(
            isLead[c], _mm256_cmpgt_epi32(_mm256_mullo_epi32(sum[c], leadSum), _mm256_slli_epi32(leadCross, SHIFT)));
        a[c] = _mm256_blendv_epi8(toLow, toHigh, against);
        b[c] = _mm256_blendv_epi8(toHigh, toLow, against);
    }
    const __m256i half = PackHalves<TRANSLUCENT>(a, b);
    const __m256i lowWords = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(half)), 32);
    const __m256i highWords = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(half, 1)), 32);
    Store256(words, lowWords);
    Store256(words + 4, highWords);
}

template <int Bpp, bool TRANSLUCENT>
PVRTC_AVX2 void Start(const BlockStats* stats, int count, int inset, std::uint64_t* words)
{
    int n = 0;
    for (; n + 8 <= count; n += 8) StartEight<Bpp, TRANSLUCENT>(stats + n, inset, words + n);
    for (; n < count; ++n) {
        words[n] = static_cast<std::uint64_t>(StartColors<TRANSLUCENT>(Bpp == 0 ? 4 : 8, inset, stats[n])) << 32;
    }
}

// The per-lane values in eighths of one colour of eight words from their
// colour halves. The 16-bit values are read 4 bytes at a time: past the
// last one read (alpha's largest code, 7) lie more of them.
template <int B, int OPAQUE>
PVRTC_AVX2 inline void UnpackEight(__m256i half, __m256i v[4])
{
    constexpr ColorLayout l = LAYOUTS[B][OPAQUE];
    for (int c = 0; c < 4; ++c) {
        if (l.mask[c] == 0) {
            v[c] = _mm256_set1_epi32(MAX_EIGHTHS);
            continue;
        }
        const __m256i code = _mm256_and_si256(_mm256_srl_epi32(half, _mm_cvtsi32_si128(l.shift[c])),
                                              _mm256_set1_epi32(static_cast<int>(l.mask[c])));
        const int* table = reinterpret_cast<const int*>(LEVELS.eighths[l.kind[c]]);
        v[c] = _mm256_and_si256(_mm256_i32gather_epi32(table, code, 2), _mm256_set1_epi32(0xFFFF));
    }
}

// One colour of eight words moved by its moves (`moves`: lane n's channel
// c at moves[n * 8 + c]) and clamped to the 8-bit scale.
PVRTC_AVX2 inline void MoveEight(const int* moves, __m256i v[4], int channels)
{
    const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(8));
    for (int c = 0; c < channels; ++c) {
        const __m256i moved = _mm256_add_epi32(v[c], _mm256_i32gather_epi32(moves + c, index, 4));
        v[c] = _mm256_min_epi32(_mm256_max_epi32(moved, _mm256_setzero_si256()), _mm256_set1_epi32(MAX_EIGHTHS));
    }
}

template <bool TRANSLUCENT>
PVRTC_AVX2 void RefitEight(const FitMoves* moves, std::uint64_t* words)
{
    static_assert(sizeof(FitMoves) == 32, "FitMoves: moves of A, then of B");
    const __m256i index = _mm256_setr_epi32(1, 5, 9, 13, 17, 21, 25, 29);  // high halves of words 0, 2, ..., 14
    const __m256i half = _mm256_i32gather_epi32(reinterpret_cast<const int*>(words), index, 4);
    __m256i a[4], b[4];
    if (TRANSLUCENT) {
        const __m256i opaqueA = _mm256_cmpeq_epi32(_mm256_and_si256(half, _mm256_set1_epi32(1 << 15)),
                                                   _mm256_set1_epi32(1 << 15));
        UnpackEightEither<0>(half, opaqueA, a);
        const __m256i opaqueB = _mm256_cmpgt_epi32(_mm256_setzero_si256(), half);  // bit 31
        UnpackEightEither<1>(half, opaqueB, b);
    } else {
        UnpackEight<0, 1>(half, a);
        UnpackEight<1, 1>(half, b);
    }
    const int* m = reinterpret_cast<const int*>(moves);
    MoveEight(m, a, TRANSLUCENT ? 4 : 3);
    MoveEight(m + 4, b, TRANSLUCENT ? 4 : 3);
    const __m256i colors = PackHalves<TRANSLUCENT>(a, b);
    alignas(32) std::uint32_t out[8];
    Store256(out, colors);
    for (int n = 0; n < 8; ++n) {
        std::uint64_t& word = words[2 * n];
        word = static_cast<std::uint64_t>(out[n]) << 32 | (word & 0xFFFFFFFFu);
    }
}

template <bool TRANSLUCENT>
PVRTC_AVX2 void Refit(const FitMoves* moves, int count, std::uint64_t* words)
{
    int n = 0;
    for (; n + 8 <= count; n += 8) RefitEight<TRANSLUCENT>(moves + n, words + 2 * n);
    for (; n < count; ++n) {
        std::uint64_t& word = words[2 * n];
        const std::uint32_t colors = RefitColors<TRANSLUCENT>(moves[n], static_cast<std::uint32_t>(word >> 32));
        word = static_cast<std::uint64_t>(colors) << 32 | (word & 0xFFFFFFFFu);
    }
}

}  // namespace

void SetColors(FastEncodeKernels& set)
{
    set.start[0][0] = Start<0, false>;
    set.start[0][1] = Start<0, true>;
    set.start[1][0] = Start<1, false>;
    set.start[1][1] = Start<1, true>;
    set.refit[0] = Refit<false>;
    set.refit[1] = Refit<true>;
}

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
