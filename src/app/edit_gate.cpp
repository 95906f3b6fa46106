/*
 * Starts, reports and cancels edits of a design. begin does its lookups, its permission check and
 * the preview cancellation in one hold of the store lock, so the recipe and ticket it returns
 * belong to the same stored state.
 */
#include "app/edit_gate.hpp"

#include "projects/kept.hpp"
#include "projects/opening.hpp"

namespace quillmere::app {

std::expected<EditContext, std::string> EditGate::begin(std::string_view id, std::uint64_t epoch) {
    return designs_.with_store(
        [&](projects::ProjectStore& store) -> std::expected<EditContext, std::string> {
            auto project = projects::kept_history(store, id);
            if (!project) return std::unexpected(project.error());
            auto recipe = projects::kept_current_recipe(store, **project);
            if (!recipe) return std::unexpected(recipe.error());
            auto start = projects::check_edit_allowed(store, id, epoch);
            if (!start) return std::unexpected(start.error());
            auto session = designs_.record(id);
            // Comes after every step that can refuse, so a refused edit leaves the design's
            // preview running.
            session->previews->cancel_preview();
            return EditContext{std::move(start->project), **recipe, std::move(start->ticket),
                               std::move(session)};
        });
}

bool EditGate::running() const {
    return designs_.with_store(
        [](const projects::ProjectStore& store) { return store.slot().has_value(); });
}

// Works on the cell directly, without entering with_store as the other two methods do.
void EditGate::cancel(std::string_view id) { projects::cancel_edit_in(*cell_, id); }

}  // namespace quillmere::app
