#include "pvrtc/optimize/Start.h"

#include <algorithm>
#include <utility>

#include "pvrtc/optimize/FixedPoint.h"

namespace Ostrel {
namespace Internal {
namespace Optimize {

namespace {

// The start's colours A and B lie this far (in 16ths) out along the axis
// towards the ends of the word's own pixels.
constexpr int START_INSET = 10;

// A colour channel's unrounded level (1/256) from a value of 1/16 of 8 bits,
// `scale` times over: aiming above by the decoder's truncation.
std::int32_t FineColorOf(Wide sixteenths, Wide scale)
{
    // level = (value + 29 / 32) * 4 / 33
    const Wide numerator = 64 * sixteenths + 32 * COLOR_BIAS * scale;
    return static_cast<std::int32_t>(FloorDivide(2 * numerator + 33 * scale, 2 * 33 * scale));
}
std::int32_t FineAlphaOf(Wide sixteenths, Wide scale)
{
    // level = (value + 1 / 2) / 17
    const Wide numerator = 16 * sixteenths + 128 * scale;
    return static_cast<std::int32_t>(FloorDivide(2 * numerator + 17 * scale, 2 * 17 * scale));
}

// The pixels a word reaches with their tent weights (the decoder's bilinear
// share of the word, adding up to TOTAL): mean and covariance of the
// channels, in 1/16 of 8 bits.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
struct ReachMoments {
    static constexpr int CHANNELS = TRANSLUCENT ? 4 : 3;
    static constexpr int TOTAL = BLOCK_WIDTH * BLOCK_WIDTH * 16;  // sum of the tent weights

    std::int64_t mean[4];
    std::int64_t covariance[4][4] = {};

    ReachMoments(const Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y)
    {
        using Tex = Texture<BLOCK_WIDTH, TRANSLUCENT>;
        constexpr int PIXELS = Tex::REACH_PIXELS;
        // The reached pixels' channels and tent weights, read once.
        std::int16_t values[4][PIXELS];
        std::int32_t weights[PIXELS];
        if constexpr (TRANSLUCENT) {
            for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
                for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
                    unsigned char p[4];
                    texture.Read(texture.PixelAt(BLOCK_WIDTH * x - BLOCK_WIDTH / 2 + 1 + i, 4 * y - 1 + j), p);
                    for (int c = 0; c < 4; ++c) values[c][j * Tex::REACH_WIDTH + i] = p[c];
                }
            }
        } else {
            std::int16_t* const lanes[3] = {values[0], values[1], values[2]};
            texture.ReadReach(x, y, lanes);
        }
        for (int j = 0; j < Tex::REACH_HEIGHT; ++j) {
            const int vw = 4 - (j > 3 ? j - 3 : 3 - j);
            for (int i = 0; i < Tex::REACH_WIDTH; ++i) {
                const int f = i - (BLOCK_WIDTH - 1);
                weights[j * Tex::REACH_WIDTH + i] = vw * (BLOCK_WIDTH - (f < 0 ? -f : f));
            }
        }
        for (int c = 0; c < CHANNELS; ++c) {
            std::int64_t sum = 0;
            for (int k = 0; k < PIXELS; ++k) sum += weights[k] * values[c][k];
            mean[c] = (16 * sum + TOTAL / 2) / TOTAL;
        }
        // Each weighted product of deviations fits 32 bits (16 * 4080^2).
        std::int32_t d[4][PIXELS];
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < PIXELS; ++k) d[c][k] = 16 * values[c][k] - static_cast<std::int32_t>(mean[c]);
        }
        for (int c = 0; c < CHANNELS; ++c) {
            for (int n = c; n < CHANNELS; ++n) {
                std::int64_t sum = 0;
                for (int k = 0; k < PIXELS; ++k) sum += weights[k] * d[c][k] * d[n][k];
                covariance[c][n] = sum;
            }
        }
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < c; ++k) covariance[c][k] = covariance[k][c];
        }
    }
};

// The principal axis of a covariance by power iteration, each component
// within 15 bits.
template <int CHANNELS>
void PrincipalAxis(std::int64_t covariance[4][4], std::int64_t axis[4])
{
    // Keep the power iteration's products within 64 bits.
    std::int64_t largest = 0;
    for (int c = 0; c < CHANNELS; ++c) largest = std::max(largest, covariance[c][c]);
    const int reduce = std::max(0, BitLength(static_cast<std::uint64_t>(largest)) - 40);
    for (int c = 0; c < CHANNELS; ++c) {
        for (int k = 0; k < CHANNELS; ++k) covariance[c][k] >>= reduce;
    }
    int widest = 0;
    for (int c = 1; c < CHANNELS; ++c) {
        if (covariance[c][c] > covariance[widest][widest]) widest = c;
    }
    for (int c = 0; c < 4; ++c) axis[c] = 0;
    for (int c = 0; c < CHANNELS; ++c) axis[c] = covariance[c][widest];
    for (int iteration = 0; iteration < 5; ++iteration) {
        std::int64_t magnitude = 0;
        for (int c = 0; c < CHANNELS; ++c) magnitude = std::max(magnitude, axis[c] < 0 ? -axis[c] : axis[c]);
        // Halved (towards zero) until within 15 bits: one division by the
        // power of two gives the same.
        int halvings = 0;
        while ((magnitude >> halvings) >= (1 << 15)) ++halvings;
        if (halvings > 0) {
            for (int c = 0; c < CHANNELS; ++c) axis[c] /= std::int64_t(1) << halvings;
        }
        if (iteration == 4) break;
        std::int64_t next[4] = {0, 0, 0, 0};
        for (int c = 0; c < CHANNELS; ++c) {
            for (int k = 0; k < CHANNELS; ++k) next[c] += covariance[c][k] * axis[k];
        }
        for (int c = 0; c < CHANNELS; ++c) axis[c] = next[c];
    }
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void StartWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y)
{
    constexpr int CHANNELS = Texture<BLOCK_WIDTH, TRANSLUCENT>::CHANNELS;
    constexpr int PIXELS = Texture<BLOCK_WIDTH, TRANSLUCENT>::BLOCK_PIXELS;
    ReachMoments<BLOCK_WIDTH, TRANSLUCENT> moments(texture, x, y);
    const std::int64_t* mean = moments.mean;
    std::int64_t axis[4];
    PrincipalAxis<CHANNELS>(moments.covariance, axis);
    std::int64_t length = 0;
    for (int c = 0; c < CHANNELS; ++c) length += axis[c] * axis[c];
    // The extent of the word's own pixels along the axis, and the sum and
    // count of those on each side of the mean.
    std::int64_t low = 0, high = 0;
    std::int64_t sides[2] = {0, 0};
    int counts[2] = {0, 0};
    if (length != 0) {
        for (int ly = 0; ly < 4; ++ly) {
            for (int lx = 0; lx < BLOCK_WIDTH; ++lx) {
                unsigned char p[4];
                texture.Read(texture.PixelAt(BLOCK_WIDTH * x + lx, 4 * y + ly), p);
                std::int64_t t = 0;
                for (int c = 0; c < CHANNELS; ++c) t += (16 * p[c] - mean[c]) * axis[c];
                low = std::min(low, t);
                high = std::max(high, t);
                sides[t > 0] += t;
                ++counts[t > 0];
            }
        }
    } else {
        length = 1;
    }
    // The end at t lies at mean + t axis / length (1/16 of 8 bits), a little
    // inside the extent; out at the mean of the pixels on its side where
    // that lies further (pixels gathered at two colours, as line art and
    // text on a flat ground), when they are an eighth of the word or more.
    std::int64_t ends[2] = {low * START_INSET / 16, high * START_INSET / 16};
    if (8 * counts[0] >= PIXELS) ends[0] = std::min(ends[0], sides[0] / counts[0]);
    if (8 * counts[1] >= PIXELS) ends[1] = std::max(ends[1], sides[1] / counts[1]);
    FineColors& f = texture.fine[texture.WordAt(x, y)];
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 4; ++c) {
            if (c >= CHANNELS) {
                f.value[e][c] = OPAQUE_ALPHA * FINE_ONE;
                continue;
            }
            const Wide value = static_cast<Wide>(mean[c]) * length + static_cast<Wide>(ends[e]) * axis[c];
            const std::int32_t level = c == ALPHA ? FineAlphaOf(value, length) : FineColorOf(value, length);
            f.value[e][c] = static_cast<std::int16_t>(Clamp64(level, 0, MAX_UNPACKED[c] * FINE_ONE));
        }
    }
}

// Word (x, y)'s colours A and B exchanged where the way from its A to its
// B points against the 3 x 3 words around's: the sum of the dot products
// of its B - A with theirs (red, green and blue) below zero.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void OrientWord(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture, int x, int y)
{
    FineColors& f = texture.fine[texture.WordAt(x, y)];
    std::int64_t agreement = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const FineColors& n = texture.fine[texture.WordAt(x + dx, y + dy)];
            for (int c = 0; c < 3; ++c) {
                agreement += (f.value[1][c] - f.value[0][c]) * (n.value[1][c] - n.value[0][c]);
            }
        }
    }
    if (agreement < 0) std::swap(f.value[0], f.value[1]);
}

}  // namespace

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void OrientColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture)
{
    texture.ForPhases([&texture](int, int x, int y) { OrientWord(texture, x, y); });
}

template <int BLOCK_WIDTH, bool TRANSLUCENT>
void StartColors(Texture<BLOCK_WIDTH, TRANSLUCENT>& texture)
{
    texture.ForWords([&texture](int x, int y) { InStageSet(texture.stages, [&] { StartWord(texture, x, y); }); });
}

template void StartColors(Texture<4, false>&);
template void StartColors(Texture<4, true>&);
template void StartColors(Texture<8, false>&);
template void StartColors(Texture<8, true>&);
template void OrientColors(Texture<4, false>&);
template void OrientColors(Texture<4, true>&);
template void OrientColors(Texture<8, false>&);
template void OrientColors(Texture<8, true>&);

}  // namespace Optimize
}  // namespace Internal
}  // namespace Ostrel
