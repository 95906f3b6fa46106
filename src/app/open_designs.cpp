/*
 * Answers questions about stored projects and hands out the in-memory session kept for a design.
 * Reads of project files go through with_store, which lends the store to a lambda; the sessions
 * are reached without it. open joins the two, so a design whose history cannot be loaded gets no
 * session from it. keep_analysis and the preview calls work across sessions or on one that is
 * already there.
 */
#include "app/open_designs.hpp"

#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "projects/opening.hpp"

namespace quillmere::app {

// root_ and edit_slot_ are read from the store parameter before std::move gives it away. Members
// are initialised in the order the class declares them, so both must stay declared ahead of
// store_.
OpenDesigns::OpenDesigns(tl::runtime::LockRank rank, tl::runtime::LockRank records,
                         tl::runtime::LockRank previews, tl::runtime::LockRank drafts,
                         projects::ProjectStore store)
    : sessions_(records, previews, drafts), root_(store.root), edit_slot_(store.edit_slot),
      store_(std::make_shared<Store>(rank, std::move(store))) {}

// The guard is a temporary and lets the lock go before the caller sees the result, so true tells
// that the store was free at that moment, not that it still is.
bool OpenDesigns::store_is_free() const { return store_->try_lock() != nullptr; }

std::expected<tl::model::ModelDoc, std::string> OpenDesigns::revision_model(
    std::string_view id, std::string_view revision) const {
    return with_store([&](projects::ProjectStore& store) {
        return projects::load_revision_model(store, id, revision);
    });
}

std::expected<records::ProjectView, std::string> OpenDesigns::view(std::string_view id) const {
    return with_store(
        [&](projects::ProjectStore& store) -> std::expected<records::ProjectView, std::string> {
            auto project = projects::load_history(store, id);
            if (!project) return std::unexpected(project.error());
            return projects::load_project_view(store, std::move(*project));
        });
}

std::expected<std::filesystem::path, std::string> OpenDesigns::assets_folder(
    std::string_view id) const {
    return with_store([&](projects::ProjectStore& store) { return projects::assets_dir(store, id); });
}

std::expected<SessionHandle, std::string> OpenDesigns::open(std::string_view id) {
    return with_store(
        [&](projects::ProjectStore& store) -> std::expected<SessionHandle, std::string> {
            // The history is asked for its success alone; its value is not used here.
            auto project = projects::kept_history(store, id);
            if (!project) return std::unexpected(project.error());
            return sessions_.of(id);
        });
}

SessionHandle OpenDesigns::record(std::string_view id) { return sessions_.of(id); }

SessionHandle OpenDesigns::find_record(std::string_view id) { return sessions_.find(id); }

std::vector<SessionHandle> OpenDesigns::records() { return sessions_.all(); }

// The caller hands in the store it is already working on, so this does not go through with_store.
// Dropping the session also closes it.
void OpenDesigns::forget(projects::ProjectStore& store, std::string_view id) {
    projects::forget_kept(store, id);
    sessions_.drop(id);
}

void OpenDesigns::cancel_preview(std::string_view id) {
    // Looks the session up rather than calling record, which would make one just to cancel
    // nothing.
    if (auto session = find_record(id)) session->previews->cancel_preview();
}

void OpenDesigns::clear_previews() {
    for (const auto& session : records()) session->previews->clear();
}

void OpenDesigns::keep_analysis(DesignSession& session, std::string revision,
                                tl::analysis::PrintSettings settings,
                                analysis::SharedAnalysis analysis) {
    // When remember reports false, the other sessions need no trimming.
    if (!session.analyses.remember(std::move(revision), std::move(settings), std::move(analysis)))
        return;
    // The handles in all keep the sessions alive while keep_recent works on the raw pointers into
    // them.
    const auto all = records();
    std::vector<analysis::DesignAnalyses*> every;
    every.reserve(all.size());
    for (const auto& record : all) every.push_back(&record->analyses);
    analysis::keep_recent(every);
}

std::size_t OpenDesigns::analyses_kept() {
    std::size_t kept = 0;
    for (const auto& record : records()) kept += record->analyses.cached();
    return kept;
}

}  // namespace quillmere::app
