/*
 * Carries a checked recipe from real build to stored revision. design_build turns the design's
 * assets and solids into a build function, run_build awaits it and reshapes the result, and
 * commit_build stores that result and releases the edit. Failures travel as strings in
 * std::expected, so a failed build is still passed to commit_build, which then only reports it and
 * releases the edit. update_sinks gives a model update's recording the store, the draft removal
 * and the same thumbnail start.
 */
#include "edit_builds.hpp"

#include <utility>

#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "render/revision_thumbnail.hpp"

namespace quillmere::app {

void start_thumbnail(const App& app, std::string project_id, std::string revision_id,
                     tl::model::ModelDoc model) {
    (void)render::start_revision_thumbnail(app.runtime->blocking_pool(), app.desktop->designs.shared_store(),
                                           std::move(project_id), std::move(revision_id),
                                           std::move(model));
}

std::expected<editor::BuildFunction, std::string> design_build(const App& app, std::string_view id) {
    auto source = app.desktop->assets_dir_with_solids(id);
    if (!source) return std::unexpected(source.error());
    return editor::model_build(*app.runtime,
                               geometry::AssetSource(std::move(source->folder),
                                                     std::move(source->cache)),
                               std::move(source->solids));
}

projects::ModelBuild as_model_build(geometry::BuiltModel built) {
    return {.report = std::move(built.report),
            .recipe = std::move(built.recipe),
            .model = std::move(built.model)};
}

// The awaitable runs nothing until it is awaited and holds `start` by reference, so the build
// function must still be alive then.
boost::asio::awaitable<std::expected<projects::ModelBuild, std::string>> run_build(
    const editor::BuildFunction& start, recipe::CheckedRecipe checked, projects::CancelToken cancel) {
    auto building = start(std::move(checked), std::move(cancel));
    auto built = co_await std::move(building);
    if (!built) co_return std::unexpected(std::move(built.error()));
    co_return as_model_build(std::move(*built));
}

std::expected<records::ProjectView, std::string> commit_build(
    const App& app, EditContext& edit, std::expected<projects::ModelBuild, std::string> build,
    projects::RevisionInfo info, std::optional<std::string> coalescing_key) {
    std::expected<records::ProjectView, std::string> view;
    std::optional<tl::model::ModelDoc> model;
    app.desktop->designs.with_store([&](projects::ProjectStore& store) {
        if (!build) {
            view = std::unexpected(build.error());
        } else {
            // Copied before the build is moved into the request, because the thumbnail needs the
            // model after the lock.
            model = build->model;
            projects::CommitRequest request{.ticket = edit.ticket,
                                            .build = std::move(*build),
                                            .info = std::move(info),
                                            .lines = {},
                                            .coalescing_key = std::move(coalescing_key),
                                            .cost = std::nullopt};
            auto committed = projects::commit_revision(store, std::move(request));
            if (committed)
                view = projects::load_project_view(store, std::move(*committed));
            else
                view = std::unexpected(committed.error());
        }
        // Reached after a failed build as well as after a commit, and within the same lock hold,
        // so no other with_store caller finds the new revision stored with the edit still held.
        projects::release_edit(store, edit.ticket);
    });
    // A failed build leaves `model` empty and a failed commit leaves an error in `view`; either
    // way no thumbnail starts.
    if (view && view->revision && model)
        start_thumbnail(app, view->id, *view->revision, std::move(*model));
    return view;
}

editor::UpdateSinks update_sinks(const AppHandle& app, const std::string& id) {
    // The lambdas share ownership of the desktop and the app; only `id` is held by reference.
    return editor::UpdateSinks{
        .store = app->desktop->designs.store(),
        .drop_draft =
            [desktop = app->desktop, &id] { desktop->drafts.discard(id); },
        .start_thumbnail =
            [app](std::string project, std::string revision, tl::model::ModelDoc model) {
                start_thumbnail(*app, std::move(project), std::move(revision), std::move(model));
            }};
}

}  // namespace quillmere::app
