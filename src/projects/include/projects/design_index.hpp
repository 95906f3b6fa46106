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
// It also holds what two quick commands show, prepared off the window's thread: the current
// revision's model bytes of the few designs last written or opened (`put` reads them when a
// writer moved the current revision, the opening of a design through `prepare_model`), and each
// prepared design's profile descriptions. Each is answered while its file (model.bin) or folder
// (assets) still has the stamp it was read with: one stat, no read.
//
// A design changed behind the store's back (another copy of the folder, a test) is caught by
// the stamp: each answer stats the project.json it names, and one whose stamp moved is read
// again, outside every lock, and put back.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::projects {

// What the index keeps of one design.
struct IndexedDesign {
    std::string id;
    std::string name;
    std::optional<std::string> current;  // the current revision; none at cursor 0
    FileStamp stamp;                     // project.json's, as written or read
    // Why project.json doesn't read, for a damaged design: listed under its folder's name so
    // that it isn't lost from sight, and answered with this sentence when it is asked for.
    std::optional<std::string> damaged = std::nullopt;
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

    // ---- prepared for the quick commands ---------------------------------------------------

    // Reads the revision's model.bin (outside every lock) and keeps its bytes; the oldest
    // design's go beyond `kept_models`. Nothing is kept for a revision without one.
    void prepare_model(std::string_view id, std::string_view revision);
    // The kept bytes of the revision's model.bin while the file has the stamp they were read
    // with; null otherwise.
    std::shared_ptr<const std::string> prepared_model(std::string_view id,
                                                      std::string_view revision);
    // Reads the design's profile descriptions (outside every lock) and keeps them.
    void prepare_profiles(std::string_view id);
    // The kept profile descriptions while the assets folder has the stamp they were read with.
    std::optional<std::vector<records::ProfileAsset>> prepared_profiles(std::string_view id);

    // Model bytes are kept for this many designs: the one on screen and the one before it.
    static constexpr std::size_t kept_models = 2;

  private:
    // Reads the design again and keeps it unless a writer put a newer stamp meanwhile.
    [[nodiscard]] std::expected<IndexedDesign, std::string> reread(
        std::string_view id, const FileStamp& seen, const std::optional<FileStamp>& was);

    struct PreparedModel {
        std::string id;
        std::string revision;
        FileStamp stamp;  // model.bin's
        std::shared_ptr<const std::string> bytes;
    };
    struct PreparedProfiles {
        FileStamp stamp;  // the assets folder's
        std::vector<records::ProfileAsset> profiles;
    };
    struct Prepared {
        std::vector<PreparedModel> models;  // newest last
        std::map<std::string, PreparedProfiles, std::less<>> profiles;
    };

    fs::path root_;
    tl::runtime::Mutex<std::map<std::string, IndexedDesign, std::less<>>> designs_;
    // Its own lock, never taken with `designs_` held nor held across a file operation.
    tl::runtime::Mutex<Prepared> prepared_;
};

}  // namespace quillmere::projects
