#pragma once

// Internal to the fast encoder's SSE2 and AVX2 sets: the sums of the refit's
// moves (FastEncodeKernels.h: moves) of 4 words put into lanes, lane k word
// k, as both sets' Moves take them before they solve in doubles.

#include "pvrtc/kernels/FastEncodeKernels.h"
#include "pvrtc/kernels/Sse2Parts.h"

#if defined(__SSE2__)

namespace Ostrel {
namespace Internal {
namespace FastMoveLanes {

// The 4 x 4 dwords of x transposed.
inline void Transpose(__m128i x[4])
{
    const __m128i a = _mm_unpacklo_epi32(x[0], x[1]), b = _mm_unpackhi_epi32(x[0], x[1]);
    const __m128i c = _mm_unpacklo_epi32(x[2], x[3]), d = _mm_unpackhi_epi32(x[2], x[3]);
    x[0] = _mm_unpacklo_epi64(a, c);
    x[1] = _mm_unpackhi_epi64(a, c);
    x[2] = _mm_unpacklo_epi64(b, d);
    x[3] = _mm_unpackhi_epi64(b, d);
}

// The lanes of x outside (-limit, limit), as a mask of lanes.
inline __m128i Outside(__m128i x, int limit)
{
    return _mm_or_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32(limit - 1)), _mm_cmplt_epi32(x, _mm_set1_epi32(1 - limit)));
}

// Four words' sums: u and v of each channel, and each set's (colour, then
// alpha where translucent) uu, uv and vv with the ridge added to uu and vv.
// exact: whether every lane is small enough for the moves in doubles to be
// exact (uu and vv below 2^21, uv, u and v below 2^26 in size).
struct Lanes {
    __m128i u[4], v[4];
    __m128i uu[2], uv[2], vv[2];
    bool exact;
};

template <bool Translucent>
inline Lanes Load(const FitRow* s)
{
    constexpr int SETS = Translucent ? 2 : 1;
    Lanes lanes;
    __m128i m[4], m2[4];
    for (int k = 0; k < 4; ++k) {
        lanes.u[k] = Sse2::Load128(s[k].u);
        lanes.v[k] = Sse2::Load128(s[k].v);
        m[k] = Sse2::Load128(s[k].m);
        m2[k] = Sse2::Load128(s[k].m + 4);
    }
    Transpose(lanes.u);
    Transpose(lanes.v);
    Transpose(m);
    Transpose(m2);
    const __m128i moments[2][3] = {{m[0], m[1], m[2]}, {m[3], m2[0], m2[1]}};
    __m128i outside = _mm_setzero_si128();
    for (int set = 0; set < SETS; ++set) {
        const __m128i ridge =
            _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(moments[set][0], moments[set][2]), 10), _mm_set1_epi32(1));
        lanes.uu[set] = _mm_add_epi32(moments[set][0], ridge);
        lanes.uv[set] = moments[set][1];
        lanes.vv[set] = _mm_add_epi32(moments[set][2], ridge);
        outside = _mm_or_si128(outside, _mm_or_si128(Outside(lanes.uu[set], 1 << 21), Outside(lanes.vv[set], 1 << 21)));
        outside = _mm_or_si128(outside, Outside(lanes.uv[set], 1 << 26));
    }
    for (int c = 0; c < (Translucent ? 4 : 3); ++c) {
        outside = _mm_or_si128(outside, _mm_or_si128(Outside(lanes.u[c], 1 << 26), Outside(lanes.v[c], 1 << 26)));
    }
    lanes.exact = _mm_movemask_epi8(outside) == 0;
    return lanes;
}

}  // namespace FastMoveLanes
}  // namespace Internal
}  // namespace Ostrel

#endif
