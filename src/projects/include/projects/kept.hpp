// The open designs' project documents and current recipes kept in memory, so that a preview
// (sent every 50 ms while a dimension is dragged) reads neither project.json (up to 8 MB with
// the conversation) nor recipe.json again. A kept document is answered while its file still
// has the stamp it was read or written with (one stat, no read); `save_project` keeps what it
// wrote. Call with the store lock held, like everything in this folder.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "projects/store.hpp"

namespace quillmere::projects {

// The design's document as load_history reads it (its checks, sentences and repairs), from
// memory unless project.json changed since.
[[nodiscard]] std::expected<std::shared_ptr<const Project>, std::string> kept_history(
    const ProjectStore& store, std::string_view id);

// The document's current recipe as current_recipe reads it, from memory unless the revision
// moved or its recipe.json changed since.
[[nodiscard]] std::expected<std::shared_ptr<const recipe::Recipe>, std::string> kept_current_recipe(
    const ProjectStore& store, const Project& project);

// Keeps `project` as just written to its project.json.
void keep_written(const ProjectStore& store, const Project& project);
// Keeps `recipe` as just written to the recipe.json of the design's `revision`, so that the
// view after a commit neither reads nor checks again the recipe the commit's build checked.
void keep_written_recipe(const ProjectStore& store, std::string_view id, std::string_view revision,
                         const recipe::Recipe& recipe);

// Drops what is kept of the design (deleted, or closed).
void forget_kept(const ProjectStore& store, std::string_view id);

// The stamp of a file, none when it cannot be stat'ed.
std::optional<FileStamp> file_stamp(const fs::path& path);

// How many times project.json has been read in this process; for tests.
std::uint64_t project_json_reads();

}  // namespace quillmere::projects
