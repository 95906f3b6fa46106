// Whole projects: the name rules, and creating, duplicating, renaming and deleting project
// folders.
//
// Every call expects the store lock held for its whole run. The four that change the set of
// designs also take the permit of the application's one `change_lock` (the single-holder
// asynchronous lock that the settings commands share): holding it across the blocking job is
// the caller's part, and the parameter only makes a call without it fail to compile. Nothing
// here takes a lock or starts a thread; a duplicate copies files and a delete may sleep about
// 1.2 s in `rename_with_retry`, all with the store lock held.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "projects/store.hpp"
#include "tl-runtime/wait.hpp"

namespace quillmere::projects {

// The permit of the application's `change_lock`.
using ChangePermit = tl::runtime::Semaphore::Permit;

inline constexpr std::size_t max_name_chars = 90;
inline constexpr std::string_view untitled_name = "Untitled model";
inline constexpr std::string_view name_length_sentence = "A name needs 1 to 90 characters.";
inline constexpr std::string_view name_characters_sentence =
    "A name can't hold control characters or text-direction marks; type it again without them.";
inline constexpr std::string_view rename_while_editing_sentence =
    "Wait for the current change to finish before renaming this design.";
inline constexpr std::string_view delete_while_editing_sentence =
    "Wait for the current edit to finish, or cancel it, before deleting this project.";

// ---- names ---------------------------------------------------------------------------------

// White space runs collapsed to one space and the ends trimmed; "A name needs 1 to 90
// characters." when nothing or more than 90 characters are left.
[[nodiscard]] std::expected<std::string, std::string> clean_project_name(std::string_view text);

// Two names clash when their full lower-case forms are equal.
std::string name_key(std::string_view name);

// The cleaned name, or when another project's name (trimmed) clashes with it, the first free
// "{base} {n}": a taken "Box 5" continues from 6 when "Box" is taken too, otherwise numbering
// starts at 2 after the whole name; the base is cut so that the result keeps within 90
// characters. Lists the store (reads every project.json).
[[nodiscard]] std::expected<std::string, std::string> unique_project_name(
    const ProjectStore& store, std::string_view wanted,
    std::optional<std::string_view> excepted_id = std::nullopt);

// ---- creating, duplicating, renaming, deleting ---------------------------------------------

// A new project without revisions: folder, empty `revisions`, project.json. The name is
// trimmed and cut to 90 characters ("Untitled model" when blank); it is not made unique. The
// folder is assembled under a hidden ".building-" name and renamed into place, so it appears
// whole or not at all; a failure removes it again (best effort).
[[nodiscard]] std::expected<Project, std::string> create_project_folder(ProjectStore& store,
                                                                        const ChangePermit&,
                                                                        std::string_view name);

// A copy under a unique name: the assets' files and the current revision (retitled, labelled
// 'Copy of "…"'), cursor and epoch 1; without a current revision, no revisions. The copy is
// assembled in a hidden ".building-" folder of the root and renamed into place, so it appears
// whole or not at all; any failure removes the hidden folder and leaves the source unchanged.
[[nodiscard]] std::expected<Project, std::string> duplicate_project_folder(
    ProjectStore& store, const ChangePermit&, std::string_view project_id);

// Renames through a new revision copied from the current one (the redo branch is dropped)
// and raises the epoch; without a current revision only the name and epoch change. The same
// name byte for byte changes nothing; other letter case is a rename. Refused while an edit of
// this project holds the slot. Names are not checked for clashes.
[[nodiscard]] std::expected<Project, std::string> rename_project_in_store(
    ProjectStore& store, const ChangePermit&, std::string_view project_id,
    std::string_view new_name);

// Moves the project folder to ".deleted-{new id}" (retrying while it is held elsewhere), then
// removes that folder. Refused while an edit of this project holds the slot, and for a folder
// whose project.json does not load. After the move the project is out of the list even when
// the removal fails.
[[nodiscard]] std::expected<void, std::string> delete_project_folder(ProjectStore& store,
                                                                     const ChangePermit&,
                                                                     std::string_view project_id);

// ---- what a crash leaves ---------------------------------------------------------------------

// The folders a crash can leave in the store at `root`: ".building-" folders of the root and
// of each design's `revisions` (never referenced by any project.json), ".deleted-" folders of
// the root (designs whose deletion was cut short) and design folders that creating left
// unfinished (no project.json, nothing but an empty `revisions` folder and ".{uuid}.saving"
// files: a folder holding anything else is kept). Removing them under the store's lock is
// always safe: every operation that makes one finishes with it before it lets go.
std::vector<fs::path> leftover_folders(const fs::path& root);

// The ".{uuid}.saving" files beneath the data folder (links are not followed) last written
// before `written_before`: what a write cut short by a crash left. A write of this process
// began after it started, so its temporary file is never among them.
std::vector<fs::path> leftover_saving_files(const fs::path& data_dir, fs::file_time_type written_before);

}  // namespace quillmere::projects
