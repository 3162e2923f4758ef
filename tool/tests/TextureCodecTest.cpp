/*
 * Encodes small pictures into PVRTC textures, decodes them again and compares both directions with
 * reference results from the shared test helpers, mostly byte for byte. Settings builds the
 * encoder's options and the fixture supplies the worker pool that encoding and decoding take. Much
 * of it concerns levels smaller than two by two packets, which are stored repeated to that size
 * but decode to their own. The rest covers what is refused and with which message, equal output on
 * pools of different sizes, and finding one image among the faces and layers of a level.
 */
#include <gtest/gtest.h>

#include "Failure.h"
#include "Mipmaps.h"
#include "TextureCodec.h"
#include "ToolTestSupport.h"
#include "pvrtc/PvrTcDecoder.h"

using namespace PvrTool;
using namespace ToolTest;
using Ostrel::PvrTcDecoder;

namespace {

// The defaults give a single level at Exact quality, the quality whose bytes are compared with
// LibraryEncode below.
EncodeSettings Settings(EncodeFormat format, bool mipmaps = false, Ostrel::Quality quality = Ostrel::Quality::Exact)
{
    EncodeSettings settings;
    settings.format = format;
    settings.mipmaps = mipmaps;
    settings.quality = quality;
    return settings;
}

class TextureCodec : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so no test shares a pool with another.
    Ostrel::WorkerPool pool{3};
};

}  // namespace

TEST_F(TextureCodec, LevelZeroIsTheCodecsOwnEncoding)
{
    const Picture picture = Ramp(16, 16, true);
    // The alpha-only encodings have no texture format of their own: they are stored as RGBA at 4
    // or 2 bits per pixel.
    const struct {
        EncodeFormat format;
        Format expected;
    } cases[] = {
        {EncodeFormat::RGB, Format::Rgb4Bpp},
        {EncodeFormat::RGBA, Format::Rgba4Bpp},
        {EncodeFormat::ALPHA4, Format::Rgba4Bpp},
        {EncodeFormat::ALPHA2, Format::Rgba2Bpp},
    };
    for (const auto& c : cases) {
        const Texture texture = EncodeTexture(picture, Settings(c.format), pool);
        EXPECT_EQ(texture.format, c.expected);
        ASSERT_EQ(texture.levels.size(), 1u);
        EXPECT_EQ(texture.levels[0], LibraryEncode(picture, c.format)) << FormatName(c.expected);
    }
}

TEST_F(TextureCodec, AutoChoosesRgbaOnlyWhenSomeAlphaIsBelow255)
{
    Picture picture = Ramp(8, 8, false);
    // The choice follows the pixels, not this flag: the picture stays RGB until one pixel drops to
    // 254.
    picture.hasAlpha = true;  // an alpha channel that is opaque everywhere
    EXPECT_EQ(EncodeTexture(picture, Settings(EncodeFormat::AUTO), pool).format, Format::Rgb4Bpp);
    picture.At(7, 7).a = 254;
    EXPECT_EQ(EncodeTexture(picture, Settings(EncodeFormat::AUTO), pool).format, Format::Rgba4Bpp);
}

TEST_F(TextureCodec, LevelsBelowTwoByTwoPacketsAreStoredRepeated)
{
    const Picture picture = Ramp(16, 16, true);
    const Texture texture = EncodeTexture(picture, Settings(EncodeFormat::RGBA, true), pool);
    const std::vector<Picture> levels = MipChain(picture, false);
    ASSERT_EQ(texture.levels.size(), 5u);
    // At 4 bits per pixel 16 x 16 takes 128 bytes and 8 x 8 takes 32, which is four packets of 8
    // bytes. The 4 x 4, 2 x 2 and 1 x 1 levels cannot go below those four packets.
    const std::size_t sizes[] = {128, 32, 32, 32, 32};
    for (int level = 0; level < 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_EQ(texture.levels[level].size(), sizes[level]);
        // The bytes of the square codec's encoding of the level repeated to 8 x 8.
        const int side = 16 >> level;
        // Level 3 is 2 x 2, so it is stored as 8 x 8, repeated four times each way; level 0 keeps
        // its 16.
        const int storedSide = std::max(side, 8);
        EXPECT_EQ(texture.levels[level], LibraryEncode(Repeated(levels[level], storedSide, storedSide), EncodeFormat::RGBA));
        // The stored 8 x 8 repeats the level: it decodes to a picture with the level's period.
        std::vector<Ostrel::ColorRgba<unsigned char>> stored(storedSide * storedSide);
        PvrTcDecoder::DecodeRgba4Bpp(stored.data(), Ostrel::Point2<int>(storedSide, storedSide), texture.levels[level].data());
        // Unlike the direct decoding above, this returns the level at its own size, without the
        // repeats.
        const Picture decoded = DecodeTextureLevel(texture, level, Ostrel::Decoder::Exact, pool);
        ASSERT_EQ(decoded.width, side);
        for (int y = 0; y < storedSide; ++y) {
            for (int x = 0; x < storedSide; ++x) {
                const auto& s = stored[y * storedSide + x];
                const Pixel& d = decoded.At(x % side, y % side);
                // Wrapping the coordinates by the side compares each repeat with the one decoded
                // level, and the assertion stops at the first pixel that differs.
                ASSERT_TRUE(s.r == d.r && s.g == d.g && s.b == d.b && s.a == d.a) << x << ", " << y;
            }
        }
    }
}

TEST_F(TextureCodec, TwoBppLevelsBelowSixteenHoldTwoByTwoPacketsOfOneBitAlpha)
{
    // 8 x 8 alpha with one opaque pixel at (5, 2): stored as 16 x 8, 2 x 2 packets of 8 x 4
    // pixels, packet (x, y) at Morton number y + 2x, pixel (px, py) in modulation bit 8py + px.
    Picture picture(8, 8, true);
    for (Pixel& p : picture.pixels) p.a = 0;
    // With one bit of alpha per pixel, 200 has to come out as a set bit.
    picture.At(5, 2).a = 200;
    const Texture texture = EncodeTexture(picture, Settings(EncodeFormat::ALPHA2), pool);
    ASSERT_EQ(texture.levels[0].size(), 32u);
    for (int packet = 0; packet < 4; ++packet) {
        const unsigned char* bytes = texture.levels[0].data() + 8 * packet;
        // The first four bytes of a packet are its modulation word, lowest byte first. The last
        // byte is cast before its shift because a value of 128 or more, moved up by 24 bits, does
        // not fit an int.
        const std::uint32_t modulation = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        const int x = packet >> 1;
        const int y = packet & 1;
        // Both copies of the level across the 16 pixels lie in different packets.
        const std::uint32_t expected = y == 0 ? 1u << (8 * 2 + 5) : 0u;
        EXPECT_EQ(modulation, expected) << "packet (" << x << ", " << y << ")";
        // The other four bytes, the packet's colours, are the same in all four packets: only the
        // modulation carries the alpha.
        EXPECT_EQ((Bytes(bytes + 4, bytes + 8)), (Bytes{0xFE, 0x0F, 0xFF, 0xFF}));
    }

    // Every small level of a chain: the first 2 x 2 packets of the square codec's encoding of
    // the level repeated to 16 x 16, whose first half is the 16 x 8 tile.
    const Picture ramp = Ramp(16, 16, true);
    const Texture chain = EncodeTexture(ramp, Settings(EncodeFormat::ALPHA2, true), pool);
    const std::vector<Picture> levels = MipChain(ramp, false);
    ASSERT_EQ(chain.levels.size(), levels.size());
    // Level 0 is skipped because at 16 x 16 it is stored whole, without repeats.
    for (std::size_t level = 1; level < levels.size(); ++level) {
        const Bytes square = LibraryEncode(Repeated(levels[level], 16, 16), EncodeFormat::ALPHA2);
        // In Morton order the first four packets of the 16 x 16 square are its upper two rows of
        // two, the 16 x 8 that a small level stores. At 8 bytes each they are the first 32 bytes.
        EXPECT_EQ(chain.levels[level], Bytes(square.begin(), square.begin() + 32)) << "level " << level;
    }
}

TEST_F(TextureCodec, DecodingIsTheCodecsOwnDecoding)
{
    const Picture picture = Ramp(32, 32, true);
    for (const EncodeFormat format : {EncodeFormat::RGB, EncodeFormat::RGBA}) {
        const Texture texture = EncodeTexture(picture, Settings(format), pool);
        const bool alpha = format == EncodeFormat::RGBA;
        const Picture decoded = DecodeTextureLevel(texture, 0, Ostrel::Decoder::Exact, pool);
        EXPECT_EQ(decoded.hasAlpha, alpha);
        EXPECT_EQ(Rgba(decoded), Rgba(LibraryDecode(texture.levels[0], 32, alpha)));
    }

    // Every format and shape, by either decoder; RGB textures decode opaque whatever their words hold.
    const struct {
        int width;
        int height;
        Format format;
        Ostrel::Decoder decoder;
    } cases[] = {
        {64, 16, Format::Rgb4Bpp, Ostrel::Decoder::Exact},   {8, 32, Format::Rgba4Bpp, Ostrel::Decoder::Exact},
        {2, 1, Format::Rgba4Bpp, Ostrel::Decoder::Exact},    {16, 64, Format::Rgb2Bpp, Ostrel::Decoder::Hardware},
        {32, 8, Format::Rgba2Bpp, Ostrel::Decoder::Hardware}, {4, 8, Format::Rgba2Bpp, Ostrel::Decoder::Hardware},
        {16, 8, Format::Rgb4Bpp, Ostrel::Decoder::Hardware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatName(c.format) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        Texture texture;
        texture.format = c.format;
        texture.width = c.width;
        texture.height = c.height;
        Bytes words(Ostrel::DataSize(c.format, c.width, c.height));
        // The words are a made-up pattern, not an encoder's output, so the decoders meet alpha and
        // mode bits that no picture chose. The odd factor takes the byte through all 256 values
        // before it repeats.
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<unsigned char>(i * 89 + 7);
        texture.levels.push_back(words);
        const Picture decoded = DecodeTextureLevel(texture, 0, c.decoder, pool);
        EXPECT_EQ(decoded.hasAlpha, HasAlpha(c.format));
        EXPECT_EQ(Rgba(decoded), Rgba(EntryDecode(words, c.format, c.width, c.height, c.decoder)));
    }
}

TEST_F(TextureCodec, RefusesWhatTheCodecCannotTake)
{
    // The first three have a side that is no power of two; 65536 is one, but lies beyond the
    // largest side.
    for (const auto& [width, height] : {std::pair{12, 12}, {3, 3}, {24, 8}, {65536, 1}}) {
        try {
            EncodeTexture(Ramp(width, height, false), Settings(EncodeFormat::RGB), pool);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << width << " x " << height << " accepted";
        } catch (const Failure& failure) {
            const std::string size = std::to_string(width) + " x " + std::to_string(height);
            EXPECT_STREQ(failure.what(),
                         ("picture is " + size + "; width and height must be powers of two from 1 to 32768 "
                          "(--resize pot or --canvas pot makes it fit)").c_str());
        }
    }
    // The limits themselves are accepted, down to 1 x 1 and up to a side of 32768, as are shapes
    // that are far from square.
    for (const auto& [width, height] : {std::pair{1, 1}, {8, 4}, {1, 64}, {32768, 1}}) {
        const Texture texture = EncodeTexture(Ramp(width, height, true), Settings(EncodeFormat::RGBA), pool);
        EXPECT_EQ(texture.levels[0].size(), Ostrel::DataSize(Format::Rgba4Bpp, width, height));
    }

    const Texture twoBpp = EncodeTexture(Ramp(16, 16, true), Settings(EncodeFormat::ALPHA2), pool);
    // The same texture decodes here, so the refusal that follows is about the chosen decoder and
    // not about the data.
    EXPECT_EQ(DecodeTextureLevel(twoBpp, 0, Ostrel::Decoder::Hardware, pool).width, 16);
    EXPECT_THROW(
        {
            try {
                DecodeTextureLevel(twoBpp, 0, Ostrel::Decoder::Exact, pool);
            } catch (const Failure& failure) {
                EXPECT_STREQ(failure.what(), "--decoder exact takes 4 bpp textures only; this one is PVRTC 2 bpp RGBA "
                                             "(--decoder hardware takes every format)");
                // The inner handler checks the message, then passes the exception on so that
                // EXPECT_THROW still sees its type.
                throw;
            }
        },
        Failure);
    // Without mipmaps the texture holds level 0 only, so level 1 does not exist.
    EXPECT_THROW(DecodeTextureLevel(EncodeTexture(Ramp(8, 8, false), Settings(EncodeFormat::RGB), pool), 1,
                                    Ostrel::Decoder::Hardware, pool),
                 Failure);
    // The exact encoder takes no 2 bpp colour: the whole command is wrong, whatever the picture.
    EXPECT_THROW(EncodeTexture(Ramp(8, 8, false), Settings(EncodeFormat::RGB2), pool), UsageFailure);
}

// Encoding again on a pool of one must give identical levels: how the work is divided among
// threads may not reach the bytes.
TEST_F(TextureCodec, EveryQualityGivesEveryLevelItsSizeAndTheSameBytesOnAnyPool)
{
    Ostrel::WorkerPool single(1);
    const Picture picture = Ramp(16, 8, true);
    // Exact is left out of the list, as it refuses the RGB2 format that is tried here.
    for (const Ostrel::Quality quality :
         {Ostrel::Quality::Fast, Ostrel::Quality::Normal, Ostrel::Quality::High, Ostrel::Quality::Best}) {
        for (const EncodeFormat format : {EncodeFormat::RGB, EncodeFormat::RGBA, EncodeFormat::RGB2,
                                          EncodeFormat::RGBA2, EncodeFormat::ALPHA4, EncodeFormat::ALPHA2}) {
            SCOPED_TRACE("quality " + std::to_string(static_cast<int>(quality)) + ", format " +
                         std::to_string(static_cast<int>(format)));
            const Texture texture = EncodeTexture(picture, Settings(format, true, quality), pool);
            ASSERT_EQ(texture.levels.size(), 5u);  // 16 x 8 down to 1 x 1
            for (int level = 0; level < 5; ++level) {
                // LevelBytes counts what is stored, so the levels below two by two packets have
                // their repeats included, while the decoded sizes checked next do not.
                EXPECT_EQ(texture.levels[level].size(), LevelBytes(texture, level));
                const Picture decoded = DecodeTextureLevel(texture, level, Ostrel::Decoder::Hardware, pool);
                EXPECT_EQ(decoded.width, std::max(1, 16 >> level));
                EXPECT_EQ(decoded.height, std::max(1, 8 >> level));
            }
            EXPECT_EQ(EncodeTexture(picture, Settings(format, true, quality), single).levels, texture.levels);
        }
    }
}

// Each image of a cube map array is decoded from its own place in the level;
// a level left unread, or a face or layer the texture lacks, is refused.
TEST_F(TextureCodec, ImagesDecodeFromTheirOwnPlaceInTheLevel)
{
    std::vector<Picture> images;
    for (int i = 0; i < 12; ++i) {
        Picture picture = Ramp(8, 8, false);
        // One white pixel at a different spot in each image tells them apart: image 9 has it at
        // (1, 1). A decoder reading from another image's place would give a different picture.
        picture.At(i % 8, i / 8) = Pixel(255, 255, 255, 255);
        images.push_back(picture);
    }
    // Copied first, because the images themselves are moved into the encoder.
    const std::vector<Picture> originals = images;
    const Texture texture = EncodeImages(std::move(images), 6, 2, true, Settings(EncodeFormat::RGB, true), pool);
    ASSERT_EQ(texture.levels.size(), 4u);
    for (int i = 0; i < 12; ++i) {
        // Layers come first and faces within them: image 8 is face 2 of layer 1.
        const Picture decoded = DecodeTextureLevel(texture, 0, Ostrel::Decoder::Hardware, pool, i / 6, i % 6);
        // The reference encodes each image alone, so a neighbour in the same level may not
        // influence its data.
        const Bytes data = EntryEncode(originals[static_cast<std::size_t>(i)], Format::Rgb4Bpp, false);
        EXPECT_EQ(Rgba(decoded), Rgba(EntryDecode(data, Format::Rgb4Bpp, 8, 8, Ostrel::Decoder::Hardware))) << i;
    }
    // Layers run from 0 to 1 and faces from 0 to 5, so each of these two calls asks for one past
    // the last.
    EXPECT_THROW(DecodeTextureLevel(texture, 0, Ostrel::Decoder::Hardware, pool, 2, 0), Failure);
    EXPECT_THROW(DecodeTextureLevel(texture, 0, Ostrel::Decoder::Hardware, pool, 0, 6), Failure);
    Texture unread = texture;
    // An empty level stands for one that a reader skipped. Only that level is refused; level 2
    // still decodes, 8 >> 2 = 2 pixels wide.
    unread.levels[1].clear();
    EXPECT_THROW(DecodeTextureLevel(unread, 1, Ostrel::Decoder::Hardware, pool, 1, 5), Failure);
    EXPECT_EQ(DecodeTextureLevel(unread, 2, Ostrel::Decoder::Hardware, pool, 1, 5).width, 2);
}
