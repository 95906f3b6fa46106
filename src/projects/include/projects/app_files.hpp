// The application's own record files in the data folder, read with their cap and written
// atomically: settings.json (with the setting aside of a refused one) and updates.json.
#pragma once

#include <expected>
#include <string>

#include "projects/files.hpp"
#include "projects/store.hpp"
#include "records/settings.hpp"

namespace quillmere::projects {

// The reason given for a settings.json past the 8,000,000 bytes it is read with.
inline constexpr std::string_view settings_too_large_reason =
    "it is larger than the 8,000,000 bytes a settings file may hold";

// settings.json as start-up weighs it: none when there is no such file, else its bytes or the
// reason they could not be read.
records::SettingsFileRead read_settings_file(const fs::path& data_dir,
                                             const FileLayer& files = real_files());
// settings.json read and decoded; the reader's or the decoder's sentence.
[[nodiscard]] std::expected<records::Settings, std::string> read_settings(
    const fs::path& data_dir, const FileLayer& files = real_files());

// Writes settings.json. While `set_aside_refused` is true (start-up refused the file on disk)
// the old file is first renamed to settings.json.unreadable, so the user's file is kept;
// the flag is cleared once that is done or there is nothing left to set aside.
[[nodiscard]] std::expected<void, std::string> save_settings(const fs::path& data_dir,
                                                             const records::Settings& settings,
                                                             bool& set_aside_refused,
                                                             const FileLayer& files = real_files());

[[nodiscard]] std::expected<records::Checked, std::string> read_update_check(
    const fs::path& data_dir, const FileLayer& files = real_files());
[[nodiscard]] std::expected<void, std::string> write_update_check(
    const fs::path& data_dir, const records::Checked& checked,
    const FileLayer& files = real_files());

}  // namespace quillmere::projects
