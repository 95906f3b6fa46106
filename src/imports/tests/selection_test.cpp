// The inspection summary, the object choice with its palette compaction, and count formatting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "imports/selection.hpp"

namespace quillmere::imports {
namespace {

using testing::box;
using testing::filament;
using testing::part;
using tl::formats::ImportedModel;
using tl::formats::ImportedObject;

TEST(FormatImportCount, GroupsThreeDigitsFromTheRight) {
    // The rows sit on the edges of the grouping: 999 is the longest number without a comma and
    // 1,000 the shortest with one. The last is the largest 64-bit value, whose 20 digits leave a
    // leading group of two.
    const std::vector<std::pair<std::uint64_t, std::string>> rows{
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {500000, "500,000"}, {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : rows) EXPECT_EQ(format_import_count(count), text) << count;
}

// One name is empty and the other only spaces, and both must count as unnamed. The boxes span 0 to
// 10 and 20 to 25 along x, so their common bounds differ from either box's own size.
ImportedModel two_objects() {
    ImportedModel model;
    model.objects.push_back({"", {part("", box(0, 0, 0, 10))}, std::nullopt});
    model.objects.push_back({"  ", {part("", box(20, 0, 0, 5))}, std::nullopt});
    return model;
}

// A lone unnamed object takes the file's name, while among several each takes its position,
// counted from 1.
TEST(SummarizeImport, NamesUnnamedObjectsByFileOrPosition) {
    ImportedModel one;
    one.objects.push_back({"", {part("", box(0, 0, 0, 10))}, std::nullopt});
    auto single = summarize_import(one, "part.stl", "stl");
    EXPECT_EQ(single.objects.at(0).name, "part.stl");
    EXPECT_EQ(single.objects.at(0).triangles, 12u);
    EXPECT_EQ(single.size, (std::array<double, 3>{10, 10, 10}));
    EXPECT_FALSE(single.madeBy.has_value());
    EXPECT_TRUE(single.palette.empty());

    auto two = summarize_import(two_objects(), "two.obj", "obj");
    EXPECT_EQ(two.objects.at(0).name, "Object 1");
    EXPECT_EQ(two.objects.at(1).name, "Object 2");
    // The size is that of the bounds around all objects, gap included: x runs from 0 to 25, while
    // y and z reach 10 through the larger box. The triangles are two boxes of 12.
    EXPECT_EQ(two.size, (std::array<double, 3>{25, 10, 10}));
    EXPECT_EQ(two.triangles, 24u);
}

TEST(SummarizeImport, HintsAtOtherUnitsOnlyUnderTwoMillimetres) {
    ImportedModel small;
    small.objects.push_back({"x", {part("", box(0, 0, 0, 1.5f))}, std::nullopt});
    auto summary = summarize_import(small, "x.stl", "stl");
    ASSERT_EQ(summary.notes.size(), 1u);
    EXPECT_EQ(summary.notes[0],
              "The model is only 1.500 mm across, so it was probably saved in other units: scale "
              "it ×1000 if in meters, ×25.4 if in inches, ×10 if in centimeters.");
    // Both lists hold positions in the summary's notes, not texts. The hint is the only note, so
    // it is number 0 in each, being about units and about smallness at once.
    EXPECT_EQ(summary.unitNotes, std::vector<std::uint64_t>{0});
    EXPECT_EQ(summary.smallNotes, std::vector<std::uint64_t>{0});
    // Exactly 2 mm is the first size without the hint.
    ImportedModel two_mm;
    two_mm.objects.push_back({"x", {part("", box(0, 0, 0, 2.0f))}, std::nullopt});
    EXPECT_TRUE(summarize_import(two_mm, "x.stl", "stl").notes.empty());
    EXPECT_TRUE(summarize_import(two_mm, "x.stl", "stl").unitNotes.empty());
}

// The plate note at position 0 is dropped because the summary lists the plates itself, so each
// later note moves up by one. The reader's unit notes 1 and 3 become 0 and 2, and its small note 3
// becomes 2. Copying the positions unchanged would mark the wrong notes.
TEST(SummarizeImport, MarksTheReadersUnitAndSmallNotesWhereTheyLand) {
    const std::string plates = "This project has 2 plates; Quillmere imported the printable objects from all of them.";
    ImportedModel model = two_objects();
    model.objects[0].plate = 1;
    model.objects[1].plate = 2;
    model.notes = {plates, "Converted from inches to millimeters.", "Textures aren't imported.", "Tiny."};
    model.unit_notes = {1, 3};
    model.small_notes = {3};
    auto summary = summarize_import(model, "p.3mf", "3mf");
    EXPECT_EQ(summary.notes, (std::vector<std::string>{"Converted from inches to millimeters.",
                                                       "Textures aren't imported.", "Tiny."}));
    EXPECT_EQ(summary.unitNotes, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(summary.smallNotes, std::vector<std::uint64_t>{2});
}

TEST(SummarizeImport, ShowsPlatesInsteadOfThePlateNote) {
    const std::string note = "This project has 2 plates; Quillmere imported the printable objects from all of them.";
    ImportedModel model = two_objects();
    model.notes = {"Converted from inches to millimeters.", note};
    // The plates are given in descending order to show that the summary sorts them, while each
    // object keeps its own number.
    model.objects[0].plate = 2;
    model.objects[1].plate = 1;
    model.made_by = tl::formats::MadeBy::bambu_studio;
    auto summary = summarize_import(model, "p.3mf", "3mf");
    EXPECT_EQ(summary.plates, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(summary.notes, (std::vector<std::string>{"Converted from inches to millimeters."}));
    EXPECT_EQ(summary.madeBy, "Bambu Studio");
    EXPECT_EQ(summary.objects[0].plate, 2u);

    // Now both objects are on plate 1, so the list of plates no longer accounts for the two that
    // the note speaks of, and the note stays.
    model.objects[0].plate = 1;
    auto one_plate = summarize_import(model, "p.3mf", "3mf");
    EXPECT_EQ(one_plate.plates, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(one_plate.notes.back(), note);
}

// The part itself uses entry 2 and one painted triangle uses entry 3, which equals entry 0 apart
// from letter case. The summary therefore lists red, then blue, in palette order rather than in
// order of use. The objects' colour numbers point into this shortened list, not into the model's
// palette.
TEST(SummarizeImport, ListsTheColoursInUseInPaletteOrder) {
    ImportedModel model;
    model.palette = {filament("a", "#FF0000"), filament("b", "#00FF00"), filament("c", "#0000FF"),
                     filament("d", "#ff0000")};
    auto painted = part("", box(0, 0, 0, 10), 2);
    // One entry for each of the box's 12 triangles. An unpainted triangle falls back to the part's
    // own colour.
    painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
    (*painted.paint)[3] = 3;  // the same colour as entry 0: one filament
    model.objects.push_back({"Lid", {painted}, std::nullopt});
    model.objects.push_back({"Cut", {part("", box(0, 0, 0, 4), 1, true)}, std::nullopt});
    auto summary = summarize_import(model, "m.3mf", "3mf");
    ASSERT_EQ(summary.palette.size(), 2u);
    EXPECT_EQ(summary.palette[0].color, "#FF0000");
    EXPECT_EQ(summary.palette[1].color, "#0000FF");
    EXPECT_EQ(summary.objects[0].colors, (std::vector<std::uint64_t>{0, 1}));
    // Negative parts count apart and bring no colour.
    EXPECT_EQ(summary.objects[1].parts, 0u);
    // The cut uses green, which is missing from the summary because no printable part has it. With
    // no printable part the object's size is zero as well.
    EXPECT_EQ(summary.objects[1].negative, 1u);
    EXPECT_TRUE(summary.objects[1].colors.empty());
    EXPECT_EQ(summary.objects[1].size, (std::array<double, 3>{0, 0, 0}));
}

// The middle object has no name and the last has spaces around its name, so the rows can show how
// each is written in the note about objects left out.
ImportedModel three_objects() {
    ImportedModel model;
    model.objects.push_back({"Base", {part("", box(0, 0, 0, 10))}, std::nullopt});
    model.objects.push_back({"", {part("", box(0, 0, 0, 10))}, std::nullopt});
    model.objects.push_back({" Lid ", {part("", box(0, 0, 0, 10))}, std::nullopt});
    return model;
}

struct ChoiceRow {
    std::string name;
    // No value means that no choice was made and everything is kept. A list that is present but
    // empty is a choice of nothing and is refused.
    std::optional<std::vector<std::uint64_t>> chosen;
    std::string error;                 // or
    std::vector<std::string> kept;     // the kept objects' names
    std::vector<std::string> notes;
};
// Shows a failing row by its name instead of its bytes.
void PrintTo(const ChoiceRow& row, std::ostream* out) { *out << row.name; }

class SelectImportObjects : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(SelectImportObjects, KeepsTheChosenObjectsInFileOrder) {
    const auto& row = GetParam();
    auto selected = select_import_objects(three_objects(), row.chosen);
    if (!row.error.empty()) {
        ASSERT_FALSE(selected.has_value());
        EXPECT_EQ(selected.error(), row.error);
        // A refused choice holds no model, so the checks on kept objects and notes below can't
        // run.
        return;
    }
    ASSERT_TRUE(selected.has_value()) << selected.error();
    std::vector<std::string> names;
    for (const auto& object : selected->objects) names.push_back(object.name);
    EXPECT_EQ(names, row.kept);
    EXPECT_EQ(selected->notes, row.notes);
}

// The choice counts from 0 but the messages count from 1: of 0, 3 and 7 the first number past the
// end is 3, reported as object 4. The order and repeats of a choice don't matter, so {1, 0} keeps
// file order and {2, 2} keeps one object. " Lid " is trimmed in the note only, and the kept object
// retains its spaces.
INSTANTIATE_TEST_SUITE_P(
    Choices, SelectImportObjects,
    ::testing::Values(
        ChoiceRow{"All", std::nullopt, "", {"Base", "", " Lid "}, {}},
        ChoiceRow{"Empty", std::vector<std::uint64_t>{}, "Choose at least one object to import.", {}, {}},
        ChoiceRow{"PastTheEnd", std::vector<std::uint64_t>{0, 3, 7},
                  "The file has 3 objects; there is no object 4.", {}, {}},
        ChoiceRow{"OutOfOrder", std::vector<std::uint64_t>{1, 0}, "", {"Base", ""}, {"Left out: Lid."}},
        ChoiceRow{"Repeated", std::vector<std::uint64_t>{2, 2}, "", {" Lid "},
                  {"Left out: Base, object 2."}}),
    [](const auto& info) { return info.param.name; });

// Only entries 2 and 3 are used by printable geometry that is kept, one by the part and one by its
// paint. They become 0 and 1, and every reference has to be renumbered along with them.
TEST(SelectImportObjects, CompactsThePaletteAndRenumbersEveryPart) {
    ImportedModel model;
    model.palette = {filament("a", "#FF0000"), filament("b", "#00FF00"), filament("c", "#0000FF"),
                     filament("d", "#FFFF00")};
    auto painted = part("p", box(0, 0, 0, 10), 2);
    painted.paint = std::vector<std::uint16_t>(12, tl::formats::unpainted);
    (*painted.paint)[0] = 3;
    (*painted.paint)[1] = 9;  // beyond the palette: counts as nothing
    model.objects.push_back({"kept",
                             {painted, part("cut-a", box(0, 0, 0, 2), 0, true),
                              part("cut-d", box(0, 0, 0, 2), 3, true)},
                             std::nullopt});
    // Entry 1 is used only by this object, so it leaves the palette together with it.
    model.objects.push_back({"gone", {part("q", box(0, 0, 0, 10), 1)}, std::nullopt});
    auto selected = select_import_objects(std::move(model), std::vector<std::uint64_t>{0});
    ASSERT_TRUE(selected.has_value());
    ASSERT_EQ(selected->palette.size(), 2u);
    EXPECT_EQ(selected->palette[0].id, "c");
    EXPECT_EQ(selected->palette[1].id, "d");
    const auto& parts = selected->objects.at(0).parts;
    EXPECT_EQ(parts[0].filament, 0u);
    // Paint 3 follows its colour to position 1. Paint 9 pointed at no entry and becomes unpainted,
    // so that it can't hit a colour by chance.
    EXPECT_EQ((*parts[0].paint)[0], 1u);
    EXPECT_EQ((*parts[0].paint)[1], tl::formats::unpainted);
    EXPECT_EQ((*parts[0].paint)[2], tl::formats::unpainted);
    // A negative part's colour is renumbered or dropped, never kept in use by it.
    EXPECT_EQ(parts[1].filament, std::nullopt);
    // This cut shares entry 3 with the painted triangle, so its number becomes 1. The cut before
    // it used entry 0, which nothing printable needs, and is left without a colour.
    EXPECT_EQ(parts[2].filament, 1u);
    EXPECT_EQ(selected->notes, (std::vector<std::string>{"Left out: gone."}));
}

// A printable part without a colour makes entry 0 count as used, although nothing refers to it by
// number. Entry 1 is dropped, and the 7 beyond the palette is cleared rather than kept as a
// dangling number.
TEST(SelectImportObjects, APartWithoutColourKeepsTheFirstEntry) {
    ImportedModel model;
    model.palette = {filament("a", "#FF0000"), filament("b", "#00FF00")};
    model.objects.push_back({"x", {part("", box(0, 0, 0, 10))}, std::nullopt});
    model.objects.push_back({"y", {part("", box(0, 0, 0, 10), 7)}, std::nullopt});
    auto selected = select_import_objects(std::move(model), std::nullopt);
    ASSERT_TRUE(selected.has_value());
    ASSERT_EQ(selected->palette.size(), 1u);
    EXPECT_EQ(selected->palette[0].id, "a");
    EXPECT_EQ(selected->objects[1].parts[0].filament, std::nullopt);
}

}  // namespace
}  // namespace quillmere::imports
