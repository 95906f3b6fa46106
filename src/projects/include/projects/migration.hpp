// Bringing Tinkerloom's data over at start-up: its projects and its settings file, once per
// data folder, with a marker file that stops every later run and a one-time notice.
//
// The former product's web-view storage is never carried over. On Linux `APPDATA` and
// `LOCALAPPDATA` are normally unset, so without a data-folder override the migration does
// nothing; with `QUILLMERE_DATA_DIR` (or `TINKERLOOM_DATA_DIR`) it reads the old data from
// `QUILLMERE_LEGACY_DATA_DIR`.
//
// Two instances started together must not both copy: once there is something to bring over
// and the data folder exists, the migration tries `instance.lock` there without waiting. When
// another instance holds it, that instance does (or did) the work, and this one skips it;
// otherwise the lock is kept and handed back, for the start-up to keep for the life of the
// process. Runs on the calling thread with blocking file operations only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/data_dir.hpp"
#include "platform/instance_lock.hpp"
#include "projects/files.hpp"

namespace quillmere::projects {

inline constexpr std::string_view marker_file_name = "migrated-from-tinkerloom.json";
inline constexpr std::string_view legacy_folder_name = "studio.tinkerloom.desktop";
inline constexpr std::string_view migrated_notice = "Your Tinkerloom projects were brought over to Quillmere.";
inline constexpr std::string_view partly_migrated_notice =
    "Some of your Tinkerloom projects couldn't be brought over; they are still in Tinkerloom's "
    "data folder.";
inline constexpr std::string_view already_has_projects = "Quillmere already has projects.";

// One line for the error stream, without its line break.
using WarningSink = std::function<void(std::string_view line)>;
// Writes each line and a line break to stderr.
WarningSink stderr_warnings();

struct LegacyMigration {
    // The text for the page's one-time notice.
    std::optional<std::string> notice;
    // The instance lock the migration took and the data folder it belongs to; the start-up
    // keeps it only when that is its own data folder.
    std::optional<std::pair<fs::path, tl::platform::InstanceLock>> held_lock;
};

// QUILLMERE_DATA_DIR, else TINKERLOOM_DATA_DIR: none when neither is set; the first that is
// set decides, and must hold an absolute path ("{name} must be an absolute path.", also for an
// empty value).
[[nodiscard]] std::expected<std::optional<fs::path>, std::string> data_dir_override(
    const tl::platform::Environment& env);

// The whole migration; never fails. Its problems go to `warn` ("Quillmere: couldn't bring
// Tinkerloom's data over: …" when it stops, "Quillmere: couldn't bring over …" for each item
// that failed). The notice says the projects were brought over when at least one was and none
// failed, and that some could not be when any project failed.
LegacyMigration migrate_legacy_data(std::string_view identifier, const tl::platform::Environment& env,
                                    const FileLayer& files = real_files(),
                                    const WarningSink& warn = stderr_warnings());

// Copies a folder tree so that `destination` comes into being whole or not at all: into the
// sibling `destination` + ".copying" (a leftover one is removed first), every file and folder
// synced, then renamed into place. On failure the work folder is removed. "no folder name"
// when the destination has none; otherwise the system's message.
[[nodiscard]] std::expected<void, std::string> copy_into_place(
    const fs::path& source, const fs::path& destination, const FileLayer& files = real_files());

// The plain tree copy under `copy_into_place`: folders by walking (an explicit stack, not
// recursion), regular files byte for byte and synced; links, files named exactly "LOCK" and
// anything that is neither a folder nor a regular file are passed over. The first failure
// ends it.
[[nodiscard]] std::expected<void, std::string> copy_dir_recursive(
    const fs::path& source, const fs::path& destination, const FileLayer& files = real_files());

}  // namespace quillmere::projects
