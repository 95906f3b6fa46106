// Commits through the edit slot, as an editor's commit makes them.
#pragma once

#include "projects/history.hpp"
#include "projects/revisions.hpp"
#include "store_fixture.hpp"

namespace quillmere::projects::testing {

// Gives tests three ways to commit: a whole edit from a fresh load, a commit on a ticket they
// already hold, and one with its system calls replaced.
struct CommitFixture : StoreFixture {
    // Begins an edit at the project's current epoch, commits a build titled `title`, releases.
    std::expected<Project, std::string> commit(const std::string& project_id, std::string title,
                                               std::optional<std::string> key = std::nullopt) {
        auto project = load_history(store, project_id);
        if (!project) return std::unexpected(project.error());
        // Passing the epoch just loaded keeps the edit up to date. start has to live until
        // commit_with returns, because the ticket is a part of it.
        auto start = check_edit_allowed(store, project_id, project->epoch);
        if (!start) return std::unexpected(start.error());
        return commit_with(start->ticket, std::move(title), std::move(key));
    }

    std::expected<Project, std::string> commit_with(const EditTicket& ticket, std::string title,
                                                    std::optional<std::string> key = std::nullopt) {
        // title is needed for both the build and the revision info, so it is copied here and not
        // moved.
        CommitRequest request{.ticket = ticket,
                              .build = small_build(title),
                              .info = new_revision_info(RevisionSource::Editor, title, 100),
                              .lines = {},
                              .coalescing_key = std::move(key),
                              .cost = std::nullopt};
        return commit_revision(store, std::move(request));
    }

    // The same, with the store's system calls made through `files` for the commit alone.
    std::expected<Project, std::string> commit_through(const FileLayer& files, const EditTicket& ticket,
                                                       std::string title) {
        // The store keeps only a pointer, so files must outlive the commit. The real layer is put
        // back even when the commit fails, as failure comes back as a value.
        store.files = &files;
        auto committed = commit_with(ticket, std::move(title));
        store.files = &real_files();
        return committed;
    }

    std::vector<std::string> folders_in(const Project& project) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(revisions_folder(project))) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so names are sorted to let tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace quillmere::projects::testing
