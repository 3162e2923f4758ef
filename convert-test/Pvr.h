#pragma once

#include "Image.h"

// Converts source into target in the wanted format: RGB or RGBA pixels to
// PVRTC 4 bpp data with the codec's encoder, PVRTC 4 bpp data back to pixels
// with its decoder, or a plain copy when the formats are already equal.
// Prints its warnings and refusals as lines on standard output; false when
// the picture is not square with a power-of-two side or the pair of formats
// is not supported.
bool ConvertImage(const Image& source, Image& target, ImageType format);
