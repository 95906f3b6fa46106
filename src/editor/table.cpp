#include "editor/table.hpp"


namespace quillmere::editor {

namespace {

// Lexicographic on (epoch, generation).
bool is_newer(std::uint64_t epoch, std::uint64_t generation, std::uint64_t than_epoch,
              std::uint64_t than_generation) {
    return epoch > than_epoch || (epoch == than_epoch && generation > than_generation);
}

}  // namespace

std::expected<PreviewJob, std::string> EditorTable::begin_preview(std::string_view project_id,
                                                                  std::uint64_t epoch,
                                                                  std::uint64_t generation) {
    auto previews = previews_.lock();
    std::optional<Finished> carried;
    if (auto it = previews->find(project_id); it != previews->end()) {
        Entry& old = it->second;
        if (!is_newer(epoch, generation, old.epoch, old.generation))
            return std::unexpected(std::string(superseded_sentence));
        if (old.cancel) old.cancel->cancel();
        if (old.finished && old.finished->epoch == epoch) carried = std::move(old.finished);
        previews->erase(it);
    }
    const std::uint64_t ticket = next_ticket_.fetch_add(1, std::memory_order_relaxed);
    CancelToken token;
    previews->emplace(std::string(project_id), Entry{.finished = std::move(carried),
                                                     .epoch = epoch,
                                                     .generation = generation,
                                                     .ticket = ticket,
                                                     .cancel = token.another()});
    return PreviewJob{ticket, std::move(token)};
}

std::expected<records::PreviewResult, std::string> EditorTable::finish_preview(
    std::string_view project_id, std::uint64_t ticket, PreviewOutcome outcome) {
    auto previews = previews_.lock();
    auto it = previews->find(project_id);
    if (it == previews->end() || !it->second.cancel || it->second.ticket != ticket)
        return std::unexpected(std::string(superseded_sentence));
    Entry& entry = it->second;
    const bool cancelled = entry.cancel->is_cancelled();
    entry.cancel.reset();
    if (cancelled) return std::unexpected(std::string(preview_cancelled_sentence));
    if (!outcome) return std::unexpected(std::move(outcome.error()));

    records::PreviewResult answer{.generation = entry.generation,
                                  .recipe = outcome->build.recipe.serialize(),
                                  .report = outcome->build.report};
    entry.finished = Finished{.build = std::move(outcome->build),
                              .bytes = std::move(outcome->bytes),
                              .recipe_hash = outcome->recipe_hash,
                              .kernel_input = std::move(outcome->kernel_input),
                              .generation = entry.generation,
                              .epoch = entry.epoch};
    return answer;
}

std::expected<SharedBytes, std::string> EditorTable::read_preview_result(
    std::string_view project_id, std::uint64_t generation) {
    auto previews = previews_.lock();
    auto it = previews->find(project_id);
    if (it != previews->end()) {
        const Entry& entry = it->second;
        if (entry.finished && entry.finished->generation == generation)
            return entry.finished->bytes;
        if (entry.generation > generation)
            return std::unexpected(std::string(superseded_sentence));
    }
    return std::unexpected(std::string(preview_gone_sentence));
}

std::optional<ModelBuild> EditorTable::take_preview_of(std::string_view project_id,
                                                       std::uint64_t epoch,
                                                       const recipe::Recipe& recipe,
                                                       std::uint64_t hash) {
    std::optional<ModelBuild> taken;
    auto previews = previews_.lock();
    auto it = previews->find(project_id);
    if (it == previews->end() || !it->second.finished) return taken;
    Entry& entry = it->second;
    if (entry.finished->epoch != epoch || entry.finished->recipe_hash != hash) return taken;
    if (!(entry.finished->build.recipe == recipe)) return taken;
    taken = std::move(entry.finished->build);
    entry.finished.reset();
    return taken;
}

std::optional<ModelBuild> EditorTable::take_matching_preview(std::string_view project_id,
                                                             std::uint64_t epoch,
                                                             const recipe::CheckedRecipe& recipe) {
    std::optional<ModelBuild> taken;
    if (recipe.kernel_input.is_null()) return taken;
    {
        auto previews = previews_.lock();
        auto it = previews->find(project_id);
        if (it == previews->end() || !it->second.finished) return taken;
        Entry& entry = it->second;
        if (entry.finished->epoch != epoch) return taken;
        if (entry.finished->build.recipe.title != recipe.recipe.title) return taken;
        if (!entry.finished->kernel_input || !(*entry.finished->kernel_input == recipe.kernel_input))
            return taken;
        taken = std::move(entry.finished->build);
        entry.finished.reset();
    }
    taken->recipe = recipe.recipe;
    return taken;
}

std::optional<ModelBuild> EditorTable::take_matching_preview(std::string_view project_id,
                                                             std::uint64_t epoch,
                                                             const recipe::Recipe& recipe) {
    return take_matching_preview(project_id, epoch, recipe::compiled_recipe(recipe));
}

void EditorTable::cancel_preview(std::string_view project_id) {
    auto previews = previews_.lock();
    if (auto it = previews->find(project_id); it != previews->end() && it->second.cancel)
        it->second.cancel->cancel();
}

void EditorTable::forget_project_edits(std::string_view project_id) {
    auto previews = previews_.lock();
    auto it = previews->find(project_id);
    if (it == previews->end()) return;
    if (it->second.cancel) it->second.cancel->cancel();
    previews->erase(it);
}

void EditorTable::clear_previews() {
    auto previews = previews_.lock();
    for (auto& [id, entry] : *previews)
        if (entry.cancel) entry.cancel->cancel();
    previews->clear();
}

bool EditorTable::is_running(std::string_view project_id) {
    auto previews = previews_.lock();
    auto it = previews->find(project_id);
    return it != previews->end() && it->second.cancel.has_value();
}

}  // namespace quillmere::editor
