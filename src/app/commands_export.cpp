// The export commands of the page: the model facts of a revision and the export of a revision
// to a file the user chooses.

#include <fmt/format.h>

#include "handlers.hpp"
#include "jobs.hpp"
#include "export/default_name.hpp"
#include "export/export_files.hpp"
#include "export/export_job.hpp"
#include "export/model_facts.hpp"
#include "imports/reading.hpp"
#include "photo/revision_photo.hpp"
#include "projects/history.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "tl-base/text.hpp"
#include "tl-runtime/process.hpp"

namespace quillmere::app::handlers {

namespace {

// Keeps "not given" apart from "given but empty": null returns no list, while [] returns a list
// with no slots in it.
std::expected<std::optional<exports::SlotList>, std::string> read_slots(
    const tl::json::Value& value) {
    if (value.is_null()) return std::nullopt;
    const std::string refused =
        "invalid args `slots` for command `export_model`: expected a list of unsigned integers";
    if (!value.is_array()) return std::unexpected(refused);
    exports::SlotList slots;
    for (const auto& entry : value.as_array()) {
        // The kind has to be exactly an unsigned integer. One entry such as -1, 1.5 or "2" refuses
        // the whole list, so [0, 1, -1] yields an error and not the slots 0 and 1.
        if (entry.kind() != tl::json::Kind::UInt) return std::unexpected(refused);
        slots.push_back(entry.as_uint());
    }
    return slots;
}

// Only the path's side is lowered, so `extension` must come in lower case and without its dot:
// Part.STL fits "stl".
bool same_extension(const fs::path& path, std::string_view extension) {
    return imports::lower_extension(path) == extension;
}

// The program runs on its own; a task of the runtime waits for it so that it is reaped.
boost::asio::awaitable<void> reap(std::shared_ptr<tl::runtime::ChildProcess> child) {
    // The frame owns a share of the child, which keeps the object alive until the wait ends, long
    // after launch_bambu_studio has returned.
    co_await child->wait();
}

// Returns a warning to show, or nothing when the program started. By now the file is written, so
// trouble here must not turn the export into a failure; both sentences therefore begin by saying
// that it was saved.
std::optional<std::string> launch_bambu_studio(AppHandle app,
                                               const std::optional<fs::path>& program,
                                               const std::string& path) {
    if (!program)
        return std::string(
            "Saved. Bambu Studio wasn't found; locate it in Settings or open the file in your "
            "slicer.");
    tl::runtime::ProcessOptions options;
    options.args = {path};
    // Nothing here reads the program's output, so no pipe is asked for.
    options.pipe_stdout = false;
    auto started = tl::runtime::ChildProcess::start(app->runtime->executor(), *program,
                                                    std::move(options));
    if (!started) return fmt::format("Saved, but Bambu Studio did not open: {}", started.error());
    // Closing Quillmere must not close the slicer with the user's work in it.
    started->outlive_owner();
    // `started` is moved from here, so outlive_owner has to be called before this line. The task
    // is spawned and not awaited; otherwise the export's answer would wait until the user closes
    // the slicer.
    app->runtime->spawn(reap(std::make_shared<tl::runtime::ChildProcess>(std::move(*started))));
    return std::nullopt;
}

}  // namespace

// The store is locked only while the revision's model loads; the facts are worked out on the
// blocking pool.
boost::asio::awaitable<Answer> model_facts(AppHandle app, arguments::model_facts args) {
    const double layer = args.layerHeight.value_or(exports::default_layer_height);
    // A missing first layer follows the chosen layer height, not the default: a layerHeight of
    // 0.28 alone gives 0.28 for both. A firstLayerHeight of 0.3 alone keeps the default for the
    // other layers.
    const double first = args.firstLayerHeight.value_or(layer);
    auto model = app->desktop->designs.revision_model(args.id, args.revision);
    if (!model) co_return failure(model.error());
    auto job = app->runtime->spawn_blocking([model = std::move(*model), layer, first] {
        return exports::compute_model_facts(model, layer, first);
    });
    auto done = co_await job.result();
    auto facts = job_value(std::move(done));
    if (!facts) co_return failure(facts.error());
    co_return json_answer(records::reply_body(*facts));
}

// The store lock covers the reads of the model, the history and the photo, and is released
// before the dialog opens; the files are built and written on the blocking pool.
boost::asio::awaitable<Answer> export_model(AppHandle app, arguments::export_model args) {
    // A format that is no string goes on as empty text, so deserialize rules on it as on any other
    // format text.
    const std::string format_text = args.format.is_string() ? args.format.as_string() : "";
    auto format = exports::ExportFormat::deserialize(format_text);
    if (!format) co_return failure(format.error());
    // Read once, before the dialog, and used three times: for the early refusal, in the export job
    // and for the launch. All three so agree even if the setting changes while the dialog is open.
    const std::optional<fs::path> program = app->desktop->bambu_studio();
    std::optional<records::ProjectRequest> project;
    if (*format == exports::ExportFormat::bambu) {
        // The parser looks the project up by name in an object of arguments, so the lone value is
        // put back into one under that name.
        tl::json::Value wrapped = tl::json::Value::object();
        wrapped.add("project", args.project);
        auto request = records::project_request_from_arg("export_model", "project", wrapped);
        if (!request) co_return failure(request.error());
        // There are three outcomes: a malformed project is an error, a missing one is an empty
        // optional, and only a present one goes on.
        if (!*request)
            co_return failure(
                "Choose a printer, a process and filaments for the Bambu Studio project.");
        // Only the project format needs the program to be there. The others export without it and
        // at most end with a warning.
        if (!program)
            co_return failure(
                "Bambu Studio isn't installed; locate it in Settings, or export a 3MF for Bambu "
                "Studio instead.");
        project = std::move(**request);
    }
    // The last check of the arguments. All of them stand before the dialog, so nobody picks a file
    // name for a request that is then refused for its arguments.
    auto slots = read_slots(args.slots);
    if (!slots) co_return failure(slots.error());

    std::expected<std::string, std::string> model_bytes;
    std::string design_name;
    std::optional<std::vector<std::uint8_t>> stored_photo;
    auto read = app->desktop->designs.with_store(
        [&](projects::ProjectStore& store) -> std::expected<void, std::string> {
            // The results are written to the variables outside, so they outlast the lock; the
            // lambda itself returns only success or an error.
            model_bytes = projects::load_displayed_model(store, args.id, args.revision);
            if (!model_bytes) return std::unexpected(model_bytes.error());
            auto history = projects::load_history(store, args.id);
            if (!history) return std::unexpected(history.error());
            design_name = history->name;
            // A revision without a photo is no error: the optional stays empty and the export goes
            // on.
            stored_photo = photo::read_photo(store, args.id, args.revision);
            return {};
        });
    if (!read) co_return failure(read.error());

    std::shared_ptr<tl::platform::SaveDialog> dialog = app->save_dialog;
    if (!dialog) dialog = std::make_shared<tl::platform::NoWindowDialog>();
    const std::string extension(exports::format_extension(*format));
    tl::platform::SaveDialogRequest request{
        .title = "Export the displayed model",
        .suggested_name = exports::default_export_name(design_name, *format),
        .file_types = {{std::string(exports::format_label(*format)), {extension}}}};
    auto choosing = dialog->choose(std::move(request));
    auto chosen = co_await std::move(choosing);
    // Closing the dialog without a choice is no failure; the page gets null, and nothing has been
    // registered or written yet.
    if (!chosen) co_return null_answer();
    const fs::path path(*chosen);
    // A wrong extension is refused, not corrected: choosing gear.obj for an STL export writes
    // nothing.
    if (!same_extension(path, extension))
        co_return failure(fmt::format("Use the .{} extension.", extension));

    // The registry names the job by the file's stem; the page hears the display name.
    auto busy = app->busy->start(BusyKind::export_model, imports::file_stem_name(path));
    // Registered after the dialog, so an open dialog doesn't count as a running export. `busy`
    // lives to the end of the coroutine and so covers the writing and the launch.
    if (!busy) co_return failure(busy.error());
    const std::string name = imports::display_name(path);
    std::string payload;
    tl::json::write_string(payload, name);
    app->emit("export-saving", std::move(payload));

    // The job owns all it needs and touches neither the store nor this frame. Its fields are
    // filled by position, so a change to the order in ExportJob must be made here as well. The
    // empty path for a missing program can't occur with the project format, which was refused
    // above.
    auto job = app->runtime->spawn_blocking(
        [work = exports::ExportJob{std::move(*model_bytes), design_name, path, *format,
                                  std::move(*slots), std::move(stored_photo), std::move(project),
                                  app->desktop->bambu, program.value_or(fs::path())}] {
            return exports::export_job(work);
        });
    auto done = co_await job.result();
    auto written = job_value(std::move(done));
    if (!written) co_return failure(written.error());

    app->desktop->note_export(path);
    std::optional<std::string> warning;
    // An absent launch, or one that is no boolean, counts as false.
    const bool launch = args.launch.is_bool() && args.launch.as_bool();
    if (launch && *format != exports::ExportFormat::stl_colors &&
        *format != exports::ExportFormat::glb)
        warning = launch_bambu_studio(app, program, path.string());
    records::ExportResult result{path.string(), std::move(*written), std::move(warning)};
    // The result is wrapped in an optional because the command's answer is a result or null, null
    // being the closed dialog.
    co_return json_answer(records::reply_body(std::optional<records::ExportResult>(result)));
}

}  // namespace quillmere::app::handlers
