// The import commands: choosing files, inspecting a mesh file, forgetting it, and importing it
// into an empty design as its first revision. The reading, selection and preparation live in
// src/imports; these take the locks one at a time and never across a wait or a file read.

#include <fmt/format.h>

#include "page_paths.hpp"
#include "edit_builds.hpp"
#include "import_parts.hpp"
#include "handlers.hpp"
#include "jobs.hpp"
#include "imports/parts.hpp"
#include "imports/prepare.hpp"
#include "imports/reading.hpp"
#include "imports/selection.hpp"
#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "tl-base/text.hpp"

namespace quillmere::app {

namespace {

using imports::LoadedImport;

// The dialog of each purpose: title, its one filter, one file or several.
struct FileRequest {
    // The key that pick_files compares with the page's argument; each row needs its own, since the
    // last match would win.
    std::string_view purpose;
    std::string_view title;
    std::string_view filter;
    // Bare and without a dot: pick_files turns "stl" into the pattern *.stl.
    std::vector<std::string_view> extensions;
    bool multiple = false;
};

// The table is built on the first call and lives as long as the program, so pick_files may keep a
// pointer to one of its rows.
const std::vector<FileRequest>& file_requests() {
    static const std::vector<FileRequest> requests{
        {"import", "Import a model", "STL, 3MF or OBJ models", {"stl", "3mf", "obj"}, false},
        {"open", "Import a model", "STL, 3MF or OBJ models and SVG drawings",
         {"stl", "3mf", "obj", "svg"}, false},
        {"svg", "Import an SVG drawing", "SVG drawings", {"svg"}, false},
        {"attach", "Attach pictures, models or drawings", "Pictures, models and SVG drawings",
         {"png", "jpg", "jpeg", "webp", "gif", "stl", "3mf", "obj", "svg"}, true},
    };
    return requests;
}

// Empties the slot as it takes the model, so of two callers only one gets it and the other has to
// read the file. The lock ends with this function, and the caller frees the model without holding
// it.
std::optional<LoadedImport> take_inspected(Desktop& desktop) {
    auto slot = desktop.inspected_import.lock();
    return std::exchange(*slot, std::nullopt);
}

// `objects` as the page sends it: absent or null for all, else an array of unsigned indices.
std::expected<std::optional<std::vector<std::uint64_t>>, std::string> object_indices(
    const tl::json::Value& objects) {
    // Null means all objects, while [] goes on as a present but empty choice;
    // select_import_objects is told which of the two it was.
    if (objects.is_null()) return std::nullopt;
    if (auto fits = check_kind(ArgKind::array, objects); !fits)
        return std::unexpected(invalid_args("import_model", "objects", fits.error()));
    std::vector<std::uint64_t> out;
    for (const auto& entry : objects.as_array()) {
        // One bad entry refuses the whole list, as leaving it out would import other objects than
        // the page asked for.
        if (auto fits = check_kind(ArgKind::u64, entry); !fits)
            return std::unexpected(invalid_args("import_model", "objects", fits.error()));
        out.push_back(entry.as_uint());
    }
    return out;
}

constexpr std::string_view stale_choice_sentence =
    "The file changed since you chose its objects; choose them again.";

// Steps 6 to 14 of an import that holds the edit slot: the outcome to record.
boost::asio::awaitable<editor::UpdateOutcome> run_import(
    AppHandle app, const std::string& id, const projects::EditTicket& ticket, fs::path path,
    std::string display, std::optional<std::vector<std::uint64_t>> objects,
    std::string& summary) {
    // `id`, `ticket` and `summary` are references held across several waits. That works because
    // import_model keeps all three in its own frame and awaits this coroutine before it returns;
    // it must not be spawned on its own with them.
    Desktop& desktop = *app->desktop;
    const ProgressSource source{id, ticket.edit_id()};

    std::optional<LoadedImport> kept = take_inspected(desktop);
    tl::formats::ImportedModel model;
    // The inspected model saves a second reading, but only while is_current still accepts it for
    // this path.
    if (kept && kept->is_current(path)) {
        model = std::move(kept->model);
    } else {
        // Object indices chosen in a file that has changed since would pick other objects.
        const bool stale = kept && kept->path.compare(path) == 0;
        // Frees the old model before the new one is read, so the two are not in memory together.
        // `stale` must be worked out first, as it reads the kept path.
        kept.reset();
        if (stale && objects) co_return editor::Failed{std::string(stale_choice_sentence)};
        emit_model_progress(*app, source, "status", fmt::format("Reading {}…", display));
        auto job = app->runtime->spawn_blocking([path] { return imports::read_model_file(path); });
        auto done = co_await job.result();
        auto read = job_value(std::move(done));
        if (!read) co_return editor::Failed{std::move(read.error())};
        model = std::move(read->model);
    }
    // The reading gets no cancel handle, so a cancel during it is noticed here, before the
    // costlier preparation starts.
    if (ticket.cancel().is_cancelled()) co_return editor::Failed{"Edit cancelled."};

    auto selected = imports::select_import_objects(std::move(model), objects);
    if (!selected) co_return editor::Failed{std::move(selected.error())};

    emit_model_progress(*app, source, "status", fmt::format("Cleaning up {}…", display));
    auto preparing = app->runtime->spawn_blocking(
        [model = std::move(*selected), progress = import_progress_callback(app, source),
         cancel = cancel_on(ticket.cancel().another())]() mutable {
            // The callback refers to `progress` inside this closure, which lives for as long as
            // prepare_import runs. The closure is mutable so that the model can be moved out of
            // it.
            return imports::prepare_import(
                std::move(model),
                [&progress](const imports::ImportProgressReport& report) {
                    progress({report.text, report.done, report.total});
                },
                cancel);
        });
    auto prepared_done = co_await preparing.result();
    auto prepared_value = job_value(std::move(prepared_done));
    if (!prepared_value) co_return editor::Failed{std::move(prepared_value.error())};
    // Shared with the storing job, which runs to its end even when nobody waits for it.
    auto prepared = std::make_shared<const imports::PreparedImport>(std::move(*prepared_value));

    // Captures copies and shared pointers only, and nothing from this coroutine's frame, since the
    // job may outlast it.
    auto storing = app->runtime->spawn_blocking([desktop = app->desktop, id, display, prepared] {
        return store_import_parts(*desktop, id, display, *prepared);
    });
    auto stored_done = co_await storing.result();
    auto stored = job_value(std::move(stored_done));
    if (!stored) co_return editor::Failed{std::move(stored.error())};
    std::vector<std::string> ids;
    // Keeps the order of the stored parts, which is that of prepared.parts, so the recipe can pair
    // the id at index i with part i.
    for (const auto& asset : *stored) ids.push_back(asset.id);

    auto recipe = imports::import_parts_recipe(*prepared, imports::file_stem(path), ids);
    if (!recipe) co_return editor::Failed{std::move(recipe.error())};

    emit_model_progress(*app, source, "status", "Placing it on the bed…");
    // The build comes after the storing because the recipe names the parts by the ids that storing
    // gave them.
    auto build = design_build(*app, id);
    if (!build) co_return editor::Failed{std::move(build.error())};
    auto building = (*build)(recipe::compiled_recipe(std::move(*recipe)), ticket.cancel().another());
    auto built = co_await std::move(building);
    if (!built) co_return editor::Failed{std::move(built.error())};

    std::optional<std::string> first_parameter;
    // Has to be read before `built` is moved into the outcome below. A recipe without parameters
    // leaves it empty, and the summary is then made without one.
    if (!built->recipe.parameters.empty()) first_parameter = built->recipe.parameters.front().label;
    // Written only here, so an import that failed earlier leaves the caller's summary empty.
    summary = imports::import_summary(display, *prepared, built->report.size, first_parameter);
    co_return as_model_build(std::move(*built));
}

}  // namespace

std::expected<std::vector<records::Asset>, std::string> store_import_parts(
    Desktop& desktop, const std::string& id, const std::string& display,
    const imports::PreparedImport& prepared) {
    // Naming and storing share one hold of the store lock, so no other user of the store gets in
    // between two parts of the same import.
    return desktop.designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<std::vector<records::Asset>, std::string> {
            auto assets = imports::name_import_parts(prepared, display);
            std::vector<records::Asset> stored;
            // Asset i is stored with the model of part i, so name_import_parts has to return one
            // asset for each part, in the same order. The first part that can't be stored ends the
            // loop with its error.
            for (std::size_t i = 0; i < assets.size(); ++i) {
                auto done = projects::store_imported_model(store, id, std::move(assets[i]),
                                                           prepared.parts[i].model);
                if (!done) return std::unexpected(std::move(done.error()));
                stored.push_back(std::move(*done));
            }
            return stored;
        });
}

namespace handlers {

boost::asio::awaitable<Answer> pick_files(AppHandle app, arguments::pick_files args) {
    const FileRequest* request = nullptr;
    for (const auto& row : file_requests())
        if (row.purpose == args.purpose) request = &row;
    if (!request) co_return failure("Unknown file request.");
    std::vector<std::string> paths;
    // Without an open dialog the list stays empty and the page gets [] instead of an error.
    if (auto dialog = app->open_dialog) {
        tl::platform::OpenDialogRequest asked;
        asked.title = std::string(request->title);
        std::vector<std::string> patterns;
        for (auto extension : request->extensions) patterns.push_back(fmt::format("*.{}", extension));
        asked.filters.emplace_back(std::string(request->filter), std::move(patterns));
        asked.multiple = request->multiple;
        auto choosing = dialog->choose_files(std::move(asked));
        paths = co_await std::move(choosing);
    }
    // The paths go out in the page's form; inspect_import and import_model turn them back with
    // path_from_page.
    for (auto& path : paths) path = path_for_page(path);
    co_return json_answer(records::reply_body(std::span<const std::string>(paths)));
}

// Takes the kept model out, reuses it if it still fits the path or reads the file, and puts the
// result back for import_model to find. The slot is empty meanwhile, so an import that comes in
// between reads the file itself.
boost::asio::awaitable<Answer> inspect_import(AppHandle app, arguments::inspect_import args) {
    const fs::path path = path_from_page(args.path);
    const std::string display = imports::display_name(path);
    Desktop& desktop = *app->desktop;

    std::optional<LoadedImport> entry = take_inspected(desktop);
    if (!entry || !entry->is_current(path)) {
        entry.reset();
        auto job = app->runtime->spawn_blocking([path] { return imports::read_model_file(path); });
        auto done = co_await job.result();
        auto read = job_value(std::move(done));
        // The old entry has already been taken and dropped, so a failed reading leaves nothing of
        // the earlier file in the slot.
        if (!read) co_return failure(std::move(read.error()));
        entry = std::move(*read);
    }
    // Summed up before the entry is moved into the slot: afterwards another command could take the
    // model away at once.
    auto summary = imports::summarize_import(entry->model, display, imports::lower_extension(path));
    // Declared outside the block so that it outlives the lock; a model that another inspection
    // stored during the reading is freed only after the slot is open again.
    std::optional<LoadedImport> replaced;
    {
        auto slot = desktop.inspected_import.lock();
        replaced = std::exchange(*slot, std::move(entry));
    }
    co_return json_answer(records::reply_body(summary));
}

Answer forget_import(const App& app, const arguments::forget_import&) {
    // Dropped after the lock is given back: a large model takes a while to free.
    std::optional<LoadedImport> dropped = take_inspected(*app.desktop);
    return null_answer();
}

boost::asio::awaitable<Answer> import_model(AppHandle app, arguments::import_model args) {
    const std::string id = args.id;
    const std::uint64_t epoch = args.epoch;
    const fs::path path = path_from_page(args.path);
    auto objects = object_indices(args.objects);
    if (!objects) co_return failure(objects.error());
    Desktop& desktop = *app->desktop;

    // Tested on the path alone, before the store is asked. The "open" dialog also offers drawings,
    // and those are refused here.
    const std::string extension = imports::lower_extension(path);
    if (extension != "stl" && extension != "3mf" && extension != "obj")
        co_return failure("Quillmere imports STL, 3MF or OBJ models.");
    auto fresh = desktop.designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
            auto project = projects::load_history(store, id);
            if (!project) return std::unexpected(project.error());
            // Messages count as well as revisions: a design with a conversation but no model yet
            // is not empty.
            if (!project->revisions.empty() || !project->messages.empty())
                return std::unexpected(std::string("Imports start a new model. Choose New first."));
            return {};
        });
    // This test comes before the gate, so a design that already has content is refused without
    // taking the edit slot.
    if (!fresh) co_return failure(fresh.error());
    const std::string display = imports::display_name(path);

    auto edit = desktop.edit_gate.begin(id, epoch);
    if (!edit) co_return failure(edit.error());
    projects::EditTicket& ticket = edit->ticket;
    // Registered once the gate let the import in. An installation that closed the registry
    // meanwhile refuses it before anything is read; the ticket gives the edit slot back.
    auto busy = app->busy->start(BusyKind::import_model, imports::file_stem_name(path));
    if (!busy) co_return failure(busy.error());

    // Lives in this frame because run_import fills it through a reference; it is read only after
    // the wait has ended.
    std::string summary;
    auto running = run_import(app, id, ticket, path, display, std::move(*objects), summary);
    editor::UpdateOutcome outcome = co_await std::move(running);

    const std::string line = fmt::format("Import {}", display);
    // A failed or cancelled import is recorded here too, with an empty reply. `line`, such as
    // "Import gear.stl", serves as both the revision's label and the prompt, so the two can't
    // differ.
    auto view = editor::record_model_update(
        update_sinks(app, id),
        editor::ModelUpdate{.ticket = ticket,
                            .outcome = std::move(outcome),
                            .reply = std::move(summary),
                            .info = projects::new_revision_info(records::RevisionSource::Import, line),
                            .prompt = line,
                            .attachments = {display},
                            .cost = std::nullopt});
    if (!view) co_return failure(view.error());
    co_return json_answer(records::reply_body(*view));
}

}  // namespace handlers

}  // namespace quillmere::app
