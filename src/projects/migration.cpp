/*
 * Brings an earlier data folder's projects and settings into the current one, once, before the
 * program uses it. migrate_legacy_data picks the two folders, takes the instance lock, copies, and
 * writes a marker file last; a later start that finds the marker does nothing. Each project is
 * copied under a temporary name, synced and then renamed, so a half-copied one never stands under
 * its real name. Failures are gathered in a MigrationReport and don't stop the other copies. The
 * old folder is only read.
 */
#include "projects/migration.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

namespace {

namespace platform = tl::platform;

// What the marker file records.
struct MigrationReport {
    std::string from;
    std::uint64_t projects = 0;
    bool settings = false;
    bool storage = false;  // the web-view storage, never carried over
    // Set when copying was passed over because the new folder already had projects; holds the
    // reason.
    std::optional<std::string> skipped;
    std::vector<std::string> errors;
    // Not written to the marker: it only decides which notice the user gets. Failed settings don't
    // set it.
    bool project_failed = false;

    tl::json::Value to_value() const {
        tl::json::Object members;
        members.push_back({"from", from});
        members.push_back({"projects", projects});
        members.push_back({"settings", settings});
        members.push_back({"storage", storage});
        // `skipped` and `errors` appear only when there is something to say, so a run without
        // trouble leaves neither in the marker.
        if (skipped) members.push_back({"skipped", *skipped});
        if (!errors.empty()) {
            tl::json::Array lines(errors.begin(), errors.end());
            members.push_back({"errors", std::move(lines)});
        }
        return members;
    }
};

struct Folders {
    fs::path old_data;
    fs::path data;
};

std::optional<std::string> set_and_not_empty(const platform::Environment& env, std::string_view name) {
    auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// The folders of this run, or none when the migration has nothing to look at.
std::optional<Folders> choose_folders(std::string_view identifier, const platform::Environment& env) {
    // The result nests two answers: an outer error for an unusable variable, and an inner none
    // when no override is set.
    auto override = data_dir_override(env);
    if (!override) return std::nullopt;  // the start-up reports it
    // With an overridden data folder the old one must be named explicitly too. The usual place is
    // not tried, so a run on a separate folder doesn't pull in the user's real data.
    if (*override) {
        auto legacy = set_and_not_empty(env, "QUILLMERE_LEGACY_DATA_DIR");
        if (!legacy) return std::nullopt;
        return Folders{fs::path(*legacy), **override};
    }
    auto appdata = set_and_not_empty(env, "APPDATA");
    auto local = set_and_not_empty(env, "LOCALAPPDATA");
    if (!appdata || !local) return std::nullopt;
    return Folders{fs::path(*appdata) / legacy_folder_name, fs::path(*appdata) / std::string(identifier)};
}

// Whether anything stands under that name (a dangling link too).
bool present(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool holds_project(const fs::path& folder) {
    return is_plain_file(folder / "project.json");
}

std::string display(const fs::path& path) {
    return tl::text::from_utf8_lossy(path.string());
}

std::string item_error(const fs::path& source, std::string_view message) {
    return fmt::format("{}: {}", display(source), message);
}

// The old projects that are folders (not links) holding a project.json; none when the folder
// cannot be listed.
std::vector<fs::path> old_projects(const fs::path& folder) {
    std::vector<fs::path> out;
    auto entries = list_folder(folder);
    if (!entries) return out;
    for (const fs::directory_entry& entry : *entries) {
        std::error_code error;
        // Links are left out here, while has_any_project follows them: a linked project in the new
        // folder is reason enough to skip the migration, but one in the old folder isn't copied.
        if (!fs::is_directory(entry.symlink_status(error))) continue;
        if (holds_project(entry.path())) out.push_back(entry.path());
    }
    return out;
}

bool has_any_project(const fs::path& folder) {
    auto entries = list_folder(folder);
    if (!entries) return false;
    for (const fs::directory_entry& entry : *entries) {
        if (holds_project(entry.path())) return true;
    }
    return false;
}

void copy_projects(const Folders& folders, const FileLayer& files, MigrationReport& report) {
    const fs::path projects = folders.data / "projects";
    for (const fs::path& source : old_projects(folders.old_data / "projects")) {
        const fs::path destination = projects / source.filename();
        // A project already there is never overwritten, and counts neither as copied nor as
        // failed.
        if (present(destination)) continue;
        auto copied = create_folders(projects, files);
        if (copied) copied = copy_into_place(source, destination, files);
        if (copied) {
            report.projects += 1;
        } else {
            report.errors.push_back(item_error(source, copied.error()));
            report.project_failed = true;
        }
    }
}

// The settings file is read with its cap and written atomically, like every settings write.
void copy_settings(const Folders& folders, const FileLayer& files, MigrationReport& report) {
    // Either file in the new folder blocks both, so settings already in use are not mixed with old
    // ones. From the old folder just one is taken, settings.json before tools.json.
    if (present(folders.data / "settings.json") || present(folders.data / "tools.json")) return;
    std::optional<fs::path> source;
    for (const char* name : {"settings.json", "tools.json"}) {
        if (is_plain_file(folders.old_data / name)) {
            source = folders.old_data / name;
            break;
        }
    }
    if (!source) return;
    auto bytes = read_file_limited(*source, json_file_cap, files);
    std::expected<void, std::string> copied =
        bytes ? save_file_atomically(folders.data / source->filename(), *bytes, files)
              : std::unexpected(bytes.error());
    if (copied) {
        report.settings = true;
    } else {
        report.errors.push_back(item_error(*source, copied.error()));
    }
}

[[nodiscard]] std::expected<void, std::string> copy_file(const fs::path& source,
                                                         const fs::path& destination,
                                                         const FileLayer& files) {
    const int in = files.open(source.c_str(), O_RDONLY, 0);
    if (in < 0) return std::unexpected(system_message(errno));
    // O_EXCL refuses a file that exists, so the copy can't overwrite anything or write through a
    // link left under that name.
    const int out = files.open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        // Saved first, since closing `in` may change errno.
        const int error = errno;
        files.close(in);
        return std::unexpected(system_message(error));
    }
    auto fail = [&](int error) -> std::expected<void, std::string> {
        files.close(in);
        files.close(out);
        return std::unexpected(system_message(error));
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = files.read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno);
        if (got == 0) break;
        // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
        // sends the remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = files.write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno and would repeat for ever, so it is reported as an
            // I/O error.
            if (put <= 0) return fail(put == 0 ? EIO : errno);
            done += put;
        }
    }
    if (files.fsync(out) != 0) return fail(errno);
    files.close(in);
    // Closing can report a late write error, so it is checked. `fail` can't be used any more, as
    // it would close `in` a second time.
    if (files.close(out) != 0) return std::unexpected(system_message(errno));
    return {};
}

}  // namespace

WarningSink stderr_warnings() {
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    return [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
}

std::expected<std::optional<fs::path>, std::string> data_dir_override(const platform::Environment& env) {
    // The first variable that is set decides, even when its value is bad: an empty or relative
    // QUILLMERE_DATA_DIR is an error and the second is not consulted.
    for (std::string_view name : {"QUILLMERE_DATA_DIR", "TINKERLOOM_DATA_DIR"}) {
        auto value = env(name);
        if (!value) continue;
        fs::path folder(*value);
        if (!folder.is_absolute()) return std::unexpected(fmt::format("{} must be an absolute path.", name));
        return folder;
    }
    return std::optional<fs::path>();
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& destination,
                                                    const FileLayer& files) {
    // `destination` itself may exist, but nothing in it may share a name with an item being
    // copied: mkdir and copy_file both refuse what is already there. On failure the partial copy
    // stays, for the caller to remove.
    if (auto made = create_folders(destination, files); !made) return made;
    // Folders still to copy; each destination folder exists before it is pushed, so its entry is
    // covered by its parent's sync.
    std::vector<std::pair<fs::path, fs::path>> pending{{source, destination}};
    while (!pending.empty()) {
        auto [from, to] = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator it(from, error);
        if (error) return std::unexpected(system_message(error.value()));
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) return std::unexpected(system_message(error.value()));
            const fs::path name = it->path().filename();
            const auto status = it->symlink_status(error);
            if (error) return std::unexpected(system_message(error.value()));
            if (fs::is_directory(status)) {
                if (files.mkdir((to / name).c_str(), 0755) != 0) return std::unexpected(system_message(errno));
                pending.emplace_back(it->path(), to / name);
            } else if (fs::is_regular_file(status) && name != "LOCK") {
                if (auto copied = copy_file(it->path(), to / name, files); !copied) return copied;
            }
            // Links and junctions, LOCK files, and pipes, sockets or devices stay behind: a
            // pipe would block the start-up.
        }
        // A failed increment turns the iterator into the end one, so the loop stops as if the
        // folder were finished. Without this check a partly listed folder would pass for a
        // complete copy.
        if (error) return std::unexpected(system_message(error.value()));
        // Comes after the folder's entries are made, so that this one sync covers them all.
        // copy_file syncs only file contents.
        if (auto synced = sync_folder(to, files); !synced) return synced;
    }
    return {};
}

std::expected<void, std::string> copy_into_place(const fs::path& source, const fs::path& destination,
                                                 const FileLayer& files) {
    // A path ending in a slash has no last name, and adding the suffix would put the work folder
    // inside the destination instead of beside it.
    if (!destination.has_filename()) return std::unexpected(std::string("no folder name"));
    // The copy for "projects/ab" is made in "projects/ab.copying". Being in the same folder, it
    // can be moved into place by a rename.
    fs::path work = destination;
    work += ".copying";
    // Left by a run that was cut short. It must go first, because the copy refuses names that
    // already exist.
    if (present(work)) {
        if (auto removed = remove_tree(work, files); !removed) return removed;
    }
    auto copied = copy_dir_recursive(source, work, files);
    if (copied) {
        if (auto moved = rename_with_retry(work, destination, files); !moved) {
            copied = std::unexpected(system_message(moved.error()));
        }
    }
    if (!copied) {
        (void)remove_tree(work, files);
        return copied;
    }
    // A copy whose entry may not survive a crash is taken back, so that what is reported as
    // failed is not there either.
    if (auto synced = sync_folder(destination.parent_path(), files); !synced) {
        (void)remove_tree(destination, files);
        return synced;
    }
    return {};
}

LegacyMigration migrate_legacy_data(std::string_view identifier, const platform::Environment& env,
                                    const FileLayer& files, const WarningSink& warn) {
    LegacyMigration out;
    const auto folders = choose_folders(identifier, env);
    if (!folders) return out;
    const fs::path marker = folders->data / std::string(marker_file_name);
    // Looked at before anything is created, so a start with nothing to bring over makes no folder
    // and takes no lock.
    if (present(marker) || !is_folder(folders->old_data)) return out;
    const auto stopped = [&](std::string_view message) {
        warn(fmt::format("Quillmere: couldn't bring Tinkerloom's data over: {}", message));
    };
    if (auto made = create_folders(folders->data, files); !made) {
        stopped(made.error());
        return out;
    }
    auto lock = platform::InstanceLock::acquire(folders->data / "instance.lock");
    if (!lock) {
        // Another instance holds it and brings the data over itself.
        if (lock.error() != platform::already_open_message) stopped(lock.error());
        return out;
    }
    // The lock goes to the caller with the result, also on the early returns below, so it is not
    // let go between the migration and the rest of the start-up.
    out.held_lock.emplace(folders->data, std::move(*lock));
    // An instance that held the lock a moment ago may have finished the work.
    if (present(marker)) return out;

    MigrationReport report;
    const std::string from = folders->old_data.string();
    report.from = from;
    // One project in the new folder is enough to skip settings as well as projects. The marker is
    // still written, with the reason.
    if (has_any_project(folders->data / "projects")) {
        report.skipped = std::string(already_has_projects);
    } else {
        copy_projects(*folders, files, report);
        copy_settings(*folders, files, report);
    }

    // The marker is JSON text, which can't hold a path that isn't valid UTF-8.
    if (!tl::text::is_utf8(from)) {
        stopped("path contains invalid UTF-8 characters");
        return out;
    }
    // Written even when some copies failed, so those are not tried again at the next start; the
    // marker lists them under `errors`.
    if (auto saved = save_file_atomically(marker, tl::json::write_pretty(report.to_value()), files); !saved) {
        stopped(saved.error());
        return out;
    }
    for (const std::string& error : report.errors) warn(fmt::format("Quillmere: couldn't bring over {}", error));
    // One failed project outweighs any number copied: 3 copied and 1 failed gives the partial
    // notice, 3 and 0 the full one. When only settings came over there is no notice.
    if (report.project_failed) {
        out.notice = std::string(partly_migrated_notice);
    } else if (report.projects >= 1) {
        out.notice = std::string(migrated_notice);
    }
    return out;
}

}  // namespace quillmere::projects
