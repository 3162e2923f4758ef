#pragma once

// The codec's general entry points: every PVRTC 1 format, any power-of-two
// shape, every encoder and decoder, pixels read and written through views of
// the caller's memory.
//
//     Ostrel::ImageView picture = {pixels, width, height, width * 4, Ostrel::PixelLayout::Bgra8};
//     std::vector<unsigned char> data(Ostrel::DataSize(Ostrel::Format::Rgba4Bpp, width, height));
//     Ostrel::EncodeOptions options;
//     options.quality = Ostrel::Quality::Normal;
//     Ostrel::Status status = Ostrel::Encode(picture, Ostrel::Format::Rgba4Bpp, data.data(), data.size(), options);
//     if (status != Ostrel::Status::Ok) std::puts(Ostrel::StatusText(status));
//
// Nothing here aborts or allocates on the caller's behalf beyond small
// per-call scratch: a call that cannot be done returns a status and writes
// nothing. The data of one level is DataSize bytes of 64-bit little-endian
// words in the order of pvrtc/format/WordGrid.h; a level holds at least
// 2 x 2 words, so a picture smaller than that is stored as the whole tile
// (itself repeated) and decoded back to its own size.

#include <cstddef>

#include "pvrtc/CodecTypes.h"

namespace Ostrel {

// Encodes the picture into out[0, DataSize). Exact takes Rgb4Bpp from Bgr8
// or Bgra8 (alpha ignored), Rgba4Bpp from Bgra8, and Rgba4Bpp or Rgba2Bpp
// from A8 (the alpha-only encoders); the other qualities take every format
// from every layout (A8 as white with that alpha).
Status Encode(const ConstImageView& picture, Format format, void* out, std::size_t outSize,
              const EncodeOptions& options = EncodeOptions());

// The format that the choice `auto` (the tool's, the bindings') makes of a
// picture: Rgba4Bpp when some pixel has alpha below 255, and always for A8
// (alpha alone, as white with that alpha); else Rgb4Bpp (three-byte
// layouts, opaque pictures). A view without pixels counts as opaque.
Format AutoFormat(const ConstImageView& picture);

// Decodes one level of `format` data into the view (width x height pixels,
// any layout but A8). Hardware takes all four formats; Exact the two 4 bpp
// ones. Three-byte layouts drop alpha.
Status Decode(const void* data, std::size_t size, Format format, const ImageView& picture,
              const DecodeOptions& options = DecodeOptions());

}  // namespace Ostrel
