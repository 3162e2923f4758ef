#pragma once

#include <cstdint>
#include <vector>

#include "Containers.h"

namespace PvrTool {

// PVR version 2 files, the layout before version 3 that older pipelines
// write and the engines of that time read: a 52-byte header of 13
// little-endian fields (header size, height, width, mip levels below the
// top one, pixel-format flags, data size, bit count, red, green, blue and
// alpha masks, the tag "PVR!", number of surfaces), then each surface with
// its levels, largest first: one surface, or the six faces of a cube map
// (+X, -X, +Y, -Y, +Z, -Z). The low byte of the flags names the pixel
// type; the other bits say whether there are mip levels, whether the data
// is twiddled, has alpha, is a cube map or a volume, and whether its rows
// run bottom up. There is no colour space and no premultiplied flag.

constexpr std::size_t LEGACY_PVR_HEADER_SIZE = 52;

// Whether the bytes start as a version 2 header: its size field 52 and the
// tag at its place.
bool IsLegacyPvr(const std::vector<unsigned char>& bytes);

// See WriteContainer. Failure for what the header cannot record: sRGB,
// premultiplied colours, columns right to left, arrays.
std::vector<unsigned char> WriteLegacyPvr(const Texture& texture);

// See ReadContainer; `details` may be null. The orientation is always
// recorded (the vertical flip flag, set or not).
Texture ReadLegacyPvr(const std::vector<unsigned char>& bytes, ContainerDetails* details,
                      const ReadSettings& settings);

// The most bytes a whole file with this header holds, the header included
// (the size the header announces); `header` holds LEGACY_PVR_HEADER_SIZE
// bytes. Failure when the size it declares is above settings.maxPixels.
std::uint64_t LegacyPvrFileBound(const unsigned char* header, const ReadSettings& settings);

}  // namespace PvrTool
