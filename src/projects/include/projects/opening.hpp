// The read side of the store and its gate for edits: the project view, the recipes and models
// of revisions, and the one edit slot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "projects/store.hpp"
#include "records/page_sentences.hpp"
#include "records/replies.hpp"
#include "tl-base/json.hpp"

namespace quillmere::projects {

// ---- recipes and models --------------------------------------------------------------------

// A JSON file read with the 8,000,000-byte cap and parsed; on a parse failure "Couldn't read
// “{file name}”: " and the parser's message with its line and column.
[[nodiscard]] std::expected<tl::json::Value, std::string> read_json_value(
    const fs::path& path, const FileLayer& files = real_files());

// The stand-in recipe of a project without a current revision: version 3, titled after the
// project (or "Untitled model" when its name is blank), nothing else.
recipe::Recipe empty_recipe(const Project& project);

// Answered when a revision that the design lists has no folder (or no recipe) any more.
inline constexpr std::string_view revision_missing_sentence =
    "This revision's files are missing from the design's folder, so it can't be shown.";

// The recipe of that revision's recipe.json, read as `recipe::parse_recipe` reads a recipe from
// the page: the size cap, the strict read, the colours upper-cased and every check. The
// gate's sentence is the failure.
[[nodiscard]] std::expected<recipe::Recipe, std::string> load_recipe(const ProjectStore& store,
                                                                     std::string_view project_id,
                                                                     std::string_view revision_id);
// The current revision's recipe, or the empty recipe at cursor 0.
[[nodiscard]] std::expected<recipe::Recipe, std::string> current_recipe(const ProjectStore& store,
                                                                        const Project& project);

inline constexpr std::string_view pruned_model_sentence =
    "This older revision isn't stored with its model anymore. Open the project again to "
    "rebuild it.";

// The revision's model from model.bin, or from mesh.bin when there is no model.bin (a
// model.bin that fails is the failure; mesh.bin is not tried then). Reads up to 27 MB.
[[nodiscard]] std::expected<tl::model::ModelDoc, std::string> load_revision_model(
    const ProjectStore& store, std::string_view project_id, std::string_view revision_id);
// The same, for the store whose projects lie in `root`, read through `files`.
[[nodiscard]] std::expected<tl::model::ModelDoc, std::string> load_model_beneath(
    const fs::path& root, std::string_view project_id, std::string_view revision_id,
    const FileLayer& files);
// The current revision's model; none at cursor 0 or when it cannot be loaded.
std::optional<tl::model::ModelDoc> current_model(const ProjectStore& store, const Project& project);
// The bytes the page shows for the current revision: model.bin as stored, or mesh.bin's model
// written again in the current form. "The displayed revision changed. Refresh the preview."
// when `revision_id` is not the current revision.
[[nodiscard]] std::expected<std::string, std::string> load_displayed_model(
    const ProjectStore& store, std::string_view project_id, std::string_view revision_id);

// ---- the view ------------------------------------------------------------------------------

// The open project as the page receives it; a report that cannot be read is left null. Reads
// build.json of the current revision, and its recipe.json unless the store keeps that recipe
// as it stands (kept.hpp).
[[nodiscard]] std::expected<records::ProjectView, std::string> load_project_view(
    const ProjectStore& store, Project project);

// ---- the edit slot -------------------------------------------------------------------------

inline constexpr std::string_view edit_running_sentence = "An edit is already running for this model.";
inline constexpr std::string_view other_edit_sentence =
    "Another model is being edited. Wait for it or cancel it first.";
inline constexpr std::string_view stale_epoch_sentence = records::sentences::stale_epoch;

struct EditStart {
    Project project;
    EditTicket ticket;
};

// Claims the slot for an edit of this project at this epoch: refused while any edit holds it
// (before anything is read), and for a stale epoch (before the slot is claimed). Checking and
// filling happen under the slot's lock, so two edits never both begin.
[[nodiscard]] std::expected<EditStart, std::string> check_edit_allowed(ProjectStore& store,
                                                                       std::string_view project_id,
                                                                       std::uint64_t epoch);

// Gives the slot back when it still holds this ticket's edit (the ticket does this itself when
// it is destroyed).
void release_edit(ProjectStore& store, EditTicket& ticket);

}  // namespace quillmere::projects
