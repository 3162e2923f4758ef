#pragma once

namespace PvrTool {

// The sRGB transfer function on 8-bit values: each stored value's linear
// light (0 to 1, exact), and back with rounding: the value whose decoding is
// nearest in the encoded scale, round(255 * encode(linear)).
double SrgbToLinear(unsigned char value);
unsigned char LinearToSrgb(double linear);

}  // namespace PvrTool
