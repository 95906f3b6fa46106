// The bracketed notes after the user's words in a turn's first message: the parts the user had
// selected in the editor, and the edits the user made directly since the agent's last reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent/design_view.hpp"
#include "recipe/records.hpp"

namespace quillmere::agent {

inline constexpr std::size_t SELECTION_LIMIT = 24;
inline constexpr std::size_t EDIT_LABEL_LIMIT = 12;
inline constexpr std::size_t MAX_SELECTED_PATH_BYTES = 200;

struct CleanSelection {
    std::vector<std::string> paths;  // at most 24, trimmed, distinct, first occurrence kept
    std::uint64_t more = 0;          // distinct paths dropped beyond the 24
};

// Trims each path (Unicode white space), drops empty ones, ones over 200 bytes and repeats.
CleanSelection dedupe_selection(const std::vector<std::string>& selection);

// One line of the selection note, colour ids shown as "{name} {colour}" when the palette has
// them: - "Handle" (`lid/handle`): add cylinder, color Accent #F2C230 (set by the group `lid`),
// x -4…4, y -4…4, z 3…9 mm
std::string selected_part_line(const Selected& part, const std::vector<recipe::Filament>& palette);

// None without records.
std::optional<std::string> selection_note(const recipe::Recipe& recipe,
                                          const std::vector<Selected>& records,
                                          std::uint64_t more);

// None without labels; at most the last 12 listed, trailing full stops removed.
std::optional<std::string> user_edit_note(const std::vector<std::string>& labels);

}  // namespace quillmere::agent
