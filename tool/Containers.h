#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Texture.h"

namespace PvrTool {

// PVR: version 3 header, 52 bytes. KTX: version 1.1. RAW: the levels' packet
// data one after the other, no header.
enum class Container { PVR, KTX, RAW };

// By the output name: .pvr, .ktx (any case); anything else is RAW.
Container ContainerFor(const std::string& path);

// Strictly by the output name's extension (any case), .pvrtc for RAW: false
// for a name that says no container.
bool ContainerNamed(const std::string& path, Container& container);

// The extensions that name a container, in the order of the Container values.
std::vector<std::string> ContainerExtensions();

// The extension --out-dir gives each container: ".pvr", ".ktx", ".pvrtc".
std::string ContainerExtension(Container container);

std::string ContainerName(Container container);  // "PVR version 3", "KTX 1.1", "raw"

std::vector<unsigned char> WriteContainer(const Texture& texture, Container container);

// The header fields of a file as read, in file order, for `pvrtc info`.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// True when the bytes start as a file ReadContainer recognises.
bool LooksLikeContainer(const std::vector<unsigned char>& bytes);

// Reads a PVR version 3 or KTX 1.1 file, recognised by its first bytes.
// Failure (no file name) when it is neither, names a format or a layout the
// tool does not handle (cube maps, arrays, 3D, non-PVRTC formats), gives a
// texture size the codec does not take (Ostrel::CheckSize), or its size does
// not match what the header announces.
Texture ReadContainer(const std::vector<unsigned char>& bytes, Container* container = nullptr,
                      HeaderFields* fields = nullptr);

// Raw data of a width x height texture: as many whole levels as the byte
// count holds, largest first. Failure when the codec does not take that size
// or the count matches no number of levels.
Texture ReadRaw(const std::vector<unsigned char>& bytes, Format format, int width, int height);

}  // namespace PvrTool
