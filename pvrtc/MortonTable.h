#pragma once

// Packets are stored in Morton (Z) order: a block's packet index interleaves
// the bits of its row (even bits) and column (odd bits).

namespace Ostrel {
namespace Data {

extern const unsigned short MORTON_TABLE[256];

// Index of the packet of block column x, block row y; both in 0..65535.
inline unsigned int MortonNumber(int x, int y)
{
    return static_cast<unsigned int>(MORTON_TABLE[x >> 8]) << 17 |
           static_cast<unsigned int>(MORTON_TABLE[y >> 8]) << 16 |
           static_cast<unsigned int>(MORTON_TABLE[x & 0xFF]) << 1 |
           static_cast<unsigned int>(MORTON_TABLE[y & 0xFF]);
}

}  // namespace Data
}  // namespace Ostrel
