#pragma once

// Internal to the optimising encoders' weight choice: the soft views of
// opaque words in 16-bit lanes (SSE2, with a plain form giving the same
// integers).
//
// The soft views of an opaque 4 bpp word: the error is a quadratic in the
// weight, 64 uu - 16 w uv + w^2 vv summed over the channels with u = target
// - A and v = B - A (16ths of 8 bits), so the best weight of a set is the
// one nearest its minimum 8 uv / vv.
//
// Each of the word's 16 pixels weighs the 3 x 3 words around with the
// products of its horizontal and vertical tent weights (9 taps adding up to
// 16); the endpoint sums are taken two taps at a time as 16-bit products.

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pvrtc/kernels/StageSet.h"
#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {
namespace Soft {

// Tent weights of the 3 word rows for pixel row 0 to 3, and of the 3 word
// columns for pixel column 0 to 3 (4 bpp) or 0 to 7 (2 bpp).
constexpr int TENT_ROWS[4][3] = {{2, 2, 0}, {1, 3, 0}, {0, 4, 0}, {0, 3, 1}};
constexpr int TENT_COLUMNS_2BPP[8][3] = {{4, 4, 0}, {3, 5, 0}, {2, 6, 0}, {1, 7, 0},
                                         {0, 8, 0}, {0, 7, 1}, {0, 6, 2}, {0, 5, 3}};
template <int BLOCK_WIDTH>
constexpr int TentColumn(int lx, int column)
{
    return BLOCK_WIDTH == 4 ? TENT_ROWS[lx][column] : TENT_COLUMNS_2BPP[lx][column];
}

template <int BLOCK_WIDTH>
struct SoftTaps {
    static constexpr int PIXELS = 4 * BLOCK_WIDTH;
    // [pair of taps 2q, 2q + 1][group of 4 pixels][pixel, tap]: the weights
    // interleaved as pmaddwd takes them (tap 9 weighs 0).
    alignas(16) std::int16_t weights[5][PIXELS / 4][8];
    constexpr SoftTaps() : weights()
    {
        for (int q = 0; q < 5; ++q) {
            for (int p = 0; p < PIXELS; ++p) {
                const int lx = p % BLOCK_WIDTH, ly = p / BLOCK_WIDTH;
                for (int k = 0; k < 2; ++k) {
                    const int tap = 2 * q + k;
                    weights[q][p >> 2][2 * (p & 3) + k] = static_cast<std::int16_t>(
                        tap < 9 ? TentColumn<BLOCK_WIDTH>(lx, tap % 3) * TENT_ROWS[ly][tap / 3] : 0);
                }
            }
        }
    }
};
template <int BLOCK_WIDTH>
inline constexpr SoftTaps<BLOCK_WIDTH> SOFT_TAPS{};

// The endpoint colour (16ths of 8 bits, less the truncation) of the word's
// pixels from the 9 words' unrounded values x[tap]: of red, green or blue
// (33 sum - 29 * 32 WEIGHT_SUM) >> log2(64 WEIGHT_SUM), of alpha
// (17 sum - 128 WEIGHT_SUM) >> log2(16 WEIGHT_SUM).
template <int BLOCK_WIDTH, bool ALPHA_CHANNEL = false>
inline void SoftEnds(const std::int32_t x[9], std::int16_t out[4 * BLOCK_WIDTH])
{
    constexpr int PIXELS = 4 * BLOCK_WIDTH;
    constexpr int SHIFT = (BLOCK_WIDTH == 4 ? 10 : 11) - (ALPHA_CHANNEL ? 2 : 0);
    constexpr int BIAS = (ALPHA_CHANNEL ? 128 : 29 * 32) * 4 * BLOCK_WIDTH;
    constexpr int TIMES_16 = ALPHA_CHANNEL ? 4 : 5;  // 17 sum or 33 sum
#if defined(__SSE2__)
    __m128i pairs[5];
    for (int q = 0; q < 5; ++q) {
        const std::int32_t low = x[2 * q] & 0xFFFF;
        const std::int32_t high = 2 * q + 1 < 9 ? x[2 * q + 1] : 0;
        pairs[q] = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 |
                                                            static_cast<std::uint32_t>(low)));
    }
    const __m128i bias = _mm_set1_epi32(BIAS);
    for (int g = 0; g < PIXELS / 4; g += 2) {
        __m128i ends[2];
        for (int k = 0; k < 2; ++k) {
            __m128i sum = _mm_setzero_si128();
            for (int q = 0; q < 5; ++q) {
                const __m128i w =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(SOFT_TAPS<BLOCK_WIDTH>.weights[q][g + k]));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(w, pairs[q]));
            }
            // (33 sum - bias) >> SHIFT, or 17 sum
            ends[k] =
                _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(sum, TIMES_16), sum), bias), SHIFT);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_packs_epi32(ends[0], ends[1]));
    }
#else
    for (int p = 0; p < PIXELS; ++p) {
        std::int32_t sum = 0;
        for (int tap = 0; tap < 9; ++tap) {
            sum += TentColumn<BLOCK_WIDTH>(p % BLOCK_WIDTH, tap % 3) * TENT_ROWS[p / BLOCK_WIDTH][tap / 3] * x[tap];
        }
        out[p] = static_cast<std::int16_t>((((1 << TIMES_16) + 1) * sum - BIAS) >> SHIFT);
    }
#endif
}

// Per pixel the sums over the channels of u u, u v and v v.
template <int PIXELS>
inline void SoftProducts(const std::int16_t u[3][PIXELS], const std::int16_t v[3][PIXELS], std::int32_t uu[PIXELS],
                         std::int32_t uv[PIXELS], std::int32_t vv[PIXELS])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < PIXELS / 8; ++h) {
        const __m128i ur = _mm_load_si128(reinterpret_cast<const __m128i*>(u[0] + 8 * h));
        const __m128i ug = _mm_load_si128(reinterpret_cast<const __m128i*>(u[1] + 8 * h));
        const __m128i ub = _mm_load_si128(reinterpret_cast<const __m128i*>(u[2] + 8 * h));
        const __m128i vr = _mm_load_si128(reinterpret_cast<const __m128i*>(v[0] + 8 * h));
        const __m128i vg = _mm_load_si128(reinterpret_cast<const __m128i*>(v[1] + 8 * h));
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(v[2] + 8 * h));
        const __m128i urg[2] = {_mm_unpacklo_epi16(ur, ug), _mm_unpackhi_epi16(ur, ug)};
        const __m128i ub0[2] = {_mm_unpacklo_epi16(ub, zero), _mm_unpackhi_epi16(ub, zero)};
        const __m128i vrg[2] = {_mm_unpacklo_epi16(vr, vg), _mm_unpackhi_epi16(vr, vg)};
        const __m128i vb0[2] = {_mm_unpacklo_epi16(vb, zero), _mm_unpackhi_epi16(vb, zero)};
        for (int k = 0; k < 2; ++k) {
            const int at = 8 * h + 4 * k;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(uu + at),
                             _mm_add_epi32(_mm_madd_epi16(urg[k], urg[k]), _mm_madd_epi16(ub0[k], ub0[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + at),
                             _mm_add_epi32(_mm_madd_epi16(urg[k], vrg[k]), _mm_madd_epi16(ub0[k], vb0[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(vv + at),
                             _mm_add_epi32(_mm_madd_epi16(vrg[k], vrg[k]), _mm_madd_epi16(vb0[k], vb0[k])));
        }
    }
#else
    for (int p = 0; p < PIXELS; ++p) {
        uu[p] = uv[p] = vv[p] = 0;
        for (int c = 0; c < 3; ++c) {
            uu[p] += u[c][p] * u[c][p];
            uv[p] += u[c][p] * v[c][p];
            vv[p] += v[c][p] * v[c][p];
        }
    }
#endif
}

// The unrounded colours' u = target - A and v = B - A (16ths of 8 bits) of
// the word's pixels, channel by channel.
template <int BLOCK_WIDTH>
inline void SoftDifferences(const FineColors* const around[9], const std::int16_t target16[3][4 * BLOCK_WIDTH],
                            std::int16_t u[3][4 * BLOCK_WIDTH], std::int16_t v[3][4 * BLOCK_WIDTH])
{
    for (int c = 0; c < 3; ++c) {
        std::int32_t xa[9], xb[9];
        for (int tap = 0; tap < 9; ++tap) {
            xa[tap] = around[tap]->value[0][c];
            xb[tap] = around[tap]->value[1][c];
        }
        alignas(16) std::int16_t a16[4 * BLOCK_WIDTH], b16[4 * BLOCK_WIDTH];
        SoftEnds<BLOCK_WIDTH>(xa, a16);
        SoftEnds<BLOCK_WIDTH>(xb, b16);
#if defined(__SSE2__)
        // Eight lanes a step (the compiler's loop would check first whether
        // the arrays overlap).
        for (int p = 0; p < 4 * BLOCK_WIDTH; p += 8) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(a16 + p));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(b16 + p));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target16[c] + p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u[c] + p), _mm_sub_epi16(t, a));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v[c] + p), _mm_sub_epi16(b, a));
        }
#else
        for (int p = 0; p < 4 * BLOCK_WIDTH; ++p) {
            u[c][p] = static_cast<std::int16_t>(target16[c][p] - a16[p]);
            v[c][p] = static_cast<std::int16_t>(b16[p] - a16[p]);
        }
#endif
    }
}

// The weights of 16 opaque pixels from their quadratics (16 uv and vv fit
// 32 bits: u and v lie within 4112 of 0). Free: the nearest of 0 to 8 to the
// minimum 16 uv / vv, each midpoint (2 k + 1) / 2 counting when the minimum
// lies above it. Otherwise the weight of the nearest code in each mode,
// weights[m][p] (mode 0: 0, 3, 5, 8, split at 3, 8 and 13; mode 1: 0, 4, 8,
// split at 4 and 12), a split counting when the minimum lies on or above it.
// The plain forms give the same bytes as the vector ones.
inline void FreeWeights4BppPlain(const std::int32_t uv[16], const std::int32_t vv[16], std::uint8_t out[16])
{
    for (int p = 0; p < 16; ++p) {
        const std::int64_t puv = 16 * static_cast<std::int64_t>(uv[p]);
        int w = 0;
        for (int k = 0; k < 8; ++k) w += puv > (2 * k + 1) * static_cast<std::int64_t>(vv[p]) ? 1 : 0;
        out[p] = static_cast<std::uint8_t>(w);
    }
}

inline void CodeWeights4BppPlain(const std::int32_t uv[16], const std::int32_t vv[16], std::uint8_t weights[2][16])
{
    for (int p = 0; p < 16; ++p) {
        const std::int64_t puv = 16 * static_cast<std::int64_t>(uv[p]);
        const std::int64_t pvv = vv[p];
        weights[0][p] = static_cast<std::uint8_t>(puv < 3 * pvv ? 0 : puv < 8 * pvv ? 3 : puv < 13 * pvv ? 5 : 8);
        weights[1][p] = static_cast<std::uint8_t>(puv < 4 * pvv ? 0 : puv < 12 * pvv ? 4 : 8);
    }
}

inline void FreeWeights4Bpp(const std::int32_t uv[16], const std::int32_t vv[16], std::uint8_t out[16])
{
#if defined(__SSE2__)
    __m128i weights[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i puv = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 4 * g)), 4);
        const __m128i pvv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vv + 4 * g));
        const __m128i twice = _mm_add_epi32(pvv, pvv);
        __m128i midpoint = pvv;  // (2 k + 1) vv
        __m128i count = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k) {
            count = _mm_sub_epi32(count, _mm_cmpgt_epi32(puv, midpoint));
            midpoint = _mm_add_epi32(midpoint, twice);
        }
        weights[g] = count;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(weights[0], weights[1]),
                                                                       _mm_packs_epi32(weights[2], weights[3])));
#else
    FreeWeights4BppPlain(uv, vv, out);
#endif
}

inline void CodeWeights4Bpp(const std::int32_t uv[16], const std::int32_t vv[16], std::uint8_t weights[2][16])
{
#if defined(__SSE2__)
    __m128i w0[4], w1[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i puv = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 4 * g)), 4);
        const __m128i pvv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vv + 4 * g));
        const __m128i two = _mm_add_epi32(pvv, pvv);
        const __m128i three = _mm_add_epi32(two, pvv);
        const __m128i four = _mm_add_epi32(two, two);
        const __m128i eight = _mm_add_epi32(four, four);
        const __m128i twelve = _mm_add_epi32(eight, four);
        const __m128i thirteen = _mm_add_epi32(twelve, pvv);
        // Lanes of -1 where the minimum lies below a split: each takes the
        // weight down from 8 to that of the code below it.
        const __m128i below3 = _mm_cmpgt_epi32(three, puv);
        const __m128i below8 = _mm_cmpgt_epi32(eight, puv);
        const __m128i below13 = _mm_cmpgt_epi32(thirteen, puv);
        const __m128i below4 = _mm_cmpgt_epi32(four, puv);
        const __m128i below12 = _mm_cmpgt_epi32(twelve, puv);
        const __m128i eights = _mm_set1_epi32(8), fours = _mm_set1_epi32(4);
        const __m128i threes = _mm_set1_epi32(3), twos = _mm_set1_epi32(2);
        w0[g] = _mm_sub_epi32(eights, _mm_add_epi32(_mm_add_epi32(_mm_and_si128(below13, threes),
                                                                  _mm_and_si128(below8, twos)),
                                                    _mm_and_si128(below3, threes)));
        w1[g] = _mm_sub_epi32(eights, _mm_add_epi32(_mm_and_si128(below12, fours), _mm_and_si128(below4, fours)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weights[0]),
                     _mm_packus_epi16(_mm_packs_epi32(w0[0], w0[1]), _mm_packs_epi32(w0[2], w0[3])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weights[1]),
                     _mm_packus_epi16(_mm_packs_epi32(w1[0], w1[1]), _mm_packs_epi32(w1[2], w1[3])));
#else
    CodeWeights4BppPlain(uv, vv, weights);
#endif
}

// Each mode's total error of 16 opaque pixels at the weights[m][p] of its
// codes, less the 64 uu that both share: the sum over the pixels of
// w (w vv - 16 uv). With u and v within 4112 of 0, vv and 16 uv lie below
// 2^30 and each term within 2^34 of 0, so the sums (below 2^38) are exact
// in double lanes.
inline void ModeTotals4BppPlain(const std::int32_t uv[16], const std::int32_t vv[16],
                                const std::uint8_t weights[2][16], std::int64_t totals[2])
{
    for (int m = 0; m < 2; ++m) {
        totals[m] = 0;
        for (int p = 0; p < 16; ++p) {
            const std::int64_t w = weights[m][p];
            totals[m] += w * (w * vv[p] - 16 * static_cast<std::int64_t>(uv[p]));
        }
    }
}

inline void ModeTotals4Bpp(const std::int32_t uv[16], const std::int32_t vv[16], const std::uint8_t weights[2][16],
                           std::int64_t totals[2])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128d sixteen = _mm_set1_pd(16.0);
    // Lanes 0, 1 and lanes 2, 3 of four 32-bit integers as doubles.
    auto halves = [](__m128i v, __m128d out[2]) {
        out[0] = _mm_cvtepi32_pd(v);
        out[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE));
    };
    __m128i w32[2][4];
    for (int m = 0; m < 2; ++m) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights[m]));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        w32[m][0] = _mm_unpacklo_epi16(low, zero);
        w32[m][1] = _mm_unpackhi_epi16(low, zero);
        w32[m][2] = _mm_unpacklo_epi16(high, zero);
        w32[m][3] = _mm_unpackhi_epi16(high, zero);
    }
    __m128d sums[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (int g = 0; g < 4; ++g) {
        __m128d puv[2], pvv[2];
        halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 4 * g)), puv);
        halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vv + 4 * g)), pvv);
        for (int m = 0; m < 2; ++m) {
            __m128d w[2];
            halves(w32[m][g], w);
            for (int h = 0; h < 2; ++h) {
                const __m128d term = _mm_sub_pd(_mm_mul_pd(w[h], pvv[h]), _mm_mul_pd(sixteen, puv[h]));
                sums[m] = _mm_add_pd(sums[m], _mm_mul_pd(w[h], term));
            }
        }
    }
    for (int m = 0; m < 2; ++m) {
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, sums[m]);
        totals[m] = static_cast<std::int64_t>(lanes[0] + lanes[1]);
    }
#else
    ModeTotals4BppPlain(uv, vv, weights, totals);
#endif
}

// The codes of 16 opaque pixels from their errors at weights 0, 3, 4, 5
// and 8 (errors[j][p], j in that order): in each mode the code of least
// error, ties going to the first middle weight, then to 0, then to 8 (as
// ChooseCodes4Bpp tries them), and the mode of the smaller total (mode 0
// on a tie). Gives the mode, its codes (2 bits a pixel) and their weights.
// Errors of at most 3 * 255^2 a pixel: the totals fit 32 bits.
inline int HardCodes4BppPlain(const std::int32_t errors[5][16], std::uint32_t& bits, std::uint8_t weights[16])
{
    std::uint8_t codes[2][16];
    std::int32_t totals[2] = {0, 0};
    for (int p = 0; p < 16; ++p) {
        // Mode 0: 3 (code 1), 0, 8, 5 (code 2); mode 1: 4 (code 1), 0, 8.
        const std::int32_t e0 = errors[0][p], e3 = errors[1][p], e4 = errors[2][p], e5 = errors[3][p],
                           e8 = errors[4][p];
        std::int32_t best = e3;
        int code = 1;
        if (e0 < best) best = e0, code = 0;
        if (e8 < best) best = e8, code = 3;
        if (e5 < best) best = e5, code = 2;
        codes[0][p] = static_cast<std::uint8_t>(code);
        totals[0] += best;
        best = e4;
        code = 1;
        if (e0 < best) best = e0, code = 0;
        if (e8 < best) best = e8, code = 3;
        codes[1][p] = static_cast<std::uint8_t>(code);
        totals[1] += best;
    }
    const int mode = totals[1] < totals[0] ? 1 : 0;
    bits = 0;
    for (int p = 0; p < 16; ++p) {
        bits |= static_cast<std::uint32_t>(codes[mode][p]) << (2 * p);
        weights[p] = static_cast<std::uint8_t>(WEIGHTS_4BPP[mode][codes[mode][p]]);
    }
    return mode;
}

inline int HardCodes4Bpp(const std::int32_t errors[5][16], std::uint32_t& bits, std::uint8_t weights[16])
{
#if defined(__SSE2__)
    // Each choice in lanes: where the next error is below the best so far
    // it replaces the best, and its code and weight those so far.
    auto choose = [](__m128i& best, __m128i& code, __m128i& weight, __m128i next, int nextCode, int nextWeight) {
        const __m128i below = _mm_cmpgt_epi32(best, next);
        best = _mm_or_si128(_mm_and_si128(below, next), _mm_andnot_si128(below, best));
        code = _mm_or_si128(_mm_and_si128(below, _mm_set1_epi32(nextCode)), _mm_andnot_si128(below, code));
        weight = _mm_or_si128(_mm_and_si128(below, _mm_set1_epi32(nextWeight)), _mm_andnot_si128(below, weight));
    };
    __m128i codes[2][4], chosen[2][4];
    __m128i totals[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    for (int g = 0; g < 4; ++g) {
        auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(errors[j] + 4 * g)); };
        const __m128i e0 = load(0), e3 = load(1), e4 = load(2), e5 = load(3), e8 = load(4);
        __m128i best = e3, code = _mm_set1_epi32(1), weight = _mm_set1_epi32(3);
        choose(best, code, weight, e0, 0, 0);
        choose(best, code, weight, e8, 3, 8);
        choose(best, code, weight, e5, 2, 5);
        codes[0][g] = code;
        chosen[0][g] = weight;
        totals[0] = _mm_add_epi32(totals[0], best);
        best = e4;
        code = _mm_set1_epi32(1);
        weight = _mm_set1_epi32(4);
        choose(best, code, weight, e0, 0, 0);
        choose(best, code, weight, e8, 3, 8);
        codes[1][g] = code;
        chosen[1][g] = weight;
        totals[1] = _mm_add_epi32(totals[1], best);
    }
    std::int32_t sums[2][4];
    for (int m = 0; m < 2; ++m) _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[m]), totals[m]);
    const std::int32_t total0 = sums[0][0] + sums[0][1] + sums[0][2] + sums[0][3];
    const std::int32_t total1 = sums[1][0] + sums[1][1] + sums[1][2] + sums[1][3];
    const int mode = total1 < total0 ? 1 : 0;
    const __m128i packedCodes = _mm_packus_epi16(_mm_packs_epi32(codes[mode][0], codes[mode][1]),
                                                 _mm_packs_epi32(codes[mode][2], codes[mode][3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weights),
                     _mm_packus_epi16(_mm_packs_epi32(chosen[mode][0], chosen[mode][1]),
                                      _mm_packs_epi32(chosen[mode][2], chosen[mode][3])));
    alignas(16) std::uint8_t byCode[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(byCode), packedCodes);
    bits = 0;
    for (int p = 0; p < 16; ++p) bits |= static_cast<std::uint32_t>(byCode[p]) << (2 * p);
    return mode;
#else
    return HardCodes4BppPlain(errors, bits, weights);
#endif
}

// Per pixel the sum over the channels of d d.
inline void SquareSums4Bpp(const std::int16_t d[3][16], std::int32_t out[16])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(d[0] + 8 * h));
        const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(d[1] + 8 * h));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(d[2] + 8 * h));
        const __m128i rg[2] = {_mm_unpacklo_epi16(r, g), _mm_unpackhi_epi16(r, g)};
        const __m128i b0[2] = {_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero)};
        for (int k = 0; k < 2; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * h + 4 * k),
                             _mm_add_epi32(_mm_madd_epi16(rg[k], rg[k]), _mm_madd_epi16(b0[k], b0[k])));
        }
    }
#else
    for (int p = 0; p < 16; ++p) out[p] = d[0][p] * d[0][p] + d[1][p] * d[1][p] + d[2][p] * d[2][p];
#endif
}

// The errors of translucent pixels at one weight (or punch-through), as a
// pixel's error weighs its colours by alpha: with endpoint colours a and b
// (8 bits shifted up by SHIFT: 4 for the soft views' 16ths, 0 for the
// stored colours), d = (a (8 - w) + b w) >> 3 and its alpha da clamped to
// 0 .. 255 << SHIFT (0 at punch-through), the sum over red, green and blue
// of ((t ta << SHIFT) - (d da >> SHIFT))^2 and (255 ((ta << SHIFT) - da))^2,
// errors[p][slot] for `count` pixels (a multiple of 8; arrays of 16-byte
// alignment). Each difference lies within 2^21 of 0, so its square is
// formed in 64 bits.
struct TranslucentLanes {
    const std::int16_t* target[4];
    const std::int16_t* a[4];
    const std::int16_t* b[4];
};

template <int SHIFT>
inline void TranslucentErrorsPlain(const TranslucentLanes& lanes, int count, int w, bool punch, int slot,
                                   std::int64_t (*errors)[10])
{
    for (int p = 0; p < count; ++p) {
        int d[4];
        for (int c = 0; c < 4; ++c) d[c] = ((8 - w) * lanes.a[c][p] + w * lanes.b[c][p]) >> 3;
        const int ta = lanes.target[ALPHA][p];
        const int da = punch ? 0 : std::min(std::max(d[ALPHA], 0), 255 << SHIFT);
        std::int64_t e = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t dc = (lanes.target[c][p] * ta << SHIFT) - ((punch ? 0 : d[c]) * da >> SHIFT);
            e += dc * dc;
        }
        const std::int64_t alpha = 255 * ((ta << SHIFT) - da);
        errors[p][slot] = e + alpha * alpha;
    }
}

template <int SHIFT>
inline void TranslucentErrors(const TranslucentLanes& lanes, int count, int w, bool punch, int slot,
                              std::int64_t (*errors)[10])
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<std::int16_t>(8 - w));
    const __m128i wb = _mm_set1_epi16(static_cast<std::int16_t>(w));
    const __m128i top = _mm_set1_epi16(static_cast<std::int16_t>(255 << SHIFT));
    const __m128i times255 = _mm_set1_epi32(255);  // 16-bit pairs (255, 0)
    // Adds the 64-bit squares of 4 lanes to even (lanes 0, 2) and odd (1, 3).
    auto addSquares = [](__m128i v, __m128i& even, __m128i& odd) {
        const __m128i sign = _mm_srai_epi32(v, 31);
        const __m128i size = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
        const __m128i high = _mm_srli_epi64(size, 32);
        even = _mm_add_epi64(even, _mm_mul_epu32(size, size));
        odd = _mm_add_epi64(odd, _mm_mul_epu32(high, high));
    };
    for (int i = 0; i < count; i += 8) {
        auto load = [i](const std::int16_t* from) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        };
        const __m128i ta = load(lanes.target[ALPHA]);
        __m128i da = zero;
        if (!punch) {
            const __m128i d = _mm_srai_epi16(
                _mm_add_epi16(_mm_mullo_epi16(load(lanes.a[ALPHA]), wa), _mm_mullo_epi16(load(lanes.b[ALPHA]), wb)),
                3);
            da = _mm_min_epi16(_mm_max_epi16(d, zero), top);
        }
        __m128i even[2] = {zero, zero}, odd[2] = {zero, zero};
        for (int c = 0; c < 3; ++c) {
            // t ta is below 2^16: its low 16 bits, unsigned.
            const __m128i tt = _mm_mullo_epi16(load(lanes.target[c]), ta);
            __m128i diff[2] = {_mm_slli_epi32(_mm_unpacklo_epi16(tt, zero), SHIFT),
                               _mm_slli_epi32(_mm_unpackhi_epi16(tt, zero), SHIFT)};
            if (!punch) {
                const __m128i d = _mm_srai_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(load(lanes.a[c]), wa), _mm_mullo_epi16(load(lanes.b[c]), wb)), 3);
                const __m128i low = _mm_mullo_epi16(d, da), high = _mm_mulhi_epi16(d, da);
                diff[0] = _mm_sub_epi32(diff[0], _mm_srai_epi32(_mm_unpacklo_epi16(low, high), SHIFT));
                diff[1] = _mm_sub_epi32(diff[1], _mm_srai_epi32(_mm_unpackhi_epi16(low, high), SHIFT));
            }
            for (int h = 0; h < 2; ++h) addSquares(diff[h], even[h], odd[h]);
        }
        const __m128i alpha = _mm_sub_epi16(_mm_slli_epi16(ta, SHIFT), da);
        addSquares(_mm_madd_epi16(_mm_unpacklo_epi16(alpha, zero), times255), even[0], odd[0]);
        addSquares(_mm_madd_epi16(_mm_unpackhi_epi16(alpha, zero), times255), even[1], odd[1]);
        for (int h = 0; h < 2; ++h) {
            const int p = i + 4 * h;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p][slot]), even[h]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 1][slot]), odd[h]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 2][slot]), _mm_unpackhi_epi64(even[h], even[h]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 3][slot]), _mm_unpackhi_epi64(odd[h], odd[h]));
        }
    }
#else
    TranslucentErrorsPlain<SHIFT>(lanes, count, w, punch, slot, errors);
#endif
}

#if defined(PVRTC_AVX2_STAGES)
// TranslucentErrors with the eight differences of a step in one AVX
// register (the decoded values still eight 16-bit lanes).
template <int SHIFT>
PVRTC_AVX2 inline void TranslucentErrorsAvx2(const TranslucentLanes& lanes, int count, int w, bool punch, int slot,
                                             std::int64_t (*errors)[10])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<std::int16_t>(8 - w));
    const __m128i wb = _mm_set1_epi16(static_cast<std::int16_t>(w));
    const __m128i top = _mm_set1_epi16(static_cast<std::int16_t>(255 << SHIFT));
    const __m256i times255 = _mm256_set1_epi32(255);  // 16-bit pairs (255, 0)
    for (int i = 0; i < count; i += 8) {
        auto load = [i](const std::int16_t* from) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        };
        const __m128i ta = load(lanes.target[ALPHA]);
        __m128i da = zero;
        if (!punch) {
            const __m128i d = _mm_srai_epi16(
                _mm_add_epi16(_mm_mullo_epi16(load(lanes.a[ALPHA]), wa), _mm_mullo_epi16(load(lanes.b[ALPHA]), wb)),
                3);
            da = _mm_min_epi16(_mm_max_epi16(d, zero), top);
        }
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            // t ta is below 2^16: its low 16 bits, unsigned.
            const __m128i tt = _mm_mullo_epi16(load(lanes.target[c]), ta);
            __m256i diff = _mm256_slli_epi32(_mm256_cvtepu16_epi32(tt), SHIFT);
            if (!punch) {
                const __m128i d = _mm_srai_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(load(lanes.a[c]), wa), _mm_mullo_epi16(load(lanes.b[c]), wb)), 3);
                diff = _mm256_sub_epi32(
                    diff, _mm256_srai_epi32(ProductsAvx2(_mm_mullo_epi16(d, da), _mm_mulhi_epi16(d, da)), SHIFT));
            }
            AddSquaresAvx2(diff, even, odd);
        }
        const __m128i alpha = _mm_sub_epi16(_mm_slli_epi16(ta, SHIFT), da);
        AddSquaresAvx2(_mm256_madd_epi16(_mm256_cvtepu16_epi32(alpha), times255), even, odd);
        for (int h = 0; h < 2; ++h) {
            const int p = i + 4 * h;
            const __m128i e = h == 0 ? _mm256_castsi256_si128(even) : _mm256_extracti128_si256(even, 1);
            const __m128i o = h == 0 ? _mm256_castsi256_si128(odd) : _mm256_extracti128_si256(odd, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p][slot]), e);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 1][slot]), o);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 2][slot]), _mm_unpackhi_epi64(e, e));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&errors[p + 3][slot]), _mm_unpackhi_epi64(o, o));
        }
    }
}
#endif

// TranslucentErrors in the given set (the same errors in each).
template <int SHIFT>
inline void TranslucentErrors(const TranslucentLanes& lanes, int count, int w, bool punch, int slot,
                              std::int64_t (*errors)[10], StageSet set)
{
#if defined(PVRTC_AVX2_STAGES)
    if (set == StageSet::Avx2) {
        TranslucentErrorsAvx2<SHIFT>(lanes, count, w, punch, slot, errors);
        return;
    }
#else
    (void)set;
#endif
    TranslucentErrors<SHIFT>(lanes, count, w, punch, slot, errors);
}


}  // namespace Soft
}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
