#include "projects/design_index.hpp"

#include <algorithm>
#include <cerrno>

#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "projects/listing.hpp"

namespace quillmere::projects {

namespace {

IndexedDesign indexed(const Project& project, const FileStamp& stamp) {
    return IndexedDesign{project.id, project.name, current_revision(project), stamp};
}

}  // namespace

DesignIndex::DesignIndex(fs::path root, tl::runtime::LockRank rank)
    : root_(std::move(root)), designs_(rank) {}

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
            warn_unreadable(entry.path(), project.error());
            continue;
        }
        found.emplace(name, indexed(*project, *stamp));
    }
    *designs_.lock() = std::move(found);
}

void DesignIndex::put(const Project& project, const FileStamp& stamp) {
    auto designs = designs_.lock();
    (*designs)[project.id] = indexed(project, stamp);
}

void DesignIndex::erase(std::string_view id) {
    auto designs = designs_.lock();
    if (auto it = designs->find(id); it != designs->end()) designs->erase(it);
}

std::expected<IndexedDesign, std::string> DesignIndex::reread(std::string_view id,
                                                              const FileStamp& seen,
                                                              const std::optional<FileStamp>& was) {
    auto project = load_history_beneath(root_, id, real_files());
    if (!project) return std::unexpected(project.error());
    IndexedDesign fresh = indexed(*project, seen);
    auto designs = designs_.lock();
    auto it = designs->find(id);
    // A writer that put the design since the stat knows better than this read.
    const bool untouched = it == designs->end() ? !was : was && it->second.stamp == *was;
    if (untouched) (*designs)[std::string(id)] = fresh;
    return fresh;
}

std::vector<records::ProjectSummary> DesignIndex::summaries() {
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
        if (!fresh) {
            warn_unreadable(folder, fresh.error());
            continue;
        }
        kept.push_back(std::move(*fresh));
    }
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
    if (known && stamp && *stamp == known->stamp) return std::move(*known);
    if (!stamp) {
        // The reading's own sentence for a design that is not there.
        auto read = load_history_beneath(root_, id, real_files());
        return std::unexpected(read ? system_message(ENOENT) : read.error());
    }
    std::optional<FileStamp> was;
    if (known) was = known->stamp;
    return reread(id, *stamp, was);
}

}  // namespace quillmere::projects
