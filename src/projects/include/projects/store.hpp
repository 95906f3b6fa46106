// The project store's shared state: where the projects lie, the one running edit, the last
// commit that may be coalesced, and the clock and file layer it works with.
//
// The application keeps one `ProjectStore` behind its store lock; every call here and in the
// other headers of this folder expects that lock to be held, unless it says otherwise. The edit
// slot has a small lock of its own so that a ticket can give its slot back from any thread,
// also while the store lock is held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "projects/files.hpp"
#include "recipe/records.hpp"
// The recipe's key tables and the records' both name their lists of tables QM_VALUE_SETS and
// QM_RECORDS; each header has expanded its own by now.
#undef QM_VALUE_SETS
#undef QM_RECORDS
#include "records/project_files.hpp"
#undef QM_VALUE_SETS
#undef QM_RECORDS
#include "tl-model/model.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::projects {

using records::Line;
using records::Project;
using records::RevisionInfo;
using records::RevisionSource;
using records::TurnCost;

// A shared stop flag: every copy sees the same flag. Cancelling is one atomic store.
class CancelToken {
  public:
    CancelToken()
        : flag_(std::make_shared<std::atomic<bool>>(false)), stopped_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool is_cancelled() const { return flag_->load(std::memory_order_acquire); }
    // Cancels on behalf of the user (or of the design going away), which a cancel that the
    // edit's own work makes when it gives up does not claim: a chat turn stores its failure
    // line unless the user stopped it.
    void stop() const {
        stopped_->store(true, std::memory_order_release);
        cancel();
    }
    bool stopped() const { return stopped_->load(std::memory_order_acquire); }
    // Another handle on the same flag.
    CancelToken another() const { return *this; }
    friend bool operator==(const CancelToken& a, const CancelToken& b) { return a.flag_ == b.flag_; }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<std::atomic<bool>> stopped_;
};

using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

// The one edit that may run, across all projects.
struct EditSlot {
    std::string edit_id;
    std::string project_id;
    std::optional<std::string> base_revision;
    Instant started;
    CancelToken cancel;
    std::uint64_t epoch = 0;
};

// The slot and the small lock that guards it.
struct EditSlotCell {
    std::mutex lock;
    std::optional<EditSlot> slot;
};

// The edit's own copy of its slot. It gives the slot back when it is released or destroyed,
// whichever comes first, and only while the slot still holds this edit: a ticket of a
// superseded edit never frees a slot claimed since. Move-only.
class EditTicket {
  public:
    EditTicket(EditSlot fields, std::weak_ptr<EditSlotCell> cell)
        : fields_(std::move(fields)), cell_(std::move(cell)) {}
    EditTicket(EditTicket&& other) noexcept = default;
    EditTicket& operator=(EditTicket&& other) noexcept {
        if (this != &other) {
            release();
            fields_ = std::move(other.fields_);
            cell_ = std::move(other.cell_);
            other.cell_.reset();
        }
        return *this;
    }
    EditTicket(const EditTicket&) = delete;
    EditTicket& operator=(const EditTicket&) = delete;
    ~EditTicket() { release(); }

    // Empties the slot when it still holds this edit; later calls do nothing. Takes only the
    // slot's own lock, so it may run with or without the store lock.
    void release();

    const std::string& edit_id() const { return fields_.edit_id; }
    const std::string& project_id() const { return fields_.project_id; }
    const std::optional<std::string>& base_revision() const { return fields_.base_revision; }
    Instant started() const { return fields_.started; }
    const CancelToken& cancel() const { return fields_.cancel; }
    std::uint64_t epoch() const { return fields_.epoch; }

  private:
    EditSlot fields_;
    std::weak_ptr<EditSlotCell> cell_;
};

// The last commit that carried a coalescing key.
struct LastCommit {
    std::string project_id;
    std::string revision_id;
    std::string key;
    Instant committed;
};

// The result of one model build, as commits store it.
struct ModelBuild {
    records::Report report;
    recipe::Recipe recipe;
    tl::model::ModelDoc model;
};

// What identifies one version of a file on disk: a write through the atomic writer renames a
// new file into place, which changes the inode, and any other change moves the size or time.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A design's project document and current recipe as last read or written (kept.hpp).
struct KeptDocument {
    FileStamp stamp;
    std::shared_ptr<const Project> project;
    std::string recipe_revision;  // the revision `recipe` was read from
    FileStamp recipe_stamp;
    std::shared_ptr<const recipe::Recipe> recipe;
};

struct ProjectStore {
    fs::path root;  // the `projects` folder
    std::shared_ptr<EditSlotCell> edit_slot = std::make_shared<EditSlotCell>();
    std::optional<LastCommit> last_commit;
    std::uint64_t kept_models = 40;
    // The system calls and the monotonic clock; tests replace them.
    const FileLayer* files = &real_files();
    std::function<Instant()> now = [] { return MonotonicClock::now(); };
    // The documents read so far, by design; the store lock guards them like the rest.
    mutable std::map<std::string, KeptDocument, std::less<>> kept;

    // Creates `root` with its missing parents; the system's message when that fails. No edit
    // slot, no last commit.
    [[nodiscard]] static std::expected<ProjectStore, std::string> open(fs::path root);

    fs::path project_folder(std::string_view project_id) const { return root / std::string(project_id); }

    // A copy of the slot as it stands (none when empty).
    std::optional<EditSlot> slot() const;
    // Cancels the running edit when it belongs to this project; the slot stays filled.
    void cancel_edit_of(std::string_view project_id) const;
};

// Cancels the running edit when it belongs to this project, under the slot's own lock alone
// (no store lock needed); the slot stays filled.
void cancel_edit_in(EditSlotCell& cell, std::string_view project_id);

// Forgets the last commit when it was made in this project, so that no later commit coalesces
// it away. Storing a revision's photo calls this: a coalesced revision's folder is deleted, and
// its photo with it.
void forget_last_commit(ProjectStore& store, std::string_view project_id);

}  // namespace quillmere::projects
