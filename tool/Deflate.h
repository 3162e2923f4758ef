#pragma once

#include <cstddef>
#include <vector>

namespace PvrTool {

// Compression levels of DeflateRun: 0 stores the bytes as they are, 1 is the
// fast compressor (ISA-L's level 1: three to four times the speed of zlib's
// level 1, with files about as small or smaller), 2 to 9 are zlib's levels.
constexpr int FASTEST_DEFLATE_LEVEL = 1;
constexpr int MAX_DEFLATE_LEVEL = 9;

// The most bytes one byte of deflate data inflates to: a match of the longest
// length, 258, coded in two bits at the best.
constexpr std::size_t MAX_DEFLATE_RATIO = 1032;

// Appends to `out` the raw deflate data (no zlib header or checksum) of the
// `size` bytes at `data`, compressed on their own: nothing in it refers to
// bytes before them. It ends on a byte boundary, with a full flush or, when
// `last`, with the final block, so that runs compressed one after another
// (each on any thread) join, concatenated, into one deflate stream. `level`
// from 0 to MAX_DEFLATE_LEVEL. Throws Failure if the compressor fails.
void DeflateRun(const unsigned char* data, std::size_t size, int level, bool last, std::vector<unsigned char>& out);

}  // namespace PvrTool
