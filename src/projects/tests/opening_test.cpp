// The project view, model loading with the mesh.bin fallback, and the edit slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "commit_fixture.hpp"
#include "projects/lifecycle.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

struct Opening : CommitFixture {};

// One commit followed by one undo puts the cursor at 0 while the revision stays in the list. So
// the view has no revision or report, number 0 of 1, and only redo is possible.
TEST_F(Opening, AProjectAtCursorZeroShowsTheEmptyRecipeTitledAfterIt) {
    const Project project = make_project("Plant pot");
    ASSERT_TRUE(commit(project.id, "Plant pot v2").has_value());
    const Project loaded = load_history(store, project.id).value();
    // The epoch passed in must be the one on disk, so the project is reloaded after the commit
    // rather than reusing `project`, which still has the old one.
    Project undone = step_history(store, project.id, loaded.epoch, -1).value();
    EXPECT_EQ(undone.name, "Plant pot v2");  // the empty recipe keeps the old name as its title
    auto view = load_project_view(store, undone);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_FALSE(view->revision.has_value());
    EXPECT_FALSE(view->report.has_value());
    EXPECT_EQ(view->revisionNumber, 0u);
    EXPECT_EQ(view->revisionCount, 1u);
    EXPECT_FALSE(view->canUndo);
    EXPECT_TRUE(view->canRedo);
    // The comparison is on the written text, so field order counts as well as the values.
    EXPECT_EQ(tl::json::write(view->recipe), R"({"version":3,"title":"Plant pot v2","parameters":[],"features":[]})");
    ASSERT_EQ(view->palette.size(), 1u);
    EXPECT_EQ(view->palette[0], tl::model::Filament::main());
}

TEST_F(Opening, ABlankNameGivesUntitledModel) {
    Project project{};
    // A name of nothing but spaces and tabs counts as blank. `empty_recipe` needs only the
    // project, so nothing is saved here.
    project.name = " \t ";
    EXPECT_EQ(empty_recipe(project).title, "Untitled model");
    EXPECT_EQ(empty_recipe(project).version, 3u);
}

TEST_F(Opening, TheViewOfTheCurrentRevisionCarriesItsReportAndLosesItQuietly) {
    const Project project = make_project();
    const Project committed = commit(project.id, "Hook").value();
    auto view = load_project_view(store, committed);
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(view->report.has_value());
    EXPECT_EQ(view->report->engine, "test");
    EXPECT_EQ(view->revision, committed.revisions[0]);
    EXPECT_TRUE(view->canUndo);
    EXPECT_FALSE(view->canRedo);
    EXPECT_EQ(view->epoch, 1u);
    // Cutting the JSON off after the key leaves a report that exists but cannot be parsed. The
    // view must still load, because the report is optional; the recipe, tested next, is not.
    write_text(revisions_folder(project) / committed.revisions[0] / "build.json", "{\"engine\":");
    view = load_project_view(store, committed);
    ASSERT_TRUE(view.has_value());
    EXPECT_FALSE(view->report.has_value());
}

TEST_F(Opening, ADamagedRecipeFailsTheView) {
    const Project project = make_project();
    const Project committed = commit(project.id, "Hook").value();
    // This is well-formed JSON with a wrong type, so the error names the field. The lone bracket
    // further down fails in the parser itself, and that error names the file and the position
    // instead.
    write_text(revisions_folder(project) / committed.revisions[0] / "recipe.json", R"({"title":5})");
    EXPECT_EQ(load_project_view(store, committed).error(),
              "Invalid recipe at `title`: invalid type: integer `5`, expected a string");
    write_text(revisions_folder(project) / committed.revisions[0] / "recipe.json", "[");
    EXPECT_EQ(current_recipe(store, committed).error(),
              "Couldn't read \u201crecipe.json\u201d: EOF while parsing a list at line 1 column 1");
}

// Files gone from under the store, or reached through a link the store does not follow, are
// named in words a person can act on.
TEST_F(Opening, MissingAndLinkedFoldersAreNamed) {
    const Project project = make_project();
    const Project committed = commit(project.id, "Hook").value();
    // `committed` still lists the revision, so the view goes looking for a folder that is gone.
    fs::remove_all(revisions_folder(project) / committed.revisions[0]);
    EXPECT_EQ(load_project_view(store, committed).error(), revision_missing_sentence);

    // The data folder holds its projects folder as a link.
    const fs::path data = base / "data";
    fs::create_directories(base / "elsewhere");
    fs::create_directories(data);
    fs::create_directory_symlink(base / "elsewhere", data / "projects");
    // Only `projects` inside `data` is a link; `data` itself is a real folder. Opening the store
    // there still succeeds, and the refusal comes with the first attempt to create something.
    confine_to_folder(data);
    ProjectStore linked = ProjectStore::open(data / "projects").value();
    // `create_project_folder` wants a permit from its caller, so the test makes a semaphore with
    // one permit and holds it across the call.
    tl::runtime::Semaphore change_lock{1};
    auto permit = change_lock.try_acquire();
    auto created = create_project_folder(linked, *permit, "Box");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), link_in_the_way_message);
    // ELOOP is what the system reports when it meets a link it was told not to follow, so the
    // general error text must give the same sentence.
    EXPECT_EQ(system_message(ELOOP), link_in_the_way_message);
}

// ---- models ------------------------------------------------------------------------------------

struct Models : Opening {
    // Members are initialised in the order they are declared, and each of these uses the ones
    // above it. Moving `folder` above `committed` would read an unbuilt project.
    Project project = make_project();
    Project committed = commit(project.id, "Hook").value();
    fs::path folder = revisions_folder(project) / committed.revisions[0];
    std::string revision = committed.revisions[0];
};

TEST_F(Models, ModelBinIsServedByteForByte) {
    // This text is no valid model, so any use of mesh.bin would show up as an error or as
    // different bytes.
    write_text(folder / "mesh.bin", "never read while model.bin exists");
    const std::string stored = file_text(folder / "model.bin");
    EXPECT_EQ(load_displayed_model(store, project.id, revision).value(), stored);
}

TEST_F(Models, OnlyMeshBinIsServedInTheCurrentForm) {
    // An older single-mesh document: "TL01" with the mesh alone.
    auto encoded = small_model().encode().value();
    // The rename leaves mesh.bin as the only model file, so both loads below have to fall back to
    // it. One gives the encoded bytes, the other the decoded model.
    fs::rename(folder / "model.bin", folder / "mesh.bin");
    auto served = load_displayed_model(store, project.id, revision);
    ASSERT_TRUE(served.has_value()) << served.error();
    EXPECT_EQ(served->substr(0, 4), "TL02");
    EXPECT_EQ(*served, std::string(encoded.begin(), encoded.end()));
    EXPECT_EQ(load_revision_model(store, project.id, revision).value(), small_model());
}

TEST_F(Models, AFailingModelBinIsTheFailureEvenBesideMeshBin) {
    // mesh.bin is a good copy here, so a fallback would succeed. The error shows that it is used
    // only when model.bin is absent, not when model.bin is damaged.
    fs::copy_file(folder / "model.bin", folder / "mesh.bin");
    write_text(folder / "model.bin", "nonsense");
    EXPECT_EQ(load_revision_model(store, project.id, revision).error(), "Unrecognized model data.");
    EXPECT_FALSE(current_model(store, committed).has_value());
}

TEST_F(Models, NeitherFileGivesThePrunedSentenceFromBothLoads) {
    // The revision folder and its recipe remain, so this is the pruned sentence and not the one
    // for a missing revision.
    fs::remove(folder / "model.bin");
    EXPECT_EQ(load_revision_model(store, project.id, revision).error(), pruned_model_sentence);
    EXPECT_EQ(load_displayed_model(store, project.id, revision).error(), pruned_model_sentence);
}

TEST_F(Models, AnotherRevisionThanTheCurrentOneIsRefused) {
    EXPECT_EQ(load_displayed_model(store, project.id, new_identifier()).error(),
              "The displayed revision changed. Refresh the preview.");
    // After this undo the cursor is 0 and no revision is current. The id that was valid a moment
    // ago is now refused, though the project still lists it.
    step_history(store, project.id, committed.epoch, -1).value();
    EXPECT_EQ(load_displayed_model(store, project.id, revision).error(),
              "The displayed revision changed. Refresh the preview.");
}

TEST_F(Models, AModelOverTheCapIsRefused) {
    // One byte past the cap. Zero bytes are no model either, so getting the limit sentence shows
    // that the size is judged before the content.
    write_text(folder / "model.bin", std::string(model_file_cap + 1, '\0'));
    EXPECT_EQ(load_revision_model(store, project.id, revision).error(), "File exceeds the model limit.");
}

// ---- the edit slot -------------------------------------------------------------------------------

struct Slot : Opening {
    Project a = make_project("A");
    Project b = make_project("B");
};

TEST_F(Slot, OneEditAtATimeAcrossAllProjects) {
    // `first` has to stay alive for the whole test: the ticket inside it holds the slot, and
    // dropping it would let the next calls through.
    auto first = check_edit_allowed(store, a.id, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(check_edit_allowed(store, a.id, 0).error(), "An edit is already running for this model.");
    EXPECT_EQ(check_edit_allowed(store, b.id, 0).error(),
              "Another model is being edited. Wait for it or cancel it first.");
    // Refused before anything is read: even a project that does not exist.
    EXPECT_EQ(check_edit_allowed(store, "bad", 0).error(),
              "Another model is being edited. Wait for it or cancel it first.");
    const auto slot = store.slot().value();
    EXPECT_EQ(slot.edit_id, first->ticket.edit_id());
    EXPECT_EQ(slot.project_id, a.id);
    // A project without commits has no revision to build on, so the base is empty.
    EXPECT_FALSE(slot.base_revision.has_value());
    EXPECT_EQ(slot.started, clock);
    // The slot and the ticket share one cancel state, which is how a cancel made through the store
    // reaches the running edit.
    EXPECT_EQ(slot.cancel, first->ticket.cancel());
    EXPECT_TRUE(validate_id(slot.edit_id).has_value());
}

TEST_F(Slot, ACancelledEditHoldsTheSlotUntilItsOwnerLetsGo) {
    auto first = check_edit_allowed(store, a.id, 0).value();
    store.cancel_edit_of(b.id);
    EXPECT_FALSE(first.ticket.cancel().is_cancelled());
    // Cancelling only raises the flag. The slot stays taken until the owner releases it, so a new
    // edit cannot start while the old one is still winding down.
    store.cancel_edit_of(a.id);
    EXPECT_TRUE(first.ticket.cancel().is_cancelled());
    EXPECT_EQ(check_edit_allowed(store, b.id, 0).error(), other_edit_sentence);
    release_edit(store, first.ticket);
    EXPECT_TRUE(check_edit_allowed(store, b.id, 0).has_value());
}

TEST_F(Slot, AStaleEpochIsRefusedBeforeTheSlotIsClaimed) {
    // A new project is at epoch 0, so 7 cannot match. Had the slot been claimed before this check,
    // the refusal would have to hand it back.
    EXPECT_EQ(check_edit_allowed(store, a.id, 7).error(),
              "This model changed in the meantime. Refresh and try again.");
    EXPECT_FALSE(store.slot().has_value());
    EXPECT_TRUE(check_edit_allowed(store, a.id, 0).has_value());
}

TEST_F(Slot, TheTicketGivesTheSlotBackOnEveryPath) {
    {
        auto start = check_edit_allowed(store, a.id, 0).value();
        EXPECT_TRUE(store.slot().has_value());
    }  // dropped without a release, as an early return or an exception would
    EXPECT_FALSE(store.slot().has_value());
    try {
        auto start = check_edit_allowed(store, a.id, 0).value();
        // Unwinding destroys `start` before the handler runs, and its ticket gives the slot back.
        throw std::runtime_error("build failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(store.slot().has_value());
}

TEST_F(Slot, ALateReleaseNeverFreesAnotherEditsSlot) {
    auto old_start = check_edit_allowed(store, a.id, 0).value();
    // The old edit's slot is taken over (its owner released it, say, then a new edit began);
    // its ticket was moved to a task that ends late.
    EditTicket late = std::move(old_start.ticket);
    EditSlotCell& cell = *store.edit_slot;
    // Emptying the cell directly leaves `late` unaware, so it still carries the id of the old
    // edit.
    cell.slot.reset();
    auto new_start = check_edit_allowed(store, b.id, 0).value();
    late.release();
    { EditTicket gone = std::move(late); }
    ASSERT_TRUE(store.slot().has_value());
    // Neither the explicit release nor the destructor may clear the slot, because the edit id it
    // holds is no longer theirs.
    EXPECT_EQ(store.slot()->edit_id, new_start.ticket.edit_id());
}

TEST_F(Slot, AMovedFromTicketReleasesNothing) {
    auto start = check_edit_allowed(store, a.id, 0).value();
    EditTicket kept = std::move(start.ticket);
    start.ticket.release();  // the moved-from husk
    EXPECT_TRUE(store.slot().has_value());
    kept.release();
    EXPECT_FALSE(store.slot().has_value());
}

TEST_F(Slot, ATicketOutlivingTheStoreIsHarmless) {
    // Declared outside the block so that the ticket outlives the store it came from.
    std::optional<EditTicket> ticket;
    {
        ProjectStore other = ProjectStore::open(base / "other").value();
        const fs::path folder = other.project_folder(a.id);
        fs::create_directories(folder);
        // Copying project.json gives the second store a project with the same id, which is enough
        // for an edit to start there.
        fs::copy_file(store.project_folder(a.id) / "project.json", folder / "project.json");
        ticket.emplace(std::move(check_edit_allowed(other, a.id, 0).value().ticket));
    }
    // The ticket is destroyed with its store already gone. There is nothing to compare; the test
    // passes if the release reaches no dead object.
    ticket.reset();
}

}  // namespace
}  // namespace quillmere::projects
