// The temporaries that exports write beside the user's chosen files, noted in the data folder
// while they are in progress so that those a killed run left behind can be removed at the next
// start. Nothing in the user's folders is ever removed but a file a note names exactly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::projects {

namespace fs = std::filesystem;

// One note: a file "{uuid}.note" in the notes folder holding the temporary's absolute path,
// nothing else. Written atomically before the temporary is created, removed once it is gone.
class TemporaryNote {
  public:
    // Notes `temporary` when a notes folder was chosen with `note_chosen_temporaries_in`; an
    // empty note otherwise, or when the note can't be written (the export goes on: only the
    // clean-up after a kill is lost).
    explicit TemporaryNote(const fs::path& temporary);
    ~TemporaryNote();
    TemporaryNote(const TemporaryNote&) = delete;
    TemporaryNote& operator=(const TemporaryNote&) = delete;

  private:
    std::optional<fs::path> note_;
};

// From now on every chosen file's temporary is noted in `folder` (created when missing). The
// start-up calls it once, with the instance lock held.
void note_chosen_temporaries_in(const fs::path& folder);

// Removes each temporary that a note in `folder` names and the note itself: only an absolute
// path whose name has the form ".{name}.quillmere-saving-{8 hex digits}" and that is a regular
// file, not a link. Call before any export of this run starts. Answers how many were removed.
std::size_t remove_orphaned_temporaries(const fs::path& folder);

// Whether a file name has the form of a chosen file's temporary.
bool is_chosen_temporary_name(std::string_view name);

}  // namespace quillmere::projects
