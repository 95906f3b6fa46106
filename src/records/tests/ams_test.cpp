// The AMS records: strict reading, the tray and layout checks, the label cleaning, the writers
// and the spool requests.
#include <gtest/gtest.h>

#include "records/arguments.hpp"
#include "records/settings.hpp"
#include "support.hpp"

namespace quillmere::records {
namespace {

using testing::parse;

// One row serves both outcomes: the first fields go in, the expected ones must come out, and a
// non-empty sentence turns the row into a refusal whose expected fields are not looked at. Most
// texts are owned strings because some rows build theirs at run time.
struct TrayCheckCase {
    std::string_view name;
    std::string color;
    // In a row {} means no value and "" means a value without text. Both must come out as none, so
    // the type has to keep them apart.
    std::optional<std::string> material;
    std::optional<std::string> filament_name;
    // The checked tray's fields, or the sentence.
    std::string expected_color;
    std::optional<std::string> expected_material;
    std::optional<std::string> expected_name;
    std::string_view sentence;
};
void PrintTo(const TrayCheckCase& row, std::ostream* os) {
    *os << row.name;
}

class TrayCheck : public ::testing::TestWithParam<TrayCheckCase> {};

TEST_P(TrayCheck, NormalisesOrRefuses) {
    const auto& c = GetParam();
    const auto checked = Tray::check(Tray{c.color, c.material, c.filament_name});
    if (!c.sentence.empty()) {
        // The streamed text is evaluated only when the assertion fails, which is just when there
        // is a tray to read.
        ASSERT_FALSE(checked) << checked->color;
        EXPECT_EQ(checked.error(), c.sentence);
        // Going on would read the fields of a tray that doesn't exist.
        return;
    }
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->color, c.expected_color);
    EXPECT_EQ(checked->material, c.expected_material);
    EXPECT_EQ(checked->name, c.expected_name);
}

const std::string twenty_one_wide = "\xc3\xa9" + std::string(20, 'a');  // 21 characters, 22 bytes
// Before cleaning there are 29 characters, since the ten blanks count. Cleaning leaves 10 + 1 + 1
// + 7 + 1 = 20 characters in 22 bytes, so the row passes only if the blanks are joined before the
// length is taken and if characters are counted, not bytes.
const std::string twenty_wide = std::string(10, 'a') + std::string(10, ' ') + "\xc3\xa9" +
                                std::string(7, 'b') + "\xc3\xa9";  // 20 characters after cleaning

// A colour is trimmed, loses its leading hashes and must then be six hexadecimal digits; it comes
// out in upper case behind one hash. #12345 has only five digits left. The three two-byte letters
// have the right length in bytes, so they must fail on their digits. The sentence quotes the input
// as it came, blanks included.
INSTANTIATE_TEST_SUITE_P(
    Colours, TrayCheck,
    ::testing::Values(
        TrayCheckCase{"lower case without hash", "1a2b3c", {}, {}, "#1A2B3C", {}, {}, ""},
        TrayCheckCase{"one hash", "#1a2b3c", {}, {}, "#1A2B3C", {}, {}, ""},
        TrayCheckCase{"two hashes", "##1a2b3c", {}, {}, "#1A2B3C", {}, {}, ""},
        TrayCheckCase{"blanks around", "  #1a2b3c\t", {}, {}, "#1A2B3C", {}, {}, ""},
        TrayCheckCase{
            "five digits", "#12345", {}, {}, "", {}, {}, "`#12345` is not a color like #1A2B3C."},
        TrayCheckCase{"seven digits",
                      "1234567",
                      {},
                      {},
                      "",
                      {},
                      {},
                      "`1234567` is not a color like #1A2B3C."},
        TrayCheckCase{"letters beyond F",
                      "GGHHII",
                      {},
                      {},
                      "",
                      {},
                      {},
                      "`GGHHII` is not a color like #1A2B3C."},
        TrayCheckCase{"blanks only, shown untrimmed",
                      "   ",
                      {},
                      {},
                      "",
                      {},
                      {},
                      "`   ` is not a color like #1A2B3C."},
        TrayCheckCase{"six bytes of three letters",
                      "\xc3\xa9\xc3\xa9\xc3\xa9",
                      {},
                      {},
                      "",
                      {},
                      {},
                      "`\xc3\xa9\xc3\xa9\xc3\xa9` is not a color like #1A2B3C."}));

// Blanks are trimmed and each inner run is joined to one, Unicode blanks included, before the
// length is judged; a label that is then empty counts as none. The colour is checked first, so a
// tray with two bad fields reports the colour. The PETG literal is split before CF because C and F
// are hexadecimal digits and would otherwise be taken into the \xa0 escape.
INSTANTIATE_TEST_SUITE_P(
    Labels, TrayCheck,
    ::testing::Values(
        TrayCheckCase{"material words joined by one blank",
                      "#000000",
                      "  PLA \t  Basic  ",
                      {},
                      "#000000",
                      "PLA Basic",
                      {},
                      ""},
        TrayCheckCase{"empty material is none", "#000000", "", {}, "#000000", {}, {}, ""},
        TrayCheckCase{"blank material is none", "#000000", " \n ", {}, "#000000", {}, {}, ""},
        TrayCheckCase{"material of 21 characters",
                      "#000000",
                      twenty_one_wide,
                      {},
                      "",
                      {},
                      {},
                      "A material can have at most 20 characters."},
        TrayCheckCase{"material of 20 characters in more bytes",
                      "#000000",
                      twenty_wide,
                      {},
                      "#000000",
                      std::string(10, 'a') + " \xc3\xa9" + std::string(7, 'b') + "\xc3\xa9",
                      {},
                      ""},
        TrayCheckCase{"name of 40 characters",
                      "#000000",
                      {},
                      std::string(40, 'n'),
                      "#000000",
                      {},
                      std::string(40, 'n'),
                      ""},
        TrayCheckCase{"name of 41 characters",
                      "#000000",
                      {},
                      std::string(41, 'n'),
                      "",
                      {},
                      {},
                      "A filament name can have at most 40 characters."},
        TrayCheckCase{"colour fails before material",
                      "zz",
                      twenty_one_wide,
                      {},
                      "",
                      {},
                      {},
                      "`zz` is not a color like #1A2B3C."},
        TrayCheckCase{"unicode blanks between words",
                      "#000000",
                      "PETG\xe2\x80\x83\xc2\xa0"
                      "CF",
                      {},
                      "#000000",
                      "PETG CF",
                      {},
                      ""}));

TEST(CleanLabel, NoValueIsNone) {
    const auto cleaned = clean_label(std::nullopt, "A material", 20);
    // The result has two layers: the outer one says whether the label is acceptable, the inner one
    // whether there is a label. No value must pass the first and be empty in the second.
    ASSERT_TRUE(cleaned);
    EXPECT_FALSE(cleaned->has_value());
}

struct AmsReadCase {
    std::string_view name;
    std::string_view json;
    std::string_view message;  // empty: reads
    std::string_view written;  // what the read layout is written as, when it reads
};
void PrintTo(const AmsReadCase& row, std::ostream* os) {
    *os << row.name;
}

class AmsRead : public ::testing::TestWithParam<AmsReadCase> {};

// A layout that reads is compared through to_json, so a row also fails when the writer differs,
// not only the reader.
TEST_P(AmsRead, ReadsStrictly) {
    const auto& c = GetParam();
    const auto ams = Ams::from_value(parse(c.json));
    if (!c.message.empty()) {
        // Inside this namespace, testing is the project's own helper namespace; GoogleTest's has
        // to be written with a leading ::.
        EXPECT_EQ(testing::failure(ams), c.message);
        return;
    }
    ASSERT_TRUE(ams) << ams.error();
    EXPECT_EQ(ams->to_json(), c.written);
}

// One unit of four empty trays: what a missing unit list reads as, and what the check makes of an
// empty one.
constexpr std::string_view four_empty = R"({"units":[[null,null,null,null]],"external":null})";

// Reading judges only the shape. A missing units key gives the default unit, an explicit [] stays
// empty, and " ab " passes as a colour because its content is left to Ams::check. In the array
// form the position names the field, so ["2","PLA"] is a colour and a material, and the name may
// be missing. A tray's name may be null, its colour may not. A repeated key takes the last value,
// whereas an unknown key is refused with the known ones listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmsRead,
    ::testing::Values(
        AmsReadCase{"empty object", "{}", "", four_empty},
        AmsReadCase{"empty unit list stays empty", R"({"units":[]})", "",
                    R"({"units":[],"external":null})"},
        AmsReadCase{"spool in the second slot only", R"({"units":[[null,{"color":"#112233"}]]})",
                    "", R"({"units":[[null,{"color":"#112233"}]],"external":null})"},
        AmsReadCase{"values kept as given",
                    R"({"units":[],"external":{"color":" ab ","material":"","name":null}})", "",
                    R"({"units":[],"external":{"color":" ab ","material":""}})"},
        AmsReadCase{"array form", R"([[[{"color":"1"}]],["2","PLA"]])", "",
                    R"({"units":[[{"color":"1"}]],"external":{"color":"2","material":"PLA"}})"},
        AmsReadCase{"repeated key keeps the last value", R"({"units":[[null]],"units":[]})", "",
                    R"({"units":[],"external":null})"},
        AmsReadCase{"extra key", R"({"units":[],"slots":1})",
                    "unknown field `slots`, expected `units` or `external`", ""},
        AmsReadCase{"units not an array", R"({"units":{}})",
                    "invalid type: map, expected a sequence", ""},
        AmsReadCase{"unit not an array", R"({"units":[5]})",
                    "invalid type: integer `5`, expected a sequence", ""},
        AmsReadCase{"tray a string", R"({"units":[["#fff"]]})",
                    "invalid type: string \"#fff\", expected struct Tray", ""},
        AmsReadCase{"layout a string", R"("x")", "invalid type: string \"x\", expected struct Ams",
                    ""},
        AmsReadCase{"third element", R"([[],null,1])",
                    "invalid length 3, expected fewer elements in array", ""},
        AmsReadCase{"tray extra key", R"({"external":{"color":"#fff","brand":"x"}})",
                    "unknown field `brand`, expected one of `color`, `material`, `name`", ""},
        AmsReadCase{"tray without colour", R"({"external":{"material":"PLA"}})",
                    "missing field `color`", ""},
        AmsReadCase{"tray colour null", R"({"external":{"color":null}})",
                    "invalid type: null, expected a string", ""},
        AmsReadCase{"empty tray array", R"({"external":[]})",
                    "invalid length 0, expected struct Tray with 3 elements", ""},
        AmsReadCase{"fourth tray element", R"({"external":["#fff",null,null,1]})",
                    "invalid length 4, expected fewer elements in array", ""},
        AmsReadCase{"tray material a number", R"({"external":{"color":"#fff","material":3}})",
                    "invalid type: integer `3`, expected a string", ""}));

// A tray field without a value is left out, unlike the layout's external tray, which is written as
// null when there is none.
TEST(TrayWrite, WithoutMaterialOrNameIsColourAlone) {
    std::string out;
    Tray{"#ABCDEF", {}, {}}.write(out);
    EXPECT_EQ(out, R"({"color":"#ABCDEF"})");
    out.clear();
    Tray{"#ABCDEF", "PLA", "Basic \"Red\""}.write(out);
    EXPECT_EQ(out, R"({"color":"#ABCDEF","material":"PLA","name":"Basic \"Red\""})");
}

struct AmsCheckCase {
    std::string_view name;
    std::string_view json;
    std::string_view result;  // the checked layout written, or the sentence
};
void PrintTo(const AmsCheckCase& row, std::ostream* os) {
    *os << row.name;
}

class AmsCheck : public ::testing::TestWithParam<AmsCheckCase> {};

TEST_P(AmsCheck, PadsOrRefuses) {
    const auto& c = GetParam();
    const auto ams = Ams::from_value(parse(c.json));
    // These rows all have to read, so that a sentence in the result can only come from the check.
    ASSERT_TRUE(ams) << ams.error();
    const auto checked = Ams::check(*ams);
    // Both outcomes are text, so one comparison covers them, and a layout that passes where a
    // sentence was expected shows up as its JSON.
    EXPECT_EQ(checked ? checked->to_json() : checked.error(), c.result);
}

// A layout holds at most four units of at most four trays, and a shorter unit is filled up: two
// trays become two trays and two nulls. An empty list becomes one empty unit. The five units are
// refused although each is empty, so their number alone counts. A refused tray is reported in its
// own words; the external name here has 41 digits, one over its limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AmsCheck,
    ::testing::Values(
        AmsCheckCase{"five units", R"({"units":[[],[],[],[],[]]})", "Use at most 4 AMS units."},
        AmsCheckCase{"unit of five", R"({"units":[[null,null,null,null,null]]})",
                     "An AMS unit has 4 trays."},
        AmsCheckCase{
            "two trays padded", R"({"units":[[{"color":"1a2b3c"},{"color":"#000000"}]]})",
            R"({"units":[[{"color":"#1A2B3C"},{"color":"#000000"},null,null]],"external":null})"},
        AmsCheckCase{"no units", R"({"units":[]})", four_empty},
        AmsCheckCase{
            "four full units", R"({"units":[[],[],[],[]]})",
            R"({"units":[[null,null,null,null],[null,null,null,null],[null,null,null,null],[null,null,null,null]],"external":null})"},
        AmsCheckCase{"bad tray", R"({"units":[[null,{"color":"red"}]]})",
                     "`red` is not a color like #1A2B3C."},
        AmsCheckCase{
            "bad external",
            R"({"external":{"color":"#000000","name":"12345678901234567890123456789012345678901"}})",
            "A filament name can have at most 40 characters."},
        AmsCheckCase{
            "external checked", R"({"external":{"color":" ##abcdef ","material":" PLA  CF "}})",
            R"({"units":[[null,null,null,null]],"external":{"color":"#ABCDEF","material":"PLA CF"}})"}));

// Only the colour is required: a missing material becomes empty text, in the array form too. The
// unknown key name is passed over, whereas a tray refuses keys it doesn't know. A colour such as
// #1 is kept, since reading doesn't judge it.
TEST(Spools, ObjectsAndArrays) {
    const auto spools = spools_from_value(parse(
        R"([{"color":"#fff","name":"x"},{"color":"#000","material":"PETG"},["#123"],["#1","PLA"]])"));
    ASSERT_TRUE(spools) << spools.error();
    EXPECT_EQ(*spools, (std::vector<SpoolRequest>{
                           {"#fff", ""}, {"#000", "PETG"}, {"#123", ""}, {"#1", "PLA"}}));
}

// Leaving the material out is allowed, but giving it as null is not. An array needs at least the
// colour and holds at most two elements; the message for an empty one names the full length of 2.
TEST(Spools, Refusals) {
    const testing::Refusal rows[] = {
        {"without colour", R"([{"material":"PLA"}])", "missing field `color`"},
        {"material null", R"([{"color":"#1","material":null}])",
         "invalid type: null, expected a string"},
        {"not a record", R"([5])", "invalid type: integer `5`, expected struct SpoolRequest"},
        {"empty array", R"([[]])",
         "invalid length 0, expected struct SpoolRequest with 2 elements"},
        {"third element", R"([["#1","PLA",1]])",
         "invalid length 3, expected fewer elements in array"},
        {"not a list", R"({})", "invalid type: map, expected a sequence"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(testing::failure(spools_from_value(parse(row.json))), row.message) << row.name;
    }
}

}  // namespace
}  // namespace quillmere::records
