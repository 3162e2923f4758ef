/*
 * Encodes and decodes the two kinds of metadata that texture files carry, KTX key/value entries
 * and PVR metadata blocks, and translates the row and column orientation to and from both. The
 * list readers walk a byte range with a position that never passes its end, and throw a Failure
 * naming the entry or block whose size does not fit. The interpreting functions work on one
 * decoded entry at a time and return nullopt for what they do not recognise, so unknown metadata
 * is not an error. The text helpers turn raw bytes into something that can be shown.
 */
#include "Metadata.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "ByteOrder.h"
#include "Failure.h"
#include "Json.h"
#include "Orientation.h"

namespace PvrTool {

namespace {

constexpr std::size_t KEY_VALUE_ALIGNMENT = 4;
constexpr std::size_t KEY_VALUE_SIZE_FIELD = 4;
constexpr std::size_t METADATA_BLOCK_HEADER = 12;  // FourCC, key, data size

// Both spellings are written to KTX 1 files; reading ignores case, so either matches.
const std::string KTX_ORIENTATION_KEY = "KTXorientation";
const std::string KTX_ORIENTATION_KEY_CAPITALISED = "KTXOrientation";

// KTX orientation letters.
constexpr char KTX_COLUMNS_LEFT_TO_RIGHT = 'r';
constexpr char KTX_COLUMNS_RIGHT_TO_LEFT = 'l';
constexpr char KTX_ROWS_TOP_DOWN = 'd';
constexpr char KTX_ROWS_BOTTOM_UP = 'u';
// Depth letters are checked when read but not kept, since the result holds only columns and rows.
constexpr char KTX_DEPTH_IN = 'i';
constexpr char KTX_DEPTH_OUT = 'o';
// KTX 1.1's names of the axes.
constexpr char KTX_AXIS_S = 's';
constexpr char KTX_AXIS_T = 't';
constexpr char KTX_AXIS_R = 'r';

// The PVR orientation block and its axis values.
constexpr std::uint32_t PVR_ORIENTATION_KEY = 3;
constexpr std::size_t PVR_ORIENTATION_SIZE = 3;
constexpr unsigned char PVR_X_LEFT_TO_RIGHT = 0;
constexpr unsigned char PVR_X_RIGHT_TO_LEFT = 1;
constexpr unsigned char PVR_Y_TOP_DOWN = 0;
constexpr unsigned char PVR_Y_BOTTOM_UP = 2;
constexpr unsigned char PVR_Z_IN = 0;
constexpr unsigned char PVR_Z_OUT = 4;

std::string Lowercase(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Escaped(unsigned char c)
{
    // Holds the four characters of an escape such as \x0A and the closing NUL.
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    return text;
}

// Bytes from 0x80 up do not count as control characters, so UTF-8 sequences pass.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The orientation a KTX value names: "S=r,T=d[,R=i]" or "rd[i]", any case.
std::optional<Orientation> ParseKtxOrientation(const std::string& value)
{
    const std::string text = Lowercase(value);
    std::optional<char> columns;
    std::optional<char> rows;
    std::optional<char> depth;
    // An equals sign selects the KTX 1 form; without one, the letters are taken by position.
    if (text.find('=') != std::string::npos) {
        std::size_t start = 0;
        // For "s=r,t=d", the parts start at 0 and 4, and the next start, 8, is past the length 7
        // and ends the loop. Equality is let in so that a trailing comma yields an empty part,
        // which is refused.
        while (start <= text.size()) {
            // Without a further comma, find returns npos and the minimum makes the part run to the
            // end of the text.
            const std::size_t end = std::min(text.find(',', start), text.size());
            const std::string_view part = std::string_view(text).substr(start, end - start);
            if (part.size() != 3 || part[1] != '=') return std::nullopt;
            // Points at the slot for the named axis, so the axes may come in any order.
            std::optional<char>* axis = part[0] == KTX_AXIS_S   ? &columns
                                        : part[0] == KTX_AXIS_T ? &rows
                                        : part[0] == KTX_AXIS_R ? &depth
                                                                : nullptr;
            // An unknown axis, or one named twice, makes the whole value unrecognised.
            if (axis == nullptr || axis->has_value()) return std::nullopt;
            *axis = part[2];
            start = end + 1;
        }
    } else {
        if (text.size() < 2 || text.size() > 3) return std::nullopt;
        columns = text[0];
        rows = text[1];
        if (text.size() == 3) depth = text[2];
    }
    // Columns and rows are both required; a value naming only one of them is not guessed at.
    if (!columns || !rows) return std::nullopt;
    if (*columns != KTX_COLUMNS_LEFT_TO_RIGHT && *columns != KTX_COLUMNS_RIGHT_TO_LEFT) return std::nullopt;
    if (*rows != KTX_ROWS_TOP_DOWN && *rows != KTX_ROWS_BOTTOM_UP) return std::nullopt;
    if (depth && *depth != KTX_DEPTH_IN && *depth != KTX_DEPTH_OUT) return std::nullopt;
    Orientation orientation;
    orientation.rightToLeft = *columns == KTX_COLUMNS_RIGHT_TO_LEFT;
    orientation.bottomUp = *rows == KTX_ROWS_BOTTOM_UP;
    return orientation;
}

}  // namespace

KeyValue TextKeyValue(const std::string& key, const std::string& text)
{
    KeyValue entry{key, std::vector<unsigned char>(text.begin(), text.end())};
    // The closing NUL is part of the value and so counts in the entry's size; ValueText takes it
    // off again.
    entry.value.push_back(0);
    return entry;
}

std::vector<unsigned char> WriteKeyValueData(const std::vector<KeyValue>& entries)
{
    std::vector<unsigned char> out;
    for (const KeyValue& entry : entries) {
        // The size covers the key, its NUL and the value, but not this field or the padding.
        // "KTXorientation" with the value "rd" and its NUL gives 14 + 1 + 3 = 18.
        PutU32(out, static_cast<std::uint32_t>(entry.key.size() + 1 + entry.value.size()));
        out.insert(out.end(), entry.key.begin(), entry.key.end());
        out.push_back(0);
        out.insert(out.end(), entry.value.begin(), entry.value.end());
        // Rounds the whole buffer up to a multiple of 4 with zeros: that entry ends at 4 + 18 = 22
        // and is padded to 24, where the next size field starts.
        out.resize((out.size() + KEY_VALUE_ALIGNMENT - 1) / KEY_VALUE_ALIGNMENT * KEY_VALUE_ALIGNMENT, 0);
    }
    return out;
}

std::vector<KeyValue> ReadKeyValueData(const unsigned char* data, std::size_t size)
{
    std::vector<KeyValue> entries;
    std::size_t position = 0;
    while (position < size) {
        const std::string entry = "key/value entry " + std::to_string(entries.size());
        if (size - position < KEY_VALUE_SIZE_FIELD) {
            throw Failure(entry + " starts " + std::to_string(size - position) +
                          " bytes before the end of the key/value data, too few for its byte count");
        }
        const std::uint32_t length = GetU32(data + position);
        position += KEY_VALUE_SIZE_FIELD;
        // Compared with the bytes left rather than by adding to the position, which could overflow
        // for a huge length.
        if (length > size - position) {
            throw Failure(entry + " is " + std::to_string(length) + " bytes; the key/value data has " +
                          std::to_string(size - position) + " left");
        }
        const unsigned char* begin = data + position;
        const unsigned char* end = begin + length;
        // The first NUL ends the key; the value may hold further NULs or be empty. An entry of
        // length 0 has no NUL and fails.
        const unsigned char* nul = std::find(begin, end, 0);
        if (nul == end) throw Failure(entry + " has no NUL after its key");
        entries.push_back({std::string(begin, nul), std::vector<unsigned char>(nul + 1, end)});
        position += length;
        // Skips the padding. The limit allows a last entry without any: in data of 22 bytes, the
        // position rounds to 24 and is brought back to 22.
        position = std::min(size, (position + KEY_VALUE_ALIGNMENT - 1) / KEY_VALUE_ALIGNMENT * KEY_VALUE_ALIGNMENT);
    }
    return entries;
}

std::optional<std::string> ValueText(const std::vector<unsigned char>& value)
{
    std::string text(value.begin(), value.end());
    // Drops one closing NUL at most. A second one, or a NUL inside, counts as a control character
    // below and makes the value not text, as do tabs and line breaks.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    for (const char c : text) {
        if (IsControl(static_cast<unsigned char>(c))) return std::nullopt;
    }
    if (!IsUtf8(text)) return std::nullopt;
    return text;
}

std::vector<unsigned char> WriteMetadata(const std::vector<MetadataBlock>& blocks)
{
    std::vector<unsigned char> out;
    // Blocks follow each other without padding, unlike key/value entries, so the reader must not
    // align between them.
    for (const MetadataBlock& block : blocks) {
        PutU32(out, block.fourCC);
        PutU32(out, block.key);
        PutU32(out, static_cast<std::uint32_t>(block.data.size()));
        out.insert(out.end(), block.data.begin(), block.data.end());
    }
    return out;
}

std::vector<MetadataBlock> ReadMetadata(const unsigned char* data, std::size_t size)
{
    std::vector<MetadataBlock> blocks;
    std::size_t position = 0;
    while (position < size) {
        const std::string block = "metadata block " + std::to_string(blocks.size());
        // The three header fields are read only once all 12 bytes are known to be there.
        if (size - position < METADATA_BLOCK_HEADER) {
            throw Failure(block + " starts " + std::to_string(size - position) +
                          " bytes before the end of the metadata, too few for its FourCC, key and size");
        }
        const std::uint32_t fourCC = GetU32(data + position);
        const std::uint32_t key = GetU32(data + position + 4);
        const std::uint32_t length = GetU32(data + position + 8);
        position += METADATA_BLOCK_HEADER;
        // A length of 0 is allowed and gives a block with empty data.
        if (length > size - position) {
            throw Failure(block + " holds " + std::to_string(length) + " bytes; the metadata has " +
                          std::to_string(size - position) + " left");
        }
        blocks.push_back({fourCC, key, std::vector<unsigned char>(data + position, data + position + length)});
        position += length;
    }
    return blocks;
}

std::string FourCCText(std::uint32_t fourCC)
{
    std::string text;
    // Goes from the lowest byte up, the order in the file: 0x21525650 gives 'P', 'V', 'R', '!'.
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<unsigned char>(fourCC >> shift);
        // A backslash is escaped too, so that one in the result always starts an escape. Spaces
        // are not graphic characters and become \x20.
        text += std::isgraph(c) && c != '\\' ? std::string(1, static_cast<char>(c)) : Escaped(c);
    }
    return text;
}

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only control characters are replaced: a line break becomes \x0A, while backslashes and
        // UTF-8 bytes stay as they are.
        out += IsControl(byte) ? Escaped(byte) : std::string(1, c);
    }
    return out;
}

KeyValue KtxOrientationRecord(Orientation orientation, KtxVersion version)
{
    const char columns = orientation.rightToLeft ? KTX_COLUMNS_RIGHT_TO_LEFT : KTX_COLUMNS_LEFT_TO_RIGHT;
    const char rows = orientation.bottomUp ? KTX_ROWS_BOTTOM_UP : KTX_ROWS_TOP_DOWN;
    std::string value;
    // The default orientation gives "S=r,T=d" for version 1 and "rd" otherwise;
    // ParseKtxOrientation reads both forms.
    if (version == KtxVersion::V1) {
        value = {static_cast<char>(std::toupper(KTX_AXIS_S)), '=', columns, ',',
                 static_cast<char>(std::toupper(KTX_AXIS_T)), '=', rows};
    } else {
        value = {columns, rows};
    }
    return TextKeyValue(KTX_ORIENTATION_KEY, value);
}

std::vector<KeyValue> Ktx1OrientationRecords(Orientation orientation)
{
    KeyValue record = KtxOrientationRecord(orientation, KtxVersion::V1);
    // The same value goes under both spellings, so a reader that matches case exactly finds either
    // one.
    KeyValue capitalised = record;
    capitalised.key = KTX_ORIENTATION_KEY_CAPITALISED;
    return {record, capitalised};
}

MetadataBlock PvrOrientationRecord(Orientation orientation)
{
    // One byte per axis, in the order x, y, z: rows bottom up with columns left to right gives 0,
    // 2, 0. Depth is always written as inward.
    return {PVR_IDENTIFIER,
            PVR_ORIENTATION_KEY,
            {orientation.rightToLeft ? PVR_X_RIGHT_TO_LEFT : PVR_X_LEFT_TO_RIGHT,
             orientation.bottomUp ? PVR_Y_BOTTOM_UP : PVR_Y_TOP_DOWN, PVR_Z_IN}};
}

std::optional<Orientation> OrientationOf(const KeyValue& entry)
{
    // A different key, a value that is not text and an unknown orientation all give the same
    // nullopt.
    if (Lowercase(entry.key) != Lowercase(KTX_ORIENTATION_KEY)) return std::nullopt;
    const std::optional<std::string> text = ValueText(entry.value);
    if (!text) return std::nullopt;
    return ParseKtxOrientation(*text);
}

std::optional<Orientation> OrientationOf(const MetadataBlock& block)
{
    // The exact size is checked before the three bytes are indexed.
    if (block.fourCC != PVR_IDENTIFIER || block.key != PVR_ORIENTATION_KEY || block.data.size() != PVR_ORIENTATION_SIZE) {
        return std::nullopt;
    }
    const unsigned char x = block.data[0];
    const unsigned char y = block.data[1];
    const unsigned char z = block.data[2];
    // One unknown axis value rejects the whole block. The depth byte must be valid too, although
    // it does not reach the result.
    if ((x != PVR_X_LEFT_TO_RIGHT && x != PVR_X_RIGHT_TO_LEFT) || (y != PVR_Y_TOP_DOWN && y != PVR_Y_BOTTOM_UP) ||
        (z != PVR_Z_IN && z != PVR_Z_OUT)) {
        return std::nullopt;
    }
    Orientation orientation;
    orientation.rightToLeft = x == PVR_X_RIGHT_TO_LEFT;
    orientation.bottomUp = y == PVR_Y_BOTTOM_UP;
    return orientation;
}

std::optional<std::string> DescribeBlock(const MetadataBlock& block)
{
    // Tried before plain text, because orientation bytes are control characters that ValueText
    // would turn away. A malformed orientation block still falls through to the text attempt.
    if (const std::optional<Orientation> orientation = OrientationOf(block)) {
        return "orientation: " + OrientationText(*orientation);
    }
    return ValueText(block.data);
}

}  // namespace PvrTool
