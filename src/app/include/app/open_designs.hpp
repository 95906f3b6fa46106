// `OpenDesigns`: the designs on disk and what the shell keeps of them between commands, behind
// one owner. It holds the project store (its folders, kept `project.json` and recipes, and the
// edit slot's cell) under the store lock, and the table of each design's session record
// (app/sessions.hpp). Commands read
// and write a design's folder through `with_store` or one of the named operations below; only
// the jobs handed `store()` take the store lock themselves. A design's record is opened and
// forgotten only here.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <vector>

#include "app/sessions.hpp"
#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::app {

class OpenDesigns {
  public:
    using Store = tl::runtime::Mutex<projects::ProjectStore>;

    // `rank` is the store lock's place in the lock order; `records`, `previews` and `drafts`
    // those of the records' table and of each record's previews and draft.
    OpenDesigns(tl::runtime::LockRank rank, tl::runtime::LockRank records,
                tl::runtime::LockRank previews, tl::runtime::LockRank drafts,
                projects::ProjectStore store);
    OpenDesigns(const OpenDesigns&) = delete;
    OpenDesigns& operator=(const OpenDesigns&) = delete;

    // Runs `work` with the store under its lock and answers what `work` answers. `work` waits
    // for nothing: a command that awaits does so outside, between two of these.
    template <class Work>
    std::invoke_result_t<Work, projects::ProjectStore&> with_store(Work&& work) const {
        auto store = store_->lock();
        return std::forward<Work>(work)(*store);
    }
    // The store lock when it is free; none when it is taken (tests: whether a command let go).
    [[nodiscard]] bool store_is_free() const;

    // The store for the jobs that take its lock themselves, each for its own short sections:
    // revision thumbnails, photos, model updates and start-up's clean-up.
    Store& store() const { return *store_; }
    std::shared_ptr<Store> shared_store() const { return store_; }

    // The store's projects folder, which never changes: read without the store lock.
    const std::filesystem::path& root() const { return root_; }
    // The edit slot's cell, shared with the store (the edit gate's).
    std::shared_ptr<projects::EditSlotCell> edit_slot() const { return edit_slot_; }

    // The revision's model as stored, read under the store lock.
    std::expected<tl::model::ModelDoc, std::string> revision_model(std::string_view id,
                                                                   std::string_view revision) const;
    // The design as the page shows it, from its stored history.
    std::expected<records::ProjectView, std::string> view(std::string_view id) const;
    // The design's asset folder.
    std::expected<std::filesystem::path, std::string> assets_folder(std::string_view id) const;

    // ---- the session records ---------------------------------------------------------------
    // The design's record, made when missing, taken under the store lock once the design's
    // history was read there; else the history's sentence.
    std::expected<SessionHandle, std::string> open(std::string_view id);
    // The design's record, made when missing. Called inside a `with_store` section once the
    // design was found there (or by a draft's keeper, which has no store to look in).
    SessionHandle record(std::string_view id);
    // The design's record when it has one.
    SessionHandle find_record(std::string_view id);
    // Every record, as a snapshot taken under the table's lock.
    std::vector<SessionHandle> records();
    // The one place that drops what the shell keeps about a deleted design: its kept document
    // and index entry in the store, and its session record (the running preview, ghost and
    // analysis are cancelled, the draft and analyses dropped). Called with the store that a
    // `with_store` section holds, once the design's folder is gone.
    void forget(projects::ProjectStore& store, std::string_view id);

    // ---- what the records hold -------------------------------------------------------------
    // Cancels the design's running previews.
    void cancel_preview(std::string_view id);
    // Cancels every design's running previews.
    void clear_previews();
    // Keeps a finished analysis in the record its run began with (nothing when that record
    // was dropped meanwhile), then the 12 most recently used over all records. No lock held.
    void keep_analysis(DesignSession& session, std::string revision,
                       tl::analysis::PrintSettings settings, analysis::SharedAnalysis analysis);
    // The analyses kept over all records (tests).
    std::size_t analyses_kept();

  private:
    DesignSessions sessions_;
    std::filesystem::path root_;
    std::shared_ptr<projects::EditSlotCell> edit_slot_;
    std::shared_ptr<Store> store_;
};

}  // namespace quillmere::app
