/*
 * Writes the bracketed notes that tell the agent what the user selected and what the user edited
 * by hand. Raw selected paths are first cleaned and capped; records looked up for them then become
 * one line each, joined under a fixed heading. The edit note works on its own from a list of
 * labels. These functions keep no state between calls, and both notes give nothing for an empty
 * list.
 */
#include "ai/agent/prompt_notes.hpp"

#include <fmt/format.h>

#include "recipe/queries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::agent {

CleanSelection dedupe_selection(const std::vector<std::string>& selection) {
    CleanSelection out;
    std::uint64_t kept = 0;
    // Holds every distinct path, also those beyond the limit, so a repeat of a dropped path is not
    // counted again. With 30 distinct paths, 24 are returned and `more` is 6, however often the
    // 27th comes back.
    std::vector<std::string> seen;
    for (const auto& raw : selection) {
        const std::string_view path = tl::text::trim(raw);
        // The size is tested after trimming, so white space around a path does not count toward
        // the limit.
        if (path.empty() || path.size() > MAX_SELECTED_PATH_BYTES) continue;
        bool repeat = false;
        for (const auto& have : seen)
            if (have == path) {
                repeat = true;
                break;
            }
        if (repeat) continue;
        seen.emplace_back(path);
        ++kept;
        if (out.paths.size() < SELECTION_LIMIT) out.paths.emplace_back(path);
    }
    out.more = kept > SELECTION_LIMIT ? kept - SELECTION_LIMIT : 0;
    return out;
}

namespace {

std::string color_text(std::string_view id, const std::vector<recipe::Filament>& palette) {
    for (const auto& entry : palette)
        if (entry.id == id) return fmt::format("{} {}", entry.name, entry.color);
    // An id the palette lacks is shown as it is, so the line still names a color.
    return std::string(id);
}

}  // namespace

std::string selected_part_line(const Selected& s, const std::vector<recipe::Filament>& palette) {
    std::string line = s.name ? fmt::format("- \"{}\" (`{}`)", *s.name, s.path)
                              : fmt::format("- `{}`", s.path);
    // A record without an operation stands for a part that is gone; the line ends here, even if
    // the record still carries bounds.
    if (!s.op) return line + ": no longer in the model";
    line += fmt::format(": {}", recipe::name_of(*s.op));
    if (s.shape) line += " " + *s.shape;
    if (s.color) {
        line += ", color " + color_text(*s.color, palette);
        if (s.color_from) line += fmt::format(" (set by the group `{}`)", *s.color_from);
    }
    if (!s.colors.empty()) {
        line += ", parts in ";
        for (std::size_t i = 0; i < s.colors.size(); ++i) {
            if (i > 0) line += ", ";
            line += color_text(s.colors[i], palette);
        }
    }
    if (s.object) line += ", a separate print object";
    if (s.hidden) line += ", hidden (not built)";
    if (s.locked) line += ", locked by the user";
    if (s.bounds) {
        line += ", " + format_bounds_text(*s.bounds);
        if (s.bounds->copies >= 2) line += fmt::format(" ({} copies)", s.bounds->copies);
    }
    return line;
}

std::optional<std::string> selection_note(const recipe::Recipe& recipe,
                                          const std::vector<Selected>& records,
                                          std::uint64_t more) {
    // Without records the note is dropped whole, even when `more` is above zero.
    if (records.empty()) return std::nullopt;
    const auto palette = recipe::effective_palette(recipe);
    std::string note =
        "[Selected in the editor: \"this\", \"it\" and \"the selected part(s)\" mean these "
        "features (get_model lists them as `selection`):\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) note += "\n";
        note += selected_part_line(records[i], palette);
    }
    if (more > 0) note += fmt::format("\n- and {} more", more);
    return note + "]";
}

std::optional<std::string> user_edit_note(const std::vector<std::string>& labels) {
    const std::size_t n = labels.size();
    if (n == 0) return std::nullopt;
    // Start of the window on the latest labels: with 15 labels it is 3, so indexes 3 to 14 are
    // listed and the note says "15 changes, the latest 12 listed".
    const std::size_t first = n > EDIT_LABEL_LIMIT ? n - EDIT_LABEL_LIMIT : 0;
    std::string listed;
    for (std::size_t i = first; i < n; ++i) {
        // A view, so the stored label stays untouched. Its full stops go because labels are joined
        // by commas and the note sets its own stop after the list.
        std::string_view label = labels[i];
        while (!label.empty() && label.back() == '.') label.remove_suffix(1);
        if (i > first) listed += ", ";
        listed += label;
    }
    const std::string count =
        n > EDIT_LABEL_LIMIT
            ? fmt::format(" ({} changes, the latest {} listed)", n, EDIT_LABEL_LIMIT)
            : std::string();
    return fmt::format(
        "[Since your last reply the user changed the model directly{}: {}. Call get_model for "
        "the current state.]",
        count, listed);
}

}  // namespace quillmere::agent
