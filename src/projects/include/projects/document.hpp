// The project document, project.json: loading with its checks and the repair of the history,
// compact saving, and the conversation's limits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"

namespace quillmere::projects {

// Conversation limits.
inline constexpr std::size_t max_line_chars = 8'000;
inline constexpr std::size_t max_lines = 300;
inline constexpr std::size_t max_label_chars = 80;

inline constexpr std::string_view invalid_history_sentence = "Invalid project history.";
// Answered for a revision id that the project's list does not hold (any more).
inline constexpr std::string_view revision_gone_sentence = "That revision no longer exists.";

// One line to append: role, text and attachment names.
struct LineInput {
    std::string role;
    std::string text;
    std::vector<std::string> attachments;
};

// Reads root / id / project.json (capped at 8,000,000 bytes) strictly and checks it: the id
// asked for, the cursor within the revisions, canonical revision and session ids ("Invalid
// project history." otherwise). A history shorter than the revisions is filled with "Revision
// {n}" entries of source chat stamped with the revision folder's time; a longer one is cut.
// The repair stays in memory until the next save. Reads one file and stats at most one folder
// per missing entry.
[[nodiscard]] std::expected<Project, std::string> load_history(const ProjectStore& store,
                                                               std::string_view project_id);

// The same, for the store whose projects lie in `root`, read through `files`; needs no store
// lock (project.json is only ever replaced whole).
[[nodiscard]] std::expected<Project, std::string> load_history_beneath(const fs::path& root,
                                                                       std::string_view project_id,
                                                                       const FileLayer& files);

// Writes the project compactly and atomically as root / id / project.json.
[[nodiscard]] std::expected<void, std::string> save_project(const ProjectStore& store,
                                                            const Project& project);

// Appends a line cut to its first 8,000 characters; a full list of 300 loses its oldest line.
void append_line(Project& project, const LineInput& line);

// A history entry: the label's white space runs collapsed to one space and its ends trimmed,
// more than 80 characters cut to 79 and "…", an empty label "Edit"; the time now (or `seconds`)
// in whole seconds since 1970, 0 before it.
RevisionInfo new_revision_info(RevisionSource source, std::string_view label);
RevisionInfo new_revision_info(RevisionSource source, std::string_view label,
                               std::int64_t seconds_since_1970);

// The label rule alone.
std::string clean_revision_label(std::string_view label);

// The text split at every run of White_Space and joined again with one U+0020: no white space
// at its ends, none but single spaces inside. Ill-formed UTF-8 becomes U+FFFD first.
std::string collapse_white_space(std::string_view text);
// The first `count` scalar values of valid UTF-8 text (all of it when shorter).
std::string first_scalars(std::string_view text, std::size_t count);

// The current revision's id, or none at cursor 0.
std::optional<std::string> current_revision(const Project& project);

}  // namespace quillmere::projects
