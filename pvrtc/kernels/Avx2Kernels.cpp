// The kernel set in AVX2, which runs only after the processor has said that
// it has it. It follows the SSE2 set (Sse2Parts.h) with two blocks' or two
// pixel rows' lanes in the halves of each 256-bit register, and takes the
// SSE2 helpers where a step has no wider form.

#include "pvrtc/format/ColorFields.h"
#include "pvrtc/kernels/Kernels.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include "pvrtc/kernels/Sse2Parts.h"
#include "pvrtc/kernels/Avx2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)

namespace {

using namespace Sse2;

using namespace Avx2;

// One pixel row of a block as 4-byte pixels (alpha 0 for 3-byte ones).
template <int BytesPerPixel>
PVRTC_AVX2 __m128i LoadPixelsAvx2(const unsigned char* p, const unsigned char* end)
{
    if (BytesPerPixel == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_shuffle_epi8(LoadRow(p, end), _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

// Two blocks at a time, one in each half.
template <int BytesPerPixel>
PVRTC_AVX2 void BoundsAvx2(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* end,
                           std::uint32_t* minimum, std::uint32_t* maximum)
{
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const unsigned char* block = pixels + 4 * BytesPerPixel * i;
        __m256i low = _mm256_set1_epi8(-1);
        __m256i high = _mm256_setzero_si256();
        for (int py = 0; py < 4; ++py) {
            const unsigned char* line = block + py * stride;
            const __m256i row =
                _mm256_inserti128_si256(_mm256_castsi128_si256(LoadPixelsAvx2<BytesPerPixel>(line, end)),
                                        LoadPixelsAvx2<BytesPerPixel>(line + 4 * BytesPerPixel, end), 1);
            low = _mm256_min_epu8(low, row);
            high = _mm256_max_epu8(high, row);
        }
        minimum[i] = FirstPixel<BytesPerPixel>(MinimumOfPixels(_mm256_castsi256_si128(low)));
        minimum[i + 1] = FirstPixel<BytesPerPixel>(MinimumOfPixels(_mm256_extracti128_si256(low, 1)));
        maximum[i] = FirstPixel<BytesPerPixel>(MaximumOfPixels(_mm256_castsi256_si128(high)));
        maximum[i + 1] = FirstPixel<BytesPerPixel>(MaximumOfPixels(_mm256_extracti128_si256(high, 1)));
    }
    if (i < count)
        BoundsSse2<BytesPerPixel>(pixels + 4 * BytesPerPixel * i, stride, count - i, end, minimum + i, maximum + i);
}

// Lanes of four pixels, four each.
PVRTC_AVX2 __m256i FourPixels(int a, int b, int c, int d)
{
    const __m128i ab = PairOfPixels(a, b);
    const __m128i cd = PairOfPixels(c, d);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(ab), cd, 1);
}

PVRTC_AVX2 __m256i Field(__m256i x, int shift, int mask)
{
    return _mm256_and_si256(_mm256_srl_epi32(x, _mm_cvtsi32_si128(shift)), _mm256_set1_epi32(mask));
}

// One channel of a colour field, with the width it is widened from.
struct FieldValues {
    __m256i values;
    unsigned bits;
};

PVRTC_AVX2 FieldValues Field(__m256i color, const Data::ChannelField& field)
{
    return {Field(color, static_cast<int>(field.shift), static_cast<int>(field.Mask())), field.bits};
}

// The widening tables in the 16 bytes of each half, for byte lookups of
// indexes that sit in the low byte of 32-bit lanes. The lane's other three
// bytes are 0 and look up entry 0, which is 0 (Five takes them from the
// lower half of its table).
struct WidenTablesAvx2 {
    __m256i three;
    __m256i four;
    __m256i fiveLow;
    __m256i fiveHigh;

    PVRTC_AVX2 static __m256i Table(const unsigned char* entries, int count)
    {
        unsigned char bytes[16] = {};
        std::memcpy(bytes, entries, count);
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }

    PVRTC_AVX2 WidenTablesAvx2()
        : three(Table(Data::BITSCALE_3_TO_8, 8)),
          four(Table(Data::BITSCALE_4_TO_8, 16)),
          fiveLow(Table(Data::BITSCALE_5_TO_8, 16)),
          fiveHigh(Table(Data::BITSCALE_5_TO_8 + 16, 16))
    {
    }

    PVRTC_AVX2 __m256i Widen(const FieldValues& field) const
    {
        return field.bits == 3 ? Three(field.values) : field.bits == 4 ? Four(field.values) : Five(field.values);
    }

    PVRTC_AVX2 __m256i Three(__m256i index) const { return _mm256_shuffle_epi8(three, index); }
    PVRTC_AVX2 __m256i Four(__m256i index) const { return _mm256_shuffle_epi8(four, index); }

    // Bit 4 of the index, moved to bit 7 of its byte, picks the upper half.
    PVRTC_AVX2 __m256i Five(__m256i index) const
    {
        return _mm256_blendv_epi8(_mm256_shuffle_epi8(fiveLow, index), _mm256_shuffle_epi8(fiveHigh, index),
                                  _mm256_slli_epi32(index, 3));
    }
};

// Per 32-bit lane: `opaque` where the mask is set, else `translucent`.
PVRTC_AVX2 __m256i Choose(__m256i mask, __m256i opaque, __m256i translucent)
{
    return _mm256_blendv_epi8(translucent, opaque, mask);
}

// WidenPortable for 8 packets at a time, one packet a 32-bit lane.
PVRTC_AVX2 void WidenAvx2(const std::uint32_t* colorData, int count, bool withAlpha, Endpoints* endpoints)
{
    const WidenTablesAvx2 t;
    const __m256i opaqueAlpha = _mm256_set1_epi32(withAlpha ? 255 : 0);
    for (int i = 0; i < count; i += 8) {
        const int n = count - i < 8 ? count - i : 8;
        std::uint32_t words[8] = {};
        if (n < 8) std::memcpy(words, colorData + i, n * sizeof *words);
        const __m256i x = Load256(n == 8 ? colorData + i : words);
        const __m256i a = Field(x, PvrTcPacket::COLOR_A_SHIFT, PvrTcPacket::COLOR_A_MASK);
        const __m256i b = Field(x, PvrTcPacket::COLOR_B_SHIFT, PvrTcPacket::COLOR_B_MASK);
        const __m256i opaqueA = _mm256_srai_epi32(_mm256_slli_epi32(x, 31 - PvrTcPacket::OPAQUE_A_SHIFT), 31);
        const __m256i opaqueB = _mm256_srai_epi32(_mm256_slli_epi32(x, 31 - PvrTcPacket::OPAQUE_B_SHIFT), 31);
        const __m256i zero = _mm256_setzero_si256();
        // Channels b, g, r, a of colour A and of colour B, as in WidenPortable.
        using namespace Data;
        const ColorFields& oa = COLOR_A_OPAQUE;
        const ColorFields& ta = COLOR_A_TRANSLUCENT;
        const ColorFields& ob = COLOR_B_OPAQUE;
        const ColorFields& tb = COLOR_B_TRANSLUCENT;
        const __m256i ab = Choose(opaqueA, t.Widen(Field(a, oa.blue)), t.Widen(Field(a, ta.blue)));
        const __m256i ag = Choose(opaqueA, t.Widen(Field(a, oa.green)), t.Widen(Field(a, ta.green)));
        const __m256i ar = Choose(opaqueA, t.Widen(Field(a, oa.red)), t.Widen(Field(a, ta.red)));
        const __m256i aa = Choose(opaqueA, opaqueAlpha, withAlpha ? t.Widen(Field(a, ta.alpha)) : zero);
        const __m256i bb = Choose(opaqueB, t.Widen(Field(b, ob.blue)), t.Widen(Field(b, tb.blue)));
        const __m256i bg = Choose(opaqueB, t.Widen(Field(b, ob.green)), t.Widen(Field(b, tb.green)));
        const __m256i br = Choose(opaqueB, t.Widen(Field(b, ob.red)), t.Widen(Field(b, tb.red)));
        const __m256i ba = Choose(opaqueB, opaqueAlpha, withAlpha ? t.Widen(Field(b, tb.alpha)) : zero);
        // Two channels of 16 bits a lane.
        const __m256i lowA = _mm256_or_si256(ab, _mm256_slli_epi32(ag, 16));
        const __m256i highA = _mm256_or_si256(ar, _mm256_slli_epi32(aa, 16));
        const __m256i lowB = _mm256_or_si256(bb, _mm256_slli_epi32(bg, 16));
        const __m256i highB = _mm256_or_si256(br, _mm256_slli_epi32(ba, 16));
        // Each packet's A and B side by side: packets 0 and 4, 1 and 5, ... in
        // the two halves, then in order.
        const __m256i a01 = _mm256_unpacklo_epi32(lowA, highA);
        const __m256i a23 = _mm256_unpackhi_epi32(lowA, highA);
        const __m256i b01 = _mm256_unpacklo_epi32(lowB, highB);
        const __m256i b23 = _mm256_unpackhi_epi32(lowB, highB);
        const __m256i e0 = _mm256_unpacklo_epi64(a01, b01);
        const __m256i e1 = _mm256_unpackhi_epi64(a01, b01);
        const __m256i e2 = _mm256_unpacklo_epi64(a23, b23);
        const __m256i e3 = _mm256_unpackhi_epi64(a23, b23);
        Endpoints widened[8];
        __m256i* out = reinterpret_cast<__m256i*>(n == 8 ? endpoints + i : widened);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(e0, e1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(e2, e3, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(e0, e1, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(e2, e3, 0x31));
        if (n < 8) std::memcpy(endpoints + i, widened, n * sizeof *widened);
    }
}

PVRTC_AVX2 void UpscaleAvx2(const Endpoints* endpoints, int count, std::uint16_t* row)
{
    const __m256i first =
        FourPixels(HorizontalWeight(0, 0), HorizontalWeight(1, 0), HorizontalWeight(2, 0), HorizontalWeight(3, 0));
    const __m256i second =
        FourPixels(HorizontalWeight(0, 1), HorizontalWeight(1, 1), HorizontalWeight(2, 1), HorizontalWeight(3, 1));
    for (int i = 0; i < count; ++i, row += ROW_VALUES) {
        // Left and own packet, own and right packet: the first and second
        // packet of columns 0, 1 and of columns 2, 3.
        const __m256i leftOwn = Load256(endpoints + i);
        const __m256i ownRight = Load256(endpoints + i + 1);
        const __m256i a = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi64(leftOwn, leftOwn), first),
                                           _mm256_mullo_epi16(_mm256_unpacklo_epi64(ownRight, ownRight), second));
        const __m256i b = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi64(leftOwn, leftOwn), first),
                                           _mm256_mullo_epi16(_mm256_unpackhi_epi64(ownRight, ownRight), second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 16), b);
    }
}

// VerticalSse2 for 4 pixels at a time.
struct VerticalAvx2 {
    __m256i w0[4];
    __m256i w1[4];

    PVRTC_AVX2 VerticalAvx2()
    {
        for (int py = 0; py < 4; ++py) {
            w0[py] = _mm256_set1_epi16(static_cast<short>(VerticalWeight(py, 0)));
            w1[py] = _mm256_set1_epi16(static_cast<short>(VerticalWeight(py, 1)));
        }
    }

    // Endpoint colour (offset 0: A, 16: B) of the 4 pixels of pixel row py of
    // block i, on the scale of 16.
    PVRTC_AVX2 __m256i Color(const RowWindow& window, int i, int py, int offset) const
    {
        const std::uint16_t* first = (py < 2 ? window.above : window.own) + ROW_VALUES * i + offset;
        const std::uint16_t* second = (py < 2 ? window.own : window.below) + ROW_VALUES * i + offset;
        return _mm256_add_epi16(_mm256_mullo_epi16(Load256(first), w0[py]),
                                _mm256_mullo_epi16(Load256(second), w1[py]));
    }
};

// Horizontal adds and packs of two pixel rows work in each 128-bit half,
// leaving pixels 0 and 1 of both rows in the lower half and pixels 2 and 3 in
// the upper one: this puts the first row's 4 pixels first, then the second's.
PVRTC_AVX2 __m256i RowsInOrder(__m256i x)
{
    return _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0));
}

// ThresholdMasks for 8 pixels.
PVRTC_AVX2 ValueMasks ThresholdMasks(__m256i projection, __m256i lengthSquared)
{
    const __m256i twice = _mm256_slli_epi32(lengthSquared, 1);
    const __m256i three = _mm256_add_epi32(twice, lengthSquared);
    const __m256i eight = _mm256_slli_epi32(lengthSquared, 3);
    const __m256i thirteen = _mm256_add_epi32(_mm256_add_epi32(eight, three), twice);
    const unsigned m1 =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(projection, three))));
    const unsigned m2 =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(projection, eight))));
    const unsigned m3 =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(projection, thirteen))));
    return {m1 ^ m2 ^ m3, m2};
}

template <int BytesPerPixel>
PVRTC_AVX2 void ModulateAvx2(const RowWindow& window, const unsigned char* pixels, std::ptrdiff_t stride, int count,
                             const unsigned char* end, std::uint32_t* modulation)
{
    const VerticalAvx2 vertical;
    for (int i = 0; i < count; ++i) {
        unsigned low = 0;
        unsigned high = 0;
        for (int py = 0; py < 4; py += 2) {
            __m256i dot[2];
            __m256i length[2];
            for (int r = 0; r < 2; ++r) {
                const __m128i p =
                    LoadPixelsAvx2<BytesPerPixel>(pixels + (py + r) * stride + 4 * BytesPerPixel * i, end);
                const __m256i scaled = _mm256_slli_epi16(_mm256_cvtepu8_epi16(p), 4);
                const __m256i ca = vertical.Color(window, i, py + r, 0);
                const __m256i cb = vertical.Color(window, i, py + r, 16);
                const __m256i d = _mm256_sub_epi16(cb, ca);
                dot[r] = _mm256_madd_epi16(_mm256_sub_epi16(scaled, ca), d);
                length[r] = _mm256_madd_epi16(d, d);
            }
            const __m256i projection = _mm256_slli_epi32(RowsInOrder(_mm256_hadd_epi32(dot[0], dot[1])), 4);
            const __m256i lengthSquared = RowsInOrder(_mm256_hadd_epi32(length[0], length[1]));
            const ValueMasks masks = ThresholdMasks(projection, lengthSquared);
            low |= masks.low << (4 * py);
            high |= masks.high << (4 * py);
        }
        modulation[i] = Interleave(low, high);
    }
}

template <int BytesPerPixel>
PVRTC_AVX2 void DecodeAvx2(const RowWindow& window, const PvrTcPacket* packets, int count, unsigned char* pixels,
                           std::ptrdiff_t stride)
{
    const VerticalAvx2 vertical;
    // Each lane looks its weight up in the packet's 16 bytes of WEIGHTS at 4 *
    // value + 0 (colour A), 1 (colour B), 2 (alpha A) or 3 (alpha B); the high
    // byte of the lane's index is 0x80, which yields 0.
    const __m256i indexA = _mm256_set1_epi64x(static_cast<long long>(0x8002800080008000ULL));
    const __m256i indexB = _mm256_set1_epi64x(static_cast<long long>(0x8003800180018001ULL));
    // The modulation byte of each pixel row in the low byte of every lane;
    // multiplying it by 64, 16, 4 or 1 brings the value of pixel 0, 1, 2 or 3
    // to bits 6 and 7.
    __m256i rowByte[4];
    for (int py = 0; py < 4; ++py) rowByte[py] = _mm256_set1_epi16(static_cast<short>(0x8000 | py));
    const __m256i toTop = FourPixels(64, 16, 4, 1);
    const __m256i valueTimesFour = _mm256_set1_epi16(0x0C);
    const __m128i rgbBytes = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i toRgb = _mm256_inserti128_si256(_mm256_castsi128_si256(rgbBytes), rgbBytes, 1);
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        const __m256i modulation = _mm256_set1_epi32(static_cast<int>(packets[i].modulation));
        const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(
            reinterpret_cast<const __m128i*>(PvrTcPacket::WEIGHTS + 16 * packets[i].GetPunchThrough())));
        for (int py = 0; py < 4; py += 2) {
            __m256i rows[2];
            for (int r = 0; r < 2; ++r) {
                const __m256i byte = _mm256_shuffle_epi8(modulation, rowByte[py + r]);
                const __m256i value =
                    _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(byte, toTop), 4), valueTimesFour);
                const __m256i wa = _mm256_shuffle_epi8(table, _mm256_or_si256(value, indexA));
                const __m256i wb = _mm256_shuffle_epi8(table, _mm256_or_si256(value, indexB));
                const __m256i ca = vertical.Color(window, i, py + r, 0);
                const __m256i cb = vertical.Color(window, i, py + r, 16);
                rows[r] =
                    _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ca, wa), _mm256_mullo_epi16(cb, wb)), 7);
            }
            __m256i bytes = RowsInOrder(_mm256_packus_epi16(rows[0], rows[1]));
            unsigned char* out = pixels + py * stride + 4 * BytesPerPixel * i;
            if (BytesPerPixel == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stride), _mm256_extracti128_si256(bytes, 1));
            } else {
                bytes = _mm256_shuffle_epi8(bytes, toRgb);
                StoreRgb(out, _mm256_castsi256_si128(bytes), last);
                StoreRgb(out + stride, _mm256_extracti128_si256(bytes, 1), last);
            }
        }
    }
}

const Kernels AVX2 = {
    "avx2",
    {BoundsAvx2<3>, BoundsAvx2<4>},
    WidenAvx2,
    UpscaleAvx2,
    {ModulateAvx2<3>, ModulateAvx2<4>},
    {DecodeAvx2<3>, DecodeAvx2<4>},
    Alpha2Sse2,
    Alpha4Sse2,
};

}  // namespace

const Kernels* Avx2Kernels()
{
    return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

#else

const Kernels* Avx2Kernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
