// The design commands end to end through the dispatcher: creating, duplicating, renaming and
// deleting under the change lock, opening and history steps that rebuild a pruned revision,
// and the picture of a design's current revision.
#include <gtest/gtest.h>

#include "pictures.hpp"
#include "projects/lifecycle.hpp"
#include "projects/listing.hpp"
#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::app {
namespace {

using namespace testing;

// A recipe that builds: one box of 20 by 20 by 10. A revision committed with it can lose its model
// and have it built again from recipe.json.
constexpr std::string_view box_recipe =
    R"({"version":3,"title":"Box","features":[{"id":"base","op":"add","shape":{"kind":"box","size":[20,20,10]}}]})";
// A recipe that parses but has no feature, so a rebuild from it starts and then fails with the
// builder's own sentence. The tests use it wherever a rebuild has to fail.
constexpr std::string_view empty_recipe = R"({"version":3,"title":"Empty","features":[]})";

// Takes the JSON after the first space of an answer such as `ok {"name":"Box"}` and writes one
// member back as JSON text, so a string keeps its quotes: `name` gives `"Box"`, not `Box`. The
// member must exist, since the result of `find` is dereferenced unchecked; callers first assert
// that the answer starts with `ok `.
std::string field(const std::string& answer, std::string_view key) {
    auto body = answer.substr(answer.find(' ') + 1);
    auto value = tl::json::parse(body).value();
    return tl::json::write(*value.find(key));
}

// The app is started in the constructor, and gtest builds a new fixture for each test, so events,
// drafts and previews are not carried from one test to the next.
struct ProjectCommands : AppFixture {
    ProjectCommands() { start(); }

    // `position` counts from 1, as the history cursor does: position 2 is `revisions[1]`. Position
    // 0 stands for no revision and makes `at` throw. The store lock is taken only for the length
    // of the call.
    fs::path revision_folder(const records::Project& project, std::size_t position) {
        auto store = desktop().designs.store().lock();
        return store->project_folder(project.id) / "revisions" / project.revisions.at(position - 1);
    }

    // One revision built from `recipe_text` (the model itself is a small tetrahedron).
    records::Project commit_recipe(const records::Project& project, std::string_view recipe_text) {
        // Only the recipe varies; the stored model is the tetrahedron whatever the recipe says.
        // That is how even the empty recipe gets a revision with a model, and why its failure
        // shows only once the model is pruned and has to be built.
        return commit_tetrahedron(
            project, recipe::parse_recipe(tl::json::parse(recipe_text).value()).value(), "Step");
    }

    // Leaves recipe.json and the pictures in place, so the revision can still be rebuilt from its
    // recipe and a test can check that its thumbnail survives.
    void prune(const fs::path& revision) {
        fs::remove(revision / "model.bin");
        fs::remove(revision / "mesh.bin");
    }

    // Loads the record again through the store, so comparing it with the copy a test holds shows
    // whether a command changed the name, the cursor or anything else that was saved.
    records::Project stored(const records::Project& project) {
        auto store = desktop().designs.store().lock();
        return projects::load_history(*store, project.id).value();
    }

    // A preview job of the design registered and still building.
    projects::CancelToken running_preview(const std::string& id) {
        // Nothing ever finishes this preview, so it counts as running until something cancels it.
        // The returned token can still be asked after the design's session record is gone, which
        // the delete test relies on.
        auto record = desktop().designs.record(id);
        return record->previews->begin_preview(0, ++generation).value().cancel;
    }
    // Shared by all designs of one test and raised before use, so the first preview gets 1 and no
    // two previews get the same number.
    std::uint64_t generation = 0;

    // Stands in for the number of rebuilds begun: a rebuild that starts sends one such event, even
    // if it fails later, while a refused one sends none. The count runs over the whole test and is
    // not reset between calls.
    std::size_t progress_events() {
        std::size_t n = 0;
        for (const auto& e : events_seen()) n += e.name == "model-progress";
        return n;
    }

    // The id is pasted in without escaping, which is enough for ids that hold no quotes or
    // backslashes.
    std::string args_id(std::string_view id) { return R"({"id":")" + std::string(id) + R"("})"; }
};

TEST_F(ProjectCommands, CreateRenameDuplicateDeleteAnswerTheirRecords) {
    auto created = call_text("create_project");
    ASSERT_EQ(created.rfind("ok ", 0), 0u) << created;
    EXPECT_EQ(field(created, "name"), R"("Untitled model")");
    // `field` returns JSON text with its quotes, so it is parsed a second time to get the bare id.
    auto id = tl::json::parse(field(created, "id")).value().as_string();

    // Blanks at the ends are dropped and a run of blanks inside becomes one, so the stored name is
    // `Box lid`.
    auto renamed = call_text("rename_project", R"({"id":")" + id + R"(","name":"  Box   lid "})");
    ASSERT_EQ(renamed.rfind("ok ", 0), 0u) << renamed;
    EXPECT_EQ(field(renamed, "name"), R"("Box lid")");

    auto copy = call_text("duplicate_project", args_id(id));
    ASSERT_EQ(copy.rfind("ok ", 0), 0u) << copy;
    // The copy takes the current name plus a number, so the rename above has to come first for
    // this expectation to hold.
    EXPECT_EQ(field(copy, "name"), R"("Box lid 2")");
    auto copy_id = tl::json::parse(field(copy, "id")).value().as_string();
    EXPECT_NE(copy_id, id);

    auto remaining = call_text("delete_project", args_id(id));
    ASSERT_EQ(remaining.rfind("ok ", 0), 0u) << remaining;
    // Delete answers the list of what is left, not the deleted record; `substr(3)` drops the `ok `
    // before it.
    auto list = tl::json::parse(remaining.substr(3)).value();
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.as_array()[0].find("id")->as_string(), copy_id);
    // The answer to a delete is the same text as a fresh listing, so `remaining` can serve below
    // as the reference for an unchanged list.
    EXPECT_EQ(call_text("list_projects"), remaining);

    // A design that is gone is a sentence for each of them, and changes nothing.
    for (const char* command : {"duplicate_project", "delete_project"}) {
        auto answer = call_text(command, args_id(id));
        EXPECT_EQ(answer.rfind("err ", 0), 0u) << command << ": " << answer;
    }
    EXPECT_EQ(call_text("list_projects"), remaining);
    // Deleting the last design leaves an empty list.
    EXPECT_EQ(call_text("delete_project", args_id(copy_id)), "ok []");
}

TEST_F(ProjectCommands, DeleteForgetsTheDesignsPreviewAndDraftOnlyOnceItIsGone) {
    auto project = make_project("Lid");
    auto other = make_project("Hinge");
    auto preview = running_preview(project.id);
    auto other_preview = running_preview(other.id);
    // The draft is filed under the design and the key `t1`; the same pair is read below to see
    // whether it is still there.
    desktop().drafts.keep(project.id, "t1", std::make_shared<const std::string>("draft"));

    // Refused while an edit of the design runs: nothing is forgotten.
    {
        // `edit` holds the design's edit slot until the end of this block. The delete after the
        // block succeeds only because the slot has been given back by then.
        auto edit = desktop().edit_gate.begin(project.id, project.epoch);
        ASSERT_TRUE(edit.has_value());
        preview = running_preview(project.id);  // the gate cancelled the first one
        EXPECT_EQ(call_text("delete_project", args_id(project.id)),
                  "err " + std::string(projects::delete_while_editing_sentence));
        EXPECT_FALSE(preview.is_cancelled());
        EXPECT_TRUE(desktop().drafts.read(project.id, "t1").has_value());
    }

    auto remaining = call_text("delete_project", args_id(project.id));
    ASSERT_EQ(remaining.rfind("ok ", 0), 0u) << remaining;
    EXPECT_TRUE(preview.is_cancelled());
    // The design's session record went with it.
    EXPECT_EQ(desktop().designs.find_record(project.id), nullptr);
    EXPECT_FALSE(desktop().drafts.read(project.id, "t1").has_value());
    // The second design is the control: forgetting one design must not cancel the previews or drop
    // the records of the others.
    EXPECT_FALSE(other_preview.is_cancelled());
    ASSERT_NE(desktop().designs.find_record(other.id), nullptr);
    EXPECT_TRUE(desktop().designs.find_record(other.id)->previews->is_running());
}

TEST_F(ProjectCommands, RenameCancelsThePreviewOnlyWhenItSucceeds) {
    auto project = make_project("Lid");
    auto preview = running_preview(project.id);
    // A name of blanks only is empty once trimmed, so it is refused for its length. The refusal
    // must come before the preview is cancelled, or a mistyped name would cost the user a running
    // preview.
    auto refused = call_text("rename_project", R"({"id":")" + project.id + R"(","name":"   "})");
    EXPECT_EQ(refused, "err " + std::string(projects::name_length_sentence));
    EXPECT_FALSE(preview.is_cancelled());
    EXPECT_EQ(stored(project).name, "Lid");

    auto renamed = call_text("rename_project", R"({"id":")" + project.id + R"(","name":"Cap"})");
    ASSERT_EQ(renamed.rfind("ok ", 0), 0u) << renamed;
    EXPECT_TRUE(preview.is_cancelled());
    EXPECT_EQ(stored(project).name, "Cap");
}

TEST_F(ProjectCommands, LifecycleCommandsWaitForTheChangeLock) {
    // The lock has a single permit. While the test holds it, a command that changes designs has to
    // wait.
    auto permit = desktop().change_lock.try_acquire();
    ASSERT_TRUE(permit.has_value());
    Call c{"create_project", tl::json::Value::object()};
    Answered answered;
    // `dispatch` returns true as soon as it has taken the command; the answer comes later through
    // `reply()`, so the test can look at the state in between.
    ASSERT_TRUE(dispatch(app, std::move(c), answered.reply()));
    // Gives the command 50 ms in which it would have answered had it not waited for the permit.
    runtime.block_on([]() -> boost::asio::awaitable<void> {
        co_await tl::runtime::sleep_for(std::chrono::milliseconds(50));
    }());
    {
        // The answer may be written from another thread, so it is read under its mutex.
        std::lock_guard lock(answered.mutex);
        EXPECT_FALSE(answered.answer.has_value());
    }
    // Listing does not need the change lock, and the empty list shows that the waiting create has
    // written nothing yet.
    EXPECT_EQ(call_text("list_projects"), "ok []");
    permit.reset();
    EXPECT_EQ(text_of(answered.wait()).rfind("ok ", 0), 0u);
    // The permit must be back by the time the answer has arrived, or the next lifecycle command
    // would wait for good.
    EXPECT_EQ(desktop().change_lock.available(), 1u);

    // A job that ends abnormally (here on a store lock left poisoned) answers the runtime's
    // description and frees the lock all the same.
    try {
        // The exception leaves the block while `held` is alive, and releasing the guard during
        // unwinding is what poisons the lock. It stays poisoned, so both commands below run into
        // it.
        auto held = desktop().designs.store().lock();
        throw std::runtime_error("fault while holding the store");
    } catch (const std::runtime_error&) {
    }
    for (const char* command : {"create_project", "delete_project"}) {
        // The id is well formed but belongs to no design. Both commands end at the poisoned store
        // lock, so the same arguments do for create as well.
        auto answer = call_text(command, R"({"id":"00000000-0000-4000-8000-000000000000"})");
        EXPECT_TRUE(answer.starts_with("err task ")) << answer;
        EXPECT_NE(answer.find(" panicked"), std::string::npos) << answer;
        // Checked after each command: had the first one kept the permit, the second would never
        // answer.
        EXPECT_EQ(desktop().change_lock.available(), 1u);
    }
}

TEST_F(ProjectCommands, OpeningRebuildsAPrunedCurrentRevision) {
    auto project = commit_recipe(make_project("Box"), box_recipe);
    auto folder = revision_folder(project, 1);
    // Read before the rebuild so that the two can be compared. The comparison is skipped when
    // there was no thumbnail content to begin with.
    auto thumbnail_before = file_text(folder / "thumbnail.png");
    prune(folder);
    // A preview of a different design, to show that opening one design cancels the previews of the
    // others too.
    auto other_preview = running_preview(make_project("Other").id);

    auto opened = call_text("open_project", args_id(project.id));
    ASSERT_EQ(opened.rfind("ok ", 0), 0u) << opened;
    EXPECT_TRUE(other_preview.is_cancelled());
    EXPECT_TRUE(fs::is_regular_file(folder / "model.bin"));
    EXPECT_TRUE(fs::is_regular_file(folder / "thumbnail.png"));
    if (!thumbnail_before.empty()) {
        EXPECT_EQ(file_text(folder / "thumbnail.png"), thumbnail_before);
    }
    EXPECT_EQ(stored(project), project);  // the history stays as it was
    // The rebuild runs as an edit and takes the edit slot; the slot must be free again once the
    // open has answered.
    EXPECT_FALSE(desktop().edit_gate.running());

    auto seen = events_seen();
    // Exactly one event for the whole open: the status line that tells the window a rebuild is
    // under way, addressed by the design's id.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "model-progress");
    auto payload = tl::json::parse(seen[0].payload).value();
    EXPECT_EQ(payload.find("projectId")->as_string(), project.id);
    EXPECT_EQ(payload.find("kind")->as_string(), "status");
    EXPECT_EQ(payload.find("text")->as_string(), rebuilding_text);

    // With its model back, opening again rebuilds nothing.
    ASSERT_EQ(call_text("open_project", args_id(project.id)), opened);
    EXPECT_EQ(progress_events(), 1u);
}

TEST_F(ProjectCommands, DamagedFilesOfADesignAreRebuiltNamedOrLeftOutAndOthersStayIntact) {
    auto project = commit_recipe(make_project("Box"), box_recipe);
    project = commit_recipe(project, box_recipe);
    auto other = commit_recipe(make_project("Other"), box_recipe);
    const auto folder = revision_folder(project, 2);
    // The first revision's recipe is kept as a control, since only the current revision, the
    // second, is damaged below.
    const std::string older_recipe = file_text(revision_folder(project, 1) / "recipe.json");

    // A model that does not decode is built again, as a pruned one is, and written back.
    write_text(folder / "model.bin", "garbled bytes");
    auto opened = call_text("open_project", args_id(project.id));
    ASSERT_EQ(opened.rfind("ok ", 0), 0u) << opened;
    EXPECT_EQ(progress_events(), 1u);
    // The pointer and the size come from two separate reads of the file. Both temporary strings
    // live until the whole expression ends, so the span stays valid while `decode` runs.
    EXPECT_TRUE(tl::model::ModelDoc::decode(std::span(reinterpret_cast<const std::uint8_t*>(
                                                          file_text(folder / "model.bin").data()),
                                                      file_text(folder / "model.bin").size()))
                    .has_value());

    // A damaged recipe: the open's failure names the file.
    write_text(folder / "recipe.json", "{\"version\":3,");
    // The model was repaired just above, so this failure comes from the recipe alone: opening
    // needs a readable recipe even when the model is present.
    auto refused = call_text("open_project", args_id(project.id));
    EXPECT_EQ(refused.rfind("err Couldn't read \u201crecipe.json\u201d: ", 0), 0u) << refused;
    EXPECT_EQ(file_text(revision_folder(project, 1) / "recipe.json"), older_recipe);

    // A damaged project.json stays listed under its folder's name, and the open names the
    // file; the other design stays as it was.
    write_text(desktop().designs.store().lock()->project_folder(project.id) / "project.json", "{");
    auto listed = call_text("list_projects", "{}");
    // The name is inside the document that cannot be read, so the folder's name, which is the id,
    // takes its place and the design stays visible in the list.
    EXPECT_NE(listed.find("{\"id\":\"" + project.id + "\",\"name\":\"" + project.id + "\""), std::string::npos)
        << listed;
    EXPECT_NE(listed.find(other.id), std::string::npos) << listed;
    EXPECT_EQ(call_text("open_project", args_id(project.id)),
              "err Couldn't read \u201cproject.json\u201d: EOF while parsing an object at line 1 column 1");
}

TEST_F(ProjectCommands, OpeningStillAnswersWhenTheRebuildFailsOrIsRefused) {
    auto empty = commit_recipe(make_project("Empty"), empty_recipe);
    prune(revision_folder(empty, 1));
    auto opened = call_text("open_project", args_id(empty.id));
    EXPECT_EQ(opened.rfind("ok ", 0), 0u) << opened;
    // The build failed, so no model may be left behind; the open still answers with a view of the
    // design.
    EXPECT_FALSE(fs::exists(revision_folder(empty, 1) / "model.bin"));
    EXPECT_FALSE(desktop().edit_gate.running());
    EXPECT_EQ(progress_events(), 1u);

    // Another design's edit holds the slot: no rebuild, no event, still a view.
    auto box = commit_recipe(make_project("Box"), box_recipe);
    prune(revision_folder(box, 1));
    auto busy = make_project("Busy");
    // There is one edit slot for all designs, so an edit of Busy keeps Box from being rebuilt.
    auto edit = desktop().edit_gate.begin(busy.id, busy.epoch);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(call_text("open_project", args_id(box.id)).rfind("ok ", 0), 0u);
    EXPECT_FALSE(fs::exists(revision_folder(box, 1) / "model.bin"));
    EXPECT_EQ(progress_events(), 1u);
    // The slot still carries the id of Busy's edit: the open neither took it over nor ended it.
    EXPECT_EQ(desktop().designs.store().lock()->slot()->edit_id, edit->ticket.edit_id());

    // Unreadable project.json: a sentence, and the previews are cancelled all the same.
    auto preview = running_preview(box.id);
    write_text(desktop().designs.store().lock()->project_folder(box.id) / "project.json", "{");
    EXPECT_EQ(call_text("open_project", args_id(box.id)).rfind("err ", 0), 0u);
    EXPECT_TRUE(preview.is_cancelled());
}

TEST_F(ProjectCommands, HistoryStepsRebuildTheTargetOrFailWithoutMoving) {
    auto project = make_project("Box");
    project = commit_recipe(project, empty_recipe);
    project = commit_recipe(project, box_recipe);
    project = commit_recipe(project, box_recipe);
    // The refused steps below are worked out from cursor 3, with revisions 1 (empty recipe), 2 and
    // 3 (box).
    ASSERT_EQ(project.cursor, 3u);
    prune(revision_folder(project, 1));
    prune(revision_folder(project, 2));
    // The tail `kept` makes this thumbnail recognisable, so a rebuild that drew a new one over it
    // would show.
    write_text(revision_folder(project, 2) / "thumbnail.png", "\x89PNG\r\n\x1a\nkept");
    auto step = [&](std::uint64_t epoch, std::int64_t delta) {
        return call_text("history", R"({"id":")" + project.id + R"(","epoch":)" +
                                        std::to_string(epoch) + R"(,"delta":)" +
                                        std::to_string(delta) + "}");
    };
    auto preview = running_preview(project.id);

    // From cursor 3, a delta of 0 goes nowhere and +1 passes the newest revision. 2147483648 and
    // -2147483649 lie just outside a signed 32-bit integer, so they fail as arguments. A delta of
    // -2 leads to revision 1, whose empty recipe cannot be built.
    struct Row {
        std::uint64_t epoch;
        std::int64_t delta;
        std::string answer;
    } refused[] = {
        {project.epoch, 0, "err No revision in that direction."},
        {project.epoch, 1, "err No revision in that direction."},
        {project.epoch + 1, -1, "err The current revision changed."},
        {project.epoch, 2147483648, "err invalid args `delta`"},
        {project.epoch, -2147483649LL, "err invalid args `delta`"},
        // Last: the rebuild's edit cancels the design's preview as every edit does.
        {project.epoch, -2,
         "err Could not rebuild this revision: Add at least one feature before building."},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.delta);
        // Only the start is compared, as long as the expected text, because an argument error may
        // go on with further detail.
        EXPECT_EQ(step(row.epoch, row.delta).substr(0, row.answer.size()), row.answer);
        // The whole record is compared, so a refused step may change neither the cursor nor the
        // epoch.
        EXPECT_EQ(stored(project), project);
        EXPECT_FALSE(desktop().edit_gate.running());
        if (row.delta != -2) {
            EXPECT_FALSE(preview.is_cancelled());
        }
    }
    EXPECT_EQ(progress_events(), 1u);  // only the rebuild that failed began
    // The row with -2 cancelled the first preview, so a new one is needed to see that the
    // successful step cancels it.
    preview = running_preview(project.id);

    // A step to the pruned second revision rebuilds it first, then moves.
    auto moved = step(project.epoch, -1);
    ASSERT_EQ(moved.rfind("ok ", 0), 0u) << moved;
    EXPECT_TRUE(fs::is_regular_file(revision_folder(project, 2) / "model.bin"));
    EXPECT_EQ(file_text(revision_folder(project, 2) / "thumbnail.png"), "\x89PNG\r\n\x1a\nkept");
    EXPECT_EQ(stored(project).cursor, 2u);
    EXPECT_TRUE(preview.is_cancelled());
    EXPECT_EQ(progress_events(), 2u);

    // Position 0 never rebuilds.
    auto now = stored(project);
    EXPECT_EQ(step(now.epoch, -2).rfind("ok ", 0), 0u);
    EXPECT_EQ(stored(project).cursor, 0u);
    EXPECT_EQ(progress_events(), 2u);
}

TEST_F(ProjectCommands, RebuildRefusalsKeepTheirOwnSentences) {
    auto project = commit_recipe(make_project("Box"), box_recipe);
    prune(revision_folder(project, 1));
    auto busy = make_project("Busy");
    {
        auto edit = desktop().edit_gate.begin(busy.id, busy.epoch);
        ASSERT_TRUE(edit.has_value());
        // Runs the coroutine directly rather than through a command, because opening hides a
        // failed rebuild behind a normal answer and the error itself is what matters here.
        auto refused = runtime.block_on(
            rebuild_revision(app, project.id, project.revisions[0], project.epoch));
        // Compared whole: a refusal from the edit gate is passed on without
        // `rebuild_failed_prefix`, which is added only when the rebuild itself goes wrong.
        EXPECT_EQ(refused.error(), projects::other_edit_sentence);
        EXPECT_EQ(progress_events(), 0u);
    }
    auto stale = runtime.block_on(
        rebuild_revision(app, project.id, project.revisions[0], project.epoch + 1));
    EXPECT_EQ(stale.error(), projects::stale_epoch_sentence);

    // A revision that is not the project's: the recipe cannot be read.
    auto missing = runtime.block_on(
        rebuild_revision(app, project.id, projects::new_identifier(), project.epoch));
    EXPECT_EQ(missing.error().rfind(rebuild_failed_prefix, 0), 0u) << missing.error();
    EXPECT_FALSE(desktop().edit_gate.running());

    // Cancelled while building: nothing is written.
    on_event = [&](const Event&) { desktop().edit_gate.cancel(project.id); };
    auto cancelled =
        runtime.block_on(rebuild_revision(app, project.id, project.revisions[0], project.epoch));
    // Taken off again at once, or any later event would cancel edits of this design as well.
    on_event = nullptr;
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().rfind(rebuild_failed_prefix, 0), 0u) << cancelled.error();
    EXPECT_FALSE(fs::exists(revision_folder(project, 1) / "model.bin"));
    EXPECT_FALSE(desktop().edit_gate.running());
}

TEST_F(ProjectCommands, ReadThumbnailPrefersThePhotoThenTheThumbnailThenDraws) {
    auto project = make_project("Box");
    EXPECT_EQ(call_text("read_thumbnail", args_id(project.id)),
              "err This project has no model yet.");
    project = commit_recipe(project, box_recipe);
    auto folder = revision_folder(project, 1);
    // Removing a file that is not there is no error, so these lines work whether or not the commit
    // stored pictures.
    fs::remove(folder / "thumbnail.png");
    fs::remove(folder / "photo.png");

    // Nothing stored: drawn and kept.
    auto drawn = call(std::string("read_thumbnail"), args_id(project.id));
    ASSERT_TRUE(std::holds_alternative<BytesAnswer>(drawn)) << text_of(drawn);
    // A reference into `drawn`, which must therefore outlive every use of `png`; the loop further
    // down still compares against it.
    const auto& png = std::get<BytesAnswer>(drawn).bytes;
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 4), "\x89PNG");
    EXPECT_EQ(file_text(folder / "thumbnail.png"), std::string(png.begin(), png.end()));

    const std::string signature = "\x89PNG\r\n\x1a\n";
    // Only the signature is real and the rest is no image, yet the bytes come back unchanged: a
    // stored picture is not decoded before it is answered.
    write_text(folder / "thumbnail.png", signature + "thumb");
    EXPECT_EQ(call_text("read_thumbnail", args_id(project.id)), "bytes " + signature + "thumb");
    write_text(folder / "photo.png", signature + "photo");
    EXPECT_EQ(call_text("read_thumbnail", args_id(project.id)), "bytes " + signature + "photo");

    // An oversized thumbnail, or one that is no PNG, counts as missing and is drawn over.
    fs::remove(folder / "photo.png");
    for (const std::string& stored : {std::string(4'000'001, 'x'), std::string("random bytes"), std::string()}) {
        write_text(folder / "thumbnail.png", stored);
        auto redrawn = call(std::string("read_thumbnail"), args_id(project.id));
        ASSERT_TRUE(std::holds_alternative<BytesAnswer>(redrawn)) << text_of(redrawn);
        // The model has not changed, so drawing again gives the same bytes as the first time, and
        // they replace the unusable file.
        EXPECT_EQ(file_text(folder / "thumbnail.png"), std::string(png.begin(), png.end()));
    }

    // No picture and no model: the model's sentence, and no rebuild.
    fs::remove(folder / "thumbnail.png");
    prune(folder);
    // Reading a picture never starts a rebuild, unlike opening the design. With no model to draw
    // from, it answers a sentence that sends the user to open the project.
    EXPECT_EQ(call_text("read_thumbnail", args_id(project.id)),
              "err This older revision isn't stored with its model anymore. Open the project "
              "again to rebuild it.");
    EXPECT_FALSE(fs::exists(folder / "model.bin"));
    EXPECT_EQ(progress_events(), 0u);
}

}  // namespace
}  // namespace quillmere::app
