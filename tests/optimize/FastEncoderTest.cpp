// Quality::Fast (pvrtc/optimize/FastEncoder.cpp): the same bytes from every
// kernel set, thread count and pixel layout; textures that decode at least
// as well as the exact encoder's; fully transparent words kept transparent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/WorkerPool.h"
#include "pvrtc/kernels/FastEncodeKernels.h"
#include "pvrtc/kernels/HardwareKernels.h"
#include "pvrtc/optimize/FastEncoder.h"
#include "pvrtc/optimize/HardwareModel.h"
#include "tests/optimize/TestPictures.h"

namespace {

using namespace Ostrel;
using namespace TestPictures;

const Format FORMATS[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};

std::string Where(Format format, int width, int height, const std::string& what)
{
    const char* names[] = {"Rgb4Bpp", "Rgba4Bpp", "Rgb2Bpp", "Rgba2Bpp"};
    return std::string(names[static_cast<int>(format)]) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " " + what;
}

// Pixels at the ends of the range, for the kernels' edge cases: tiles of
// 8 x 4 pixels each flat (where many codes tie), a checker of two colours,
// or each channel of each pixel 0, 255 or anything; alpha likewise, or 255
// throughout for opaque pictures.
Picture MakeExtremes(int width, int height, bool translucent, unsigned seed)
{
    Picture p{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
    std::mt19937 random(seed);
    auto value = [&random]() {
        const unsigned k = random() % 3;
        return static_cast<unsigned char>(k == 0 ? 0 : k == 1 ? 255 : random() % 256);
    };
    for (int ty = 0; ty < height; ty += 4) {
        for (int tx = 0; tx < width; tx += 8) {
            const unsigned kind = random() % 3;
            unsigned char colors[2][4];
            for (auto& color : colors) {
                for (unsigned char& c : color) c = value();
            }
            for (int y = ty; y < std::min(height, ty + 4); ++y) {
                for (int x = tx; x < std::min(width, tx + 8); ++x) {
                    unsigned char* q = &p.rgba[4 * (static_cast<std::size_t>(y) * width + x)];
                    for (int c = 0; c < 4; ++c) {
                        q[c] = kind == 0 ? colors[0][c] : kind == 1 ? colors[(x + y) & 1][c] : value();
                    }
                    if (!translucent) q[3] = 255;
                }
            }
        }
    }
    return p;
}

// The fast encoder on any view: a picture smaller than 2 x 2 words
// repeated to that tile first, as the entry points do.
Bytes EncodeFastView(const ConstImageView& view, Format format, int threads = 1, WorkerPool* pool = nullptr,
                     const Internal::FastEncodeKernels& kernels = Internal::BestFastEncodeKernels(),
                     const Internal::HardwareKernels& hardware = Internal::BestHardwareKernels())
{
    const int width = std::max(view.width, 2 * WordWidth(format));
    const int height = std::max(view.height, 8);
    const int bytes = BytesPerPixel(view.layout);
    Bytes tile(static_cast<std::size_t>(width) * height * bytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* q = view.pixels + view.stride * (y % view.height) + bytes * (x % view.width);
            std::copy(q, q + bytes, &tile[(static_cast<std::size_t>(y) * width + x) * bytes]);
        }
    }
    const ConstImageView source = width == view.width && height == view.height
                                      ? view
                                      : ConstImageView(tile.data(), width, height, width * bytes, view.layout);
    Bytes data(DataSize(format, view.width, view.height), 0xA5);
    Internal::EncodeFast(kernels, hardware, source, format, data.data(), pool, threads);
    return data;
}

Bytes EncodeFast(const Picture& p, Format format, int threads = 1, WorkerPool* pool = nullptr)
{
    return EncodeFastView(View(p), format, threads, pool);
}

// Through the entry point, Quality::Fast.
Bytes EncodeQualityFast(const ConstImageView& view, Format format)
{
    Bytes data(DataSize(format, view.width, view.height), 0x5A);
    EncodeOptions options;
    options.quality = Quality::Fast;
    EXPECT_EQ(Encode(view, format, data.data(), data.size(), options), Status::Ok);
    return data;
}

struct KernelSet {
    std::string name;
    const Internal::FastEncodeKernels* fast;
    const Internal::HardwareKernels* hardware;
};

// Every pair of this processor's fast encoder and hardware decoder kernel sets.
std::vector<KernelSet> KernelSets()
{
    const Internal::FastEncodeKernels* fast[] = {&Internal::PortableFastEncodeKernels(),
                                                 Internal::Sse2FastEncodeKernels(), Internal::Avx2FastEncodeKernels()};
    const Internal::HardwareKernels* hardware[] = {&Internal::PortableHardwareKernels(),
                                                   Internal::Sse2HardwareKernels(),
                                                   Internal::Avx2HardwareKernels()};
    std::vector<KernelSet> sets;
    for (const auto* f : fast) {
        for (const auto* h : hardware) {
            if (f != nullptr && h != nullptr) sets.push_back({std::string(f->name) + "+" + h->name, f, h});
        }
    }
    return sets;
}

// Shapes of at least 2 x 2 words at 2 bpp (the entry points repeat smaller
// pictures to that tile first): tiny grids, tall and wide ones, several
// runs of rows down one strip, and down several strips (1024 x 256: two
// strips of four runs, which threads take up in the middle and go on into).
struct Shape {
    int width, height;
};
const Shape GRID_SHAPES[] = {{16, 8}, {16, 64}, {64, 16}, {32, 32}, {8 * 64, 8}, {64, 256}, {512, 512}, {1024, 256}};

TEST(OptimizeFast, SameBytesFromEveryKernelSetAndThreadCount)
{
    const std::vector<KernelSet> sets = KernelSets();
    WorkerPool pool(3);
    unsigned seed = 1;
    for (Format format : FORMATS) {
        for (const Shape& shape : GRID_SHAPES) {
            for (int kind = 0; kind < 4; ++kind) {
                // Opaque and translucent pictures, then the same of extremes.
                const bool translucent = (kind & 1) != 0;
                if (translucent && !HasAlpha(format)) continue;
                const Picture p = kind < 2 ? MakePicture(shape.width, shape.height, translucent, seed++)
                                           : MakeExtremes(shape.width, shape.height, translucent, 100 + kind);
                const Bytes reference = EncodeFastView(View(p), format, 1, nullptr, *sets[0].fast, *sets[0].hardware);
                for (const KernelSet& set : sets) {
                    EXPECT_EQ(EncodeFastView(View(p), format, 1, nullptr, *set.fast, *set.hardware), reference)
                        << Where(format, p.width, p.height, set.name);
                }
                EXPECT_EQ(EncodeFast(p, format, 2), reference) << Where(format, p.width, p.height, "2 threads");
                EXPECT_EQ(EncodeFast(p, format, 7), reference) << Where(format, p.width, p.height, "7 threads");
                EXPECT_EQ(EncodeFast(p, format, 1, &pool), reference) << Where(format, p.width, p.height, "pool");
            }
        }
    }
}

// A tile repeated across a picture of several strips decodes to the tile's
// own texture repeated: each word follows from the pixels around it alone,
// whatever the width of the window and strips it was worked out in.
TEST(OptimizeFast, RepeatedTileDecodesAsTheTile)
{
    const Shape tiles[] = {{16, 16}, {64, 32}, {128, 8}};
    const int width = 2048;
    for (Format format : FORMATS) {
        for (const Shape& tile : tiles) {
            const Picture t = MakeExtremes(tile.width, tile.height, HasAlpha(format), 3);
            Picture wide{width, tile.height, Bytes(4 * static_cast<std::size_t>(width) * tile.height)};
            for (int y = 0; y < tile.height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned char* q = &t.rgba[4 * (static_cast<std::size_t>(y) * tile.width + x % tile.width)];
                    std::copy(q, q + 4, &wide.rgba[4 * (static_cast<std::size_t>(y) * width + x)]);
                }
            }
            const Bytes own = HardwareDecode(EncodeFast(t, format), format, tile.width, tile.height);
            const Bytes repeated = HardwareDecode(EncodeFast(wide, format, 3), format, width, tile.height);
            int differ = 0;
            for (int y = 0; y < tile.height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned char* a = &repeated[4 * (static_cast<std::size_t>(y) * width + x)];
                    const unsigned char* b = &own[4 * (static_cast<std::size_t>(y) * tile.width + x % tile.width)];
                    if (!std::equal(a, a + 4, b)) ++differ;
                }
            }
            EXPECT_EQ(differ, 0) << Where(format, tile.width, tile.height, "repeated to 2048 across");
        }
    }
}

// Pictures of every shape (the small ones repeated to their tile), from
// every layout: layouts that hold the same pixels give the same bytes, A8
// those of white with its alpha, padding after a row is never read, and
// Encode with Quality::Fast gives them too.
TEST(OptimizeFast, EveryShapeAndLayout)
{
    const Shape shapes[] = {{1, 1}, {4, 4}, {2, 16}, {16, 2}, {8, 8}, {32, 4}, {4, 64}, {64, 16}, {8, 64}};
    for (const Shape& shape : shapes) {
        const Picture p = MakePicture(shape.width, shape.height, true, 9);
        const std::size_t n = static_cast<std::size_t>(shape.width) * shape.height;
        // Bgr8, Bgra8, Rgb8, Rgba8, A8, each row followed by 3 bytes of padding.
        Bytes layouts[5];
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x) {
                const unsigned char* q = &p.rgba[4 * (static_cast<std::size_t>(y) * shape.width + x)];
                layouts[0].insert(layouts[0].end(), {q[2], q[1], q[0]});
                layouts[1].insert(layouts[1].end(), {q[2], q[1], q[0], q[3]});
                layouts[2].insert(layouts[2].end(), {q[0], q[1], q[2]});
                layouts[3].insert(layouts[3].end(), {q[0], q[1], q[2], q[3]});
                layouts[4].push_back(q[3]);
            }
            for (Bytes& layout : layouts) layout.insert(layout.end(), {0x11, 0x77, 0xEE});
        }
        Picture white = p;
        for (std::size_t i = 0; i < n; ++i) white.rgba[4 * i] = white.rgba[4 * i + 1] = white.rgba[4 * i + 2] = 255;
        for (Format format : FORMATS) {
            Bytes out[5];
            for (int l = 0; l < 5; ++l) {
                const PixelLayout layout = static_cast<PixelLayout>(l);
                out[l] = EncodeFastView(ConstImageView(layouts[l].data(), shape.width, shape.height,
                                                       BytesPerPixel(layout) * shape.width + 3, layout),
                                        format);
            }
            const std::string where = Where(format, shape.width, shape.height, "");
            EXPECT_EQ(EncodeQualityFast(ConstImageView(layouts[1].data(), shape.width, shape.height,
                                                       4 * shape.width + 3, PixelLayout::Bgra8),
                                        format),
                      out[1])
                << where;
            EXPECT_EQ(out[0], out[2]) << where;
            EXPECT_EQ(out[1], out[3]) << where;
            EXPECT_EQ(out[3], EncodeFast(p, format)) << where;
            EXPECT_EQ(out[4], EncodeFast(white, format)) << where;
            if (!HasAlpha(format)) {
                EXPECT_EQ(out[0], out[1]) << where;
            }
        }
    }
}

// The point of Fast: better than the exact encoder as a GPU shows it, on
// opaque and translucent pictures.
TEST(OptimizeFast, DecodesAtLeastAsWellAsExact)
{
    for (bool translucent : {false, true}) {
        for (int side : {16, 64}) {
            const Picture p = MakePicture(side, side, translucent, 21);
            const Format format = translucent ? Format::Rgba4Bpp : Format::Rgb4Bpp;
            Bytes exact(DataSize(format, side, side));
            EncodeOptions options;
            options.quality = Quality::Exact;
            Bytes bgra = p.rgba;
            for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
            ASSERT_EQ(Encode(ConstImageView(bgra.data(), side, side, 4 * side, PixelLayout::Bgra8), format,
                             exact.data(), exact.size(), options),
                      Status::Ok);
            EXPECT_LT(SquaredError(p, EncodeFast(p, format), format), SquaredError(p, exact, format))
                << Where(format, side, side, "");
        }
    }
}

// Words whose pixels all have alpha 0 decode to alpha 0: at 4 bpp every
// such word (punched through), at 2 bpp those whose neighbours within 3
// words are all fully transparent too (no word reaching them holds alpha).
TEST(OptimizeFast, TransparentWordsStayTransparent)
{
    for (Format format : {Format::Rgba4Bpp, Format::Rgba2Bpp}) {
        const int bw = WordWidth(format);
        const int width = 256, height = 64;
        const int wordsX = width / bw, wordsY = height / 4;
        Picture p = MakePicture(width, height, true, 5);
        // Fully transparent: the picture's left half, and scattered words in the right half.
        std::vector<bool> clear(static_cast<std::size_t>(wordsX) * wordsY);
        std::mt19937 random(17);
        for (int wy = 0; wy < wordsY; ++wy) {
            for (int wx = 0; wx < wordsX; ++wx) clear[wy * wordsX + wx] = wx < wordsX / 2 || random() % 3 == 0;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned char* q = &p.rgba[4 * (static_cast<std::size_t>(y) * width + x)];
                if (clear[(y / 4) * wordsX + x / bw]) {
                    q[3] = 0;
                } else if (q[3] == 0) {
                    q[3] = 128;
                }
            }
        }
        auto allClearWithin = [&](int wx, int wy, int reach) {
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    if (!clear[((wy + dy) & (wordsY - 1)) * wordsX + ((wx + dx) & (wordsX - 1))]) return false;
                }
            }
            return true;
        };
        const Bytes decoded = HardwareDecode(EncodeFast(p, format), format, width, height);
        int checked = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!allClearWithin(x / bw, y / 4, bw == 4 ? 0 : 3)) continue;
                ++checked;
                ASSERT_EQ(int(decoded[4 * (static_cast<std::size_t>(y) * width + x) + 3]), 0)
                    << Where(format, width, height, "pixel " + std::to_string(x) + "," + std::to_string(y));
            }
        }
        EXPECT_GT(checked, width * height / 8) << Where(format, width, height, "");
    }
}

}  // namespace
