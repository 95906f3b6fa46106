/*
 * Holds parse against fixed expectations: a directory of case files, a table of faults with their
 * messages and positions, and tables for nesting, blanks, numbers, strings and the resulting tree.
 * The table loops assert success or failure first and read the value or the error after that,
 * since a result holds one or the other. Offsets count bytes from the start of the input, and
 * line_column turns an offset into a line and column. The failure table checks that function
 * against the position stored in the error, and the last test pins its counting directly.
 */
#include "tl-base/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace tl::json {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns and odd byte sequences as they are on disk, which matters
// because several cases are about the exact bytes. An empty file gives an empty string: inserting
// no characters sets a fail bit on the output stream, but str() still works.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The root comes from a macro, so the location is fixed when the test is compiled.
const fs::path suite_dir =
    fs::path(QM_SOURCE_DIR) / "libs/tl-base/tests/data/json-test-suite/test_parsing";

// What we do with the cases the RFC leaves to the parser. A change here changes what users'
// files may hold, so it must be deliberate.
const std::map<std::string, bool> implementation_defined = {
    {"i_number_double_huge_neg_exp.json", true},  // underflows to 0.0
    {"i_number_huge_exp.json", false},            // number out of range
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},  // a float
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", false},  // lone surrogates refused
    {"i_string_1st_surrogate_but_2nd_missing.json", false},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
    {"i_string_UTF-16LE_with_BOM.json", false},  // only UTF-8
    {"i_string_UTF-8_invalid_sequence.json", false},
    {"i_string_UTF8_surrogate_U+D800.json", false},
    {"i_string_incomplete_surrogate_and_escape_valid.json", false},
    {"i_string_incomplete_surrogate_pair.json", false},
    {"i_string_incomplete_surrogates_escape_valid.json", false},
    {"i_string_invalid_lonely_surrogate.json", false},
    {"i_string_invalid_surrogate.json", false},
    {"i_string_invalid_utf-8.json", false},
    {"i_string_inverted_surrogates_U+1D11E.json", false},
    {"i_string_iso_latin_1.json", false},
    {"i_string_lone_second_surrogate.json", false},
    {"i_string_lone_utf8_continuation_byte.json", false},
    {"i_string_not_in_unicode_range.json", false},
    {"i_string_overlong_sequence_2_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes_null.json", false},
    {"i_string_truncated-utf-8.json", false},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", false},  // deeper than max_depth
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

// The first letter of a file name gives the expected outcome: y must parse, n must fail, and i is
// looked up in the table above. Files that start with another letter are parsed, but the outcome
// is not checked.
TEST(ParseSuite, AcceptsEveryValidAndRefusesEveryInvalidCase) {
    // Stops here with the path in the message, as iterating over a missing directory would throw
    // instead.
    ASSERT_TRUE(fs::is_directory(suite_dir)) << suite_dir;
    std::size_t seen_implementation_defined = 0;
    for (const auto& entry : fs::directory_iterator(suite_dir)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        const auto result = parse(text);
        switch (name[0]) {
            case 'y':
                // The streamed part is evaluated only when the expectation fails, so error() is
                // not called on a successful result.
                EXPECT_TRUE(result) << name << ": " << result.error().with_position();
                break;
            case 'n':
                EXPECT_FALSE(result) << name;
                break;
            case 'i': {
                const auto it = implementation_defined.find(name);
                // A case without an entry ends the test, which forces a decision for it before the
                // suite can pass. It also guards the next line, which dereferences the iterator.
                ASSERT_NE(it, implementation_defined.end()) << "new case " << name;
                EXPECT_EQ(result.has_value(), it->second) << name;
                ++seen_implementation_defined;
                break;
            }
            default:
                break;
        }
    }
    // File names in a directory are unique and each counted one was found in the table, so equal
    // counts mean the two sets match. An entry whose file has gone makes the count too small.
    EXPECT_EQ(seen_implementation_defined, implementation_defined.size());
}

// The line counts from 1. The column is the number of bytes of that line read when the fault was
// noticed, including the offending byte, so it is 0 when that byte is a newline or the input is
// empty.
struct Failure {
    std::string_view text;
    std::string_view message;
    std::size_t line;
    std::size_t column;
};

// At the end of input the position is the input's length: "[1" gives column 2. A bad byte is
// counted too: in "[1] x" four bytes precede the x, so the column is 5. When the bad byte is a
// newline, as after tru, the position is already column 0 of the next line.
TEST(ParseFailure, WordsAndPositionsEachFaultAsSerdeJson) {
    // The table holds views, so this string must be a named object that outlives the loop. It has
    // one bracket more than the limit allows.
    const std::string deep(max_depth + 1, '[');
    const Failure cases[] = {
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"[1] x", "trailing characters", 1, 5},
        {"[1]\n\n x", "trailing characters", 3, 2},
        {"{\"a\":1}}", "trailing characters", 1, 8},
        {"x", "expected value", 1, 1},
        {"\xef\xbb\xbf{}", "expected value", 1, 1},
        {"[,1]", "expected value", 1, 2},
        {"nul", "EOF while parsing a value", 1, 3},
        {"nulx", "expected ident", 1, 4},
        {"trUe", "expected ident", 1, 3},
        {"{\n  \"a\": tru\n}", "expected ident", 3, 0},
        {"[1,]", "trailing comma", 1, 4},
        {"[1,\n2,\n]", "trailing comma", 3, 1},
        {"{\"a\":1,}", "trailing comma", 1, 8},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"{1:1}", "key must be a string", 1, 2},
        {"{,}", "key must be a string", 1, 2},
        {"[", "EOF while parsing a list", 1, 1},
        {"[1", "EOF while parsing a list", 1, 2},
        {"[1,", "EOF while parsing a value", 1, 3},
        {"{", "EOF while parsing an object", 1, 1},
        {"{\"a\"", "EOF while parsing an object", 1, 4},
        {"{\"a\":", "EOF while parsing a value", 1, 5},
        {"{\"a\":1", "EOF while parsing an object", 1, 6},
        {"{\"a\":1,", "EOF while parsing a value", 1, 7},
        {"\"abc", "EOF while parsing a string", 1, 4},
        {"\"a\\", "EOF while parsing a string", 1, 3},
        {"\"\\x\"", "invalid escape", 1, 3},
        {"\"\\u12\"", "EOF while parsing a string", 1, 6},
        {"\"\\u12G4\"", "invalid escape", 1, 7},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        {"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
        {"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
        {"\"\\uD800", "EOF while parsing a string", 1, 7},
        {"\"\xff\"", "invalid unicode code point", 1, 3},
        {"[\"ok\", \"\xc3\x28 bad\"]", "invalid unicode code point", 1, 15},
        {"01", "invalid number", 1, 2},
        {"-01", "invalid number", 1, 3},
        {"-", "EOF while parsing a value", 1, 1},
        {"-a", "invalid number", 1, 2},
        {"1.", "EOF while parsing a value", 1, 2},
        {"1.a", "invalid number", 1, 3},
        {"1e", "EOF while parsing a value", 1, 2},
        {"1e+", "EOF while parsing a value", 1, 3},
        {"1ea", "invalid number", 1, 3},
        {"1e400", "number out of range", 1, 5},
        {"[-1e400]", "number out of range", 1, 7},
        {"1.7976931348623159e308", "number out of range", 1, 22},
        {"1e99999999999", "number out of range", 1, 12},
        {deep, "recursion limit exceeded", 1, max_depth + 1},
    };
    // The input is streamed into each check, because the rows have no other name to tell them
    // apart.
    for (const auto& c : cases) {
        const auto result = parse(c.text);
        ASSERT_FALSE(result) << c.text;
        const auto& e = result.error();
        EXPECT_EQ(e.message, c.message) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
        // The error carries both a byte offset and a line with a column. Recomputing the second
        // from the first keeps the two from drifting apart.
        EXPECT_EQ(line_column(c.text, e.offset), std::pair(e.line, e.column)) << c.text;
    }
    // The result is a temporary, so e is an object of its own and not a reference into it.
    const auto e = parse("[1,]").error();
    EXPECT_EQ(e.with_position(), "trailing comma at line 1 column 4");
}

// The limit is inclusive: max_depth open containers pass and one more fails. Arrays and objects
// are tried separately, so a depth count missing from either one shows up.
TEST(ParseDepth, AcceptsTheDeepestNestingAndNoMore) {
    const std::size_t n = max_depth;
    EXPECT_TRUE(parse(std::string(n, '[') + std::string(n, ']')));
    std::string objects;
    // Builds max_depth nested objects around the number 1. The number adds no level, so this text
    // is accepted, while wrapping it in one more object is refused.
    for (std::size_t i = 0; i < n; ++i) objects += "{\"a\":";
    objects += "1" + std::string(n, '}');
    EXPECT_TRUE(parse(objects));
    EXPECT_FALSE(parse("{\"a\":" + objects + "}"));
    // Far deeper input fails at the limit instead of exhausting the stack.
    const auto e = parse(std::string(1'000'000, '[')).error();
    // The offset shows that reading stopped just past the first bracket over the limit, with the
    // rest of the million left unread.
    EXPECT_EQ(e.message, "recursion limit exceeded");
    EXPECT_EQ(e.offset, max_depth + 1);
}

// Blanks are space, tab, carriage return and newline, before, after and between tokens. Form feed,
// vertical tab and the two-byte no-break space count as blanks elsewhere, but must be refused
// here.
TEST(ParseWhiteSpace, AcceptsOnlyTheFourBlanksAroundTheValue) {
    EXPECT_TRUE(parse(" \t\r\n[ 1 , { \"a\" : true } ]\r\n\t "));
    for (const char* text : {"\f1", "1\f", "\v[]", "[1\xc2\xa0]"}) {
        EXPECT_FALSE(parse(text)) << text;
    }
    // The explicit length keeps the zero byte inside the view. Without it the text would end after
    // the 1 and parse as a valid number.
    EXPECT_FALSE(parse(std::string_view("1\0", 2)));
}

// The kind decides which of the two expectations is compared; the other is ignored. Two's
// complement lets one unsigned field hold both the largest unsigned value and the negative ones:
// -1 is stored as 18446744073709551615.
struct Number {
    std::string_view text;
    Kind kind;
    double value;            // for floats, compared by bits
    std::uint64_t bits = 0;  // for integers: the value's two's complement
};

// A number without point or exponent stays an integer if it fits: unsigned 64 bits without a minus
// sign, signed 64 bits with one. One step beyond either range gives a float, so
// 18446744073709551616 becomes 2^64. The text -0 is a float too, since an integer could not keep
// the sign.
TEST(ParseNumber, KeepsTheKindAndRoundsCorrectly) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. As an integer it stays exact; with
    // .0 added it lies halfway between two doubles and rounds to the even one, 9007199254740992.
    // Values too small for a double become zero with their sign kept, and a zero with a huge
    // exponent is still zero, not out of range.
    const Number cases[] = {
        {"0", Kind::UInt, 0, 0},
        {"18446744073709551615", Kind::UInt, 0, u64_max},
        {"18446744073709551616", Kind::Float, 18446744073709551616.0},
        {"123456789012345678901234567890", Kind::Float, 1.2345678901234568e29},
        {"-1", Kind::Int, 0, static_cast<std::uint64_t>(-1)},
        {"-9223372036854775808", Kind::Int, 0, static_cast<std::uint64_t>(i64_min)},
        {"-9223372036854775809", Kind::Float, -9223372036854775808.0},
        {"-0", Kind::Float, -0.0},
        {"-0.0", Kind::Float, -0.0},
        {"0.0", Kind::Float, 0.0},
        {"1.0", Kind::Float, 1.0},
        {"1e2", Kind::Float, 100.0},
        {"1E+2", Kind::Float, 100.0},
        {"25e-1", Kind::Float, 2.5},
        {"0.1", Kind::Float, 0.1},
        {"9007199254740993", Kind::UInt, 0, 9007199254740993},
        {"9007199254740993.0", Kind::Float, 9007199254740992.0},
        {"2.2250738585072011e-308", Kind::Float, 2.2250738585072011e-308},
        {"4.9e-324", Kind::Float, 4.9e-324},
        {"1.7976931348623157e308", Kind::Float, 1.7976931348623157e308},
        {"1e-400", Kind::Float, 0.0},
        {"-1e-400", Kind::Float, -0.0},
        {"123.456e-789", Kind::Float, 0.0},
        {"0e99999999999", Kind::Float, 0.0},
        {"-1e-99999999999", Kind::Float, -0.0},
        {"0.000000000000000000000000000000000000000001e10", Kind::Float, 1e-32},
    };
    for (const auto& c : cases) {
        const auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().with_position();
        // Must hold before the branches below, which call the accessor that belongs to the
        // expected kind.
        ASSERT_EQ(v->kind(), c.kind) << c.text;
        if (c.kind == Kind::Float) {
            // Comparing bits tells -0.0 from 0.0, which == treats as equal.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_float()),
                      std::bit_cast<std::uint64_t>(c.value))
                << c.text;
        } else if (c.kind == Kind::UInt) {
            EXPECT_EQ(v->as_uint(), c.bits) << c.text;
        } else {
            EXPECT_EQ(static_cast<std::uint64_t>(v->as_int()), c.bits) << c.text;
        }
    }
}

// Decoded text is UTF-8. The pair D834 DD1E joins to 0x10000 + (0x34 << 10) + 0x11E = U+1D11E,
// four bytes in the output, and DBFF DFFF gives U+10FFFF, the highest code point.
TEST(ParseString, DecodesEscapesAndJoinsSurrogatePairs) {
    const struct {
        std::string_view text;
        std::string_view value;
    } cases[] = {
        {R"("")", ""},
        {R"("plain text that is longer than one sixteen-byte block")",
         "plain text that is longer than one sixteen-byte block"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\uD834\uDD1E")", "\xf0\x9d\x84\x9e"},
        {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
        {R"("a\u0000b")", std::string_view("a\0b", 3)},
        {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f"},
        {"\"0123456789abcde\xc3\xa9\\n0123456789abcdef\xf0\x9f\x98\x80\"",
         "0123456789abcde\xc3\xa9\n0123456789abcdef\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        const auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().with_position();
        EXPECT_EQ(v->as_string(), c.value) << c.text;
    }
    // A fault past the first block of a long string is still found.
    std::string long_text = "\"" + std::string(40, 'a') + "\x01\"";
    // One quote, forty letters and the control byte make 42 bytes read.
    EXPECT_EQ(parse(long_text).error().column, 42u);
    // These three bytes are the surrogate D800 written directly in UTF-8 form, which is refused
    // just like a lone escaped one.
    long_text = "\"" + std::string(40, 'a') + "\xed\xa0\x80\"";
    EXPECT_EQ(parse(long_text).error().message, "invalid unicode code point");
}

// Repeated keys are kept as separate members in source order, so a caller that wants them unique
// has to check for itself.
TEST(ParseTree, KeepsMemberOrderRepeatedKeysAndOffsets) {
    const std::string text = R"({"b": [1, "x"], "a": null, "b": {}})";
    const auto v = parse(text);
    ASSERT_TRUE(v);
    const auto& members = v->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_TRUE(members[2].value.is_object());
    // Comparing addresses shows that find returns the first of the repeated members, and that it
    // points into the tree instead of at a copy.
    EXPECT_EQ(v->find("b"), &members[0].value);
    // The offsets form a half-open range, so end minus begin is the length. Cutting the source
    // with them must give back the value's exact text, quotes and brackets included but no blanks
    // around it.
    auto source = [&](const Value& value) {
        return text.substr(value.begin_offset(), value.end_offset() - value.begin_offset());
    };
    EXPECT_EQ(source(*v), text);
    EXPECT_EQ(source(members[0].value), R"([1, "x"])");
    EXPECT_EQ(source(members[0].value.as_array()[1]), R"("x")");
    EXPECT_EQ(source(members[1].value), "null");
    EXPECT_EQ(text[members[1].colon_offset], ':');
    // The first member and its comma take bytes 0 to 14, a blank is byte 15 and the key "a" with
    // its quotes is 16 to 18, which puts the colon at 19.
    EXPECT_EQ(members[1].colon_offset, 19u);
    const auto number = parse(" -1.5e3 ");
    EXPECT_EQ(number->begin_offset(), 1u);
    EXPECT_EQ(number->end_offset(), 7u);
}

TEST(LineColumn, CountsLinesFromOneAndBytesIntoTheLine) {
    using Position = std::pair<std::size_t, std::size_t>;
    const std::string_view text = "ab\ncd\n\nef";
    EXPECT_EQ(line_column(text, 0), Position(1, 0));
    EXPECT_EQ(line_column(text, 2), Position(1, 2));
    EXPECT_EQ(line_column(text, 3), Position(2, 0));
    EXPECT_EQ(line_column(text, 7), Position(4, 0));
    EXPECT_EQ(line_column(text, 9), Position(4, 2));
    EXPECT_EQ(line_column(text, 99), Position(4, 2));
}

}  // namespace
}  // namespace tl::json
