#pragma once

// The hardware decoder of PVRTC 1 written out pixel by pixel from the rules,
// as plainly as they can be put: every pixel looks up its own four colour
// words and its modulation word (and, at 2 bpp, the words of its neighbours)
// and computes everything from the bits. Nothing is shared with the
// library's fast path: the word order, the colour fields and the weights are
// all written out here again. Tests and fuzz targets hold
// Ostrel::Internal::DecodeHardware against it, the benchmark times it.
//
// The rules, for a level of W x H pixels (powers of two):
//
// - A 64-bit little-endian word covers bw x 4 pixels (bw = 4 at 4 bpp, 8 at
//   2 bpp): bits 0-31 modulation, bit 32 mode flag M, bits 33-47 colour A
//   (bit 47 opaque), bits 48-63 colour B (bit 63 opaque).
// - Colours: alpha 4 bits, red, green and blue 5 bits. B opaque: R 62-58,
//   G 57-53, B 52-48; translucent: A 62-60, R 59-56, G 55-52, B 51-48. A
//   opaque: R 46-42, G 41-37, B 36-33; translucent: A 46-44, R 43-40,
//   G 39-36, B 35-33. A 4-bit colour field c becomes c << 1 | c >> 3, a 3-bit
//   one c << 2 | c >> 1, a 3-bit alpha a becomes a << 1; opaque alpha is 15.
// - The grid is max(W / bw, 2) x max(H / 4, 2) words; a smaller level is that
//   whole tile, cropped to W x H. Coordinates wrap around.
// - Word (X, Y)'s colours sit at pixel (bw X + bw / 2, 4 Y + 2); a pixel's
//   colours A and B are the bilinear mix of the four words around it, weights
//   (bw - xr)(4 - yr) and so on, summing to 4 bw, at 4 and 5 bits a channel;
//   then to 8 bits: 4 bpp RGB (C >> 1) + (C >> 6), alpha C + (C >> 4); 2 bpp
//   RGB (C >> 2) + (C >> 7), alpha (C >> 1) + (C >> 5).
// - Modulation weight w out of 8: see ModulationWeight in the .cpp.
// - Each channel (A8 (8 - w) + B8 w) >> 3; a punch-through pixel then gets
//   alpha 0.

#include "pvrtc/Codec.h"

namespace Reference {

// Decodes one level of `format` data (at least the level's words) into the
// view's width x height pixels, any layout but A8; writes nothing else. Sizes
// are powers of two from 1 to 32768 (not checked).
void DecodeHardware(const void* data, Ostrel::Format format, const Ostrel::ImageView& picture);

}  // namespace Reference
