// The hardware decoder's kernels in AVX2 (HardwareKernels.h), which run only
// after the processor has said that it has it. Each follows the portable
// kernel of the same name:
//
// - colours: 8 words at a time, one a 32-bit lane, each channel worked out
//   with fixed shifts for both of its layouts (opaque and translucent) and the
//   word's own picked; then turned round into one 16-byte lane set a word;
// - a pixel row: two pixels a register (16 lanes); the pair of shifts to 8
//   bits as high halves of products (v >> s is the high half of v * 2^(16 - s),
//   alpha lanes with a factor twice as large for the doubled alpha); colours A
//   and B of a channel side by side in bytes, so that one multiply-add of
//   bytes by the pixel's (8 - w, w) forms A8 (8 - w) + B8 w;
// - weights: byte shuffles of the modulation word (4 bpp), and at 2 bpp byte
//   compares of the bits under per-pixel masks, then whole-row byte sums and
//   means of the neighbours, picked where the raw byte is a code.

#include "pvrtc/kernels/HardwareKernels.h"

// Not in WebAssembly: Emscripten maps SSE2 onto its 128-bit SIMD, but has no AVX2.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>

#include "pvrtc/kernels/Avx2Parts.h"

#include <cstring>

#include "pvrtc/format/ColorFields.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)

namespace {

using namespace Avx2;

PVRTC_AVX2 inline __m256i Broadcast128(const void* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}

// ---- Colours ----------------------------------------------------------

// Channel field f of a word's colour half c (c >> shift & mask), 32-bit lanes.
PVRTC_AVX2 inline __m256i Field(__m256i c, int shift, int bits)
{
    return _mm256_and_si256(_mm256_srli_epi32(c, shift), _mm256_set1_epi32((1 << bits) - 1));
}

// A field of `bits` bits at `shift` of c widened to 5 bits by repeating its
// top bits below it, as the portable WidenColor does.
PVRTC_AVX2 inline __m256i Widened(__m256i c, unsigned shift, unsigned bits)
{
    const __m256i f = Field(c, static_cast<int>(shift), static_cast<int>(bits));
    if (bits == 5) return f;
    return _mm256_or_si256(_mm256_slli_epi32(f, 5 - static_cast<int>(bits)),
                           _mm256_srli_epi32(f, 2 * static_cast<int>(bits) - 5));
}

// One channel of colours A or B: its opaque field where the opaque mask is
// set, else its translucent one. `base` is the colour's first bit in c.
PVRTC_AVX2 inline __m256i Channel(__m256i c, __m256i opaque, unsigned base, const Data::ChannelField& ifOpaque,
                                  const Data::ChannelField& ifTranslucent)
{
    return _mm256_blendv_epi8(Widened(c, base + ifTranslucent.shift, ifTranslucent.bits),
                              Widened(c, base + ifOpaque.shift, ifOpaque.bits), opaque);
}

// Alpha, 4 bits doubled: 30 where opaque, else the 3-bit field times 4.
PVRTC_AVX2 inline __m256i Alpha(__m256i c, __m256i opaque, unsigned base, const Data::ChannelField& ifTranslucent)
{
    const __m256i translucent =
        _mm256_slli_epi32(Field(c, static_cast<int>(base + ifTranslucent.shift), static_cast<int>(ifTranslucent.bits)), 2);
    return _mm256_blendv_epi8(translucent, _mm256_set1_epi32(30), opaque);
}

PVRTC_AVX2 void Expand(const std::uint64_t* words, int count, bool redFirst, HardwareColors* colors)
{
    using namespace Data;
    constexpr unsigned A = 1;   // colour A's first bit in the colour half
    constexpr unsigned B = 16;  // colour B's
    const __m256i gather = _mm256_setr_epi32(1, 3, 5, 7, 0, 0, 0, 0);
    for (int i = 0; i < count; i += 8) {
        const int n = count - i < 8 ? count - i : 8;
        std::uint64_t part[8] = {};
        const std::uint64_t* source = words + i;
        if (n < 8) {
            std::memcpy(part, words + i, n * sizeof *part);
            source = part;
        }
        // The colour halves (high 32 bits) of words 0-3 and 4-7.
        const __m256i low = _mm256_permutevar8x32_epi32(Load256(source), gather);
        const __m256i high = _mm256_permutevar8x32_epi32(Load256(source + 4), gather);
        const __m256i c = _mm256_permute2x128_si256(low, high, 0x20);
        const __m256i opaqueA = _mm256_srai_epi32(_mm256_slli_epi32(c, 16), 31);
        const __m256i opaqueB = _mm256_srai_epi32(c, 31);
        const __m256i red = _mm256_or_si256(Channel(c, opaqueA, A, COLOR_A_OPAQUE.red, COLOR_A_TRANSLUCENT.red),
                                            _mm256_slli_epi32(Channel(c, opaqueB, B, COLOR_B_OPAQUE.red,
                                                                      COLOR_B_TRANSLUCENT.red), 16));
        const __m256i green =
            _mm256_or_si256(Channel(c, opaqueA, A, COLOR_A_OPAQUE.green, COLOR_A_TRANSLUCENT.green),
                            _mm256_slli_epi32(Channel(c, opaqueB, B, COLOR_B_OPAQUE.green, COLOR_B_TRANSLUCENT.green),
                                              16));
        const __m256i blue =
            _mm256_or_si256(Channel(c, opaqueA, A, COLOR_A_OPAQUE.blue, COLOR_A_TRANSLUCENT.blue),
                            _mm256_slli_epi32(Channel(c, opaqueB, B, COLOR_B_OPAQUE.blue, COLOR_B_TRANSLUCENT.blue),
                                              16));
        const __m256i alpha = _mm256_or_si256(Alpha(c, opaqueA, A, COLOR_A_TRANSLUCENT.alpha),
                                              _mm256_slli_epi32(Alpha(c, opaqueB, B, COLOR_B_TRANSLUCENT.alpha), 16));
        // Lane pairs c0, c1, c2, alpha of each word: turn the 4 x 8 round.
        const __m256i c0 = redFirst ? red : blue;
        const __m256i c2 = redFirst ? blue : red;
        const __m256i t0 = _mm256_unpacklo_epi32(c0, green);  // words 0, 1 (4, 5): c0, c1
        const __m256i t1 = _mm256_unpackhi_epi32(c0, green);  // words 2, 3 (6, 7)
        const __m256i t2 = _mm256_unpacklo_epi32(c2, alpha);
        const __m256i t3 = _mm256_unpackhi_epi32(c2, alpha);
        const __m256i w0 = _mm256_unpacklo_epi64(t0, t2);  // word 0 | word 4
        const __m256i w1 = _mm256_unpackhi_epi64(t0, t2);  // word 1 | word 5
        const __m256i w2 = _mm256_unpacklo_epi64(t1, t3);
        const __m256i w3 = _mm256_unpackhi_epi64(t1, t3);
        HardwareColors widened[8];
        HardwareColors* out = n == 8 ? colors + i : widened;
        Store256(out, _mm256_permute2x128_si256(w0, w1, 0x20));
        Store256(out + 2, _mm256_permute2x128_si256(w2, w3, 0x20));
        Store256(out + 4, _mm256_permute2x128_si256(w0, w1, 0x31));
        Store256(out + 6, _mm256_permute2x128_si256(w2, w3, 0x31));
        if (n < 8) std::memcpy(colors + i, widened, n * sizeof *widened);
    }
}

// ---- Upscaled rows ----------------------------------------------------

// Weights (bw - xr, xr) of two pixel columns, one a 128-bit half.
PVRTC_AVX2 inline __m256i ColumnWeights(int first, int second)
{
    return _mm256_setr_epi16(first, first, first, first, first, first, first, first, second, second, second, second,
                             second, second, second, second);
}

template <int Bw>
PVRTC_AVX2 void Upscale(const HardwareColors* colors, int count, std::uint16_t* row)
{
    constexpr int half = Bw / 2;
    // For each pair of columns px, px + 1 left of the middle (between the word
    // on the left and this one, xr = px + half) and right of it (between this
    // one and the next, xr = px - half): the weights of the first and second.
    __m256i leftFirst[half / 2], leftSecond[half / 2], rightFirst[half / 2], rightSecond[half / 2];
    for (int p = 0; p < half / 2; ++p) {
        const int px = 2 * p;
        leftFirst[p] = ColumnWeights(Bw - (px + half), Bw - (px + 1 + half));
        leftSecond[p] = ColumnWeights(px + half, px + 1 + half);
        rightFirst[p] = ColumnWeights(Bw - px, Bw - (px + 1));
        rightSecond[p] = ColumnWeights(px, px + 1);
    }
    for (int i = 0; i < count; ++i, row += Bw * HW_LANES) {
        const __m256i left = Broadcast128(colors + i);
        const __m256i own = Broadcast128(colors + i + 1);
        const __m256i right = Broadcast128(colors + i + 2);
        for (int p = 0; p < half / 2; ++p) {
            Store256(row + 2 * p * HW_LANES, _mm256_add_epi16(_mm256_mullo_epi16(left, leftFirst[p]),
                                                              _mm256_mullo_epi16(own, leftSecond[p])));
            Store256(row + (half + 2 * p) * HW_LANES, _mm256_add_epi16(_mm256_mullo_epi16(own, rightFirst[p]),
                                                                       _mm256_mullo_epi16(right, rightSecond[p])));
        }
    }
}

// ---- Weights ------------------------------------------------------------

// 4 bpp: two words at a time, one a 128-bit half; for each pixel row, each
// pixel's 2-bit value picks its entry from the word's 16 bytes of entries.
PVRTC_AVX2 void Weights4(const std::uint64_t* words, int count, std::uint32_t* weights, std::ptrdiff_t rowEntries)
{
    const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i byteOffsets = _mm256_set1_epi32(0x03020100);
    const __m256i three = _mm256_set1_epi32(0x03030303);
    __m256i rowBytes[4];
    for (int r = 0; r < 4; ++r) rowBytes[r] = _mm256_set1_epi8(static_cast<char>(r));
    int i = 0;
    for (; i < count; i += 2) {
        // An odd last word is done twice; its second copy is not stored.
        const int second = i + 1 < count ? i + 1 : i;
        const std::uint32_t m0 = static_cast<std::uint32_t>(words[i]);
        const std::uint32_t m1 = static_cast<std::uint32_t>(words[second]);
        const __m256i modulation = _mm256_setr_epi32(m0, m0, m0, m0, m1, m1, m1, m1);
        const __m256i table = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(HW_ENTRIES_4BPP[(words[i] >> 32) & 1]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(HW_ENTRIES_4BPP[(words[second] >> 32) & 1])), 1);
        for (int r = 0; r < 4; ++r) {
            // Byte r of the modulation in every byte, each 32-bit lane's value
            // in all 4 of its bytes, then 4 value + byte offset.
            const __m256i value =
                _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(modulation, rowBytes[r]), shifts), three);
            const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(value, 2), byteOffsets);
            const __m256i entry = _mm256_shuffle_epi8(table, index);
            std::uint32_t* out = weights + r * rowEntries + 4 * i;
            if (second != i)
                Store256(out, entry);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(entry));
        }
    }
}

// 2 bpp raw rows, one word a register (byte 8 ly + lx for pixel (lx, ly)),
// from the masks of HW_RAW_MASKS.
PVRTC_AVX2 void Raw2(const std::uint64_t* words, int count, unsigned char* raw, std::ptrdiff_t rowBytes)
{
    const __m256i rowOfByte = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                               3, 3, 3, 3, 3, 3, 3, 3);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t modulation = static_cast<std::uint32_t>(words[i]);
        const Raw2BppMasks& m = HW_RAW_MASKS[Raw2BppKind(words[i])];
        const __m256i lowMask = Load256(m.low);
        const __m256i highMask = Load256(m.high);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(modulation)), rowOfByte);
        const __m256i low =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, lowMask), lowMask), Load256(m.lowWeight));
        const __m256i high =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, highMask), highMask), Load256(m.highWeight));
        const __m256i value = _mm256_add_epi8(_mm256_add_epi8(low, high), Load256(m.code));
        const __m128i rows01 = _mm256_castsi256_si128(value);
        const __m128i rows23 = _mm256_extracti128_si256(value, 1);
        unsigned char* out = raw + 8 * i;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rows01);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + rowBytes), _mm_unpackhi_epi64(rows01, rows01));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * rowBytes), rows23);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * rowBytes), _mm_unpackhi_epi64(rows23, rows23));
    }
}

// 32 pixels at a time; the raw rows have room for whole vectors past the end.
PVRTC_AVX2 void Weights2(const unsigned char* row, const unsigned char* up, const unsigned char* down, int pixels,
                         std::uint32_t* weights)
{
    const __m256i four = _mm256_set1_epi8(static_cast<char>(HW_MEAN_OF_FOUR));
    const __m256i vertical = _mm256_set1_epi8(static_cast<char>(HW_MEAN_VERTICAL));
    const __m256i horizontal = _mm256_set1_epi8(static_cast<char>(HW_MEAN_HORIZONTAL));
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i eight = _mm256_set1_epi8(8);
    const __m256i lowSix = _mm256_set1_epi8(0x3F);
    for (int i = 0; i < pixels; i += 32) {
        const __m256i own = Load256(row + i);
        const __m256i left = Load256(row + i - 1);
        const __m256i right = Load256(row + i + 1);
        const __m256i above = Load256(up + i);
        const __m256i below = Load256(down + i);
        // Sums of up to 4 weights of 8 (or, where unused, of codes) fit a byte.
        const __m256i sum =
            _mm256_add_epi8(_mm256_add_epi8(left, right), _mm256_add_epi8(_mm256_add_epi8(above, below), two));
        const __m256i meanOfFour = _mm256_and_si256(_mm256_srli_epi16(sum, 2), lowSix);
        __m256i w = _mm256_blendv_epi8(own, meanOfFour, _mm256_cmpeq_epi8(own, four));
        w = _mm256_blendv_epi8(w, _mm256_avg_epu8(above, below), _mm256_cmpeq_epi8(own, vertical));
        w = _mm256_blendv_epi8(w, _mm256_avg_epu8(left, right), _mm256_cmpeq_epi8(own, horizontal));
        // Entries (8 - w, w, 8 - w, w): pixels 0-7 and 8-15 in the low halves' bytes first.
        w = _mm256_permute4x64_epi64(w, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i complement = _mm256_sub_epi8(eight, w);
        const __m256i pairsLow = _mm256_unpacklo_epi8(complement, w);   // pixels 0-7 | 8-15
        const __m256i pairsHigh = _mm256_unpackhi_epi8(complement, w);  // pixels 16-23 | 24-31
        const __m256i e0 = _mm256_unpacklo_epi16(pairsLow, pairsLow);    // 0-3 | 8-11
        const __m256i e1 = _mm256_unpackhi_epi16(pairsLow, pairsLow);    // 4-7 | 12-15
        const __m256i e2 = _mm256_unpacklo_epi16(pairsHigh, pairsHigh);  // 16-19 | 24-27
        const __m256i e3 = _mm256_unpackhi_epi16(pairsHigh, pairsHigh);  // 20-23 | 28-31
        const __m256i out[4] = {_mm256_permute2x128_si256(e0, e1, 0x20), _mm256_permute2x128_si256(e0, e1, 0x31),
                                _mm256_permute2x128_si256(e2, e3, 0x20), _mm256_permute2x128_si256(e2, e3, 0x31)};
        if (pixels - i >= 32) {
            for (int k = 0; k < 4; ++k) Store256(weights + i + 8 * k, out[k]);
        } else {
            alignas(32) std::uint32_t entries[32];
            for (int k = 0; k < 4; ++k) Store256(entries + 8 * k, out[k]);
            std::memcpy(weights + i, entries, (pixels - i) * sizeof *entries);
        }
    }
}

// ---- Pixel rows -----------------------------------------------------------

// 8 pixels of a pixel row from 8 columns of the two upscaled rows and 8
// weight entries, as 4-byte pixels in order in the result.
template <int Bpp>
struct BlendAvx2 {
    __m256i w0;
    __m256i w1;
    __m256i firstShift;   // 2^(16 - first shift)
    __m256i secondShift;  // 2^(16 - second shift), twice that in the alpha lanes
    __m256i spread;       // entry bytes (8 - w, w) x 3, (8 - wa, wa) of pixels 0 and 2 | 1 and 3
    __m256i order;

    PVRTC_AVX2 BlendAvx2(int vertical0, int vertical1)
        : w0(_mm256_set1_epi16(static_cast<short>(vertical0))),
          w1(_mm256_set1_epi16(static_cast<short>(vertical1))),
          firstShift(_mm256_set1_epi16(static_cast<short>(Bpp == 4 ? 1 << 15 : 1 << 14))),
          secondShift(Bpp == 4 ? _mm256_setr_epi16(1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 11,
                                                   1 << 11, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10,
                                                   1 << 11, 1 << 11)
                               : _mm256_setr_epi16(1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10,
                                                   1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10)),
          spread(_mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 8, 9, 8, 9, 8, 9, 10, 11, 4, 5, 4, 5, 4, 5, 6, 7, 12, 13,
                                  12, 13, 12, 13, 14, 15)),
          order(_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))
    {
    }

    // Colours A8 and B8 of two pixels (columns at `first` and `second`).
    PVRTC_AVX2 __m256i Eight(const std::uint16_t* first, const std::uint16_t* second) const
    {
        const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(Load256(first), w0), _mm256_mullo_epi16(Load256(second), w1));
        return _mm256_add_epi16(_mm256_mulhi_epu16(v, firstShift), _mm256_mulhi_epu16(v, secondShift));
    }

    // Four pixels, 16-bit channels: pixels 0, 2 in the low half, 1, 3 in the high.
    PVRTC_AVX2 __m256i Four(const std::uint16_t* first, const std::uint16_t* second, const std::uint32_t* entries) const
    {
        const __m256i colors = _mm256_packus_epi16(Eight(first, second), Eight(first + 2 * HW_LANES, second + 2 * HW_LANES));
        const __m256i weights = _mm256_shuffle_epi8(Broadcast128(entries), spread);
        return _mm256_srli_epi16(_mm256_maddubs_epi16(colors, weights), 3);
    }

    PVRTC_AVX2 __m256i Pixels(const std::uint16_t* first, const std::uint16_t* second, const std::uint32_t* entries) const
    {
        const __m256i low = Four(first, second, entries);
        const __m256i high = Four(first + 4 * HW_LANES, second + 4 * HW_LANES, entries + 4);
        return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
    }
};

// 8 pixels of 4 bytes as 3-byte ones in the first 24 bytes.
PVRTC_AVX2 inline __m256i ToThreeBytes(__m256i pixels)
{
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, drop), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

template <int Bpp, int BytesPerPixel>
PVRTC_AVX2 void Blend(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1,
                      const std::uint32_t* weights, int pixels, unsigned char* out)
{
    const BlendAvx2<Bpp> blend(w0, w1);
    int i = 0;
    // Whole stores: 32 bytes, of which a 3-byte row uses 24 and writes the
    // rest again with the next 8 pixels.
    const int whole = BytesPerPixel == 4 ? pixels - 8 : pixels - 11;
    for (; i <= whole; i += 8) {
        const __m256i p = blend.Pixels(first + i * HW_LANES, second + i * HW_LANES, weights + i);
        Store256(out + i * BytesPerPixel, BytesPerPixel == 4 ? p : ToThreeBytes(p));
    }
    for (; i < pixels; i += 8) {
        const __m256i p = blend.Pixels(first + i * HW_LANES, second + i * HW_LANES, weights + i);
        alignas(32) unsigned char bytes[32];
        Store256(bytes, BytesPerPixel == 4 ? p : ToThreeBytes(p));
        const int n = pixels - i < 8 ? pixels - i : 8;
        std::memcpy(out + i * BytesPerPixel, bytes, static_cast<std::size_t>(n) * BytesPerPixel);
    }
}

const HardwareKernels AVX2 = {
    "avx2",
    Expand,
    {Upscale<4>, Upscale<8>},
    Weights4,
    Raw2,
    Weights2,
    {{Blend<4, 3>, Blend<4, 4>}, {Blend<2, 3>, Blend<2, 4>}},
};

}  // namespace

const HardwareKernels* Avx2HardwareKernels()
{
    return __builtin_cpu_supports("avx2") ? &AVX2 : nullptr;
}

#else

const HardwareKernels* Avx2HardwareKernels()
{
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
