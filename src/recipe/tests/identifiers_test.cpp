// Recipe identifiers from outside names, and the palette of an imported file's colours.
#include "recipe/identifiers.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace quillmere::recipe::testing {
namespace {

// Checks how outside names become short lower-case ids that are unique within a set, and how
// imported colours are reduced to a palette plus one palette position per colour. The id rows
// share one growing set, so their order matters. The palette rows from palette_rows feed a
// parameterised test that compares both parts of the result. Separate tests cover a full palette
// and an empty colour list.
TEST(UniqueId, OneSetInOrder) {
    struct Row {
        const char* name;
        // Replaces a name that leaves no usable characters, and goes in front of one that starts
        // with a digit.
        const char* fallback;
        const char* id;
    };
    // Each row takes its id from the same set, after the rows above it.
    const Row rows[] = {
        {"  Left Wing (rev 2)!", "part", "left_wing_rev_2"},
        {"3D Benchy", "part", "part_3d_benchy"},
        {"\xc3\x9c"
         "ber Teil",
         "part", "ber_teil"},
        {"", "part", "part"},
        {"___", "part", "part_2"},
        {"Body", "part", "body"},
        {"Body", "part", "body_2"},
        {"body 2", "part", "body_2_2"},
        {"Body", "part", "body_3"},
        {"A very long part name from the CAD export", "part", "a_very_long_part_name_from_the_c"},
        {"1234567890123456789012345678901234567890", "object", "object_123456789012345678901234"},
        {"\xe2\x80\x83Wing\xe2\x80\x83", "part", "wing"},  // em spaces are white space
        {"a\xff"
         "b",
         "part", "a_b"},  // a byte that is not UTF-8
        {"Wing-Tip--", "part", "wing_tip"},
        {"long_name_ending_with_an_underscore_here", "part", "long_name_ending_with_an_undersc"},
        {"abcdefghijklmnopqrstuvwxyzabcde_f", "part", "abcdefghijklmnopqrstuvwxyzabcde_"},
    };
    std::set<std::string, std::less<>> taken;
    for (const Row& row : rows) {
        // The test never inserts into the set; the check below confirms that unique_id does so
        // itself.
        EXPECT_EQ(unique_id(row.name, row.fallback, taken), row.id) << row.name;
        EXPECT_TRUE(taken.contains(row.id));
    }
}

// Filled by position with several strings in a row, so the arguments must follow the member order
// of the struct.
tl::model::Filament colour(std::string id, std::string name, std::string color,
                           std::optional<std::string> material = std::nullopt) {
    return {std::move(id), std::move(name), std::move(color), std::move(material)};
}

struct PaletteRow {
    const char* name;
    std::vector<tl::model::Filament> colours;
    std::vector<Filament> palette;
    // For each input colour, in order, its index in `palette`: {0, 0, 1, 1} means the first two
    // share entry 0 and the last two entry 1.
    std::vector<std::size_t> positions;
};
// GoogleTest finds this by argument-dependent lookup and shows the row's name instead of its
// bytes.
void PrintTo(const PaletteRow& row, std::ostream* out) {
    *out << row.name;
}

Filament entry(std::string id, std::string name, std::string color,
               std::optional<std::string> material = std::nullopt) {
    Filament f;
    f.id = std::move(id);
    f.name = std::move(name);
    f.color = std::move(color);
    f.material = std::move(material);
    return f;
}

// Colours are compared in upper case together with the trimmed material, and the first of several
// equal ones gives the entry its id and name. "red" and "#FF00" both turn into the default colour
// and so share one entry. Id "1" becomes `color_1` because it starts with a digit. Names are cut
// to 40 characters and materials to 20.
std::vector<PaletteRow> palette_rows() {
    return {
        {"equal colours and materials share one entry",
         {colour("1", "Red", "#ff0000", "PLA"), colour("2", "Red too", "#FF0000", "PLA")},
         {entry("color_1", "Red", "#FF0000", "PLA")},
         {0, 0}},
        {"another material is another entry",
         {colour("1", "Red", "#ff0000", "PLA"), colour("2", "Red", "#FF0000", "PETG")},
         {entry("color_1", "Red", "#FF0000", "PLA"), entry("color_2", "Red", "#FF0000", "PETG")},
         {0, 1}},
        {"materials are trimmed; blank is none",
         {colour("a", "A", "#00FF00", "  PLA  "), colour("b", "B", "#00ff00", "PLA"),
          colour("c", "C", "#0000FF", "   "), colour("d", "D", "#0000FF")},
         {entry("a", "A", "#00FF00", "PLA"), entry("c", "C", "#0000FF")},
         {0, 0, 1, 1}},
        {"colour texts that are no colour become the default colour",
         {colour("x", "Red", "red"), colour("y", "Short", "#FF00")},
         {entry("x", "Red", "#D28F61")},
         {0, 0}},
        {"blank ids take the fallback, blank names their position",
         {colour(" ", "   ", "#010101"), colour("", "", "#020202"),
          colour("Red PLA", "", "#030303")},
         {entry("color", "Color 1", "#010101"), entry("color_2", "Color 2", "#020202"),
          entry("red_pla", "Color 3", "#030303")},
         {0, 1, 2}},
        {"long names and materials are cut",
         {colour("n", "  A name of far more than forty characters in all  ", "#123456",
                 "A material name longer than twenty")},
         {entry("n", "A name of far more than forty characters", "#123456",
                "A material name long")},
         {0}},
    };
}

class ImportedColours : public ::testing::TestWithParam<PaletteRow> {};

TEST_P(ImportedColours, BecomeAPalette) {
    const PaletteRow& row = GetParam();
    const auto got = palette_for_imported_colors(row.colours);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->palette, row.palette);
    EXPECT_EQ(got->positions, row.positions);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImportedColours, ::testing::ValuesIn(palette_rows()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique, so row names have to stay distinct after this
                             // replacement. The cast is needed because isalnum is undefined for
                             // negative values.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Takes 0 to 255: two digits per channel, the hash sign and the terminator fill the eight bytes
// exactly.
std::string grey(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", v, v, v);
    return text;
}

TEST(ImportedColoursLimit, TheThirtyThirdColourMapsToTheNearestEntry) {
    std::vector<tl::model::Filament> colours;
    // The greys 0, 8, 16 up to 248 are all different, so they take up all 32 entries.
    for (int i = 0; i < 32; ++i) colours.push_back(colour(std::to_string(i), "", grey(i * 8)));
    colours.push_back(colour("late", "Late", "#110F10"));  // nearest to grey 16 (#101010)
    colours.push_back(colour("tie", "Tie", "#0C0C0C"));    // between 8 and 16: the first wins
    const auto got = palette_for_imported_colors(colours);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->palette.size(), 32u);
    // Colours beyond the limit still get a position each, hence 34 positions for 32 entries.
    ASSERT_EQ(got->positions.size(), 34u);
    EXPECT_EQ(got->positions[32], 2u);
    EXPECT_EQ(got->positions[33], 1u);
    // The blank name was filled in from the colour's position, counted from 1.
    EXPECT_EQ(got->palette[31].name, "Color 32");
}

// No colours give no result at all, not an empty palette.
TEST(ImportedColoursLimit, NoColoursGiveNothing) {
    EXPECT_FALSE(palette_for_imported_colors({}));
}

}  // namespace
}  // namespace quillmere::recipe::testing
