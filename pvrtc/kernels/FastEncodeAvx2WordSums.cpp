// The fast encoder's word sums in AVX2 (FastEncodeKernels.h: words): one
// 16-bit multiply-add of each group's lanes by the bilinear weights of its
// pixels, the pair halves added; and the moves of the words' colours from
// them (moves), 4 words a register in doubles.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"
#include "pvrtc/kernels/FastEncodeMoveLanes.h"

#ifdef PVRTC_FAST_AVX2

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

// Bilinear weights of the 4 pixels of a group at `offset` columns from a
// word's colour column, or their squares: w[j] for pixel j.
inline void GroupWeights(int bw, int offset, bool squared, short w[4])
{
    for (int j = 0; j < 4; ++j) {
        const int d = offset + j;
        const int f = bw - (d < 0 ? -d : d);
        w[j] = static_cast<short>(f <= 0 ? 0 : squared ? f * f : f);
    }
}

// The weights in the lanes of q1, q2 and m1 (lane 8k + 2i + j: pixel 2k + j).
PVRTC_AVX2 inline __m256i Lanes16(const short w[4])
{
    return _mm256_setr_epi16(w[0], w[1], w[0], w[1], w[0], w[1], w[0], w[1], w[2], w[3], w[2], w[3], w[2], w[3], w[2],
                             w[3]);
}

// In the lanes of m2 (lane 4k + 2i + j: pixel 2k + j).
PVRTC_AVX2 inline __m128i Lanes8(const short w[4])
{
    return _mm_setr_epi16(w[0], w[1], w[0], w[1], w[2], w[3], w[2], w[3]);
}

template <int Bw, bool Translucent>
PVRTC_AVX2 void Words(const ColumnGroup* columns, const ColumnGroup* moments, int first, int step, int count,
                      FitRow* sums)
{
    // A word's reach starts in the group 4 columns before its first column:
    // 3 groups at 4 bpp, 4 at 2 bpp.
    constexpr int GROUPS = Bw == 4 ? 3 : 4;
    __m256i linear[GROUPS], squared[GROUPS];
    __m128i squared8[GROUPS];
    for (int k = 0; k < GROUPS; ++k) {
        const int offset = 4 * k - 4 - Bw / 2;  // of the group's first column from the colour column
        short w[4], w2[4];
        GroupWeights(Bw, offset, false, w);
        GroupWeights(Bw, offset, true, w2);
        linear[k] = Lanes16(w);
        squared[k] = Lanes16(w2);
        squared8[k] = Lanes8(w2);
    }
    constexpr int F2 = Bw == 4 ? 44 * 44 : 344 * 44;
    for (int n = 0; n < count; ++n) {
        const int word = first + n * step;
        const ColumnGroup* g = columns + (Bw * word) / 4 - 1;
        const ColumnGroup* gm = moments + (Bw * word) / 4 - 1;
        __m256i s1 = _mm256_setzero_si256(), s2 = _mm256_setzero_si256(), m1 = _mm256_setzero_si256();
        __m128i m2 = _mm_setzero_si128();
        for (int k = 0; k < GROUPS; ++k) {
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(Load256(g[k].q1), linear[k]));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(Load256(g[k].q2), linear[k]));
            m1 = _mm256_add_epi32(m1, _mm256_madd_epi16(Load256(gm[k].m1), squared[k]));
            if (Translucent) m2 = _mm_add_epi32(m2, _mm_madd_epi16(Load128(gm[k].m2), squared8[k]));
        }
        const __m128i a = _mm_add_epi32(_mm256_castsi256_si128(s1), _mm256_extracti128_si256(s1, 1));
        const __m128i b = _mm_add_epi32(_mm256_castsi256_si128(s2), _mm256_extracti128_si256(s2, 1));
        const __m128i m = _mm_add_epi32(_mm256_castsi256_si128(m1), _mm256_extracti128_si256(m1, 1));
        FitRow& out = sums[n];
        // Colours u = 8 s1 - s2, v = s2; alpha u = s1, v = s2 (opaque: 0).
        const __m128i u = _mm_sub_epi32(_mm_slli_epi32(a, 3), b);
        Store128(out.u, _mm_blend_epi16(u, Translucent ? a : _mm_setzero_si128(), 0xC0));
        Store128(out.v, Translucent ? b : _mm_blend_epi16(b, _mm_setzero_si128(), 0xC0));
        alignas(16) std::int32_t q[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(q), m);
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

// n / det rounded towards zero and clamped to +-MOVE_LIMIT.
PVRTC_AVX2 inline __m128i Quotients(__m256d n, __m256d det)
{
    const __m256d limit = _mm256_set1_pd(MOVE_LIMIT);
    const __m256d x = _mm256_div_pd(n, det);
    return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(x, limit), _mm256_sub_pd(_mm256_setzero_pd(), limit)));
}

// The moves of 4 words at a time in doubles, exact as the SSE2 set's (its
// Moves says why); words whose sums are too large for that take the
// integer moves.
template <int Bpp, bool Translucent>
PVRTC_AVX2 void Moves(const FitRow* sums, int count, FitMoves* moves)
{
    const __m256d scale = _mm256_set1_pd(Bpp == 0 ? 1 << 10 : 1 << 11);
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
            const __m256d du = _mm256_cvtepi32_pd(lanes.uu[set]), duv = _mm256_cvtepi32_pd(lanes.uv[set]);
            const __m256d dv = _mm256_cvtepi32_pd(lanes.vv[set]);
            const __m256d det = _mm256_sub_pd(_mm256_mul_pd(du, dv), _mm256_mul_pd(duv, duv));
            for (int c = set == 0 ? 0 : 3; c < (set == 0 ? 3 : 4); ++c) {
                const __m256d pu = _mm256_cvtepi32_pd(lanes.u[c]), pv = _mm256_cvtepi32_pd(lanes.v[c]);
                const __m256d na = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(dv, pu), _mm256_mul_pd(duv, pv)), scale);
                const __m256d nb = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(du, pv), _mm256_mul_pd(duv, pu)), scale);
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

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
