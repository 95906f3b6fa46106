/*
 * Keeps a note on disk for each temporary file being written, so that one left behind by a killed
 * process can be found and deleted later. A TemporaryNote saves the temporary's path in the notes
 * folder when built and unlinks that note when destroyed, so a note that outlives its process
 * marks an interrupted save. note_chosen_temporaries_in must set the folder first, or the
 * constructor writes nothing. remove_orphaned_temporaries takes each note it finds as left over,
 * so it belongs before new saves start writing notes to that folder.
 */
#include "projects/temporaries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "projects/files.hpp"

namespace quillmere::projects {

namespace {

constexpr std::string_view note_extension = ".note";
constexpr std::string_view temporary_marker = ".quillmere-saving-";
// A note holds one path; anything longer is no note of ours.
constexpr std::size_t note_cap = 8'192;

std::mutex notes_lock;
std::optional<fs::path> notes_folder;

// Copies the path under the lock, so callers do their file work without holding it.
std::optional<fs::path> chosen_notes_folder() {
    std::lock_guard hold(notes_lock);
    return notes_folder;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool is_chosen_temporary_name(std::string_view name) {
    const std::size_t at = name.rfind(temporary_marker);
    // At least one character must stand between the leading dot and the marker:
    // ".a.quillmere-saving-0123abcd" passes with at = 2.
    if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
    const std::string_view digits = name.substr(at + temporary_marker.size());
    return digits.size() == 8 && std::ranges::all_of(digits, is_hex_digit);
}

TemporaryNote::TemporaryNote(const fs::path& temporary) {
    auto folder = chosen_notes_folder();
    if (!folder) return;
    fs::path note = *folder / (new_identifier() + std::string(note_extension));
    if (save_file_atomically(note, temporary.string())) note_ = std::move(note);
}

TemporaryNote::~TemporaryNote() {
    if (note_) real_files().unlink(note_->c_str());
}

void note_chosen_temporaries_in(const fs::path& folder) {
    // Without the folder no note can be written; exports go on unnoted.
    (void)create_folders(folder);
    std::lock_guard hold(notes_lock);
    notes_folder = folder;
}

std::size_t remove_orphaned_temporaries(const fs::path& folder) {
    auto entries = list_folder(folder);
    if (!entries) return 0;
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : *entries) {
        const fs::path note = entry.path();
        const std::string name = note.filename().string();
        if (name.size() <= note_extension.size() || !name.ends_with(note_extension) ||
            !validate_id(std::string_view(name).substr(0, name.size() - note_extension.size())))
            continue;
        auto bytes = read_file_limited(note, note_cap);
        if (bytes && !bytes->empty() && bytes->find('\0') == std::string::npos) {
            const fs::path temporary(*bytes);
            struct stat info {};
            if (temporary.is_absolute() && temporary.lexically_normal() == temporary &&
                is_chosen_temporary_name(temporary.filename().string()) &&
                ::lstat(temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::unlink(temporary.c_str()) == 0)
                ++removed;
        }
        // The note goes even if its temporary was refused or already gone, so it isn't tried
        // again.
        real_files().unlink(note.c_str());
    }
    return removed;
}

}  // namespace quillmere::projects
