// A revision's photo, `photo.png` in its folder: the page's PNG bytes exactly as sent. While it
// exists it stands in for the rendered thumbnail.png wherever the revision's picture is shown
// and in exports. Nothing in project.json names it; storing or removing it saves project.json
// again unchanged, which moves the project up the project list.
//
// Every call here expects the project store's lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "records/replies.hpp"

namespace quillmere::photo {

inline constexpr std::string_view no_model_sentence = "This project has no model yet.";

// Stores `png` as the revision's photo.png (atomically), or removes it when `png` is none (a
// photo that is not there counts as removed), then saves project.json unchanged and answers
// the project's summary (`updated` 0 when project.json's time cannot be read). Storing a photo
// also forgets the project's last commit, so that no quick commit after it coalesces the
// photographed revision away with its folder.
// Fails with `load_history`'s sentence, "That revision no longer exists." for a revision the
// project does not list, the id check's sentence, `save_file_atomically`'s sentence (project.json
// is then not touched), the system's error text when removing fails, or the sentence of saving
// project.json (the photo stays as written).
std::expected<records::ProjectSummary, std::string> set_revision_photo(
    projects::ProjectStore& store, std::string_view project_id, std::string_view revision_id,
    std::optional<std::span<const std::uint8_t>> png);

// The revision's photo.png, read with the cap of 4,000,000 bytes; none on any failure (bad id,
// no photo, too large, unreadable). Used by the export of a revision.
std::optional<std::vector<std::uint8_t>> read_photo(const projects::ProjectStore& store,
                                                    std::string_view project_id,
                                                    std::string_view revision_id);

// The current revision and its picture: photo.png, else thumbnail.png, else none; each read
// with the cap of 4,000,000 bytes, and a failed read counts as absent.
struct CurrentPicture {
    std::string revision_id;
    std::optional<std::vector<std::uint8_t>> picture;
};

// Fails with `load_history`'s sentence, "This project has no model yet." at cursor 0, or the id
// check's sentence. Used by the page's read of a project's picture.
std::expected<CurrentPicture, std::string> read_current_picture(const projects::ProjectStore& store,
                                                                std::string_view project_id);

}  // namespace quillmere::photo
