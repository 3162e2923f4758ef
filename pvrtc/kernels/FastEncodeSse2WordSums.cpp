// The fast encoder's word sums in SSE2 (FastEncodeKernels.h: words): 16-bit
// multiply-adds of each pair of pixels' lanes by their bilinear weights;
// and the moves of the words' colours from them (moves), in doubles.

#include "pvrtc/kernels/FastEncodeMoveLanes.h"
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

// Two doubles of each half of x's dwords: [0] lanes 0 and 1, [1] lanes 2 and 3.
struct Pairs {
    __m128d half[2];
    explicit Pairs(__m128i x) : half{_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(_mm_unpackhi_epi64(x, x))} {}
};

// n / det rounded towards zero and clamped to +-MOVE_LIMIT, for 4 words.
inline __m128i Quotients(const __m128d n[2], const __m128d det[2])
{
    const __m128d limit = _mm_set1_pd(MOVE_LIMIT);
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
        const __m128d x = _mm_div_pd(n[h], det[h]);
        q[h] = _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(x, limit), _mm_sub_pd(_mm_setzero_pd(), limit)));
    }
    return _mm_unpacklo_epi64(q[0], q[1]);
}

// The moves of 4 words in doubles, 2 words a register, exact where the sums
// are as small as a word's pixels make them: with uu and vv below 2^21
// (det below 2^42) and uv, u and v below 2^26 in size, every product and
// difference is an integer below 2^53 and so exact, and the quotient,
// rounded once, rounds towards zero as n / det does: a quotient below
// MOVE_LIMIT (2^12) lies at least 1 / det, more than half a unit in the
// last place, from the next integer away from zero. Elsewhere the words
// take the integer moves.
template <int Bpp, bool Translucent>
void Moves(const FitRow* sums, int count, FitMoves* moves)
{
    const double scale = Bpp == 0 ? 1 << 10 : 1 << 11;
    constexpr int SETS = Translucent ? 2 : 1;
    int n = 0;
    for (; n + 4 <= count; n += 4) {
        const FitRow* s = sums + n;
        const FastMoveLanes::Lanes lanes = FastMoveLanes::Load<Translucent>(s);
        if (!lanes.exact) {
            for (int k = 0; k < 4; ++k) WordMoves(s[k], Bpp, Translucent, moves[n + k]);
            continue;
        }
        __m128i a[4], b[4];
        a[3] = b[3] = _mm_setzero_si128();
        for (int set = 0; set < SETS; ++set) {
            const Pairs du(lanes.uu[set]), duv(lanes.uv[set]), dv(lanes.vv[set]);
            __m128d det[2];
            for (int h = 0; h < 2; ++h) {
                det[h] = _mm_sub_pd(_mm_mul_pd(du.half[h], dv.half[h]), _mm_mul_pd(duv.half[h], duv.half[h]));
            }
            for (int c = set == 0 ? 0 : 3; c < (set == 0 ? 3 : 4); ++c) {
                const Pairs pu(lanes.u[c]), pv(lanes.v[c]);
                __m128d na[2], nb[2];
                for (int h = 0; h < 2; ++h) {
                    const __m128d sc = _mm_set1_pd(scale);
                    na[h] = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(dv.half[h], pu.half[h]), _mm_mul_pd(duv.half[h], pv.half[h])), sc);
                    nb[h] = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(du.half[h], pv.half[h]), _mm_mul_pd(duv.half[h], pu.half[h])), sc);
                }
                a[c] = Quotients(na, det);
                b[c] = Quotients(nb, det);
            }
        }
        FastMoveLanes::Transpose(a);
        FastMoveLanes::Transpose(b);
        for (int k = 0; k < 4; ++k) {
            Store128(moves[n + k].a, a[k]);
            Store128(moves[n + k].b, b[k]);
        }
    }
    for (; n < count; ++n) WordMoves(sums[n], Bpp, Translucent, moves[n]);
}

}  // namespace

void SetWordSums(FastEncodeKernels& set)
{
    set.moves[0][0] = Moves<0, false>;
    set.moves[0][1] = Moves<0, true>;
    set.moves[1][0] = Moves<1, false>;
    set.moves[1][1] = Moves<1, true>;
    set.words[0][0] = Words<4, false>;
    set.words[0][1] = Words<4, true>;
    set.words[1][0] = Words<8, false>;
    set.words[1][1] = Words<8, true>;
}

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
