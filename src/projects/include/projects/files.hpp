// The floor under every file the application keeps: capped reads, atomic writes with a bounded
// retry while another program holds the target, identifiers and the paths built from them.
//
// Every call goes through a `FileLayer`, the handful of system calls the store makes. The real
// layer is the default; tests hand in one that fails a chosen call. None of these calls takes a
// lock of its own; the retry sleeps block the calling thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::projects {

namespace fs = std::filesystem;

// ---- the system calls ------------------------------------------------------------------------

// The system calls the store's files go through, with POSIX meanings: -1 and errno on failure.
class FileLayer {
  public:
    virtual ~FileLayer() = default;
    virtual int open(const char* path, int flags, mode_t mode) const;
    virtual ssize_t read(int fd, void* buffer, std::size_t size) const;
    virtual ssize_t write(int fd, const void* buffer, std::size_t size) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int rename(const char* from, const char* to) const;
    // The same, failing with EEXIST instead of replacing a file at `to`.
    virtual int rename_new(const char* from, const char* to) const;
    virtual int unlink(const char* path) const;
    virtual int mkdir(const char* path, mode_t mode) const;
    virtual int rmdir(const char* path) const;
    // The retry's pause; tests record it instead of sleeping.
    virtual void sleep(std::chrono::milliseconds pause) const;
};

// The process's own system calls. Opens never block and set close-on-exec; beneath a folder
// given to `confine_to_folder` every call refuses symbolic links (ELOOP), at any step.
const FileLayer& real_files();

// From now on, every path strictly beneath `folder` that the real layer opens, creates, renames
// or removes is reached from `folder` one name at a time without following a link, so nothing
// outside it is touched through a link inside it. `folder` itself may be a link.
void confine_to_folder(const fs::path& folder);

// The operating system's description of an error number ("No such file or directory"); for
// ELOOP, which beneath a confined folder means a link on the way, `link_in_the_way_message`.
std::string system_message(int error);
inline constexpr std::string_view link_in_the_way_message =
    "A folder on the way is a symbolic link, and Quillmere follows no links inside its data folder";

// `failure` itself, or "Couldn't save {what}: {failure}" when it is one of the system's bare
// messages ("Read-only file system"), so that a write on a full or read-only disk always says
// what was not saved. `what` is written as given: "“Box”", "the revision".
std::string saving_failure(std::string failure, std::string_view what);

// ---- caps ------------------------------------------------------------------------------------

// Every JSON file, and the small files a revision copy carries over.
inline constexpr std::size_t json_file_cap = 8'000'000;
// Model documents: model.bin, mesh.bin and asset model data.
inline constexpr std::size_t model_file_cap = 27'056'780;
// Pictures read for display.
inline constexpr std::size_t picture_file_cap = 4'000'000;

inline constexpr std::string_view over_cap_sentence = "File exceeds the model limit.";
// Why a FIFO, a socket or a device is not read, in the store's sentences and the imports'.
inline constexpr std::string_view not_regular_reason = "it isn't a regular file";

// ---- reading and writing ---------------------------------------------------------------------

// Whether the bytes start with the PNG signature: a stored picture that does not is drawn again.
bool looks_like_png(std::string_view bytes);

// The whole file, never reading more than limit + 1 bytes of it: "File exceeds the model
// limit." past the limit (a file of exactly `limit` bytes is read); a sentence naming the file
// when it is a link or not a regular file (a FIFO, a device); else the system's message.
[[nodiscard]] std::expected<std::string, std::string> read_file_limited(
    const fs::path& path, std::size_t limit, const FileLayer& files = real_files());
// The same, with no bytes instead of a failure when the file does not exist; every other
// failure (a read error, the cap, a link) still fails.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_file_if_present(
    const fs::path& path, std::size_t limit, const FileLayer& files = real_files());

// Writes `bytes` to ".{uuid}.saving" beside the target, syncs it, renames it over the target
// (with `rename_with_retry`) and syncs the folder, so that after a crash the target is either
// the old file or the new one. The folder is not created. Failures: "Invalid save location.",
// "Couldn't save “{name}”: {message}" and "Couldn't save “{name}”: another program has it
// open ({message})."; the target is unchanged and the temporary file removed.
[[nodiscard]] std::expected<void, std::string> save_file_atomically(
    const fs::path& path, std::string_view bytes, const FileLayer& files = real_files());

// ".{uuid}.saving": the temporary name of the store's atomic writes, and whether a name is one.
std::string saving_name();
bool is_saving_name(std::string_view name);

// A file the user chose in a save dialog (an export's or a photo's), written as
// `save_file_atomically` writes, through ".{name}.quillmere-saving-{8 hex digits}" beside it
// (the name cut to 160 bytes). "Choose a destination folder." for a path that is not absolute
// or has no parent folder. A file that goes beside the chosen one (an OBJ's material library)
// is written `ChosenFile::beside`: never over an existing file ("Couldn't save “{name}”: a
// file of that name is already there.").
enum class ChosenFile : bool { replace, beside };
[[nodiscard]] std::expected<void, std::string> save_chosen_file(const fs::path& path,
                                                                std::string_view bytes,
                                                                ChosenFile replace = ChosenFile::replace);
// The temporary name `save_chosen_file` writes through for `path`.
std::string chosen_file_temporary_name(const fs::path& path);

// Renames `from` over `to`, retrying only while another program holds it (EBUSY, ETXTBSY):
// pauses of 10, 20, 40, 80, 160, 300, 300 and 300 ms, nine attempts at most. Any other error
// is answered at once. The failure is the last attempt's error number.
[[nodiscard]] std::expected<void, int> rename_with_retry(const fs::path& from, const fs::path& to,
                                                         const FileLayer& files = real_files());

// Whether an error number means that another program holds the file.
bool is_held_elsewhere(int error);

// Syncs a folder's entries (after a rename into it); the system's message on failure.
[[nodiscard]] std::expected<void, std::string> sync_folder(const fs::path& folder,
                                                           const FileLayer& files = real_files());

// ---- folders ---------------------------------------------------------------------------------

// Creates a folder with its missing parents; an existing folder is fine. The system's message
// of the first step that failed.
[[nodiscard]] std::expected<void, std::string> create_folders(
    const fs::path& folder, const FileLayer& files = real_files());

// Removes a file, or a folder with everything in it, without following links; nothing to do
// when the path does not exist. Walks the tree with an explicit stack, so a deep tree costs no
// recursion. The system's message of the first removal that failed (the walk stops there).
[[nodiscard]] std::expected<void, std::string> remove_tree(const fs::path& path,
                                                           const FileLayer& files = real_files());

// ".building-" and six random letters and digits: the name under which a folder is assembled
// before one rename moves it into place.
std::string building_name();

// Makes a new empty ".building-" folder in `parent`, drawing again while the name is taken.
[[nodiscard]] std::expected<fs::path, std::string> make_building_folder(
    const fs::path& parent, const FileLayer& files = real_files());

// ---- identifiers and paths -------------------------------------------------------------------

inline constexpr std::string_view invalid_id_sentence = "Invalid project or revision ID.";

// A fresh identifier: a version-4 UUID from getrandom in canonical form.
std::string new_identifier();
// The text itself when it is a UUID in canonical form (36 characters, lower-case hex in groups
// 8-4-4-4-12); the version digit is not checked. Else "Invalid project or revision ID.".
[[nodiscard]] std::expected<std::string, std::string> validate_id(std::string_view text);
// root / project / "revisions" / revision, after checking both identifiers.
[[nodiscard]] std::expected<fs::path, std::string> revision_path(const fs::path& root,
                                                                 std::string_view project_id,
                                                                 std::string_view revision_id);
// Removes one file of a revision folder; true when it was removed. Errors are swallowed.
bool remove_revision_file(const fs::path& folder, std::string_view name,
                          const FileLayer& files = real_files());

// The entries of a folder in listing order; entries that cannot be read are skipped. Fails
// with the system's message when the folder cannot be listed.
[[nodiscard]] std::expected<std::vector<fs::directory_entry>, std::string> list_folder(
    const fs::path& folder);

// A file's last modification in whole seconds since 1970 (negative before it), or none.
std::optional<std::int64_t> modified_seconds(const fs::path& path);

}  // namespace quillmere::projects
