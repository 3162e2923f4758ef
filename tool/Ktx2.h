#pragma once

#include <vector>

#include "Containers.h"

namespace PvrTool {

// KTX 2.0 files of PVRTC 1 textures: each level the images of every layer
// and face (faceCount 6 for a cube map, layerCount N for an array), levels listed
// largest first in the index and stored smallest first, a data format
// descriptor of the PVRTC colour model, key/value data, and each level's
// data as it is or compressed with Zstandard.

// Whether the bytes start with KTX 2.0's identifier.
bool IsKtx2(const std::vector<unsigned char>& bytes);

// See WriteContainer.
std::vector<unsigned char> WriteKtx2(const Texture& texture, const ContainerSettings& settings);

// See ReadContainer; `details` may be null.
Texture ReadKtx2(const std::vector<unsigned char>& bytes, ContainerDetails* details, const ReadSettings& settings);

}  // namespace PvrTool
