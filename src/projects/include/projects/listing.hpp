// The project list: every folder of the root that loads as a project, newest first.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "projects/store.hpp"
#include "records/replies.hpp"

namespace quillmere::projects {

// Loads every folder's project.json (folders that do not load, links and transient names are
// skipped) and sorts by the file's modification time at full precision, newest first, stably.
// Fails only when the root cannot be listed. Reads one project.json per design.
[[nodiscard]] std::expected<std::vector<records::ProjectSummary>, std::string>
list_projects_in_store(const ProjectStore& store);

// One project's entry; the system's message when project.json cannot be stat'ed.
[[nodiscard]] std::expected<records::ProjectSummary, std::string> project_summary(
    const ProjectStore& store, const Project& project);

// The list's entry of a design whose project.json was modified `nanoseconds` after 1970.
records::ProjectSummary listed_summary(std::string id, std::string name, __int128 nanoseconds);

}  // namespace quillmere::projects
