/*
 * Opens the folder that holds the projects, reads recipes and models back from revision folders,
 * builds the view of a project, and guards the one edit slot. The readers resolve a project id and
 * a revision id to a folder through revision_path, then read under a size cap. An edit begins in
 * check_edit_allowed, which compares the caller's epoch with the stored project, claims the slot
 * and returns a ticket. The slot stays claimed until that ticket is released, and cancelling only
 * signals the edit. The slot has its own lock because tickets can be released outside the store's
 * lock.
 */
#include "projects/opening.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "recipe/queries.hpp"
#include "recipe/validate.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

// ---- the store's own state -------------------------------------------------------------------

std::expected<ProjectStore, std::string> ProjectStore::open(fs::path root) {
    // A folder that already exists leaves the error clear, so a first start and a later one take
    // the same path.
    std::error_code error;
    fs::create_directories(root, error);
    if (error) return std::unexpected(system_message(error.value()));
    confine_to_folder(root);
    ProjectStore store;
    store.root = std::move(root);
    return store;
}

// Returns a copy taken under the lock. It can be out of date by the time the caller looks at it,
// which is why check_edit_allowed looks again while holding the lock.
std::optional<EditSlot> ProjectStore::slot() const {
    std::lock_guard hold(edit_slot->lock);
    return edit_slot->slot;
}

void ProjectStore::cancel_edit_of(std::string_view project_id) const {
    cancel_edit_in(*edit_slot, project_id);
}

// Stops the edit only if it belongs to this project, so a late cancel cannot hit another project's
// edit. The slot is not emptied here; that is left to the ticket's release.
void cancel_edit_in(EditSlotCell& cell, std::string_view project_id) {
    std::lock_guard hold(cell.lock);
    if (cell.slot && cell.slot->project_id == project_id) cell.slot->cancel.stop();
}

// Without this record coalesces() returns false, so the project's next commit becomes a step of
// its own. A record of another project is kept.
void forget_last_commit(ProjectStore& store, std::string_view project_id) {
    if (store.last_commit && store.last_commit->project_id == project_id) store.last_commit.reset();
}

// Dropping the reference first makes a second call do nothing, and a cell that no longer exists
// ends the call early. The edit ids are compared so that an old ticket cannot empty a slot that a
// newer edit has claimed since.
void EditTicket::release() {
    const auto cell = cell_.lock();
    cell_.reset();
    if (!cell) return;
    std::lock_guard hold(cell->lock);
    if (cell->slot && cell->slot->edit_id == fields_.edit_id) cell->slot.reset();
}

// ---- recipes ---------------------------------------------------------------------------------

std::expected<tl::json::Value, std::string> read_json_value(const fs::path& path,
                                                            const FileLayer& files) {
    auto bytes = read_file_limited(path, json_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = tl::json::parse(*bytes);
    // The parser's words alone would not say which of the design's files is damaged.
    if (!value) {
        return std::unexpected(fmt::format("Couldn't read \u201c{}\u201d: {}",
                                           tl::text::from_utf8_lossy(path.filename().string()),
                                           value.error().with_position()));
    }
    return std::move(*value);
}

// A name of only white space gets the fallback title, while any other name is taken untrimmed: "
// " becomes "Untitled model", but " Box " stays " Box ".
recipe::Recipe empty_recipe(const Project& project) {
    recipe::Recipe recipe{};
    recipe.version = 3;
    recipe.title = tl::text::trim(project.name).empty() ? std::string("Untitled model") : project.name;
    return recipe;
}

std::expected<recipe::Recipe, std::string> load_recipe(const ProjectStore& store,
                                                       std::string_view project_id,
                                                       std::string_view revision_id) {
    auto folder = revision_path(store.root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    auto value = read_json_value(*folder / "recipe.json", *store.files);
    // The error is plain text, so a missing file is recognised by comparing it with the system's
    // own message. This holds only while read_json_value passes read errors on unchanged; its
    // parse errors carry a prefix and do not match.
    if (!value && value.error() == system_message(ENOENT)) return std::unexpected(std::string(revision_missing_sentence));
    if (!value) return std::unexpected(value.error());
    // Through the same gate as a recipe from the page: a stored recipe that fails a check is
    // refused when its design opens, not at the next edit, and its colours read upper-case.
    return recipe::parse_recipe(*value);
}

std::expected<recipe::Recipe, std::string> current_recipe(const ProjectStore& store,
                                                          const Project& project) {
    if (auto current = current_revision(project)) return load_recipe(store, project.id, *current);
    return empty_recipe(project);
}

// ---- models ----------------------------------------------------------------------------------

namespace {

// A link or a special file in a revision's place is no model: it is built again.
bool is_file(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself instead of following it. A missing path or a failed
    // lookup also gives false, without throwing.
    return fs::is_regular_file(fs::symlink_status(path, error));
}

std::expected<tl::model::ModelDoc, std::string> decode_model(std::string_view bytes) {
    return tl::model::ModelDoc::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

std::expected<tl::model::ModelDoc, std::string> load_revision_model(const ProjectStore& store,
                                                                    std::string_view project_id,
                                                                    std::string_view revision_id) {
    return load_model_beneath(store.root, project_id, revision_id, *store.files);
}

// Takes a root and a file layer instead of a store, so that revision_has_model can call it without
// one. The file model.bin is preferred, and mesh.bin is tried only when the first is not a regular
// file.
std::expected<tl::model::ModelDoc, std::string> load_model_beneath(const fs::path& root,
                                                                   std::string_view project_id,
                                                                   std::string_view revision_id,
                                                                   const FileLayer& files) {
    auto folder = revision_path(root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    fs::path file = *folder / "model.bin";
    if (!is_file(file)) {
        file = *folder / "mesh.bin";
        if (!is_file(file)) {
            // A pruned revision of a design that is there, or no design at all.
            if (!is_file(root / std::string(project_id) / "project.json"))
                return std::unexpected(std::string(design_gone_sentence));
            // copy_revision_into compares errors with this same constant to tell an expected
            // absence from a model that failed to load, so the sentence must be returned without
            // additions.
            return std::unexpected(std::string(pruned_model_sentence));
        }
    }
    auto bytes = read_file_limited(file, model_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_model(*bytes);
}

// Gives nothing both when there is no current revision and when its model fails to load; a caller
// that needs the reason must use load_revision_model.
std::optional<tl::model::ModelDoc> current_model(const ProjectStore& store, const Project& project) {
    const auto current = current_revision(project);
    if (!current) return std::nullopt;
    auto model = load_revision_model(store, project.id, *current);
    if (!model) return std::nullopt;
    return std::move(*model);
}

std::expected<std::string, std::string> load_displayed_model(const ProjectStore& store,
                                                             std::string_view project_id,
                                                             std::string_view revision_id) {
    auto project = load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    const auto current = current_revision(*project);
    // The caller names the revision it believes is current. If the project has moved on, the
    // request is refused instead of answered with a model that no longer matches.
    if (!current || *current != revision_id) {
        return std::unexpected(std::string("The displayed revision changed. Refresh the preview."));
    }
    auto folder = revision_path(store.root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    // Stored model.bin bytes go out as they are, without being decoded. A revision with only
    // mesh.bin is decoded and encoded again below, so the caller gets the encoding that a commit
    // writes to model.bin.
    if (is_file(*folder / "model.bin")) {
        return read_file_limited(*folder / "model.bin", model_file_cap, *store.files);
    }
    auto model = load_revision_model(store, project_id, revision_id);
    if (!model) return std::unexpected(model.error());
    auto bytes = model->encode();
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

// ---- the view --------------------------------------------------------------------------------

std::expected<records::ProjectView, std::string> load_project_view(const ProjectStore& store,
                                                                   Project project) {
    // A recipe that cannot be read fails the whole view, whereas a missing or unreadable
    // build.json below only leaves the report at its default.
    auto recipe = kept_current_recipe(store, project);
    if (!recipe) return std::unexpected(recipe.error());
    records::ProjectView view{};
    if (auto current = current_revision(project)) {
        if (auto folder = revision_path(store.root, project.id, *current)) {
            if (auto bytes = read_file_limited(*folder / "build.json", json_file_cap, *store.files)) {
                if (auto report = records::read_report_json(*bytes)) view.report = std::move(*report);
            }
        }
    }
    records::set_position(view, project.revisions, project.cursor);
    for (const recipe::Filament& f : recipe::effective_palette(**recipe)) {
        view.palette.push_back(records::Filament{f.id, f.name, f.color, f.material});
    }
    view.recipe = (*recipe)->serialize();
    // The project is taken by value and emptied from here on, so whatever needs its id or
    // revisions must run above this point.
    view.id = std::move(project.id);
    view.name = std::move(project.name);
    view.epoch = project.epoch;
    view.messages = std::move(project.messages);
    view.history = std::move(project.history);
    return view;
}

// ---- the edit slot ---------------------------------------------------------------------------

std::expected<EditStart, std::string> check_edit_allowed(ProjectStore& store,
                                                         std::string_view project_id,
                                                         std::uint64_t epoch) {
    const auto refusal = [&](const EditSlot& slot) {
        return std::unexpected(std::string(slot.project_id == project_id ? edit_running_sentence
                                                                         : other_edit_sentence));
    };
    // An early look that refuses before the project is read from disk. It does not claim anything;
    // the check under the lock below decides.
    if (auto slot = store.slot()) return refusal(*slot);
    auto project = load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    // Each commit raises the epoch by one, so a caller still holding epoch 4 after a commit made
    // it 5 is refused.
    if (epoch != project->epoch) return std::unexpected(std::string(stale_epoch_sentence));

    // The base revision and epoch noted here are compared with the stored project again at commit
    // time.
    EditSlot fields{new_identifier(), project->id, current_revision(*project), store.now(),
                    CancelToken(), project->epoch};
    std::lock_guard hold(store.edit_slot->lock);
    // The store lock keeps other edits out meanwhile; the slot's lock makes the check and the
    // claim one step for a ticket released from elsewhere.
    if (store.edit_slot->slot) return refusal(*store.edit_slot->slot);
    // The slot gets a copy before the original moves into the ticket. Both then carry the same
    // edit id, which release and commit rely on to match them.
    store.edit_slot->slot = fields;
    return EditStart{std::move(*project), EditTicket(std::move(fields), store.edit_slot)};
}

void release_edit(ProjectStore&, EditTicket& ticket) {
    ticket.release();
}

}  // namespace quillmere::projects
