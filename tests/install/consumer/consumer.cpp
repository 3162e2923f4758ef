// Compresses an 8 x 8 picture of one colour and decodes it again through the
// installed headers and library.
#include <cstdio>
#include <vector>

#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

int main()
{
    Ostrel::RgbBitmap bitmap(8, 8);
    for (int i = 0; i < bitmap.GetArea(); ++i) bitmap.GetData()[i] = Ostrel::ColorRgb<unsigned char>(0, 0, 0);
    std::vector<unsigned char> data(bitmap.GetArea() / 2);
    Ostrel::PvrTcEncoder::EncodeRgb4Bpp(data.data(), bitmap, 2);
    // Black: both colours opaque black, every modulation value 0.
    const unsigned char packet[8] = {0, 0, 0, 0, 0, 0x80, 0, 0x80};
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != packet[i % 8]) return std::puts("wrong packet bytes"), 1;
    }
    std::vector<Ostrel::ColorRgb<unsigned char>> pixels(64, Ostrel::ColorRgb<unsigned char>(9, 9, 9));
    Ostrel::PvrTcDecoder::DecodeRgb4Bpp(pixels.data(), bitmap.GetSize(), data.data());
    for (const auto& p : pixels) {
        if (p.r != 0 || p.g != 0 || p.b != 0) return std::puts("wrong pixels"), 1;
    }
    std::puts("ok");
    return 0;
}
