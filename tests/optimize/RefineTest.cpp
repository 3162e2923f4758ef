// The refining search stage on its own: after the stages before it, each
// pass must lower the decoded error of the whole texture, and at 2 bpp
// leave every pixel's weight as the words' modulation gives it; the
// texture that solving again keeps comes back whole; and crossing two
// textures keeps the better words of both.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pvrtc/optimize/Crossover.h"
#include "pvrtc/optimize/Refine.h"
#include "pvrtc/optimize/Solve.h"
#include "pvrtc/optimize/Start.h"
#include "pvrtc/optimize/Weights.h"

namespace {

using namespace Ostrel::Internal::Optimize;

// r, g, b, a pixels: soft gradients with a little noise, and dark strokes
// on the right half, as photographs and line art show them.
std::vector<unsigned char> MakePixels(int width, int height, unsigned seed)
{
    std::vector<unsigned char> pixels(4 * static_cast<std::size_t>(width) * height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[4 * (static_cast<std::size_t>(y) * width + x)];
            const int noise = static_cast<int>(random() % 7) - 3;
            const bool stroke = x >= width / 2 && (x + 2 * y) % 11 < 2;
            p[0] = static_cast<unsigned char>(stroke ? 20 : 40 + 180 * x / width + noise);
            p[1] = static_cast<unsigned char>(stroke ? 30 : 60 + 150 * y / height + noise);
            p[2] = static_cast<unsigned char>(stroke ? 90 : 200 - 120 * (x + y) / (width + height) + noise);
            p[3] = 255;
        }
    }
    return pixels;
}

// After a refining pass: at 2 bpp each pixel's weight must be the one its
// word's modulation gives (the pass keeps them as it goes); at 4 bpp the
// pass settles colours and modes, and the codes are chosen after it.
template <int BLOCK_WIDTH>
void SettleCodes(Texture<BLOCK_WIDTH, false>& texture)
{
    if (BLOCK_WIDTH == 8) {
        const auto kept = texture.weights;
        WeightsFromModulation(texture);
        EXPECT_EQ(texture.weights, kept);
    } else {
        Modulate(texture, View::Hard, false);
    }
}

template <int BLOCK_WIDTH>
void CheckRefine(int width, int height)
{
    SCOPED_TRACE(testing::Message() << (BLOCK_WIDTH == 4 ? "4" : "2") << " bpp, " << width << " x " << height);
    const std::vector<unsigned char> pixels = MakePixels(width, height, 5);
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<BLOCK_WIDTH, false> texture(picture, Ostrel::Data::WordGrid::ForLevel(width, height, BLOCK_WIDTH), nullptr);
    ColorSolve<BLOCK_WIDTH, false> solve(texture);
    StartColors(texture);
    Modulate(texture, View::Soft, false);
    solve.Run(texture, 1, true);
    Modulate(texture, View::Hard, false);
    const std::int64_t before = texture.TotalError();
    RefinePass(texture, 2);
    SettleCodes(texture);
    const std::int64_t once = texture.TotalError();
    EXPECT_LT(once, before);
    // Again with every fill tried at 2 bpp: the weights still follow.
    RefinePass(texture, 2, nullptr, true);
    SettleCodes(texture);
    EXPECT_LE(texture.TotalError(), once);
}

TEST(Refine, EachPassLowersTheDecodedError)
{
    CheckRefine<4>(64, 32);
    CheckRefine<4>(16, 64);
    CheckRefine<8>(64, 32);
    CheckRefine<8>(32, 16);
}

// Passes sharing a record skip the settled words whose neighbourhood has
// not changed: the words come out as passes without one leave them.
TEST(Refine, RecordedPassesLeaveTheSameWords)
{
    for (const int width : {64, 16}) {
        SCOPED_TRACE(testing::Message() << width << " x 32");
        const std::vector<unsigned char> pixels = MakePixels(width, 32, 9);
        const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
        const auto grid = Ostrel::Data::WordGrid::ForLevel(width, 32, 4);
        Texture<4, false> plain(picture, grid, nullptr), recorded(picture, grid, nullptr);
        for (Texture<4, false>* texture : {&plain, &recorded}) {
            ColorSolve<4, false> solve(*texture);
            StartColors(*texture);
            Modulate(*texture, View::Soft, false);
            solve.Run(*texture, 1, true);
            Modulate(*texture, View::Hard, false);
        }
        RefineRecord record;
        // One round a word leaves some unsettled, which the next pass tries
        // again; three passes try the skip after changes around.
        for (const int rounds : {1, 2, 2}) {
            RefinePass(plain, rounds);
            RefinePass(recorded, rounds, &record);
        }
        KeptWords a, b;
        plain.Keep(a);
        recorded.Keep(b);
        EXPECT_EQ(a.colors, b.colors);
    }
}

// Solving again keeps the texture and, when that decodes worse, restores
// it: the codes chosen again as the driver does (4 bpp: by the Hard view
// from the kept colours; 2 bpp: the kept modulation) must give back the
// very words and weights that were kept.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CheckKeepRestore()
{
    SCOPED_TRACE(testing::Message() << (BLOCK_WIDTH == 4 ? "4" : "2") << " bpp, translucent " << TRANSLUCENT);
    std::vector<unsigned char> pixels = MakePixels(32, 32, 3);
    if (TRANSLUCENT) {
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = static_cast<unsigned char>(i % 7 == 0 ? 0 : 255 - i % 97);
    }
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<BLOCK_WIDTH, TRANSLUCENT> texture(picture, Ostrel::Data::WordGrid::ForLevel(32, 32, BLOCK_WIDTH), nullptr);
    ColorSolve<BLOCK_WIDTH, TRANSLUCENT> solve(texture);
    StartColors(texture);
    Modulate(texture, View::Soft, BLOCK_WIDTH == 8);
    solve.Run(texture, 1, true);
    Modulate(texture, View::Hard, false);
    std::vector<unsigned char> kept(8 * texture.colors.size()), restored(kept.size());
    texture.Write(kept.data());
    const auto keptWeights = texture.weights;
    KeptWords words;
    texture.Keep(words);
    // Solving again from the stored colours moves words, modes and codes.
    texture.FineFromStored();
    Modulate(texture, View::Free, false);
    solve.Run(texture, 1, true);
    Modulate(texture, View::Hard, false);
    texture.Write(restored.data());
    EXPECT_NE(restored, kept);
    texture.Restore(words);
    if (BLOCK_WIDTH == 4) {
        Modulate(texture, View::Hard, false);
    } else {
        WeightsFromModulation(texture);
    }
    texture.Write(restored.data());
    EXPECT_EQ(restored, kept);
    EXPECT_EQ(texture.weights, keptWeights);
}

TEST(Resolve, RestoredTextureIsTheOneKept)
{
    CheckKeepRestore<4, false>();
    CheckKeepRestore<4, true>();
    CheckKeepRestore<8, false>();
    CheckKeepRestore<8, true>();
}

// Two textures of one picture from different starts (the second solved
// again from the first's colours set apart): the first crossed with the
// second's words must decode better than either, and crossed with its own
// words must keep its colours (at 2 bpp with each word's modulation chosen
// again and every pixel's weight following it); at 4 bpp by groups of
// words after that, at either offset, no worse, and with its own words
// again the same.
template <int BLOCK_WIDTH, bool TRANSLUCENT>
void CheckCrossover(int width, int height)
{
    SCOPED_TRACE(testing::Message() << (BLOCK_WIDTH == 4 ? "4" : "2") << " bpp, " << width << " x " << height
                                    << ", translucent " << TRANSLUCENT);
    std::vector<unsigned char> pixels = MakePixels(width, height, 7);
    if (TRANSLUCENT) {
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = static_cast<unsigned char>(i % 5 == 0 ? 0 : 255 - i % 89);
    }
    const PictureBytes picture{pixels.data(), 4, {0, 1, 2, 3}, {0, 0, 0, 0}};
    Texture<BLOCK_WIDTH, TRANSLUCENT> texture(picture, Ostrel::Data::WordGrid::ForLevel(width, height, BLOCK_WIDTH),
                                              nullptr);
    ColorSolve<BLOCK_WIDTH, TRANSLUCENT> solve(texture);
    StartColors(texture);
    Modulate(texture, View::Soft, false);
    solve.Run(texture, 1, true);
    Modulate(texture, View::Hard, false);
    KeptWords first, second;
    texture.Keep(first);
    const std::int64_t firstError = texture.TotalError();
    texture.FineFromStored(150);
    Modulate(texture, View::Soft, false);
    solve.Run(texture, 1, true);
    Modulate(texture, View::Hard, false);
    texture.Keep(second);
    const std::int64_t secondError = texture.TotalError();
    ASSERT_NE(first.colors, second.colors);
    // The codes chosen after a crossing (at 2 bpp the pass leaves each
    // pixel's weight as the words' modulation gives it).
    const auto settle = [&texture] {
        if (BLOCK_WIDTH == 8) {
            const auto kept = texture.weights;
            WeightsFromModulation(texture);
            EXPECT_EQ(texture.weights, kept);
        }
        Modulate(texture, View::Hard, false);
    };

    texture.Restore(first);
    if (BLOCK_WIDTH == 4) {
        Modulate(texture, View::Hard, false);
    } else {
        WeightsFromModulation(texture);
    }
    CrossoverPass(texture, first);
    KeptWords same;
    texture.Keep(same);
    ASSERT_EQ(same.colors.size(), first.colors.size());
    for (std::size_t i = 0; i < first.colors.size(); ++i) {
        // The mode bit aside: at 2 bpp the crossing chooses it again.
        EXPECT_EQ(same.colors[i] & ~std::uint32_t(BLOCK_WIDTH == 8), first.colors[i] & ~std::uint32_t(BLOCK_WIDTH == 8));
    }
    settle();

    CrossoverPass(texture, second);
    settle();
    const std::int64_t crossed = texture.TotalError();
    EXPECT_LT(crossed, firstError);
    EXPECT_LT(crossed, secondError);

    if (BLOCK_WIDTH == 8) return;
    std::int64_t error = crossed;
    for (int offset = 0; offset < 2; ++offset) {
        CrossoverGroupsPass(texture, second, offset);
        Modulate(texture, View::Hard, false);
        const std::int64_t grouped = texture.TotalError();
        EXPECT_LE(grouped, error) << "offset " << offset;
        error = grouped;
    }
    KeptWords groupedWords;
    texture.Keep(groupedWords);
    CrossoverGroupsPass(texture, groupedWords, 1);
    KeptWords again;
    texture.Keep(again);
    EXPECT_EQ(again.colors, groupedWords.colors);
}

TEST(Crossover, CrossedTextureDecodesBetterThanEither)
{
    CheckCrossover<4, false>(64, 32);
    CheckCrossover<4, false>(16, 48);
    CheckCrossover<4, true>(32, 32);
    CheckCrossover<8, false>(64, 32);
    CheckCrossover<8, false>(32, 64);
}

}  // namespace
