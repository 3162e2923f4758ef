// The hardware decoder, pixel by pixel (HardwareReference.h).

#include "HardwareReference.h"

#include <cstddef>
#include <cstdint>

namespace Reference {

using Ostrel::Format;
using Ostrel::ImageView;
using Ostrel::PixelLayout;

namespace {

struct Level {
    const unsigned char* data;
    int wordWidth;  // pixel columns of a word: 4 or 8
    int wordsX;
    int wordsY;
};

int Log2(int value)
{
    int bits = 0;
    while ((1 << (bits + 1)) <= value) ++bits;
    return bits;
}

// Word (x, y), 0 <= x < wordsX, 0 <= y < wordsY: the bits of x and y
// interleaved, y in the lower bit of each pair, for as many pairs as the
// shorter side has bits; the longer side's remaining bits above them.
std::size_t WordIndex(const Level& level, int x, int y)
{
    const int shared = Log2(level.wordsX < level.wordsY ? level.wordsX : level.wordsY);
    std::size_t index = 0;
    for (int bit = 0; bit < shared; ++bit) {
        index |= static_cast<std::size_t>((y >> bit) & 1) << (2 * bit);
        index |= static_cast<std::size_t>((x >> bit) & 1) << (2 * bit + 1);
    }
    const int rest = level.wordsX > level.wordsY ? x >> shared : y >> shared;
    return index | static_cast<std::size_t>(rest) << (2 * shared);
}

// a mod n for n > 0, also for negative a.
int Wrap(int a, int n)
{
    return ((a % n) + n) % n;
}

// The 64-bit word at word coordinates (x, y), taken around the edges.
std::uint64_t WordAt(const Level& level, int x, int y)
{
    const std::size_t index = WordIndex(level, Wrap(x, level.wordsX), Wrap(y, level.wordsY));
    std::uint64_t word = 0;
    for (int byte = 0; byte < 8; ++byte) word |= static_cast<std::uint64_t>(level.data[8 * index + byte]) << (8 * byte);
    return word;
}

unsigned Bits(std::uint64_t word, int high, int low)
{
    return static_cast<unsigned>((word >> low) & ((std::uint64_t(1) << (high - low + 1)) - 1));
}

unsigned FourToFive(unsigned c)
{
    return c << 1 | c >> 3;
}

unsigned ThreeToFive(unsigned c)
{
    return c << 2 | c >> 1;
}

// A colour at 5 bits for red, green and blue and 4 bits for alpha.
struct Color {
    unsigned r, g, b, a;
};

Color ColorA(std::uint64_t word)
{
    if (Bits(word, 47, 47)) return {Bits(word, 46, 42), Bits(word, 41, 37), FourToFive(Bits(word, 36, 33)), 15};
    return {FourToFive(Bits(word, 43, 40)), FourToFive(Bits(word, 39, 36)), ThreeToFive(Bits(word, 35, 33)),
            Bits(word, 46, 44) << 1};
}

Color ColorB(std::uint64_t word)
{
    if (Bits(word, 63, 63)) return {Bits(word, 62, 58), Bits(word, 57, 53), Bits(word, 52, 48), 15};
    return {FourToFive(Bits(word, 59, 56)), FourToFive(Bits(word, 55, 52)), FourToFive(Bits(word, 51, 48)),
            Bits(word, 62, 60) << 1};
}

// x / n rounded down, for negative x too.
int FloorDiv(int x, int n)
{
    return x >= 0 ? x / n : -((-x + n - 1) / n);
}

// Colours A and B of pixel (x, y), 8 bits a channel: r, g, b, a.
void PixelColors(const Level& level, int x, int y, unsigned a8[4], unsigned b8[4])
{
    const int bw = level.wordWidth;
    const int x0 = FloorDiv(x - bw / 2, bw);
    const int xr = x - bw / 2 - bw * x0;
    const int y0 = FloorDiv(y - 2, 4);
    const int yr = y - 2 - 4 * y0;
    const int weights[4] = {(bw - xr) * (4 - yr), xr * (4 - yr), (bw - xr) * yr, xr * yr};
    const std::uint64_t words[4] = {WordAt(level, x0, y0), WordAt(level, x0 + 1, y0), WordAt(level, x0, y0 + 1),
                                    WordAt(level, x0 + 1, y0 + 1)};
    unsigned sumA[4] = {0, 0, 0, 0};
    unsigned sumB[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const Color a = ColorA(words[i]);
        const Color b = ColorB(words[i]);
        const unsigned ca[4] = {a.r, a.g, a.b, a.a};
        const unsigned cb[4] = {b.r, b.g, b.b, b.a};
        for (int c = 0; c < 4; ++c) {
            sumA[c] += weights[i] * ca[c];
            sumB[c] += weights[i] * cb[c];
        }
    }
    for (int c = 0; c < 4; ++c) {
        const bool alpha = c == 3;
        for (int k = 0; k < 2; ++k) {
            const unsigned s = k == 0 ? sumA[c] : sumB[c];
            unsigned v;
            if (bw == 4)
                v = alpha ? s + (s >> 4) : (s >> 1) + (s >> 6);
            else
                v = alpha ? (s >> 1) + (s >> 5) : (s >> 2) + (s >> 7);
            (k == 0 ? a8 : b8)[c] = v;
        }
    }
}

const unsigned STANDARD_WEIGHTS[4] = {0, 3, 5, 8};
const unsigned PUNCH_THROUGH_WEIGHTS[4] = {0, 4, 4, 8};

// At 2 bpp, the weight that pixel (x, y) stores in its own word, where it
// stores one: the value of an M = 0 word's bit, or an M = 1 word's 2-bit
// value at a pixel with lx + ly even (with pixel (0, 0), and pixel (4, 2)
// when bit 0 is set, holding one bit only).
unsigned StoredWeight2Bpp(const Level& level, int x, int y)
{
    const std::uint64_t word = WordAt(level, FloorDiv(x, 8), FloorDiv(y, 4));
    const int lx = Wrap(x, 8);
    const int ly = Wrap(y, 4);
    if (Bits(word, 32, 32) == 0) return Bits(word, 8 * ly + lx, 8 * ly + lx) ? 8 : 0;
    if (lx == 0 && ly == 0) return Bits(word, 1, 1) ? 8 : 0;
    if (lx == 4 && ly == 2 && Bits(word, 0, 0)) return Bits(word, 21, 21) ? 8 : 0;
    const int bit = 2 * (4 * ly + lx / 2);
    return STANDARD_WEIGHTS[Bits(word, bit + 1, bit)];
}

// Modulation weight of pixel (x, y) out of 8, and whether it is punched
// through (alpha 0).
unsigned ModulationWeight(const Level& level, int x, int y, bool& punchThrough)
{
    punchThrough = false;
    const std::uint64_t word = WordAt(level, FloorDiv(x, level.wordWidth), FloorDiv(y, 4));
    const bool mode = Bits(word, 32, 32) != 0;
    const int lx = x % level.wordWidth;
    const int ly = y % 4;
    if (level.wordWidth == 4) {
        const int bit = 2 * (4 * ly + lx);
        const unsigned value = Bits(word, bit + 1, bit);
        punchThrough = mode && value == 2;
        return (mode ? PUNCH_THROUGH_WEIGHTS : STANDARD_WEIGHTS)[value];
    }
    if (!mode || (lx + ly) % 2 == 0) return StoredWeight2Bpp(level, x, y);
    const unsigned left = StoredWeight2Bpp(level, x - 1, y);
    const unsigned right = StoredWeight2Bpp(level, x + 1, y);
    const unsigned up = StoredWeight2Bpp(level, x, y - 1);
    const unsigned down = StoredWeight2Bpp(level, x, y + 1);
    if (Bits(word, 0, 0) == 0) return (left + right + up + down + 2) >> 2;
    if (Bits(word, 20, 20)) return (up + down + 1) >> 1;
    return (left + right + 1) >> 1;
}

}  // namespace

void DecodeHardware(const void* data, Format format, const ImageView& picture)
{
    Level level;
    level.data = static_cast<const unsigned char*>(data);
    level.wordWidth = format == Format::Rgb2Bpp || format == Format::Rgba2Bpp ? 8 : 4;
    level.wordsX = picture.width / level.wordWidth < 2 ? 2 : picture.width / level.wordWidth;
    level.wordsY = picture.height / 4 < 2 ? 2 : picture.height / 4;

    const PixelLayout layout = picture.layout;
    const int bytesPerPixel = layout == PixelLayout::Bgr8 || layout == PixelLayout::Rgb8 ? 3 : 4;
    const bool redFirst = layout == PixelLayout::Rgb8 || layout == PixelLayout::Rgba8;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            unsigned a8[4];
            unsigned b8[4];
            PixelColors(level, x, y, a8, b8);
            bool punchThrough;
            const unsigned w = ModulationWeight(level, x, y, punchThrough);
            unsigned rgba[4];
            for (int c = 0; c < 4; ++c) rgba[c] = (a8[c] * (8 - w) + b8[c] * w) >> 3;
            if (punchThrough) rgba[3] = 0;
            unsigned char* out = picture.pixels + y * picture.stride + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
            out[0] = static_cast<unsigned char>(redFirst ? rgba[0] : rgba[2]);
            out[1] = static_cast<unsigned char>(rgba[1]);
            out[2] = static_cast<unsigned char>(redFirst ? rgba[2] : rgba[0]);
            if (bytesPerPixel == 4) out[3] = static_cast<unsigned char>(rgba[3]);
        }
    }
}

}  // namespace Reference
