// Revisions and commits: an edit's build becomes a revision folder assembled under a hidden
// ".building-" name and moved into place in one rename, then project.json names it.
//
// Durability: every file is synced before its rename and its folder after it, and the
// `revisions` folder is synced before project.json is written, so a crash at any moment leaves
// project.json naming only complete revisions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/document.hpp"
#include "projects/store.hpp"
#include "records/page_sentences.hpp"

namespace quillmere::projects {

inline constexpr std::string_view superseded_sentence = records::sentences::edit_superseded;
inline constexpr std::string_view writer_failed_sentence = "Could not save the revision.";

struct CommitRequest {
    const EditTicket& ticket;
    ModelBuild build;
    RevisionInfo info;
    std::vector<LineInput> lines;
    std::optional<std::string> coalescing_key;
    std::optional<TurnCost> cost;
};

// Commits the edit as a new revision and answers the updated project. Refused with "Edit
// cancelled or superseded; the current model was kept." unless the slot still holds this
// ticket's edit, its token is not cancelled, and the project's epoch and current revision are
// the ticket's. A commit with the last commit's key, on the last revision, whose edit began
// under 3 whole seconds after that commit, replaces that revision. Revisions ahead of the
// cursor leave the project; models of all but the newest `kept_models` revisions (and the
// current one) are removed. Writes three files on three threads and holds the caller's store
// lock throughout; a failure before project.json is written changes nothing but leaving an
// unreferenced folder.
[[nodiscard]] std::expected<Project, std::string> commit_revision(ProjectStore& store,
                                                                  CommitRequest request);

// Copies a revision into another (or the same) project under a new title: the recipe retitled,
// the model's first object renamed when it carried the old title, build.json, thumbnail.png
// and photo.png when they can be read. Answers the new revision's id; the caller adds it.
[[nodiscard]] std::expected<std::string, std::string> copy_revision(
    ProjectStore& store, std::string_view source_project_id, std::string_view source_revision_id,
    std::string_view destination_project_id, std::string_view new_title);

// The same into a project's `revisions` folder given by its path, for a project that is still
// being assembled under a hidden name. The folder is created when missing.
[[nodiscard]] std::expected<std::string, std::string> copy_revision_into(
    const ProjectStore& store, std::string_view source_project_id,
    std::string_view source_revision_id, const fs::path& revisions, std::string_view new_title);

// Removes model.bin and mesh.bin of every revision but the newest `kept_models` and the
// current one, as a commit does after it; removal failures are ignored.
void prune_old_models(const ProjectStore& store, const Project& project);

// One file of a revision to write.
struct RevisionFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Writes the files into `folder` in parallel, one thread each, all joined before it returns:
// the first failure in the files' order, or "Could not save the revision." when a writer could
// not start or ended abnormally.
[[nodiscard]] std::expected<void, std::string> spawn_revision_writers(
    const fs::path& folder, const std::vector<RevisionFile>& files, const FileLayer& layer);

// Whether the revision holds a model.bin (or, without one, a mesh.bin) that decodes; false for
// invalid ids.
bool revision_has_model(const fs::path& root, std::string_view project_id,
                        std::string_view revision_id);
// Whether the revision holds a thumbnail.png that is a PNG; false for invalid ids.
bool has_thumbnail(const fs::path& root, std::string_view project_id, std::string_view revision_id);

}  // namespace quillmere::projects
