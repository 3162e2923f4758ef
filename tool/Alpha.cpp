/*
 * Scans a picture for partial alpha, multiplies its colours by alpha, and spreads visible colours
 * into the pixels of alpha 0. The three functions share no state and work on the caller's picture;
 * the two that change it do so in place and keep every alpha value. Order matters between those
 * two: multiplying after the fill turns the filled colours black again, because alpha 0 scales
 * them to 0.
 */
#include "Alpha.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "Srgb.h"

namespace PvrTool {

bool HasSoftAlpha(const Picture& picture)
{
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [](const Pixel& p) { return p.a != 0 && p.a != 255; });
}

void Premultiply(Picture& picture, bool srgb)
{
    // product[a][c]: the premultiplied value of colour c under alpha a.
    std::vector<std::array<unsigned char, 256>> product(256);
    // The table costs 65536 conversions whatever the picture's size, so the sRGB curves are not
    // evaluated per pixel.
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            // Adding 127 rounds to the nearest: c = 200 and a = 128 give (25600 + 127) / 255 =
            // 100, from 100.39.
            product[a][c] = srgb ? LinearToSrgb(SrgbToLinear(static_cast<unsigned char>(c)) * a / 255.0)
                                 : static_cast<unsigned char>((c * a + 127) / 255);  // c a / 255 is never a half
        }
    }
    for (Pixel& p : picture.pixels) {
        const auto& times = product[p.a];
        p.r = times[p.r];
        p.g = times[p.g];
        p.b = times[p.b];
    }
}

void Bleed(Picture& picture)
{
    const int width = picture.width;
    const int height = picture.height;
    enum : unsigned char { EMPTY, COLOURED, IN_RING };
    std::vector<unsigned char> state(picture.pixels.size(), EMPTY);
    bool anyVisible = false;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (picture.pixels[i].a > 0) {
            state[i] = COLOURED;
            anyVisible = true;
        }
    }
    if (!anyVisible) return;

    struct Neighbour {
        int dx, dy, weight;
    };
    constexpr Neighbour NEIGHBOURS[] = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2},
                                        {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    // Neighbours beyond an edge are skipped, not wrapped: in a picture 4 wide, index 3 + 1 would
    // be the start of the next row.
    const auto forNeighbours = [&](std::size_t i, auto&& visit) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(width));
        const int y = static_cast<int>(i / static_cast<std::size_t>(width));
        for (const Neighbour& n : NEIGHBOURS) {
            const int nx = x + n.dx;
            const int ny = y + n.dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            visit(static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) + static_cast<std::size_t>(nx), n.weight);
        }
    };

    // The first ring: empty pixels touching a visible one.
    std::vector<std::size_t> ring;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i] != EMPTY) continue;
        bool touches = false;
        forNeighbours(i, [&](std::size_t j, int) { touches = touches || state[j] == COLOURED; });
        if (touches) {
            state[i] = IN_RING;
            ring.push_back(i);
        }
    }
    std::vector<Pixel> colours;
    std::vector<std::size_t> next;
    while (!ring.empty()) {
        // Every pixel of the ring from the rings before it only, then all at once.
        colours.clear();
        // The sum of weights is above 0 here, since a pixel joins a ring by touching a coloured
        // one. An orthogonal 200 and a diagonal 100 give (500 + 1) / 3 = 167.
        for (const std::size_t i : ring) {
            std::uint32_t sum[3] = {0, 0, 0};
            std::uint32_t weights = 0;
            forNeighbours(i, [&](std::size_t j, int weight) {
                if (state[j] != COLOURED) return;
                const Pixel& p = picture.pixels[j];
                sum[0] += weight * p.r;
                sum[1] += weight * p.g;
                sum[2] += weight * p.b;
                weights += weight;
            });
            const auto mean = [&](std::uint32_t total) { return static_cast<unsigned char>((total + weights / 2) / weights); };
            colours.push_back(Pixel(mean(sum[0]), mean(sum[1]), mean(sum[2]), 0));
        }
        next.clear();
        for (std::size_t k = 0; k < ring.size(); ++k) {
            picture.pixels[ring[k]] = colours[k];
            state[ring[k]] = COLOURED;
        }
        // Runs once the whole ring is COLOURED. Marking a pixel IN_RING as it is pushed keeps it
        // from being pushed twice, and the fill ends when no EMPTY pixel can be reached.
        for (const std::size_t i : ring) {
            forNeighbours(i, [&](std::size_t j, int) {
                if (state[j] != EMPTY) return;
                state[j] = IN_RING;
                next.push_back(j);
            });
        }
        ring.swap(next);
    }
}

}  // namespace PvrTool
