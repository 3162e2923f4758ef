#pragma once

#include <functional>
#include <vector>

#include "Picture.h"
#include "Resample.h"
#include "Texture.h"
#include "pvrtc/Codec.h"

namespace PvrTool {

// What to encode the picture as. AUTO: 4 bpp RGBA when some pixel has alpha
// below 255, else 4 bpp RGB. RGB and RGBA are 4 bpp, RGB2 and RGBA2 2 bpp.
// ALPHA4 and ALPHA2 encode only the alpha channel, as white with that alpha
// (a 4 bpp or 2 bpp RGBA texture).
enum class EncodeFormat { AUTO, RGB, RGBA, RGB2, RGBA2, ALPHA4, ALPHA2 };

bool IsAlphaOnly(EncodeFormat format);

struct EncodeSettings {
    EncodeFormat format = EncodeFormat::AUTO;
    Ostrel::Quality quality = Ostrel::Quality::Normal;
    bool mipmaps = false;  // a full chain down to 1 x 1
    int mipLevels = 0;     // > 0: that many levels, from 1 to the full chain (with mipmaps)
    ResampleFilter mipFilter = ResampleFilter::BOX;  // BOX: each level the 2 x 2 average of the one above
    bool srgb = false;     // mark the texture sRGB and build its mip levels in linear light
    bool premultiply = false;  // colours times alpha before the mip levels; the texture says so
    bool bleed = false;        // each level's transparent pixels take their visible neighbours' colours (not premultiplied)
};

// Whether the codec's encoder of that quality takes the format (for AUTO:
// both formats it may become), asked of the codec itself.
bool EncoderTakes(EncodeFormat format, Ostrel::Quality quality);

// Told the fraction of a texture's encoding done, its levels weighted by
// their pixels (from the thread that called EncodeTexture).
using EncodeProgress = std::function<void(double fraction)>;

// The texture of a picture whose first row is the texture's first row, each
// level encoded on `pool`: premultiplied first, then each level made from
// the one above, bled and encoded. Failure (no file name) for a size the
// codec does not take, with a reason that states the size and the options
// that make it fit; UsageFailure for a format and quality that do not go
// together (see EncoderTakes) or more mip levels than the chain has.
Texture EncodeTexture(Picture picture, const EncodeSettings& settings, Ostrel::WorkerPool& pool,
                      const EncodeProgress& progress = EncodeProgress());

// A texture of several images of one size: `faces` x `layers` pictures,
// layer by layer, each layer's faces in order, each encoded as by
// EncodeTexture (its own PVRTC texture at every level) in one format: AUTO
// gives RGBA when some pixel of some picture has alpha below 255. Each
// picture is freed once encoded. Failure (no file name) as EncodeTexture's.
Texture EncodeImages(std::vector<Picture> images, int faces, int layers, bool array, const EncodeSettings& settings,
                     Ostrel::WorkerPool& pool, const EncodeProgress& progress = EncodeProgress());

// Decodes one image of mip level `level` (of face `face` of layer `layer`)
// to a picture of that level's size, on `pool`, with alpha for the RGBA
// formats (the RGB ones decode opaque). Failure (no file name) for a level,
// layer or face the texture lacks or a format the decoder does not take
// (the exact decoder takes 4 bpp only).
Picture DecodeTextureLevel(const Texture& texture, int level, Ostrel::Decoder decoder, Ostrel::WorkerPool& pool,
                           int layer = 0, int face = 0);

}  // namespace PvrTool
