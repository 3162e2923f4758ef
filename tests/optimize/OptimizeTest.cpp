// The optimising encoders (Quality Fast, Normal, High, Best) through
// Ostrel::Encode, judged by the hardware decoder, and the optimiser's own
// model of that decoder.

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pvrtc/Codec.h"
#include "pvrtc/WorkerPool.h"
#include "pvrtc/kernels/StageSet.h"
#include "pvrtc/optimize/DecodedError.h"
#include "pvrtc/optimize/HardwareModel.h"
#include "pvrtc/optimize/OptimizingEncoder.h"
#include "pvrtc/optimize/SoftViews.h"
#include "tests/optimize/TestPictures.h"

namespace {

using namespace Ostrel;
using namespace TestPictures;

const Quality LEVELS[] = {Quality::Fast, Quality::Normal, Quality::High, Quality::Best};
const Format FORMATS[] = {Format::Rgb4Bpp, Format::Rgba4Bpp, Format::Rgb2Bpp, Format::Rgba2Bpp};

std::string Name(Format format, Quality quality)
{
    const char* formats[] = {"Rgb4Bpp", "Rgba4Bpp", "Rgb2Bpp", "Rgba2Bpp"};
    const char* levels[] = {"exact", "fast", "normal", "high", "best"};
    return std::string(formats[static_cast<int>(format)]) + " " + levels[static_cast<int>(quality)];
}

Bytes EncodePicture(const Picture& p, Format format, Quality quality, int threads = 1, WorkerPool* pool = nullptr)
{
    Bytes data(DataSize(format, p.width, p.height), 0xA5);
    EncodeOptions options;
    options.quality = quality;
    options.threads = threads;
    options.pool = pool;
    EXPECT_EQ(Encode(View(p), format, data.data(), data.size(), options), Status::Ok) << Name(format, quality);
    return data;
}

double Psnr(double squares, double values) { return 10.0 * std::log10(255.0 * 255.0 * values / squares); }

Bytes RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() >> 24);
    return bytes;
}

// The optimiser's model of the decoder must show what the hardware decoder
// shows: every error it minimises is measured on it.
TEST(HardwareModel, DecodesRandomWordsAsTheHardwareDecoder)
{
    struct Shape {
        int width, height;
    };
    const Shape shapes[] = {{8, 8}, {16, 8}, {8, 32}, {32, 32}, {64, 16}, {16, 64}};
    unsigned seed = 1;
    for (Format format : FORMATS) {
        for (const Shape& shape : shapes) {
            if (shape.width < 2 * WordWidth(format)) continue;
            const Bytes data = RandomBytes(DataSize(format, shape.width, shape.height), seed++);
            const Bytes expected = HardwareDecode(data, format, shape.width, shape.height);
            Bytes model(expected.size());
            Internal::Optimize::DecodeWords(data.data(), format, shape.width, shape.height, model.data());
            for (std::size_t i = 0; i < model.size(); ++i) {
                if (!HasAlpha(format) && i % 4 == 3) continue;
                ASSERT_EQ(int(model[i]), int(expected[i]))
                    << Name(format, Quality::Exact) << " " << shape.width << "x" << shape.height << " pixel " << i / 4
                    << " channel " << i % 4;
            }
        }
    }
}

// The weight choice of the soft views in vector lanes gives the plain
// form's weights and each mode's total: on the splits themselves (the
// minimum exactly at a midpoint or a code's split, either side), at the
// largest u and v, with colours A and B alike (vv 0) and at random.
TEST(SoftViews, VectorWeightsAsThePlainOnes)
{
    using namespace Internal::Optimize::Soft;
    const std::int32_t largest = 3 * 4112 * 4112;
    std::vector<std::array<std::int32_t, 2>> cases;  // uv, vv
    for (const std::int32_t vv : {0, 1, 16, 48, 4112, largest}) {
        for (int split = 0; split <= 17; ++split) {
            // 16 uv = split vv, and a step either side.
            const std::int64_t at = static_cast<std::int64_t>(split) * vv;
            for (const std::int64_t puv : {at - 1, at, at + 1}) {
                if (puv % 16 == 0 && puv / 16 <= largest) cases.push_back({static_cast<std::int32_t>(puv / 16), vv});
            }
            cases.push_back({static_cast<std::int32_t>(at / 16), vv});
            cases.push_back({static_cast<std::int32_t>(at / 16 + 1), vv});
        }
        cases.push_back({-largest, vv});
        cases.push_back({largest, vv});
    }
    std::mt19937 random(7);
    for (int i = 0; i < 4000; ++i) {
        const std::int32_t vv = static_cast<std::int32_t>(random() % (largest + 1u));
        const std::int32_t uv = static_cast<std::int32_t>(random() % (2u * largest + 1u)) - largest;
        cases.push_back({uv, vv});
    }
    while (cases.size() % 16 != 0) cases.push_back({0, 0});
    for (std::size_t first = 0; first < cases.size(); first += 16) {
        std::int32_t uv[16], vv[16];
        for (int p = 0; p < 16; ++p) {
            uv[p] = cases[first + p][0];
            vv[p] = cases[first + p][1];
        }
        std::uint8_t free[16], freePlain[16], codes[2][16], codesPlain[2][16];
        FreeWeights4Bpp(uv, vv, free);
        FreeWeights4BppPlain(uv, vv, freePlain);
        CodeWeights4Bpp(uv, vv, codes);
        CodeWeights4BppPlain(uv, vv, codesPlain);
        for (int p = 0; p < 16; ++p) {
            ASSERT_EQ(int(free[p]), int(freePlain[p])) << "uv " << uv[p] << " vv " << vv[p];
            for (int m = 0; m < 2; ++m) {
                ASSERT_EQ(int(codes[m][p]), int(codesPlain[m][p])) << "mode " << m << " uv " << uv[p] << " vv " << vv[p];
            }
        }
        std::int64_t totals[2], totalsPlain[2];
        ModeTotals4Bpp(uv, vv, codes, totals);
        ModeTotals4BppPlain(uv, vv, codes, totalsPlain);
        ASSERT_EQ(totals[0], totalsPlain[0]) << "cases from " << first;
        ASSERT_EQ(totals[1], totalsPlain[1]) << "cases from " << first;
    }
    // Every pixel at the largest terms of one sign, at either weight 8.
    std::int32_t uv[16], vv[16];
    std::uint8_t eights[2][16];
    for (const std::int32_t sign : {1, -1}) {
        for (int p = 0; p < 16; ++p) {
            uv[p] = -sign * largest;
            vv[p] = sign > 0 ? largest : 0;
            eights[0][p] = eights[1][p] = 8;
        }
        std::int64_t totals[2], totalsPlain[2];
        ModeTotals4Bpp(uv, vv, eights, totals);
        ModeTotals4BppPlain(uv, vv, eights, totalsPlain);
        ASSERT_EQ(totals[0], totalsPlain[0]) << "sign " << sign;
        ASSERT_EQ(totals[1], totalsPlain[1]) << "sign " << sign;
    }
}

// The code choice of the hard view in vector lanes gives the plain form's
// mode, codes and weights: errors tied between every pair of weights (each
// tie going the same way), totals tied between the modes, the largest
// errors and random ones.
TEST(SoftViews, VectorHardCodesAsThePlainOnes)
{
    using namespace Internal::Optimize::Soft;
    const std::int32_t largest = 3 * 255 * 255;
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::int32_t errors[5][16];
        for (int p = 0; p < 16; ++p) {
            // Few distinct values make ties; some words are one value throughout.
            const int spread = trial % 3 == 0 ? 3 : trial % 3 == 1 ? 50 : largest + 1;
            for (int j = 0; j < 5; ++j) {
                errors[j][p] = trial % 97 == 0 ? largest : static_cast<std::int32_t>(random() % spread);
            }
        }
        std::uint32_t bits, bitsPlain;
        std::uint8_t weights[16], weightsPlain[16];
        const int mode = HardCodes4Bpp(errors, bits, weights);
        const int modePlain = HardCodes4BppPlain(errors, bitsPlain, weightsPlain);
        ASSERT_EQ(mode, modePlain) << "trial " << trial;
        ASSERT_EQ(bits, bitsPlain) << "trial " << trial;
        for (int p = 0; p < 16; ++p) ASSERT_EQ(int(weights[p]), int(weightsPlain[p])) << "trial " << trial;
    }
}

// Translucent pixels' errors in vector lanes give the plain form's: soft
// views' endpoint colours (16ths, from just below 0 to the largest level)
// and stored ones (8 bits), every weight and punch-through, at the extremes
// (alpha clamped at both ends, the largest differences) and at random.
TEST(SoftViews, VectorTranslucentErrorsAsThePlainOnes)
{
    using namespace Internal::Optimize::Soft;
    constexpr int N = 32;
    std::mt19937 random(13);
    for (int trial = 0; trial < 2000; ++trial) {
        const bool soft = trial % 2 == 0;
        const int low = soft ? -15 : 0, high = soft ? 4080 : 255;
        alignas(16) std::int16_t target[4][N], a[4][N], b[4][N];
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < N; ++i) {
                const int kind = (trial / 2 + i) % 8;
                target[c][i] = static_cast<std::int16_t>(kind == 0 ? 255 : kind == 1 ? 0 : random() % 256);
                const int span = high - low + 1;
                a[c][i] = static_cast<std::int16_t>(kind == 0 ? low : kind == 1 ? high : low + int(random() % span));
                b[c][i] = static_cast<std::int16_t>(kind == 0 ? high : kind == 1 ? low : low + int(random() % span));
            }
        }
        const TranslucentLanes lanes = {{target[0], target[1], target[2], target[3]},
                                        {a[0], a[1], a[2], a[3]},
                                        {b[0], b[1], b[2], b[3]}};
        std::int64_t errors[N][10], errorsWide[N][10], errorsPlain[N][10];
        const bool avx2 = Internal::HasAvx2StageSet();
        for (int w = 0; w <= 9; ++w) {
            const int weight = w == 9 ? 4 : w;
            if (soft) {
                TranslucentErrors<4>(lanes, N, weight, w == 9, w, errors);
                TranslucentErrorsPlain<4>(lanes, N, weight, w == 9, w, errorsPlain);
                if (avx2) TranslucentErrors<4>(lanes, N, weight, w == 9, w, errorsWide, Internal::StageSet::Avx2);
            } else {
                TranslucentErrors<0>(lanes, N, weight, w == 9, w, errors);
                TranslucentErrorsPlain<0>(lanes, N, weight, w == 9, w, errorsPlain);
                if (avx2) TranslucentErrors<0>(lanes, N, weight, w == 9, w, errorsWide, Internal::StageSet::Avx2);
            }
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(errors[i][w], errorsPlain[i][w]) << "trial " << trial << " slot " << w;
                if (avx2) {
                    ASSERT_EQ(errorsWide[i][w], errorsPlain[i][w]) << "trial " << trial << " slot " << w << ", AVX2";
                }
            }
        }
    }
}

// A translucent colour channel's error weighed by decoded alpha in vector
// lanes gives the plain sum: the largest differences either way (target
// 255 * 255 against a value of 0, and the reverse) and random ones.
TEST(DecodedError, VectorAlphaWeighedErrorAsThePlainOne)
{
    using namespace Internal::Optimize;
    constexpr int N = 56;
    std::mt19937 random(17);
    for (int trial = 0; trial < 2000; ++trial) {
        const int kind = trial % 3;
        alignas(16) std::int16_t endsA[N], endsB[N], weightA[N], weightB[N], alpha[N];
        alignas(16) std::int32_t target[N];
        for (int i = 0; i < N; ++i) {
            const int w = static_cast<int>(random() % 9);
            weightA[i] = static_cast<std::int16_t>(8 - w);
            weightB[i] = static_cast<std::int16_t>(w);
            endsA[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::int16_t>(random() % 256);
            endsB[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::int16_t>(random() % 256);
            target[i] = kind == 0 ? 255 * 255 : kind == 1 ? 0 : static_cast<std::int32_t>(random() % (255 * 255 + 1));
            alpha[i] = kind == 2 ? static_cast<std::int16_t>(random() % 256) : 255;
        }
        const WeighedChannel m = {endsA, endsB, weightA, weightB, target, alpha};
        const std::int64_t plain = AlphaWeighedErrorPlain(m, N);
        ASSERT_EQ(AlphaWeighedError(m, N), plain) << "trial " << trial;
        if (Internal::HasAvx2StageSet()) {
            ASSERT_EQ(AlphaWeighedError(m, N, Internal::StageSet::Avx2), plain) << "trial " << trial << ", AVX2";
        }
    }
}

// The endpoint sums transposed into channel lanes in vectors: the plain
// form's lanes, for values over the whole 16-bit range.
TEST(DecodedError, VectorSumLanesAsThePlainOnes)
{
    using namespace Internal::Optimize;
    constexpr int N = 112;  // the lanes of a 2 bpp word's reach
    std::mt19937 random(3);
    PixelSums sums[N];
    for (PixelSums& s : sums) {
        for (int c = 0; c < 4; ++c) {
            s.a[c] = static_cast<std::int16_t>(random());
            s.b[c] = static_cast<std::int16_t>(random());
        }
    }
    alignas(16) std::int16_t lanes[2][8][N];
    std::int16_t* const a[4] = {lanes[0][0], lanes[0][1], lanes[0][2], lanes[0][3]};
    std::int16_t* const b[4] = {lanes[0][4], lanes[0][5], lanes[0][6], lanes[0][7]};
    std::int16_t* const aPlain[4] = {lanes[1][0], lanes[1][1], lanes[1][2], lanes[1][3]};
    std::int16_t* const bPlain[4] = {lanes[1][4], lanes[1][5], lanes[1][6], lanes[1][7]};
    SumLanes(sums, N, a, b);
    SumLanesPlain(sums, N, aPlain, bPlain);
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(lanes[0][row][i], lanes[1][row][i]) << "row " << row << " pixel " << i;
            ASSERT_EQ(lanes[0][row][i], row < 4 ? sums[i].a[row] : sums[i].b[row - 4]) << "row " << row;
        }
    }
}

// A move's least errors summed in float lanes give the plain sum exactly:
// at the largest errors and endpoint values, with each code kept as it
// stands or none, and at random.
TEST(DecodedError, VectorLeastErrorSumAsThePlainOne)
{
    using namespace Internal::Optimize;
    constexpr int N = 56;
    const int largest = 3 * 255 * 255;
    std::mt19937 random(5);
    for (int trial = 0; trial < 2000; ++trial) {
        const bool extreme = trial % 50 == 0;
        alignas(16) std::int16_t a[N], b[N], target[N], weightA[4][N], weightB[4][N];
        alignas(16) float rest[4][N], errors[4][N];
        for (int i = 0; i < N; ++i) {
            a[i] = static_cast<std::int16_t>(extreme ? 255 : random() % 256);
            b[i] = static_cast<std::int16_t>(extreme ? 0 : random() % 256);
            target[i] = static_cast<std::int16_t>(extreme ? 0 : random() % 256);
            const int mode = static_cast<int>(random() % 2);
            for (int code = 0; code < 4; ++code) {
                const int w = WEIGHTS_4BPP[mode][code];
                weightA[code][i] = static_cast<std::int16_t>(8 - w);
                weightB[code][i] = static_cast<std::int16_t>(w);
                const int others = extreme ? 2 * 255 * 255 : static_cast<int>(random() % (2 * 255 * 255 + 1));
                rest[code][i] = static_cast<float>(others);
                errors[code][i] = static_cast<float>(extreme ? largest : others + static_cast<int>(random() % 65026));
            }
        }
        MovedChannel moved{a, b, {}, {}, target, {}, {}, trial % 3 == 0 ? 0 : trial % 3 == 1 ? 3 : -1};
        for (int code = 0; code < 4; ++code) {
            moved.weightA[code] = weightA[code];
            moved.weightB[code] = weightB[code];
            moved.rest[code] = rest[code];
            moved.errors[code] = errors[code];
        }
        const std::int64_t plain = LeastErrorSumPlain(moved, N);
        ASSERT_EQ(LeastErrorSum(moved, N), plain) << "trial " << trial;
        if (Internal::HasAvx2StageSet()) {
            ASSERT_EQ(LeastErrorSum(moved, N, Internal::StageSet::Avx2), plain) << "trial " << trial << ", AVX2";
        }
    }
}

// Every level decodes at least as well as the exact encoder's texture, on
// an opaque and a translucent picture; and no level falls behind Fast.
TEST(Levels, DecodeAtLeastAsWellAsExact)
{
    for (bool translucent : {false, true}) {
        const Picture p = MakePicture(32, 32, translucent);
        const Format format = translucent ? Format::Rgba4Bpp : Format::Rgb4Bpp;
        Bytes exact(DataSize(format, p.width, p.height));
        Bytes bgra = p.rgba;
        for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
        EncodeOptions options;
        options.quality = Quality::Exact;
        ASSERT_EQ(Encode(ConstImageView(bgra.data(), p.width, p.height, 4 * p.width, PixelLayout::Bgra8), format,
                         exact.data(), exact.size(), options),
                  Status::Ok);
        const double exactError = SquaredError(p, exact, format);
        const double fastError = SquaredError(p, EncodePicture(p, format, Quality::Fast), format);
        for (Quality quality : LEVELS) {
            const double error = SquaredError(p, EncodePicture(p, format, quality), format);
            EXPECT_LE(error, exactError) << Name(format, quality);
            EXPECT_LE(error, fastError) << Name(format, quality);
        }
    }
}

// The bytes depend on nothing but the picture, format and level: on a
// picture of little noise and on a noisy one (which `best` tries more
// starts on).
TEST(Levels, SameBytesForEveryThreadCount)
{
    WorkerPool pool(3);
    for (const int noise : {17, 161}) {
        for (Format format : FORMATS) {
            const Picture p = MakePicture(64, 32, HasAlpha(format), 11, true, noise);
            SCOPED_TRACE(testing::Message() << "noise " << noise);
            for (Quality quality : LEVELS) {
                const Bytes single = EncodePicture(p, format, quality);
                EXPECT_EQ(EncodePicture(p, format, quality, 2), single) << Name(format, quality) << " 2 threads";
                EXPECT_EQ(EncodePicture(p, format, quality, 7), single) << Name(format, quality) << " 7 threads";
                EXPECT_EQ(EncodePicture(p, format, quality, 1, &pool), single) << Name(format, quality) << " pool";
            }
        }
    }
}

// The optimiser's stages give the same bytes in every instruction set this
// processor runs: in the AVX2 set the compiler vectorises the same loops
// otherwise, and the vector helpers it reaches must keep every sum exact.
TEST(Levels, SameBytesFromEveryStageSet)
{
    if (!Internal::HasAvx2StageSet()) GTEST_SKIP() << "the processor runs the plain set alone";
    for (Format format : FORMATS) {
        const Picture p = MakePicture(128, 64, HasAlpha(format), 5);
        for (Quality quality : {Quality::Normal, Quality::High}) {
            Bytes bytes[2];
            const Internal::StageSet sets[2] = {Internal::StageSet::Plain, Internal::StageSet::Avx2};
            for (int s = 0; s < 2; ++s) {
                bytes[s].assign(DataSize(format, p.width, p.height), 0xA5);
                Internal::Progress progress(nullptr, nullptr);
                Internal::EncodeOptimized(View(p), format, quality, bytes[s].data(), nullptr, 1, progress, sets[s]);
            }
            EXPECT_EQ(bytes[1], bytes[0]) << Name(format, quality);
        }
    }
}

// The same on textures that the colour solve takes in several windows:
// tiles of 32 x 32 words in both directions, and in one direction with the
// other wrapping around, each tile waiting for the tiles around it. On the
// translucent 4 bpp ones one thread's window holds rows of cells as its
// sweeps go, where the windows of more threads form each word's system
// every time it moves.
TEST(Levels, SameBytesForEveryThreadCountInSeveralSolveWindows)
{
    WorkerPool pool(5);
    const struct {
        Format format;
        int width, height;
    } shapes[] = {{Format::Rgb4Bpp, 256, 512}, {Format::Rgba4Bpp, 512, 128}, {Format::Rgba4Bpp, 256, 256},
                  {Format::Rgb2Bpp, 256, 512}, {Format::Rgba2Bpp, 512, 256}};
    for (const auto& shape : shapes) {
        const Picture p = MakePicture(shape.width, shape.height, HasAlpha(shape.format), 23);
        const Bytes single = EncodePicture(p, shape.format, Quality::Normal);
        const std::string name = Name(shape.format, Quality::Normal) + " " + std::to_string(shape.width) + " x " +
                                 std::to_string(shape.height);
        EXPECT_EQ(EncodePicture(p, shape.format, Quality::Normal, 3), single) << name << ", 3 threads";
        EXPECT_EQ(EncodePicture(p, shape.format, Quality::Normal, 1, &pool), single) << name << ", pool of 5";
    }
}

// 2 bpp textures come back close to the picture, opaque ones with every
// pixel opaque.
TEST(TwoBpp, RoundTrip)
{
    for (Format format : {Format::Rgb2Bpp, Format::Rgba2Bpp}) {
        const Picture p = MakePicture(32, 32, false, 5, false);
        for (Quality quality : LEVELS) {
            const Bytes data = EncodePicture(p, format, quality);
            const Bytes decoded = HardwareDecode(data, format, p.width, p.height);
            for (std::size_t i = 3; i < decoded.size(); i += 4) ASSERT_EQ(decoded[i], 255) << Name(format, quality);
            EXPECT_GE(Psnr(SquaredError(p, data, format), 3.0 * p.width * p.height), 18.0) << Name(format, quality);
        }
    }
}

// A sprite keeps its alpha: fully transparent where it is far from the
// edge, and close to it everywhere.
TEST(Translucent, SpriteKeepsItsAlpha)
{
    const Picture p = MakePicture(64, 64, true, 3);
    for (Format format : {Format::Rgba4Bpp, Format::Rgba2Bpp}) {
        for (Quality quality : LEVELS) {
            const Bytes decoded = HardwareDecode(EncodePicture(p, format, quality), format, p.width, p.height);
            double squares = 0;
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const std::size_t i = 4 * (static_cast<std::size_t>(y) * p.width + x) + 3;
                    const int d = int(decoded[i]) - int(p.rgba[i]);
                    squares += d * d;
                    const bool corner = (x < 8 || x >= p.width - 8) && (y < 8 || y >= p.height - 8);
                    if (corner) {
                        EXPECT_EQ(int(decoded[i]), 0) << Name(format, quality) << " at " << x << "," << y;
                    }
                }
            }
            EXPECT_GE(Psnr(squares, double(p.width) * p.height), format == Format::Rgba4Bpp ? 24.0 : 20.0)
                << Name(format, quality);
        }
    }
}

// A crop of a font atlas (white glyphs, alpha the coverage, transparent
// around them), as stored and with black under its transparent pixels as
// many atlases are saved: the alpha is the whole picture, and every level
// keeps it within a bound of the source at both rates.
TEST(Translucent, FontAtlasKeepsItsAlpha)
{
    Picture atlas{0, 0, {}};
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, PVRTC_OPTIMIZE_FIXTURES "/font-atlas-64x64.png"));
        image.format = PNG_FORMAT_RGBA;
        atlas.width = static_cast<int>(image.width);
        atlas.height = static_cast<int>(image.height);
        atlas.rgba.resize(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, atlas.rgba.data(), 0, nullptr));
    }
    Picture blackUnder = atlas;
    for (std::size_t i = 0; i < blackUnder.rgba.size(); i += 4) {
        if (blackUnder.rgba[i + 3] == 0) blackUnder.rgba[i] = blackUnder.rgba[i + 1] = blackUnder.rgba[i + 2] = 0;
    }
    struct Case {
        Format format;
        double fast;        // alpha PSNR at least, Quality::Fast
        double optimising;  // and Normal, High, Best
    };
    const Case cases[] = {{Format::Rgba4Bpp, 31.5, 34.5}, {Format::Rgba2Bpp, 26.0, 27.5}};
    for (const Picture* p : {&atlas, &blackUnder}) {
        for (const Case& c : cases) {
            for (Quality quality : LEVELS) {
                const Bytes decoded = HardwareDecode(EncodePicture(*p, c.format, quality), c.format, p->width, p->height);
                double squares = 0;
                for (std::size_t i = 3; i < decoded.size(); i += 4) {
                    const int d = int(decoded[i]) - int(p->rgba[i]);
                    squares += d * d;
                }
                const double psnr = Psnr(squares, double(p->width) * p->height);
                EXPECT_GE(psnr, quality == Quality::Fast ? c.fast : c.optimising)
                    << Name(c.format, quality) << (p == &atlas ? "" : ", black under transparent pixels");
            }
        }
    }
}

// Every shape, tiny ones (stored as their tile) and non-square ones, from
// every pixel layout: the layouts that hold the same pixels give the same
// bytes, and the texture decodes close to the picture.
TEST(Shapes, EveryShapeFromEveryLayout)
{
    struct Shape {
        int width, height;
    };
    const Shape shapes[] = {{1, 1}, {4, 4}, {2, 16}, {16, 2}, {8, 8}, {32, 4}, {4, 64}, {128, 8}};
    for (const Shape& shape : shapes) {
        Picture p = MakePicture(shape.width, shape.height, true, 9);
        const std::size_t n = static_cast<std::size_t>(shape.width) * shape.height;
        Bytes layouts[5];  // Bgr8, Bgra8, Rgb8, Rgba8, A8
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* q = &p.rgba[4 * i];
            layouts[0].insert(layouts[0].end(), {q[2], q[1], q[0]});
            layouts[1].insert(layouts[1].end(), {q[2], q[1], q[0], q[3]});
            layouts[2].insert(layouts[2].end(), {q[0], q[1], q[2]});
            layouts[3].insert(layouts[3].end(), {q[0], q[1], q[2], q[3]});
            layouts[4].push_back(q[3]);
        }
        Picture white = p;
        for (std::size_t i = 0; i < n; ++i) white.rgba[4 * i] = white.rgba[4 * i + 1] = white.rgba[4 * i + 2] = 255;
        for (Format format : FORMATS) {
            const Quality quality = Quality::Normal;
            EncodeOptions options;
            options.quality = quality;
            Bytes out[5];
            for (int l = 0; l < 5; ++l) {
                const PixelLayout layout = static_cast<PixelLayout>(l);
                out[l].assign(DataSize(format, shape.width, shape.height), 0);
                ASSERT_EQ(Encode(ConstImageView(layouts[l].data(), shape.width, shape.height,
                                                BytesPerPixel(layout) * shape.width, layout),
                                 format, out[l].data(), out[l].size(), options),
                          Status::Ok);
            }
            const std::string where = Name(format, quality) + " " + std::to_string(shape.width) + "x" +
                                      std::to_string(shape.height);
            EXPECT_EQ(out[0], out[2]) << where;
            EXPECT_EQ(out[1], out[3]) << where;
            EXPECT_EQ(out[4], EncodePicture(white, format, quality)) << where;
            if (!HasAlpha(format)) {
                EXPECT_EQ(out[0], out[1]) << where;
            }
            const double values = (HasAlpha(format) ? 4.0 : 3.0) * n;
            EXPECT_GE(Psnr(SquaredError(p, out[3], format), values), 12.0) << where;
        }
    }
}

// Flat colours come back (nearly) exact at every level, and hard 0 / 255
// edges of colour and alpha stay within range: a wrong sign, scale or bias
// in the whole-texture solve, or an overflow on extreme values, shows here.
TEST(Levels, FlatAndExtremePictures)
{
    const unsigned char flat[3][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {200, 30, 90, 255}};
    for (Format format : FORMATS) {
        for (int kind = 0; kind < 4; ++kind) {
            Picture p{32, 32, Bytes(4 * 32 * 32)};
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    unsigned char* q = &p.rgba[4 * (y * 32 + x)];
                    if (kind < 3) {
                        std::copy(flat[kind], flat[kind] + 4, q);
                    } else {
                        q[0] = q[1] = q[2] = ((x / 3) + (y / 5)) % 2 == 0 ? 255 : 0;
                        q[3] = HasAlpha(format) && (x / 4) % 2 != 0 ? 0 : 255;
                    }
                }
            }
            const double values = (HasAlpha(format) ? 4.0 : 3.0) * 32 * 32;
            for (Quality quality : {Quality::Normal, Quality::High, Quality::Best}) {
                const double squares = SquaredError(p, EncodePicture(p, format, quality), format);
                const double psnr = squares == 0 ? 99.0 : Psnr(squares, values);
                EXPECT_GE(psnr, kind < 3 ? 44.0 : 12.0) << Name(format, quality) << " picture " << kind;
            }
        }
    }
}

// Each higher level decodes, but for a trace, no worse than the level
// below it.
TEST(Levels, EachLevelNoWorseThanTheOneBelow)
{
    for (Format format : FORMATS) {
        const Picture p = MakePicture(64, 64, HasAlpha(format), 13);
        const double normal = SquaredError(p, EncodePicture(p, format, Quality::Normal), format);
        const double high = SquaredError(p, EncodePicture(p, format, Quality::High), format);
        const double best = SquaredError(p, EncodePicture(p, format, Quality::Best), format);
        EXPECT_LE(high, 1.01 * normal) << Name(format, Quality::High);
        EXPECT_LE(best, 1.01 * high) << Name(format, Quality::Best);
    }
}

}  // namespace
