#include "Mipmaps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace PvrTool {

namespace {

double SrgbToLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

struct SrgbTables {
    std::array<double, 256> linear;  // linear light of each 8-bit value
    // roundUp[k]: the linear light at which the rounded 8-bit value passes
    // from k to k + 1, that is the decoding of (k + 0.5) / 255.
    std::array<double, 255> roundUp;

    SrgbTables()
    {
        for (int i = 0; i < 256; ++i) linear[i] = SrgbToLinear(i / 255.0);
        for (int k = 0; k < 255; ++k) roundUp[k] = SrgbToLinear((k + 0.5) / 255.0);
    }

    // round(255 * encode(value)), found among the thresholds since encoding is monotonic.
    unsigned char Encode(double value) const
    {
        return static_cast<unsigned char>(std::upper_bound(roundUp.begin(), roundUp.end(), value) - roundUp.begin());
    }
};

const SrgbTables& Srgb()
{
    static const SrgbTables tables;
    return tables;
}

unsigned char Average(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return static_cast<unsigned char>((a + b + c + d + 2) / 4);
}

unsigned char AverageSrgb(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    const SrgbTables& srgb = Srgb();
    return srgb.Encode((srgb.linear[a] + srgb.linear[b] + srgb.linear[c] + srgb.linear[d]) / 4);
}

}  // namespace

Picture HalveLevel(const Picture& level, bool srgb)
{
    const int width = std::max(1, level.width / 2);
    const int height = std::max(1, level.height / 2);
    Picture half(width, height, level.hasAlpha);
    for (int y = 0; y < height; ++y) {
        const int y0 = std::min(2 * y, level.height - 1);
        const int y1 = std::min(2 * y + 1, level.height - 1);
        for (int x = 0; x < width; ++x) {
            const int x0 = std::min(2 * x, level.width - 1);
            const int x1 = std::min(2 * x + 1, level.width - 1);
            const Pixel& p = level.At(x0, y0);
            const Pixel& q = level.At(x1, y0);
            const Pixel& r = level.At(x0, y1);
            const Pixel& s = level.At(x1, y1);
            Pixel& out = half.At(x, y);
            out.a = Average(p.a, q.a, r.a, s.a);
            if (srgb) {
                out.r = AverageSrgb(p.r, q.r, r.r, s.r);
                out.g = AverageSrgb(p.g, q.g, r.g, s.g);
                out.b = AverageSrgb(p.b, q.b, r.b, s.b);
            } else {
                out.r = Average(p.r, q.r, r.r, s.r);
                out.g = Average(p.g, q.g, r.g, s.g);
                out.b = Average(p.b, q.b, r.b, s.b);
            }
        }
    }
    return half;
}

std::vector<Picture> MipChain(Picture base, bool srgb)
{
    std::vector<Picture> chain;
    chain.push_back(std::move(base));
    while (chain.back().width > 1 || chain.back().height > 1) chain.push_back(HalveLevel(chain.back(), srgb));
    return chain;
}

}  // namespace PvrTool
