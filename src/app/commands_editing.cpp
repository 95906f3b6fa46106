// The editing commands: previews and commits of the hand editor, local edits and samples, and
// the ghost and placements of features. The work itself lives in src/editor; these read the
// arguments, take the locks in their order (store, then editor) and never across a build.

#include "edit_builds.hpp"
#include "handlers.hpp"
#include "jobs.hpp"
#include "editor/edit_args.hpp"
#include "editor/ghost.hpp"
#include "editor/local_edit.hpp"
#include "editor/model_update.hpp"
#include "editor/preview_job.hpp"
#include "editor/samples.hpp"
#include "projects/kept.hpp"
#include "projects/lifecycle.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "render/revision_thumbnail.hpp"

namespace quillmere::app {

namespace {

constexpr std::string_view change_running_sentence =
    "Wait for the current change to this model to finish.";

// Last step of both commit_edit and local_edit, so a change that could not be recorded and one
// that could reach the page in the same two shapes: the error's text, or the view as JSON.
Answer view_answer(const std::expected<records::ProjectView, std::string>& view) {
    if (!view) return failure(view.error());
    return json_answer(records::reply_body(*view));
}

// The design's current recipe as stored, read under the store lock.
// With `session`, the design's record is taken there too, under the same store lock.
std::expected<recipe::Recipe, std::string> stored_recipe(Desktop& desktop, std::string_view id,
                                                         SessionHandle* session = nullptr) {
    // The recipe is returned by value, so callers go on using it after the store is unlocked. The
    // lambda spells out its return type because its branches return different types, an unexpected
    // and an expected.
    return desktop.designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<recipe::Recipe, std::string> {
            auto project = projects::load_history(store, id);
            if (!project) return std::unexpected(project.error());
            // Reached only once the history has loaded, so an id the store can't load leaves the
            // caller's handle as it was. Callers test the returned recipe before they touch the
            // handle.
            if (session) *session = desktop.designs.record(id);
            return projects::current_recipe(store, *project);
        });
}

// `dimensions` as the shell reads a map of numbers: every value a JSON number.
std::expected<recipe::DimensionValues, std::string> dimension_values(
    const tl::json::Value& dimensions) {
    recipe::DimensionValues values;
    for (const auto& member : dimensions.as_object()) {
        // The first value that is no number ends the loop, and the values gathered so far are
        // dropped with it; no partly read map reaches local_edit.
        if (auto fits = check_kind(ArgKind::number, member.value); !fits)
            return std::unexpected(invalid_args("local_edit", "dimensions", fits.error()));
        // Should a key come twice, the later value wins: w = 10 followed by w = 12 leaves w = 12.
        values.insert_or_assign(member.key, member.value.as_number());
    }
    return values;
}

}  // namespace

namespace handlers {

// Runs in two halves. Under the store lock it tests the design and picks up the kept recipe and
// the session; after the lock is given back it merges the proposal, checks it and awaits the
// build. The arguments are taken by value because the coroutine's frame must own them across the
// wait.
boost::asio::awaitable<Answer> preview_edit(AppHandle app, arguments::preview_edit args) {
    const std::string id = args.id;
    const std::uint64_t epoch = args.epoch;
    const std::uint64_t generation = args.generation;
    Desktop& desktop = *app->desktop;

    // The running-change and epoch checks come before the proposal is read, so a blocked or
    // stale preview never reports a malformed change.
    // The design's document and current recipe as kept in memory: no file is read per preview.
    std::shared_ptr<const recipe::Recipe> current;
    // Set under the store lock together with `current`. Both are filled on the one path that
    // returns success, so neither may be read before `kept` has been tested.
    SessionHandle session;
    auto kept = desktop.designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
            auto project = projects::kept_history(store, id);
            if (!project) return std::unexpected(project.error());
            // Only a slot held by this same design blocks the preview; a change running on another
            // design lets it through. The test stands before the epoch's, so a design that is both
            // busy and stale reports the running change.
            if (auto slot = store.slot(); slot && slot->project_id == id)
                return std::unexpected(std::string(change_running_sentence));
            // The epochs must be equal, not merely recent: with the design at 7, a preview that
            // says 6 or 8 is refused.
            if (epoch != (*project)->epoch)
                return std::unexpected(std::string(projects::stale_epoch_sentence));
            auto recipe = projects::kept_current_recipe(store, **project);
            if (!recipe) return std::unexpected(recipe.error());
            // The shared pointer keeps this recipe alive after the lock is gone, even if the store
            // moves on to a newer one, so into_recipe can read it unlocked.
            current = std::move(*recipe);
            session = desktop.designs.record(id);
            return {};
        });
    if (!kept) co_return failure(kept.error());
    auto proposed = editor::into_recipe(*current, args.changes, args.recipe);
    if (!proposed) co_return failure(proposed.error());
    // The gate's one compilation, whose kernel input the build then uses.
    auto checked = recipe::check_recipe(std::move(*proposed));
    if (!checked) co_return failure(checked.error());

    auto build = design_build(*app, id);
    if (!build) co_return failure(build.error());
    // The checked recipe and the build function are moved in and must not be used after this line.
    // The generation is also the key by which read_preview later asks the same `previews` for the
    // bytes.
    auto job = editor::run_preview_job(session->previews, epoch, generation, std::move(*checked),
                                       std::move(*build));
    auto previewed = co_await std::move(job);
    if (!previewed) co_return failure(previewed.error());
    co_return json_answer(records::PreviewResult::to_json(*previewed));
}

// Looks the session up with find_record, where preview_edit uses record. A design with no session
// here gets the preview-gone sentence, while a known session decides for itself whether it still
// holds the bytes of this generation.
Answer read_preview(const App& app, const arguments::read_preview& args) {
    auto session = app.desktop->designs.find_record(args.id);
    if (!session) return failure(std::string(editor::preview_gone_sentence));
    auto bytes = session->previews->read_preview_result(args.generation);
    if (!bytes) return failure(bytes.error());
    // The first star opens the expected, the second the handle inside it.
    return BytesAnswer{**bytes};
}

// Failures before the gate return at once. After the gate has let the edit in, each path, failed
// or not, sets `build` and ends in commit_build, so a new early return below that point would skip
// the recording.
boost::asio::awaitable<Answer> commit_edit(AppHandle app, arguments::commit_edit args) {
    const std::string id = args.id;
    const std::uint64_t epoch = args.epoch;
    const std::string label = args.label;
    const std::optional<std::string> coalesce = args.coalesce;
    Desktop& desktop = *app->desktop;
    // The label is kept in the design's history; a NUL would cut it short wherever it is shown.
    if (label.find('\0') != std::string::npos)
        co_return failure(std::string("The edit's label can't hold the NUL character (U+0000)."));

    auto edit = desktop.edit_gate.begin(id, epoch);
    if (!edit) co_return failure(edit.error());
    const projects::EditTicket& ticket = edit->ticket;

    // The recipe the preview showed is found by its hash and compiles nothing; any other is
    // checked with one compilation, whose kernel input finds a preview of the same input or
    // goes to the build.
    auto proposed = editor::into_recipe(edit->recipe, args.changes, args.recipe);
    // A default-made std::expected holds a value, not an error. `build` would therefore pass for a
    // finished build if a branch below forgot to set it, and `checked` means something only where
    // check_recipe has run.
    std::expected<projects::ModelBuild, std::string> build;
    std::expected<recipe::CheckedRecipe, std::string> checked;
    std::optional<projects::ModelBuild> reused;
    if (proposed) {
        auto& previews = *edit->session->previews;
        // The proposal is lent here, not moved, because check_recipe still needs it when no
        // preview has this hash.
        reused = previews.take_preview_of(epoch, *proposed, recipe::recipe_hash(*proposed));
        if (!reused) {
            // Moving the recipe out leaves `proposed` in its value state, so the test of it below
            // still tells whether the proposal could be read.
            checked = recipe::check_recipe(std::move(*proposed));
            if (checked) reused = previews.take_matching_preview(epoch, *checked);
        }
    }
    // The order of the tests matters. A preview found by its hash leaves `checked` untouched, so
    // `reused` has to be asked first or a needless build would start. With a matching hash the
    // path is one lookup, no check and no build; with a new recipe it is two lookups, one check
    // and one build.
    if (!proposed) {
        build = std::unexpected(proposed.error());
    } else if (reused) {
        build = std::move(*reused);
    } else if (!checked) {
        build = std::unexpected(checked.error());
    } else if (auto start = design_build(*app, id); !start) {
        build = std::unexpected(start.error());
    } else {
        // `start` was declared in the condition above and stays in scope in this branch. The edit,
        // its ticket included, lives in the coroutine's frame across the wait.
        build = co_await run_build(*start, std::move(*checked), ticket.cancel().another());
    }

    auto view = commit_build(*app, *edit, std::move(build),
                             projects::new_revision_info(records::RevisionSource::Editor, label),
                             coalesce);
    co_return view_answer(view);
}

// Makes one of two changes: with an example, the sample becomes the design's recipe; without one,
// the dimensions are applied to the recipe the gate handed over. Dimensions sent along with an
// example are still checked for their kind but change nothing.
boost::asio::awaitable<Answer> local_edit(AppHandle app, arguments::local_edit args) {
    const std::string id = args.id;
    const std::uint64_t epoch = args.epoch;
    auto dimensions = dimension_values(args.dimensions);
    if (!dimensions) co_return failure(dimensions.error());
    const std::optional<std::string> example = args.example;
    Desktop& desktop = *app->desktop;

    // A sample is looked up before the design is claimed: an unknown one touches nothing.
    std::optional<recipe::Recipe> sample;
    if (example) {
        auto found = editor::sample_recipe(*example);
        if (!found) co_return failure(found.error());
        sample = std::move(*found);
    }
    // From here on each path runs through to record_model_update, with errors carried in `wanted`
    // and then in `outcome` instead of being returned.
    auto edit = desktop.edit_gate.begin(id, epoch);
    if (!edit) co_return failure(edit.error());
    projects::EditTicket& ticket = edit->ticket;

    // Has to be worked out before the sample is renamed and moved away below. The text so carries
    // the sample's own title, even where the design gets another name because that title is taken.
    const editor::LocalEditText text = sample ? editor::sample_text(sample->title)
                                              : editor::dimension_text(edit->recipe, *dimensions);
    std::expected<recipe::Recipe, std::string> wanted;
    if (!sample) {
        wanted = editor::recipe_with_dimensions(edit->recipe, *dimensions);
    } else if (ticket.base_revision()) {
        // A sample replaces the whole recipe, so it is taken only when the ticket has no base
        // revision.
        wanted = std::unexpected(std::string(editor::samples_start_new_sentence));
    } else {
        // The store is locked for the name alone; the lock is gone again before the build is
        // awaited.
        auto name = desktop.designs.with_store([&](projects::ProjectStore& store) {
            return projects::unique_project_name(store, sample->title, id);
        });
        if (name) {
            sample->title = std::move(*name);
            wanted = std::move(*sample);
        } else {
            wanted = std::unexpected(name.error());
        }
    }

    // Only a starting value: each path below overwrites it.
    editor::UpdateOutcome outcome = editor::Failed{};
    if (!wanted) {
        outcome = editor::Failed{wanted.error()};
    } else {
        emit_model_progress(*app, {id, ticket.edit_id()}, "status", editor::building_text);
        auto build = design_build(*app, id);
        if (!build) {
            outcome = editor::Failed{build.error()};
        } else {
            // Unlike commit_edit, this looks for no kept preview; the recipe is compiled and goes
            // straight to the build.
            auto building = (*build)(recipe::compiled_recipe(std::move(*wanted)),
                                     ticket.cancel().another());
            auto built = co_await std::move(building);
            if (built)
                outcome = as_model_build(std::move(*built));
            else
                outcome = editor::Failed{std::move(built.error())};
        }
    }

    editor::UpdateSinks sinks = update_sinks(app, id);
    // Failed outcomes pass through here too, with the same reply and texts as a finished build;
    // the outcome alone tells them apart.
    auto view = editor::record_model_update(
        sinks, editor::ModelUpdate{.ticket = ticket,
                                   .outcome = std::move(outcome),
                                   .reply = std::string(editor::local_reply),
                                   .info = text.info,
                                   .prompt = text.prompt,
                                   .attachments = {},
                                   .cost = std::nullopt});
    co_return view_answer(view);
}

boost::asio::awaitable<Answer> feature_ghost(AppHandle app, arguments::feature_ghost args) {
    const std::string id = args.id;
    std::string path = args.path;
    Desktop& desktop = *app->desktop;

    SessionHandle session;
    auto recipe = stored_recipe(desktop, id, &session);
    if (!recipe) co_return failure(recipe.error());
    auto source = desktop.assets_dir_with_solids(id);
    if (!source) co_return failure(source.error());

    // The claim is taken in the capture list, which runs here and not on the pool. Claims are thus
    // made in the order the requests get this far, whichever pool thread starts first.
    auto job = app->runtime->spawn_blocking(
        [claim = session->ghost.begin(), recipe = std::move(*recipe), path = std::move(path),
         source = std::move(*source)]() mutable
        -> std::expected<std::vector<std::uint8_t>, std::string> {
            // This can block, which is why it stands inside the pool's job and not in the
            // coroutine. It comes before the assets are opened, so a waiting ghost has not begun
            // its work.
            claim.wait_turn();
            geometry::AssetSource assets(source.folder, source.cache);
            return editor::build_feature_ghost(source.solids, recipe, path, assets,
                                               claim.cancel_check());
        });
    auto done = co_await job.result();
    // job_value folds the job's own outcome and the expected it carries into one result, so a
    // single test covers both.
    auto ghost = job_value(std::move(done));
    if (!ghost) co_return failure(ghost.error());
    co_return BytesAnswer{std::move(*ghost)};
}

boost::asio::awaitable<Answer> placements(AppHandle app, arguments::placements args) {
    const std::string id = args.id;
    auto recipe = stored_recipe(*app->desktop, id);
    if (!recipe) co_return failure(recipe.error());

    // The solids and the recipe are captured by value, so the job needs no lock and nothing from
    // this frame. Placements take no claim, so they neither wait for a ghost nor cancel one.
    auto job = app->runtime->spawn_blocking(
        [solids = app->desktop->solids, recipe = std::move(*recipe)] {
            return editor::feature_placements(*solids, recipe);
        });
    auto done = co_await job.result();
    auto placed = job_value(std::move(done));
    if (!placed) co_return failure(placed.error());
    co_return json_answer(tl::json::write(*placed));
}

}  // namespace handlers

}  // namespace quillmere::app
