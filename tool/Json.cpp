/*
 * Checks UTF-8 and builds JSON text one value at a time. Utf8SequenceLength is the shared test:
 * IsUtf8 walks a text with it, and AppendEscaped uses it to find the bytes to replace. In
 * JsonWriter, keys and values go through BeforeValue, which chooses the comma and line break from
 * the stack of open levels and the afterKey flag. A key must therefore be followed by its value
 * and each opening by its own closing; neither is checked.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace PvrTool {

namespace {

constexpr const char* REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at the start of `text`
// (overlong forms, surrogates and values past U+10FFFF are not), or 0.
std::size_t Utf8SequenceLength(std::string_view text)
{
    // Reads byte 0 at once, so `text` must not be empty; both callers loop only while something is
    // left.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate (ED A0 80 is U+D800).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size test comes first, so byte(1) is read only when it exists.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

void AppendEscaped(std::string& out, std::string_view value)
{
    out += '"';
    while (!value.empty()) {
        const unsigned char c = static_cast<unsigned char>(value.front());
        const std::size_t length = Utf8SequenceLength(value);
        // Only one byte is dropped, so that valid text right after it survives: E2 82 22 gives two
        // replacement characters, then an escaped quote.
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            value.remove_prefix(1);
            continue;
        }
        // The cases are all ASCII; a longer sequence has a lead byte of C2 or more and is copied
        // whole by the default branch.
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out.append(value.data(), length);
            }
        }
        value.remove_prefix(length);
    }
    out += '"';
}

}  // namespace

bool IsUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string JsonString(std::string_view value)
{
    std::string out;
    AppendEscaped(out, value);
    return out;
}

void JsonWriter::NewLine()
{
    // Without an indent the output stays on one line.
    if (indent <= 0) return;
    text += '\n';
    text.append(open.size() * static_cast<std::size_t>(indent), ' ');
}

void JsonWriter::BeforeValue()
{
    // The key already wrote the comma and line break for this member.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (open.empty()) return;
    if (!open.back().empty) text += ',';
    open.back().empty = false;
    NewLine();
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    text += bracket;
    open.push_back({bracket, true});
}

void JsonWriter::Close(char bracket)
{
    // Read before the pop, which discards it. The line break comes after the pop, so the bracket
    // lines up with its parent's members; an empty pair stays together as {} or [].
    const bool empty = open.back().empty;
    open.pop_back();
    if (!empty) NewLine();
    text += bracket;
    if (open.empty()) text += '\n';
}

JsonWriter& JsonWriter::BeginObject()
{
    Open('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    Open('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    Close(']');
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    BeforeValue();
    AppendEscaped(text, name);
    text += indent > 0 ? ": " : ":";
    afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value)
{
    BeforeValue();
    AppendEscaped(text, value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value)
{
    // Tested before BeforeValue, since Null calls it too and a second call would add a second
    // comma.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    char digits[32];
#if defined(__EMSCRIPTEN__)
    // Emscripten's libc++ has no to_chars of doubles; 17 digits read back
    // as the same double, if not always the shortest text that does.
    const int length = std::snprintf(digits, sizeof digits, "%.17g", value);
    text.append(digits, static_cast<std::size_t>(length));
#else
    // Gives the shortest digits that read back as the same double.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
#endif
    return *this;
}

JsonWriter& JsonWriter::Integral(bool negative, unsigned long long magnitude)
{
    BeforeValue();
    if (negative) text += '-';
    text += std::to_string(magnitude);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    BeforeValue();
    text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    text += "null";
    return *this;
}

}  // namespace PvrTool
