// The project list: what is skipped and the order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "projects/listing.hpp"
#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

// Order rests on file times, so the tests set them by hand through `stamp` instead of relying on
// how quickly projects are created.
struct Listing : StoreFixture {
    void stamp(const Project& p, std::int64_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (store.project_folder(p.id) / "project.json").c_str(), times, 0), 0);
    }
};

// What isn't a design is skipped; a design whose project.json doesn't read stays listed, under
// its folder's name, so that it isn't lost from sight.
TEST_F(Listing, NewestFirstAtFullPrecisionSkippingWhatIsNoDesign) {
    const Project older = make_project("Older");
    const Project newer = make_project("Newer");
    const Project newest = make_project("Newest");
    stamp(older, 1'700'000'000, 0);
    // Only 400 nanoseconds after `older` within the same second, so comparing whole seconds
    // couldn't tell the two apart.
    stamp(newer, 1'700'000'000, 400);
    stamp(newest, 1'700'000'001, 0);
    fs::create_directories(store.root / ".deleted-x");
    fs::create_directories(store.root / (new_identifier() + ".copying"));
    const fs::path broken = store.root / new_identifier();
    fs::create_directories(broken);
    // An unclosed brace doesn't parse. This file is never stamped, so it carries the present time
    // and sorts ahead of the three set to fixed past times.
    write_text(broken / "project.json", "{");
    // The link has a valid identifier for a name and leads to a real design; following it would
    // make five entries instead of four.
    fs::create_directory_symlink(store.project_folder(older.id), store.root / new_identifier());
    write_text(store.root / "stray.saving", "x");
    auto list = list_projects_in_store(store);
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].id, broken.filename().string());
    EXPECT_EQ((*list)[0].name, broken.filename().string());
    EXPECT_EQ((*list)[1].name, "Newest");
    EXPECT_EQ((*list)[2].name, "Newer");
    EXPECT_EQ((*list)[3].name, "Older");
    // `updated` holds whole seconds: the 400 nanoseconds count for the order but are dropped here.
    EXPECT_EQ((*list)[2].updated, 1'700'000'000u);
    EXPECT_EQ(project_summary(store, newest)->updated, 1'700'000'001u);
}

TEST_F(Listing, AMissingRootIsTheSystemsMessage) {
    fs::remove_all(store.root);
    EXPECT_EQ(list_projects_in_store(store).error(), "No such file or directory");
}

}  // namespace
}  // namespace quillmere::projects
