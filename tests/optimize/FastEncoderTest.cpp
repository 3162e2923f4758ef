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
#include "pvrtc/optimize/FastColors.h"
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

// The vector sets' moves against the integer model, for the sums that
// pictures give and at the ends of the doubles' exact range: quotients one
// below an integer with the largest determinants, the largest moments and
// numerators the doubles take and ones past them (the integer moves
// again), moves beyond the clamp either way, and counts that leave words
// after the last whole register.
TEST(OptimizeFast, MovesOfEverySetAsTheIntegerModel)
{
    std::mt19937 random(7);
    std::vector<Internal::FitRow> sums;
    auto add = [&sums](int uu, int uv, int vv, int u, int v) {
        Internal::FitRow s = {};
        for (int c = 0; c < 4; ++c) {
            s.u[c] = c % 2 == 0 ? u : -u;
            s.v[c] = c < 2 ? v : -v;
        }
        s.m[0] = s.m[3] = uu;
        s.m[1] = s.m[4] = uv;
        s.m[2] = s.m[5] = vv;
        sums.push_back(s);
    };
    for (int k = 0; k < 400; ++k) {
        // As a word's pixels make them: moments up to 2^20, u and v up to 2^24.
        const int uu = static_cast<int>(random() % (1u << 20)), vv = static_cast<int>(random() % (1u << 20));
        const int limit = static_cast<int>(std::sqrt(static_cast<double>(uu) * vv));
        const int uv = limit == 0 ? 0 : static_cast<int>(random() % (limit + 1)) - (k % 2) * limit / 2;
        add(uu, uv, vv, static_cast<int>(random() % (1u << 25)) - (1 << 24),
            static_cast<int>(random() % (1u << 25)) - (1 << 24));
    }
    // uv = 0, vv = uu: a = u S / uu (after the ridge). Moves just below
    // each integer, with uu near 2^21 (the determinant near 2^42): u S one
    // short of a multiple of uu.
    for (int uu : {(1 << 21) - 1 - 4096, (1 << 21) - 3 - 4096, 999999}) {
        const int ridge = ((2 * uu) >> 10) + 1;
        const int d = uu + ridge;
        for (int scale : {1 << 10, 1 << 11}) {
            int found = 0;
            for (int u = 1; u < (1 << 24) && found < 6; ++u) {
                if ((static_cast<std::int64_t>(u) * scale) % d == d - 1) {
                    add(uu, 0, uu, u, 0);
                    ++found;
                }
            }
        }
    }
    // Colour moves a 1 / det short of an integer, away from zero, with
    // determinants near 2^42 (4 bpp: the first four; 2 bpp: the others):
    // uu, uv, vv before the ridge, u, v.
    const int NEAR[8][5] = {
        {1185334, 382164, 1436502, 253183, -968242},   {1545657, 370069, 1704691, 140223, 26427846},
        {1615828, 353701, 1925669, 349440, -2854756},  {1548068, 400591, 1465001, 85609, 20986561},
        {1951423, 187129, 1206508, 60495, -10931329},  {2019384, 269975, 1597171, 97698, 13419616},
        {1825834, 417548, 1064458, 121937, -3049141},  {1843638, 375442, 2052584, 364836, 19444232},
    };
    for (const auto& n : NEAR) {
        Internal::FitRow s = {};
        for (int c = 0; c < 4; ++c) {
            s.u[c] = n[3];
            s.v[c] = n[4];
        }
        for (int i = 0; i < 6; ++i) s.m[i] = n[i % 3];
        sums.push_back(s);
    }
    // The doubles' limits and past them; clamps; zeros.
    for (int uu : {(1 << 21) - 1 - 4096, (1 << 21) + 5, 1 << 24}) {
        for (int u : {(1 << 26) - 1, 1 << 26, -(1 << 26) + 1, -(1 << 26), 1 << 28}) add(uu, 0, 0, u, u / 3);
    }
    add(0, 0, 0, 0, 0);
    add(1, 1, 1, 1 << 20, -(1 << 20));
    add(1 << 20, (1 << 20) - 1, 1 << 20, 12345, 12340);
    const Internal::FastEncodeKernels* sets[] = {Internal::Sse2FastEncodeKernels(), Internal::Avx2FastEncodeKernels()};
    for (int bpp = 0; bpp < 2; ++bpp) {
        for (int translucent = 0; translucent < 2; ++translucent) {
            std::vector<Internal::FitMoves> model(sums.size());
            for (std::size_t n = 0; n < sums.size(); ++n) Internal::WordMoves(sums[n], bpp, translucent != 0, model[n]);
            for (const Internal::FastEncodeKernels* set : sets) {
                if (set == nullptr) continue;
                for (int count : {static_cast<int>(sums.size()), 3, 7}) {
                    std::vector<Internal::FitMoves> moves(sums.size());
                    set->moves[bpp][translucent](sums.data() + sums.size() - count, count, moves.data());
                    for (int n = 0; n < count; ++n) {
                        const Internal::FitMoves& want = model[sums.size() - count + n];
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(moves[n].a[c], want.a[c]) << set->name << " bpp " << bpp << " word " << n;
                            ASSERT_EQ(moves[n].b[c], want.b[c]) << set->name << " bpp " << bpp << " word " << n;
                        }
                    }
                }
            }
        }
    }
}

// Every set's start colours against the model, for words of noise, of
// channels running against one another, of flat and extreme pixels, of
// equal ranges (the lead's ties) and of alpha on the opaque boundary (at
// inset 0), at the ends of the inset, opaque and
// translucent, with counts that leave words after the last whole register.
TEST(OptimizeFast, StartColorsOfEverySetAsTheModel)
{
    std::mt19937 random(11);
    constexpr int WORDS = 8 * 9 + 5;
    for (int bpp = 0; bpp < 2; ++bpp) {
        const int bw = bpp == 0 ? 4 : 8;
        // The 4 pixel rows of WORDS words side by side.
        std::vector<unsigned char> pixels(4 * 4 * bw * WORDS);
        const std::ptrdiff_t stride = 4 * bw * WORDS;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < bw * WORDS; ++x) {
                unsigned char* p = &pixels[y * stride + 4 * x];
                const int word = x / bw, kind = word % 6;
                const int t = static_cast<int>(random() % 256);
                for (int c = 0; c < 4; ++c) {
                    const int noise = static_cast<int>(random() % 256);
                    const int values[6] = {noise, c % 2 == 0 ? t : 255 - t, 255 * (word % 2), (x + y) % 2 * 255,
                                           // alpha whose mean lies on the opaque boundary, colours alike
                                           c == 3 ? 246 + (x + y) % 2 : t,
                                           c == 3 ? t : (c == 1 ? 255 - t : t) / 2};
                    p[c] = static_cast<unsigned char>(values[kind]);
                }
            }
        }
        std::vector<Internal::BlockStats> stats(WORDS);
        Internal::PortableFastEncodeKernels().stats[bpp](pixels.data(), stride, WORDS, stats.data());
        const Internal::FastEncodeKernels* sets[] = {&Internal::PortableFastEncodeKernels(),
                                                     Internal::Sse2FastEncodeKernels(),
                                                     Internal::Avx2FastEncodeKernels()};
        for (int translucent = 0; translucent < 2; ++translucent) {
            for (int inset : {0, 5, 32}) {
                for (const Internal::FastEncodeKernels* set : sets) {
                    if (set == nullptr) continue;
                    for (int count : {WORDS, 8, 3}) {
                        std::vector<std::uint64_t> words(count, 1);
                        set->start[bpp][translucent](stats.data() + WORDS - count, count, inset, words.data());
                        for (int n = 0; n < count; ++n) {
                            const Internal::BlockStats& s = stats[WORDS - count + n];
                            const std::uint32_t want = translucent != 0
                                                           ? Internal::FastColors::StartColors<true>(bw, inset, s)
                                                           : Internal::FastColors::StartColors<false>(bw, inset, s);
                            ASSERT_EQ(words[n], static_cast<std::uint64_t>(want) << 32)
                                << set->name << " bpp " << bpp << " translucent " << translucent << " inset " << inset
                                << " word " << n << " of " << count;
                        }
                    }
                }
            }
        }
    }
}

// Every set's refitted colours against the model: any colour half (opaque
// and translucent colours, the mode bit set or not) moved by small moves,
// by moves to the clamps and by none, with counts that leave words after
// the last whole register; the modulation kept, the words between left.
TEST(OptimizeFast, RefitColorsOfEverySetAsTheModel)
{
    std::mt19937 random(13);
    constexpr int WORDS = 8 * 5 + 3;
    std::vector<Internal::FitMoves> moves(WORDS);
    std::vector<std::uint64_t> original(2 * WORDS);
    for (std::uint64_t& word : original) word = static_cast<std::uint64_t>(random()) << 32 | random();
    for (int n = 0; n < WORDS; ++n) {
        for (int c = 0; c < 4; ++c) {
            const int kind = (n + c) % 4;
            const int small = static_cast<int>(random() % 129) - 64;
            const int ends[4] = {small, Internal::MOVE_LIMIT, -Internal::MOVE_LIMIT, 0};
            moves[n].a[c] = ends[kind];
            moves[n].b[c] = ends[(kind + 1) % 4] / (c + 1);
        }
    }
    const Internal::FastEncodeKernels* sets[] = {&Internal::PortableFastEncodeKernels(),
                                                 Internal::Sse2FastEncodeKernels(), Internal::Avx2FastEncodeKernels()};
    for (int translucent = 0; translucent < 2; ++translucent) {
        for (const Internal::FastEncodeKernels* set : sets) {
            if (set == nullptr) continue;
            for (int count : {WORDS, 8, 5}) {
                std::vector<std::uint64_t> words = original;
                set->refit[translucent](moves.data(), count, words.data());
                for (int i = 0; i < 2 * WORDS; ++i) {
                    std::uint64_t want = original[i];
                    if (i % 2 == 0 && i / 2 < count) {
                        const std::uint32_t half = static_cast<std::uint32_t>(want >> 32);
                        const std::uint32_t colors =
                            translucent != 0 ? Internal::FastColors::RefitColors<true>(moves[i / 2], half)
                                             : Internal::FastColors::RefitColors<false>(moves[i / 2], half);
                        want = static_cast<std::uint64_t>(colors) << 32 | (want & 0xFFFFFFFFu);
                    }
                    ASSERT_EQ(words[i], want) << set->name << " translucent " << translucent << " word " << i
                                              << " of " << count;
                }
            }
        }
    }
}

// Every set's modulation kernels against the portable ones, for upscaled
// rows of any colours in their range, targets of noise with alpha at 0,
// 255 and between, every row mix and pixel row, opaque and translucent, at
// counts the encoder does not give (odd ones too, whose vector sets read
// the rows' room past the last word): the codes and errors added into
// words holding other rows' codes and errors, the 2 bpp raw rows and row
// shares.
TEST(OptimizeFast, ModulationOfEverySetAsThePortableOne)
{
    std::mt19937 random(17);
    constexpr int WORDS = 13, ROOM = 32;
    const Internal::FastEncodeKernels* sets[] = {Internal::Sse2FastEncodeKernels(), Internal::Avx2FastEncodeKernels()};
    const Internal::FastEncodeKernels& portable = Internal::PortableFastEncodeKernels();
    for (int bpp = 0; bpp < 2; ++bpp) {
        const int bw = bpp == 0 ? 4 : 8;
        const int columns = bw * WORDS + ROOM;
        // Colours at 5 bits and alpha at 4 bits doubled, on a scale of bw.
        std::vector<std::uint16_t> first(Internal::HW_LANES * columns), second(first.size());
        for (std::size_t k = 0; k < first.size(); ++k) {
            const unsigned top = (k % Internal::HW_LANES < 6 ? 31u : 30u) * bw + 1;
            first[k] = static_cast<std::uint16_t>(random() % top);
            second[k] = static_cast<std::uint16_t>(random() % top);
        }
        std::vector<unsigned char> pixels(4 * columns);
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            const unsigned alphas[4] = {0, 255, static_cast<unsigned>(random() % 256), 255};
            pixels[k] = static_cast<unsigned char>(k % 4 == 3 ? alphas[k / 4 % 4] : random() % 256);
        }
        for (int translucent = 0; translucent < 2; ++translucent) {
            for (int w1 = 0; w1 < 4; ++w1) {
                for (int row = 0; row < 4; ++row) {
                    for (int count : {1, 2, 3, 8, WORDS}) {
                        std::vector<Internal::ModulationWord> want(WORDS);
                        // Other rows' codes already in (byte `row` 0), errors so far.
                        const std::uint32_t others = ~(0xFFu << (8 * row));
                        for (Internal::ModulationWord& word : want) {
                            word = {{static_cast<std::uint32_t>(random()) & others, 0x01020304u & others},
                                    {static_cast<std::uint32_t>(random() % 1000), 7u}};
                        }
                        std::vector<unsigned char> wantRaw(columns, 0xAA);
                        std::vector<Internal::Modulation2Row> wantRows(WORDS);
                        const std::vector<Internal::ModulationWord> start = want;
                        if (bpp == 0) {
                            portable.modulate4[translucent](first.data(), second.data(), 4 - w1, w1, pixels.data(),
                                                            row, count, want.data());
                        } else {
                            portable.modulate2[translucent](first.data(), second.data(), 4 - w1, w1, pixels.data(),
                                                            row, count, wantRaw.data(), wantRows.data());
                        }
                        for (const Internal::FastEncodeKernels* set : sets) {
                            if (set == nullptr) continue;
                            std::vector<Internal::ModulationWord> got = start;
                            std::vector<unsigned char> raw(columns, 0xAA);
                            std::vector<Internal::Modulation2Row> rows(WORDS);
                            if (bpp == 0) {
                                set->modulate4[translucent](first.data(), second.data(), 4 - w1, w1, pixels.data(),
                                                            row, count, got.data());
                            } else {
                                set->modulate2[translucent](first.data(), second.data(), 4 - w1, w1, pixels.data(),
                                                            row, count, raw.data(), rows.data());
                            }
                            const std::string where = std::string(set->name) + " bpp " + std::to_string(bpp) +
                                                      " translucent " + std::to_string(translucent) + " w1 " +
                                                      std::to_string(w1) + " row " + std::to_string(row) +
                                                      " count " + std::to_string(count);
                            for (int i = 0; i < WORDS; ++i) {
                                for (int m = 0; m < 2; ++m) {
                                    ASSERT_EQ(got[i].bits[m], want[i].bits[m]) << where << " word " << i;
                                    ASSERT_EQ(got[i].error[m], want[i].error[m]) << where << " word " << i;
                                }
                            }
                            if (bpp == 0) continue;
                            for (int x = 0; x < bw * count; ++x) ASSERT_EQ(raw[x], wantRaw[x]) << where << " pixel " << x;
                            for (int i = 0; i < count; ++i) {
                                ASSERT_EQ(rows[i].directError, wantRows[i].directError) << where << " word " << i;
                                ASSERT_EQ(rows[i].storedError, wantRows[i].storedError) << where << " word " << i;
                                ASSERT_EQ(rows[i].direct, wantRows[i].direct) << where << " word " << i;
                                ASSERT_EQ(rows[i].stored, wantRows[i].stored) << where << " word " << i;
                            }
                        }
                    }
                }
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
