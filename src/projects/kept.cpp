/*
 * Remembers parsed histories and recipes in `store.kept`, so that a document is parsed again only
 * when its file has changed. A reader compares the file's stamp (device, inode, size, modification
 * time) with the one stored beside the parsed object, and writers refresh both through
 * keep_written and keep_written_recipe. Here only kept_history creates an entry; the other
 * functions update or drop one that exists. Results are shared pointers to const, so replacing or
 * erasing an entry leaves what earlier callers hold intact.
 */
#include "projects/kept.hpp"

#include <sys/stat.h>

#include "projects/document.hpp"
#include "projects/opening.hpp"

namespace quillmere::projects {

// Nanoseconds tell apart two writes within one second: 5 s and 20 ns become 5000000020. A failed
// stat, as for a missing file, answers none, and a document without a stamp is not kept.
std::optional<FileStamp> file_stamp(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                         info.st_mtim.tv_nsec};
}

std::expected<std::shared_ptr<const Project>, std::string> kept_history(const ProjectStore& store,
                                                                        std::string_view id) {
    if (auto ok = validate_id(id); !ok) return std::unexpected(ok.error());
    const fs::path file = store.project_folder(id) / "project.json";
    const auto stamp = file_stamp(file);
    auto it = store.kept.find(id);
    if (stamp && it != store.kept.end() && it->second.stamp == *stamp) return it->second.project;
    // Stamped before the read: a write landing between the two is read again next time.
    auto project = load_history(store, id);
    if (!project) {
        if (it != store.kept.end()) store.kept.erase(it);
        return std::unexpected(project.error());
    }
    auto shared = std::make_shared<const Project>(std::move(*project));
    if (!stamp) return shared;
    // Makes the entry on a first read, else replaces its history. A recipe already in it may stay,
    // since kept_current_recipe checks the recipe's own revision and stamp before using it.
    KeptDocument& kept = store.kept[std::string(id)];
    kept.stamp = *stamp;
    kept.project = shared;
    return shared;
}

std::expected<std::shared_ptr<const recipe::Recipe>, std::string> kept_current_recipe(
    const ProjectStore& store, const Project& project) {
    // Without a current revision an empty recipe is built for each call and not kept. Otherwise
    // both the revision and the stamp must match, as undo changes the one and a rewrite of the
    // file the other.
    const auto current = current_revision(project);
    if (!current) return std::make_shared<const recipe::Recipe>(empty_recipe(project));
    std::optional<FileStamp> stamp;
    if (auto folder = revision_path(store.root, project.id, *current))
        stamp = file_stamp(*folder / "recipe.json");
    auto it = store.kept.find(project.id);
    if (stamp && it != store.kept.end() && it->second.recipe &&
        it->second.recipe_revision == *current && it->second.recipe_stamp == *stamp)
        return it->second.recipe;
    auto recipe = load_recipe(store, project.id, *current);
    if (!recipe) return std::unexpected(recipe.error());
    auto shared = std::make_shared<const recipe::Recipe>(std::move(*recipe));
    if (stamp && it != store.kept.end()) {
        it->second.recipe_revision = *current;
        it->second.recipe_stamp = *stamp;
        it->second.recipe = shared;
    }
    return shared;
}

void keep_written(const ProjectStore& store, const Project& project) {
    auto it = store.kept.find(project.id);
    if (it == store.kept.end()) return;  // only designs read before are kept
    // A history load_history would still repair is read again instead.
    if (project.history.size() != project.revisions.size()) {
        store.kept.erase(it);
        return;
    }
    auto stamp = file_stamp(store.project_folder(project.id) / "project.json");
    if (!stamp) {
        store.kept.erase(it);
        return;
    }
    it->second.stamp = *stamp;
    it->second.project = std::make_shared<const Project>(project);
}

void keep_written_recipe(const ProjectStore& store, std::string_view id, std::string_view revision,
                         const recipe::Recipe& recipe) {
    auto it = store.kept.find(id);
    if (it == store.kept.end()) return;  // only designs read before are kept
    auto folder = revision_path(store.root, id, revision);
    const auto stamp = folder ? file_stamp(*folder / "recipe.json") : std::nullopt;
    // The older recipe stays in the entry; it is handed out only if its revision and stamp still
    // match.
    if (!stamp) return;
    it->second.recipe_revision = std::string(revision);
    it->second.recipe_stamp = *stamp;
    it->second.recipe = std::make_shared<const recipe::Recipe>(recipe);
}

void forget_kept(const ProjectStore& store, std::string_view id) {
    if (auto it = store.kept.find(id); it != store.kept.end()) store.kept.erase(it);
}

}  // namespace quillmere::projects
