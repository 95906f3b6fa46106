/*
 * Reads and writes the small JSON files kept directly in the data folder: the settings and the
 * update check's record. Reads go through a size-capped reader and then a parser, and saves turn
 * the record into text first and then write it atomically. Failures come back as sentences, not
 * exceptions. The settings have one extra step, since a settings file that was refused is moved
 * aside before a new one takes its place.
 */
#include "projects/app_files.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace quillmere::projects {

namespace {

fs::path settings_path(const fs::path& data_dir) {
    return data_dir / std::string(records::settings_file_name);
}

}  // namespace

records::SettingsFileRead read_settings_file(const fs::path& data_dir, const FileLayer& files) {
    const fs::path path = settings_path(data_dir);
    std::error_code error;
    // A failed check is not taken for a missing file: with an error set, control goes on to the
    // read, which reports the trouble.
    if (!fs::exists(path, error) && !error) return std::nullopt;
    auto bytes = read_file_limited(path, json_file_cap, files);
    // The reader's cap sentence speaks of models; the warning says what limit this file passed.
    if (!bytes && bytes.error() == over_cap_sentence)
        return std::unexpected(std::string(settings_too_large_reason));
    return bytes;
}

std::expected<records::Settings, std::string> read_settings(const fs::path& data_dir,
                                                            const FileLayer& files) {
    auto bytes = read_file_limited(settings_path(data_dir), json_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    return records::Settings::from_json(*bytes);
}

std::expected<void, std::string> save_settings(const fs::path& data_dir,
                                               const records::Settings& settings,
                                               bool& set_aside_refused, const FileLayer& files) {
    // Made before anything on disk is touched, so settings that can't be written as JSON leave the
    // refused file where it is.
    auto text = records::Settings::to_json(settings);
    if (!text) return std::unexpected(text.error());
    const fs::path path = settings_path(data_dir);
    if (set_aside_refused) {
        const fs::path aside = data_dir / std::string(records::refused_settings_file_name);
        // ENOENT means there is nothing left to set aside, so the save goes on.
        if (auto moved = rename_with_retry(path, aside, files); !moved && moved.error() != ENOENT) {
            return std::unexpected(fmt::format("Couldn't save \u201c{}\u201d: {}",
                                               records::settings_file_name,
                                               system_message(moved.error())));
        }
        // Cleared only after the move: a failed rename is tried again at the next save, and a
        // later save doesn't move good settings over the copy set aside.
        set_aside_refused = false;
    }
    return save_file_atomically(path, *text, files);
}

std::expected<records::Checked, std::string> read_update_check(const fs::path& data_dir,
                                                               const FileLayer& files) {
    auto bytes = read_file_limited(data_dir / "updates.json", json_file_cap, files);
    if (!bytes) return std::unexpected(bytes.error());
    return records::Checked::from_json(*bytes);
}

std::expected<void, std::string> write_update_check(const fs::path& data_dir,
                                                    const records::Checked& checked,
                                                    const FileLayer& files) {
    return save_file_atomically(data_dir / "updates.json", checked.to_json(), files);
}

}  // namespace quillmere::projects
