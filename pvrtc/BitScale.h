#pragma once

// Conversions between the 3-, 4- and 5-bit colour fields of a PVRTC packet
// and 8-bit channels. The widening tables take the floor of i * 255 / m; the
// FLOOR narrowing tables never overshoot and the CEIL ones never undershoot,
// so colour A (FLOOR) and colour B (CEIL) enclose a block's colour range.

namespace Ostrel {
namespace Data {

extern const unsigned char BITSCALE_5_TO_8[32];
extern const unsigned char BITSCALE_4_TO_8[16];
extern const unsigned char BITSCALE_3_TO_8[8];

extern const unsigned char BITSCALE_8_TO_5_FLOOR[256];
extern const unsigned char BITSCALE_8_TO_4_FLOOR[256];
extern const unsigned char BITSCALE_8_TO_3_FLOOR[256];

extern const unsigned char BITSCALE_8_TO_5_CEIL[256];
extern const unsigned char BITSCALE_8_TO_4_CEIL[256];
extern const unsigned char BITSCALE_8_TO_3_CEIL[256];

}  // namespace Data
}  // namespace Ostrel
