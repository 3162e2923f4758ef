// The fast encoder's word sums in SSE2 (FastEncodeKernels.h: words): 16-bit
// multiply-adds of each pair of pixels' lanes by their bilinear weights.

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

#if defined(__SSE2__)

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

namespace {

// Bilinear weights of the 4 pixels of a group at `offset` columns from a
// word's colour column, or their squares, in the lanes of each pair:
// pairs[k] lanes 2i + j for pixel 2k + j.
inline void GroupWeights(int bw, int offset, bool squared, __m128i pairs[2])
{
    short w[4];
    for (int j = 0; j < 4; ++j) {
        const int d = offset + j;
        const int f = bw - (d < 0 ? -d : d);
        w[j] = static_cast<short>(f <= 0 ? 0 : squared ? f * f : f);
    }
    pairs[0] = _mm_setr_epi16(w[0], w[1], w[0], w[1], w[0], w[1], w[0], w[1]);
    pairs[1] = _mm_setr_epi16(w[2], w[3], w[2], w[3], w[2], w[3], w[2], w[3]);
}

template <int Bw, bool Translucent>
void Words(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count, FitRow* sums)
{
    // A word's reach starts in the group 4 columns before its first column:
    // 3 groups at 4 bpp, 4 at 2 bpp.
    constexpr int GROUPS = Bw == 4 ? 3 : 4;
    __m128i linear[GROUPS][2], squared[GROUPS][2], squared8[GROUPS];
    for (int k = 0; k < GROUPS; ++k) {
        const int offset = 4 * k - 4 - Bw / 2;  // of the group's first column from the colour column
        GroupWeights(Bw, offset, false, linear[k]);
        GroupWeights(Bw, offset, true, squared[k]);
        // In the lanes of m2 (lane 4k + 2i + j: pixel 2k + j).
        squared8[k] = _mm_unpacklo_epi64(squared[k][0], squared[k][1]);
    }
    const __m128i alpha = DwordMask(0, 0, 0, -1);
    constexpr int F2 = Bw == 4 ? 44 * 44 : 344 * 44;
    for (int n = 0; n < count; ++n) {
        const int word = first + n * step;
        const ColumnGroup* g = columns + (Bw * word) / 4 - 1;
        const ColumnGroup* gm = moments + (Bw * word) / 4 - 1;
        __m128i s1 = _mm_setzero_si128(), s2 = s1, m1 = s1, m2 = s1;
        for (int k = 0; k < GROUPS; ++k) {
            for (int h = 0; h < 2; ++h) {
                s1 = _mm_add_epi32(s1, _mm_madd_epi16(Load128(g[k].q1 + 8 * h), linear[k][h]));
                s2 = _mm_add_epi32(s2, _mm_madd_epi16(Load128(g[k].q2 + 8 * h), linear[k][h]));
                m1 = _mm_add_epi32(m1, _mm_madd_epi16(Load128(gm[k].m1 + 8 * h), squared[k][h]));
            }
            if (Translucent) m2 = _mm_add_epi32(m2, _mm_madd_epi16(Load128(gm[k].m2), squared8[k]));
        }
        FitRow& out = sums[n];
        // Colours u = 8 s1 - s2, v = s2; alpha u = s1, v = s2 (opaque: 0).
        const __m128i u = _mm_sub_epi32(_mm_slli_epi32(s1, 3), s2);
        Store128(out.u, Translucent ? Select(alpha, u, s1) : _mm_andnot_si128(alpha, u));
        Store128(out.v, Translucent ? s2 : _mm_andnot_si128(alpha, s2));
        alignas(16) std::int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), m1);
        if (Translucent) {
            alignas(16) std::int32_t r[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(r), m2);
            SetColourMoments(out, q[0], q[1], q[2]);
            out.m[3] = q[3];
            out.m[4] = r[0] + r[2];
            out.m[5] = r[1] + r[3];
        } else {
            SetColourMoments(out, F2, q[0], q[1]);
            out.m[3] = out.m[4] = out.m[5] = 0;
        }
        out.unused[0] = out.unused[1] = 0;
    }
}

}  // namespace

void SetWordSums(FastEncodeKernels& set)
{
    set.words[0][0] = Words<4, false>;
    set.words[0][1] = Words<4, true>;
    set.words[1][0] = Words<8, false>;
    set.words[1][1] = Words<8, true>;
}

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
