/*
 * Loads, checks and saves a design's project.json, and prepares the chat lines and revision
 * entries stored in it. Loading validates every id, caps the read, and trims or pads the history
 * until it has one entry per revision. Text is cut and cleaned by whole Unicode scalar values
 * before it is stored. Saving refuses anything above the same json_file_cap that loading enforces,
 * and check_room_for_turn measures a worst-case turn on a copy. A process-wide counter tracks the
 * read attempts.
 */
#include "projects/document.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "projects/kept.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

namespace {

// The byte length of the first `count` scalar values of valid UTF-8 text.
std::size_t prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        // Steps over the lead byte, then its continuation bytes (10xxxxxx), so a cut never lands
        // inside a character: for "aé" and a count of 2 the result is 3. A count beyond the text
        // gives its whole size.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) ++i;
    }
    return i;
}

// The length of a valid UTF-8 sequence from its first byte.
std::size_t scalar_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The scalar value of one valid UTF-8 sequence.
char32_t decode_scalar(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (s.size()) {
        case 1: return b(0);
        // For é, bytes C3 A9: 0x03 << 6 is 0xC0, and 0x29 joined to it gives 0xE9.
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

std::optional<std::string> current_revision(const Project& project) {
    // The cursor counts from 1, and 0 means no revision is current: cursor 2 picks revisions[1].
    if (project.cursor == 0 || project.cursor > project.revisions.size()) return std::nullopt;
    return project.revisions[project.cursor - 1];
}

namespace {
std::atomic<std::uint64_t> project_reads{0};
}  // namespace

std::uint64_t project_json_reads() {
    return project_reads.load(std::memory_order_relaxed);
}

std::expected<Project, std::string> load_history(const ProjectStore& store,
                                                 std::string_view project_id) {
    return load_history_beneath(store.root, project_id, *store.files);
}

std::expected<Project, std::string> load_history_beneath(const fs::path& root,
                                                         std::string_view project_id,
                                                         const FileLayer& files) {
    // Must come before the path is built: a valid id holds only hex digits and hyphens, so it
    // can't climb out of root.
    if (auto ok = validate_id(project_id); !ok) return std::unexpected(ok.error());
    const fs::path folder = root / std::string(project_id);
    // Counts attempts, including reads that find no file. Relaxed order is enough because no other
    // data depends on the counter.
    project_reads.fetch_add(1, std::memory_order_relaxed);
    auto bytes = read_file_if_present(folder / "project.json", json_file_cap, files);
    // Matches the reader's error by its exact text, so read_file_if_present has to pass that
    // sentence on unchanged.
    if (!bytes && bytes.error() == over_cap_sentence) return std::unexpected(std::string(design_too_large_sentence));
    if (!bytes) return std::unexpected(bytes.error());
    // Every command that names a design comes through here first: one sentence for them all.
    if (!*bytes) return std::unexpected(std::string(design_gone_sentence));
    auto project = records::read_project_json(**bytes);
    // The reader's text alone ("EOF while parsing a value") doesn't say which file is damaged.
    if (!project) return std::unexpected(fmt::format("Couldn't read \u201cproject.json\u201d: {}", project.error()));

    const auto bad = [] { return std::unexpected(std::string(invalid_history_sentence)); };
    if (project->id != project_id) return bad();
    // Equality is allowed, since the cursor counts from 1 and may point at the last revision.
    if (project->cursor > project->revisions.size()) return bad();
    for (const std::string& revision : project->revisions) {
        if (!validate_id(revision)) return bad();
    }
    if (!validate_id(project->sessionId)) return bad();

    auto& history = project->history;
    // Three revisions with one stored entry gain "Revision 2" and "Revision 3", dated by their
    // files' modification times, or 0 when a time can't be read. Surplus entries are cut off, so
    // both lists can share an index.
    if (history.size() > project->revisions.size()) history.resize(project->revisions.size());
    for (std::size_t i = history.size(); i < project->revisions.size(); ++i) {
        const auto seconds =
            modified_seconds(folder / "revisions" / project->revisions[i]).value_or(0);
        RevisionInfo info;
        info.label = fmt::format("Revision {}", i + 1);
        info.source = RevisionSource::Chat;
        info.time = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
        history.push_back(std::move(info));
    }
    return std::move(*project);
}

std::optional<DesignSession> design_session(const ProjectStore& store, std::string_view project_id) {
    auto project = load_history(store, project_id);
    if (!project) return std::nullopt;
    return DesignSession{project->sessionId, !project->messages.empty()};
}

std::expected<void, std::string> check_document_fits(const Project& project) {
    // A document of exactly the cap passes, just as the reader accepts it.
    if (records::write_project_json(project).size() > json_file_cap)
        return std::unexpected(std::string(design_full_sentence));
    return {};
}

std::expected<void, std::string> check_room_for_turn(const Project& project, const LineInput& user_line) {
    // The longest reply a line keeps, in the characters the writer escapes widest.
    static const std::string widest_reply(max_line_chars, '\x01');
    // Works on a copy, so append_line's dropping of the oldest line is measured too while the
    // caller's project stays as it was.
    Project after = project;
    append_line(after, user_line);
    append_line(after, {"assistant", widest_reply, {}});
    after.revisions.push_back(new_identifier());
    // A label of exactly max_label_chars is the longest that clean_revision_label leaves uncut.
    after.history.push_back(new_revision_info(RevisionSource::Chat, std::string(max_label_chars, '\x01')));
    if (records::write_project_json(after).size() + turn_record_allowance > json_file_cap)
        return std::unexpected(std::string(conversation_full_sentence));
    return {};
}

std::expected<void, std::string> save_project(const ProjectStore& store, const Project& project) {
    if (auto ok = validate_id(project.id); !ok) return std::unexpected(ok.error());
    // Never a file that the reader's cap would refuse: the design would vanish from the list.
    const std::string bytes = records::write_project_json(project);
    if (bytes.size() > json_file_cap) return std::unexpected(std::string(design_full_sentence));
    auto saved = save_file_atomically(store.project_folder(project.id) / "project.json", bytes, *store.files);
    // A save can fail after the rename, when the folder sync fails, so the file may already be the
    // new one. What is kept for this id is therefore dropped on failure. The earlier returns leave
    // it alone, as they never touched the file.
    if (saved)
        keep_written(store, project);
    else
        forget_kept(store, project.id);
    return saved;
}

void append_line(Project& project, const LineInput& input) {
    Line line;
    line.role = input.role;
    line.text = std::string(input.text.substr(0, prefix_bytes(input.text, max_line_chars)));
    line.attachments = input.attachments;
    // Taken before the push, so a full list loses its oldest line and keeps its length. A list
    // already longer than max_lines isn't shortened to it.
    const bool full = project.messages.size() >= max_lines;
    project.messages.push_back(std::move(line));
    if (full) project.messages.erase(project.messages.begin());
}

std::string collapse_white_space(std::string_view raw) {
    // Names and labels come from the page and the agent; a stray byte becomes U+FFFD rather
    // than splitting a scalar value.
    const std::string text = tl::text::from_utf8_lossy(raw);
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = scalar_length(static_cast<unsigned char>(text[i]));
        const std::string_view piece = std::string_view(text).substr(i, n);
        i += n;
        if (tl::text::is_white_space(decode_scalar(piece))) {
            // A space is only noted here and written before the next visible character, which
            // drops leading and trailing white space: "  a \n b " becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out += piece;
    }
    return out;
}

std::string first_scalars(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, prefix_bytes(text, count)));
}

std::string clean_revision_label(std::string_view raw) {
    std::string out = collapse_white_space(raw);
    if (tl::text::count_scalars(out) > max_label_chars) {
        // One place is left for the ellipsis, so the result is exactly max_label_chars long.
        out = first_scalars(out, max_label_chars - 1) + "\u2026";
    }
    if (out.empty()) out = "Edit";
    return out;
}

RevisionInfo new_revision_info(RevisionSource source, std::string_view label,
                               std::int64_t seconds_since_1970) {
    RevisionInfo info;
    info.label = clean_revision_label(label);
    info.source = source;
    // The stored time is unsigned: a clock set before 1970 gives 0 instead of wrapping to a huge
    // value.
    info.time = seconds_since_1970 < 0 ? 0 : static_cast<std::uint64_t>(seconds_since_1970);
    return info;
}

RevisionInfo new_revision_info(RevisionSource source, std::string_view label) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return new_revision_info(source, label,
                             std::chrono::floor<std::chrono::seconds>(now).count());
}

}  // namespace quillmere::projects
