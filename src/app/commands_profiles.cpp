// The outline commands: adding an SVG drawing to a design as a raised outline, and preparing
// files attached to a chat message. The reading and storing live in src/profiles and
// src/imports; these take the store lock briefly, never across a wait.

// GCC 12 takes the coroutine frame's delete, which Asio pairs with its own operator new, for a
// mismatched one once it inlines the frame's allocation here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <fmt/format.h>

#include "app/edit_builds.hpp"
#include "app/handlers.hpp"
#include "app/jobs.hpp"
#include "imports/reading.hpp"
#include "profiles/profiles.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "recipe/checked.hpp"

namespace quillmere::app {

namespace handlers {

boost::asio::awaitable<Answer> add_profile(AppHandle app, arguments::add_profile args) {
    const std::string id = args.id;
    const fs::path path = args.path;
    if (imports::lower_extension(path) != "svg") co_return failure("Choose an SVG drawing (.svg).");
    const double height = args.height.value_or(5);
    if (auto ok = profiles::check_height(height); !ok) co_return failure(ok.error());
    tl::json::Value wrapped = tl::json::Value::object();
    wrapped.add("beside", args.beside);
    auto beside = records::beside_from_arg("add_profile", "beside", wrapped);
    if (!beside) co_return failure(beside.error());
    const std::string name = profiles::file_stem_name(path);
    Desktop& desktop = *app->desktop;

    auto edit = desktop.begin_edit(id, args.epoch);
    if (!edit) co_return failure(edit.error());
    const projects::EditTicket& ticket = edit->ticket;

    std::expected<projects::ModelBuild, std::string> build;
    std::optional<records::ProfileAsset> asset;
    std::string feature;
    auto reading = profiles::run_blocking_path_job(*app->runtime, path, args.width);
    auto outline = co_await std::move(reading);
    if (!outline) {
        build = std::unexpected(fmt::format("{}: {}", name, outline.error()));
    } else {
        std::expected<records::ProfileAsset, std::string> stored;
        {
            auto store = desktop.projects->lock();
            stored = profiles::store_profile_asset(*store, id, name, outline->contours, outline->fill,
                                                   outline->notes);
        }
        auto added = stored ? profiles::add_profile_to_model(edit->recipe, *stored, height, *beside)
                            : std::expected<profiles::AddedProfile, std::string>(std::unexpected(stored.error()));
        auto checked = added ? recipe::check_recipe(std::move(added->recipe))
                             : std::expected<recipe::CheckedRecipe, std::string>(std::unexpected(added.error()));
        auto start = checked ? design_build(*app, id)
                             : std::expected<editor::BuildFunction, std::string>(std::unexpected(checked.error()));
        if (!start) {
            build = std::unexpected(start.error());
        } else {
            asset = std::move(*stored);
            feature = std::move(added->feature);
            auto building = (*start)(std::move(*checked), ticket.cancel().another());
            auto built = co_await std::move(building);
            if (built)
                build = as_model_build(std::move(*built));
            else
                build = std::unexpected(std::move(built.error()));
        }
    }

    std::expected<records::ProjectView, std::string> view;
    std::optional<tl::model::ModelDoc> model;
    {
        auto store = desktop.projects->lock();
        if (!build) {
            view = std::unexpected(build.error());
        } else {
            model = build->model;
            projects::CommitRequest request{
                .ticket = ticket,
                .build = std::move(*build),
                .info = projects::new_revision_info(records::RevisionSource::Import,
                                                    fmt::format("Add \"{}\"", name)),
                .lines = {},
                .coalescing_key = std::nullopt,
                .cost = std::nullopt};
            auto committed = projects::commit_revision(*store, std::move(request));
            if (committed)
                view = projects::load_project_view(*store, std::move(*committed));
            else
                view = std::unexpected(committed.error());
        }
        projects::release_edit(*store, edit->ticket);
    }
    if (!view) co_return failure(view.error());
    if (view->revision && model) start_thumbnail(*app, view->id, *view->revision, std::move(*model));
    records::ProfileAdded answer{.view = std::move(*view),
                                 .feature = std::move(feature),
                                 .asset = profiles::asset_summary_json(*asset),
                                 .notes = asset->notes};
    co_return json_answer(records::ProfileAdded::to_json(answer));
}

}  // namespace handlers

}  // namespace quillmere::app
