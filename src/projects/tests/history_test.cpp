// Undo and redo, replies under the epoch guard, and the recent direct changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commit_fixture.hpp"
#include "projects/listing.hpp"
#include "records/project_files.hpp"

#include <functional>

namespace quillmere::projects {
namespace {

using namespace testing;

// Checks how a design moves through its revisions and how the epoch protects it from late writers.
// A project's cursor counts the revisions in effect, and a step moves it, raises the epoch and
// cancels the running edit. An edit starts with check_edit_allowed, which hands out a ticket;
// replies and commits made with that ticket are refused once the project has moved on. The later
// groups fill project.json almost to the reader's cap to see writes refused whole, and list the
// direct changes since the last chat revision. Results are compared with what load_history reads
// back from disk, not only with the returned project.
struct StepRow {
    const char* name;
    std::uint64_t cursor;
    std::size_t revisions;
    std::int32_t delta;
    bool stale;
    std::optional<std::uint64_t> target;  // none: refused
};
void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }
class TargetTest : public ::testing::TestWithParam<StepRow> {};

TEST_P(TargetTest, StepsWithinTheRevisions) {
    const StepRow& row = GetParam();
    Project project{};
    project.cursor = row.cursor;
    // The target depends only on how many revisions there are, so empty entries will do.
    project.revisions.resize(row.revisions);
    project.epoch = 5;
    // The project is at epoch 5; passing 4 plays a caller that saw an earlier state.
    auto target = history_target(project, row.stale ? 4 : 5, row.delta);
    if (row.target) {
        ASSERT_TRUE(target.has_value()) << target.error();
        EXPECT_EQ(*target, *row.target);
    } else {
        ASSERT_FALSE(target.has_value());
        EXPECT_EQ(target.error(), row.stale ? "The current revision changed." : "No revision in that direction.");
    }
}

// The cursor runs from 0, before the first revision, to the number of revisions: 3 - 2 gives 1,
// while 3 + 1 passes the end. 2 - 3 would wrap around in the unsigned cursor, and INT32_MIN has no
// positive counterpart in 32 bits, so both need a range check that does not overflow. The stale
// row also has a step of 0, and its sentence shows that the epoch is checked first.
INSTANTIATE_TEST_SUITE_P(
    Steps, TargetTest,
    ::testing::Values(StepRow{"undo_to_zero", 1, 3, -1, false, 0},
                      StepRow{"redo_from_zero", 0, 3, 1, false, 1},
                      StepRow{"two_back", 3, 3, -2, false, 1},
                      StepRow{"redo_at_the_end", 3, 3, 1, false, std::nullopt},
                      StepRow{"undo_at_zero", 0, 3, -1, false, std::nullopt},
                      StepRow{"step_of_zero", 2, 3, 0, false, std::nullopt},
                      StepRow{"past_the_first", 2, 3, -3, false, std::nullopt},
                      StepRow{"most_negative_step", 2, 3, INT32_MIN, false, std::nullopt},
                      StepRow{"stale_epoch_first", 1, 3, 0, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The base class sets up the store before this member is initialized, so make_project can already
// use it.
struct History : CommitFixture {
    Project project = make_project();
    // Returns the project as reloaded, with cursor 3; the member project still describes the state
    // before the commits, so tests take the epoch from the result. A commit that fails throws from
    // value() and ends the test.
    Project three() {
        for (const char* t : {"one", "two", "three"}) commit(project.id, t).value();
        return load_history(store, project.id).value();
    }
};

TEST_F(History, ATwoStepUndoRaisesTheEpochOnceAndRenamesAfterTheRecipe) {
    const Project before = three();
    // Both identifiers are new and match nothing in the store, so clearing the entry cannot depend
    // on its naming this project.
    store.last_commit = LastCommit{new_identifier(), new_identifier(), "k", clock};
    auto stepped = step_history(store, project.id, before.epoch, -2);
    ASSERT_TRUE(stepped.has_value()) << stepped.error();
    EXPECT_EQ(stepped->cursor, 1u);
    // Raised by one for the whole step, not once for each revision passed.
    EXPECT_EQ(stepped->epoch, before.epoch + 1);
    EXPECT_EQ(stepped->name, "one");
    // Undo drops no revision, so the two undone ones can still be reached by redo.
    EXPECT_EQ(stepped->revisions, before.revisions);
    EXPECT_FALSE(store.last_commit.has_value());  // whatever project it named
    EXPECT_EQ(load_history(store, project.id).value(), *stepped);
}

TEST_F(History, AStepCancelsTheRunningEditOfThatProjectWhichCanNoLongerCommit) {
    const Project before = three();
    // Takes the edit slot, as a running edit would, and the step then happens while the ticket is
    // still held.
    auto start = check_edit_allowed(store, project.id, before.epoch).value();
    ASSERT_TRUE(step_history(store, project.id, before.epoch, -1).has_value());
    EXPECT_TRUE(start.ticket.cancel().is_cancelled());
    EXPECT_TRUE(store.slot().has_value());  // until its owner lets go
    // The ticket carries the old epoch, so work that finishes after the step is turned away
    // instead of landing on top of it.
    EXPECT_EQ(commit_with(start.ticket, "late").error(), superseded_sentence);
}

TEST_F(History, AFailedRecipeLoadWritesNothingButTheCancelStands) {
    const Project before = three();
    // From cursor 3 one step back leads to cursor 2, whose revision is at index 1. An unclosed
    // brace makes exactly that recipe unreadable.
    write_text(revisions_folder(project) / before.revisions[1] / "recipe.json", "{");
    auto start = check_edit_allowed(store, project.id, before.epoch).value();
    EXPECT_FALSE(step_history(store, project.id, before.epoch, -1).has_value());
    EXPECT_EQ(load_history(store, project.id).value(), before);
    // The cancel comes before the recipe is loaded and is not taken back when loading fails, so
    // the edit has to be started again although the project did not move.
    EXPECT_TRUE(start.ticket.cancel().is_cancelled());
}

TEST_F(History, RepliesAreRefusedWhenTheProjectMovedMeanwhile) {
    const Project before = three();
    auto start = check_edit_allowed(store, project.id, before.epoch).value();
    ASSERT_TRUE(step_history(store, project.id, before.epoch, -1).has_value());
    // The slot still belongs to this ticket; it is the epoch raised by the step that refuses the
    // reply.
    auto appended = append_messages(store, start.ticket, {{"assistant", "done", {}}}, std::nullopt, std::nullopt);
    EXPECT_EQ(appended.error(), "The model moved to another revision; the reply was not saved.");
    // The commits in three() add no lines, so a single message here would be the refused one.
    EXPECT_TRUE(load_history(store, project.id)->messages.empty());
}

TEST_F(History, AFailedExchangeStoresTheWarningLineWithItsFailureAndCost) {
    const Project before = three();
    auto start = check_edit_allowed(store, project.id, before.epoch).value();
    records::Failure failure{};
    failure.reason = records::FailureReason::RateLimit;
    failure.retryAfter = 30;
    TurnCost cost{};
    cost.chargedMicros = 12;
    // Negative on purpose: a balance below zero must survive being written and read back.
    cost.balanceMicros = -3;
    // One call stores two lines, the user's request with its attachment and the warning that
    // answers it. The failure and the cost belong to the second line.
    auto appended = append_exchange(store, start.ticket, "make it taller", {"sketch.png"},
                                    {failure, "Too many requests; try again in 30 s."}, cost);
    ASSERT_TRUE(appended.has_value()) << appended.error();
    ASSERT_EQ(appended->messages.size(), 2u);
    EXPECT_EQ(appended->messages[0].role, "user");
    EXPECT_EQ(appended->messages[0].attachments, std::vector<std::string>{"sketch.png"});
    EXPECT_FALSE(appended->messages[0].failure.has_value());
    EXPECT_EQ(appended->messages[1].text, "\u26a0 Too many requests; try again in 30 s.");
    EXPECT_EQ(appended->messages[1].failure, failure);
    EXPECT_EQ(appended->messages[1].cost, cost);
    EXPECT_EQ(appended->epoch, before.epoch);  // lines alone do not move the epoch
    EXPECT_EQ(load_history(store, project.id).value(), *appended);
}

TEST_F(History, ACommitWithLinesAndACostPutsTheCostOnTheLastLine) {
    Project p = load_history(store, project.id).value();
    auto start = check_edit_allowed(store, project.id, p.epoch).value();
    TurnCost cost{};
    cost.chargedMicros = 7;
    auto committed = commit_revision(
        store, {.ticket = start.ticket, .build = small_build("Chat"),
                .info = new_revision_info(RevisionSource::Chat, "Chat", 1),
                .lines = {{"user", "hi", {}}, {"assistant", "there", {}}},
                .coalescing_key = std::nullopt, .cost = cost});
    ASSERT_TRUE(committed.has_value());
    // The cost covers the whole turn but is stored once, so the user's line stays without one.
    EXPECT_FALSE(committed->messages[0].cost.has_value());
    EXPECT_EQ(committed->messages[1].cost, cost);
}

// ---- the file cap ------------------------------------------------------------------------

// A design whose project.json nearly fills the reader's cap: lines of 8,000 characters that
// the writer escapes to six bytes each, as long chat turns leave them.
struct FullDesign : CommitFixture {
    Project project = make_project();
    std::string before;
    // Measures instead of assuming sizes: the file with one line, then how much a second adds,
    // separators included. Room for (cap - one) / each further lines is then filled, leaving less
    // than one line's worth free. At 8,000 characters of six bytes a line takes just over 48,000
    // bytes, so this makes roughly 165 lines. EXPECT is used since ASSERT cannot return from a
    // constructor.
    FullDesign() {
        Project p = load_history(store, project.id).value();
        const Line wide{"user", std::string(max_line_chars, '\x01'), {}, std::nullopt, std::nullopt};
        // Lines until less than one more fits.
        p.messages.push_back(wide);
        const std::size_t one = records::write_project_json(p).size();
        p.messages.push_back(wide);
        const std::size_t each = records::write_project_json(p).size() - one;
        p.messages.resize((json_file_cap - one) / each + 1, wide);
        EXPECT_TRUE(save_project(store, p).has_value());
        project = p;
        // The exact bytes on disk, against which a refused write is compared.
        before = file_text(store.project_folder(project.id) / "project.json");
    }
    // Asks for a ticket at the project's current epoch, so a refusal in these tests comes from the
    // size and not from a stale epoch.
    EditTicket ticket() { return check_edit_allowed(store, project.id, project.epoch).value().ticket; }
};

struct FullRow {
    const char* name;
    // Reduces each way of writing to success or a sentence, so that one test can judge them all.
    std::function<std::expected<void, std::string>(FullDesign&)> write;
};
void PrintTo(const FullRow& row, std::ostream* os) { *os << row.name; }

// As long as a line may be, and of control characters again, so one such line is already more than
// the room that FullDesign leaves.
const std::string long_reply(max_line_chars, '\x02');

const FullRow full_rows[] = {
    {"saving a longer conversation",
     [](FullDesign& t) -> std::expected<void, std::string> {
         // Works on a copy, because the test later compares t.project with what the disk holds.
         Project p = t.project;
         for (int i = 0; i < 3; ++i) append_line(p, {"user", long_reply, {}});
         return save_project(t.store, p);
     }},
    {"a chat reply",
     [](FullDesign& t) -> std::expected<void, std::string> {
         auto appended = append_messages(t.store, t.ticket(), {{"user", long_reply, {}}, {"assistant", long_reply, {}}},
                                         std::nullopt, std::nullopt);
         if (!appended) return std::unexpected(appended.error());
         return {};
     }},
    {"a chat turn's revision",
     [](FullDesign& t) -> std::expected<void, std::string> {
         // The build itself is fine and only the lines are too much, so the refusal must also
         // leave no revision folder behind.
         auto committed = commit_revision(
             t.store, {.ticket = t.ticket(), .build = small_build("Chat"),
                       .info = new_revision_info(RevisionSource::Chat, "Chat", 1),
                       .lines = {{"user", long_reply, {}}, {"assistant", long_reply, {}}},
                       .coalescing_key = std::nullopt, .cost = std::nullopt});
         if (!committed) return std::unexpected(committed.error());
         return {};
     }},
};

struct FullDesignWrites : FullDesign, ::testing::WithParamInterface<FullRow> {};

// A write never makes a file that the reader refuses: the change is refused with a sentence,
// nothing is written, and the design still opens and is listed after a restart.
TEST_P(FullDesignWrites, AreRefusedBeforeTheFilePassesItsCap) {
    auto written = GetParam().write(*this);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), design_full_sentence);
    EXPECT_TRUE(file_text(store.project_folder(project.id) / "project.json") == before);  // not printed: 8 MB
    EXPECT_THAT(names_starting(store.project_folder(project.id), ".building-"), ::testing::IsEmpty());
    // No revision was ever committed to this design, so anything in the folder would come from the
    // refused write.
    EXPECT_TRUE(fs::is_empty(revisions_folder(project)));
    // A second store opened on the same folder knows only what is on disk, as after a restart.
    ProjectStore restarted = ProjectStore::open(base / "projects").value();
    // Compared inside EXPECT_TRUE so that a mismatch does not print both projects in full.
    EXPECT_TRUE(load_history(restarted, project.id).value() == project);
    auto listed = list_projects_in_store(restarted);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, project.id);
}
INSTANTIATE_TEST_SUITE_P(Writers, FullDesignWrites, ::testing::ValuesIn(full_rows));

TEST_F(FullDesign, ATurnThatCouldNotBeKeptIsRefusedBeforeItRuns) {
    // Asked with the user's line alone, before there is a reply, and answered with a sentence of
    // its own, different from the one a refused write gives.
    auto room = check_room_for_turn(project, {"user", "make it taller", {}});
    ASSERT_FALSE(room.has_value());
    EXPECT_EQ(room.error(), conversation_full_sentence);
    Project small = make_project("Small");
    // A line of full length with an attachment fits into a new design, so the refusal above is due
    // to the full file and not to the line.
    EXPECT_TRUE(check_room_for_turn(small, {"user", long_reply, {"sketch.png"}}).has_value());
}

struct RecentRow {
    const char* name;
    std::vector<RevisionSource> sources;
    // Revisions past the cursor have been undone and do not count.
    std::uint64_t cursor;
    std::vector<std::string> labels;
};
void PrintTo(const RecentRow& row, std::ostream* os) { *os << row.name; }
class RecentTest : public ::testing::TestWithParam<RecentRow> {};

TEST_P(RecentTest, ListsTheDirectChangesSinceTheLastChatRevision) {
    Project project{};
    for (std::size_t i = 0; i < GetParam().sources.size(); ++i) {
        // Labels follow the position, r0, r1 and so on, so an expected list shows directly which
        // entries were picked.
        project.history.push_back(new_revision_info(GetParam().sources[i], "r" + std::to_string(i), 0));
    }
    project.cursor = GetParam().cursor;
    // project.revisions stays empty here; the answer comes from history and cursor alone.
    EXPECT_EQ(recent_history(project), GetParam().labels);
}

using S = RevisionSource;
// Without any chat revision the list is empty rather than complete. With several, the last one
// before the cursor counts: chat at r0 and r2 and cursor 4 leave r3. A cursor of 9 over two
// entries is treated as the end, which gives r1, and must not read past the history.
INSTANTIATE_TEST_SUITE_P(
    Recent, RecentTest,
    ::testing::Values(RecentRow{"all_editor", {S::Editor, S::Editor}, 2, {}},
                      RecentRow{"after_chat", {S::Chat, S::Editor, S::Dimensions}, 3, {"r1", "r2"}},
                      RecentRow{"cursor_on_chat", {S::Chat, S::Editor, S::Dimensions}, 1, {}},
                      RecentRow{"last_chat_counts", {S::Chat, S::Import, S::Chat, S::Sample}, 4, {"r3"}},
                      RecentRow{"cursor_beyond_history", {S::Chat, S::Editor}, 9, {"r1"}},
                      RecentRow{"cursor_zero", {S::Chat, S::Editor}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::projects
