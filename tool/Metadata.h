#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Texture.h"

namespace PvrTool {

// What the containers keep beside the texture: the key/value data of KTX
// files (1.1 and 2.0 alike) and the metadata blocks of PVR files, and the
// orientation records among them.

// "PVR" 3: a PVR file's first field, and the FourCC of the metadata blocks
// of the format's own keys.
constexpr std::uint32_t PVR_IDENTIFIER = 0x03525650;

// One key/value entry: the key (no NUL) and the value's bytes as stored (a
// text value ends in a NUL).
struct KeyValue {
    std::string key;
    std::vector<unsigned char> value;

    bool operator==(const KeyValue& other) const { return key == other.key && value == other.value; }
};

// A text value: the text and a NUL.
KeyValue TextKeyValue(const std::string& key, const std::string& text);

// The key/value data: each entry as its byte count (32 bits), the key, a
// NUL, the value, then padding to a multiple of 4 bytes.
std::vector<unsigned char> WriteKeyValueData(const std::vector<KeyValue>& entries);
// Failure when an entry runs past `size` or has no NUL after its key.
std::vector<KeyValue> ReadKeyValueData(const unsigned char* data, std::size_t size);

// The value as text, when it is UTF-8 without control characters and ends
// in one NUL (or none); nothing for binary values.
std::optional<std::string> ValueText(const std::vector<unsigned char>& value);

// One metadata block of a PVR file: FourCC, key and data.
struct MetadataBlock {
    std::uint32_t fourCC = 0;
    std::uint32_t key = 0;
    std::vector<unsigned char> data;

    bool operator==(const MetadataBlock& other) const
    {
        return fourCC == other.fourCC && key == other.key && data == other.data;
    }
};

// The metadata: each block as FourCC, key and data size (32 bits each), then
// the data.
std::vector<unsigned char> WriteMetadata(const std::vector<MetadataBlock>& blocks);
// Failure when a block runs past `size`.
std::vector<MetadataBlock> ReadMetadata(const unsigned char* data, std::size_t size);

// The FourCC as its four characters, the unprintable ones as \xNN
// ("PVR\x03").
std::string FourCCText(std::uint32_t fourCC);

// The text with its control characters as \xNN, for keys in `info`.
std::string Printable(const std::string& text);

// The orientation records, written for every texture:
// - KTX 1.1: key KTXorientation, value "S=r,T=d" (S: r or l, the way the
//   columns run; T: d or u, the rows); read with any case of the key, and
//   an R= part for depth may follow;
// - KTX 2.0: key KTXorientation, value "rd" (the same letters, no names);
//   a third letter for depth may follow;
// - PVR: block FourCC "PVR" 3, key 3, three bytes, one per axis: x 0 left
//   to right or 1 right to left, y 0 top down or 2 bottom up, z 0 or 4.
// A reader takes either form of value in either KTX version.
enum class KtxVersion { V1, V2 };
KeyValue KtxOrientationRecord(Orientation orientation, KtxVersion version);
// KTX 1.1 files get the record twice, the same value under KTXorientation
// (KTX 1.1's spelling) and under KTXOrientation (the spelling that other
// tools for these files write and read).
std::vector<KeyValue> Ktx1OrientationRecords(Orientation orientation);
MetadataBlock PvrOrientationRecord(Orientation orientation);
// Nothing when the entry is no orientation record, or one whose value says
// none of the above.
std::optional<Orientation> OrientationOf(const KeyValue& entry);
std::optional<Orientation> OrientationOf(const MetadataBlock& block);

// What `info` says of a block's data: the orientation of an orientation
// record, a text's text; nothing for other data.
std::optional<std::string> DescribeBlock(const MetadataBlock& block);

}  // namespace PvrTool
