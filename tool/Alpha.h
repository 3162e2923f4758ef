#pragma once

#include "Picture.h"

namespace PvrTool {

// True when some alpha is neither 0 nor 255.
bool HasSoftAlpha(const Picture& picture);

// Each colour value times its pixel's alpha, rounded to the nearest: with
// `srgb` in linear light (the stored value nearest to linear(c) * a / 255),
// else round(c * a / 255). Alpha stays as it is.
void Premultiply(Picture& picture, bool srgb);

// Gives every pixel of alpha 0 the colour of the nearest pixels whose alpha
// is above 0, so that filtering, and PVRTC's blending of neighbouring words,
// bring no dark fringes to the visible ones; alpha stays 0. A fill in order
// of distance: each ring of transparent pixels around those already
// coloured takes the weighted mean of its coloured neighbours (orthogonal
// ones twice the diagonal ones), so the work is linear in the picture and
// the result depends on nothing else. A picture with nothing visible stays
// as it is.
void Bleed(Picture& picture);

}  // namespace PvrTool
