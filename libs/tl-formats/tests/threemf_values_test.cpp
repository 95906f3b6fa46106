// The single values of a 3MF: whole numbers, units, colour texts, paint trees, part kinds and
// part names.
#include <string>

#include <gtest/gtest.h>

#include "tl-formats/threemf.hpp"

namespace tl::formats {
namespace {

struct IndexCase {
    std::string text;
    std::optional<std::uint32_t> want;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class ParseIndex : public ::testing::TestWithParam<IndexCase> {};
TEST_P(ParseIndex, Reads) { EXPECT_EQ(parse_index(GetParam().text), GetParam().want); }
// The range ends at 4294967295, the largest 32-bit value; one more is refused rather than wrapped.
// One leading plus is allowed, but no minus, not even for zero. Surrounding white space goes,
// including the Unicode kinds U+00A0 and U+2003, while a blank between digits refuses the text.
INSTANTIATE_TEST_SUITE_P(Table, ParseIndex,
                         ::testing::Values(IndexCase{" 42 ", 42}, IndexCase{"+7", 7}, IndexCase{"-0", std::nullopt},
                                           IndexCase{"+", std::nullopt}, IndexCase{"", std::nullopt},
                                           IndexCase{"4294967295", 4294967295u},
                                           IndexCase{"4294967296", std::nullopt}, IndexCase{"1.0", std::nullopt},
                                           IndexCase{"++1", std::nullopt}, IndexCase{"\u00a012\u2003", 12},
                                           IndexCase{"1 2", std::nullopt}, IndexCase{"0x10", std::nullopt}));

struct UnitCase {
    std::string text;
    std::string_view plural;
    double factor;
};
void PrintTo(const UnitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class UnitScales : public ::testing::TestWithParam<UnitCase> {};
TEST_P(UnitScales, Reads) {
    const auto u = unit_scale(GetParam().text);
    EXPECT_EQ(u.plural, GetParam().plural);
    // Compared exactly, so a factor that went through a rounding step and missed 25.4 or 304.8 by
    // one bit would fail.
    EXPECT_EQ(u.factor, GetParam().factor);
}
// Units are matched in the singular and in lower case after trimming. Other texts, such as `Inch`,
// `inches` or an empty one, count as millimeters with factor 1 instead of raising an error.
INSTANTIATE_TEST_SUITE_P(Table, UnitScales,
                         ::testing::Values(UnitCase{"Inch", "millimeters", 1}, UnitCase{"inches", "millimeters", 1},
                                           UnitCase{" inch\t", "inches", 25.4}, UnitCase{"micron", "microns", 0.001},
                                           UnitCase{"centimeter", "centimeters", 10}, UnitCase{"foot", "feet", 304.8},
                                           UnitCase{"meter", "meters", 1000}, UnitCase{"", "millimeters", 1},
                                           UnitCase{"millimeter", "millimeters", 1}));

struct ColourCase {
    std::string text;
    std::optional<tl::model::Rgb> want;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class HexColours : public ::testing::TestWithParam<ColourCase> {};
TEST_P(HexColours, Reads) { EXPECT_EQ(parse_hex_color(GetParam().text), GetParam().want); }
// Six or eight digits must follow `#`; the last two of eight have to be hex but are then dropped,
// so 80 and FF give the same colour. The case ending in U+00E9 is 7 bytes long in UTF-8, just like
// a six-digit colour, so a length check alone would let it in.
INSTANTIATE_TEST_SUITE_P(
    Table, HexColours,
    ::testing::Values(ColourCase{" #aBcDeF\n", tl::model::Rgb{0xAB, 0xCD, 0xEF}},
                      ColourCase{"#00FF00FF", tl::model::Rgb{0, 255, 0}}, ColourCase{"#00FF0080", tl::model::Rgb{0, 255, 0}},
                      ColourCase{"#00FF00FG", std::nullopt}, ColourCase{"00FF00", std::nullopt},
                      ColourCase{"#00FF0", std::nullopt}, ColourCase{"#00FF00F", std::nullopt},
                      ColourCase{"#00FF\u00e9", std::nullopt}, ColourCase{"#FF0000\u00a0", tl::model::Rgb{255, 0, 0}},
                      ColourCase{"", std::nullopt}));

struct PaintCase {
    std::string name;
    std::string text;
    PaintVariant variant;
    // Empty means the text can't be decoded; 0 is a valid answer and means unpainted.
    std::optional<std::uint32_t> want;
};
void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }
class PaintStates : public ::testing::TestWithParam<PaintCase> {};
TEST_P(PaintStates, Decode) { EXPECT_EQ(decode_paint_state(GetParam().text, GetParam().variant), GetParam().want); }

constexpr auto mmu = PaintVariant::mmu_segmentation;
constexpr auto prusa = PaintVariant::paint_color;
// paint_color: "C" then n F digits then a final digit d, read from the end: 3 + 15 n + d.
std::string prusa_long(std::size_t fs, char last) { return std::string(1, last) + std::string(fs, 'F') + "C"; }
// A tree is read from its last digit. The low two bits of a digit count its splits and the high
// two hold a leaf's state: `4` is 0100, a leaf of state 1, and `1` is a split into two. State 3
// means that more digits follow: `DC` gives 3 + 13 = 16, and `0FC` gives 3 + 15 + 0 = 18. The
// state with the largest share wins: in `48883` state 2 has three quarters. The overflow cases
// come to 65508, 65528 and, refused, 65538, on either side of 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, PaintStates,
    ::testing::Values(
        PaintCase{"leaf_high_1", "4", mmu, 1}, PaintCase{"leaf_high_2", "8", mmu, 2},
        PaintCase{"leaf_unpainted", "0", mmu, 0}, PaintCase{"mmu_continued_3", "0C", mmu, 3},
        PaintCase{"mmu_continued_16", "DC", mmu, 16}, PaintCase{"prusa_0C", "0C", prusa, 3},
        PaintCase{"mmu_0FC", "0FC", mmu, 18}, PaintCase{"prusa_0FC", "0FC", prusa, 18},
        PaintCase{"prusa_two_F", "1FFC", prusa, 34},
        // 14 is followed by the low digit, then the high one.
        PaintCase{"mmu_escape_two_digits", "21EC", mmu, 17 + 1 + 16 * 2},
        PaintCase{"mmu_escape_missing_digit", "1EC", mmu, std::nullopt},
        PaintCase{"split_without_children", "1", mmu, std::nullopt},
        // Split 1: the last child pushed is read first; halves of 1 and 2 tie, the smaller wins.
        PaintCase{"halves_tie", "841", mmu, 1}, PaintCase{"halves_tie_reversed", "481", mmu, 1},
        // Split 2 gives 0.25, 0.25, 0.5; the half goes to the first digit read.
        PaintCase{"half_beats_quarters", "4802", mmu, 0},
        PaintCase{"quarters_split_3", "48883", mmu, 2},
        PaintCase{"split_3_with_high", "7", mmu, std::nullopt},
        PaintCase{"high_3_split", "D", mmu, std::nullopt},
        PaintCase{"not_hex_before_tree", "G4", mmu, 1},  // characters before the tree are ignored
        PaintCase{"not_hex_inside", "G1", mmu, std::nullopt}, PaintCase{"empty", "", mmu, std::nullopt},
        PaintCase{"lower_case_hex", "0c", mmu, 3},
        PaintCase{"prusa_near_overflow", prusa_long(4367, '0'), prusa, 3 + 15 * 4367},
        PaintCase{"prusa_at_overflow_edge", prusa_long(4368, '5'), prusa, 3 + 15 * 4368 + 5},
        PaintCase{"prusa_overflow", prusa_long(4369, '0'), prusa, std::nullopt},
        PaintCase{"prusa_runs_out", prusa_long(3, 'F').substr(1), prusa, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PaintStates, DeepTreeNeedsNoRecursion) {
    // A chain of a million splits, each with one leaf of 1 and the rest split again.
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += "4";
    text += "4";
    // Read from the end, the million splits come first, each leaving one child to wait, so a
    // million are pending before the first leaf; a recursive decoder would need that many stack
    // frames. A tree of n two-way splits has n + 1 leaves, hence the single `4` added after the
    // loop.
    std::string tree = text + std::string(1'000'000, '1');
    EXPECT_EQ(decode_paint_state(tree, mmu), 1u);
}

struct KindCase {
    std::string text;
    PartKind want;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class PartKinds : public ::testing::TestWithParam<KindCase> {};
TEST_P(PartKinds, Classify) { EXPECT_EQ(part_kind(GetParam().text), GetParam().want); }
// The text is trimmed but its case counts, so `Negative_Part` is no match. An unknown or empty
// kind falls back to an ordinary part rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Table, PartKinds,
    ::testing::Values(KindCase{"negative_part", PartKind::negative}, KindCase{" NegativeVolume ", PartKind::negative},
                      KindCase{"modifier_part", PartKind::modifier}, KindCase{"ParameterModifier", PartKind::modifier},
                      KindCase{"support_blocker", PartKind::support}, KindCase{"support_enforcer", PartKind::support},
                      KindCase{"SupportBlocker", PartKind::support}, KindCase{"SupportEnforcer", PartKind::support},
                      KindCase{"normal_part", PartKind::part}, KindCase{"", PartKind::part},
                      KindCase{"Negative_Part", PartKind::part}));

struct NameCase {
    std::string text;
    std::string want;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class PartNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(PartNames, Normalise) { EXPECT_EQ(normalize_part_name(GetParam().text), GetParam().want); }
// The order of the steps shows here. Leading slashes go before percent-decoding, so `%2F3D/x`
// keeps the slash it decodes to. Decoding yields bytes and lower-casing follows: C3 89 is the
// UTF-8 form of U+00C9 and ends as U+00E9, while FF, which is not valid UTF-8, ends as U+FFFD. A
// broken escape such as `%zz` stays as text. Lower-casing can turn one character into two: U+0130
// becomes i and U+0307.
INSTANTIATE_TEST_SUITE_P(
    Table, PartNames,
    ::testing::Values(NameCase{"/3D/My%20Part.model", "3d/my part.model"},
                      NameCase{" \\3d\\my part.MODEL ", "3d/my part.model"}, NameCase{"//a", "a"},
                      NameCase{"%zz%4", "%zz%4"}, NameCase{"%41%c3%89", "a\u00e9"},
                      NameCase{"%ff", "\ufffd"}, NameCase{"3D/\u00c4\u0130.model", "3d/\u00e4i\u0307.model"},
                      NameCase{"%2F3D/x", "/3d/x"}));

}  // namespace
}  // namespace tl::formats
