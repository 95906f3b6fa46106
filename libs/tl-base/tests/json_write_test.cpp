/*
 * Checks the text produced for strings, floats and whole trees, in compact and indented form. One
 * shared sample tree feeds both layouts and the test that reads them back, so a change to it must
 * be matched in the expected texts.
 */
#include "tl-base/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tl::json {
namespace {

TEST(WriteString, EscapesQuoteBackslashAndControlsOnly) {
    const struct {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string_view("\0\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
        {"/ \x7f \xc2\x80 \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80",
         "\"/ \x7f \xc2\x80 \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        write_string(out, c.text);
        EXPECT_EQ(out, c.json);
        EXPECT_EQ(parse(out)->as_string(), c.text);
    }
}

// A whole number keeps its .0, so that it reads back as a float and not as an integer. Infinities
// and NaN have no JSON form, and the null written for them does not read back as a number.
TEST(WriteFloat, WritesShortestFormAndNonFiniteAsNull) {
    const struct {
        double value;
        std::string_view json;
    } cases[] = {
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e21, "1e21"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.001, "0.001"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        write_float(out, c.value);
        EXPECT_EQ(out, c.json);
    }
}

// Has empty and filled containers, null, and numbers of the three kinds. Both references are
// finished with before the next add on v, so nothing relies on them staying valid after it.
Value sample() {
    Value v = Value::object();
    v.add("name", "Bracket");
    v.add("count", 3);
    v.add("offset", -2);
    v.add("scale", 1.5);
    v.add("tags", Value::array());
    v.add("meta", Value::object());
    auto& points = v.add("points", Value::array());
    points.push(Value(Array{Value(0.0), Value(1e21)}));
    points.push(nullptr);
    auto& flags = v.add("flags", Value::object());
    flags.add("hidden", false);
    flags.add("hidden", true);  // repeated keys are written as they stand
    return v;
}

TEST(Write, CompactHasNoBlanksOutsideStrings) {
    EXPECT_EQ(write(sample()),
              R"({"name":"Bracket","count":3,"offset":-2,"scale":1.5,"tags":[],"meta":{},)"
              R"("points":[[0.0,1e21],null],"flags":{"hidden":false,"hidden":true}})");
    const Value extremes(Array{Value(std::numeric_limits<std::uint64_t>::max()),
                               Value(std::numeric_limits<std::int64_t>::min())});
    EXPECT_EQ(write(extremes), "[18446744073709551615,-9223372036854775808]");
    // This overload appends to the string and keeps what it already holds.
    std::string out = "prefix ";
    write(out, Value(true));
    EXPECT_EQ(out, "prefix true");
}

// Empty containers stay on one line as [] and {}.
TEST(Write, PrettyIndentsByTwoSpaces) {
    EXPECT_EQ(write_pretty(sample()), R"({
  "name": "Bracket",
  "count": 3,
  "offset": -2,
  "scale": 1.5,
  "tags": [],
  "meta": {},
  "points": [
    [
      0.0,
      1e21
    ],
    null
  ],
  "flags": {
    "hidden": false,
    "hidden": true
  }
})");
    EXPECT_EQ(write_pretty(Value("a\nb")), R"("a\nb")");
}

// Equality ignores positions but compares kinds, so 0.0 and 1e21 must come back as floats from
// either layout.
TEST(Write, BothFormsReadBackToTheSameValue) {
    const Value v = sample();
    EXPECT_EQ(*parse(write(v)), v);
    EXPECT_EQ(*parse(write_pretty(v)), v);
}

}  // namespace
}  // namespace tl::json
