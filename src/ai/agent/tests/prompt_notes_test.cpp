// The selection note and the note on the user's own edits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/agent/prompt_notes.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// Paths are trimmed before they are compared, so the padded lid/handle and the plain one count as
// one. The ideographic space U+3000 is trimmed too, which leaves that entry empty, and empty
// entries are dropped without being counted in more.
TEST(DedupeSelection, CleansAndCaps) {
    auto cleaned = dedupe_selection({"  lid/handle\t", "lid/handle", "", "\u3000"});
    EXPECT_EQ(cleaned.paths, (std::vector<std::string>{"lid/handle"}));
    EXPECT_EQ(cleaned.more, 0u);

    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(fmt::format("part{}", i));
    // A repeat of part3 makes 31 entries but 30 distinct paths. The first 24 are kept, part0 to
    // part23, and more is 30 - 24 = 6, so the repeat is not counted as left out.
    thirty.push_back("part3");
    cleaned = dedupe_selection(thirty);
    EXPECT_EQ(cleaned.paths.size(), 24u);
    EXPECT_EQ(cleaned.paths.back(), "part23");
    EXPECT_EQ(cleaned.more, 6u);

    // The length limit is 200: a path of exactly 200 characters stays, and one of 201 is dropped
    // whole rather than shortened, since a shortened path would name a different part.
    cleaned = dedupe_selection({std::string(201, 'a'), std::string(200, 'b')});
    EXPECT_EQ(cleaned.paths, (std::vector<std::string>{std::string(200, 'b')}));
}

// Colour ids are looked up in the palette to give a name and a hex value. An id the palette lacks,
// such as ghost, is written as it stands instead of being left out.
TEST(SelectionNote, Lines) {
    const std::vector<recipe::Filament> palette = {{"body", "Body", "#2E6FD8", std::nullopt},
                                                   {"red", "Red", "#D81E05", std::nullopt},
                                                   {"accent", "Accent", "#F2C230", std::nullopt}};
    // Designated initialisers must follow the order in which the struct declares its members, so
    // reordering the fields of Selected would stop these from compiling.
    Selected handle{.path = "lid/handle", .name = "Handle", .op = recipe::Op::Add, .shape = "cylinder",
                    .color = "accent", .color_from = "lid",
                    .bounds = Placed{{-4, -4, 3}, {4, 4, 9}, 1}};
    Selected group{.path = "set", .op = recipe::Op::Add, .shape = "group", .colors = {"red", "body", "ghost"},
                   .object = true, .hidden = true, .locked = true,
                   .bounds = Placed{{0, 0, 0}, {1.5, 2, 3}, 3}};
    // A missing part keeps its bounds member here to show that missing takes precedence: the line
    // ends after saying so and prints no coordinates.
    Selected gone{.path = "old", .name = "Old", .bounds = Placed{}, .missing = true};
    EXPECT_EQ(selected_part_line(handle, palette),
              "- \"Handle\" (`lid/handle`): add cylinder, color Accent #F2C230 (set by the group "
              "`lid`), x -4…4, y -4…4, z 3…9 mm");
    EXPECT_EQ(selected_part_line(group, palette),
              "- `set`: add group, parts in Red #D81E05, Body #2E6FD8, ghost, a separate print "
              "object, hidden (not built), locked by the user, x 0…1.5, y 0…2, z 0…3 mm (3 copies)");
    EXPECT_EQ(selected_part_line(gone, palette), "- \"Old\" (`old`): no longer in the model");

    const auto recipe = testing::recipe_of(testing::plate_recipe);
    // With nothing selected there is no note at all, rather than a note with an empty list.
    EXPECT_FALSE(selection_note(recipe, {}, 0));
    // The last argument is the number of paths left out, the same figure that dedupe_selection
    // returns as more. It becomes the closing line of the list.
    EXPECT_EQ(*selection_note(recipe, {gone}, 6),
              "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these "
              "features (get_model lists them as `selection`):\n- \"Old\" (`old`): no longer in "
              "the model\n- and 6 more]");
}

// Labels are joined with commas into one sentence, so their trailing full stops are removed, three
// in a row included. The single ellipsis character is not a full stop and stays.
TEST(UserEditNote, LabelsAndCount) {
    EXPECT_FALSE(user_edit_note({}));
    EXPECT_EQ(*user_edit_note({"Moved the lid.", "Width 80...", "Undo\u2026"}),
              "[Since your last reply the user changed the model directly: Moved the lid, Width "
              "80, Undo\u2026. Call get_model for the current state.]");
    // One label more than the note lists. The oldest is dropped, so the list starts at Edit 2,
    // while the count in brackets still gives all 13.
    std::vector<std::string> thirteen;
    for (int i = 1; i <= 13; ++i) thirteen.push_back(fmt::format("Edit {}", i));
    const auto note = *user_edit_note(thirteen);
    EXPECT_EQ(note,
              "[Since your last reply the user changed the model directly (13 changes, the latest "
              "12 listed): Edit 2, Edit 3, Edit 4, Edit 5, Edit 6, Edit 7, Edit 8, Edit 9, Edit "
              "10, Edit 11, Edit 12, Edit 13. Call get_model for the current state.]");
}

}  // namespace
}  // namespace quillmere::agent
