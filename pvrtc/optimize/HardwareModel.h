#pragma once

// Internal to the optimising encoders: the texture as the hardware decoder
// shows it, in the pieces the optimiser works with. A word's colours are kept
// unpacked (red, green and blue on 0-31, alpha on 0-15); a pixel's endpoint
// colours are the bilinear sums of its four nearest words' colours at that
// precision, turned into 8 bits and blended by the pixel's modulation weight
// out of 8.

#include <cstddef>
#include <cstdint>

#include "pvrtc/CodecTypes.h"
#include "pvrtc/format/ColorFields.h"
#include "pvrtc/format/WordGrid.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

// Channel order of the optimiser's pixels and colours.
constexpr int RED = 0;
constexpr int GREEN = 1;
constexpr int BLUE = 2;
constexpr int ALPHA = 3;

// Unpacked alpha of an opaque colour, and the largest value of each channel.
constexpr int OPAQUE_ALPHA = 15;
constexpr int MAX_UNPACKED[4] = {31, 31, 31, 15};

// One colour as the decoder unpacks it.
struct Color {
    std::int16_t c[4];
};

// Stored bits of each channel of one colour (alpha 0: opaque, fixed at 15).
struct Precision {
    int bits[4];
};

constexpr Precision A_OPAQUE = {{5, 5, 4, 0}};
constexpr Precision A_TRANSLUCENT = {{4, 4, 3, 3}};
constexpr Precision B_OPAQUE = {{5, 5, 5, 0}};
constexpr Precision B_TRANSLUCENT = {{4, 4, 4, 3}};

inline const Precision& PrecisionOf(bool colorB, bool opaque)
{
    return colorB ? (opaque ? B_OPAQUE : B_TRANSLUCENT) : (opaque ? A_OPAQUE : A_TRANSLUCENT);
}

// A stored colour channel of `bits` bits widened to 5 bits; a stored alpha
// of 3 bits widened to 4.
inline int ExpandColor(int code, int bits)
{
    return bits == 5 ? code : bits == 4 ? (code << 1 | code >> 3) : (code << 2 | code >> 1);
}
inline int ExpandAlpha(int code) { return code << 1; }

// The stored code of an unpacked value that the precision can hold.
inline int CodeOf(int value, int bits, bool alpha)
{
    if (alpha) return value >> 1;
    return value >> (5 - bits);
}

// The unpacked value nearest to `eighths` / 8 (on the channel's unpacked
// scale) that `bits` stored bits can hold; ties go to the lower value.
inline int NearestLevel(int eighths, int bits, bool alpha)
{
    const int top = (1 << bits) - 1;
    const int full = alpha ? 2 * top : 31;
    // The code whose level is nearest lies within one of the linear guess.
    int guess = (eighths * top + 4 * full) / (8 * full);
    guess = guess < 0 ? 0 : guess > top ? top : guess;
    int best = -1;
    int bestDistance = 1 << 30;
    for (int code = guess > 0 ? guess - 1 : 0; code <= guess + 1 && code <= top; ++code) {
        const int level = alpha ? ExpandAlpha(code) : ExpandColor(code, bits);
        const int distance = eighths > 8 * level ? eighths - 8 * level : 8 * level - eighths;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = level;
        }
    }
    return best;
}

// The representable level next above (step +1) or below (step -1) `value`,
// or `value` itself at the end of the range.
inline int StepLevel(int value, int step, int bits, bool alpha)
{
    const int codes = 1 << bits;
    const int code = CodeOf(value, bits, alpha) + step;
    if (code < 0 || code >= codes) return value;
    return alpha ? ExpandAlpha(code) : ExpandColor(code, bits);
}

// Rounds every channel of `eighths` (8 x the unpacked values) to the nearest
// level of the precision; opaque colours get alpha 15.
inline Color Quantize(const int eighths[4], const Precision& precision)
{
    Color color;
    for (int c = 0; c < 3; ++c) {
        color.c[c] = static_cast<std::int16_t>(NearestLevel(eighths[c], precision.bits[c], false));
    }
    color.c[ALPHA] = static_cast<std::int16_t>(precision.bits[ALPHA] == 0
                                                   ? OPAQUE_ALPHA
                                                   : NearestLevel(eighths[ALPHA], precision.bits[ALPHA], true));
    return color;
}

// The colour field (without its opaque flag) of a colour that the precision holds.
inline std::uint32_t PackColor(const Color& color, const Data::ColorFields& fields)
{
    std::uint32_t field = fields.red.Put(CodeOf(color.c[RED], fields.red.bits, false)) |
                          fields.green.Put(CodeOf(color.c[GREEN], fields.green.bits, false)) |
                          fields.blue.Put(CodeOf(color.c[BLUE], fields.blue.bits, false));
    if (fields.alpha.bits != 0) field |= fields.alpha.Put(CodeOf(color.c[ALPHA], fields.alpha.bits, true));
    return field;
}

inline Color UnpackColor(std::uint32_t field, const Data::ColorFields& fields)
{
    Color color;
    color.c[RED] = static_cast<std::int16_t>(ExpandColor(fields.red.Get(field), fields.red.bits));
    color.c[GREEN] = static_cast<std::int16_t>(ExpandColor(fields.green.Get(field), fields.green.bits));
    color.c[BLUE] = static_cast<std::int16_t>(ExpandColor(fields.blue.Get(field), fields.blue.bits));
    color.c[ALPHA] = static_cast<std::int16_t>(fields.alpha.bits == 0 ? OPAQUE_ALPHA
                                                                        : ExpandAlpha(fields.alpha.Get(field)));
    return color;
}

// The colour half of a word (its upper 32 bits) from its colours, flags and mode bit.
inline std::uint32_t PackColorHalf(const Color& a, bool opaqueA, const Color& b, bool opaqueB, bool mode)
{
    const Data::ColorFields& fieldsA = opaqueA ? Data::COLOR_A_OPAQUE : Data::COLOR_A_TRANSLUCENT;
    const Data::ColorFields& fieldsB = opaqueB ? Data::COLOR_B_OPAQUE : Data::COLOR_B_TRANSLUCENT;
    return (mode ? 1u : 0u) | PackColor(a, fieldsA) << 1 | (opaqueA ? 1u : 0u) << 15 | PackColor(b, fieldsB) << 16 |
           (opaqueB ? 1u : 0u) << 31;
}

inline void UnpackColorHalf(std::uint32_t half, Color& a, Color& b)
{
    const bool opaqueA = (half >> 15 & 1) != 0;
    const bool opaqueB = (half >> 31 & 1) != 0;
    a = UnpackColor(half >> 1 & 0x3FFF, opaqueA ? Data::COLOR_A_OPAQUE : Data::COLOR_A_TRANSLUCENT);
    b = UnpackColor(half >> 16 & 0x7FFF, opaqueB ? Data::COLOR_B_OPAQUE : Data::COLOR_B_TRANSLUCENT);
}

// A bilinear sum of unpacked values (weights adding up to 16 at 4 bpp, 32 at
// 2 bpp) turned into 8 bits.
template <int BLOCK_WIDTH>
inline int ColorTo8(int sum)
{
    return BLOCK_WIDTH == 4 ? (sum >> 1) + (sum >> 6) : (sum >> 2) + (sum >> 7);
}
template <int BLOCK_WIDTH>
inline int AlphaTo8(int sum)
{
    return BLOCK_WIDTH == 4 ? sum + (sum >> 4) : (sum >> 1) + (sum >> 5);
}

// One channel of a pixel from its endpoint colours in 8 bits and its weight.
inline int Blend(int a8, int b8, int weight)
{
    return (a8 * (8 - weight) + b8 * weight) >> 3;
}

// Weights of the 4 bpp modulation codes in each mode; code 2 of mode 1 is
// punch-through (alpha 0).
constexpr int WEIGHTS_4BPP[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
constexpr int PUNCH_CODE = 2;

// Weights of the 2-bit codes of interpolated 2 bpp words.
constexpr int WEIGHTS_2BPP[4] = {0, 3, 5, 8};

// How a 2 bpp word of mode 1 fills its pixels that store nothing.
enum class Fill : std::uint8_t {
    Mean,        // rounded mean of the four neighbours
    Vertical,    // of the pixels above and below (flag F set)
    Horizontal,  // of the pixels left and right
};

// Where pixel column x (or row y) takes its colours from: the word column
// x0 (row y0) before it, and its distance past that word's colour position.
struct Tap {
    int first;     // word column (row), wrapped
    int fraction;  // 0 .. blockWidth - 1 (0 .. 3)
};

inline Tap TapOf(int pixel, int perWord, int words)
{
    const int shifted = pixel - perWord / 2;
    int first = shifted >= 0 ? shifted / perWord : -((perWord - 1 - shifted) / perWord);
    const int fraction = shifted - perWord * first;
    first &= words - 1;
    return {first, fraction};
}

// Decodes whole words the way the hardware does, into width x height pixels
// of r, g, b, a bytes (width and height: the level's size in words times the
// word's size). The optimiser's own view of its results, and the tests'.
void DecodeWords(const unsigned char* data, Format format, int width, int height, unsigned char* rgba);

// Squared-error totals of a decoded picture against a source: opaque pictures
// count red, green and blue; translucent ones count alpha on its own and the
// colours weighed by their alpha ((c1 a1 - c2 a2) / 255).
struct ErrorTotals {
    double colorSquares;  // sum over the three colour channels
    double alphaSquares;
    std::size_t pixels;
};
ErrorTotals MeasureError(const unsigned char* source, const unsigned char* decoded, std::size_t pixels,
                         bool alphaWeighted);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
