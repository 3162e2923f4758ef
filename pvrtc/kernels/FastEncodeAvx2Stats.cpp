// The fast encoder's block statistics in AVX2 (FastEncodeKernels.h:
// stats): each word's channels gathered into 16 bytes (4 bpp; 32 at 2 bpp),
// summed by byte differences against 0, multiplied by 16-bit multiply-adds.

#include "pvrtc/kernels/FastEncodeAvx2Parts.h"

#ifdef PVRTC_FAST_AVX2

#include <cstring>

namespace Ostrel {
namespace Internal {
namespace FastAvx2 {

namespace {

// Lanes 0 to 3 of four vectors of 32-bit partial sums: the sums of each.
PVRTC_AVX2 inline __m128i SumsOfFour(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i ab = _mm256_hadd_epi32(a, b);
    const __m256i cd = _mm256_hadd_epi32(c, d);
    const __m256i abcd = _mm256_hadd_epi32(ab, cd);
    return _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
}

// The statistics of one word from its channels, 16 bytes each (c0 .. c3)
// of each of its Halves groups of 4 pixel columns (2 at 2 bpp), the
// groups' sums and products added before they are summed across lanes.
template <int Halves>
PVRTC_AVX2 inline void StatsOf(const __m128i channel[][4], BlockStats& s)
{
    __m128i sad[4];
    __m256i products[6];
    for (int h = 0; h < Halves; ++h) {
        __m256i wide[4];
        for (int c = 0; c < 4; ++c) {
            const __m128i sum = _mm_sad_epu8(channel[h][c], _mm_setzero_si128());
            sad[c] = h == 0 ? sum : _mm_add_epi64(sad[c], sum);
            wide[c] = _mm256_cvtepu8_epi16(channel[h][c]);
        }
        const __m256i p[6] = {_mm256_madd_epi16(wide[0], wide[1]), _mm256_madd_epi16(wide[0], wide[2]),
                              _mm256_madd_epi16(wide[0], wide[3]), _mm256_madd_epi16(wide[1], wide[2]),
                              _mm256_madd_epi16(wide[1], wide[3]), _mm256_madd_epi16(wide[2], wide[3])};
        for (int k = 0; k < 6; ++k) products[k] = h == 0 ? p[k] : _mm256_add_epi32(products[k], p[k]);
    }
    for (int c = 0; c < 4; ++c) s.sum[c] = _mm_cvtsi128_si32(sad[c]) + _mm_extract_epi16(sad[c], 4);
    const __m128i cross0 = SumsOfFour(products[0], products[1], products[2], products[3]);
    const __m256i pairs = _mm256_hadd_epi32(products[4], products[5]);
    const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    const __m128i cross1 = _mm_hadd_epi32(halves, halves);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.cross), cross0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.cross + 4), cross1);
}

template <int Bw>
PVRTC_AVX2 void Stats(const unsigned char* pixels, std::ptrdiff_t stride, int count, BlockStats* stats)
{
    // Per row of 4 pixels: channel c's 4 bytes at 4c.
    const __m128i planar = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = pixels + 4 * Bw * i;
        __m128i low = _mm_set1_epi8(-1), high = _mm_setzero_si128();
        BlockStats& s = stats[i];
        // Channel c of each group of 4 pixel columns' 16 pixels.
        __m128i channel[Bw / 4][4];
        for (int h = 0; h < Bw / 4; ++h) {
            __m128i rows[4];
            for (int r = 0; r < 4; ++r) {
                const __m128i row = Load128(p + r * stride + 16 * h);
                low = _mm_min_epu8(low, row);
                high = _mm_max_epu8(high, row);
                rows[r] = _mm_shuffle_epi8(row, planar);
            }
            const __m128i r01lo = _mm_unpacklo_epi32(rows[0], rows[1]);  // c0 r0, c0 r1, c1 r0, c1 r1
            const __m128i r01hi = _mm_unpackhi_epi32(rows[0], rows[1]);  // c2, c3
            const __m128i r23lo = _mm_unpacklo_epi32(rows[2], rows[3]);
            const __m128i r23hi = _mm_unpackhi_epi32(rows[2], rows[3]);
            channel[h][0] = _mm_unpacklo_epi64(r01lo, r23lo);
            channel[h][1] = _mm_unpackhi_epi64(r01lo, r23lo);
            channel[h][2] = _mm_unpacklo_epi64(r01hi, r23hi);
            channel[h][3] = _mm_unpackhi_epi64(r01hi, r23hi);
        }
        StatsOf<Bw / 4>(channel, s);
        // The 4 pixels' minima and maxima folded into one.
        low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
        low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
        high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
        const int lows = _mm_cvtsi128_si32(low), highs = _mm_cvtsi128_si32(high);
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

}  // namespace FastAvx2
}  // namespace Internal
}  // namespace Ostrel

#endif
