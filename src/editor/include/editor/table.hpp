// The editor table: for every design, which preview job is the latest, whether it still runs,
// and the last finished preview the page may read. Kept in memory for the whole run, never on
// disk.
//
// Jobs are ordered by (epoch, generation), both unsigned, lexicographically: a request that is
// not newer than the design's latest registered one is refused, a newer one cancels the
// running job through its token. Each job reports back exactly once with its ticket; a report
// that no longer matches the entry (overtaken, forgotten, cleared) is discarded.
//
// Every operation takes the table's one lock once and never waits on anything else while
// holding it. The project store's lock may be held around a call (the edit gate, deletion);
// the table never takes the store's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "recipe/checked.hpp"
#include "records/page_sentences.hpp"
#include "records/replies.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::editor {

using projects::CancelToken;
using projects::ModelBuild;

inline constexpr std::string_view superseded_sentence = records::sentences::superseded_preview;
inline constexpr std::string_view preview_cancelled_sentence = records::sentences::preview_cancelled;
inline constexpr std::string_view preview_gone_sentence = records::sentences::preview_gone;

// The encoded model document of a finished preview, written once and shared by every read.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A registered job: its ticket (compared for equality only) and its handle on the token that
// the table cancels when the job is overtaken.
struct PreviewJob {
    std::uint64_t ticket = 0;
    CancelToken cancel;
};

// What a job hands back: its build with the encoded bytes, or the build's sentence. The
// checked recipe's hash and kernel input come with it, so that a commit finds the preview by
// them without compiling.
struct FinishedBuild {
    ModelBuild build;
    SharedBytes bytes;
    std::uint64_t recipe_hash = 0;
    std::shared_ptr<const tl::json::Value> kernel_input;  // none: unknown
};
using PreviewOutcome = std::expected<FinishedBuild, std::string>;

// One design's previews: its latest registered job and its last finished preview, under the
// slot's own lock. The design's session record owns it; `EditorTable` keeps slots by design for
// callers without one.
class PreviewSlot {
  public:
    // `rank` is the slot's place in its owner's lock order.
    explicit PreviewSlot(tl::runtime::LockRank rank = {}) : entry_(rank) {}

    // ---- a preview job's life ----------------------------------------------------------

    // Registers a job of (epoch, generation), cancelling the design's running job; refused
    // with "Superseded by a newer preview." (nothing changes) unless it is newer than the
    // latest registered one. The finished preview stays only when its epoch is the new one.
    std::expected<PreviewJob, std::string> begin_preview(std::uint64_t epoch,
                                                         std::uint64_t generation);

    // The job's one report. "Superseded by a newer preview." when the job is no longer the
    // entry's running one; "Preview cancelled." when its token was set (whatever the build
    // gave); the build's own sentence (the finished preview stays); else the answer parts
    // (generation, the built recipe's JSON, the report) and the build becomes the readable
    // finished preview.
    std::expected<records::PreviewResult, std::string> finish_preview(std::uint64_t ticket,
                                                                      PreviewOutcome outcome);

    // ---- reading and reuse -------------------------------------------------------------

    // The finished preview's bytes of exactly this generation (read, not taken: any number of
    // times); else "Superseded by a newer preview." for a generation below the latest
    // registered one, else "That preview is no longer available.". Epochs play no part.
    std::expected<SharedBytes, std::string> read_preview_result(std::uint64_t generation);

    // The finished preview's build, taken out of the slot, when it was made at this epoch
    // from this very recipe: found by the recipe's hash and confirmed by comparing the two
    // recipes. Compiles nothing.
    std::optional<ModelBuild> take_preview_of(std::uint64_t epoch, const recipe::Recipe& recipe,
                                              std::uint64_t hash);

    // The finished preview's build, taken out of the slot, when it was made at this epoch,
    // its recipe has exactly this title, and its kernel input equals this recipe's (a recipe
    // that differs only in what the compiler drops); the build then carries `recipe.recipe`.
    // Compiles nothing: both kernel inputs are at hand.
    std::optional<ModelBuild> take_matching_preview(std::uint64_t epoch,
                                                    const recipe::CheckedRecipe& recipe);

    // ---- stopping and dropping ---------------------------------------------------------

    // Cancels the running job; the entry and its finished preview stay.
    void cancel_preview();
    // Empties the slot, cancelling its running job; the job's report is then refused.
    void clear();

    // Whether the latest registered job still runs (for tests and diagnostics).
    bool is_running();

  private:
    struct Finished {
        ModelBuild build;
        SharedBytes bytes;
        std::uint64_t recipe_hash = 0;
        std::shared_ptr<const tl::json::Value> kernel_input;
        std::uint64_t generation = 0;
        std::uint64_t epoch = 0;
    };
    struct Entry {
        std::optional<Finished> finished;
        std::uint64_t epoch = 0;
        std::uint64_t generation = 0;
        std::uint64_t ticket = 0;
        std::optional<CancelToken> cancel;  // while the latest registered job runs
    };
    tl::runtime::Mutex<std::optional<Entry>> entry_;
};

// Records kept by design id under one lock: looked up, made on first use, and taken out whole,
// so that whatever closing a record needs happens after the lock is let go.
template <class Record>
class ByDesign {
  public:
    using Handle = std::shared_ptr<Record>;

    // `rank` is the map's place in its owner's lock order.
    explicit ByDesign(tl::runtime::LockRank rank = {}) : records_(rank) {}

    // The design's record; `make()` makes it when missing.
    template <class Make>
    Handle of(std::string_view id, Make make) {
        auto records = records_.lock();
        auto it = records->find(id);
        if (it == records->end()) it = records->emplace(std::string(id), make()).first;
        return it->second;
    }
    // The design's record when it has one.
    Handle find(std::string_view id) {
        auto records = records_.lock();
        auto it = records->find(id);
        return it == records->end() ? nullptr : it->second;
    }
    // Every record, as a snapshot taken under the lock.
    std::vector<Handle> all() {
        std::vector<Handle> every;
        auto records = records_.lock();
        every.reserve(records->size());
        for (const auto& [id, record] : *records) every.push_back(record);
        return every;
    }
    // Removes the design's record and hands it out (none when it had none).
    Handle take(std::string_view id) {
        auto records = records_.lock();
        auto it = records->find(id);
        if (it == records->end()) return nullptr;
        Handle gone = std::move(it->second);
        records->erase(it);
        return gone;
    }
    // Removes every record and hands them out.
    std::vector<Handle> take_all() {
        std::map<std::string, Handle, std::less<>> gone;
        records_.lock()->swap(gone);
        std::vector<Handle> every;
        every.reserve(gone.size());
        for (auto& [id, record] : gone) every.push_back(std::move(record));
        return every;
    }

  private:
    tl::runtime::Mutex<std::map<std::string, Handle, std::less<>>> records_;
};

// Preview slots by design, each made on first use.
class EditorTable {
  public:
    // `rank` is the table's place in its owner's lock order; the slots' locks come after it.
    explicit EditorTable(tl::runtime::LockRank rank = {}) : slots_(rank) {}

    std::expected<PreviewJob, std::string> begin_preview(std::string_view project_id,
                                                         std::uint64_t epoch,
                                                         std::uint64_t generation);
    std::expected<records::PreviewResult, std::string> finish_preview(std::string_view project_id,
                                                                      std::uint64_t ticket,
                                                                      PreviewOutcome outcome);
    std::expected<SharedBytes, std::string> read_preview_result(std::string_view project_id,
                                                                std::uint64_t generation);
    std::optional<ModelBuild> take_preview_of(std::string_view project_id, std::uint64_t epoch,
                                              const recipe::Recipe& recipe, std::uint64_t hash);
    std::optional<ModelBuild> take_matching_preview(std::string_view project_id,
                                                    std::uint64_t epoch,
                                                    const recipe::CheckedRecipe& recipe);
    // The same for a recipe not yet compiled: compiles it once, before any lock is taken.
    std::optional<ModelBuild> take_matching_preview(std::string_view project_id,
                                                    std::uint64_t epoch,
                                                    const recipe::Recipe& recipe);
    void cancel_preview(std::string_view project_id);
    // Removes the design's slot, cancelling its running job (a deleted design).
    void forget_project_edits(std::string_view project_id);
    // Empties every design's slot, cancelling every running job (any design opened).
    void clear_previews();
    bool is_running(std::string_view project_id);

    // The design's slot, made when missing.
    std::shared_ptr<PreviewSlot> slot(std::string_view project_id);

  private:
    ByDesign<PreviewSlot> slots_;
};

}  // namespace quillmere::editor
