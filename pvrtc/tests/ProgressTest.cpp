// Progress reports and cancelling of Encode: what the progress function
// sees, on which thread, and what a cancelled call leaves behind.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "pvrtc/Codec.h"

namespace {

using namespace Ostrel;
using TestSupport::Bytes;

// Fill value for the output buffer; a cancelled call must leave all of it in place.
constexpr unsigned char UNTOUCHED = 0xA5;

// What a progress function saw, and when it cancels: at the report of
// index `cancelAt` (-1: never), or at the first fraction above 0.
struct Reports {
    std::vector<double> fractions;
    std::vector<std::thread::id> threads;
    int cancelAt = -1;
    bool cancelAboveZero = false;

    // Matches the progress callback's signature, so it is static and gets its object through
    // context. Returning false asks the encoder to cancel.
    static bool Record(double fraction, void* context)
    {
        auto* self = static_cast<Reports*>(context);
        // Recorded before the decision, so the report that cancels is kept as well and its index
        // is size() - 1. With cancelAt 0 the first call compares 0 with 0 and returns false; with
        // -1 no index can match.
        self->fractions.push_back(fraction);
        self->threads.push_back(std::this_thread::get_id());
        if (self->cancelAboveZero && fraction > 0) return false;
        return static_cast<int>(self->fractions.size()) - 1 != self->cancelAt;
    }
};

struct Case {
    const char* what;
    Quality quality;
    Format format;
    PixelLayout layout;
    int width;
    int height;
    int threads;
};

// Every encoder, alone and on threads; sizes that give each several counts.
const Case CASES[] = {
    {"exact RGBA", Quality::Exact, Format::Rgba4Bpp, PixelLayout::Bgra8, 1024, 1024, 1},
    {"exact RGB, 4 threads", Quality::Exact, Format::Rgb4Bpp, PixelLayout::Bgr8, 1024, 1024, 4},
    {"exact alpha-only 2 bpp, 3 threads", Quality::Exact, Format::Rgba2Bpp, PixelLayout::A8, 4096, 4096, 3},
    {"fast RGBA", Quality::Fast, Format::Rgba4Bpp, PixelLayout::Rgba8, 256, 256, 1},
    {"fast RGB 2 bpp, 4 threads", Quality::Fast, Format::Rgb2Bpp, PixelLayout::Bgr8, 512, 256, 4},
    {"normal RGB", Quality::Normal, Format::Rgb4Bpp, PixelLayout::Rgb8, 128, 128, 1},
    {"normal RGBA 2 bpp, 4 threads", Quality::Normal, Format::Rgba2Bpp, PixelLayout::Bgra8, 256, 128, 4},
    {"high RGBA, 3 threads", Quality::High, Format::Rgba4Bpp, PixelLayout::Bgra8, 128, 64, 3},
    {"best RGB", Quality::Best, Format::Rgb4Bpp, PixelLayout::Bgr8, 64, 64, 1},
    {"best RGB 2 bpp, 4 threads", Quality::Best, Format::Rgb2Bpp, PixelLayout::Rgba8, 128, 64, 4},
};

// Owns random pixels and a view onto them. The view holds a raw pointer into this object's vector,
// so a copied Picture would still view the pixels of the first.
struct Picture {
    Bytes pixels;
    ConstImageView view;

    explicit Picture(const Case& c)
        : pixels(static_cast<std::size_t>(c.width) * c.height * BytesPerPixel(c.layout)),
          view(nullptr, c.width, c.height, static_cast<std::ptrdiff_t>(c.width) * BytesPerPixel(c.layout), c.layout)
    {
        // The fixed seed makes a failure repeatable.
        TestSupport::FillRandom(pixels.data(), pixels.size(), 7);
        view.pixels = pixels.data();
    }
};

// Encodes the picture into out, which is resized to the exact data size and refilled on each call,
// so nothing remains from an earlier run. Null reports leaves the progress option at its default;
// otherwise the Reports object must outlive the call.
Status EncodeWith(const Case& c, const Picture& picture, Reports* reports, Bytes& out)
{
    out.assign(DataSize(c.format, c.width, c.height), UNTOUCHED);
    EncodeOptions options;
    options.quality = c.quality;
    options.threads = c.threads;
    if (reports != nullptr) {
        options.progress = &Reports::Record;
        options.progressContext = reports;
    }
    return Encode(picture.view, c.format, out.data(), out.size(), options);
}

TEST(Progress, RisesFromZeroToOneOnTheCallingThreadAndChangesNoByte)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const Picture picture(c);
        Bytes plain;
        // The run without a progress function supplies the bytes that the reported run has to
        // match.
        ASSERT_EQ(EncodeWith(c, picture, nullptr, plain), Status::Ok);
        Reports reports;
        Bytes reported;
        ASSERT_EQ(EncodeWith(c, picture, &reports, reported), Status::Ok);
        EXPECT_EQ(reported, plain);

        const std::vector<double>& f = reports.fractions;
        // An ASSERT, since front(), back() and f.size() - 2 below need the elements to exist.
        // Three is the least that holds a start, a step between and an end.
        ASSERT_GE(f.size(), 3u);
        EXPECT_EQ(f.front(), 0.0);
        EXPECT_EQ(f.back(), 1.0);
        for (std::size_t i = 1; i < f.size(); ++i) EXPECT_LE(f[i - 1], f[i]) << "report " << i;
        // Together with the rising order above, this keeps every report but the last below 1.
        EXPECT_LT(f[f.size() - 2], 1.0) << "1 comes once, last";
        bool between = false;
        for (double fraction : f) between |= fraction > 0 && fraction < 1;
        EXPECT_TRUE(between) << "a report between the start and the end";
        for (const std::thread::id& thread : reports.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

TEST(Progress, CancelReturnsCancelledAndWritesNothing)
{
    for (const Case& c : CASES) {
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (atStart ? ", at the first report" : ", under way"));
            const Picture picture(c);
            Reports reports;
            // One of the two triggers is active per round: index 0 for the first report, or the
            // first fraction above 0 for a cancel after work has begun.
            reports.cancelAt = atStart ? 0 : -1;
            reports.cancelAboveZero = !atStart;
            Bytes out;
            EXPECT_EQ(EncodeWith(c, picture, &reports, out), Status::Cancelled);
            // Compares the whole buffer with a fresh fill of the same length, so a single changed
            // byte fails.
            EXPECT_EQ(out, Bytes(out.size(), UNTOUCHED));
            ASSERT_FALSE(reports.fractions.empty());
            // In the second round this also means the first fraction above 0 must lie below 1.
            EXPECT_LT(reports.fractions.back(), 1.0) << "no report of completion";
            if (atStart) {
                // After false is returned the function must not be called again.
                EXPECT_EQ(reports.fractions.size(), 1u);
            }
        }
    }
    EXPECT_STREQ(StatusText(Status::Cancelled), "the encode was cancelled");
}

}  // namespace
