/*
 * Moves a project's cursor through its revisions, appends lines to its conversation, and lists the
 * labels of changes made since the last chat revision. Stepping and appending both load the
 * project, change that copy in memory and save it at the end, so a refusal before the save leaves
 * the stored document as it was. The epoch ties them together: a step raises it, and an append
 * whose ticket carries another epoch is refused.
 */
#include "projects/history.hpp"

#include "projects/opening.hpp"

namespace quillmere::projects {

std::expected<std::uint64_t, std::string> history_target(const Project& project, std::uint64_t epoch,
                                                         std::int32_t delta) {
    if (epoch != project.epoch) return std::unexpected(std::string(stale_history_sentence));
    // Signed arithmetic in 128 bits: a cursor near 2^64 and any step stay exact.
    const __int128 target = static_cast<__int128>(project.cursor) + delta;
    // The cursor may rest anywhere from 0, before the first revision, to the number of revisions.
    // With 3 revisions and the cursor at 3, a delta of -3 gives 0 and passes, while +1 gives 4 and
    // is refused.
    if (delta == 0 || target < 0 || target > static_cast<__int128>(project.revisions.size())) {
        return std::unexpected(std::string(no_revision_sentence));
    }
    return static_cast<std::uint64_t>(target);
}

std::expected<Project, std::string> step_history(ProjectStore& store, std::string_view project_id,
                                                 std::uint64_t epoch, std::int32_t delta) {
    auto project = load_history(store, project_id);
    if (!project) return std::unexpected(project.error());
    auto target = history_target(*project, epoch, delta);
    if (!target) return std::unexpected(target.error());
    // Reached only once the target is accepted, so a refused step leaves the running edit and the
    // last commit alone.
    store.cancel_edit_of(project->id);
    store.last_commit.reset();
    project->cursor = *target;
    // Tickets and step requests holding the earlier epoch no longer match from here on.
    project->epoch += 1;
    // Read after the cursor has moved, so that the name follows the revision stepped to.
    auto recipe = current_recipe(store, *project);
    if (!recipe) return std::unexpected(recipe.error());
    project->name = recipe->title;
    if (auto saved = save_project(store, *project); !saved) return std::unexpected(saved.error());
    return std::move(*project);
}

std::expected<Project, std::string> append_messages(ProjectStore& store, const EditTicket& ticket,
                                                    const std::vector<LineInput>& lines,
                                                    const std::optional<records::Failure>& failure,
                                                    const std::optional<TurnCost>& cost) {
    auto project = load_history(store, ticket.project_id());
    if (!project) return std::unexpected(project.error());
    if (ticket.epoch() != project->epoch) return std::unexpected(std::string(reply_dropped_sentence));
    for (const LineInput& line : lines) append_line(*project, line);
    // The failure and cost go on the newest message, which is the last appended line, or one
    // already stored when no lines were given.
    if (!project->messages.empty()) {
        if (failure) project->messages.back().failure = *failure;
        if (cost) project->messages.back().cost = *cost;
    }
    if (auto saved = save_project(store, *project); !saved) return std::unexpected(saved.error());
    return std::move(*project);
}

std::expected<Project, std::string> append_exchange(ProjectStore& store, const EditTicket& ticket,
                                                    std::string_view prompt,
                                                    const std::vector<std::string>& attachments,
                                                    const TurnFailure& failure,
                                                    const std::optional<TurnCost>& cost) {
    // The assistant line must come last, since the failure and cost are attached to the last line.
    const std::vector<LineInput> lines{
        {"user", std::string(prompt), attachments},
        {"assistant", "\u26a0 " + failure.sentence, {}},
    };
    return append_messages(store, ticket, lines, failure.failure, cost);
}

// With sources chat, other, other, chat and the cursor at 3, the fourth entry is ignored, the chat
// is found at 0, and the labels of entries 1 and 2 are returned, oldest first.
std::vector<std::string> recent_history(const Project& project) {
    const std::size_t n = std::min<std::size_t>(project.history.size(), project.cursor);
    // No index reaches n, so it stands for "no chat found".
    std::size_t chat = n;
    for (std::size_t i = n; i-- > 0;) {
        if (project.history[i].source == RevisionSource::Chat) {
            chat = i;
            break;
        }
    }
    if (chat == n) return {};
    std::vector<std::string> labels;
    for (std::size_t i = chat + 1; i < n; ++i) labels.push_back(project.history[i].label);
    return labels;
}

}  // namespace quillmere::projects
