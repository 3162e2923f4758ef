#include <gtest/gtest.h>


#include "Failure.h"
#include "TextureCodec.h"
#include "ToolTestSupport.h"
#include "pvrtc/PvrTcDecoder.h"

using namespace PvrTool;
using namespace ToolTest;
using Ostrel::PvrTcDecoder;

namespace {

EncodeSettings Settings(EncodeFormat format, bool mipmaps = false)
{
    EncodeSettings settings;
    settings.format = format;
    settings.mipmaps = mipmaps;
    settings.threads = 3;
    return settings;
}

}  // namespace

TEST(TextureCodec, LevelZeroIsTheCodecsOwnEncoding)
{
    const Picture picture = Ramp(16, 16, true);
    const struct {
        EncodeFormat format;
        TextureFormat expected;
    } cases[] = {
        {EncodeFormat::RGB, TextureFormat::PVRTC_4BPP_RGB},
        {EncodeFormat::RGBA, TextureFormat::PVRTC_4BPP_RGBA},
        {EncodeFormat::ALPHA4, TextureFormat::PVRTC_4BPP_RGBA},
        {EncodeFormat::ALPHA2, TextureFormat::PVRTC_2BPP_RGBA},
    };
    for (const auto& c : cases) {
        const Texture texture = EncodeTexture(picture, Settings(c.format));
        EXPECT_EQ(texture.format, c.expected);
        ASSERT_EQ(texture.levels.size(), 1u);
        EXPECT_EQ(texture.levels[0], LibraryEncode(picture, c.format)) << FormatName(c.expected);
    }
}

TEST(TextureCodec, AutoChoosesRgbaOnlyWhenSomeAlphaIsBelow255)
{
    Picture picture = Ramp(8, 8, false);
    picture.hasAlpha = true;  // an alpha channel that is opaque everywhere
    EXPECT_EQ(EncodeTexture(picture, Settings(EncodeFormat::AUTO)).format, TextureFormat::PVRTC_4BPP_RGB);
    picture.At(7, 7).a = 254;
    EXPECT_EQ(EncodeTexture(picture, Settings(EncodeFormat::AUTO)).format, TextureFormat::PVRTC_4BPP_RGBA);
}

TEST(TextureCodec, LevelsBelowTwoByTwoPacketsAreStoredRepeated)
{
    const Picture picture = Ramp(16, 16, true);
    const Texture texture = EncodeTexture(picture, Settings(EncodeFormat::RGBA, true));
    ASSERT_EQ(texture.levels.size(), 5u);
    const std::size_t sizes[] = {128, 32, 32, 32, 32};
    for (int level = 0; level < 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_EQ(texture.levels[level].size(), sizes[level]);
        // The stored 8 x 8 repeats the level: it decodes to a picture with the level's period.
        const int side = 16 >> level;
        std::vector<Ostrel::ColorRgba<unsigned char>> stored(std::max(side, 8) * std::max(side, 8));
        const int storedSide = std::max(side, 8);
        PvrTcDecoder::DecodeRgba4Bpp(stored.data(), Ostrel::Point2<int>(storedSide, storedSide), texture.levels[level].data());
        const Picture decoded = DecodeTextureLevel(texture, level, 2);
        ASSERT_EQ(decoded.width, side);
        for (int y = 0; y < storedSide; ++y) {
            for (int x = 0; x < storedSide; ++x) {
                const auto& s = stored[y * storedSide + x];
                const Pixel& d = decoded.At(x % side, y % side);
                ASSERT_TRUE(s.r == d.r && s.g == d.g && s.b == d.b && s.a == d.a) << x << ", " << y;
            }
        }
    }
}

TEST(TextureCodec, TwoBppLevelsBelowSixteenHoldTwoByTwoPacketsOfOneBitAlpha)
{
    // 8 x 8 alpha with one opaque pixel at (5, 2): stored as 16 x 8, 2 x 2 packets of 8 x 4
    // pixels, packet (x, y) at Morton number y + 2x, pixel (px, py) in modulation bit 8py + px.
    Picture picture(8, 8, true);
    for (Pixel& p : picture.pixels) p.a = 0;
    picture.At(5, 2).a = 200;
    const Texture texture = EncodeTexture(picture, Settings(EncodeFormat::ALPHA2));
    ASSERT_EQ(texture.levels[0].size(), 32u);
    for (int packet = 0; packet < 4; ++packet) {
        const unsigned char* bytes = texture.levels[0].data() + 8 * packet;
        const std::uint32_t modulation = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        const int x = packet >> 1;
        const int y = packet & 1;
        // Both copies of the level across the 16 pixels lie in different packets.
        const std::uint32_t expected = y == 0 ? 1u << (8 * 2 + 5) : 0u;
        EXPECT_EQ(modulation, expected) << "packet (" << x << ", " << y << ")";
        EXPECT_EQ((Bytes(bytes + 4, bytes + 8)), (Bytes{0xFE, 0x0F, 0xFF, 0xFF}));
    }
}

TEST(TextureCodec, DecodingIsTheCodecsOwnDecoding)
{
    const Picture picture = Ramp(32, 32, true);
    for (const EncodeFormat format : {EncodeFormat::RGB, EncodeFormat::RGBA}) {
        const Texture texture = EncodeTexture(picture, Settings(format));
        const bool alpha = format == EncodeFormat::RGBA;
        const Picture decoded = DecodeTextureLevel(texture, 0, 4);
        EXPECT_EQ(decoded.hasAlpha, alpha);
        EXPECT_EQ(Rgba(decoded), Rgba(LibraryDecode(texture.levels[0], 32, alpha)));
    }
}

TEST(TextureCodec, RefusesWhatTheCodecCannotTake)
{
    for (const auto& [width, height] : {std::pair{8, 4}, {12, 12}, {3, 3}, {65536, 65536}}) {
        try {
            RequireTextureSide(width, height);
            ADD_FAILURE() << width << " x " << height << " accepted";
        } catch (const Failure& failure) {
            const std::string size = std::to_string(width) + " x " + std::to_string(height);
            EXPECT_NE(std::string(failure.what()).find("picture is " + size + "; a PVRTC texture must be square with a power-of-two side"),
                      std::string::npos)
                << failure.what();
        }
    }
    for (const int side : {1, 2, 4, 32768}) EXPECT_NO_THROW(RequireTextureSide(side, side));

    const Texture twoBpp = EncodeTexture(Ramp(16, 16, true), Settings(EncodeFormat::ALPHA2));
    EXPECT_THROW(
        {
            try {
                DecodeTextureLevel(twoBpp, 0, 1);
            } catch (const Failure& failure) {
                EXPECT_STREQ(failure.what(), "2 bpp decoding is not supported");
                throw;
            }
        },
        Failure);
    EXPECT_THROW(DecodeTextureLevel(EncodeTexture(Ramp(8, 8, false), Settings(EncodeFormat::RGB)), 1, 1), Failure);
}
