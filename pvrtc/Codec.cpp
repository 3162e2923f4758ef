/*
 * Encodes, decodes and picks a format for pictures described by a view of the caller's memory.
 * Encode and Decode check their arguments in a fixed order, lay a grid of PVRTC words over the
 * picture, and hand the work to the exact or optimising encoder, or to the hardware or exact
 * decoder. A picture smaller than its grid is repeated into a packed tile before encoding; exact
 * decoding fills such a tile and keeps its corner. While a caller may cancel, encoders that write
 * as they go fill a scratch buffer, copied out only after the last cancellation check.
 */
#include "pvrtc/Codec.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "pvrtc/PvrTcPacket.h"
#include "pvrtc/exact/BlockRows.h"
#include "pvrtc/format/WordGrid.h"
#include "pvrtc/hardware/HardwareDecoder.h"
#include "pvrtc/kernels/Kernels.h"
#include "pvrtc/optimize/OptimizingEncoder.h"
#include "pvrtc/threading/Progress.h"

namespace Ostrel {

namespace {

// The word width depends on the format: a 32 x 32 picture has 8 words a row at 4 bpp, but 4 at 2
// bpp.
Data::WordGrid GridOf(Format format, int width, int height)
{
    return Data::WordGrid::ForLevel(width, height, WordWidth(format));
}

// The stride is in bytes and may be longer than a row; a negative one is refused. Callers run
// CheckSize first, so the width is already known to be valid.
bool ValidView(const unsigned char* pixels, int width, std::ptrdiff_t stride, PixelLayout layout)
{
    return pixels != nullptr && stride >= static_cast<std::ptrdiff_t>(width) * BytesPerPixel(layout);
}

// The picture repeated to cover the grid's whole words (only pictures
// smaller than 2 x 2 words need it), rows packed.
std::vector<unsigned char> RepeatToTile(const ConstImageView& picture, int width, int height)
{
    const int bytes = BytesPerPixel(picture.layout);
    std::vector<unsigned char> tile(static_cast<std::size_t>(width) * height * bytes);
    // A 4 x 4 picture at 4 bpp fills an 8 x 8 tile: each row is copied at x = 0 and x = 4, and
    // rows 4 to 7 repeat rows 0 to 3. Whole picture widths are copied, so the tile's width has to
    // be a multiple of the picture's, or the last copy would run past the row.
    for (int y = 0; y < height; ++y) {
        const unsigned char* source = picture.pixels + (y % picture.height) * picture.stride;
        unsigned char* row = tile.data() + static_cast<std::size_t>(y) * width * bytes;
        for (int x = 0; x < width; x += picture.width) {
            std::memcpy(row + static_cast<std::size_t>(x) * bytes, source,
                        static_cast<std::size_t>(picture.width) * bytes);
        }
    }
    return tile;
}

// The exact encoders: which pixel layouts and formats they take.
Status EncodeExact(const ConstImageView& picture, Format format, const Data::WordGrid& grid, void* out,
                   const EncodeOptions& options, Internal::Progress& progress)
{
    auto* words = static_cast<PvrTcPacket*>(out);
    const Internal::Kernels& kernels = Internal::BestKernels();
    if (picture.layout == PixelLayout::A8) {
        if (format != Format::Rgba4Bpp && format != Format::Rgba2Bpp) return Status::Unsupported;
        Internal::EncodeAlpha(kernels, words, grid, picture.pixels, picture.stride, BitsPerPixel(format), options.pool,
                              options.threads, &progress);
        return Status::Ok;
    }
    const bool bgr = picture.layout == PixelLayout::Bgr8;
    const bool bgra = picture.layout == PixelLayout::Bgra8;
    if (format == Format::Rgb4Bpp && (bgr || bgra)) {
        Internal::EncodeColor(kernels, words, grid, picture.pixels, picture.stride, bgr ? 3 : 4, false, options.pool,
                              options.threads, &progress);
        return Status::Ok;
    }
    if (format == Format::Rgba4Bpp && bgra) {
        Internal::EncodeColor(kernels, words, grid, picture.pixels, picture.stride, 4, true, options.pool,
                              options.threads, &progress);
        return Status::Ok;
    }
    return Status::Unsupported;
}

// Has to accept the same pairs as EncodeExact. Asking here lets Encode refuse before it builds a
// tile or reports progress. For example, Rgb4Bpp takes Bgra8 but not Rgba8, and Rgba4Bpp does not
// take Bgr8.
bool ExactTakes(Format format, PixelLayout layout)
{
    if (layout == PixelLayout::A8) return format == Format::Rgba4Bpp || format == Format::Rgba2Bpp;
    if (format == Format::Rgb4Bpp) return layout == PixelLayout::Bgr8 || layout == PixelLayout::Bgra8;
    return format == Format::Rgba4Bpp && layout == PixelLayout::Bgra8;
}

}  // namespace

Status Encode(const ConstImageView& picture, Format format, void* out, std::size_t outSize,
              const EncodeOptions& options)
{
    // The size comes first because the later checks and the grid compute with it. The first check
    // that fails decides the status, and nothing has been written to `out` by then.
    if (CheckSize(format, picture.width, picture.height) != Status::Ok) return Status::BadSize;
    if (!ValidView(picture.pixels, picture.width, picture.stride, picture.layout)) return Status::BadView;
    if (out == nullptr || outSize < DataSize(format, picture.width, picture.height)) return Status::BufferTooSmall;
    if (options.quality == Quality::Exact && !ExactTakes(format, picture.layout)) return Status::Unsupported;

    const Data::WordGrid grid = GridOf(format, picture.width, picture.height);
    const int width = grid.wordsX * WordWidth(format);
    const int height = grid.wordsY * Data::WORD_HEIGHT;
    // Declared outside the branch because `source` may point into it until the encoder is done.
    std::vector<unsigned char> tile;
    ConstImageView source = picture;
    if (width != picture.width || height != picture.height) {
        tile = RepeatToTile(picture, width, height);
        source = ConstImageView(tile.data(), width, height,
                                static_cast<std::ptrdiff_t>(width) * BytesPerPixel(picture.layout), picture.layout);
    }
    Internal::Progress progress(options.progress, options.progressContext);
    if (!progress.Start()) return Status::Cancelled;
    // The encoders that write as they go write into scratch while the
    // caller may still cancel.
    const std::size_t size = DataSize(format, picture.width, picture.height);
    std::vector<unsigned char> scratch;
    // Fast or Exact with active progress goes to scratch; Fast without it, or High with it, writes
    // straight to `out`.
    const bool direct = !progress.Active() || (options.quality != Quality::Exact && options.quality != Quality::Fast);
    if (!direct) scratch.resize(size);
    unsigned char* target = direct ? static_cast<unsigned char*>(out) : scratch.data();
    if (options.quality == Quality::Exact) {
        const Status status = EncodeExact(source, format, grid, target, options, progress);
        if (status != Status::Ok) return status;
    } else {
        Internal::EncodeOptimized(source, format, options.quality, target, options.pool, options.threads, progress);
    }
    // EncodeExact returns Ok without looking at the progress, so a cancelled run is noticed only
    // here. The test has to precede the copy, or unfinished words would reach the caller.
    if (progress.Cancelled()) return Status::Cancelled;
    if (!direct) std::memcpy(out, scratch.data(), size);
    // Comes after the copy, so `out` is complete by the time the end is signalled.
    progress.Finish();
    return Status::Ok;
}

// Chooses between the two 4 bpp formats only; 2 bpp has to be asked for by name.
Format AutoFormat(const ConstImageView& picture)
{
    if (picture.layout == PixelLayout::A8) return Format::Rgba4Bpp;
    const int bytes = BytesPerPixel(picture.layout);
    if (bytes != 4 || picture.pixels == nullptr) return Format::Rgb4Bpp;
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* row = picture.pixels + y * picture.stride;
        // The AND of a row's alpha bytes stays 255 only when each of them is 255; a single 254
        // makes it 254. Alpha is byte 3 in both four-byte layouts, and the scan stops after the
        // first row that isn't opaque.
        unsigned char all = 255;
        for (int x = 0; x < picture.width; ++x) all &= row[4 * x + 3];
        if (all != 255) return Format::Rgba4Bpp;
    }
    return Format::Rgb4Bpp;
}

Status Decode(const void* data, std::size_t size, Format format, const ImageView& picture,
              const DecodeOptions& options)
{
    if (CheckSize(format, picture.width, picture.height) != Status::Ok) return Status::BadSize;
    if (picture.layout == PixelLayout::A8) return Status::Unsupported;
    if (!ValidView(picture.pixels, picture.width, picture.stride, picture.layout)) return Status::BadView;
    if (data == nullptr || size < DataSize(format, picture.width, picture.height)) return Status::DataTooShort;

    const auto* bytes = static_cast<const unsigned char*>(data);
    // The hardware decoder gets the caller's view as it is, at its own size, so small pictures
    // need no tile here.
    if (options.decoder == Decoder::Hardware) {
        Internal::DecodeHardware(bytes, format, picture, options.pool, options.threads);
        return Status::Ok;
    }

    // The exact decoder: 4 bpp, pixels b, g, r (a).
    const bool bgr = picture.layout == PixelLayout::Bgr8;
    // Tested after the view and the data length, so a layout that only this decoder refuses is
    // reported as BadView or DataTooShort if those fail too.
    if (BitsPerPixel(format) != 4 || (!bgr && picture.layout != PixelLayout::Bgra8)) return Status::Unsupported;
    const int bytesPerPixel = bgr ? 3 : 4;
    const Data::WordGrid grid = GridOf(format, picture.width, picture.height);
    const auto* words = reinterpret_cast<const PvrTcPacket*>(bytes);
    const Internal::Kernels& kernels = Internal::BestKernels();
    const int width = grid.wordsX * Data::WORD_WIDTH_4BPP;
    const int height = grid.wordsY * Data::WORD_HEIGHT;
    // When the grid covers exactly the picture, the rows are decoded in place with the caller's
    // stride, without a copy.
    if (width == picture.width && height == picture.height) {
        Internal::Decode(kernels, words, grid, picture.pixels, picture.stride, bytesPerPixel, options.pool,
                         options.threads);
        return Status::Ok;
    }
    // A picture smaller than its 2 x 2 words: the whole tile, then its top-left corner.
    std::vector<unsigned char> tile(static_cast<std::size_t>(width) * height * bytesPerPixel);
    const std::ptrdiff_t tileStride = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    Internal::Decode(kernels, words, grid, tile.data(), tileStride, bytesPerPixel, options.pool, options.threads);
    // Only the picture's own bytes are written, so padding between the caller's rows stays as it
    // was. For a 4 x 4 Bgra8 picture the tile is 8 x 8 with a stride of 32, and 16 bytes are taken
    // from each of its first four rows.
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(picture.pixels + y * picture.stride, tile.data() + y * tileStride,
                    static_cast<std::size_t>(picture.width) * bytesPerPixel);
    }
    return Status::Ok;
}

}  // namespace Ostrel
