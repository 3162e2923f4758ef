#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Metadata.h"
#include "ReadSettings.h"
#include "Texture.h"

namespace PvrTool {

// PVR: version 3 header, 52 bytes, then metadata. KTX: version 1.1. KTX2:
// version 2.0. RAW: the levels' packet data one after the other, no header.
// PVR2: the older PVR layout (version 2, LegacyPvr.h), named .pvr too.
enum class Container { PVR, KTX, KTX2, RAW, PVR2 };

// By the output name: .pvr, .ktx, .ktx2 (any case); anything else is RAW.
Container ContainerFor(const std::string& path);

// Strictly by the output name's extension (any case), .pvrtc for RAW: false
// for a name that says no container.
bool ContainerNamed(const std::string& path, Container& container);

// The extensions that name a container, in the order of the Container values.
std::vector<std::string> ContainerExtensions();

// The extension --out-dir gives each container: ".pvr", ".ktx", ".ktx2", ".pvrtc"
// (".pvr" for PVR2 too).
std::string ContainerExtension(Container container);

std::string ContainerName(Container container);  // "PVR version 3", "KTX 1.1", "KTX 2.0", "raw", "PVR version 2"

// How KTX 2.0 files hold each level's data: as it is, or compressed with
// Zstandard, each level on its own.
enum class Supercompression { NONE, ZSTD };

std::string SupercompressionName(Supercompression supercompression);  // "none", "zstd"

// The Zstandard levels the tool takes (ZSTD_minCLevel's negative ones aside),
// and the one it uses unless told.
constexpr int MIN_ZSTD_LEVEL = 1;
constexpr int MAX_ZSTD_LEVEL = 22;
constexpr int DEFAULT_ZSTD_LEVEL = 9;

// Whether the whole file is wrapped in zlib's deflate (CompressedFiles.h):
// gzip (.pvr.gz) or CCZ (.pvr.ccz), PVR files of either version.
enum class FileCompression { NONE, GZIP, CCZ };

struct ContainerSettings {
    Supercompression supercompression = Supercompression::NONE;  // KTX2 only
    int zstdLevel = DEFAULT_ZSTD_LEVEL;
    FileCompression compression = FileCompression::NONE;  // PVR and PVR2 only
};

// The file of a texture. Every container but RAW records the texture's
// faces and layers, its orientation (both ways up) and whether its colours
// are premultiplied (PVR flags, the KTX2 data format descriptor, in KTX 1.1
// a key of the tool's own, written only when they are). KTX2 files also
// name the writer and, in a key of the tool's own, whether the texture is
// RGB or RGBA. The settings concern KTX2 only, but for the compression of a
// whole PVR file. RAW data holds one image a level: a cube map or an array
// is a Failure there.
std::vector<unsigned char> WriteContainer(const Texture& texture, Container container,
                                          const ContainerSettings& settings = {});

// The header fields of a file as read, in file order, for `pvrtc info`.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// True when the bytes start as a file ReadContainer recognises.
bool LooksLikeContainer(const std::vector<unsigned char>& bytes);

// What a file holds besides the texture, for `pvrtc info`.
struct ContainerDetails {
    Container container = Container::RAW;
    HeaderFields fields;                  // every header field as stored, in file order
    std::vector<KeyValue> keyValues;      // KTX and KTX2 key/value data, in file order
    std::vector<MetadataBlock> metadata;  // PVR metadata blocks, in file order
    bool orientationRecorded = false;     // else the texture's orientation is the default
    Supercompression supercompression = Supercompression::NONE;
    std::vector<std::size_t> storedBytes;  // each level's bytes in the file (compressed when supercompressed)
    FileCompression compression = FileCompression::NONE;  // of the whole file; the fields start with its own
    std::size_t compressedBytes = 0;                       // of the whole file, when compressed
};

// Reads a PVR version 3 or 2, KTX 1.1 or KTX 2.0 file, or a gzip or CCZ
// file of a PVR file, recognised by its first bytes, with its orientation
// and premultiplied flag (a KTX2 file that does not say RGB or RGBA is
// RGBA), its faces and layers. Failure (no file name) when it is none of
// them, names a format or a layout the tool does not handle (volume
// textures, face counts other than 1 and 6, non-square cube maps, non-PVRTC
// formats, supercompression other than zstd), gives a
// texture size the codec does not take (Ostrel::CheckSize), or its size does
// not match what the header announces. The declared size is checked against
// settings.maxPixels and the declared levels against what the file holds
// before any level is read; with settings.onlyLevel, only that level's data
// is read (a zstd level inflated) and the others are left empty.
Texture ReadContainer(const std::vector<unsigned char>& bytes, ContainerDetails* details = nullptr,
                      const ReadSettings& settings = {});

// Raw data of a width x height texture: as many whole levels as the byte
// count holds, largest first. Failure when the codec does not take that size,
// it is above settings.maxPixels or the count matches no number of levels;
// settings.onlyLevel as in ReadContainer.
Texture ReadRaw(const std::vector<unsigned char>& bytes, Format format, int width, int height,
                const ReadSettings& settings = {});

}  // namespace PvrTool
