#include "projects/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/random.hpp"
#include "projects/temporaries.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

// ---- confinement -----------------------------------------------------------------------------

namespace {

// A design folder may come from another computer, a sync tool or an archive, so a symbolic link
// inside the data folder is outside input: following one would let it read, write or delete
// files elsewhere. Paths beneath a confined folder are therefore resolved from that folder's
// descriptor one name at a time, refusing links; the folder itself may be a link (the user
// chose where it lives).
std::mutex confined_lock;
std::vector<fs::path> confined_folders;

fs::path absolute_normal(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    return absolute.lexically_normal();
}

// The confined folder holding `path` strictly beneath it, and the path relative to it.
std::optional<std::pair<fs::path, fs::path>> confinement_of(const fs::path& path) {
    const fs::path normal = absolute_normal(path);
    std::lock_guard hold(confined_lock);
    for (const fs::path& folder : confined_folders) {
        auto [at_folder, at_path] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
        // A trailing separator leaves an empty last name in the folder's path.
        if (at_folder != folder.end() && !(std::next(at_folder) == folder.end() && at_folder->empty())) {
            continue;
        }
        fs::path relative;
        for (; at_path != normal.end(); ++at_path) relative /= *at_path;
        if (relative.empty() || !relative.has_filename()) continue;
        return std::pair{folder, relative};
    }
    return std::nullopt;
}

int open_folder_beneath(int root, const fs::path& relative) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // Kernels before 5.6: one name at a time, each a real folder.
    int at = ::dup(root);
    for (const fs::path& name : relative) {
        if (at < 0) break;
        if (name == "..") {
            ::close(at);
            errno = EXDEV;
            return -1;
        }
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(at);
        errno = error;
        at = next;
    }
    return at;
}

// A path as the *at calls take it: beneath a confined folder, a descriptor of its parent folder
// reached without links and its last name; elsewhere the path itself.
class At {
  public:
    explicit At(const char* path) : path_(path) {
        auto confined = confinement_of(path);
        if (!confined) return;
        const auto& [folder, relative] = *confined;
        const int root = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            failed_ = true;
            return;
        }
        const fs::path parent = relative.parent_path();
        dir_ = parent.empty() ? ::dup(root) : open_folder_beneath(root, parent);
        const int error = errno;
        ::close(root);
        errno = error;
        failed_ = dir_ < 0;
        name_ = relative.filename().string();
    }
    ~At() {
        if (dir_ >= 0) ::close(dir_);
    }
    At(const At&) = delete;
    At& operator=(const At&) = delete;

    // False, with errno set, when the parent folder could not be reached.
    bool ok() const { return !failed_; }
    bool confined() const { return dir_ >= 0; }
    int dir() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }
    const char* name() const { return dir_ >= 0 ? name_.c_str() : path_; }

  private:
    const char* path_;
    int dir_ = -1;
    bool failed_ = false;
    std::string name_;
};

}  // namespace

void confine_to_folder(const fs::path& folder) {
    fs::path normal = absolute_normal(folder);
    std::lock_guard hold(confined_lock);
    if (std::ranges::find(confined_folders, normal) == confined_folders.end()) {
        confined_folders.push_back(std::move(normal));
    }
}

// ---- the real layer --------------------------------------------------------------------------

int FileLayer::open(const char* path, int flags, mode_t mode) const {
    // Never block: a FIFO or device in a chosen place opens at once and is refused by type.
    flags |= O_CLOEXEC | O_NONBLOCK;
    const At at(path);
    if (!at.ok()) return -1;
    if (at.confined()) flags |= O_NOFOLLOW;
    return ::openat(at.dir(), at.name(), flags, mode);
}
ssize_t FileLayer::read(int fd, void* buffer, std::size_t size) const {
    return ::read(fd, buffer, size);
}
ssize_t FileLayer::write(int fd, const void* buffer, std::size_t size) const {
    return ::write(fd, buffer, size);
}
int FileLayer::fsync(int fd) const {
    return ::fsync(fd);
}
int FileLayer::close(int fd) const {
    return ::close(fd);
}
int FileLayer::rename(const char* from, const char* to) const {
    const At source(from);
    if (!source.ok()) return -1;
    const At target(to);
    if (!target.ok()) return -1;
    return ::renameat(source.dir(), source.name(), target.dir(), target.name());
}
int FileLayer::rename_new(const char* from, const char* to) const {
    const At source(from);
    if (!source.ok()) return -1;
    const At target(to);
    if (!target.ok()) return -1;
    if (::renameat2(source.dir(), source.name(), target.dir(), target.name(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A file system without the flag: a hard link refuses a taken name just as well.
    if (::linkat(source.dir(), source.name(), target.dir(), target.name(), 0) != 0) return -1;
    ::unlinkat(source.dir(), source.name(), 0);
    return 0;
}
int FileLayer::unlink(const char* path) const {
    const At at(path);
    return at.ok() ? ::unlinkat(at.dir(), at.name(), 0) : -1;
}
int FileLayer::mkdir(const char* path, mode_t mode) const {
    const At at(path);
    return at.ok() ? ::mkdirat(at.dir(), at.name(), mode) : -1;
}
int FileLayer::rmdir(const char* path) const {
    const At at(path);
    return at.ok() ? ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) : -1;
}
void FileLayer::sleep(std::chrono::milliseconds pause) const {
    std::this_thread::sleep_for(pause);
}

const FileLayer& real_files() {
    static const FileLayer layer;
    return layer;
}

std::string system_message(int error) {
    // "Too many levels of symbolic links" would send the reader looking for a loop.
    if (error == ELOOP) return std::string(link_in_the_way_message);
    return std::system_category().message(error);
}

std::string saving_failure(std::string failure, std::string_view what) {
    static const std::vector<std::string> bare = [] {
        std::vector<std::string> all;
        // The system's own texts; the sentence for a link on the way already says what is wrong.
        for (int error = 1; error < 256; ++error) all.push_back(std::system_category().message(error));
        return all;
    }();
    if (std::ranges::find(bare, failure) == bare.end()) return failure;
    return fmt::format("Couldn't save {}: {}", what, failure);
}

// ---- reading ---------------------------------------------------------------------------------

bool looks_like_png(std::string_view bytes) {
    return bytes.starts_with("\x89PNG\r\n\x1a\n");
}

namespace {

std::string display_name(const fs::path& path) {
    const std::string name = path.has_filename() ? path.filename().string() : path.string();
    return "\u201c" + tl::text::from_utf8_lossy(name) + "\u201d";
}

// The capped read behind both public readers; `absent` (if given) is set instead of failing when
// the file does not exist.
std::expected<std::string, std::string> read_capped(const fs::path& path, std::size_t limit,
                                                    const FileLayer& files, bool* absent) {
    const int fd = files.open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        if (absent != nullptr && errno == ENOENT) {
            *absent = true;
            return std::string();
        }
        // A socket refuses to open (ENXIO); it is named as the special file it is.
        if (errno == ENXIO) {
            return std::unexpected(fmt::format("Couldn't read {}: {}.", display_name(path), not_regular_reason));
        }
        if (errno == ELOOP || errno == EXDEV) {
            return std::unexpected(fmt::format(
                "Couldn't read {}: it or a folder above it is a symbolic link.", display_name(path)));
        }
        return std::unexpected(system_message(errno));
    }
    // The type is the opened descriptor's: a check of the path before the open could be
    // answered by another file than the one read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        files.close(fd);
        return std::unexpected(fmt::format("Couldn't read {}: {}.", display_name(path), not_regular_reason));
    }
    std::string bytes;
    // The size is only a hint for the buffer: the file may grow while it is read, and the read
    // stops at limit + 1 bytes whatever it claims.
    if (info.st_size > 0) {
        bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1);
    }
    const std::size_t wanted = limit + 1;
    char chunk[1 << 16];
    while (bytes.size() < wanted) {
        const std::size_t ask = std::min(sizeof chunk, wanted - bytes.size());
        const ssize_t got = files.read(fd, chunk, ask);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            files.close(fd);
            return std::unexpected(system_message(error));
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    files.close(fd);
    if (bytes.size() > limit) return std::unexpected(std::string(over_cap_sentence));
    return bytes;
}

}  // namespace

std::expected<std::string, std::string> read_file_limited(const fs::path& path, std::size_t limit,
                                                          const FileLayer& files) {
    return read_capped(path, limit, files, nullptr);
}

std::expected<std::optional<std::string>, std::string> read_file_if_present(const fs::path& path,
                                                                            std::size_t limit,
                                                                            const FileLayer& files) {
    bool absent = false;
    auto bytes = read_capped(path, limit, files, &absent);
    if (!bytes) return std::unexpected(bytes.error());
    if (absent) return std::nullopt;
    return std::move(*bytes);
}

// ---- writing ---------------------------------------------------------------------------------

bool is_held_elsewhere(int error) {
    return error == EBUSY || error == ETXTBSY;
}

std::expected<void, int> rename_with_retry(const fs::path& from, const fs::path& to,
                                           const FileLayer& files) {
    using std::chrono::milliseconds;
    milliseconds delay{10};
    milliseconds slept{0};
    for (;;) {
        if (files.rename(from.c_str(), to.c_str()) == 0) return {};
        const int error = errno;
        if (!is_held_elsewhere(error)) return std::unexpected(error);
        if (slept >= milliseconds{1200}) return std::unexpected(error);
        files.sleep(delay);
        slept += delay;
        delay = std::min(2 * delay, milliseconds{300});
    }
}

std::expected<void, std::string> sync_folder(const fs::path& folder, const FileLayer& files) {
    const int fd = files.open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return std::unexpected(system_message(errno));
    const int synced = files.fsync(fd);
    const int error = errno;
    files.close(fd);
    if (synced != 0) return std::unexpected(system_message(error));
    return {};
}

std::expected<void, std::string> create_folders(const fs::path& folder, const FileLayer& files) {
    // Walk up to the first folder that exists, then make the missing ones downwards.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code error;
        const auto status = fs::status(at, error);
        if (fs::is_directory(status)) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (files.mkdir(it->c_str(), 0755) == 0) continue;
        const int error = errno;
        std::error_code ignored;
        if (error == EEXIST && fs::is_directory(*it, ignored)) continue;
        return std::unexpected(system_message(error));
    }
    return {};
}

std::expected<void, std::string> remove_tree(const fs::path& path, const FileLayer& files) {
    // Each folder is visited twice: first to push its entries, then, once they are gone, to
    // remove it.
    struct Visit {
        fs::path path;
        bool emptied;
    };
    std::vector<Visit> stack{{path, false}};
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        const auto status = fs::symlink_status(visit.path, error);
        if (error) {
            if (error == std::errc::no_such_file_or_directory) continue;
            return std::unexpected(system_message(error.value()));
        }
        if (!fs::is_directory(status)) {
            if (files.unlink(visit.path.c_str()) != 0 && errno != ENOENT) {
                return std::unexpected(system_message(errno));
            }
            continue;
        }
        if (visit.emptied) {
            if (files.rmdir(visit.path.c_str()) != 0 && errno != ENOENT) {
                return std::unexpected(system_message(errno));
            }
            continue;
        }
        stack.push_back({visit.path, true});
        fs::directory_iterator it(visit.path, error);
        if (error) return std::unexpected(system_message(error.value()));
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) return std::unexpected(system_message(error.value()));
            stack.push_back({it->path(), false});
        }
        if (error) return std::unexpected(system_message(error.value()));
    }
    return {};
}

std::string building_name() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".building-";
    while (name.size() < 16) {
        std::array<std::byte, 16> bytes;
        tl::platform::random_bytes(bytes);
        for (std::byte b : bytes) {
            const auto v = static_cast<unsigned>(b);
            // 248 = 4 × 62: values above it would favour the first letters.
            if (v < 248 && name.size() < 16) name.push_back(alphabet[v % alphabet.size()]);
        }
    }
    return name;
}

std::expected<fs::path, std::string> make_building_folder(const fs::path& parent,
                                                          const FileLayer& files) {
    for (;;) {
        const fs::path folder = parent / building_name();
        if (files.mkdir(folder.c_str(), 0755) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(system_message(errno));
    }
}

namespace {

// Creates the file new, writes everything and syncs it; the error text on failure.
[[nodiscard]] std::expected<void, std::string> write_new_file(const fs::path& path,
                                                              std::string_view bytes,
                                                              const FileLayer& files) {
    const int fd = files.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return std::unexpected(system_message(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = files.write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const std::string message =
                put == 0 ? std::string("failed to write whole buffer") : system_message(errno);
            files.close(fd);
            return std::unexpected(message);
        }
        done += static_cast<std::size_t>(put);
    }
    if (files.fsync(fd) != 0) {
        const int error = errno;
        files.close(fd);
        return std::unexpected(system_message(error));
    }
    if (files.close(fd) != 0) return std::unexpected(system_message(errno));
    return {};
}

}  // namespace

namespace {

// Writes `bytes` to `temporary`, then moves it to `path` (over an existing file only when
// `replace`), syncing both; the temporary file is removed on every failure.
[[nodiscard]] std::expected<void, std::string> save_through(const fs::path& path, const fs::path& temporary,
                                              std::string_view bytes, bool replace,
                                              const FileLayer& files) {
    const std::string name = display_name(path);
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    if (auto written = write_new_file(temporary, bytes, files); !written) {
        files.unlink(temporary.c_str());
        return std::unexpected(fmt::format("Couldn't save {}: {}", name, written.error()));
    }
    if (!replace) {
        if (files.rename_new(temporary.c_str(), path.c_str()) != 0) {
            const int error = errno;
            files.unlink(temporary.c_str());
            if (error == EEXIST)
                return std::unexpected(fmt::format("Couldn't save {}: a file of that name is already there.", name));
            return std::unexpected(fmt::format("Couldn't save {}: {}", name, system_message(error)));
        }
    } else if (auto moved = rename_with_retry(temporary, path, files); !moved) {
        files.unlink(temporary.c_str());
        const std::string message = system_message(moved.error());
        if (is_held_elsewhere(moved.error())) {
            return std::unexpected(
                fmt::format("Couldn't save {}: another program has it open ({}).", name, message));
        }
        return std::unexpected(fmt::format("Couldn't save {}: {}", name, message));
    }
    // The new file is in place; only the folder's entry may still be in memory. A failure
    // here is reported, since a crash could still bring back the old file.
    if (auto synced = sync_folder(folder, files); !synced) {
        return std::unexpected(fmt::format("Couldn't save {}: {}", name, synced.error()));
    }
    return {};
}

bool invalid_location(const fs::path& path) {
    return path.empty() || path == path.root_path() || !path.has_filename();
}

}  // namespace

std::string chosen_file_temporary_name(const fs::path& path) {
    // The name it becomes (cut to keep the whole name within 255 bytes) and who writes it, so
    // a file left by a killed export says what it is.
    const std::string target = path.filename().string();
    std::size_t keep = std::min<std::size_t>(target.size(), 160);
    while (keep > 0 && keep < target.size() && (static_cast<unsigned char>(target[keep]) & 0xC0u) == 0x80u) --keep;
    return fmt::format(".{}.quillmere-saving-{}", target.substr(0, keep), new_identifier().substr(0, 8));
}

std::expected<void, std::string> save_chosen_file(const fs::path& path, std::string_view bytes,
                                                  ChosenFile replace) {
    // A relative answer would be written wherever the program happens to run.
    if (!path.is_absolute() || path.parent_path().empty() || invalid_location(path))
        return std::unexpected(std::string("Choose a destination folder."));
    const fs::path temporary = path.parent_path() / chosen_file_temporary_name(path);
    // Outlives the temporary on every path out of the write; a kill leaves it for the next start.
    TemporaryNote note(temporary);
    return save_through(path, temporary, bytes, replace == ChosenFile::replace, real_files());
}

std::expected<void, std::string> save_file_atomically(const fs::path& path,
                                                      std::string_view bytes,
                                                      const FileLayer& files) {
    if (invalid_location(path)) return std::unexpected(std::string("Invalid save location."));
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    return save_through(path, folder / saving_name(), bytes, true, files);
}

std::string saving_name() {
    return "." + new_identifier() + ".saving";
}

bool is_saving_name(std::string_view name) {
    return name.size() == 1 + 36 + 7 && name.starts_with('.') && name.ends_with(".saving") &&
           validate_id(name.substr(1, 36)).has_value();
}

// ---- identifiers -----------------------------------------------------------------------------

std::string new_identifier() {
    return tl::platform::new_uuid_v4();
}

std::expected<std::string, std::string> validate_id(std::string_view text) {
    bool ok = text.size() == 36;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            ok = c == '-';
        } else {
            ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }
    }
    if (!ok) return std::unexpected(std::string(invalid_id_sentence));
    return std::string(text);
}

std::expected<fs::path, std::string> revision_path(const fs::path& root, std::string_view project_id,
                                                   std::string_view revision_id) {
    if (auto ok = validate_id(project_id); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_id(revision_id); !ok) return std::unexpected(ok.error());
    return root / std::string(project_id) / "revisions" / std::string(revision_id);
}

bool remove_revision_file(const fs::path& folder, std::string_view name, const FileLayer& files) {
    return files.unlink((folder / std::string(name)).c_str()) == 0;
}

std::expected<std::vector<fs::directory_entry>, std::string> list_folder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::unexpected(system_message(error.value()));
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(*it);
    }
    return entries;
}

std::optional<std::int64_t> modified_seconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

}  // namespace quillmere::projects
