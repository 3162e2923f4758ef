/*
 * Pins down the exact text that the JSON code produces, by comparing whole strings. Strings go
 * straight through the escaping function, numbers through a writer holding an array of one value,
 * and nesting through one series of calls replayed on a compact and an indented writer. Text from
 * a writer is expected to end with a newline, while an escaped string alone has none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Json.h"

using PvrTool::JsonString;
using PvrTool::JsonWriter;

TEST(Json, StringsAreEscapedAndBadUtf8Replaced)
{
    // Each byte of a malformed sequence gets its own U+FFFD (EF BF BD), so the cut-off E2 82 gives
    // two and the surrogate's three bytes give three. The value with a NUL passes its length, 5,
    // because construction from a plain literal would stop at the zero.
    const struct {
        std::string value;
        const char* json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x1B[0m\x7F", R"("\u001B[0m\u007F")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},  // 2, 3 and 4 bytes
        {"bad \xFF" " end", "\"bad \xEF\xBF\xBD end\""},
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},                 // a sequence missing its last byte
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},         // '/' in two bytes
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"past U+10FFFF \xF4\x90\x80\x80", "\"past U+10FFFF \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.value), c.json) << c.value;
}

TEST(Json, NumbersAreExactAndNonFiniteOnesNull)
{
    // The value keeps its own type up to Number, so an unsigned char of 200 must come out as
    // digits and not as a character.
    const auto one = [](auto value) {
        JsonWriter json;
        json.BeginArray().Number(value).EndArray();
        return json.Text();
    };
    EXPECT_EQ(one(0), "[0]\n");
    EXPECT_EQ(one(-7), "[-7]\n");
    // The 64-bit limits catch a detour through double, which would turn 18446744073709551615 into
    // 18446744073709551616.
    EXPECT_EQ(one(std::numeric_limits<std::int64_t>::min()), "[-9223372036854775808]\n");
    EXPECT_EQ(one(std::numeric_limits<std::uint64_t>::max()), "[18446744073709551615]\n");
    EXPECT_EQ(one(std::size_t{43808}), "[43808]\n");
    EXPECT_EQ(one(static_cast<unsigned char>(200)), "[200]\n");
    EXPECT_EQ(one(0.1), "[0.1]\n");  // the shortest text that reads back as the same double
    EXPECT_EQ(one(42.110203), "[42.110203]\n");
    EXPECT_EQ(one(-2.5e-300), "[-2.5e-300]\n");
    // JSON has no notation for infinities or NaN, so null keeps the output parseable.
    EXPECT_EQ(one(std::numeric_limits<double>::infinity()), "[null]\n");
    EXPECT_EQ(one(-std::numeric_limits<double>::infinity()), "[null]\n");
    EXPECT_EQ(one(std::numeric_limits<double>::quiet_NaN()), "[null]\n");
}

TEST(Json, MembersAreSeparatedAndIndented)
{
    // "levels" mixes an object with plain values, so a comma is also needed after a closing brace.
    // The empty object and array must stay on one line even when indented.
    const auto write = [](JsonWriter& json) {
        json.BeginObject()
            .Key("name")
            .String("t.ktx2")
            .Key("empty object")
            .BeginObject()
            .EndObject()
            .Key("empty array")
            .BeginArray()
            .EndArray()
            .Key("levels")
            .BeginArray()
            .BeginObject()
            .Key("bytes")
            .Number(128)
            .EndObject()
            .Number(1)
            .Bool(true)
            .Bool(false)
            .Null()
            .EndArray()
            .EndObject();
    };
    JsonWriter compact;
    write(compact);
    EXPECT_EQ(compact.Text(),
              R"({"name":"t.ktx2","empty object":{},"empty array":[],"levels":[{"bytes":128},1,true,false,null]})"
              "\n");
    // Two spaces are added per depth, so "bytes", three levels down, starts after six.
    JsonWriter indented(2);
    write(indented);
    EXPECT_EQ(indented.Text(), R"({
  "name": "t.ktx2",
  "empty object": {},
  "empty array": [],
  "levels": [
    {
      "bytes": 128
    },
    1,
    true,
    false,
    null
  ]
}
)");
}
