// The editing commands through the dispatcher with the real build: the order of the preview's
// checks, what a commit reuses, and local edits and samples with what they record.
#include <chrono>
#include <thread>

#include "editor/samples.hpp"
#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "projects/revisions.hpp"
#include "recipe/checked.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

namespace quillmere::app::testing {
namespace {

// Each test starts the app in the constructor and then sends commands as JSON text through
// call_text, so checks are made on the exact answer a caller would get. The helpers below build
// argument fragments and read the stored conversation back.
struct EditingCommands : AppFixture {
    EditingCommands() { start(); }

    // Gives the opening members of an argument object without its braces. Callers add "{" in
    // front, then further members with a leading comma, then "}". The epoch is passed in by the
    // caller so that a test can send a stale one on purpose.
    std::string design(const records::Project& project, std::uint64_t epoch) {
        return R"("id":")" + project.id + R"(","epoch":)" + std::to_string(epoch);
    }
    // The view of a successful answer.
    tl::json::Value view(const std::string& answer) {
        // A failed expectation doesn't stop the test, so the prefix is tested a second time below:
        // an error answer must not reach the JSON parser, and gives an empty value instead.
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        if (answer.rfind("ok ", 0) != 0) return {};
        return tl::json::parse(answer.substr(3)).value();
    }
    // Reads the conversation from the store rather than from a command's answer, so it shows what
    // was really saved, also after a command that answered with an error. The store stays locked
    // until the lines are copied out.
    std::vector<std::string> lines(const records::Project& project) {
        auto store = desktop().designs.store().lock();
        const auto stored = projects::load_history(*store, project.id).value();
        std::vector<std::string> out;
        for (const auto& line : stored.messages) out.push_back(line.role + ": " + line.text);
        return out;
    }
    // A new design with the phone stand built in; answers its view.
    tl::json::Value phone_stand(const records::Project& project) {
        return view(call_text("local_edit", "{" + design(project, 0) +
                                                R"(,"dimensions":{},"example":"phone-stand"})"));
    }
};

// A change set with one complete parameter definition, addressed by its id. It moves the phone
// stand's width to 90, inside its range of 50 to 120. It is a bare member without braces, to be
// joined to the text from design().
const std::string wider =
    R"("changes":{"parameters":[{"id":"width","label":"Width","value":90,"min":50,"max":120,"step":1}]})";

// Each request here breaks more than one rule or just the last one, so the error that comes back
// shows which check runs first.
TEST_F(EditingCommands, APreviewChecksTheRunningChangeThenTheEpochThenTheProposal) {
    auto a = make_project("A");
    auto b = make_project("B");
    // The order of these two calls matters: A takes the title "Phone stand", so B's copy of the
    // same sample becomes "Phone stand 2", which the preview of B below expects.
    auto stand_a = phone_stand(a);
    auto stand_b = phone_stand(b);
    const auto epoch_a = stand_a.find("epoch")->as_uint();
    const auto epoch_b = stand_b.find("epoch")->as_uint();
    {
        // Holding the gate by hand stands for a change in progress on A. It is bound to A's id, so
        // B isn't held up, and it ends with this block; the table below needs A free again to get
        // past the first check.
        auto edit = desktop().edit_gate.begin(a.id, epoch_a);
        ASSERT_TRUE(edit.has_value()) << edit.error();
        // A stale epoch and a malformed proposal are not reported while A's change runs.
        EXPECT_EQ(call_text("preview_edit", "{" + design(a, epoch_a + 7) + R"(,"changes":5,"generation":1})"),
                  "err Wait for the current change to this model to finish.");
        // B is previewed normally meanwhile.
        auto previewed = call_text("preview_edit", "{" + design(b, epoch_b) + "," + wider +
                                                       R"(,"generation":1})");
        EXPECT_EQ(previewed.rfind(R"(ok {"generation":1,"recipe":{"version":3,"title":"Phone stand 2")", 0), 0u)
            << previewed;
    }
    // The rows run in order and share A's generation counter. The empty recipe with generation 3
    // fails, yet its number counts as used, so the valid proposal after it, also with 3, is
    // answered as superseded: a preview needs a higher generation than the last one. The epoch
    // check comes before the proposal is read, as the first row shows with its malformed
    // `changes`.
    struct Row {
        std::string args, answer;
    } rows[] = {
        {design(a, epoch_a + 1) + R"(,"changes":5,"generation":2)",
         "err This model changed in the meantime. Refresh and try again."},
        {design(a, epoch_a) + R"(,"changes":null,"recipe":null,"generation":2)",
         "err Pass exactly one of `changes` (edits by id) or `recipe` (complete)."},
        {design(a, epoch_a) + R"(,"changes":{"title":"x"},"recipe":{},"generation":2)",
         "err Pass exactly one of `changes` (edits by id) or `recipe` (complete)."},
        {design(a, epoch_a) + R"(,"changes":[1],"generation":2)", "err Invalid changes: "},
        {design(a, epoch_a) + R"(,"changes":{"removeFeatures":["stand","cable"]},"generation":2)",
         "err Add at least one feature before building."},
        {design(a, epoch_a) + R"(,"recipe":{"version":3,"title":"Empty"},"generation":3)",
         "err Add at least one feature before building."},
        {design(a, epoch_a) + "," + wider + R"(,"generation":3)", "err Superseded by a newer preview."},
    };
    for (const auto& row : rows) {
        auto answer = call_text("preview_edit", "{" + row.args + "}");
        // Only the start is compared, because the text after "Invalid changes: " comes from the
        // parser and isn't fixed here.
        EXPECT_EQ(answer.substr(0, row.answer.size()), row.answer) << row.args;
    }
}

// A preview matches a commit by the recipe that results, not by the text of the changes. The first
// commit differs from its preview in the title alone and can't use it; the second sends other
// changes than its preview but reaches the same recipe.
TEST_F(EditingCommands, ACommitTakesAMatchingPreviewAndBuildsAnyOther) {
    auto project = make_project("Stand");
    auto stand = phone_stand(project);
    auto epoch = stand.find("epoch")->as_uint();
    auto previewed = call_text("preview_edit", "{" + design(project, epoch) + "," + wider + R"(,"generation":1})");
    ASSERT_EQ(previewed.rfind("ok ", 0), 0u) << previewed;

    // Only the title differs: built again, and the preview stays readable.
    const std::string retitled =
        R"("changes":{"title":"Wide stand","parameters":[{"id":"width","label":"Width","value":90,"min":50,"max":120,"step":1}]})";
    auto first = view(call_text("commit_edit", "{" + design(project, epoch) + "," + retitled +
                                                    R"(,"label":"Retitled","coalesce":null})"));
    EXPECT_EQ(first.find("name")->as_string(), "Wide stand");
    // Still readable, which shows that the commit didn't take this preview.
    EXPECT_EQ(call_text("read_preview", R"({"id":")" + project.id + R"(","generation":1})").rfind("bytes TL02", 0), 0u);

    // A commit with the old epoch is refused, and so is a preview.
    EXPECT_EQ(call_text("commit_edit", "{" + design(project, epoch) + "," + wider + R"(,"label":"x"})"),
              "err This model changed in the meantime. Refresh and try again.");
    // A commit moves the epoch on, so later requests must use the one from its answer.
    epoch = first.find("epoch")->as_uint();

    // A fresh preview at the new epoch, then the same recipe committed: the preview is taken.
    previewed = call_text("preview_edit", "{" + design(project, epoch) + "," + wider + R"(,"generation":2})");
    ASSERT_EQ(previewed.rfind("ok ", 0), 0u) << previewed;
    // The design already has width 90 and this title after the first commit. Previewing width 90
    // again and committing only the title therefore both give the recipe as it stands.
    const std::string same_again = R"("changes":{"title":"Wide stand"})";
    auto second = view(call_text("commit_edit", "{" + design(project, epoch) + "," + same_again +
                                                     R"(,"label":"Same"})"));
    // The sample, the retitled stand and this commit make three: a commit that changes nothing in
    // the recipe still adds a revision.
    EXPECT_EQ(second.find("revisionCount")->as_uint(), 3u);
    EXPECT_EQ(call_text("read_preview", R"({"id":")" + project.id + R"(","generation":2})"),
              "err That preview is no longer available.");
    EXPECT_FALSE(desktop().edit_gate.running());

    // Arguments are read before anything happens.
    EXPECT_EQ(call_text("commit_edit", "{" + design(project, second.find("epoch")->as_uint()) + "," + wider + "}"),
              "err command commit_edit missing required key label");
}

// Texts a peer may send: a title with a tab is committed as it is and names the design as lists
// show it (a space for the tab); a label holding NUL is refused before the edit starts, and
// nothing is committed.
TEST_F(EditingCommands, ATitleWithATabCommitsAndALabelWithNulIsRefused) {
    auto project = make_project("Stand");
    auto stand = phone_stand(project);
    auto epoch = stand.find("epoch")->as_uint();
    EXPECT_EQ(call_text("commit_edit", "{" + design(project, epoch) + "," + wider + R"(,"label":"Wider\u0000"})"),
              "err The edit's label can't hold the NUL character (U+0000).");
    // The refused commit left no edit open, and the next one goes through with the same epoch.
    EXPECT_FALSE(desktop().edit_gate.running());
    auto tabbed = view(call_text("commit_edit", "{" + design(project, epoch) +
                                                    R"(,"changes":{"title":"a\tb"},"label":"Retitled"})"));
    // The name is the cleaned form for lists, while the recipe keeps the title unchanged. The
    // "a\tb" compared below is an ordinary literal, so it holds a real tab.
    EXPECT_EQ(tabbed.find("name")->as_string(), "a b");
    EXPECT_EQ(tabbed.find("recipe")->find("title")->as_string(), "a\tb");
    // The sample and the tabbed title: the refused label added no revision.
    EXPECT_EQ(tabbed.find("revisionCount")->as_uint(), 2u);
}

// A dimension drag: each preview compiles its recipe once and reads no project.json, and the
// commit of the recipe last previewed compiles nothing.
TEST_F(EditingCommands, ADragCompilesOncePerPreviewAndItsCommitNotAtAll) {
    // The counters are read before and after a step and compared by difference, since they may
    // already have counted work from building the sample.
    auto project = make_project("Counted");
    const auto epoch = phone_stand(project).find("epoch")->as_uint();
    // The commit's background thumbnail reads project.json too; it ends with its save, so the
    // count below starts once the picture is there.
    const auto revision = [&] {
        // The lambda keeps the store locked only while it reads the revision id, so the lock is
        // gone before the waiting starts.
        auto store = desktop().designs.store().lock();
        return projects::current_revision(projects::load_history(*store, project.id).value()).value();
    }();
    // Polls up to 3000 times with 10 ms between, about 30 seconds. The lock taken in the condition
    // is a temporary that is released before the sleep, so it isn't held while waiting for the
    // picture.
    for (int wait = 0; wait < 3000; ++wait) {
        if (projects::has_thumbnail(desktop().designs.store().lock()->root, project.id, revision)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto width = [](int value) {
        return R"("changes":{"parameters":[{"id":"width","label":"Width","value":)" +
               std::to_string(value) + R"(,"min":50,"max":120,"step":1}]})";
    };
    // Ties the width to the generation: generation 2 previews width 82 and generation 5 previews
    // width 85. Each preview thus has a recipe of its own, and none can be answered from the one
    // before.
    auto preview = [&](int generation) {
        return call_text("preview_edit", "{" + design(project, epoch) + "," +
                                             width(80 + generation) + R"(,"generation":)" +
                                             std::to_string(generation) + "}");
    };
    // The first preview is left out of the counts, which cover generations 2 to 5 only: four
    // previews, four compiles.
    ASSERT_EQ(preview(1).rfind("ok ", 0), 0u);
    const auto compiles = recipe::compile_count();
    const auto reads = projects::project_json_reads();
    for (int generation = 2; generation <= 5; ++generation)
        ASSERT_EQ(preview(generation).rfind("ok ", 0), 0u) << generation;
    EXPECT_EQ(recipe::compile_count() - compiles, 4u);
    EXPECT_EQ(projects::project_json_reads() - reads, 0u);

    const auto before_commit = recipe::compile_count();
    // Width 85 is what generation 5 previewed, so that build can be taken as it is. The epoch is
    // still the sample's, because previews don't advance it.
    auto committed = view(call_text("commit_edit", "{" + design(project, epoch) + "," + width(85) +
                                                        R"(,"label":"Wider"})"));
    EXPECT_EQ(committed.find("revisionCount")->as_uint(), 2u);
    EXPECT_EQ(recipe::compile_count() - before_commit, 0u);
    EXPECT_EQ(call_text("read_preview", R"({"id":")" + project.id + R"(","generation":5})"),
              "err That preview is no longer available.");
}

TEST_F(EditingCommands, ACancelledCommitWritesNothingAndTheNextCommitIsAccepted) {
    // The same arguments are sent twice. Accepting them the second time proves that the cancelled
    // commit left both the epoch and the gate as they were.
    auto project = make_project("Pot");
    auto stand = phone_stand(project);
    const std::string at = design(project, stand.find("epoch")->as_uint());
    // A whole recipe the solid cache has not seen, so its build takes a while.
    auto pot = editor::sample_recipe("plant-pot").value();
    // Changing one value makes the recipe differ from the stock sample.
    pot.parameters[0].value = 100;
    const std::string args =
        "{" + at + R"(,"recipe":)" + tl::json::write(pot.serialize()) + R"(,"label":"Pot"})";

    // Dispatched directly, because call_text would wait for the answer and leave no moment to
    // cancel in.
    Call call{"commit_edit", tl::json::parse(args).value()};
    Answered answered;
    ASSERT_TRUE(dispatch(app, std::move(call), answered.reply()));
    // True once the commit holds the gate or has already answered. Cancelling earlier might find
    // no edit to cancel, and without the check for an answer the loop would never end if the
    // commit finished between two looks.
    auto claimed = [&] {
        std::lock_guard lock(answered.mutex);
        return answered.answer.has_value() || desktop().edit_gate.running();
    };
    while (!claimed()) std::this_thread::yield();
    // Cancelling names the design only; no epoch is needed.
    EXPECT_EQ(call_text("cancel_edit", R"({"id":")" + project.id + R"("})"), "ok null");
    // Cancelled during the build, or (on a machine too slow to cancel in time) just after it.
    auto answer = text_of(answered.wait());
    EXPECT_TRUE(answer == "err Edit cancelled." ||
                answer == "err Edit cancelled or superseded; the current model was kept.")
        << answer;
    EXPECT_EQ(lines(project).size(), 2u);  // the sample's two, nothing more
    EXPECT_FALSE(desktop().edit_gate.running());

    auto committed = view(call_text("commit_edit", args));
    // The sample and the pot, with no revision from the cancelled attempt.
    EXPECT_EQ(committed.find("revisionCount")->as_uint(), 2u);
    EXPECT_EQ(committed.find("name")->as_string(), "Plant pot");
}

// A local edit leaves a pair of conversation lines, the request and its outcome, even when it is
// refused for its content. Requests turned away earlier, such as an unknown sample, a wrong
// argument type or a stale epoch, leave none.
TEST_F(EditingCommands, LocalEditsAndSamplesRecordWhatWasAskedAndWhatHappened) {
    // Exists only to occupy the title "Phone stand".
    auto other = make_project("Phone stand");
    auto project = make_project("Fresh");
    EXPECT_EQ(call_text("local_edit", "{" + design(project, 0) + R"(,"dimensions":{},"example":"teapot"})"),
              "err Unknown sample.");
    EXPECT_TRUE(lines(project).empty());

    // The sample's title is made unique among the other designs; given dimensions are ignored.
    auto built = view(call_text("local_edit", "{" + design(project, 0) +
                                                  R"(,"dimensions":{"width":1000},"example":"phone-stand"})"));
    // The design gets the unique title, but the history label keeps the sample's own. Width 1000
    // would break the limit of 120 if the dimensions were looked at.
    EXPECT_EQ(built.find("name")->as_string(), "Phone stand 2");
    EXPECT_EQ(built.find("history")->as_array().at(0).find("label")->as_string(), "Sample: Phone stand");
    auto epoch = built.find("epoch")->as_uint();

    // The refused rows leave the epoch valid for the next one. The successful row has to be last,
    // since it moves the epoch on. Its value 120 is the upper limit itself and is accepted, while
    // 49 lies just below the lower limit of 50. Its line names the phone thickness first although
    // the request gives width first.
    struct Row {
        std::string args, answer;
        std::vector<std::string> added;  // conversation lines it adds
    } rows[] = {
        {R"("dimensions":{},"example":"wall-hook")", "err Samples start a new project. Choose New first.",
         {"user: Build the wall hook sample", "assistant: \u26a0 Samples start a new project. Choose New first."}},
        {R"("dimensions":{})", "err No dimensions changed.",
         {"user: Set ", "assistant: \u26a0 No dimensions changed."}},
        {R"("dimensions":{"foo":12})", "err Unknown dimension `foo`.",
         {"user: Set foo = 12", "assistant: \u26a0 Unknown dimension `foo`."}},
        {R"("dimensions":{"width":49})", "err Width must be between 50 and 120.",
         {"user: Set Width = 49", "assistant: \u26a0 Width must be between 50 and 120."}},
        {R"("dimensions":{"width":"wide"})",
         "err invalid args `dimensions` for command `local_edit`: invalid type: string \"wide\", expected f64",
         {}},
        {R"("dimensions":{"width":120,"phone":9.5})", "ok ",
         {"user: Set Phone thickness = 9.5, Width = 120", "assistant: Updated on this computer."}},
    };
    for (const auto& row : rows) {
        auto before = lines(project);
        auto answer = call_text("local_edit", "{" + design(project, epoch) + "," + row.args + "}");
        EXPECT_EQ(answer.substr(0, row.answer.size()), row.answer) << row.args;
        auto after = lines(project);
        // The conversation only grows at its end, so what follows the old length is what this row
        // added.
        std::vector<std::string> added(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
        EXPECT_EQ(added, row.added) << row.args;
    }
    // A stale epoch records nothing.
    auto before = lines(project);
    // The epoch is the one from before the last row succeeded. Width 60 is within range, so the
    // epoch alone causes the refusal.
    EXPECT_EQ(call_text("local_edit", "{" + design(project, epoch) + R"(,"dimensions":{"width":60}})"),
              "err This model changed in the meantime. Refresh and try again.");
    EXPECT_EQ(lines(project), before);
    EXPECT_FALSE(desktop().edit_gate.running());
    (void)other;
}

TEST_F(EditingCommands, GhostsAndPlacementsReadTheStoredRevisionWhateverIsBeingEdited) {
    // A design without a revision has no placements, which is an empty object and not an error;
    // asking for the ghost of a part in it is an error.
    auto empty = make_project("Empty");
    EXPECT_EQ(call_text("placements", R"({"id":")" + empty.id + R"("})"), "ok {}");
    EXPECT_EQ(call_text("feature_ghost", R"({"id":")" + empty.id + R"(","path":"stand"})"),
              "err The model has no part `stand`.");

    auto project = make_project("Stand");
    auto stand = phone_stand(project);
    // Held until the end of the test, so the reads below run while a change to this same design is
    // under way. They take no epoch.
    auto edit = desktop().edit_gate.begin(project.id, stand.find("epoch")->as_uint());
    ASSERT_TRUE(edit.has_value()) << edit.error();
    auto placed = call_text("placements", R"({"id":")" + project.id + R"("})");
    EXPECT_EQ(placed.rfind(R"(ok {"stand":{"feature":0,"object":0,"op":"add","copies":1,)", 0), 0u)
        << placed;
    EXPECT_EQ(call_text("feature_ghost", R"({"id":")" + project.id + R"(","path":"stand"})")
                  .rfind("bytes TL02", 0),
              0u);
    EXPECT_EQ(call_text("placements", R"({"id":"not-an-id"})"), "err Invalid project or revision ID.");
}

}  // namespace
}  // namespace quillmere::app::testing
