// Commits: acceptance, coalescing against the clock, the redo cut, pruning, failures at every
// system call, and copies of revisions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "commit_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

struct Commits : CommitFixture {};

TEST_F(Commits, WritesACompleteRevisionAndRaisesTheEpoch) {
    const Project project = make_project();
    auto committed = commit(project.id, "Hook v1");
    ASSERT_TRUE(committed.has_value()) << committed.error();
    EXPECT_EQ(committed->name, "Hook v1");
    EXPECT_EQ(committed->cursor, 1u);
    EXPECT_EQ(committed->epoch, 1u);
    ASSERT_EQ(committed->history.size(), 1u);
    const fs::path folder = revisions_folder(project) / committed->revisions[0];
    EXPECT_EQ(file_text(folder / "recipe.json"), R"({"version":3,"title":"Hook v1","parameters":[],"features":[]})");
    EXPECT_EQ(file_text(folder / "build.json"), R"({"engine":"test","warnings":[]})");
    EXPECT_EQ(load_revision_model(store, project.id, committed->revisions[0]).value(), small_model());
    EXPECT_FALSE(fs::exists(folder / "thumbnail.png"));
    // What the commit returns must equal what a fresh load reads from disk, so callers may go on
    // with the returned project.
    EXPECT_EQ(load_history(store, project.id).value(), *committed);
    // Hidden names are the work in progress, such as a half-built folder or a temporary file;
    // after a commit none may remain.
    EXPECT_THAT(names_starting(store.project_folder(project.id), "."), IsEmpty());
    EXPECT_FALSE(store.slot().has_value());  // the ticket gave the slot back
}

// ---- coalescing ---------------------------------------------------------------------------------

struct CoalesceRow {
    const char* name;
    // An empty key means the edit asks for no coalescing. The rows with a key on one side only
    // show that both revisions then stay.
    std::optional<std::string> first_key;
    std::optional<std::string> second_key;
    milliseconds gap;           // from the first commit's end to the second edit's start
    bool undo_redo_between;
    // The base revision always counts, so 2 means that the second commit replaced the first and 3
    // means that both were kept.
    std::size_t revisions;      // after both commits
};
// GoogleTest finds this function by argument-dependent lookup and prints the row's name in
// failures instead of its raw bytes.
void PrintTo(const CoalesceRow& row, std::ostream* os) { *os << row.name; }

// `CommitFixture` is already a test class, so the parameter is mixed in through the interface
// rather than through `TestWithParam`, which would add a second test base.
struct Coalescing : CommitFixture, ::testing::WithParamInterface<CoalesceRow> {};

TEST_P(Coalescing, ReplacesTheLastRevisionOnlyWithinThreeWholeSeconds) {
    const CoalesceRow& row = GetParam();
    const Project project = make_project();
    // This revision lies below the pair under test and must survive, as coalescing may replace
    // only the last one.
    ASSERT_TRUE(commit(project.id, "base").has_value());
    auto first = commit(project.id, "first", row.first_key);
    ASSERT_TRUE(first.has_value()) << first.error();
    // Undo and redo bring the cursor back to where it was, but the user has moved through the
    // history in between, and that alone must stop the merge. Each step raises the epoch by one,
    // hence the `+ 1` in the second call.
    if (row.undo_redo_between) {
        ASSERT_TRUE(step_history(store, project.id, first->epoch, -1).has_value());
        ASSERT_TRUE(step_history(store, project.id, first->epoch + 1, +1).has_value());
    }
    // The clock moves only when a test moves it, so the gap is exact to the millisecond.
    clock += row.gap;
    auto second = commit(project.id, "second", row.second_key);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->revisions.size(), row.revisions);
    // A coalesced commit raises the epoch too, even though the list does not grow. The base gives
    // 1 and the first commit 2, so the second gives 3, or 5 when undo and redo came between.
    EXPECT_EQ(second->epoch, first->epoch + 1 + (row.undo_redo_between ? 2 : 0));
    EXPECT_EQ(second->history.back().label, "second");
    EXPECT_EQ(second->revisions[0], first->revisions[0]);
    // The replacement is a new revision with its own id; the old folder is not rewritten in place.
    EXPECT_NE(second->revisions.back(), first->revisions.back());
    // A coalesced revision's folder is deleted; otherwise it stays.
    EXPECT_EQ(fs::exists(revisions_folder(project) / first->revisions.back()), row.revisions == 3);
    EXPECT_EQ(folders_in(*second).size(), row.revisions);
}

// The rows at 2999 and 3000 ms pin the limit: it is exclusive, so a gap of exactly three seconds
// no longer merges. Row names become part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clock, Coalescing,
    ::testing::Values(
        CoalesceRow{"same_key_at_once", "drag", "drag", milliseconds(0), false, 2},
        CoalesceRow{"same_key_2999_ms", "drag", "drag", milliseconds(2999), false, 2},
        CoalesceRow{"same_key_3000_ms", "drag", "drag", milliseconds(3000), false, 3},
        CoalesceRow{"same_key_3500_ms", "drag", "drag", milliseconds(3500), false, 3},
        CoalesceRow{"another_key", "drag", "width", milliseconds(10), false, 3},
        CoalesceRow{"second_without_key", "drag", std::nullopt, milliseconds(10), false, 3},
        CoalesceRow{"first_without_key", std::nullopt, "drag", milliseconds(10), false, 3},
        CoalesceRow{"after_undo_and_redo", "drag", "drag", milliseconds(10), true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The edit's start, not the commit's end, is measured: an edit begun before the last commit
// ended counts as no gap at all.
TEST_F(Commits, AnEditBegunBeforeTheLastCommitCountsAsNoGap) {
    const Project project = make_project();
    ASSERT_TRUE(commit(project.id, "a", "k").has_value());
    const Project loaded = load_history(store, project.id).value();
    // The edit's start time is taken here, before the last commit's time is pushed forward.
    auto start = check_edit_allowed(store, project.id, loaded.epoch);
    ASSERT_TRUE(start.has_value());
    // The start now lies ten seconds before the commit's end. That negative gap must count as
    // zero, not as a large distance, so "b" replaces "a" and one revision is left.
    store.last_commit->committed += std::chrono::seconds(10);  // the last commit "ended later"
    auto second = commit_with(start->ticket, "b", "k");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->revisions.size(), 1u);
}

TEST_F(Commits, ForgettingTheLastCommitKeepsARevisionFromBeingCoalescedAway) {
    const Project project = make_project();
    ASSERT_TRUE(commit(project.id, "a", "k").has_value());
    // The key matches and the clock has not moved, so without this call "b" would replace "a" and
    // the list would hold one revision instead of two.
    forget_last_commit(store, project.id);
    auto second = commit(project.id, "b", "k");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->revisions.size(), 2u);
}

TEST_F(Commits, ForgettingAnotherProjectsCommitChangesNothing) {
    const Project project = make_project();
    ASSERT_TRUE(commit(project.id, "a", "k").has_value());
    // The id belongs to no project of this test. The remembered commit goes only when its own
    // project is named.
    forget_last_commit(store, new_identifier());
    EXPECT_TRUE(store.last_commit.has_value());
}

// ---- the redo cut ------------------------------------------------------------------------------

TEST_F(Commits, ACommitBehindTheLastRevisionDropsThoseAheadButKeepsTheirFolders) {
    const Project project = make_project();
    for (const char* title : {"one", "two", "three"}) ASSERT_TRUE(commit(project.id, title).has_value());
    Project loaded = load_history(store, project.id).value();
    // Two steps back from cursor 3 lead to cursor 1, leaving "two" and "three" ahead as redo.
    auto undone = step_history(store, project.id, loaded.epoch, -2);
    ASSERT_TRUE(undone.has_value());
    auto committed = commit(project.id, "four");
    ASSERT_TRUE(committed.has_value());
    ASSERT_EQ(committed->revisions.size(), 2u);
    EXPECT_EQ(committed->revisions[0], loaded.revisions[0]);
    EXPECT_EQ(committed->history[1].label, "four");
    EXPECT_EQ(committed->cursor, 2u);
    // The list is down to "one" and "four", but the folders of "two" and "three" stay on disk.
    // Coalescing differs here: it deletes the folder it replaces.
    EXPECT_EQ(folders_in(*committed).size(), 4u);
}

// ---- refusals ------------------------------------------------------------------------------------

TEST_F(Commits, ACancelledEditIsRefusedAndLeavesNoFolder) {
    const Project project = make_project();
    const Project before = load_history(store, project.id).value();
    auto start = check_edit_allowed(store, project.id, 0).value();
    // The cancel arrives after the edit was allowed and before it commits, so the commit itself
    // has to notice it.
    store.cancel_edit_of(project.id);
    auto committed = commit_with(start.ticket, "x");
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), "Edit cancelled or superseded; the current model was kept.");
    EXPECT_THAT(folders_in(project), IsEmpty());
    EXPECT_EQ(load_history(store, project.id).value(), before);
    // The edit above was started with a literal 0, which is right only while a new project begins
    // at epoch 0.
    EXPECT_EQ(before.epoch, 0u);
}

TEST_F(Commits, ATicketTheSlotNoLongerHoldsIsRefused) {
    const Project project = make_project();
    auto old_start = check_edit_allowed(store, project.id, 0).value();
    // Both tickets are for the same project, epoch and base. Only the edit id tells them apart, so
    // the commit must compare it with the slot.
    release_edit(store, old_start.ticket);
    auto new_start = check_edit_allowed(store, project.id, 0).value();
    auto committed = commit_with(old_start.ticket, "late");
    EXPECT_EQ(committed.error(), "Edit cancelled or superseded; the current model was kept.");
    EXPECT_THAT(folders_in(project), IsEmpty());
    // Refusing the late ticket must not disturb the newer edit, which still holds the slot and can
    // commit.
    EXPECT_TRUE(commit_with(new_start.ticket, "now").has_value());
}

TEST_F(Commits, AMovedBaseOrEpochIsRefused) {
    const Project project = make_project();
    ASSERT_TRUE(commit(project.id, "one").has_value());
    auto start = check_edit_allowed(store, project.id, 1).value();
    // Another writer moves the project on while the edit runs (the store lock would normally
    // forbid this; the guard must hold anyway).
    Project moved = load_history(store, project.id).value();
    // Only the epoch changes; the current revision stays the same. A guard that compared the base
    // revision alone would let this commit through.
    moved.epoch += 1;
    ASSERT_TRUE(save_project(store, moved).has_value());
    EXPECT_EQ(commit_with(start.ticket, "x").error(), superseded_sentence);
}

// ---- pruning -------------------------------------------------------------------------------------

TEST_F(Commits, TheFortyFirstRevisionRemovesTheFirstRevisionsModel) {
    // Set here so that the counts below do not depend on the store's default.
    store.kept_models = 40;
    const Project project = make_project();
    Project last;
    // These commits carry no key, so none replaces another even though the clock stands still. The
    // list ends at exactly the number of models kept.
    for (int i = 0; i < 40; ++i) last = commit(project.id, fmt::format("r{}", i)).value();
    // A revision may also carry the older model file name.
    const fs::path first = revisions_folder(project) / last.revisions[0];
    write_text(first / "mesh.bin", "old");
    for (const auto& revision : last.revisions) EXPECT_TRUE(revision_has_model(store.root, project.id, revision));
    // With 41 revisions and 40 models kept, index 0 falls out of the window. Both model file names
    // must go, or the older one would still serve as a fallback.
    last = commit(project.id, "r40").value();
    EXPECT_FALSE(fs::exists(first / "model.bin"));
    EXPECT_FALSE(fs::exists(first / "mesh.bin"));
    // Pruning takes the model only. Recipe and report stay, so the revision can still be opened
    // from the history.
    EXPECT_TRUE(fs::exists(first / "recipe.json"));
    EXPECT_TRUE(fs::exists(first / "build.json"));
    EXPECT_EQ(load_revision_model(store, project.id, last.revisions[0]).error(), pruned_model_sentence);
    for (std::size_t i = 1; i < 41; ++i) EXPECT_TRUE(revision_has_model(store.root, project.id, last.revisions[i])) << i;
    // The window moves on by one with each commit: 42 revisions now, so indexes 0 and 1 are
    // without a model and 2 to 41 keep theirs.
    last = commit(project.id, "r41").value();
    EXPECT_FALSE(revision_has_model(store.root, project.id, last.revisions[1]));
    EXPECT_TRUE(revision_has_model(store.root, project.id, last.revisions[2]));
}

// ---- failures at every system call ------------------------------------------------------------

// A commit whose n-th system call fails, for every n: either it succeeds, or it answers a
// sentence and the project on disk is the one before, no hidden folder or temporary file is
// left, and the last commit is unchanged. Only a failure after the revision folder is in place
// (project.json's write) may leave an unreferenced revision folder, and only a failure of the
// last folder sync may leave the new project.json in place.
TEST_F(Commits, AFailureAtAnySystemCallLeavesTheProjectAsItWas) {
    const Project project = make_project();
    ASSERT_TRUE(commit(project.id, "base", "k").has_value());
    // With no failing call set, this layer only counts, which gives the range for the loop below.
    FaultyFiles counting;
    store.files = &counting;
    // Ten seconds is beyond the coalescing limit, so commits with the shared key "k" are appended
    // and the revision before them stays.
    clock += std::chrono::seconds(10);
    {
        Project p = load_history(store, project.id).value();
        auto start = check_edit_allowed(store, project.id, p.epoch).value();
        // Loading and starting the edit go through the same layer. Resetting here leaves only the
        // calls of the commit in the count.
        counting.calls = 0;
        ASSERT_TRUE(commit_with(start.ticket, "probe", "k").has_value());
    }
    const int calls = counting.calls;
    // Guards the test itself: if the commit went around the layer, the loop would have few rounds
    // and prove little.
    ASSERT_GT(calls, 20);
    int failures = 0;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        // The setup of each round must not fail or use up the count, so the faulty layer goes in
        // only for the commit.
        store.files = &real_files();
        const Project before = load_history(store, project.id).value();
        const auto last_before = store.last_commit;
        const std::size_t folders_before = folders_in(project).size();
        // The ticket lives inside the round. Its destructor gives the slot back even after a
        // failed commit, and the next round needs that.
        auto start = check_edit_allowed(store, project.id, before.epoch).value();
        FaultyFiles files;
        files.fail_at = n;
        store.files = &files;
        clock += std::chrono::seconds(10);
        auto committed = commit_with(start.ticket, fmt::format("c{}", n), "k");
        // `files` dies at the end of the round, so the store must not keep pointing at it. The
        // checks that follow also need a working layer.
        store.files = &real_files();
        EXPECT_THAT(names_starting(store.project_folder(project.id), ".building-"), IsEmpty());
        EXPECT_THAT(names_starting(store.project_folder(project.id), ".saving"), IsEmpty());
        const Project after = load_history(store, project.id).value();
        // A failed call does not have to fail the commit, since some are tolerated. In that case
        // the disk must hold exactly what was returned.
        if (committed) {
            EXPECT_EQ(after, *committed);
        } else {
            ++failures;
            // Only the sync of the project folder after project.json is renamed can fail with
            // the new document already in place; it is reported, and names a whole revision.
            if (after != before) {
                EXPECT_THAT(committed.error(), ::testing::HasSubstr("project.json"));
                EXPECT_EQ(after.epoch, before.epoch + 1);
                // With 60 calls, for example, only a failure at call 58 or later may leave the new
                // document in place.
                EXPECT_GE(n, calls - 2);
            }
            EXPECT_EQ(store.last_commit.has_value(), last_before.has_value());
            // Failed rounds may leave one folder behind each, so the count is compared with the
            // start of this round and not with the start of the test.
            EXPECT_LE(folders_in(project).size(), folders_before + 1);
            if (folders_in(project).size() == folders_before + 1) {
                EXPECT_THAT(committed.error(), ::testing::HasSubstr("project.json"));
            }
        }
        // The current revision is complete whatever happened.
        EXPECT_TRUE(load_recipe(store, project.id, *current_revision(after)).has_value());
        EXPECT_TRUE(load_revision_model(store, project.id, *current_revision(after)).has_value());
    }
    // If errors were swallowed, nearly every round would take the success branch. More than half
    // of the failing calls must be reported.
    EXPECT_GT(failures, calls / 2);
}

// The order that makes a crash harmless: every file synced before its rename, the revision
// folder renamed into `revisions` and `revisions` synced, and only then project.json written.
TEST_F(Commits, RevisionsAreSyncedBeforeProjectJsonIsWritten) {
    // Passes calls on to the real layer and logs their order. The members are mutable because the
    // layer's methods are const, and the lock is there because revision files are written from
    // other threads.
    struct RecordingFiles : FileLayer {
        mutable std::mutex lock;
        mutable std::map<int, std::string> open_paths;
        mutable std::vector<std::string> events;
        void note(std::string event) const {
            std::lock_guard hold(lock);
            events.push_back(std::move(event));
        }
        int open(const char* p, int f, mode_t m) const override {
            // Opening comes before logging because the descriptor is known only afterwards. The
            // system reuses numbers after a close, so a later open overwrites the path stored for
            // that number.
            const int fd = FileLayer::open(p, f, m);
            std::lock_guard hold(lock);
            open_paths[fd] = p;
            events.push_back(std::string("open ") + p);
            return fd;
        }
        int fsync(int fd) const override {
            std::string path;
            {
                // This lock must end before `note` is called, which takes the same mutex; locking
                // it twice in one thread would hang.
                std::lock_guard hold(lock);
                path = open_paths[fd];
            }
            note("fsync " + path);
            return FileLayer::fsync(fd);
        }
        int rename(const char* a, const char* b) const override {
            // Logged before the rename happens, so whatever follows from the rename comes later in
            // the list.
            note(std::string("rename ") + a + " " + b);
            return FileLayer::rename(a, b);
        }
    } files;
    const Project project = make_project();
    auto start = check_edit_allowed(store, project.id, 0).value();
    auto committed = commit_through(files, start.ticket, "x");
    ASSERT_TRUE(committed.has_value());
    const std::string revisions = revisions_folder(project).string();
    const std::string revision = revisions + "/" + committed->revisions[0];
    // Gives the index of the first event with this prefix, or -1 when there is none. The helper
    // `last` gives the latest one in the same way.
    const auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < files.events.size(); ++i) {
            if (files.events[i].starts_with(prefix)) return static_cast<long>(i);
        }
        return -1L;
    };
    const auto last = [&](const std::string& prefix) {
        long found = -1;
        for (std::size_t i = 0; i < files.events.size(); ++i) {
            if (files.events[i].starts_with(prefix)) found = static_cast<long>(i);
        }
        return found;
    };
    // The folder's own rename: its source has no further "/" after the hidden name.
    const long folder_moved = [&] {
        const std::string prefix = "rename " + revisions + "/.building-";
        for (std::size_t i = 0; i < files.events.size(); ++i) {
            const std::string& e = files.events[i];
            if (e.starts_with(prefix) && e.substr(prefix.size(), e.find(' ', prefix.size()) - prefix.size()).find('/') == std::string::npos) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    }();
    // The prefix also matches files below `revisions`. The check further down that this event is
    // exactly the folder's own sync rules those out.
    const long revisions_synced = last("fsync " + revisions);
    // project.json is first written to a hidden temporary file beside it, so the first open of a
    // dotted name in the project folder marks the start of that write.
    const long project_written = at("open " + store.project_folder(project.id).string() + "/.");
    // Fatal, because a -1 would be used as an index on the next line.
    ASSERT_GE(folder_moved, 0);
    EXPECT_TRUE(files.events[folder_moved].ends_with(" " + revision));
    for (const char* name : {"recipe.json", "build.json", "model.bin"}) {
        const long renamed = [&] {
            for (std::size_t i = 0; i < files.events.size(); ++i) {
                if (files.events[i].starts_with("rename ") && files.events[i].ends_with(std::string("/") + name)) {
                    return static_cast<long>(i);
                }
            }
            return -1L;
        }();
        ASSERT_GE(renamed, 0) << name;
        // The files get their final names while the folder is still hidden, so the revision
        // appears under its id only when it is complete.
        EXPECT_LT(renamed, folder_moved) << name;
    }
    ASSERT_GE(revisions_synced, 0);
    EXPECT_EQ(files.events[revisions_synced], "fsync " + revisions);
    EXPECT_GT(revisions_synced, folder_moved);
    EXPECT_GT(project_written, revisions_synced);
    // Every file was synced before the rename that published it.
    for (std::size_t i = 0; i < files.events.size(); ++i) {
        // Only renames of temporary files count here; the folder's own rename is checked above.
        if (!files.events[i].starts_with("rename ") || files.events[i].find(".saving") == std::string::npos) continue;
        // 7 is the length of "rename ". From "rename /a/.saving1 /a/b" this takes "/a/.saving1",
        // the source path.
        const std::string temporary = files.events[i].substr(7, files.events[i].find(' ', 7) - 7);
        EXPECT_LT(at("fsync " + temporary), static_cast<long>(i)) << temporary;
    }
}

// A writer thread that ends abnormally fails the commit with its own sentence.
TEST_F(Commits, AWriterThatThrowsFailsTheCommit) {
    // Throws where a real layer would return an error code, so the ordinary error path is not
    // taken and the exception has to be caught at the thread's edge.
    struct ThrowingFiles : FileLayer {
        ssize_t write(int, const void*, std::size_t) const override { throw std::runtime_error("fault"); }
    } files;
    const Project project = make_project();
    auto start = check_edit_allowed(store, project.id, 0).value();
    auto committed = commit_through(files, start.ticket, "x");
    EXPECT_EQ(committed.error(), "Could not save the revision.");
    EXPECT_THAT(folders_in(project), IsEmpty());
}

TEST_F(Commits, ARevisionHeldByAnotherProgramGivesTheRevisionSentence) {
    const Project project = make_project();
    auto start = check_edit_allowed(store, project.id, 0).value();
    FaultyFiles files;
    // Far more than one commit needs, so trying a rename again does not help either.
    files.renames_failing = 1000;
    auto committed = commit_through(files, start.ticket, "x");
    // The files' own renames inside the hidden folder are the first to be refused.
    EXPECT_THAT(committed.error(), ::testing::EndsWith("another program has it open (Device or resource busy)."));
    EXPECT_THAT(folders_in(project), IsEmpty());
}

// ---- copies ------------------------------------------------------------------------------------

TEST_F(Commits, ACopyRenamesTheFirstObjectOnlyWhenItCarriedTheOldTitle) {
    const Project source = make_project();
    const Project destination = make_project("Other");
    struct Row {
        std::string old_title, object_name, expected_name;
    };
    // The old title is trimmed before it is compared and the object's name is not. "  Hook  "
    // therefore matches "Hook", while title "Hook" does not match object "  Hook".
    for (const Row& row : {Row{"  Hook  ", "Hook", "New name"}, Row{"Hook", "Body", "Body"},
                           Row{"Hook", "  Hook", "  Hook"}}) {
        SCOPED_TRACE(row.old_title + "/" + row.object_name);
        // Each row adds a revision to the same source, so the epoch has to be read again every
        // time.
        Project p = load_history(store, source.id).value();
        auto start = check_edit_allowed(store, source.id, p.epoch).value();
        ModelBuild build = small_build(row.old_title);
        build.model.objects.front().name = row.object_name;
        // A second object with the same name shows that only the first is renamed, even when both
        // match.
        build.model.objects.push_back({row.object_name});
        build.model.regions.push_back(build.model.regions.front());
        // The copied region still points at object 0, so it is moved to the new object to give
        // that one a region of its own.
        build.model.regions.back().object = 1;
        auto committed = commit_revision(store, {.ticket = start.ticket, .build = build,
                                                 .info = new_revision_info(RevisionSource::Editor, "x", 1),
                                                 .lines = {}, .coalescing_key = {}, .cost = {}});
        ASSERT_TRUE(committed.has_value()) << committed.error();
        auto copied = copy_revision(store, source.id, committed->revisions.back(), destination.id, " New name ");
        ASSERT_TRUE(copied.has_value()) << copied.error();
        // The recipe keeps the title as given, spaces included, whereas the renamed object gets it
        // trimmed.
        EXPECT_EQ(load_recipe(store, destination.id, *copied)->title, " New name ");
        auto model = load_revision_model(store, destination.id, *copied).value();
        EXPECT_EQ(model.objects[0].name, row.expected_name);
        EXPECT_EQ(model.objects[1].name, row.object_name);
        const fs::path folder = revisions_folder(destination) / *copied;
        EXPECT_EQ(file_text(folder / "build.json"), R"({"engine":"test","warnings":[]})");
        EXPECT_FALSE(fs::exists(folder / "photo.png"));
        EXPECT_FALSE(fs::exists(folder / "thumbnail.png"));
    }
    EXPECT_THAT(names_starting(store.root, "."), IsEmpty());
}

TEST_F(Commits, ACopyCarriesThePicturesAndLeavesOutAMissingModel) {
    const Project source = make_project();
    const Project committed = commit(source.id, "Hook").value();
    const fs::path from = revisions_folder(source) / committed.revisions[0];
    write_text(from / "photo.png", "photo");
    // Starts with the eight-byte PNG signature. The photo above is plain text and is copied all
    // the same, so the copy does not look at its content.
    const std::string thumbnail = "\x89PNG\r\n\x1a\nthumb";
    write_text(from / "thumbnail.png", thumbnail);
    // Puts the source in the state that pruning leaves. The copy must then succeed without a model
    // instead of failing.
    fs::remove(from / "model.bin");
    // Source and destination are the same project here, which is allowed; the copy gets its own id
    // and folder.
    auto copied = copy_revision(store, source.id, committed.revisions[0], source.id, "Copy");
    ASSERT_TRUE(copied.has_value()) << copied.error();
    const fs::path to = revisions_folder(source) / *copied;
    EXPECT_EQ(file_text(to / "photo.png"), "photo");
    EXPECT_EQ(file_text(to / "thumbnail.png"), thumbnail);
    EXPECT_FALSE(fs::exists(to / "model.bin"));
    EXPECT_TRUE(has_thumbnail(store.root, source.id, *copied));
    EXPECT_FALSE(has_thumbnail(store.root, source.id, "nope"));
    EXPECT_FALSE(revision_has_model(store.root, source.id, *copied));
}

// A file the source has but that cannot be read fails the copy instead of being left out, and
// the photo is read under the picture cap, not the JSON one.
TEST_F(Commits, ACopyFailsOnAFileItCannotRead) {
    struct Row {
        const char* name;
        // Damages the source after it was committed, so the copy meets a file that was in order
        // when the revision was written.
        std::function<void(const fs::path&)> spoil;
        const char* error;
    };
    // The messages nest: the outer part says which copy failed, the inner part why. The pipe has
    // no writer, so a plain blocking open for reading would hang the test instead of failing it.
    const std::vector<Row> rows = {
        {"photo is a folder", [](const fs::path& from) { fs::create_directory(from / "photo.png"); },
         "Couldn't copy \u201cphoto.png\u201d: Couldn't read \u201cphoto.png\u201d: it isn't a regular file."},
        {"photo is a pipe", [](const fs::path& from) { ASSERT_EQ(::mkfifo((from / "photo.png").c_str(), 0600), 0); },
         "Couldn't copy \u201cphoto.png\u201d: Couldn't read \u201cphoto.png\u201d: it isn't a regular file."},
        {"photo over the picture cap",
         [](const fs::path& from) { write_text(from / "photo.png", std::string(picture_file_cap + 1, 'p')); },
         "Couldn't copy \u201cphoto.png\u201d: File exceeds the model limit."},
        {"build report is a folder", [](const fs::path& from) {
             // The file has to go first, because a folder cannot be created under a name already
             // in use.
             fs::remove(from / "build.json");
             fs::create_directory(from / "build.json");
         },
         "Couldn't copy \u201cbuild.json\u201d: Couldn't read \u201cbuild.json\u201d: it isn't a regular file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new project for each row keeps one row's damage out of the next and makes the count at
        // the end exact.
        const Project source = make_project();
        const Project committed = commit(source.id, "Hook").value();
        row.spoil(revisions_folder(source) / committed.revisions[0]);
        auto copied = copy_revision(store, source.id, committed.revisions[0], source.id, "Copy");
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error(), row.error);
        // Counts every entry, hidden ones included, so a half-built copy left behind would make it
        // 2.
        const auto entries = std::distance(fs::directory_iterator(revisions_folder(source)), fs::directory_iterator());
        EXPECT_EQ(entries, 1) << "only the source revision stays";
    }
}

}  // namespace
}  // namespace quillmere::projects
