#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace PvrTool {

// Writes one JSON value to a string, for the commands' --json output.
// Objects and arrays are opened and closed around their members; commas and,
// with `indent` > 0, line breaks and indentation are added as they go:
//
//     JsonWriter json(2);
//     json.BeginObject().Key("width").Number(512).Key("levels").BeginArray();
//     json.Number(1).Number(2).EndArray().EndObject();
//     std::string text = json.Text();   // ends with a line break
//
// Strings are escaped as JSON requires ('"', '\\', control characters);
// bytes that are not UTF-8 become U+FFFD. Numbers that are not finite (an
// infinite PSNR) are written as null.
class JsonWriter {
public:
    explicit JsonWriter(int indent = 0) : indent(indent) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the open object.
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view value);
    JsonWriter& Number(double value);
    // Any integer type (not bool), written exactly.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
    JsonWriter& Number(Integer value)
    {
        const auto bits = static_cast<unsigned long long>(value);
        if constexpr (std::is_signed_v<Integer>) {
            if (value < 0) return Integral(true, 0 - bits);
        }
        return Integral(false, bits);
    }
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // The text so far; once the outermost object or array is closed, with a
    // final line break.
    const std::string& Text() const { return text; }

private:
    JsonWriter& Integral(bool negative, unsigned long long magnitude);
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void NewLine();

    struct Level {
        char bracket;
        bool empty;
    };

    const int indent;
    std::string text;
    std::vector<Level> open;
    bool afterKey = false;
};

// `value` as a quoted, escaped JSON string.
std::string JsonString(std::string_view value);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace PvrTool
