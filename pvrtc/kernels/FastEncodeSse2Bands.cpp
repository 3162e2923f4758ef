// The fast encoder's band sums in SSE2 (FastEncodeKernels.h: band and
// projectBand): a group's 4 pixels put into the column-sum lanes by a dword
// shuffle and a byte interleave, widened against 0; the rows weighed by
// running sums as in the AVX2 set, each row's code unrolled; the first band
// takes a group's colours apart once for its 4 rows (GroupColors).

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

#if defined(__SSE2__)

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

namespace {

// A group's 4 pixels (16 bytes, or 4 weight entries) in the column-sum
// lanes, widened to 16 bits: out[k] lane 2c + j from byte c of pixel 2k + j.
inline void Pairs(__m128i bytes, __m128i out[2])
{
    const __m128i s = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0));  // pixels 0, 2, 1, 3
    const __m128i u = _mm_unpacklo_epi8(s, _mm_srli_si128(s, 8));
    out[0] = _mm_unpacklo_epi8(u, _mm_setzero_si128());
    out[1] = _mm_unpackhi_epi8(u, _mm_setzero_si128());
}

// A band's running sums of one quantity, each pair of pixels in a vector:
// sum the sum of the rows so far (from the last), below the sum of sum over
// rows 3, 2, 1.
struct Running {
    __m128i sum[2];
    __m128i below[2];

    template <int K>
    void Add(int h, __m128i q)
    {
        if (K == 3) {
            sum[h] = below[h] = q;
            return;
        }
        sum[h] = _mm_add_epi16(sum[h], q);
        if (K > 0) below[h] = _mm_add_epi16(below[h], sum[h]);
    }

    // 4 (Q0 + .. + Q3) - (Q1 + 2 Q2 + 3 Q3) = 4 Q0 + 3 Q1 + 2 Q2 + Q3.
    void Finish(std::int16_t* own, std::int16_t* belowOut) const
    {
        for (int h = 0; h < 2; ++h) {
            const __m128i mine = _mm_sub_epi16(_mm_slli_epi16(sum[h], 2), below[h]);
            Store128(own + 8 * h, _mm_add_epi16(Load128(own + 8 * h), mine));
            Store128(belowOut + 8 * h, below[h]);
        }
    }
};

// The sums of squared weights of a band: 16, 9, 4, 1 (own) and 0, 1, 4, 9
// (below) for rows 0 to 3.
struct Squares {
    __m128i own[2];
    __m128i below[2];

    template <int K>
    void Add(int h, __m128i q)
    {
        const __m128i q4 = _mm_slli_epi16(q, 2);
        const __m128i q9 = _mm_add_epi16(_mm_slli_epi16(q, 3), q);
        if (K == 3) {
            own[h] = q;
            below[h] = q9;
        } else if (K == 2) {
            own[h] = _mm_add_epi16(own[h], q4);
            below[h] = _mm_add_epi16(below[h], q4);
        } else if (K == 1) {
            own[h] = _mm_add_epi16(own[h], q9);
            below[h] = _mm_add_epi16(below[h], q);
        } else {
            own[h] = _mm_add_epi16(own[h], _mm_slli_epi16(q, 4));
        }
    }

    void Finish(std::int16_t* ownOut, std::int16_t* belowOut, int vectors) const
    {
        for (int h = 0; h < vectors; ++h) {
            Store128(ownOut + 8 * h, _mm_add_epi16(Load128(ownOut + 8 * h), own[h]));
            Store128(belowOut + 8 * h, below[h]);
        }
    }
};

// The running sums of a band's quantities.
struct BandSums {
    Running q1, q2;
    Squares m1, m2;

    // One opaque row's quantities of pair h: r the colour residuals (alpha
    // lanes 0), w the pair's weights (w of both pixels in every dword).
    template <int K, bool Moments = true>
    void AddOpaque(int h, __m128i r, __m128i w)
    {
        q1.Add<K>(h, r);
        q2.Add<K>(h, _mm_mullo_epi16(r, w));
        if (!Moments) return;
        // m1: w, w^2, 0, 0.
        const __m128i factors =
            _mm_or_si128(_mm_and_si128(w, DwordMask(0, -1, 0, 0)), _mm_setr_epi32(0x10001, 0, 0, 0));
        m1.Add<K>(h, _mm_mullo_epi16(w, factors));
    }

    // One translucent row of targets t, decoded pixels d and entries e
    // (16 bytes each).
    template <int K, bool Moments>
    void AddTranslucent(__m128i t, __m128i d, __m128i entry)
    {
        const __m128i noAlpha = DwordMask(-1, -1, -1, 0);
        const __m128i alpha = DwordMask(0, 0, 0, -1);
        const __m128i ones = _mm_set1_epi16(1);
        __m128i tp[2], dp[2], ep[2];
        Pairs(t, tp);
        Pairs(d, dp);
        Pairs(entry, ep);
        // o: the pixel's colour counts (not punched through, alpha 64 or more).
        const __m128i zero = _mm_setzero_si128();
        const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(entry, 16), zero),
                                              _mm_cmpeq_epi32(_mm_srli_epi32(t, 30), zero));
        const __m128i counts = _mm_packs_epi32(_mm_xor_si128(excluded, _mm_set1_epi32(-1)), zero);
        for (int h = 0; h < 2; ++h) {
            const __m128i o = h == 0 ? _mm_shuffle_epi32(counts, 0x00) : _mm_shuffle_epi32(counts, 0x55);
            const __m128i e = ep[h];
            const __m128i r = _mm_sub_epi16(tp[h], dp[h]);
            const __m128i oOrAlpha = _mm_or_si128(o, alpha);
            // q1: o r for colours, (8 - wa) r for alpha; q2: o w r, wa r.
            const __m128i e2 = _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 2, 2, 2));
            const __m128i f1 = _mm_or_si128(_mm_and_si128(_mm_and_si128(o, ones), noAlpha), _mm_and_si128(e2, alpha));
            const __m128i f2 = _mm_and_si128(_mm_shuffle_epi32(e, _MM_SHUFFLE(3, 1, 1, 1)), oOrAlpha);
            q1.Add<K>(h, _mm_mullo_epi16(r, f1));
            q2.Add<K>(h, _mm_mullo_epi16(r, f2));
            if (!Moments) continue;
            // m1: o, o w, o w^2, (8 - wa)^2 as (o, o w, o w, e2) (1, 1, w, e2).
            const __m128i wwwe2 = _mm_shuffle_epi32(e, _MM_SHUFFLE(2, 1, 1, 1));
            const __m128i a = Select(DwordMask(-1, 0, 0, 0), _mm_and_si128(wwwe2, oOrAlpha), _mm_and_si128(o, ones));
            const __m128i b = Select(DwordMask(-1, -1, 0, 0), wwwe2, ones);
            m1.Add<K>(h, _mm_mullo_epi16(a, b));
        }
        if (!Moments) return;
        // m2 (both pairs in one vector): e2 wa, wa^2.
        const __m128i m2a = _mm_unpackhi_epi64(ep[0], ep[1]);  // e2, wa of pair 0, then of pair 1
        const __m128i m2b = _mm_shuffle_epi32(m2a, _MM_SHUFFLE(3, 3, 1, 1));
        m2.Add<K>(0, _mm_mullo_epi16(m2a, m2b));
    }

    void Finish(ColumnGroup& own, ColumnGroup& below, bool translucent, bool moments = true) const
    {
        q1.Finish(own.q1, below.q1);
        q2.Finish(own.q2, below.q2);
        if (!moments) return;
        m1.Finish(own.m1, below.m1, 2);
        if (translucent) m2.Finish(own.m2, below.m2, 1);
    }
};

template <int K, bool Translucent, bool Moments>
inline void BandRow(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
                    const std::uint32_t* const entries[4], int g, BandSums& sums)
{
    const __m128i t = Load128(pixels[K] + 16 * g);
    const __m128i d = Load128(decoded[K] + 16 * g);
    const __m128i entry = Load128(entries[K] + 4 * g);
    if (Translucent) {
        sums.AddTranslucent<K, Moments>(t, d, entry);
        return;
    }
    __m128i tp[2], dp[2];
    Pairs(t, tp);
    Pairs(d, dp);
    // The weights w (byte 1 of each entry) of pixels 0, 1 | 2, 3.
    const __m128i w32 = _mm_srli_epi32(_mm_and_si128(entry, _mm_set1_epi32(0xFF00)), 8);
    const __m128i w = _mm_packs_epi32(w32, w32);
    const __m128i noAlpha = DwordMask(-1, -1, -1, 0);
    sums.AddOpaque<K, Moments>(0, _mm_and_si128(_mm_sub_epi16(tp[0], dp[0]), noAlpha), _mm_shuffle_epi32(w, 0x00));
    sums.AddOpaque<K, Moments>(1, _mm_and_si128(_mm_sub_epi16(tp[1], dp[1]), noAlpha), _mm_shuffle_epi32(w, 0x55));
}

template <bool Translucent, bool Moments>
void Band(const unsigned char* const pixels[4], const unsigned char* const decoded[4],
          const std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        BandSums sums{};
        BandRow<3, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<2, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<1, Translucent, Moments>(pixels, decoded, entries, g, sums);
        BandRow<0, Translucent, Moments>(pixels, decoded, entries, g, sums);
        sums.Finish(own[g], below[g], Translucent, Moments);
    }
}

// The first band of opaque 4 bpp words. A group's colours are taken apart
// once for its 4 rows: A and B of the colour channels of pixels 0, 1 and
// 2, 3 (16-bit lanes 4 a pixel, alpha 0) of the upscaled row of word row y
// (f) and the difference of word row y + 1's (d), so that row K mixes them
// as 4 f + K d. Each row's codes are chosen by projection, their entries
// written, and the pixels decoded at them as A8 + ((B8 - A8) w >> 3)
// (exactly (A8 (8 - w) + B8 w) >> 3, as 8 A8 is a multiple of 8).
struct GroupColors {
    __m128i f[4];  // A of pixels 0, 1; A of 2, 3; B of 0, 1; B of 2, 3
    __m128i d[4];

    GroupColors(const std::uint16_t* first, const std::uint16_t* second)
    {
        const __m128i colorA = _mm_setr_epi16(1, 0, 1, 0, 1, 0, 0, 0);
        const __m128i colorB = _mm_setr_epi16(0, 1, 0, 1, 0, 1, 0, 0);
        for (int h = 0; h < 2; ++h) {
            const __m128i f0 = Load128(first + 2 * h * HW_LANES), f1 = Load128(first + (2 * h + 1) * HW_LANES);
            const __m128i s0 = Load128(second + 2 * h * HW_LANES), s1 = Load128(second + (2 * h + 1) * HW_LANES);
            f[h] = _mm_packs_epi32(_mm_madd_epi16(f0, colorA), _mm_madd_epi16(f1, colorA));
            f[2 + h] = _mm_packs_epi32(_mm_madd_epi16(f0, colorB), _mm_madd_epi16(f1, colorB));
            d[h] = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(s0, colorA), _mm_madd_epi16(s1, colorA)), f[h]);
            d[2 + h] = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(s0, colorB), _mm_madd_epi16(s1, colorB)), f[2 + h]);
        }
        for (int k = 0; k < 4; ++k) f[k] = _mm_slli_epi16(f[k], 2);
    }
};

template <int K>
inline void ProjectRow(const GroupColors& colors, const unsigned char* pixels, std::uint32_t* entries,
                       BandSums& sums)
{
    // A8 and B8 of row K: v = 4 f + K d, then (v >> 1) + (v >> 6).
    __m128i eight[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i kd = K == 0 ? _mm_setzero_si128()
                           : K == 1 ? colors.d[k]
                           : K == 2 ? _mm_slli_epi16(colors.d[k], 1)
                                    : _mm_add_epi16(colors.d[k], _mm_slli_epi16(colors.d[k], 1));
        const __m128i v = _mm_add_epi16(colors.f[k], kd);
        eight[k] = _mm_add_epi16(_mm_srli_epi16(v, 1), _mm_srli_epi16(v, 6));
    }
    const __m128i t = _mm_and_si128(Load128(pixels), _mm_set1_epi32(0x00FFFFFF));
    const __m128i target[2] = {Widened(t, 0), Widened(t, 1)};
    const __m128i difference[2] = {_mm_sub_epi16(eight[2], eight[0]), _mm_sub_epi16(eight[3], eight[1])};
    const __m128i dot = _mm_slli_epi32(PixelSums(_mm_madd_epi16(_mm_sub_epi16(target[0], eight[0]), difference[0]),
                                                 _mm_madd_epi16(_mm_sub_epi16(target[1], eight[1]), difference[1])),
                                       4);
    const __m128i length =
        PixelSums(_mm_madd_epi16(difference[0], difference[0]), _mm_madd_epi16(difference[1], difference[1]));
    const __m128i w = Thresholds::Of(dot, length).Weights();
    // Entries (8 - w, w, 8 - w, w): with v = w (1 + 2^16), 8 (1 + 2^16) - v + 2^8 v.
    const __m128i v = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    Store128(entries, _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(0x00080008), v), _mm_slli_epi32(v, 8)));
    // w of pixels 0 to 3 in 16-bit lanes 0 to 3, then each in its pixel's 4 lanes.
    const __m128i w16 = _mm_packs_epi32(w, w);
    const __m128i twice = _mm_unpacklo_epi16(w16, w16);
    const __m128i spread[2] = {_mm_unpacklo_epi32(twice, twice), _mm_unpackhi_epi32(twice, twice)};
    for (int h = 0; h < 2; ++h) {
        const __m128i decoded =
            _mm_add_epi16(eight[h], _mm_srai_epi16(_mm_mullo_epi16(difference[h], spread[h]), 3));
        // Residuals of pixels 2h, 2h + 1 into the column-sum lanes.
        const __m128i r = _mm_sub_epi16(target[h], decoded);
        const __m128i rp = _mm_unpacklo_epi16(r, _mm_unpackhi_epi64(r, r));
        sums.AddOpaque<K>(h, rp, h == 0 ? _mm_shuffle_epi32(w16, 0x00) : _mm_shuffle_epi32(w16, 0x55));
    }
}

void ProjectBand(const std::uint16_t* first, const std::uint16_t* second, const unsigned char* const pixels[4],
                 std::uint32_t* const entries[4], int count, ColumnGroup* own, ColumnGroup* below)
{
    for (int g = 0; g < count; ++g) {
        BandSums sums{};
        const std::size_t lane = static_cast<std::size_t>(HW_LANES) * 4 * g;
        const GroupColors colors(first + lane, second + lane);
        ProjectRow<3>(colors, pixels[3] + 16 * g, entries[3] + 4 * g, sums);
        ProjectRow<2>(colors, pixels[2] + 16 * g, entries[2] + 4 * g, sums);
        ProjectRow<1>(colors, pixels[1] + 16 * g, entries[1] + 4 * g, sums);
        ProjectRow<0>(colors, pixels[0] + 16 * g, entries[0] + 4 * g, sums);
        sums.Finish(own[g], below[g], false);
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

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
