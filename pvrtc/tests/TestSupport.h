/*
 * Converts between packets and raw bytes, formats bytes as text, compares colours and makes
 * repeatable random input. The packet helpers copy memory as it stands, so expected byte strings
 * in the tests follow the machine's byte order and assume the low byte first.
 */
#pragma once

// Small helpers shared by the codec's tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pvrtc/ColorRgba.h"
#include "pvrtc/PvrTcPacket.h"

namespace TestSupport {

using Bytes = std::vector<unsigned char>;

inline std::array<unsigned char, 8> PacketBytes(const Ostrel::PvrTcPacket& packet)
{
    std::array<unsigned char, 8> bytes;
    std::memcpy(bytes.data(), &packet, 8);
    return bytes;
}

inline Ostrel::PvrTcPacket PacketFromBytes(const std::array<unsigned char, 8>& bytes)
{
    Ostrel::PvrTcPacket packet;
    std::memcpy(&packet, bytes.data(), 8);
    return packet;
}

// Packet number index of PVRTC data held in bytes.
inline Ostrel::PvrTcPacket PacketAt(const std::vector<unsigned char>& data, size_t index)
{
    Ostrel::PvrTcPacket packet;
    // Checks the packet's last byte: index 1 needs byte 15.
    data.at(8 * index + 7);  // throws when the packet is not all there
    std::memcpy(&packet, data.data() + 8 * index, 8);
    return packet;
}

// High digit first, with a space between bytes: 0x0f, 0xa0 gives "0f a0". A count of 0 gives an
// empty string.
inline std::string Hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

template <size_t N>
std::string Hex(const std::array<unsigned char, N>& bytes)
{
    return Hex(bytes.data(), N);
}

inline void ExpectColor(const Ostrel::ColorRgb<int>& c, int r, int g, int b)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
}

inline void ExpectColor(const Ostrel::ColorRgba<int>& c, int r, int g, int b, int a)
{
    // The cast selects the three-channel overload for the colour part.
    ExpectColor(static_cast<const Ostrel::ColorRgb<int>&>(c), r, g, b);
    EXPECT_EQ(c.a, a);
}

// Deterministic pseudo-random bytes.
inline void FillRandom(unsigned char* bytes, size_t count, unsigned seed)
{
    // The standard fixes this generator's output, so a seed gives the same bytes everywhere; the
    // shift keeps the top 8 of its 32 bits.
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(random() >> 24);
}

}  // namespace TestSupport
