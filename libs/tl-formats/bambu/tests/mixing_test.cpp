/*
 * Checks how recipe and colour-code JSON is read, how a kit's colours are drawn from the recipes,
 * and how mix components and material names are compared. Parser cases pass text straight to
 * parse_mixing_recipes(), while the loading tests open a FixtureTree whose files a test can leave
 * out or overwrite. Unusable recipe entries are dropped one by one, and reading fails as a whole
 * only when the JSON is broken or no entry is left. Colour codes are more lenient: a missing or
 * malformed file just gives an empty list.
 */
#include "tl-formats/bambu/mixing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "tl-formats/bambu/color_codes.hpp"

namespace tl::formats::bambu {
namespace {

using testing::FixtureTree;
using testing::write_file;

// Components and ratios are raw JSON text, so a case can pass malformed values. The extra text
// goes in after the last field and must therefore start with a comma.
std::string entry(std::string components, std::string ratios, std::string extra = "") {
    return R"({"material":"PLA Palette","mode":"CMYKW","source":"measured","components":)" +
           components + R"(,"ratios":)" + ratios + R"(,"measured_rgb":"#808080")" + extra + "}";
}
const std::string two = R"([{"key":"C","rgb":"#00A0E4"},{"key":"W","rgb":"#FFFFFF"}])";

struct ReaderCase {
    std::string name;
    std::string text;
    // A count and an error message share one text field, so a single comparison covers success and
    // failure.
    std::string expected;  // the recipe count, or the failure
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

class RecipeReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecipeReader, KeepsTheGoodEntries) {
    const auto& c = GetParam();
    auto table = parse_mixing_recipes(c.text);
    EXPECT_EQ(table ? std::to_string(table->recipes.size()) : table.error(), c.expected);
}

// The same message serves a file without entries and one whose entries were all rejected.
const std::string empty = "Bambu Studio's color mixing recipes are empty.";
// A ratio that is not an unsigned 32-bit integer is dropped by itself, and the entry then fails
// because it has fewer ratios than components. Of the three entries in the huge-ratio case only
// the last stays: 4294967296 is 2^32, one too many, while 4294967295 still fits. "#12345" is six
// characters counting the #; a colour needs seven, or nine with alpha. A missing or non-text key
// does not reject an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecipeReader,
    ::testing::Values(
        ReaderCase{"a top-level array", "[]", empty},
        ReaderCase{"entries an object", R"({"entries":{}})", empty},
        ReaderCase{"no entries", "{}", empty},
        ReaderCase{"broken JSON", R"({"entries":[)",
                   "Bambu Studio's color mixing recipes are damaged: EOF while parsing a list at "
                   "line 1 column 12"},
        ReaderCase{"one good entry", R"({"entries":[)" + entry(two, "[50,50]") + "]}", "1"},
        ReaderCase{"one component is skipped",
                   R"({"entries":[)" + entry(R"([{"key":"C","rgb":"#00A0E4"}])", "[50]") + "," +
                       entry(two, "[1,2]") + "]}",
                   "1"},
        ReaderCase{"a float ratio is dropped and fails the count",
                   R"({"entries":[)" + entry(two, "[50,50.0]") + "]}", empty},
        ReaderCase{"a negative or huge ratio is dropped",
                   R"({"entries":[)" + entry(two, "[50,-1]") + "," + entry(two, "[50,4294967296]") +
                       "," + entry(two, "[0,4294967295]") + "]}",
                   "1"},
        ReaderCase{"a six-character colour rejects the entry",
                   R"({"entries":[)" +
                       entry(R"([{"key":"C","rgb":"#12345"},{"key":"W","rgb":"#FFFFFF"}])",
                             "[50,50]") +
                       "]}",
                   empty},
        ReaderCase{"no measured colour",
                   R"({"entries":[{"components":)" + two + R"(,"ratios":[1,1]}]})", empty},
        ReaderCase{"a missing key is the empty key",
                   R"({"entries":[)" +
                       entry(R"([{"rgb":"#00A0E4"},{"key":7,"rgb":"#FFFFFF"}])", "[50,50]") + "]}",
                   "1"}),
    [](const auto& info) {
        std::string name;
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique, so two case names may not differ in punctuation alone. The cast is needed
        // because std::isalnum is undefined for negative char values.
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(RecipeReader, ColourTextsModesSourcesAndLab) {
    // The three entries differ in mode, source and Lab, so each fallback can be checked on its
    // own.
    std::string text = R"({"entries":[)" +
                       entry(R"([{"key":"A","rgb":"#A1b2C3"},{"key":"B","rgb":"#a1b2c3ff"}])",
                             "[60,40]", R"(,"measured_lab":[50,0,0,7])") +
                       "," +
                       R"({"material":7,"mode":"cmykw","source":"estimated","components":)" + two +
                       R"(,"ratios":[1,3],"measured_rgb":"#FF0000"})" + "," +
                       R"({"mode":"RGBY","source":"interpolated","components":)" + two +
                       R"(,"ratios":[3,1],"measured_rgb":"#00FF00","measured_lab":[1,2]})" + "]}";
    auto table = parse_mixing_recipes(text);
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->recipes.size(), 3u);
    const auto& first = table->recipes[0];
    EXPECT_EQ(first.colors[0], (Rgb{0xA1, 0xB2, 0xC3}));
    // Hex digits are read in either case and the alpha pair is dropped, so both components end up
    // the same colour.
    EXPECT_EQ(first.colors[1], (Rgb{0xA1, 0xB2, 0xC3}));
    // The fourth number of measured_lab is ignored, whereas a list that is too short is discarded
    // as a whole.
    EXPECT_EQ(first.lab, (Lab{50, 0, 0}));
    EXPECT_EQ(first.mode, MixMode::Cmykw);
    EXPECT_FALSE(first.interpolated);
    const auto& second = table->recipes[1];
    EXPECT_EQ(second.mode, MixMode::Cmyw);  // lower case is not CMYKW
    // A material that is not text, here the number 7, reads as empty and does not reject the
    // entry.
    EXPECT_EQ(second.material, "");
    // Without measured_lab the value is worked out from the measured colour.
    EXPECT_EQ(second.lab, rgb_to_lab({255, 0, 0}));
    const auto& third = table->recipes[2];
    EXPECT_EQ(third.mode, MixMode::Rybw);
    EXPECT_TRUE(third.interpolated);
    EXPECT_EQ(third.lab, rgb_to_lab({0, 255, 0}));  // two numbers are not a Lab value

    // The estimated recipe serves no sample; the others are keyed by their sorted colours.
    ASSERT_EQ(table->samples.size(), 2u);
    auto same = table->samples.at({Rgb{0xA1, 0xB2, 0xC3}, Rgb{0xA1, 0xB2, 0xC3}});
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].ratios, (std::vector<std::uint32_t>{40, 60}));  // ties go by ratio
    // Two entries use these colours, but only the interpolated one counts: the estimated 1:3 is
    // left out.
    auto cw = table->samples.at({Rgb{0x00, 0xA0, 0xE4}, Rgb{0xFF, 0xFF, 0xFF}});
    ASSERT_EQ(cw.size(), 1u);
    // Samples keep the ratios as the file gives them; 3:1 is not scaled to 75:25 here.
    EXPECT_EQ(cw[0].ratios, (std::vector<std::uint32_t>{3, 1}));
}

TEST(SortMixComponents, SortsByChannelsThenRatioUpToTheShorterList) {
    // There are four colours but three ratios, so the last colour is dropped before sorting. The
    // two equal blues have ratios 9 and 3 and come out as 3, 9.
    std::vector<Rgb> colors{{255, 0, 0}, {0, 0, 255}, {0, 0, 255}, {1, 1, 1}};
    std::vector<std::uint32_t> ratios{1, 9, 3};
    auto [c, r] = sort_mix_components(colors, ratios);
    EXPECT_EQ(c, (std::vector<Rgb>{{0, 0, 255}, {0, 0, 255}, {255, 0, 0}}));
    EXPECT_EQ(r, (std::vector<std::uint32_t>{3, 9, 1}));
}

TEST(NamesMatch, EqualOrOneIsTheOtherBasic) {
    EXPECT_TRUE(names_match("PLA Palette", "PLA Palette"));
    EXPECT_TRUE(names_match("PLA", "PLA Basic"));
    EXPECT_TRUE(names_match("PLA Basic", "PLA"));
    // Only one " Basic" may separate the two names, and the comparison is case-sensitive.
    EXPECT_FALSE(names_match("PLA Basic Basic", "PLA"));
    EXPECT_FALSE(names_match("PETG", "PLA Basic"));
    EXPECT_FALSE(names_match("pla", "PLA"));
}

TEST(KitColors, TheFirstColourOfEachKeyInFileOrder) {
    FixtureTree tree;
    auto recipes = load_mixing_recipes(tree.open());
    ASSERT_TRUE(recipes) << recipes.error();
    auto palette = kit_colors(*recipes, palette_kit);
    std::vector<std::string> got;
    // Joins key and colour so that one list comparison checks both, along with the order.
    for (const auto& c : palette) got.push_back(c.key + tl::model::color_hex(c.rgb));
    // C is listed again later as #000000; its first colour wins.
    EXPECT_THAT(got, ::testing::ElementsAre("C#00A0E4", "W#FFFFFF", "M#E4007C", "Y#FFE600",
                                            "K#1A1A1A"));
    EXPECT_EQ(kit_colors(*recipes, basic_kit).size(), 2u);
    EXPECT_EQ(kit_colors(*recipes, basic_rybw_kit).size(), 2u);
    EXPECT_EQ(tl::json::write(to_json(FilamentKit{"PLA Palette", "P", {palette.front()}})),
              R"({"name":"PLA Palette","preset":"P","colors":[{"key":"C","color":"#00A0E4"}]})");
}

TEST(KitColors, PlaceholderRecipesServeTheKitButNoSample) {
    fixture::Spec spec;
    spec.placeholder_recipes = true;
    FixtureTree tree(spec);
    auto recipes = load_mixing_recipes(tree.open());
    ASSERT_TRUE(recipes);
    // The kit's colours come from the recipe list, not from the sample index, so they are
    // available even when no entry is a usable sample.
    EXPECT_TRUE(recipes->samples.empty());
    EXPECT_EQ(kit_colors(*recipes, palette_kit).size(), 5u);
}

TEST(LoadRecipes, AMissingOrNonUtf8FileNamesTheVersion) {
    fixture::Spec spec;
    spec.missing = {"recipes"};
    FixtureTree tree(spec);
    auto installation = tree.open();
    auto missing = load_mixing_recipes(installation);
    ASSERT_FALSE(missing);
    // The text in parentheses is the system's own error message, so this exact comparison depends
    // on the platform's wording.
    EXPECT_EQ(missing.error(),
              "Bambu Studio 02.00.00.74 has no color mixing recipes (No such file or directory); "
              "update Bambu Studio.");
    // The byte 0xFF never occurs in valid UTF-8, so the file exists but cannot be read as text.
    write_file(mixing_recipes_path(installation), "{\"entries\":\"\xff\"}");
    auto bad = load_mixing_recipes(installation);
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), ::testing::StartsWith("Bambu Studio 02.00.00.74 has no color mixing recipes ("));
}

// ---- colour codes --------------------------------------------------------------------------

TEST(ColorCodes, SingleColourEntriesWithAStringId) {
    FixtureTree tree;
    auto codes = read_color_codes(tree.open());
    std::vector<std::string> got;
    // The bar keeps the name apart from the code, which makes outer spaces and empty names
    // visible: " Black " is not trimmed, and GFB00 is kept without a name.
    for (const auto& c : codes) got.push_back(c.fila_id + " " + c.color + " " + c.name + "|" + c.code);
    EXPECT_THAT(got, ::testing::ElementsAre(
                         "GFA00 #FFFFFF Jade White|10100", "GFA00 #000000  Black |10101",
                         "GFA00 #000000 Dark|10102", "GFA01 #7C4B00 Latte Brown|11100",
                         "GFG02 #00AE42 Green|33100", "GFG03 #112233 Thick|33200",
                         "GFS00 #EEEEEE Support White|65100", "GFA20 #F4A925 Gold|13100",
                         "GFB00 #FF6A13 |40100", "GFU01 #3F8E43 Leaf|50100"));
}

TEST(ColorCodes, AMissingFileOrADataObjectGivesNothing) {
    fixture::Spec spec;
    spec.missing = {"color_codes"};
    FixtureTree tree(spec);
    auto installation = tree.open();
    // Unlike the recipes, missing colour codes are no error.
    EXPECT_TRUE(read_color_codes(installation).empty());
    write_file(color_codes_path(installation), R"({"data":{}})");
    EXPECT_TRUE(read_color_codes(installation).empty());
    // Only the last of the four entries is usable. The others have a colour of the wrong length,
    // an empty list, and a plain text where a list is expected.
    write_file(color_codes_path(installation),
               R"({"data":[{"fila_id":"X","fila_color":["#FF00"]},{"fila_id":"X","fila_color":[]},)"
               R"({"fila_id":"X","fila_color":"#FF0000"},{"fila_id":"X","fila_color":["#ff0000ff"]}]})");
    auto codes = read_color_codes(installation);
    ASSERT_EQ(codes.size(), 1u);
    // The colour is normalised to upper case without its alpha pair, so "#ff0000ff" becomes
    // "#FF0000".
    EXPECT_EQ(codes[0].color, "#FF0000");
    EXPECT_EQ(codes[0].name, "");
}

}  // namespace
}  // namespace tl::formats::bambu
