// Opening a design and stepping through its history, with the rebuild of an older revision
// whose model was pruned, and the picture of a design's current revision for the list.

#include "handlers.hpp"
#include "jobs.hpp"
#include "pictures.hpp"
#include "geometry/build.hpp"
#include "photo/revision_photo.hpp"
#include "projects/history.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "render/revision_thumbnail.hpp"
#include "render/thumbnail.hpp"

namespace quillmere::app {

namespace {

// Opens a design, steps it through its revisions and supplies its list picture, rebuilding a model
// on the way when the revision has lost it. open_project and history both look up the revision
// inside with_store, leave it, await rebuild_revision if pruned_at named one, and only then
// produce the view; open_project carries on after a failed rebuild, while history stops.
// read_thumbnail prefers a stored picture and otherwise draws one from the model. Building and
// drawing happen between the store accesses, not inside them.
[[nodiscard]] std::expected<void, std::string> not_rebuilt(std::string_view cause) {
    return std::unexpected(std::string(rebuild_failed_prefix) + std::string(cause));
}

}  // namespace

// Folds a failed drawing job into nullopt and drops the reason, leaving the caller to decide how
// much it matters: rebuild_revision stores the model without a picture, read_thumbnail answers
// with a failure.
boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> draw_thumbnail(
    AppHandle app, tl::model::ModelDoc model) {
    auto job = app->runtime->spawn_blocking([model = std::move(model)] {
        return render::render_thumbnail(model, render::revision_thumbnail_width,
                                        render::revision_thumbnail_height);
    });
    auto drawn = co_await job.result();
    if (!drawn) co_return std::nullopt;
    co_return std::move(*drawn);
}

// Builds the revision's model again from its stored recipe and puts it back in the store. A
// refusal by the edit gate is returned as it is; failures after that go through not_rebuilt and so
// carry rebuild_failed_prefix.
boost::asio::awaitable<std::expected<void, std::string>> rebuild_revision(AppHandle app,
                                                                          std::string project_id,
                                                                          std::string revision_id,
                                                                          std::uint64_t epoch) {
    Desktop& desktop = *app->desktop;
    auto edit = desktop.edit_gate.begin(project_id, epoch);
    if (!edit) co_return std::unexpected(edit.error());
    // The ticket gives the slot back when this frame ends, on every path, and only while the
    // slot still holds this rebuild's edit.
    const auto& ticket = edit->ticket;

    // Sent only once the edit slot is held, because the message needs the edit id from the ticket.
    emit_model_progress(*app, {project_id, ticket.edit_id()}, "status", rebuilding_text);

    auto source = desktop.assets_dir_with_solids(project_id);
    if (!source) co_return not_rebuilt(source.error());
    auto recipe = desktop.designs.with_store([&](projects::ProjectStore& store) {
        return projects::load_recipe(store, project_id, revision_id);
    });
    if (!recipe) co_return not_rebuilt(recipe.error());

    // The cancel callback owns its own handle on the ticket's token, so the build can ask at any
    // moment whether this edit was cancelled.
    geometry::BuildInput input{
        .recipe = std::move(*recipe),
        .assets = geometry::AssetSource(std::move(source->folder), std::move(source->cache)),
        .cache = std::move(source->solids),
        .cancel = [token = ticket.cancel().another()] { return token.is_cancelled(); }};
    auto building = geometry::build_recipe(*app->runtime, std::move(input));
    auto built = co_await std::move(building);
    if (!built) co_return not_rebuilt(built.error());

    // Asked in a store access of its own, so that the drawing below can be awaited without holding
    // the store.
    bool has_picture = false;
    desktop.designs.with_store([&](projects::ProjectStore& store) {
        has_picture = projects::has_thumbnail(store.root, project_id, revision_id);
    });
    // Stays empty both when the revision already has a picture and when drawing failed; in either
    // case the model is stored without a new one.
    std::optional<std::vector<std::uint8_t>> png;
    if (!has_picture) {
        auto drawing = draw_thumbnail(app, built->model);
        png = co_await std::move(drawing);
    }

    std::expected<void, std::string> stored;
    desktop.designs.with_store([&](projects::ProjectStore& store) {
        // Only a view into png, which outlives this with_store call.
        std::optional<std::span<const std::uint8_t>> picture;
        if (png) picture = std::span<const std::uint8_t>(*png);
        stored =
            render::store_rebuilt_model(store, project_id, revision_id, built->model, picture);
    });
    if (!stored) co_return not_rebuilt(stored.error());
    co_return std::expected<void, std::string>{};
}

namespace handlers {

namespace {

Answer view_answer(const std::expected<records::ProjectView, std::string>& view) {
    if (!view) return failure(view.error());
    return json_answer(records::reply_body(*view));
}

// The revision at a cursor position when it has lost its model.
std::optional<std::string> pruned_at(const projects::ProjectStore& store,
                                     const records::Project& project, std::uint64_t position) {
    // Positions count from 1: in a design with five revisions, position 3 reads revisions[2].
    // Positions 0 and 6 name no revision, so they give nullopt and no rebuild is tried.
    if (position < 1 || position > project.revisions.size()) return std::nullopt;
    const auto& revision = project.revisions[position - 1];
    if (projects::revision_has_model(store.root, project.id, revision)) return std::nullopt;
    return revision;
}

}  // namespace

boost::asio::awaitable<Answer> open_project(AppHandle app, arguments::open_project args) {
    auto id = std::move(args.id);
    app->desktop->designs.clear_previews();
    std::optional<std::pair<std::string, std::uint64_t>> pruned;
    auto opened = app->desktop->designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
            auto project = projects::load_history(store, id);
            if (!project) return std::unexpected(project.error());
            // The design's session record begins here; its previews went with every other's
            // above.
            (void)app->desktop->designs.record(id);
            // The revision and the epoch are taken from the same load, so the rebuild is requested
            // with the epoch that went with this cursor.
            if (auto revision = pruned_at(store, *project, project->cursor))
                pruned.emplace(std::move(*revision), project->epoch);
            return {};
        });
    if (!opened) co_return failure(opened.error());
    // The design opens even when its current revision cannot be rebuilt; it stays without a
    // model then.
    if (pruned) {
        auto rebuilding = rebuild_revision(app, id, pruned->first, pruned->second);
        (void)co_await std::move(rebuilding);
    }
    co_return view_answer(app->desktop->designs.view(id));
}

// Visits the store twice, with the rebuild between. The first visit only finds the target position
// and whether its model is missing; the second loads nothing from the first and steps with the
// same epoch and delta. A failed rebuild returns before step_history, so the design stays at the
// revision it was on.
boost::asio::awaitable<Answer> history(AppHandle app, arguments::history args) {
    auto id = std::move(args.id);
    auto epoch = std::move(args.epoch);
    auto delta = std::move(args.delta);
    std::optional<std::string> pruned;
    auto stepping = app->desktop->designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
            auto project = projects::load_history(store, id);
            if (!project) return std::unexpected(project.error());
            auto target = projects::history_target(*project, epoch, delta);
            if (!target) return std::unexpected(target.error());
            pruned = pruned_at(store, *project, *target);
            return {};
        });
    if (!stepping) co_return failure(stepping.error());
    if (pruned) {
        auto rebuilding = rebuild_revision(app, id, *pruned, epoch);
        auto rebuilt = co_await std::move(rebuilding);
        if (!rebuilt) co_return failure(rebuilt.error());
    }
    app->desktop->designs.cancel_preview(id);
    std::expected<records::ProjectView, std::string> view;
    app->desktop->designs.with_store([&](projects::ProjectStore& store) {
        auto project = projects::step_history(store, id, epoch, delta);
        if (!project)
            view = std::unexpected(project.error());
        else
            view = projects::load_project_view(store, std::move(*project));
    });
    co_return view_answer(view);
}

boost::asio::awaitable<Answer> read_thumbnail(AppHandle app, arguments::read_thumbnail args) {
    auto id = std::move(args.id);
    auto current = app->desktop->designs.with_store([&](projects::ProjectStore& store) {
        return photo::read_current_picture(store, id);
    });
    if (!current) co_return failure(current.error());
    if (current->picture) co_return BytesAnswer{std::move(*current->picture)};
    // Uses the revision id from the first look, as the save below does, so the picture is kept
    // under the revision it was drawn from even if the design moves on during the drawing.
    auto model = app->desktop->designs.revision_model(id, current->revision_id);
    if (!model) co_return failure(model.error());
    auto drawing = draw_thumbnail(app, std::move(*model));
    auto png = co_await std::move(drawing);
    if (!png) co_return failure(std::string(undrawn_thumbnail_sentence));
    app->desktop->designs.with_store([&](projects::ProjectStore& store) {
        // A picture that cannot be kept is drawn again next time.
        (void)render::save_thumbnail(store, id, current->revision_id, *png);
    });
    co_return BytesAnswer{std::move(*png)};
}

}  // namespace handlers

}  // namespace quillmere::app
