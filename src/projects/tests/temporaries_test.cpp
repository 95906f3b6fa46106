// The notes of exports in progress and the clean-up of the temporaries a kill left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include "projects/temporaries.hpp"
#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using testing::fresh_folder;
using testing::write_text;

// What a note names, relative to the user's folder (or as it stands when absolute), and what
// is at that place.
enum class Thing { file, link, folder, nothing };
struct OrphanRow {
    const char* name;
    std::string noted;  // "{user}" is the user's folder
    std::string created;  // relative to the user's folder; empty for `noted` itself
    Thing thing;
    bool removed;
};
void PrintTo(const OrphanRow& row, std::ostream* os) { *os << row.name; }

class Orphans : public ::testing::TestWithParam<OrphanRow> {};

TEST_P(Orphans, OnlyAFileTheNoteNamesExactlyIsRemoved) {
    const OrphanRow& row = GetParam();
    const fs::path base = fresh_folder("orphans");
    const fs::path user = base / "user";
    const fs::path notes = base / "data" / "exports-in-progress";
    fs::create_directories(user);
    fs::create_directories(notes);
    std::string noted = row.noted;
    if (auto at = noted.find("{user}"); at != std::string::npos) noted.replace(at, 6, user.string());
    const fs::path target = row.created.empty() ? fs::path(noted) : user / row.created;
    switch (row.thing) {
        case Thing::file: write_text(target, "half an export"); break;
        case Thing::link:
            write_text(user / "kept.stl", "the user's");
            fs::create_symlink(user / "kept.stl", target);
            break;
        case Thing::folder: fs::create_directories(target); break;
        case Thing::nothing: break;
    }
    write_text(notes / "0b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e.note", noted);

    EXPECT_EQ(remove_orphaned_temporaries(notes), row.removed ? 1u : 0u);
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(target, ec)), !row.removed && row.thing != Thing::nothing);
    if (row.thing == Thing::link) {
        EXPECT_TRUE(fs::exists(user / "kept.stl"));
    }
    // The note is spent either way.
    EXPECT_TRUE(fs::is_empty(notes));
    fs::remove_all(base, ec);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Orphans,
    ::testing::Values(
        OrphanRow{"a killed export's temporary", "{user}/.r64-1.stl.quillmere-saving-0a1b2c3d", "",
                  Thing::file, true},
        OrphanRow{"the user's own file", "{user}/r64-1.stl", "", Thing::file, false},
        OrphanRow{"a name with upper-case digits", "{user}/.r64-1.stl.quillmere-saving-0A1B2C3D", "",
                  Thing::file, false},
        OrphanRow{"a name with seven digits", "{user}/.r64-1.stl.quillmere-saving-0a1b2c3", "",
                  Thing::file, false},
        OrphanRow{"a relative path", ".r64-1.stl.quillmere-saving-0a1b2c3d",
                  ".r64-1.stl.quillmere-saving-0a1b2c3d", Thing::file, false},
        OrphanRow{"a path through ..", "{user}/../user/.r64-1.stl.quillmere-saving-0a1b2c3d",
                  ".r64-1.stl.quillmere-saving-0a1b2c3d", Thing::file, false},
        OrphanRow{"a link of that name", "{user}/.r64-1.stl.quillmere-saving-0a1b2c3d", "",
                  Thing::link, false},
        OrphanRow{"a folder of that name", "{user}/.r64-1.stl.quillmere-saving-0a1b2c3d", "",
                  Thing::folder, false},
        OrphanRow{"a temporary already gone", "{user}/.r64-1.stl.quillmere-saving-0a1b2c3d", "",
                  Thing::nothing, false}));

TEST(TemporaryNotes, AnExportInProgressIsNotedAndTheNoteGoesWithIt) {
    const fs::path base = fresh_folder("noted");
    const fs::path notes = base / "data" / "exports-in-progress";
    note_chosen_temporaries_in(notes);
    ASSERT_TRUE(fs::is_directory(notes));
    // Written, and refused (no such folder): no note outlives either.
    EXPECT_TRUE(save_chosen_file(base / "part.stl", "solid").has_value());
    EXPECT_FALSE(save_chosen_file(base / "missing" / "part.stl", "solid").has_value());
    EXPECT_TRUE(fs::is_empty(notes));
    // While it is in progress the note names it, and a kill would leave both behind.
    const fs::path temporary = base / chosen_file_temporary_name(base / "r64-1.stl");
    {
        TemporaryNote note(temporary);
        write_text(temporary, "half an export");
        ASSERT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 1);
        EXPECT_EQ(remove_orphaned_temporaries(notes), 1u);
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(base / "part.stl"));
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
}  // namespace quillmere::projects
