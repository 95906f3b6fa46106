// `OpenDesigns`: the designs on disk and what the shell keeps of them between commands, behind
// one owner. It holds the project store (its folders, kept `project.json` and recipes, and the
// edit slot's cell) under the store lock, and the design index the quick commands read without
// that lock. Commands read and write a design's folder through `with_store` or one of the named
// operations below; only the jobs handed `store()` take the store lock themselves.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "projects/design_index.hpp"
#include "projects/store.hpp"
#include "records/replies.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::app {

class OpenDesigns {
  public:
    using Store = tl::runtime::Mutex<projects::ProjectStore>;

    OpenDesigns(tl::runtime::LockRank rank, projects::ProjectStore store);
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

    // The design index, read by the quick commands without the store lock.
    projects::DesignIndex& index() const { return *index_; }
    // The edit slot's cell, shared with the store (the edit gate's).
    std::shared_ptr<projects::EditSlotCell> edit_slot() const { return edit_slot_; }

    // The revision's model as stored, read under the store lock.
    std::expected<tl::model::ModelDoc, std::string> revision_model(std::string_view id,
                                                                   std::string_view revision) const;
    // The design as the page shows it, from its stored history.
    std::expected<records::ProjectView, std::string> view(std::string_view id) const;
    // The design's asset folder.
    std::expected<std::filesystem::path, std::string> assets_folder(std::string_view id) const;

  private:
    std::shared_ptr<projects::DesignIndex> index_;
    std::shared_ptr<projects::EditSlotCell> edit_slot_;
    std::shared_ptr<Store> store_;
};

}  // namespace quillmere::app
