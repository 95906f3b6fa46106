// The mix options' reply records, the readers of spools and mix parts, and the per-colour work.
#include "bambu/mix_options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tl-base/json.hpp"

namespace quillmere::bambu {
namespace {

namespace fb = tl::formats::bambu;

// GoogleTest finds the friend PrintTo by argument-dependent lookup, so a failing case is shown by
// its distance instead of a dump of the struct's bytes.
struct DeltaCase {
    double distance;
    double expected;
    friend void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.distance; }
};

class DeltaE : public ::testing::TestWithParam<DeltaCase> {};

// The comparison is exact, so the rounded value must be the very double that the one-decimal
// literal gives. 2.25 has an exact binary form and is a true tie: rounding half to even would give
// 2.2, while 2.3 is required here. 2.249 stays below the tie and gives 2.2.
TEST_P(DeltaE, IsRoundedToOneDecimalHalfAwayFromZero) {
    Mix mix;
    mix.distance = GetParam().distance;
    EXPECT_EQ(MixOption::from_mix(mix).deltaE, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaE,
                         ::testing::Values(DeltaCase{2.25, 2.3}, DeltaCase{2.249, 2.2},
                                           DeltaCase{0.05, 0.1}, DeltaCase{0, 0}, DeltaCase{100.0000039, 100}));

// The whole text is compared, which fixes the key order as well as the values. An absent spool
// index or spools mix is written as null instead of being left out, the bytes {0, 160, 228} become
// "#00A0E4", and the distance 1.26 appears as 1.3.
TEST(MixOption, WritesItsKeysInOrder) {
    Mix mix;
    mix.parts = {{std::nullopt, "C", {0, 160, 228}}, {3u, "", {255, 255, 255}}};
    mix.ratios = {30, 70};
    mix.distance = 1.26;
    mix.accuracy = fb::MixAccuracy::Interpolated;
    mix.rgb = {0xAB, 0xCD, 0xEF};
    ColorMixOptions options{"#ABCDEF", MixOption::from_mix(mix), std::nullopt};
    EXPECT_EQ(to_json_mix_options(std::vector{options}),
              R"([{"color":"#ABCDEF","kit":{"components":[{"key":"C","color":"#00A0E4","spool":null},)"
              R"({"key":"","color":"#FFFFFF","spool":3}],"ratios":[30,70],"predicted":"#ABCDEF",)"
              R"("deltaE":1.3,"accuracy":"interpolated"},"spools":null}])");
}

struct PartCase {
    std::string json;
    std::string expected;  // "index N", "key K" or the failure
    friend void PrintTo(const PartCase& c, std::ostream* os) { *os << c.json; }
};

class MixPartReader : public ::testing::TestWithParam<PartCase> {};

// Both alternatives and the failure are folded into one string, so a single table covers all
// outcomes. The JSON type decides, not the content: 3 is an index but "3" in quotes is a key. A
// number counts as an index only when it is written as a non-negative integer, so 3.0 is refused
// just like 2.5.
TEST_P(MixPartReader, TriesTheIndexFirst) {
    auto value = tl::json::parse(GetParam().json);
    ASSERT_TRUE(value);
    auto part = read_mix_part(*value);
    std::string got = !part ? part.error()
                      : std::holds_alternative<std::size_t>(*part)
                          ? "index " + std::to_string(std::get<std::size_t>(*part))
                          : "key " + std::get<std::string>(*part);
    EXPECT_EQ(got, GetParam().expected);
}

// The rejected cases share this one text, because the reader reports that neither alternative
// fitted and not why each of them failed.
const std::string untagged = "data did not match any variant of untagged enum MixPart";
INSTANTIATE_TEST_SUITE_P(Cases, MixPartReader,
                         ::testing::Values(PartCase{"3", "index 3"}, PartCase{"0", "index 0"},
                                           PartCase{R"("C")", "key C"}, PartCase{R"("3")", "key 3"},
                                           PartCase{"-1", untagged}, PartCase{"2.5", untagged},
                                           PartCase{"3.0", untagged}, PartCase{"null", untagged},
                                           PartCase{"[3]", untagged}));

struct SpoolCase {
    std::string json;
    std::string expected;  // "color|material" per spool, or the failure
    friend void PrintTo(const SpoolCase& c, std::ostream* os) { *os << c.json; }
};

class SpoolReader : public ::testing::TestWithParam<SpoolCase> {};

// Each spool adds "color|material;", so an empty list and a JSON null both come out as an empty
// string, which shows that null is read as no spools. A failure replaces the whole string.
TEST_P(SpoolReader, ReadsObjectsAndArrays) {
    auto value = tl::json::parse(GetParam().json);
    ASSERT_TRUE(value);
    auto spools = read_spool_requests(*value);
    std::string got;
    if (!spools) got = spools.error();
    else
        for (const auto& s : *spools) got += s.color + "|" + s.material + ";";
    EXPECT_EQ(got, GetParam().expected);
}

// A spool may be an object or a positional array. The material may be absent in both forms and
// then reads as empty, so ["a"] gives "a|;". The colour is required, unknown keys such as "extra"
// are ignored, and an array of three elements is refused instead of being cut to two.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoolReader,
    ::testing::Values(
        SpoolCase{"null", ""}, SpoolCase{"[]", ""},
        SpoolCase{R"([{"color":"#FFF","material":"PLA","extra":1},["a"],["b","PETG"]])",
                  "#FFF|PLA;a|;b|PETG;"},
        SpoolCase{R"([{"material":"PLA"}])", "missing field `color`"},
        SpoolCase{R"([{"color":"a","color":"b"}])", "duplicate field `color`"},
        SpoolCase{R"([{"color":1}])", "invalid type: integer `1`, expected a string"},
        SpoolCase{R"([[]])", "invalid length 0, expected struct SpoolRequest with 2 elements"},
        SpoolCase{R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
        SpoolCase{R"(["#FFFFFF"])", "invalid type: string \"#FFFFFF\", expected struct SpoolRequest"}));

TEST(SpoolColors, AreTrimmedAndTheFirstBadOneIsQuotedAsReceived) {
    std::vector<SpoolRequest> spools{{" #1a2b3c\t", " PLA "}, {"1A2B3C", ""}, {"x", ""}};
    // Only the first spool is passed here, since it is the one of the three that parses; the full
    // list further down must fail.
    auto parsed = parse_spool_colors(std::span(spools).first(1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0].rgb, (tl::model::Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ((*parsed)[0].material, "PLA");
    // Parsing stops at the second spool, which lacks the '#', so the message names it and not the
    // later "x".
    EXPECT_EQ(parse_spool_colors(spools).error(), "“1A2B3C” isn't a #RRGGBB color.");
    EXPECT_EQ(read_mix_color(" #1a2b3c ").value(), (tl::model::Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(read_mix_color("#1a2b3c4").error(), "“#1a2b3c4” isn't a #RRGGBB color.");
}

// Empty inputs for both mixes still count as success: the result carries the colour, trimmed and
// upper-cased, with neither kit nor spools set.
TEST(MixOptionsForColor, WritesTheColourInUpperCaseAndLeavesMissingMixesNull) {
    auto options = mix_options_for_color({}, {}, " #abcdef ");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->color, "#ABCDEF");
    EXPECT_FALSE(options->kit);
    EXPECT_FALSE(options->spools);
}

}  // namespace
}  // namespace quillmere::bambu
