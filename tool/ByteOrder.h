#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PvrTool {

// Little-endian fields of the container headers. Writers append to a byte
// vector; readers take a position that the caller has bounds-checked.

inline void PutU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

inline void PutU64(std::vector<unsigned char>& out, std::uint64_t value)
{
    PutU32(out, static_cast<std::uint32_t>(value));
    PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint32_t GetU32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t GetU64(const unsigned char* bytes)
{
    return static_cast<std::uint64_t>(GetU32(bytes)) | static_cast<std::uint64_t>(GetU32(bytes + 4)) << 32;
}

}  // namespace PvrTool
