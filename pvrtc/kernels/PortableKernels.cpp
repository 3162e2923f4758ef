// The kernels in plain C++: what runs where no vector instruction set is
// known, and the model that the vector kernels follow step by step.

#include <cstring>

#include "pvrtc/BitScale.h"
#include "pvrtc/format/ColorFields.h"
#include "pvrtc/kernels/Kernels.h"

namespace Ostrel {
namespace Internal {

// The getters' table lookups without their calls and branches (the field
// positions of ColorFields.h).
void WidenPortable(const std::uint32_t* colorData, int count, bool withAlpha, Endpoints* endpoints)
{
    using namespace Data;
    // The field's width picks the table; any width other than 3 or 4 is looked up as 5 bits.
    auto widen = [](const ChannelField& field, unsigned color) -> std::uint16_t {
        const unsigned value = field.Get(color);
        return field.bits == 3 ? BITSCALE_3_TO_8[value] : field.bits == 4 ? BITSCALE_4_TO_8[value] : BITSCALE_5_TO_8[value];
    };
    auto expand = [&](const ColorFields& fields, unsigned color, std::uint16_t* out) {
        out[0] = widen(fields.blue, color);
        out[1] = widen(fields.green, color);
        out[2] = widen(fields.red, color);
        // The order of the tests matters: without alpha the channel is 0 even for opaque colours,
        // which otherwise have no alpha bits and count as 255.
        out[3] = !withAlpha ? 0 : fields.alpha.bits == 0 ? 255 : widen(fields.alpha, color);
    };
    for (int i = 0; i < count; ++i) {
        // A packet with an empty modulation word is built just to use the getters, which read the
        // colour word.
        const PvrTcPacket packet = {0, colorData[i]};
        expand(packet.GetOpaqueA() ? COLOR_A_OPAQUE : COLOR_A_TRANSLUCENT, packet.GetColorABits(), endpoints[i].a);
        expand(packet.GetOpaqueB() ? COLOR_B_OPAQUE : COLOR_B_TRANSLUCENT, packet.GetColorBBits(), endpoints[i].b);
    }
}

namespace {

template <int BytesPerPixel>
void Bounds(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* /*end*/,
            std::uint32_t* minimum, std::uint32_t* maximum)
{
    // The end pointer goes unused because these loops read only the pixels of the blocks
    // themselves.
    for (int i = 0; i < count; ++i) {
        const unsigned char* block = pixels + 4 * BytesPerPixel * i;
        // Both bounds start from the first pixel, so no sentinel values are needed. Byte 3 stays 0
        // for 3 bytes a pixel, as the channel loop never reaches it.
        unsigned char low[4] = {block[0], block[1], block[2], 0};
        unsigned char high[4] = {block[0], block[1], block[2], 0};
        if (BytesPerPixel == 4) low[3] = high[3] = block[3];
        for (int py = 0; py < 4; ++py) {
            for (int px = 0; px < 4; ++px) {
                const unsigned char* pixel = block + py * stride + px * BytesPerPixel;
                for (int c = 0; c < BytesPerPixel; ++c) {
                    if (pixel[c] < low[c]) low[c] = pixel[c];
                    if (pixel[c] > high[c]) high[c] = pixel[c];
                }
            }
        }
        // Copying bytes keeps channel order in memory the same on either byte order.
        std::memcpy(minimum + i, low, 4);
        std::memcpy(maximum + i, high, 4);
    }
}

void Upscale(const Endpoints* endpoints, int count, std::uint16_t* row)
{
    for (int i = 0; i < count; ++i, row += ROW_VALUES) {
        for (int px = 0; px < 4; ++px) {
            // Columns 0 and 1 lie between the left neighbour and the block, 2 and 3
            // between the block and the right neighbour.
            const Endpoints& first = endpoints[i + (px < 2 ? 0 : 1)];
            // The next array element, so the last block reads endpoints[count + 1].
            const Endpoints& second = (&first)[1];
            const int w0 = HorizontalWeight(px, 0);
            const int w1 = HorizontalWeight(px, 1);
            for (int c = 0; c < 4; ++c) {
                // The weights sum to 4, so a value is at most 4 * 255 = 1020 and fits 16 bits.
                row[4 * px + c] = static_cast<std::uint16_t>(w0 * first.a[c] + w1 * second.a[c]);
                row[16 + 4 * px + c] = static_cast<std::uint16_t>(w0 * first.b[c] + w1 * second.b[c]);
            }
        }
    }
}

// The two upscaled rows that pixel row py of a block blends, and their weights.
struct RowPair {
    // Both pointers are to the start of a strip's row; the callers add ROW_VALUES * i to reach
    // block i.
    const std::uint16_t* first;
    const std::uint16_t* second;
    int w0;
    int w1;
};

RowPair PairFor(const RowWindow& window, int py)
{
    return py < 2 ? RowPair{window.above, window.own, VerticalWeight(py, 0), VerticalWeight(py, 1)}
                  : RowPair{window.own, window.below, VerticalWeight(py, 0), VerticalWeight(py, 1)};
}

// Projects each pixel onto the line from colour A to colour B and stores the nearest of four steps
// as 2 bits. Where A equals B, both sums are 0, no comparison holds and the value is 0.
template <int BytesPerPixel>
void Modulate(const RowWindow& window, const unsigned char* pixels, std::ptrdiff_t stride, int count,
              const unsigned char* /*end*/, std::uint32_t* modulation)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        for (int py = 0; py < 4; ++py) {
            const RowPair pair = PairFor(window, py);
            const std::uint16_t* first = pair.first + ROW_VALUES * i;
            const std::uint16_t* second = pair.second + ROW_VALUES * i;
            const unsigned char* line = pixels + py * stride + 4 * BytesPerPixel * i;
            for (int px = 0; px < 4; ++px) {
                // Colour channels of pictures without alpha carry 0 in the
                // endpoints' alpha, which adds nothing to either product.
                int projection = 0;
                int lengthSquared = 0;
                for (int c = 0; c < BytesPerPixel; ++c) {
                    const int k = 4 * px + c;
                    const int ca = pair.w0 * first[k] + pair.w1 * second[k];
                    const int cb = pair.w0 * first[16 + k] + pair.w1 * second[16 + k];
                    const int d = cb - ca;
                    // The pixel is multiplied by 16 to match the scale of the blended endpoints.
                    const int v = 16 * line[BytesPerPixel * px + c] - ca;
                    projection += v * d;
                    lengthSquared += d * d;
                }
                // The projection divided by the squared length is the position t between A and B.
                // Comparing 16 t with 3, 8 and 13 avoids the division; these are the midpoints
                // between the weights 0, 3/8, 5/8 and 1. For t = 0.375, 16 t = 6 gives value 1.
                // The int range suffices: 4 * 4080 * 4080 * 16 is about 1.07 billion.
                projection *= 16;
                const std::uint32_t value = (projection > 3 * lengthSquared) + (projection > 8 * lengthSquared) +
                                            (projection > 13 * lengthSquared);
                word |= value << (2 * (4 * py + px));
            }
        }
        modulation[i] = word;
    }
}

template <int BytesPerPixel>
void Decode(const RowWindow& window, const PvrTcPacket* packets, int count, unsigned char* pixels,
            std::ptrdiff_t stride)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t modulation = packets[i].modulation;
        // Each of the two modes has 16 bytes of weights: four modulation values with a colour pair
        // and an alpha pair each.
        const unsigned char* weights = PvrTcPacket::WEIGHTS + 16 * packets[i].GetPunchThrough();
        for (int py = 0; py < 4; ++py) {
            const RowPair pair = PairFor(window, py);
            const std::uint16_t* first = pair.first + ROW_VALUES * i;
            const std::uint16_t* second = pair.second + ROW_VALUES * i;
            unsigned char* line = pixels + py * stride + 4 * BytesPerPixel * i;
            // The shift takes pixels from the lowest bits up, row by row, the order in which
            // Modulate packs them.
            for (int px = 0; px < 4; ++px, modulation >>= 2) {
                const unsigned char* w = weights + 4 * (modulation & 3);
                for (int c = 0; c < BytesPerPixel; ++c) {
                    const int k = 4 * px + c;
                    const int ca = pair.w0 * first[k] + pair.w1 * second[k];
                    const int cb = pair.w0 * first[16 + k] + pair.w1 * second[16 + k];
                    const unsigned char* wc = c == 3 ? w + 2 : w;  // alpha has its own pair of weights
                    // The rows carry a scale of 16 and a weight pair one of 8, hence the shift by
                    // 7. With ca = 4080, cb = 0 and weights 5 and 3 this is 20400 >> 7 = 159.
                    line[BytesPerPixel * px + c] = static_cast<unsigned char>((ca * wc[0] + cb * wc[1]) >> 7);
                }
            }
        }
    }
}

void Alpha2(const unsigned char* pixels, std::ptrdiff_t stride, int count, std::uint32_t* modulation)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        for (int py = 0; py < 4; ++py) {
            const unsigned char* line = pixels + py * stride + 8 * i;
            // The top bit of the alpha decides: 127 gives 0 and 128 gives 1. Each pixel row fills
            // one byte of the word, the leftmost pixel in its lowest bit.
            for (int px = 0; px < 8; ++px) word |= static_cast<std::uint32_t>(line[px] >> 7) << (8 * py + px);
        }
        modulation[i] = word;
    }
}

void Alpha4(const unsigned char* pixels, std::ptrdiff_t stride, int count, const unsigned char* thresholds,
            std::uint32_t* modulation)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        for (int py = 0; py < 4; ++py) {
            const unsigned char* line = pixels + py * stride + 4 * i;
            for (int px = 0; px < 4; ++px) {
                const unsigned char alpha = line[px];
                // Reaching a threshold exactly counts. With thresholds 40, 128 and 210, an alpha
                // of 128 gives 2. Just three thresholds are read, shared by all blocks of the
                // call.
                const std::uint32_t value =
                    (alpha >= thresholds[0]) + (alpha >= thresholds[1]) + (alpha >= thresholds[2]);
                word |= value << (2 * (4 * py + px));
            }
        }
        modulation[i] = word;
    }
}

// Filled by position, so the order must follow the members of Kernels; in the pairs, 3 bytes a
// pixel comes first.
const Kernels PORTABLE = {
    "portable",
    {Bounds<3>, Bounds<4>},
    WidenPortable,
    Upscale,
    {Modulate<3>, Modulate<4>},
    {Decode<3>, Decode<4>},
    Alpha2,
    Alpha4,
};

}  // namespace

// Returns a reference, not a pointer that may be null, so BestKernels can end its search here.
const Kernels& PortableKernels()
{
    return PORTABLE;
}

}  // namespace Internal
}  // namespace Ostrel
