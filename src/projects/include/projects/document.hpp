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
// project.json is read with a cap of 8,000,000 bytes, so no change may make it larger.
inline constexpr std::string_view design_full_sentence =
    "This design's history and conversation fill the 8 MB its file may hold, so the change wasn't "
    "saved. Duplicate the design to go on in a fresh copy.";
inline constexpr std::string_view conversation_full_sentence =
    "This design's conversation fills the 8 MB its file may hold, so the message wasn't sent. "
    "Duplicate the design to go on chatting in a fresh copy.";
inline constexpr std::string_view design_too_large_sentence =
    "This design's file is larger than the 8 MB it may hold, so the design can't be opened.";
// Room kept for what a turn adds besides its two lines and its revision: the failure record
// and cost of its last line.
inline constexpr std::size_t turn_record_allowance = 16'384;
// Answered for a well-formed id of no design: never made, deleted, or moved away.
inline constexpr std::string_view design_gone_sentence = "That design is no longer on this computer.";
// Answered for a revision id that the project's list does not hold (any more).
inline constexpr std::string_view revision_gone_sentence = "That revision no longer exists.";

// One line to append: role, text and attachment names.
struct LineInput {
    std::string role;
    std::string text;
    std::vector<std::string> attachments;
};

// Reads root / id / project.json (capped at 8,000,000 bytes: `design_too_large_sentence` past
// it; `design_gone_sentence` when there is none) strictly and checks it: the id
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

// Nothing, or `design_full_sentence` when the project's document would pass the 8,000,000
// bytes that `load_history` reads. Encodes the whole document.
[[nodiscard]] std::expected<void, std::string> check_document_fits(const Project& project);

// Whether a chat turn that begins with `user_line` can be kept whatever it answers: the line,
// the longest reply, a revision and its history entry still fit the file cap (with the lines
// that a full conversation drops). `conversation_full_sentence` otherwise. Copies and encodes
// the project.
[[nodiscard]] std::expected<void, std::string> check_room_for_turn(const Project& project,
                                                                   const LineInput& user_line);

// Writes the project compactly and atomically as root / id / project.json; refuses with
// `design_full_sentence`, writing nothing, when the document would pass the file cap.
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

// The agent session that a design keeps, and whether the design may hold chat lines.
struct DesignSession {
    std::string id;
    bool talked = false;
};
// The session of root / id / project.json; none, never a failure, when the design can't be
// loaded, so that nothing is refused for want of it.
std::optional<DesignSession> design_session(const ProjectStore& store, std::string_view project_id);

}  // namespace quillmere::projects
