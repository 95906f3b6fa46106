// The designs of the store as the writers last left them: each design's name, current revision
// and project.json's stamp, kept in memory so that the window's quick commands (the list, the
// displayed model, the profiles) never read project.json or wait for the store lock, which
// commits, duplicates and deletes hold across fsyncs, copies and rename retries.
//
// Writers update it with the store lock held: `save_project` puts the document it wrote, the
// duplicate puts its copy once the folder is in place, the delete drops the design once its
// folder has moved away. Readers call it without the store lock. The index has its own small
// lock, never held across a file operation; a holder takes no other lock.
//
// A design changed behind the store's back (another copy of the folder, a test) is caught by
// the stamp: each answer stats the project.json it names, and one whose stamp moved is read
// again, outside every lock, and put back.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::projects {

// What the index keeps of one design.
struct IndexedDesign {
    std::string id;
    std::string name;
    std::optional<std::string> current;  // the current revision; none at cursor 0
    FileStamp stamp;                     // project.json's, as written or read
};

class DesignIndex {
  public:
    // An empty index of the store in `root`; its lock carries `rank` in the lock order.
    explicit DesignIndex(fs::path root, tl::runtime::LockRank rank = {});

    const fs::path& root() const { return root_; }

    // ---- writers (store lock held) -------------------------------------------------------

    // Reads every design of the root, as the project list does (one project.json each).
    void fill();
    // Keeps `project` as written to its project.json with `stamp`.
    void put(const Project& project, const FileStamp& stamp);
    // Drops the design; nothing when it is not indexed.
    void erase(std::string_view id);

    // ---- readers (no store lock) ---------------------------------------------------------

    // The project list: every indexed design whose project.json is still there, newest first
    // by its modification time at full precision (ties by id). One stat per design; a design
    // that no longer reads is left out with a warning, as the disk's list leaves it out.
    std::vector<records::ProjectSummary> summaries();
    // One design as it stands: the id's sentence for an invalid id, the reading's sentence for
    // a design that is not there. Reads project.json only when its stamp moved since it was
    // indexed, or when the design was never indexed.
    [[nodiscard]] std::expected<IndexedDesign, std::string> design(std::string_view id);

  private:
    // Reads the design again and keeps it unless a writer put a newer stamp meanwhile.
    [[nodiscard]] std::expected<IndexedDesign, std::string> reread(
        std::string_view id, const FileStamp& seen, const std::optional<FileStamp>& was);

    fs::path root_;
    tl::runtime::Mutex<std::map<std::string, IndexedDesign, std::less<>>> designs_;
};

}  // namespace quillmere::projects
