#include "app/open_designs.hpp"

#include "projects/assets.hpp"
#include "projects/document.hpp"
#include "projects/opening.hpp"

namespace quillmere::app {

OpenDesigns::OpenDesigns(tl::runtime::LockRank rank, projects::ProjectStore store)
    : index_(store.index), edit_slot_(store.edit_slot),
      store_(std::make_shared<Store>(rank, std::move(store))) {}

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

}  // namespace quillmere::app
