// Undo and redo, conversation lines recorded under the epoch guard, and the direct changes
// since the assistant's last turn.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/document.hpp"
#include "projects/store.hpp"

namespace quillmere::projects {

inline constexpr std::string_view stale_history_sentence = "The current revision changed.";
inline constexpr std::string_view no_revision_sentence = "No revision in that direction.";
inline constexpr std::string_view reply_dropped_sentence =
    "The model moved to another revision; the reply was not saved.";

// The cursor after a signed step, or the stale-epoch or no-revision sentence. A target of 0
// (no current revision) is allowed.
[[nodiscard]] std::expected<std::uint64_t, std::string> history_target(const Project& project,
                                                                       std::uint64_t epoch,
                                                                       std::int32_t delta);

// Moves the cursor and raises the epoch by one; cancels a running edit of this project and
// forgets the last commit (of any project) before loading the new current recipe. Reads
// project.json and one recipe.json, writes project.json.
[[nodiscard]] std::expected<Project, std::string> step_history(ProjectStore& store,
                                                               std::string_view project_id,
                                                               std::uint64_t epoch,
                                                               std::int32_t delta);

// A failed turn as the engine hands it over: the record and the sentence for the user.
struct TurnFailure {
    records::Failure failure;
    std::string sentence;
};

// Appends lines when the turn's epoch is still the project's; the last line takes the failure
// and the cost. "The model moved to another revision; the reply was not saved." otherwise.
[[nodiscard]] std::expected<Project, std::string> append_messages(
    ProjectStore& store, const EditTicket& ticket, const std::vector<LineInput>& lines,
    const std::optional<records::Failure>& failure, const std::optional<TurnCost>& cost);

// A failed turn: the user's prompt, then "⚠ " and the failure's sentence as the assistant's
// line carrying the failure and the cost.
[[nodiscard]] std::expected<Project, std::string> append_exchange(
    ProjectStore& store, const EditTicket& ticket, std::string_view prompt,
    const std::vector<std::string>& attachments, const TurnFailure& failure,
    const std::optional<TurnCost>& cost);

// The labels of the revisions made since the last chat revision at or before the cursor,
// oldest first; empty when there is no chat revision there.
std::vector<std::string> recent_history(const Project& project);

}  // namespace quillmere::projects
