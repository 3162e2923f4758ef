// The fast encoder's band sums in AVX2 (FastEncodeKernels.h: band and
// projectBand): a group's 4 pixels of each row shuffled into pairs of pixels
// (the column-sum lanes) and widened to 16 bits; the rows weighed by running
// sums (4, 3, 2, 1 is 4 (Q0 + .. + Q3) less 0, 1, 2, 3).

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

#ifdef PVRTC_FAST_AVX2

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

// Byte orders of a group's 4 pixels (16 bytes) in the column-sum lanes:
// lane 8k + 2c + j from pixel 2k + j, channel c.
#define PAIRS_OF(c0, c1, c2, c3)                                                                                      \
    _mm_setr_epi8(c0, 4 + (c0), c1, 4 + (c1), c2, 4 + (c2), c3, 4 + (c3), 8 + (c0), 12 + (c0), 8 + (c1), 12 + (c1), \
                  8 + (c2), 12 + (c2), 8 + (c3), 12 + (c3))

PVRTC_AVX2 inline __m256i Widened(__m128i bytes, __m128i order)
{
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(bytes, order));
}

// Adds one row's q to the running sums of a band: s the sum of the rows so
// far (from the last), below the sum of s over rows 3, 2, 1.
struct Running {
    __m256i sum;
    __m256i below;
};

PVRTC_AVX2 inline void AddRow(Running& r, __m256i q, int k)
{
    if (k == 3) {
        r.sum = q;
        r.below = q;
        return;
    }
    r.sum = _mm256_add_epi16(r.sum, q);
    if (k > 0) r.below = _mm256_add_epi16(r.below, r.sum);
}

// Squared weights 16, 9, 4, 1 (own) and 0, 1, 4, 9 (below) of row k.
PVRTC_AVX2 inline void AddSquared(__m256i& own, __m256i& below, __m256i q, int k)
{
    const __m256i q4 = _mm256_slli_epi16(q, 2);
    switch (k) {
    case 3:
        own = q;
        below = _mm256_add_epi16(_mm256_slli_epi16(q, 3), q);
        break;
    case 2:
        own = _mm256_add_epi16(own, q4);
        below = _mm256_add_epi16(below, q4);
        break;
    case 1:
        own = _mm256_add_epi16(own, _mm256_add_epi16(_mm256_slli_epi16(q, 3), q));
        below = _mm256_add_epi16(below, q);
        break;
    default: own = _mm256_add_epi16(own, _mm256_slli_epi16(q, 4)); break;
    }
}

PVRTC_AVX2 inline void Finish(const Running& r, std::int16_t* own, std::int16_t* below)
{
    // 4 (Q0 + .. + Q3) - (Q1 + 2 Q2 + 3 Q3) = 4 Q0 + 3 Q1 + 2 Q2 + Q3.
    const __m256i mine = _mm256_sub_epi16(_mm256_slli_epi16(r.sum, 2), r.below);
    Store256(own, _mm256_add_epi16(Load256(own), mine));
    Store256(below, r.below);
}

template <bool Translucent, bool Moments>
PVRTC_AVX2 void Band(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
                     const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    const __m128i channels = Translucent ? PAIRS_OF(0, 1, 2, 3) : PAIRS_OF(0, 1, 2, -128);
    const __m128i colorWeights = PAIRS_OF(1, 1, 1, 3);     // w, w, w, wa
    const __m128i punchWeights = PAIRS_OF(2, 2, 2, 2);     // 8 - wa
    const __m128i squareWeights = PAIRS_OF(1, 1, -128, -128);  // opaque m1: w, w
    const __m256i colorLanes = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i firstQuantity = _mm256_setr_epi16(1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i secondQuantity = _mm256_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0);
    for (int g = 0; g < count; ++g) {
        Running q1 = {_mm256_setzero_si256(), _mm256_setzero_si256()}, q2 = q1;
        __m256i m1Own = _mm256_setzero_si256(), m1Below = _mm256_setzero_si256();
        __m256i m2Own = _mm256_setzero_si256(), m2Below = _mm256_setzero_si256();
        // Unrolled, so that each row's weights in the sums are constants.
#pragma GCC unroll 4
        for (int k = 3; k >= 0; --k) {
            const __m128i t = Load128(pixels[k] + 16 * g);
            const __m128i e = Load128(entries[k] + 4 * g);
            const __m256i r =
                _mm256_sub_epi16(Widened(t, channels), Widened(Load128(decoded[k] + 16 * g), channels));
            const __m256i w = Widened(e, colorWeights);
            if (!Translucent) {
                AddRow(q1, r, k);
                AddRow(q2, _mm256_mullo_epi16(r, w), k);
                if (!Moments) continue;
                // m1: w, w^2 for each pixel.
                const __m256i ws = Widened(e, squareWeights);
                const __m256i m = _mm256_mullo_epi16(ws, _mm256_or_si256(_mm256_and_si256(ws, secondQuantity),
                                                                         firstQuantity));
                AddSquared(m1Own, m1Below, m, k);
                continue;
            }
            // o: the pixel's colour counts (not punched through, alpha 64 or more).
            const __m128i counts32 = _mm_andnot_si128(
                _mm_cmpeq_epi32(_mm_srli_epi32(e, 16), _mm_setzero_si128()),
                _mm_xor_si128(_mm_cmpeq_epi32(_mm_srli_epi32(t, 30), _mm_setzero_si128()), _mm_set1_epi32(-1)));
            const __m256i counts = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(counts32, PAIRS_OF(0, 0, 0, 0)));
            const __m256i e2 = Widened(e, punchWeights);
            // q1: o r for colours, (8 - wa) r for alpha; q2: o w r, wa r.
            const __m256i one = _mm256_set1_epi16(1);
            const __m256i o = _mm256_and_si256(counts, one);
            const __m256i f1 = _mm256_blendv_epi8(e2, o, colorLanes);
            const __m256i f2 = _mm256_blendv_epi8(w, _mm256_and_si256(counts, w), colorLanes);
            AddRow(q1, _mm256_mullo_epi16(r, f1), k);
            AddRow(q2, _mm256_mullo_epi16(r, f2), k);
            if (!Moments) continue;
            // m1: o, o w, o w^2, (8 - wa)^2; m2: (8 - wa) wa, wa^2.
            const __m256i laneOf = _mm256_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3);
            const __m256i is0 = _mm256_cmpeq_epi16(laneOf, _mm256_setzero_si256());
            const __m256i is1 = _mm256_cmpeq_epi16(laneOf, one);
            const __m256i is3 = _mm256_cmpeq_epi16(laneOf, _mm256_set1_epi16(3));
            // Lanes of each quantity i: pixel pairs of o, w, (8 - wa) laid out as i.
            const __m256i oSpread = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(counts32, PAIRS_OF(0, 0, 0, 0)));
            const __m256i wSpread = Widened(e, PAIRS_OF(1, 1, 1, 1));
            const __m256i e2Spread = Widened(e, PAIRS_OF(2, 2, 2, 2));
            const __m256i oS = _mm256_and_si256(oSpread, one);
            const __m256i owS = _mm256_and_si256(oSpread, wSpread);
            // a: o, o w, o w, e2; b: 1, 1, w, e2.
            __m256i a = _mm256_blendv_epi8(owS, oS, is0);
            a = _mm256_blendv_epi8(a, e2Spread, is3);
            __m256i b = _mm256_blendv_epi8(wSpread, one, _mm256_or_si256(is0, is1));
            b = _mm256_blendv_epi8(b, e2Spread, is3);
            AddSquared(m1Own, m1Below, _mm256_mullo_epi16(a, b), k);
            // m2 (8 lanes, in the low half): e2 wa, wa^2.
            const __m256i m2a = Widened(e, _mm_setr_epi8(2, 6, 3, 7, 10, 14, 11, 15, -128, -128, -128, -128, -128,
                                                          -128, -128, -128));
            const __m256i m2b = Widened(e, _mm_setr_epi8(3, 7, 3, 7, 11, 15, 11, 15, -128, -128, -128, -128, -128,
                                                          -128, -128, -128));
            AddSquared(m2Own, m2Below, _mm256_mullo_epi16(m2a, m2b), k);
        }
        Finish(q1, own[g].q1, below[g].q1);
        Finish(q2, own[g].q2, below[g].q2);
        if (!Moments) continue;
        Store256(own[g].m1, _mm256_add_epi16(Load256(own[g].m1), m1Own));
        Store256(below[g].m1, m1Below);
        if (Translucent) {
            Store128(own[g].m2, _mm_add_epi16(Load128(own[g].m2), _mm256_castsi256_si128(m2Own)));
            Store128(below[g].m2, _mm256_castsi256_si128(m2Below));
        }
    }
}

#undef PAIRS_OF

// 16-bit lanes in the order of FourTargets (pixels 0, 2 | 1, 3, 4 lanes
// each) moved to column-sum lanes (8k + 2c + j: pixel 2k + j).
PVRTC_AVX2 inline __m256i FourToPairs(__m256i v)
{
    const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
    return _mm256_set_m128i(_mm_unpackhi_epi16(low, high), _mm_unpacklo_epi16(low, high));
}

template <int K>
PVRTC_AVX2 inline void ProjectRow(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* pixels,
                                  std::uint32_t* entries, __m256i& r, __m256i& w)
{
    const __m256i difference = _mm256_setr_epi8(-1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0, -1, 1, -1, 1, -1,
                                                 1, 0, 0, -1, 1, -1, 1, -1, 1, 0, 0);
    const __m256i colorA = _mm256_setr_epi8(1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1,
                                            0, 1, 0, 1, 0, 0, 0);
    const __m256i noAlpha = _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i colors = _mm256_packus_epi16(BandEight<K>(first, second),
                                               BandEight<K>(first + 2 * HW_LANES, second + 2 * HW_LANES));
    const __m256i t = FourTargets(pixels);
    const __m256i d = _mm256_maddubs_epi16(colors, difference);
    const __m256i u = _mm256_and_si256(_mm256_sub_epi16(t, _mm256_maddubs_epi16(colors, colorA)), noAlpha);
    // Each pixel's dot and length in both of its 32-bit lanes.
    __m256i dot = _mm256_madd_epi16(u, d), length = _mm256_madd_epi16(d, d);
    dot = _mm256_slli_epi32(_mm256_add_epi32(dot, _mm256_shuffle_epi32(dot, _MM_SHUFFLE(2, 3, 0, 1))), 4);
    length = _mm256_add_epi32(length, _mm256_shuffle_epi32(length, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256i l8 = _mm256_slli_epi32(length, 3);
    const __m256i below3 = _mm256_cmpgt_epi32(_mm256_add_epi32(length, _mm256_slli_epi32(length, 1)), dot);
    const __m256i below8 = _mm256_cmpgt_epi32(l8, dot);
    const __m256i below13 =
        _mm256_cmpgt_epi32(_mm256_add_epi32(l8, _mm256_add_epi32(_mm256_slli_epi32(length, 2), length)), dot);
    // The code (3 less the thresholds not reached) picks the entry (8 - w, w,
    // 8 - w, w) of its weight, which is also the byte pairs that decode:
    // bytes 4 code + j of a table of the 4 entries.
    const __m256i code = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(3), below3), _mm256_add_epi32(below8, below13));
    const __m256i table = _mm256_broadcastsi128_si256(_mm_setr_epi32(static_cast<int>(HardwareWeightEntry(0)),
                                                                     static_cast<int>(HardwareWeightEntry(3)),
                                                                     static_cast<int>(HardwareWeightEntry(5)),
                                                                     static_cast<int>(HardwareWeightEntry(8))));
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                            8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(_mm256_slli_epi32(code, 2), spread),
                                          _mm256_set1_epi32(0x03020100));
    const __m256i entry = _mm256_shuffle_epi8(table, index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entries),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(entry, _mm256_setr_epi32(0, 4, 2, 6, 0, 4, 2, 6))));
    const __m256i decoded = _mm256_srli_epi16(_mm256_maddubs_epi16(colors, entry), 3);
    r = FourToPairs(_mm256_and_si256(_mm256_sub_epi16(t, decoded), noAlpha));
    w = FourToPairs(_mm256_srli_epi16(entry, 8));
}

// Adds one row's quantities r (colour residuals) and w (weights) of an
// opaque band to its running sums.
PVRTC_AVX2 inline void AddOpaqueRow(Running& q1, Running& q2, __m256i& m1Own, __m256i& m1Below, __m256i r, __m256i w,
                                    int k)
{
    const __m256i firstQuantity = _mm256_setr_epi16(1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0);
    const __m256i secondQuantity = _mm256_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0);
    AddRow(q1, r, k);
    AddRow(q2, _mm256_mullo_epi16(r, w), k);
    // m1: w, w^2 (lanes of quantities 0 and 1).
    const __m256i both = _mm256_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    const __m256i ws = _mm256_and_si256(w, both);
    const __m256i m = _mm256_mullo_epi16(ws, _mm256_or_si256(_mm256_and_si256(ws, secondQuantity), firstQuantity));
    AddSquared(m1Own, m1Below, m, k);
}

PVRTC_AVX2 void ProjectBand(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                            std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        Running q1 = {_mm256_setzero_si256(), _mm256_setzero_si256()}, q2 = q1;
        __m256i m1Own = _mm256_setzero_si256(), m1Below = _mm256_setzero_si256();
        const std::size_t lane = static_cast<std::size_t>(HW_LANES) * 4 * g;
        __m256i r, w;
        ProjectRow<3>(first + lane, second + lane, pixels[3] + 16 * g, entries[3] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 3);
        ProjectRow<2>(first + lane, second + lane, pixels[2] + 16 * g, entries[2] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 2);
        ProjectRow<1>(first + lane, second + lane, pixels[1] + 16 * g, entries[1] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 1);
        ProjectRow<0>(first + lane, second + lane, pixels[0] + 16 * g, entries[0] + 4 * g, r, w);
        AddOpaqueRow(q1, q2, m1Own, m1Below, r, w, 0);
        Finish(q1, own[g].q1, below[g].q1);
        Finish(q2, own[g].q2, below[g].q2);
        Store256(own[g].m1, _mm256_add_epi16(Load256(own[g].m1), m1Own));
        Store256(below[g].m1, m1Below);
    }
}

}  // namespace

void SetBands(FastEncodeKernels& set)
{
    set.band[0][0] = Band<false, false>;
    set.band[0][1] = Band<false, true>;
    set.band[1][0] = Band<true, false>;
    set.band[1][1] = Band<true, true>;
    set.projectBand = ProjectBand;
}

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
