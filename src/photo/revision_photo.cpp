/*
 * Stores, removes and reads the photo file in a revision's folder. Both writing and reading the
 * current picture start from the project's loaded history, which decides whether the revision
 * exists and which one is current; `read_photo` goes straight to the folder. A change touches the
 * photo file first and project.json second, so a failure in between leaves the photo changed and
 * the project unsaved.
 */
#include "photo/revision_photo.hpp"

#include <algorithm>
#include <cerrno>

#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/listing.hpp"

namespace quillmere::photo {

namespace {

// A file that is too large, unreadable or not a PNG is reported just like a missing one, which is
// what lets the caller fall back to another picture.
std::optional<std::vector<std::uint8_t>> read_picture(const projects::ProjectStore& store,
                                                      const projects::fs::path& path) {
    auto bytes = projects::read_file_limited(path, projects::picture_file_cap, *store.files);
    if (!bytes || !projects::looks_like_png(*bytes)) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<records::ProjectSummary, std::string> set_revision_photo(
    projects::ProjectStore& store, std::string_view project_id, std::string_view revision_id,
    std::optional<std::span<const std::uint8_t>> png) {
    auto project = projects::load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    // Searched before the path is built, so a malformed revision id that is not listed also gets
    // the "gone" sentence rather than the id check's.
    if (std::find(project->revisions.begin(), project->revisions.end(), revision_id) ==
        project->revisions.end()) {
        return std::unexpected(std::string(projects::revision_gone_sentence));
    }
    auto folder = projects::revision_path(store.root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    const projects::fs::path photo = *folder / "photo.png";
    if (png) {
        const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
        if (auto saved = projects::save_file_atomically(photo, bytes, *store.files); !saved) {
            return std::unexpected(saved.error());
        }
        // Done once the photo is on disk and before project.json is saved, so it holds even when
        // that save fails.
        projects::forget_last_commit(store, project_id);
    } else if (store.files->unlink(photo.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(projects::system_message(errno));
    }
    if (auto saved = projects::save_project(store, *project); !saved) {
        return std::unexpected(saved.error());
    }
    // The change is already saved at this point, so a summary that cannot be built must not turn
    // into a failure; the loaded project supplies the id and name.
    if (auto summary = projects::project_summary(store, *project)) return std::move(*summary);
    records::ProjectSummary summary{};
    summary.id = project->id;
    summary.name = project->name;
    summary.updated = 0;
    return summary;
}

std::optional<std::vector<std::uint8_t>> read_photo(const projects::ProjectStore& store,
                                                    std::string_view project_id,
                                                    std::string_view revision_id) {
    auto folder = projects::revision_path(store.root, project_id, revision_id);
    if (!folder) return std::nullopt;
    return read_picture(store, *folder / "photo.png");
}

std::expected<CurrentPicture, std::string> read_current_picture(const projects::ProjectStore& store,
                                                                std::string_view project_id) {
    auto project = projects::load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    auto current = projects::current_revision(*project);
    if (!current) return std::unexpected(std::string(no_model_sentence));
    auto folder = projects::revision_path(store.root, project_id, *current);
    if (!folder) return std::unexpected(folder.error());
    CurrentPicture answer{*current, read_picture(store, *folder / "photo.png")};
    // Tried also when photo.png exists but could not be used. With neither file the answer still
    // names the revision, with no picture.
    if (!answer.picture) answer.picture = read_picture(store, *folder / "thumbnail.png");
    return answer;
}

}  // namespace quillmere::photo
