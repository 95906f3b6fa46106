/*
 * Runs assign_filament_slots on a small model and checks that palette, region filaments and paint
 * still agree after the renumbering. Accepted lists are compared value by value; refused ones form
 * a table of model, list and expected sentence. The helpers build a fresh model on each call, so a
 * test can compare the result with an unchanged original.
 */
#include "export/filament_slots.hpp"

#include <gtest/gtest.h>

#include "model_fixtures.hpp"

namespace quillmere::exports {
namespace {

using namespace testing;
using tl::model::no_index;

// Palette r, g, b; the model uses r as a region's filament and b as a region's filament and
// through paint on r's region.
tl::model::ModelDoc red_and_blue() {
    tl::model::ModelDoc model;
    model.palette = rgb_palette();
    model.objects = {{"Body"}};
    // One entry for each of the box's 12 triangles; no_index means the triangle keeps the region's
    // filament.
    std::vector<std::uint16_t> paint(12, no_index);
    paint[3] = 2;
    model.regions.push_back(region(0, 0, box({0, 0, 0}, {1, 1, 1}), paint));
    model.regions.push_back(region(0, 2, box({2, 0, 0}, {3, 1, 1})));
    return model;
}

// After an assignment palette order is slot order, so this lists the ids by slot.
std::vector<std::string> ids(const tl::model::ModelDoc& model) {
    std::vector<std::string> out;
    for (const auto& f : model.palette) out.push_back(f.id);
    return out;
}

TEST(FilamentSlots, DefaultListKeepsUsedColoursInPaletteOrder) {
    auto slotted = assign_filament_slots(red_and_blue(), std::nullopt);
    ASSERT_TRUE(slotted) << slotted.error();
    EXPECT_EQ(ids(*slotted), (std::vector<std::string>{"r", "b"}));
    // Compares the whole entry, not just its id: green has left, and blue moved from index 2 to 1
    // with its other values intact.
    EXPECT_EQ(slotted->palette[1], rgb_palette()[2]);
    EXPECT_EQ(slotted->regions[0].filament, 0);
    EXPECT_EQ(slotted->regions[1].filament, 1);
    // Paint goes through the same renumbering, 2 to 1, but no_index is a marker and not a palette
    // index, so it must come through as it is.
    EXPECT_EQ((*slotted->regions[0].paint)[3], 1);
    EXPECT_EQ((*slotted->regions[0].paint)[0], no_index);
    // Everything but the filament numbers is left alone.
    EXPECT_EQ(slotted->regions[0].mesh, red_and_blue().regions[0].mesh);
    EXPECT_EQ(slotted->objects, red_and_blue().objects);
}

TEST(FilamentSlots, GivenListSetsTheOrderAndKeepsUnusedColoursItNames) {
    // Slot 1 takes palette entry 2 (blue) and slot 2 takes entry 0 (red), so old index 0 becomes 1
    // and old index 2 becomes 0.
    auto swapped = assign_filament_slots(red_and_blue(), SlotList{2, 0});
    ASSERT_TRUE(swapped) << swapped.error();
    EXPECT_EQ(ids(*swapped), (std::vector<std::string>{"b", "r"}));
    EXPECT_EQ(swapped->regions[0].filament, 1);
    EXPECT_EQ(swapped->regions[1].filament, 0);
    EXPECT_EQ((*swapped->regions[0].paint)[3], 0);

    // Nothing is printed in green, yet the list names it, so it stays in the first slot and moves
    // red to index 1.
    auto with_green = assign_filament_slots(red_and_blue(), SlotList{1, 0, 2});
    ASSERT_TRUE(with_green) << with_green.error();
    EXPECT_EQ(ids(*with_green), (std::vector<std::string>{"g", "r", "b"}));
    EXPECT_EQ(with_green->regions[1].filament, 2);
}

struct SlotRow {
    std::string name;
    tl::model::ModelDoc model;
    std::optional<SlotList> slots;
    std::string sentence;
};
void PrintTo(const SlotRow& row, std::ostream* os) { *os << row.name; }

tl::model::ModelDoc painted_only_blue() {
    auto model = red_and_blue();
    model.regions.pop_back();  // blue is left only in the paint
    return model;
}

class RefusedSlots : public ::testing::TestWithParam<SlotRow> {};

TEST_P(RefusedSlots, AnswerTheirSentence) {
    const auto& row = GetParam();
    // The row is const, so the call works on a copy of its model.
    auto slotted = assign_filament_slots(row.model, row.slots);
    ASSERT_FALSE(slotted);
    EXPECT_EQ(slotted.error(), row.sentence);
}

// {1, 1} also leaves red and blue without a slot, so this row shows that repeats are reported
// before missing colours.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSlots,
    ::testing::Values(
        SlotRow{"repeat", red_and_blue(), SlotList{1, 1}, "A color can take only one filament slot."},
        SlotRow{"past the palette", red_and_blue(), SlotList{5},
                "Choose filament slots among the model's colors."},
        // The checks stop at the first bad value: the repeat comes before the missing entry.
        SlotRow{"repeat before missing", red_and_blue(), SlotList{0, 0, 7},
                "A color can take only one filament slot."},
        SlotRow{"empty list for a used colour", red_and_blue(), SlotList{},
                "“Red” is printed with, so it needs a filament slot."},
        SlotRow{"colour used only by paint", painted_only_blue(), SlotList{0},
                "“Blue” is printed with, so it needs a filament slot."},
        SlotRow{"nothing used and no list",
                [] {
                    // Without regions no colour is used, so the default list comes out empty.
                    auto model = red_and_blue();
                    model.regions.clear();
                    return model;
                }(),
                std::nullopt, "The model has nothing to export."}),
    [](const auto& info) {
        // Sentence-like row names must become letters, digits and underscores to be valid test
        // names.
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace quillmere::exports
