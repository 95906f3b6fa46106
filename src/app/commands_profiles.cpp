// The outline commands: adding an SVG drawing to a design as a raised outline, and preparing
// files attached to a chat message. The reading and storing live in src/profiles and
// src/imports; these take the store lock briefly, never across a wait.

#include <fmt/format.h>

#include "page_paths.hpp"
#include "base64.hpp"
#include "edit_builds.hpp"
#include "import_parts.hpp"
#include "handlers.hpp"
#include "jobs.hpp"
#include "imports/parts.hpp"
#include "imports/prepare.hpp"
#include "imports/reading.hpp"
#include "profiles/profiles.hpp"
#include "projects/document.hpp"
#include "projects/opening.hpp"
#include "projects/revisions.hpp"
#include "recipe/checked.hpp"
#include "render/thumbnail.hpp"
#include "tl-formats/svg.hpp"

namespace quillmere::app {

namespace {

// Turns files named by the page into chat attachments, and an SVG drawing into a new revision of a
// design. attach_files checks the request, registers as a busy job, then takes the paths one by
// one and picks attach_picture, attach_model or attach_drawing by extension; each gives back one
// record or one sentence of failure. add_profile instead takes the design's edit slot, reads and
// stores the outline, adds it to the recipe, checks and builds that, and passes the outcome to
// commit_build, whether it is a model or an error.
constexpr std::uint64_t max_picture_bytes = 5'000'000;
constexpr std::uint32_t preview_width = 512, preview_height = 400;

// Compares exactly, so the extension must arrive in lower case and without its dot. nullopt is no
// error here: it lets attach_files go on to the model and drawing extensions.
std::optional<std::string_view> picture_mime(std::string_view extension) {
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "webp") return "image/webp";
    if (extension == "gif") return "image/gif";
    return std::nullopt;
}

std::string png_data_url(const std::vector<std::uint8_t>& png) {
    return "data:image/png;base64," + base64_encode(png);
}

// Rounds to three decimals: 12.34567 becomes 12.346. A small negative such as -0.0002 rounds to
// negative zero, which compares equal to 0 and is replaced by plain 0.0, so no stray minus sign is
// written.
double round3(double v) {
    double r = std::round(v * 1000) / 1000;
    return r == 0 ? 0.0 : r;
}

using AttachResult = std::expected<records::Attachment, std::string>;

// mime can stay a view across the wait because picture_mime returns views of string literals; path
// and display are taken by value so that the suspended coroutine owns them.
boost::asio::awaitable<AttachResult> attach_picture(AppHandle app, fs::path path, std::string display,
                                                    std::string_view mime) {
    auto job = app->runtime->spawn_blocking([path] { return imports::read_capped(path, max_picture_bytes); });
    auto done = co_await job.result();
    // Two layers of failure: this one means the job itself did not finish, while outcome below
    // tells how the reading went.
    if (!done) co_return std::unexpected(done.error().text);
    using Outcome = imports::CappedRead::Outcome;
    switch (done->outcome) {
    case Outcome::read: break;
    case Outcome::too_large: co_return std::unexpected(fmt::format("{} is larger than 5 MB.", display));
    case Outcome::not_regular:
    case Outcome::cannot_open:
    case Outcome::cannot_read: co_return std::unexpected(fmt::format("Could not read {}: {}", display, done->error));
    }
    co_return records::Attachment{records::ImageAttachment{
        .name = std::move(display), .mime = std::string(mime), .data = base64_encode(done->bytes)}};
}

// Reads, prepares, stores and draws the model in four blocking jobs, each started only after the
// one before it succeeded, since each works on the result of an earlier one.
boost::asio::awaitable<AttachResult> attach_model(AppHandle app, std::string id, fs::path path, std::string display) {
    auto reading = app->runtime->spawn_blocking([path] { return imports::read_model_file(path); });
    auto read_done = co_await reading.result();
    auto read = job_value(std::move(read_done));
    if (!read) co_return std::unexpected(fmt::format("{}: {}", display, read.error()));

    // An attachment shows no progress and cannot be cancelled at this stage, hence the empty
    // report callback and the one that returns false. The lambda is mutable because a captured
    // model would otherwise be const and could not be moved on.
    auto preparing = app->runtime->spawn_blocking([model = std::move(read->model)]() mutable {
        return imports::prepare_import(std::move(model), [](const imports::ImportProgressReport&) {},
                                       [] { return false; });
    });
    auto prepared_done = co_await preparing.result();
    auto prepared_value = job_value(std::move(prepared_done));
    if (!prepared_value) co_return std::unexpected(fmt::format("{}: {}", display, prepared_value.error()));
    // Shared and const from here on, so the storing job, the sums below and the drawing job all
    // read one import without copying its meshes.
    auto prepared = std::make_shared<const imports::PreparedImport>(std::move(*prepared_value));

    auto storing = app->runtime->spawn_blocking([desktop = app->desktop, id, display, prepared] {
        return store_import_parts(*desktop, id, display, *prepared);
    });
    auto stored_done = co_await storing.result();
    auto stored = job_value(std::move(stored_done));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (stored->empty()) co_return std::unexpected(fmt::format("{}: The file has no solid parts to import.", display));

    records::ModelAttachment record;
    record.name = display;
    record.asset = stored->front().id;
    // Stays at zero on all three axes when import_bounds finds no bounds.
    record.size = {0, 0, 0};
    if (auto bounds = imports::import_bounds(*prepared))
        for (int axis = 0; axis < 3; ++axis) record.size[axis] = round3(bounds->high[axis] - bounds->low[axis]);
    // Negative parts are left out: two parts of 1200 and 300 triangles with a negative one of 80
    // give 1500.
    std::uint64_t triangles = 0;
    for (const auto& part : prepared->parts)
        if (!part.negative) triangles += part.model.triangle_count();
    record.triangles = static_cast<std::uint32_t>(triangles);
    record.notes = prepared->notes;

    auto drawing = app->runtime->spawn_blocking([prepared] {
        return render::render_thumbnail(imports::preview_model(*prepared), preview_width, preview_height);
    });
    auto drawn = co_await drawing.result();
    if (!drawn) co_return std::unexpected(drawn.error().text);
    record.preview = png_data_url(*drawn);
    // A file with one part is fully described by record.asset, so parts stays empty. From two on,
    // each stored part is listed, including the first, which record.asset names as well; its
    // colour is the first of its colours, or none.
    if (stored->size() >= 2)
        for (const auto& asset : *stored)
            record.parts.push_back(records::AttachedPart{
                .asset = asset.id,
                .name = asset.part,
                .object = asset.object,
                .negative = asset.negative,
                .color = asset.colors.empty() ? std::nullopt : std::optional<std::string>(asset.colors.front().color),
                .size = asset.size,
                .triangles = asset.triangles});
    co_return records::Attachment{std::move(record)};
}

// Reads the outline with no width, where add_profile passes the one it was given. Reading and
// preview failures get the file's name in front; an error from the store is passed on unchanged.
boost::asio::awaitable<AttachResult> attach_drawing(AppHandle app, std::string id, fs::path path, std::string display) {
    auto reading = profiles::run_blocking_path_job(*app->runtime, path, std::nullopt);
    auto outline = co_await std::move(reading);
    if (!outline) co_return std::unexpected(fmt::format("{}: {}", display, outline.error()));
    auto stored = app->desktop->designs.with_store([&](projects::ProjectStore& store) {
        return profiles::store_profile_asset(store, id, display, outline->contours, outline->fill, outline->notes);
    });
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    // Moved only now because store_profile_asset above still reads the contours, fill and notes;
    // from here on the record is filled from stored, not from outline.
    auto shared = std::make_shared<const profiles::ProfileOutline>(std::move(*outline));
    auto drawing = app->runtime->spawn_blocking([shared]() -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto model = profiles::profile_preview_recipe(shared->contours, shared->fill, 2);
        if (!model) return std::unexpected(std::move(model.error()));
        return render::render_thumbnail(*model, preview_width, preview_height);
    });
    auto drawn_done = co_await drawing.result();
    // Merges the two ways to fail, a job that did not finish and a job that returned an error,
    // into one string.
    auto drawn = job_value(std::move(drawn_done));
    if (!drawn) co_return std::unexpected(fmt::format("{}: {}", display, drawn.error()));
    co_return records::Attachment{records::ProfileAttachment{.name = std::move(display),
                                                             .asset = stored->id,
                                                             .size = stored->size,
                                                             .contours = stored->contours,
                                                             .points = stored->points,
                                                             .notes = stored->notes,
                                                             .preview = png_data_url(*drawn)}};
}

}  // namespace

namespace handlers {

boost::asio::awaitable<Answer> attach_files(AppHandle app, arguments::attach_files args) {
    const std::string id = args.id;
    const std::vector<std::string> paths = args.paths;
    if (paths.empty() || paths.size() > 6) co_return failure("Attach one to six pictures or models at a time.");
    // Loaded only to find out whether the design can be read, before any file is touched; the
    // history itself is dropped at the end of this statement.
    if (auto project = app->desktop->designs.with_store(
            [&](projects::ProjectStore& store) { return projects::load_history(store, id); });
        !project)
        co_return failure(project.error());
    // Not used again, but it must stay: the guard keeps the job registered until this coroutine
    // ends, on every return path.
    auto busy = app->busy->start(BusyKind::attach_files);
    if (!busy) co_return failure(busy.error());

    std::vector<records::Attachment> records;
    // One file at a time, so the records keep the order of the paths. The first failure ends the
    // whole command: if the second of three files fails, the third is not read and the first one's
    // record is not returned.
    for (const std::string& text : paths) {
        const fs::path path = path_from_page(text);
        const std::string display = imports::display_name(path);
        const std::string extension = imports::lower_extension(path);
        AttachResult one;
        if (auto mime = picture_mime(extension)) {
            auto attaching = attach_picture(app, path, display, *mime);
            one = co_await std::move(attaching);
        } else if (extension == "stl" || extension == "3mf" || extension == "obj") {
            auto attaching = attach_model(app, id, path, display);
            one = co_await std::move(attaching);
        } else if (extension == "svg") {
            auto attaching = attach_drawing(app, id, path, display);
            one = co_await std::move(attaching);
        } else {
            one = std::unexpected(fmt::format("{}: attach PNG, JPEG, WebP or GIF pictures, {}, or SVG drawings.",
                                              display, "STL, 3MF or OBJ models"));
        }
        if (!one) co_return failure(std::move(one.error()));
        records.push_back(std::move(*one));
    }
    co_return json_answer(records::reply_body(std::span<const records::Attachment>(records)));
}

boost::asio::awaitable<Answer> add_profile(AppHandle app, arguments::add_profile args) {
    const std::string id = args.id;
    const fs::path path = path_from_page(args.path);
    if (imports::lower_extension(path) != "svg") co_return failure("Choose an SVG drawing (.svg).");
    const double height = args.height.value_or(5);
    if (auto ok = profiles::check_height(height); !ok) co_return failure(ok.error());
    // beside_from_arg looks its value up by key in an object, so the single argument is wrapped in
    // one under that key.
    tl::json::Value wrapped = tl::json::Value::object();
    wrapped.add("beside", args.beside);
    auto beside = records::beside_from_arg("add_profile", "beside", wrapped);
    if (!beside) co_return failure(beside.error());
    // The file's display name ("Logo.svg") prefixes a failure, names the stored profile and
    // labels the revision, as an attachment of the same file is named.
    const std::string name = imports::display_name(path);
    Desktop& desktop = *app->desktop;

    // The checks on extension, height and beside come before this, so a bad argument never takes
    // the edit slot. From here on a failure is put into build instead of returning at once.
    auto edit = desktop.edit_gate.begin(id, args.epoch);
    if (!edit) co_return failure(edit.error());
    const projects::EditTicket& ticket = edit->ticket;

    // Holds either the model or the sentence of the step that failed; each branch below sets it
    // before commit_build takes it. asset and feature are filled only on the path that reaches
    // run_build.
    std::expected<projects::ModelBuild, std::string> build;
    std::optional<records::ProfileAsset> asset;
    std::string feature;
    // A cancelled edit ends the reading too, so the design's edit slot is free within moments.
    auto reading = profiles::run_blocking_path_job(*app->runtime, path, args.width, cancel_on(ticket.cancel().another()));
    auto outline = co_await std::move(reading);
    // Tested before the general failure because a cancelled reading also arrives as a missing
    // outline; it gets its fixed sentence, without the file's name in front.
    if (!outline && ticket.cancel().is_cancelled()) {
        build = std::unexpected(std::string(tl::formats::svg_read_cancelled));
    } else if (!outline) {
        build = std::unexpected(fmt::format("{}: {}", name, outline.error()));
    } else {
        auto stored = desktop.designs.with_store([&](projects::ProjectStore& store) {
            return profiles::store_profile_asset(store, id, name, outline->contours, outline->fill,
                                                   outline->notes);
        });
        // This step and the next two run only if the one before gave a value, and otherwise hand
        // its error on. An error from store_profile_asset thus passes through added, checked and
        // start and ends up unchanged in build.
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
            // Still intact here, since only the recipe was moved out of added for the check.
            feature = std::move(added->feature);
            // The build gets its own handle on the ticket's token, so cancelling the edit reaches
            // it as it reached the reading.
            build = co_await run_build(*start, std::move(*checked), ticket.cancel().another());
        }
    }

    auto view = commit_build(*app, *edit, std::move(build),
                             projects::new_revision_info(records::RevisionSource::Import,
                                                         fmt::format("Add \"{}\"", name)),
                             std::nullopt);
    if (!view) co_return failure(view.error());
    // Dereferencing asset relies on commit_build returning an error whenever build holds one,
    // because the branches that fail before run_build leave asset empty. Keep that in mind when
    // adding a branch above.
    records::ProfileAdded answer{.view = std::move(*view),
                                 .feature = std::move(feature),
                                 .asset = profiles::asset_summary_json(*asset),
                                 .notes = asset->notes};
    co_return json_answer(records::ProfileAdded::to_json(answer));
}

}  // namespace handlers

}  // namespace quillmere::app
