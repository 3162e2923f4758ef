/*
 * Turns stored words into 8-bit r, g, b, a pixels and adds up squared errors between two pictures.
 * Decoding takes two passes: the first unpacks the words into row-ordered arrays, the second
 * builds the pixels from them. The whole level must be unpacked first, because a pixel mixes the
 * colours of four words and a 2 bpp pixel may also read the modulation of neighbouring words.
 */
#include "pvrtc/optimize/HardwareModel.h"

#include <vector>

#include "pvrtc/optimize/Modulation2Bpp.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// Joins the bytes lowest first, so the result does not depend on the machine's byte order; the
// index counts words, not bytes.
std::uint64_t ReadWord(const unsigned char* data, std::uint32_t index)
{
    const unsigned char* p = data + Data::WORD_BYTES * index;
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    return word;
}

// The word counts must be powers of two, since TapOf and the 2 bpp lookups wrap by masking.
template <int BLOCK_WIDTH>
void Decode(const unsigned char* data, bool alphaFormat, int width, int height, unsigned char* rgba)
{
    const Data::WordGrid grid(width / BLOCK_WIDTH, height / Data::WORD_HEIGHT);
    std::vector<std::uint32_t> modulation(grid.WordCount());
    std::vector<std::uint8_t> modes(grid.WordCount());
    std::vector<Color> colorA(grid.WordCount()), colorB(grid.WordCount());
    for (int y = 0; y < grid.wordsY; ++y) {
        for (int x = 0; x < grid.wordsX; ++x) {
            // The arrays run row by row, while grid.Index gives the word's place in the stored
            // data.
            const std::size_t i = static_cast<std::size_t>(y) * grid.wordsX + x;
            const std::uint64_t word = ReadWord(data, grid.Index(x, y));
            modulation[i] = static_cast<std::uint32_t>(word);
            modes[i] = static_cast<std::uint8_t>(word >> 32 & 1);
            UnpackColorHalf(static_cast<std::uint32_t>(word >> 32), colorA[i], colorB[i]);
        }
    }
    const ModulationView view{modulation.data(), modes.data(), grid.wordsX, grid.wordsY};
    for (int y = 0; y < height; ++y) {
        // Pixel row 0 lies above the colour position of word row 0: first is -1, wrapped to the
        // last word row, and fraction is 2, so both word rows weigh 2.
        const Tap row = TapOf(y, Data::WORD_HEIGHT, grid.wordsY);
        const int rows[2] = {row.first, grid.WrapY(row.first + 1)};
        const int fy[2] = {4 - row.fraction, row.fraction};
        for (int x = 0; x < width; ++x) {
            const Tap column = TapOf(x, BLOCK_WIDTH, grid.wordsX);
            const int columns[2] = {column.first, grid.WrapX(column.first + 1)};
            const int fx[2] = {BLOCK_WIDTH - column.fraction, column.fraction};
            int sumA[4] = {0, 0, 0, 0};
            int sumB[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    const std::size_t w = static_cast<std::size_t>(rows[j]) * grid.wordsX + columns[i];
                    // The four products add up to 4 * BLOCK_WIDTH, the scale ColorTo8 and AlphaTo8
                    // expect: 31 in all four words sums to 496 at 4 bpp, and 248 + 7 gives 255.
                    const int f = fx[i] * fy[j];
                    for (int c = 0; c < 4; ++c) {
                        sumA[c] += f * colorA[w].c[c];
                        sumB[c] += f * colorB[w].c[c];
                    }
                }
            }
            const int wx = x / BLOCK_WIDTH;
            const int wy = y / Data::WORD_HEIGHT;
            const std::size_t own = static_cast<std::size_t>(wy) * grid.wordsX + wx;
            const int lx = x % BLOCK_WIDTH;
            const int ly = y % Data::WORD_HEIGHT;
            int weight;
            bool punch = false;
            if (BLOCK_WIDTH == 4) {
                const int code = modulation[own] >> (2 * (4 * ly + lx)) & 3;
                weight = WEIGHTS_4BPP[modes[own]][code];
                punch = modes[own] != 0 && code == PUNCH_CODE;
            } else {
                weight = PixelWeight2Bpp(view, wx, wy, lx, ly);
            }
            unsigned char* out = rgba + 4 * (static_cast<std::size_t>(y) * width + x);
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<unsigned char>(
                    Blend(ColorTo8<BLOCK_WIDTH>(sumA[c]), ColorTo8<BLOCK_WIDTH>(sumB[c]), weight));
            }
            out[ALPHA] = static_cast<unsigned char>(
                Blend(AlphaTo8<BLOCK_WIDTH>(sumA[ALPHA]), AlphaTo8<BLOCK_WIDTH>(sumB[ALPHA]), weight));
            // The order matters: punch-through clears alpha but keeps the blended colour, and a
            // format without alpha then sets 255 regardless.
            if (punch) out[ALPHA] = 0;
            if (!alphaFormat) out[ALPHA] = 255;
        }
    }
}

}  // namespace

void DecodeWords(const unsigned char* data, Format format, int width, int height, unsigned char* rgba)
{
    const bool alphaFormat = format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    if (format == Format::Rgb4Bpp || format == Format::Rgba4Bpp) {
        Decode<4>(data, alphaFormat, width, height, rgba);
    } else {
        Decode<8>(data, alphaFormat, width, height, rgba);
    }
}

// Alpha differences are summed whether or not the colours are weighted, and the totals are left
// undivided.
ErrorTotals MeasureError(const unsigned char* source, const unsigned char* decoded, std::size_t pixels,
                         bool alphaWeighted)
{
    ErrorTotals totals = {0.0, 0.0, pixels};
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* s = source + 4 * i;
        const unsigned char* d = decoded + 4 * i;
        for (int c = 0; c < 3; ++c) {
            double difference = static_cast<double>(s[c]) - d[c];
            // Colours under alpha 0 on both sides add nothing; a source value of 200 at alpha 255
            // against alpha 0 counts as 200.
            if (alphaWeighted) difference = (static_cast<double>(s[c]) * s[ALPHA] - static_cast<double>(d[c]) * d[ALPHA]) / 255.0;
            totals.colorSquares += difference * difference;
        }
        const double alpha = static_cast<double>(s[ALPHA]) - d[ALPHA];
        totals.alphaSquares += alpha * alpha;
    }
    return totals;
}

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
