/*
 * Keeps a revision's picture and rebuilt model in that revision's folder, and draws a missing
 * picture as a pool job. The job checks under the store's lock that a picture is wanted, draws
 * with the lock released so others can use the store meanwhile, then locks and checks again before
 * saving. The saving functions take no lock themselves, so whoever shares the store must hold it
 * around them.
 */
#include "render/revision_thumbnail.hpp"

#include <algorithm>
#include <utility>

#include "projects/document.hpp"
#include "projects/files.hpp"
#include "projects/revisions.hpp"
#include "render/thumbnail.hpp"

namespace quillmere::render {

namespace {

// The view borrows the bytes, so the buffer must outlive its use.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool lists(const projects::Project& project, std::string_view revision_id) {
    return std::find(project.revisions.begin(), project.revisions.end(), revision_id) !=
           project.revisions.end();
}

// A history that fails to load counts as nothing to do, so the job ends without an error.
bool needs_thumbnail(const projects::ProjectStore& store, std::string_view project_id,
                     std::string_view revision_id) {
    const auto project = projects::load_history(store, project_id);
    return project && lists(*project, revision_id) &&
           !projects::has_thumbnail(store.root, project_id, revision_id);
}

}  // namespace

std::expected<void, std::string> save_thumbnail(const projects::ProjectStore& store,
                                                std::string_view project_id,
                                                std::string_view revision_id,
                                                std::span<const std::uint8_t> png) {
    auto folder = projects::revision_path(store.root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    return projects::save_file_atomically(*folder / "thumbnail.png", as_text(png), *store.files);
}

// The listing is checked before anything is written, so a revision that is gone gets no files.
std::expected<void, std::string> store_rebuilt_model(
    const projects::ProjectStore& store, std::string_view project_id, std::string_view revision_id,
    const tl::model::ModelDoc& model, std::optional<std::span<const std::uint8_t>> png) {
    auto project = projects::load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    if (!lists(*project, revision_id))
        return std::unexpected(std::string(projects::revision_gone_sentence));
    auto folder = projects::revision_path(store.root, project_id, revision_id);
    if (!folder) return std::unexpected(folder.error());
    auto bytes = model.encode();
    if (!bytes) return std::unexpected(bytes.error());
    // The model is written first: if the picture then fails to save, the error is returned but
    // model.bin is already in place.
    if (auto saved =
            projects::save_file_atomically(*folder / "model.bin", as_text(*bytes), *store.files);
        !saved) {
        return saved;
    }
    // A picture that already exists is kept, and that counts as success.
    if (!png || projects::has_thumbnail(store.root, project_id, revision_id)) return {};
    return projects::save_file_atomically(*folder / "thumbnail.png", as_text(*png), *store.files);
}

std::vector<std::uint8_t> draw_revision_thumbnail(const tl::model::ModelDoc& model) {
    return render_thumbnail(model, revision_thumbnail_width, revision_thumbnail_height);
}

void render_revision_thumbnail(SharedStore store, std::string project_id, std::string revision_id,
                               tl::model::ModelDoc model, const DrawThumbnail& draw) {
    {
        auto held = store->lock();
        if (!needs_thumbnail(*held, project_id, revision_id)) return;
    }
    // Declared outside the block so that the picture outlives the model it was drawn from.
    std::vector<std::uint8_t> png;
    {
        // The model goes before the lock is taken again: several jobs may hold large models.
        const tl::model::ModelDoc drawn = std::move(model);
        png = draw(drawn);
    }
    auto held = store->lock();
    // While the lock was free the revision may have gone or gained a picture, so the first answer
    // no longer counts.
    if (!needs_thumbnail(*held, project_id, revision_id)) return;
    // A failed save is dropped: the next read of the revision's picture draws and stores it.
    (void)save_thumbnail(*held, project_id, revision_id, png);
}

tl::runtime::BlockingJob<void> start_revision_thumbnail(tl::runtime::BlockingPool& pool,
                                                        SharedStore store, std::string project_id,
                                                        std::string revision_id,
                                                        tl::model::ModelDoc model) {
    // The lambda is mutable so that its captures can be moved on instead of copied; this leaves
    // them emptied, so it can run only once.
    return pool.submit([store = std::move(store), project_id = std::move(project_id),
                        revision_id = std::move(revision_id), model = std::move(model)]() mutable {
        render_revision_thumbnail(std::move(store), std::move(project_id), std::move(revision_id),
                                  std::move(model));
    });
}

}  // namespace quillmere::render
