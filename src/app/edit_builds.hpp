// What the commands that end in a model update share: the real build of a design's recipe,
// its commit as a new revision, the background thumbnail of a new revision, and the sinks of
// the update's recording.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "editor/model_update.hpp"
#include "editor/preview_job.hpp"
#include "geometry/build.hpp"

namespace quillmere::app {

// The thumbnail of a new current revision, drawn in the background and never awaited.
void start_thumbnail(const App& app, std::string project_id, std::string revision_id,
                     tl::model::ModelDoc model);

// The real build of one design's recipe, stopping once its token is set; the design's assets
// folder's sentence when the id is bad.
std::expected<editor::BuildFunction, std::string> design_build(const App& app, std::string_view id);

projects::ModelBuild as_model_build(geometry::BuiltModel built);

// One real build of a checked recipe with `start`, stopping once `cancel` is set, as the store
// commits it; the build's sentence when it fails.
boost::asio::awaitable<std::expected<projects::ModelBuild, std::string>> run_build(
    const editor::BuildFunction& start, recipe::CheckedRecipe checked, projects::CancelToken cancel);

// Under the store lock: commits `build` as the new current revision of the design `edit`
// holds and answers the design as it then stands (the build's or the commit's sentence when
// either failed), then releases the edit whatever happened. After the lock, the new revision's
// thumbnail starts.
std::expected<records::ProjectView, std::string> commit_build(
    const App& app, EditContext& edit, std::expected<projects::ModelBuild, std::string> build,
    projects::RevisionInfo info, std::optional<std::string> coalescing_key);

// The store, the design's draft (dropped) and the thumbnail of what is committed. Borrows `id`
// for the sinks' lifetime.
editor::UpdateSinks update_sinks(const AppHandle& app, const std::string& id);

}  // namespace quillmere::app
