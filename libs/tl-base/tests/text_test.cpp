/*
 * Pins down number and Unicode text handling with tables of inputs and expected results, each run
 * through one loop that prints the failing case. The number tests cover printing a double in its
 * shortest form or with a set count of decimals, and reading doubles and 64-bit integers back. The
 * Unicode tests cover trimming, counting, hidden characters, lossy UTF-8 decoding and lower case.
 * The tests share no state and can run in any order.
 */
#include "tl-base/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tl::text {
namespace {

TEST(Shortest, LaysOutDigitsLikeTheDocuments) {
    // The rows sit on both sides of each change of layout: 1e15 is still written out with ".0"
    // while 1e16 takes an exponent, and 0.00001 is written out while 1e-7 is not. The extremes are
    // the smallest subnormal, 5e-324, and the largest finite double.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e21, "1e21"},
        {123456.789, "123456.789"},
        {0.00001, "0.00001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.000123, "0.000123"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest(c.value), c.text) << c.text;
}

TEST(Shortest, ReadsBackBitForBit) {
    // The fixed seed makes each run draw the same 20000 bit patterns, so a failure can be
    // repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Patterns with all exponent bits set are NaN or infinity. NaN payloads have no text to
        // come back from, so these few are skipped.
        if (!std::isfinite(value)) continue;
        const auto back = parse_f64(shortest(value));
        ASSERT_TRUE(back.has_value()) << shortest(value);
        std::uint64_t back_bits;
        std::memcpy(&back_bits, &*back, sizeof back_bits);
        // Comparing bits rather than values also catches a lost sign of zero, since -0.0 == 0.0
        // holds.
        ASSERT_EQ(back_bits, bits) << shortest(value);
    }
}

TEST(Fixed, RoundsTheExactValueWithTiesToEven) {
    // Rounding works on the stored binary value, not on the decimal in the source. 0.125 is exact,
    // so two decimals give a true tie between 0.12 and 0.13 and the even digit wins; 2.675 is
    // stored slightly low and is no tie. A negative value that rounds to zero keeps its sign, and
    // 1e21 is written out in full, without an exponent.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},  // exact tie: down to even
        {0.375, 2, "0.38"},  // exact tie: up to even
        {2.675, 2, "2.67"},  // 2.67499999… in binary
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {1.0, 2, "1.00"},
        {-0.004, 2, "-0.00"},
        {1234.5678, 1, "1234.6"},
        {1e21, 1, "1000000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.text;
}

TEST(ParseF64, AcceptsTheDecimalGrammarOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"5", 5.0},
        {"-2", -2.0},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"nan(1)", std::nullopt},
        {"--1", std::nullopt},
    };
    // An exponent out of range is not a failure: 1e400 reads as infinity and 1e-400 as zero. Only
    // text outside the grammar gives nullopt, including text with spaces around the number.
    for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text), c.value) << c.text;
    // NaN is unequal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
}

TEST(ParseIntegers, TakeAnOptionalSignAndDigits) {
    EXPECT_EQ(parse_u64("42"), 42u);
    EXPECT_EQ(parse_u64("+42"), 42u);
    EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615u);
    // One past the largest value is refused rather than wrapped to 0 or clamped.
    EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
    // The unsigned reader refuses the minus sign itself, even where the value would be 0.
    EXPECT_EQ(parse_u64("-0"), std::nullopt);
    EXPECT_EQ(parse_u64("+"), std::nullopt);
    EXPECT_EQ(parse_u64(" 1"), std::nullopt);
    // The magnitude of the minimum is one more than the largest int64, so reading the digits as a
    // positive int64 and negating afterwards would overflow here.
    EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_i64("+-1"), std::nullopt);
    EXPECT_EQ(parse_i64("-"), std::nullopt);
    EXPECT_EQ(parse_i64("1.0"), std::nullopt);
}

TEST(Unicode, TrimsWhiteSpaceAndCountsScalars) {
    EXPECT_EQ(trim("  a b \t\n"), "a b");
    // These spaces take two or three bytes each in UTF-8, so trimming has to work on scalar
    // values, not bytes.
    EXPECT_EQ(trim("\u00A0\u3000x\u2009\u0085"), "x");
    EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
    EXPECT_EQ(trim(" \u2028 "), "");
    EXPECT_EQ(trim("é"), "é");
    // "héllo" is six bytes but five scalar values.
    EXPECT_EQ(count_scalars("héllo"), 5u);
    EXPECT_EQ(count_scalars("\U0001F600!"), 2u);
}

TEST(Unicode, HiddenCharactersAreReplacedWhereverTheyStand) {
    const struct {
        std::string text, with, out;
    } rows[] = {
        {"plain", "_", "plain"},
        {"a\tb\nc", " ", "a b c"},
        {std::string("a\0b", 3), "", "ab"},
        {"\x7f\u0085\u009f", "_", "___"},
        {"a\u202eb", "", "ab"},
        {"\u061c\u200e\u200f\u202a\u202d\u2066\u2069", "", ""},
        // Right-to-left letters and joiners are text, not controls.
        {"\u05d0\u200d\u00a0\u2070", "_", "\u05d0\u200d\u00a0\u2070"},
        {"\U0001F600\u2067!", "\u00b7", "\U0001F600\u00b7!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.out);
        EXPECT_EQ(replace_hidden_characters(row.text, row.with), row.out);
        // A row whose text changes must hold a hidden character. This works because no row
        // replaces a hidden character with itself.
        EXPECT_EQ(holds_hidden_character(row.text), row.text != row.out);
    }
}

TEST(Unicode, LossyDecodingReplacesMaximalSubparts) {
    const struct {
        // Literals are split after some hex escapes because an escape takes in all hex digits that
        // follow: "\x80b" would be read as one escape.
        const char* bytes;
        const char* text;
    } cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "é"},
        {"a\x80"
         "b",
         "a\uFFFDb"},
        {"\xE2\x82", "\uFFFD"},  // truncated three-byte form: one subpart
        {"\xE2\x82"
         "A",
         "\uFFFDA"},
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is never a prefix
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong lead byte
        {"\xF5\x80", "\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        // A cut-off but so far valid sequence becomes one U+FFFD, and a byte that cannot continue
        // it starts afresh. In ED A0 80, A0 may not follow ED, so each of the three bytes is
        // replaced alone; in E2 82 41 the first two give one mark and the "A" survives.
        EXPECT_EQ(from_utf8_lossy(c.bytes), c.text) << c.bytes;
        // Bytes are valid UTF-8 exactly when lossy decoding leaves them unchanged, so the expected
        // answer comes from the row itself.
        EXPECT_EQ(is_utf8(c.bytes), std::string(c.bytes) == c.text) << c.bytes;
    }
}

TEST(Unicode, LowerCaseIsTheDefaultFullMapping) {
    // Each scalar value is mapped without regard to its neighbours, which is why the last sigma of
    // a word gets the ordinary small sigma.
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        {"Box", "box"},
        {"BOX 2", "box 2"},
        {"\u00C9T\u00C9", "\u00E9t\u00E9"},                // É
        {"\u0130stanbul", "i\u0307stanbul"},                 // İ has a full mapping of two
        {"\u03A3\u039F\u03A3", "\u03C3\u03BF\u03C3"},        // no final-sigma context
        {"\u1E9E", "\u00DF"},                                // capital sharp s
        {"\u00DF", "\u00DF"},                                // lower case of ß is itself
        {"\u01C4 \u01C5", "\u01C6 \u01C6"},                  // Ǆ and its title case ǅ
        {"\u212A", "k"},                                      // Kelvin sign
        {"\U00010400", "\U00010428"},                         // Deseret
        {"\U0001F600", "\U0001F600"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
    // The overload for one scalar value returns a string, since one character can become two.
    EXPECT_EQ(lower_case(U'\u0130'), U"i\u0307");
    EXPECT_EQ(lower_case(U'a'), U"a");
}

}  // namespace
}  // namespace tl::text
