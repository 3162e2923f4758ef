// The fast encoder's block statistics in SSE2 (FastEncodeKernels.h: stats):
// each word's channels gathered by interleaves, summed by byte differences
// against 0, multiplied by 16-bit multiply-adds.

#include "pvrtc/kernels/FastEncodeSse2Parts.h"

#if defined(__SSE2__)

#include <cstring>

namespace Ostrel {
namespace Internal {
namespace FastSse2 {

namespace {

// The sums and cross products of 16 pixels in 4 rows of 4 (16 bytes each),
// added to sum[4] and cross[6].
inline void AddStats(const __m128i rows[4], __m128i& sums, __m128i& cross0123, __m128i& cross45)
{
    // Channel c of all 16 pixels in channel[c], by three rounds of interleaves.
    const __m128i a = _mm_unpacklo_epi8(rows[0], rows[1]), b = _mm_unpackhi_epi8(rows[0], rows[1]);
    const __m128i c = _mm_unpacklo_epi8(rows[2], rows[3]), d = _mm_unpackhi_epi8(rows[2], rows[3]);
    const __m128i p0 = _mm_unpacklo_epi16(a, c), p1 = _mm_unpackhi_epi16(a, c);  // dword c: channel c
    const __m128i p2 = _mm_unpacklo_epi16(b, d), p3 = _mm_unpackhi_epi16(b, d);
    const __m128i i01 = _mm_unpacklo_epi32(p0, p1), j01 = _mm_unpackhi_epi32(p0, p1);
    const __m128i i23 = _mm_unpacklo_epi32(p2, p3), j23 = _mm_unpackhi_epi32(p2, p3);
    const __m128i channel[4] = {_mm_unpacklo_epi64(i01, i23), _mm_unpackhi_epi64(i01, i23),
                                _mm_unpacklo_epi64(j01, j23), _mm_unpackhi_epi64(j01, j23)};
    const __m128i zero = _mm_setzero_si128();
    __m128i low[4], high[4], sad[4];
    for (int k = 0; k < 4; ++k) {
        sad[k] = _mm_sad_epu8(channel[k], zero);
        low[k] = _mm_unpacklo_epi8(channel[k], zero);
        high[k] = _mm_unpackhi_epi8(channel[k], zero);
    }
    const auto product = [&](int x, int y) {
        return _mm_add_epi32(_mm_madd_epi16(low[x], low[y]), _mm_madd_epi16(high[x], high[y]));
    };
    // Each sad holds two 64-bit halves: sums of channels 0, 1 | 2, 3 as dwords 0, 2.
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(sad[0], sad[1]), _mm_unpackhi_epi32(sad[0], sad[1]));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(sad[2], sad[3]), _mm_unpackhi_epi32(sad[2], sad[3]));
    sums = _mm_add_epi32(sums, _mm_unpacklo_epi64(s01, s23));
    cross0123 = _mm_add_epi32(cross0123, SumsOfFour(product(0, 1), product(0, 2), product(0, 3), product(1, 2)));
    cross45 = _mm_add_epi32(cross45, SumsOfFour(product(1, 3), product(2, 3), zero, zero));
}

template <int Bw>
void Stats(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats)
{
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = pixels + 4 * Bw * i;
        __m128i low = _mm_set1_epi8(-1), high = _mm_setzero_si128();
        __m128i sums = _mm_setzero_si128(), cross0123 = sums, cross45 = sums;
        // 8 pixels a row at 2 bpp: two halves of 4.
        for (int h = 0; h < Bw / 4; ++h) {
            __m128i rows[4];
            for (int r = 0; r < 4; ++r) {
                rows[r] = Load128(p + r * stride + 16 * h);
                low = _mm_min_epu8(low, rows[r]);
                high = _mm_max_epu8(high, rows[r]);
            }
            AddStats(rows, sums, cross0123, cross45);
        }
        BlockStats& s = stats[i];
        alignas(16) std::int32_t values[12];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 4), cross0123);
        _mm_store_si128(reinterpret_cast<__m128i*>(values + 8), cross45);
        std::memcpy(s.sum, values, sizeof s.sum);
        std::memcpy(s.cross, values + 4, sizeof s.cross);
        const int lows = _mm_cvtsi128_si32(Sse2::MinimumOfPixels(low));
        const int highs = _mm_cvtsi128_si32(Sse2::MaximumOfPixels(high));
        std::memcpy(s.minimum, &lows, 4);
        std::memcpy(s.maximum, &highs, 4);
    }
}

}  // namespace

void SetStats(FastEncodeKernels& set)
{
    set.stats[0] = Stats<4>;
    set.stats[1] = Stats<8>;
}

}  // namespace FastSse2
}  // namespace Internal
}  // namespace Ostrel

#endif
