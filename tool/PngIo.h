#pragma once

#include <cstddef>
#include <vector>

#include "Deflate.h"
#include "Picture.h"
#include "ReadSettings.h"

namespace Ostrel {
class WorkerPool;
}

namespace PvrTool {

// True when the bytes start with the PNG signature.
bool LooksLikePng(const std::vector<unsigned char>& bytes);

// Any PNG libpng reads (grey, palette, 16-bit, with or without alpha,
// interlaced), as 8-bit channels holding the stored values: 16-bit values are
// scaled to 8 bits, and no gamma conversion takes place whatever gamma the
// file declares. Throws Failure (no file name) when the bytes are not a
// readable PNG, and before the picture is allocated when the header
// declares more pixels than settings.maxPixels or than its compressed rows
// can inflate to.
Picture DecodePng(const std::vector<unsigned char>& bytes, const ReadSettings& settings = {});

// Compression levels of EncodePng: 0 stores the rows uncompressed, 1 (the
// default) compresses fastest, 2 to 9 are zlib's levels, slower and mostly
// smaller.
constexpr int DEFAULT_PNG_LEVEL = FASTEST_DEFLATE_LEVEL;
constexpr int MAX_PNG_LEVEL = MAX_DEFLATE_LEVEL;

// EncodePng compresses the rows in runs of whole rows of about this many
// bytes (at least one row), each on its own, side by side on the pool's
// threads. The runs depend on the width alone, so the bytes do not depend on
// the threads.
constexpr std::size_t PNG_RUN_BYTES = 256 * 1024;

// An 8-bit RGB or RGBA PNG, by the picture's hasAlpha, not interlaced; rows
// filtered Up (None at level 0). Without a pool the calling thread does all
// the work. Failure (no file name) for a level outside 0 to MAX_PNG_LEVEL.
std::vector<unsigned char> EncodePng(const Picture& picture, int level = DEFAULT_PNG_LEVEL,
                                     Ostrel::WorkerPool* pool = nullptr);

}  // namespace PvrTool
