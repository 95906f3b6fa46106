/*
 * Answers questions about the store's designs from memory, checking each answer against a file's
 * stamp before trusting it. One map holds what project.json said of each design, and a second
 * store holds model bytes and profile lists read ahead of time. Readers copy an entry out under
 * the lock, release it, and then stat the file. A matching stamp lets the copy stand; otherwise
 * the design is read again, while prepared data is refused and the caller must read it.
 */
#include "projects/design_index.hpp"

#include <algorithm>
#include <cerrno>

#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/kept.hpp"
#include "projects/listing.hpp"

namespace quillmere::projects {

namespace {

IndexedDesign indexed(const Project& project, const FileStamp& stamp) {
    return IndexedDesign{project.id, project.name, current_revision(project), stamp};
}

// A design whose project.json is there but doesn't read, under its folder's name.
IndexedDesign damaged_design(std::string id, const FileStamp& stamp, std::string why) {
    // Copied before the id is moved into the result; the folder's name serves as both.
    std::string name = id;
    return IndexedDesign{std::move(id), std::move(name), std::nullopt, stamp, std::move(why)};
}

}  // namespace

// Both locks carry the same rank, and no method here holds the two at once.
DesignIndex::DesignIndex(fs::path root, tl::runtime::LockRank rank)
    : root_(std::move(root)), designs_(rank), prepared_(rank) {}

// Builds the new map aside and assigns it in one step, so readers see the old index or the whole
// new one and don't wait for the reads. A put made during the reads would be lost in that
// assignment, which is why the store lock is needed. A root that can't be listed leaves the index
// as it was.
void DesignIndex::fill() {
    auto entries = list_folder(root_);
    if (!entries) return;
    std::map<std::string, IndexedDesign, std::less<>> found;
    for (const fs::directory_entry& entry : *entries) {
        std::error_code error;
        if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::string name = entry.path().filename().string();
        if (!validate_id(name)) continue;
        // Stamped before the read: a write landing between the two is read again later.
        const auto stamp = file_stamp(entry.path() / "project.json");
        if (!stamp) continue;
        auto project = load_history_beneath(root_, name, real_files());
        if (!project) {
            // A design that vanished between the stamp and the read is left out; one that is there
            // but doesn't read is kept as damaged.
            if (project.error() != design_gone_sentence)
                found.emplace(name, damaged_design(name, *stamp, project.error()));
            continue;
        }
        found.emplace(name, indexed(*project, *stamp));
    }
    *designs_.lock() = std::move(found);
}

void DesignIndex::put(const Project& project, const FileStamp& stamp) {
    IndexedDesign fresh = indexed(project, stamp);
    bool moved = false;
    {
        auto designs = designs_.lock();
        auto it = designs->find(project.id);
        // True only for a design already indexed whose revision differs. Going from "r3" to "r4"
        // prepares the model, while a rename that stays at "r3", or the first put of a new copy,
        // reads nothing.
        moved = it != designs->end() && it->second.current != fresh.current;
        (*designs)[project.id] = fresh;
    }
    // A writer moved the current revision (a commit, a step in the history): its model is
    // what the window asks for next, read here on the writer's thread.
    if (moved && fresh.current) prepare_model(project.id, *fresh.current);
}

void DesignIndex::erase(std::string_view id) {
    {
        auto designs = designs_.lock();
        if (auto it = designs->find(id); it != designs->end()) designs->erase(it);
    }
    // Must stay declared before the guard: locals are destroyed in reverse order, so the lock is
    // released first and readers don't wait while large models are freed.
    std::vector<PreparedModel> dropped;  // freed after the lock
    auto prepared = prepared_.lock();
    std::erase_if(prepared->models, [&](PreparedModel& model) {
        if (model.id != id) return false;
        dropped.push_back(std::move(model));
        return true;
    });
    if (auto it = prepared->profiles.find(id); it != prepared->profiles.end())
        prepared->profiles.erase(it);
}

// Reads a model ahead of its being asked for. Every failure is silent and leaves the store of
// prepared models as it was, since a reader that finds nothing here can still read the file.
void DesignIndex::prepare_model(std::string_view id, std::string_view revision) {
    auto folder = revision_path(root_, id, revision);
    if (!folder) return;
    const fs::path file = *folder / "model.bin";
    // Stamped before the read: a write landing between the two is read again by the command.
    const auto stamp = file_stamp(file);
    if (!stamp) return;
    auto bytes = read_file_limited(file, model_file_cap, real_files());
    if (!bytes) return;
    PreparedModel model{std::string(id), std::string(revision), *stamp,
                        std::make_shared<const std::string>(std::move(*bytes))};
    std::vector<PreparedModel> dropped;  // freed after the lock
    auto prepared = prepared_.lock();
    auto& models = prepared->models;
    // One model is kept for each design, so an older revision gives way to the new one.
    std::erase_if(models, [&](PreparedModel& kept) {
        if (kept.id != id) return false;
        dropped.push_back(std::move(kept));
        return true;
    });
    models.push_back(std::move(model));
    // The front is the model prepared longest ago; being read doesn't move a model back. With room
    // for two, preparing a, b, a, c leaves a and c, because the second a went to the end and b was
    // then first.
    while (models.size() > kept_models) {
        dropped.push_back(std::move(models.front()));
        models.erase(models.begin());
    }
}

std::shared_ptr<const std::string> DesignIndex::prepared_model(std::string_view id,
                                                               std::string_view revision) {
    std::optional<PreparedModel> kept;
    {
        auto prepared = prepared_.lock();
        // The copy shares the bytes through its pointer, so it is cheap under the lock, and the
        // bytes outlive a later drop from the store.
        for (const PreparedModel& model : prepared->models)
            if (model.id == id && model.revision == revision) kept = model;
    }
    if (!kept) return nullptr;
    auto folder = revision_path(root_, id, revision);
    if (!folder) return nullptr;
    const auto stamp = file_stamp(*folder / "model.bin");
    if (!stamp || *stamp != kept->stamp) return nullptr;
    return kept->bytes;
}

void DesignIndex::prepare_profiles(std::string_view id) {
    if (!validate_id(id)) return;
    // One stamp, the folder's, stands for the whole list. It is taken before the read, so a change
    // to it during the read makes prepared_profiles refuse the list instead of giving an old one.
    const auto stamp = file_stamp(root_ / std::string(id) / "assets");
    if (!stamp) return;
    auto profiles = list_profile_assets_beneath(root_, id, real_files());
    auto prepared = prepared_.lock();
    prepared->profiles[std::string(id)] = PreparedProfiles{*stamp, std::move(profiles)};
}

// No value means nothing usable is prepared and the caller must read the folder; an empty list is
// a real answer, that the design has no profiles.
std::optional<std::vector<records::ProfileAsset>> DesignIndex::prepared_profiles(
    std::string_view id) {
    std::optional<PreparedProfiles> kept;
    {
        auto prepared = prepared_.lock();
        if (auto it = prepared->profiles.find(id); it != prepared->profiles.end()) kept = it->second;
    }
    if (!kept || !validate_id(id)) return std::nullopt;
    const auto stamp = file_stamp(root_ / std::string(id) / "assets");
    if (!stamp || *stamp != kept->stamp) return std::nullopt;
    return std::move(kept->profiles);
}

// The caller takes `seen` before calling, so a write during the read leaves an older stamp in the
// index and the next question reads again. `was` is the stamp the caller found in the index, or
// none if the design wasn't there.
std::expected<IndexedDesign, std::string> DesignIndex::reread(std::string_view id,
                                                              const FileStamp& seen,
                                                              const std::optional<FileStamp>& was) {
    auto project = load_history_beneath(root_, id, real_files());
    if (!project && project.error() == design_gone_sentence) return std::unexpected(project.error());
    IndexedDesign fresh = project ? indexed(*project, seen) : damaged_design(std::string(id), seen, project.error());
    auto designs = designs_.lock();
    auto it = designs->find(id);
    // A writer that put the design since the stat knows better than this read.
    const bool untouched = it == designs->end() ? !was : was && it->second.stamp == *was;
    // If the caller saw stamp 1 and a writer has since put stamp 3, this read isn't stored, though
    // the caller still gets it. An entry erased meanwhile isn't put back either, so a late read
    // can't undo a delete.
    if (untouched) (*designs)[std::string(id)] = fresh;
    // Stored first and reported after, so a damaged design isn't read again until its stamp
    // changes.
    if (fresh.damaged) return std::unexpected(*fresh.damaged);
    return fresh;
}

std::vector<records::ProjectSummary> DesignIndex::summaries() {
    // Copied so that the stats and reads below run without the lock. Only designs already indexed
    // are looked at; a folder added by other means isn't found here.
    std::vector<IndexedDesign> listed;
    {
        auto designs = designs_.lock();
        listed.reserve(designs->size());
        for (const auto& [id, design] : *designs) listed.push_back(design);
    }
    std::vector<IndexedDesign> kept;
    kept.reserve(listed.size());
    for (IndexedDesign& design : listed) {
        const fs::path folder = root_ / design.id;
        const auto stamp = file_stamp(folder / "project.json");
        if (!stamp) continue;  // gone behind the store's back
        if (*stamp == design.stamp) {
            kept.push_back(std::move(design));
            continue;
        }
        auto fresh = reread(design.id, *stamp, design.stamp);
        if (!fresh && fresh.error() == design_gone_sentence) continue;
        // A design that no longer reads keeps its place in the list, with its id as its name.
        kept.push_back(fresh ? std::move(*fresh) : damaged_design(design.id, *stamp, fresh.error()));
    }
    // Sorts by the stamps confirmed in this call, so a design just read again moves to its new
    // place.
    std::sort(kept.begin(), kept.end(), [](const IndexedDesign& a, const IndexedDesign& b) {
        return a.stamp.modified_ns != b.stamp.modified_ns ? a.stamp.modified_ns > b.stamp.modified_ns
                                                          : a.id < b.id;
    });
    std::vector<records::ProjectSummary> out;
    out.reserve(kept.size());
    for (IndexedDesign& design : kept)
        out.push_back(listed_summary(std::move(design.id), std::move(design.name), design.stamp.modified_ns));
    return out;
}

std::expected<IndexedDesign, std::string> DesignIndex::design(std::string_view id) {
    if (auto ok = validate_id(id); !ok) return std::unexpected(ok.error());
    std::optional<IndexedDesign> known;
    {
        auto designs = designs_.lock();
        if (auto it = designs->find(id); it != designs->end()) known = it->second;
    }
    const auto stamp = file_stamp(root_ / std::string(id) / "project.json");
    // The usual path: a stat and no read. For a damaged design the stored sentence is the answer.
    if (known && stamp && *stamp == known->stamp) {
        if (known->damaged) return std::unexpected(*known->damaged);
        return std::move(*known);
    }
    if (!stamp) {
        // The reading's own sentence for a design that is not there.
        auto read = load_history_beneath(root_, id, real_files());
        // A project.json that appeared just after the stat still counts as gone this time; the
        // next call finds it.
        return std::unexpected(read ? std::string(design_gone_sentence) : read.error());
    }
    std::optional<FileStamp> was;
    // Left empty for a design that was never indexed, which tells reread to add it only if it is
    // still absent.
    if (known) was = known->stamp;
    return reread(id, *stamp, was);
}

}  // namespace quillmere::projects
