// The hardware decoder's kernels in SSE2, the x86-64 baseline
// (HardwareKernels.h). They follow the AVX2 set (HardwareAvx2.cpp) at half
// the width, without its byte shuffles and byte multiply-adds:
//
// - a pixel row one pixel a register: the pair of shifts to 8 bits as high
//   halves of products, then a multiply-add of 16-bit pairs (A8, B8) by the
//   pixel's (8 - w, w) for each channel;
// - selections by and / and-not / or of compare masks;
// - the 4 bpp weights as in the portable set, whose table lookups need no
//   byte shuffles.

#include "pvrtc/kernels/HardwareKernels.h"

#if defined(__SSE2__)
#include <cstring>

#include "pvrtc/format/ColorFields.h"
#include "pvrtc/kernels/Sse2Parts.h"
#endif

namespace Ostrel {
namespace Internal {

#if defined(__SSE2__)

namespace {

using Sse2::Load128;
using Sse2::Select;
using Sse2::Store128;

// ---- Colours: 4 words at a time, as the AVX2 set -----------------------

inline __m128i Field(__m128i c, int shift, int bits)
{
    // The logical shift brings in zeros at the top, so a field that ends at bit 31 needs nothing
    // extra; the mask then drops the fields above.
    return _mm_and_si128(_mm_srli_epi32(c, shift), _mm_set1_epi32((1 << bits) - 1));
}

inline __m128i Widened(__m128i c, unsigned shift, unsigned bits)
{
    const __m128i f = Field(c, static_cast<int>(shift), static_cast<int>(bits));
    // Narrower fields repeat their top bits below, so that 0 stays 0 and the maximum becomes 31.
    // With 4 bits, 9 (1001) becomes 19 (10011); with 3 bits, 5 (101) becomes 22 (10110).
    if (bits == 5) return f;
    return _mm_or_si128(_mm_slli_epi32(f, 5 - static_cast<int>(bits)), _mm_srli_epi32(f, 2 * static_cast<int>(bits) - 5));
}

inline __m128i Channel(__m128i c, __m128i opaque, unsigned base, const Data::ChannelField& ifOpaque,
                       const Data::ChannelField& ifTranslucent)
{
    // Both layouts are extracted in all lanes and one is picked per lane, as neighbouring words
    // may differ in their opaque bit. Select takes the value for clear mask lanes first, then the
    // one for set lanes.
    return Select(opaque, Widened(c, base + ifTranslucent.shift, ifTranslucent.bits),
                  Widened(c, base + ifOpaque.shift, ifOpaque.bits));
}

inline __m128i Alpha(__m128i c, __m128i opaque, unsigned base, const Data::ChannelField& ifTranslucent)
{
    // Alpha runs on a scale that ends at 30, not 31: a 3-bit field times 4 reaches 28, and opaque
    // colours get 30. The doubled alpha factor in BlendSse2 makes up for this.
    const __m128i translucent =
        _mm_slli_epi32(Field(c, static_cast<int>(base + ifTranslucent.shift), static_cast<int>(ifTranslucent.bits)), 2);
    return Select(opaque, translucent, _mm_set1_epi32(30));
}

// Colours A and B of one channel in the two halves of each 32-bit lane.
inline __m128i Pair(__m128i a, __m128i b)
{
    return _mm_or_si128(a, _mm_slli_epi32(b, 16));
}

// Turns each word into one entry of eight 16-bit values, (A, B) pairs for c0, green, c2 and alpha.
// Upscale keeps this order, and Pixel relies on it for its multiply-add and its alpha lanes.
void Expand(const std::uint64_t* words, int count, bool redFirst, HardwareColors* colors)
{
    using namespace Data;
    // Where the two colours start in the high word; the shifts of the channel fields count from
    // here.
    constexpr unsigned A = 1;
    constexpr unsigned B = 16;
    for (int i = 0; i < count; i += 4) {
        const int n = count - i < 4 ? count - i : 4;
        std::uint64_t part[4] = {};
        const std::uint64_t* source = words + i;
        // A short last batch goes through a zeroed array, so that the two 16-byte loads do not
        // read past the last word.
        if (n < 4) {
            std::memcpy(part, words + i, n * sizeof *part);
            source = part;
        }
        // The colour halves (high 32 bits) of the 4 words.
        const __m128i c = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(Load128(source)),
                                                          _mm_castsi128_ps(Load128(source + 2)), _MM_SHUFFLE(3, 1, 3, 1)));
        // Bit 15 is colour A's opaque flag. Moved to the top of the lane, it is copied to all 32
        // bits by the arithmetic shift, which makes a select mask; bit 31 does the same for B.
        const __m128i opaqueA = _mm_srai_epi32(_mm_slli_epi32(c, 16), 31);
        const __m128i opaqueB = _mm_srai_epi32(c, 31);
        const __m128i red = Pair(Channel(c, opaqueA, A, COLOR_A_OPAQUE.red, COLOR_A_TRANSLUCENT.red),
                                 Channel(c, opaqueB, B, COLOR_B_OPAQUE.red, COLOR_B_TRANSLUCENT.red));
        const __m128i green = Pair(Channel(c, opaqueA, A, COLOR_A_OPAQUE.green, COLOR_A_TRANSLUCENT.green),
                                   Channel(c, opaqueB, B, COLOR_B_OPAQUE.green, COLOR_B_TRANSLUCENT.green));
        const __m128i blue = Pair(Channel(c, opaqueA, A, COLOR_A_OPAQUE.blue, COLOR_A_TRANSLUCENT.blue),
                                  Channel(c, opaqueB, B, COLOR_B_OPAQUE.blue, COLOR_B_TRANSLUCENT.blue));
        const __m128i alpha =
            Pair(Alpha(c, opaqueA, A, COLOR_A_TRANSLUCENT.alpha), Alpha(c, opaqueB, B, COLOR_B_TRANSLUCENT.alpha));
        const __m128i c0 = redFirst ? red : blue;
        const __m128i c2 = redFirst ? blue : red;
        // A 4 x 4 transpose: from one channel of four words in a register to all channels of one
        // word.
        const __m128i t0 = _mm_unpacklo_epi32(c0, green);  // words 0, 1: c0, c1
        const __m128i t1 = _mm_unpackhi_epi32(c0, green);  // words 2, 3
        const __m128i t2 = _mm_unpacklo_epi32(c2, alpha);
        const __m128i t3 = _mm_unpackhi_epi32(c2, alpha);
        // A short batch is stored here first and only n entries are copied on, so nothing behind
        // colors[count - 1] is written. With count = 6 the second batch has n = 2.
        HardwareColors widened[4];
        HardwareColors* out = n == 4 ? colors + i : widened;
        Store128(out, _mm_unpacklo_epi64(t0, t2));
        Store128(out + 1, _mm_unpackhi_epi64(t0, t2));
        Store128(out + 2, _mm_unpacklo_epi64(t1, t3));
        Store128(out + 3, _mm_unpackhi_epi64(t1, t3));
        if (n < 4) std::memcpy(colors + i, widened, n * sizeof *widened);
    }
}

// ---- Upscaled rows -------------------------------------------------------

template <int Bw>
void Upscale(const HardwareColors* colors, int count, std::uint16_t* row)
{
    constexpr int half = Bw / 2;
    __m128i first[Bw], second[Bw];
    for (int px = 0; px < Bw; ++px) {
        // For Bw = 4 the columns get xr = 2, 3, 0, 1 and so the weights (2, 2), (1, 3), (4, 0),
        // (3, 1). Each pair sums to Bw, which puts the row on a scale of Bw.
        const int xr = px < half ? px + half : px - half;
        first[px] = _mm_set1_epi16(static_cast<short>(Bw - xr));
        second[px] = _mm_set1_epi16(static_cast<short>(xr));
    }
    for (int i = 0; i < count; ++i) {
        // Reads count + 2 entries: one neighbour before the first block and one after the last.
        const __m128i left = Load128(colors + i);
        const __m128i own = Load128(colors + i + 1);
        const __m128i right = Load128(colors + i + 2);
        for (int px = 0; px < Bw; ++px, row += HW_LANES) {
            const __m128i a = px < half ? left : own;
            const __m128i b = px < half ? own : right;
            Store128(row, _mm_add_epi16(_mm_mullo_epi16(a, first[px]), _mm_mullo_epi16(b, second[px])));
        }
    }
}

// ---- Weights ---------------------------------------------------------------

// 2 bpp raw rows from the masks of HW_RAW_MASKS, two pixel rows a register.
void Raw2(const std::uint64_t* words, int count, unsigned char* raw, std::ptrdiff_t rowBytes)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t modulation = static_cast<std::uint32_t>(words[i]);
        const Raw2BppMasks& m = HW_RAW_MASKS[Raw2BppKind(words[i])];
        for (int pair = 0; pair < 2; ++pair) {
            // Modulation bytes 2 pair and 2 pair + 1, each in 8 bytes.
            const std::uint64_t spread = 0x0101010101010101ULL;
            // The product copies one modulation byte into 8 bytes, so that each pixel can test its
            // own bits of it. For pair = 1 the two bytes start at bits 16 and 24.
            const std::uint64_t first = ((modulation >> (16 * pair)) & 0xFF) * spread;
            const std::uint64_t second = ((modulation >> (16 * pair + 8)) & 0xFF) * spread;
            const __m128i bytes = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
            const int k = 16 * pair;
            const __m128i lowMask = Load128(m.low + k);
            const __m128i highMask = Load128(m.high + k);
            // A weight is kept only where all bits of its mask are set in the modulation byte. A
            // mask of 0 matches too, so its weight is added whatever the modulation.
            const __m128i low =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, lowMask), lowMask), Load128(m.lowWeight + k));
            const __m128i high =
                _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, highMask), highMask), Load128(m.highWeight + k));
            const __m128i value = _mm_add_epi8(_mm_add_epi8(low, high), Load128(m.code + k));
            unsigned char* out = raw + 2 * pair * rowBytes + 8 * i;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), value);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + rowBytes), _mm_unpackhi_epi64(value, value));
        }
    }
}

// Replaces the marker codes of a raw row by means of neighbouring raw values. With n as pixels
// rounded up to 16, the loads cover row[-1] to row[n] and n bytes of up and down, so the buffers
// need that margin.
void Weights2(const unsigned char* row, const unsigned char* up, const unsigned char* down, int pixels,
              std::uint32_t* weights)
{
    const __m128i four = _mm_set1_epi8(static_cast<char>(HW_MEAN_OF_FOUR));
    const __m128i vertical = _mm_set1_epi8(static_cast<char>(HW_MEAN_VERTICAL));
    const __m128i horizontal = _mm_set1_epi8(static_cast<char>(HW_MEAN_HORIZONTAL));
    const __m128i two = _mm_set1_epi8(2);
    const __m128i eight = _mm_set1_epi8(8);
    const __m128i lowSix = _mm_set1_epi8(0x3F);
    for (int i = 0; i < pixels; i += 16) {
        const __m128i own = Load128(row + i);
        const __m128i left = Load128(row + i - 1);
        const __m128i right = Load128(row + i + 1);
        const __m128i above = Load128(up + i);
        const __m128i below = Load128(down + i);
        const __m128i sum = _mm_add_epi8(_mm_add_epi8(left, right), _mm_add_epi8(_mm_add_epi8(above, below), two));
        // SSE2 has no byte shift: the 16-bit one moves two bits of each upper byte into the lower
        // one, and the mask removes them. Neighbours 8, 3, 5, 8 give (24 + 2) >> 2 = 6.
        __m128i w = Select(_mm_cmpeq_epi8(own, four), own, _mm_and_si128(_mm_srli_epi16(sum, 2), lowSix));
        // The average rounds up: 3 and 8 give 6. The compares test own, not w, so a mean already
        // put in is not mistaken for a marker.
        w = Select(_mm_cmpeq_epi8(own, vertical), w, _mm_avg_epu8(above, below));
        w = Select(_mm_cmpeq_epi8(own, horizontal), w, _mm_avg_epu8(left, right));
        const __m128i complement = _mm_sub_epi8(eight, w);
        // Interleaving gives byte pairs (8 - w, w), and unpacking with itself repeats each pair: w
        // = 3 becomes the entry 5, 3, 5, 3, one pair for colour and one for alpha.
        const __m128i pairsLow = _mm_unpacklo_epi8(complement, w);
        const __m128i pairsHigh = _mm_unpackhi_epi8(complement, w);
        const __m128i out[4] = {_mm_unpacklo_epi16(pairsLow, pairsLow), _mm_unpackhi_epi16(pairsLow, pairsLow),
                                _mm_unpacklo_epi16(pairsHigh, pairsHigh), _mm_unpackhi_epi16(pairsHigh, pairsHigh)};
        if (pixels - i >= 16) {
            for (int k = 0; k < 4; ++k) Store128(weights + i + 4 * k, out[k]);
        } else {
            alignas(16) std::uint32_t entries[16];
            for (int k = 0; k < 4; ++k) Store128(entries + 4 * k, out[k]);
            std::memcpy(weights + i, entries, (pixels - i) * sizeof *entries);
        }
    }
}

// ---- Pixel rows -------------------------------------------------------------

template <int Bpp>
struct BlendSse2 {
    // The shifts below expect vertical weights that sum to 4, which puts the blended 5-bit colour
    // on a scale of 16 at 4 bpp and of 32 at 2 bpp.
    __m128i w0;
    __m128i w1;
    __m128i firstShift;   // 2^(16 - first shift)
    __m128i secondShift;  // 2^(16 - second shift), twice that in the alpha lanes

    // 1 << 15 is negative as a short, but the unsigned high multiply reads it as 32768.
    BlendSse2(int vertical0, int vertical1)
        : w0(_mm_set1_epi16(static_cast<short>(vertical0))),
          w1(_mm_set1_epi16(static_cast<short>(vertical1))),
          firstShift(_mm_set1_epi16(static_cast<short>(Bpp == 4 ? 1 << 15 : 1 << 14))),
          secondShift(Bpp == 4 ? _mm_setr_epi16(1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 10, 1 << 11, 1 << 11)
                               : _mm_setr_epi16(1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 9, 1 << 10, 1 << 10))
    {
    }

    // Channels of one pixel, 32-bit lanes, from its column of each upscaled
    // row and its entry's bytes widened to 16 bits (in the low 64 bits).
    __m128i Pixel(const std::uint16_t* first, const std::uint16_t* second, __m128i entry) const
    {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(Load128(first), w0), _mm_mullo_epi16(Load128(second), w1));
        // The high half of a product with 2^(16 - s) is a right shift by s, chosen per lane. At 4
        // bpp full colour is 31 * 16 = 496 and gives 248 + 7 = 255; full alpha is 30 * 16 = 480
        // and gives 240 + 15 = 255.
        const __m128i eight = _mm_add_epi16(_mm_mulhi_epu16(v, firstShift), _mm_mulhi_epu16(v, secondShift));
        // (8 - w, w) for the three colour channels, (8 - wa, wa) for alpha.
        const __m128i weights = _mm_shuffle_epi32(entry, _MM_SHUFFLE(1, 0, 0, 0));
        // Each lane sums A * (8 - w) + B * w, and the shift by 3 divides by 8, rounding down: A =
        // 255, B = 0, w = 3 gives 1275 >> 3 = 159.
        return _mm_srli_epi32(_mm_madd_epi16(eight, weights), 3);
    }

    // Four pixels as 4-byte pixels.
    __m128i Four(const std::uint16_t* first, const std::uint16_t* second, const std::uint32_t* entries) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = Load128(entries);
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);   // entries of pixels 0, 1
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);  // 2, 3
        const __m128i p0 = Pixel(first, second, low);
        // Pixel takes its entry from the low 64 bits, so the entry of each odd pixel is moved down
        // first.
        const __m128i p1 = Pixel(first + HW_LANES, second + HW_LANES, _mm_unpackhi_epi64(low, low));
        const __m128i p2 = Pixel(first + 2 * HW_LANES, second + 2 * HW_LANES, high);
        const __m128i p3 = Pixel(first + 3 * HW_LANES, second + 3 * HW_LANES, _mm_unpackhi_epi64(high, high));
        // The lanes hold at most 255, so the saturating packs only narrow them and keep the pixel
        // order.
        return _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    }
};

template <int Bpp, int BytesPerPixel>
void Blend(const std::uint16_t* first, const std::uint16_t* second, int w0, int w1, const std::uint32_t* weights,
           int pixels, unsigned char* out)
{
    const BlendSse2<Bpp> blend(w0, w1);
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i p = blend.Four(first + i * HW_LANES, second + i * HW_LANES, weights + i);
        // Four RGB pixels fill 12 bytes, but a full store writes 16. The flag marks groups with
        // fewer than 6 pixels left, where that would pass the end of the row: for pixels = 8 and i
        // = 4, byte 28 of 24.
        if (BytesPerPixel == 4)
            Store128(out + 4 * i, p);
        else
            Sse2::StoreRgb(out + 3 * i, Sse2::NarrowToRgb(p), i + 6 > pixels);  // 16 bytes: 5 1/3 pixels
    }
    // The last 1 to 3 pixels are still blended as four, so the upscaled rows and weights must be
    // readable up to a multiple of 4. Only the output is cut to length, through a local buffer.
    if (i < pixels) {
        alignas(16) unsigned char bytes[16];
        const __m128i p = blend.Four(first + i * HW_LANES, second + i * HW_LANES, weights + i);
        Store128(bytes, BytesPerPixel == 4 ? p : Sse2::NarrowToRgb(p));
        std::memcpy(out + i * BytesPerPixel, bytes, static_cast<std::size_t>(pixels - i) * BytesPerPixel);
    }
}

// Entries are matched by position: 4 bpp comes before 2 bpp, and within Blend 3 bytes a pixel
// before 4.
const HardwareKernels SSE2 = {
    "sse2",
    Expand,
    {Upscale<4>, Upscale<8>},
    Weights4BppPortable,
    Raw2,
    Weights2,
    {{Blend<4, 3>, Blend<4, 4>}, {Blend<2, 3>, Blend<2, 4>}},
};

}  // namespace

const HardwareKernels* Sse2HardwareKernels()
{
    return &SSE2;
}

#else

const HardwareKernels* Sse2HardwareKernels()
{
    // Null makes BestHardwareKernels go on to the portable set.
    return nullptr;
}

#endif

}  // namespace Internal
}  // namespace Ostrel
