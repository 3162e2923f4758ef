#pragma once

// Internal to the optimising encoders: the squared error of pixels as the
// hardware decodes them, shared by the stages that choose weights and
// colours against the stored colours.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pvrtc/kernels/StageSet.h"
#if defined(PVRTC_AVX2_STAGES)
#include <immintrin.h>
#endif

#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/optimize/Texture.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// The error of a decoded pixel r, g, b, a against its target: opaque, the
// squared error of red, green and blue; translucent, of the colours weighed
// by alpha and of alpha itself at the same scale.
template <bool TRANSLUCENT>
inline std::int64_t PixelError(const unsigned char* target, int r, int g, int b, int a)
{
    if (TRANSLUCENT) {
        const int ta = target[ALPHA];
        const std::int64_t dr = target[RED] * ta - r * a;
        const std::int64_t dg = target[GREEN] * ta - g * a;
        const std::int64_t db = target[BLUE] * ta - b * a;
        const std::int64_t da = (ta - a) * 255;
        return dr * dr + dg * dg + db * db + da * da;
    }
    const int dr = target[RED] - r;
    const int dg = target[GREEN] - g;
    const int db = target[BLUE] - b;
    return dr * dr + dg * dg + db * db;
}

// The error of a pixel with endpoint colours a8, b8 at one weight.
template <bool TRANSLUCENT>
inline std::int64_t WeightError(const unsigned char* target, const int a8[4], const int b8[4], int weight,
                                bool punch)
{
    const int r = Blend(a8[RED], b8[RED], weight);
    const int g = Blend(a8[GREEN], b8[GREEN], weight);
    const int b = Blend(a8[BLUE], b8[BLUE], weight);
    const int a = TRANSLUCENT ? (punch ? 0 : Blend(a8[ALPHA], b8[ALPHA], weight)) : 255;
    return PixelError<TRANSLUCENT>(target, r, g, b, a);
}

// The 8-bit endpoint colours of a pixel from its endpoint sums.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
inline void Ends8(const PixelSums& s, int a8[4], int b8[4])
{
    for (int c = 0; c < 3; ++c) {
        a8[c] = ColorTo8<BLOCK_WIDTH>(s.a[c]);
        b8[c] = ColorTo8<BLOCK_WIDTH>(s.b[c]);
    }
    if (TRANSLUCENT) {
        a8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(s.a[ALPHA]);
        b8[ALPHA] = AlphaTo8<BLOCK_WIDTH>(s.b[ALPHA]);
    } else {
        a8[ALPHA] = b8[ALPHA] = 255;
    }
}

// The endpoint sums of `count` pixels (a multiple of 8; a and b arrays of
// 16-byte alignment) as lanes of each channel: a[c][i] = sums[i].a[c],
// b[c][i] = sums[i].b[c], eight pixels at a time transposed in vectors.
inline void SumLanesPlain(const PixelSums* sums, int count, std::int16_t* const a[4], std::int16_t* const b[4])
{
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            a[c][i] = sums[i].a[c];
            b[c][i] = sums[i].b[c];
        }
    }
}

inline void SumLanes(const PixelSums* sums, int count, std::int16_t* const a[4], std::int16_t* const b[4])
{
#if defined(__SSE2__)
    for (int i = 0; i < count; i += 8) {
        __m128i p[8];
        for (int k = 0; k < 8; ++k) p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + k));
        // Pixels 2k, 2k + 1 interleaved, then four, then eight: lane pairs,
        // quadruples and the whole rows of each of the 8 values.
        const __m128i q0 = _mm_unpacklo_epi16(p[0], p[1]), q1 = _mm_unpackhi_epi16(p[0], p[1]);
        const __m128i q2 = _mm_unpacklo_epi16(p[2], p[3]), q3 = _mm_unpackhi_epi16(p[2], p[3]);
        const __m128i q4 = _mm_unpacklo_epi16(p[4], p[5]), q5 = _mm_unpackhi_epi16(p[4], p[5]);
        const __m128i q6 = _mm_unpacklo_epi16(p[6], p[7]), q7 = _mm_unpackhi_epi16(p[6], p[7]);
        const __m128i r0 = _mm_unpacklo_epi32(q0, q2), r1 = _mm_unpackhi_epi32(q0, q2);
        const __m128i r2 = _mm_unpacklo_epi32(q4, q6), r3 = _mm_unpackhi_epi32(q4, q6);
        const __m128i r4 = _mm_unpacklo_epi32(q1, q3), r5 = _mm_unpackhi_epi32(q1, q3);
        const __m128i r6 = _mm_unpacklo_epi32(q5, q7), r7 = _mm_unpackhi_epi32(q5, q7);
        auto store = [i](std::int16_t* to, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(to + i), v); };
        store(a[0], _mm_unpacklo_epi64(r0, r2));
        store(a[1], _mm_unpackhi_epi64(r0, r2));
        store(a[2], _mm_unpacklo_epi64(r1, r3));
        store(a[3], _mm_unpackhi_epi64(r1, r3));
        store(b[0], _mm_unpacklo_epi64(r4, r6));
        store(b[1], _mm_unpackhi_epi64(r4, r6));
        store(b[2], _mm_unpacklo_epi64(r5, r7));
        store(b[3], _mm_unpackhi_epi64(r5, r7));
    }
#else
    SumLanesPlain(sums, count, a, b);
#endif
}

// The least error of a 4 bpp pixel in a word of `mode` and its code.
template <bool TRANSLUCENT>
inline std::int64_t CodeError4Bpp(const unsigned char* target, const int a8[4], const int b8[4], int mode, int& code)
{
    std::int64_t best = WeightError<TRANSLUCENT>(target, a8, b8, 0, false);
    code = 0;
    const std::int64_t high = WeightError<TRANSLUCENT>(target, a8, b8, 8, false);
    if (high < best) {
        best = high;
        code = 3;
    }
    if (mode == 0) {
        const std::int64_t e3 = WeightError<TRANSLUCENT>(target, a8, b8, 3, false);
        if (e3 < best) {
            best = e3;
            code = 1;
        }
        const std::int64_t e5 = WeightError<TRANSLUCENT>(target, a8, b8, 5, false);
        if (e5 < best) {
            best = e5;
            code = 2;
        }
    } else {
        const std::int64_t e4 = WeightError<TRANSLUCENT>(target, a8, b8, 4, false);
        if (e4 < best) {
            best = e4;
            code = 1;
        }
        if (TRANSLUCENT) {
            const std::int64_t punch = WeightError<TRANSLUCENT>(target, a8, b8, 4, true);
            if (punch < best) {
                best = punch;
                code = PUNCH_CODE;
            }
        }
    }
    return best;
}

// A move of one colour channel of an opaque 4 bpp word, judged over the
// pixels it reaches: the sum over `count` pixels (a multiple of 8; arrays
// of 16-byte alignment) of each one's least error over the four codes,
// where the channel decodes from 8-bit endpoint colours a and b at each
// code's weights weightA[code], weightB[code] against `target`, and
// rest[code][i] is the pixel's error at the code without the channel. The
// code `same` (the one the move leaves as it was, or -1) takes
// errors[same][i], the pixel's error at it as it stands. Each error and
// sum is an integer below 2^24 (56 pixels of 3 * 255^2 at the most): float
// lanes hold them exactly.
struct MovedChannel {
    const std::int16_t* a;
    const std::int16_t* b;
    const std::int16_t* weightA[4];
    const std::int16_t* weightB[4];
    const std::int16_t* target;
    const float* rest[4];
    const float* errors[4];
    int same;
};

inline std::int64_t LeastErrorSumPlain(const MovedChannel& m, int count)
{
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        float least = 0;
        for (int code = 0; code < 4; ++code) {
            float e;
            if (code == m.same) {
                e = m.errors[code][i];
            } else {
                const std::int16_t value = static_cast<std::int16_t>(
                    static_cast<std::int16_t>(static_cast<std::int16_t>(m.a[i] * m.weightA[code][i]) +
                                              static_cast<std::int16_t>(m.b[i] * m.weightB[code][i])) >> 3);
                const int d = static_cast<std::int16_t>(m.target[i] - value);
                e = m.rest[code][i] + static_cast<float>(d * d);
            }
            least = code == 0 || e < least ? e : least;
        }
        sum += least;
    }
    return static_cast<std::int64_t>(sum);
}

inline std::int64_t LeastErrorSum(const MovedChannel& m, int count)
{
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps();
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; i += 8) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(m.a + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(m.b + i));
        const __m128i target = _mm_load_si128(reinterpret_cast<const __m128i*>(m.target + i));
        __m128 least[2];
        for (int code = 0; code < 4; ++code) {
            __m128 e[2];
            if (code == m.same) {
                e[0] = _mm_load_ps(m.errors[code] + i);
                e[1] = _mm_load_ps(m.errors[code] + i + 4);
            } else {
                const __m128i wa = _mm_load_si128(reinterpret_cast<const __m128i*>(m.weightA[code] + i));
                const __m128i wb = _mm_load_si128(reinterpret_cast<const __m128i*>(m.weightB[code] + i));
                const __m128i value =
                    _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 3);
                // Values and targets lie from 0 to 255: each square, at
                // most 255^2, is whole in an unsigned 16-bit lane.
                const __m128i d = _mm_sub_epi16(target, value);
                const __m128i square = _mm_mullo_epi16(d, d);
                const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(square, zero));
                const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(square, zero));
                e[0] = _mm_add_ps(_mm_load_ps(m.rest[code] + i), low);
                e[1] = _mm_add_ps(_mm_load_ps(m.rest[code] + i + 4), high);
            }
            for (int h = 0; h < 2; ++h) least[h] = code == 0 ? e[h] : _mm_min_ps(least[h], e[h]);
        }
        sum = _mm_add_ps(sum, _mm_add_ps(least[0], least[1]));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return static_cast<std::int64_t>((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
#else
    return LeastErrorSumPlain(m, count);
#endif
}

#if defined(PVRTC_AVX2_STAGES)
// LeastErrorSum with each row of eight errors in one AVX register.
PVRTC_AVX2 inline std::int64_t LeastErrorSumAvx2(const MovedChannel& m, int count)
{
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < count; i += 8) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(m.a + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(m.b + i));
        const __m128i target = _mm_load_si128(reinterpret_cast<const __m128i*>(m.target + i));
        __m256 least = _mm256_setzero_ps();
        for (int code = 0; code < 4; ++code) {
            __m256 e;
            if (code == m.same) {
                e = _mm256_loadu_ps(m.errors[code] + i);
            } else {
                const __m128i wa = _mm_load_si128(reinterpret_cast<const __m128i*>(m.weightA[code] + i));
                const __m128i wb = _mm_load_si128(reinterpret_cast<const __m128i*>(m.weightB[code] + i));
                const __m128i value =
                    _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 3);
                const __m128i d = _mm_sub_epi16(target, value);
                const __m128i square = _mm_mullo_epi16(d, d);
                e = _mm256_add_ps(_mm256_loadu_ps(m.rest[code] + i), _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(square)));
            }
            least = code == 0 ? e : _mm256_min_ps(least, e);
        }
        sum = _mm256_add_ps(sum, least);
    }
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, four);
    return static_cast<std::int64_t>((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
}
#endif

// LeastErrorSum in the given set (the same sums in each).
inline std::int64_t LeastErrorSum(const MovedChannel& m, int count, StageSet set)
{
#if defined(PVRTC_AVX2_STAGES)
    if (set == StageSet::Avx2) return LeastErrorSumAvx2(m, count);
#else
    (void)set;
#endif
    return LeastErrorSum(m, count);
}

// One colour channel of translucent pixels weighed by their decoded alpha:
// the sum over `count` pixels (a multiple of 8; arrays of 16-byte
// alignment) of (target - value alpha)^2, value = (endsA weightA + endsB
// weightB) >> 3 the decoded channel. Ends, values and alphas lie from 0 to
// 255 and weights from 0 to 8, so the values form in 16-bit lanes, eight
// at a time, and each value times alpha (below 2^16) as its low and high
// halves; the targets (below 2^16) and differences in 32 bits, squared in
// 64.
struct WeighedChannel {
    const std::int16_t* endsA;
    const std::int16_t* endsB;
    const std::int16_t* weightA;
    const std::int16_t* weightB;
    const std::int32_t* target;
    const std::int16_t* alpha;
};

inline std::int64_t AlphaWeighedErrorPlain(const WeighedChannel& m, int count)
{
    std::int64_t error = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t value = (m.endsA[i] * m.weightA[i] + m.endsB[i] * m.weightB[i]) >> 3;
        const std::int64_t d = m.target[i] - value * m.alpha[i];
        error += d * d;
    }
    return error;
}

inline std::int64_t AlphaWeighedError(const WeighedChannel& m, int count)
{
#if defined(__SSE2__)
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    auto addSquares = [&even, &odd](__m128i d) {
        const __m128i sign = _mm_srai_epi32(d, 31);
        const __m128i size = _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
        even = _mm_add_epi64(even, _mm_mul_epu32(size, size));
        const __m128i high = _mm_srli_epi64(size, 32);
        odd = _mm_add_epi64(odd, _mm_mul_epu32(high, high));
    };
    for (int i = 0; i < count; i += 8) {
        auto load = [i](const std::int16_t* from) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        };
        const __m128i value = _mm_srai_epi16(
            _mm_add_epi16(_mm_mullo_epi16(load(m.endsA), load(m.weightA)), _mm_mullo_epi16(load(m.endsB), load(m.weightB))),
            3);
        const __m128i alpha = load(m.alpha);
        const __m128i low = _mm_mullo_epi16(value, alpha), high = _mm_mulhi_epu16(value, alpha);
        addSquares(_mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(m.target + i)),
                                 _mm_unpacklo_epi16(low, high)));
        addSquares(_mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(m.target + i + 4)),
                                 _mm_unpackhi_epi16(low, high)));
    }
    const __m128i sum = _mm_add_epi64(even, odd);
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    return lanes[0] + lanes[1];
#else
    return AlphaWeighedErrorPlain(m, count);
#endif
}

#if defined(PVRTC_AVX2_STAGES)
// Adds the 64-bit squares of 8 lanes to even (lanes 0, 2, 4, 6) and odd.
PVRTC_AVX2 inline void AddSquaresAvx2(__m256i v, __m256i& even, __m256i& odd)
{
    const __m256i size = _mm256_abs_epi32(v);
    const __m256i high = _mm256_srli_epi64(size, 32);
    even = _mm256_add_epi64(even, _mm256_mul_epu32(size, size));
    odd = _mm256_add_epi64(odd, _mm256_mul_epu32(high, high));
}

// Eight 32-bit lanes of the 16-bit products' low and high halves.
PVRTC_AVX2 inline __m256i ProductsAvx2(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(low, high)),
                                   _mm_unpackhi_epi16(low, high), 1);
}

// AlphaWeighedError with the eight differences of a step in one AVX
// register.
PVRTC_AVX2 inline std::int64_t AlphaWeighedErrorAvx2(const WeighedChannel& m, int count)
{
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int i = 0; i < count; i += 8) {
        auto load = [i](const std::int16_t* from) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        };
        const __m128i value = _mm_srai_epi16(
            _mm_add_epi16(_mm_mullo_epi16(load(m.endsA), load(m.weightA)), _mm_mullo_epi16(load(m.endsB), load(m.weightB))),
            3);
        const __m128i alpha = load(m.alpha);
        const __m128i low = _mm_mullo_epi16(value, alpha), high = _mm_mulhi_epu16(value, alpha);
        AddSquaresAvx2(
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.target + i)), ProductsAvx2(low, high)),
            even, odd);
    }
    const __m256i sum = _mm256_add_epi64(even, odd);
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    alignas(16) std::int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), two);
    return lanes[0] + lanes[1];
}
#endif

// AlphaWeighedError in the given set (the same sums in each).
inline std::int64_t AlphaWeighedError(const WeighedChannel& m, int count, StageSet set)
{
#if defined(PVRTC_AVX2_STAGES)
    if (set == StageSet::Avx2) return AlphaWeighedErrorAvx2(m, count);
#else
    (void)set;
#endif
    return AlphaWeighedError(m, count);
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
