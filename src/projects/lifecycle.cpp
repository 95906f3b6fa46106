/*
 * Creates, duplicates, renames and deletes design folders, and finds what interrupted work left in
 * them. New designs are assembled under a hidden name and shown by a single rename; deleting goes
 * the other way, renaming the folder to a hidden name before its files are removed. Renaming a
 * design keeps its folder and records the new name as a further revision. Changes need a
 * ChangePermit, and a design that the store's slot holds can be neither renamed nor deleted.
 * leftover_saving_files and leftover_folders only report paths, leaving removal to the caller.
 */
#include "projects/lifecycle.hpp"

#include <cerrno>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "projects/listing.hpp"
#include "projects/revisions.hpp"
#include "recipe/validate.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

namespace {

// With no slot taken the answer is false, so renaming and deleting go ahead.
bool slot_holds(const ProjectStore& store, std::string_view project_id) {
    const auto slot = store.slot();
    return slot && slot->project_id == project_id;
}

// The number after a name's last space when it reads as "Box 5" numbering does: digits with
// at most one leading plus sign, within 32 bits.
std::optional<std::uint64_t> trailing_number(std::string_view tail) {
    // Only one plus sign is taken off, so "++5" still has a sign among its digits and answers
    // none, as do "" and "+". 4294967295 is the largest number accepted; 4294967296 answers none.
    const std::string_view digits = tail.starts_with('+') ? tail.substr(1) : tail;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    auto value = tl::text::parse_u64(tail);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return value;
}

std::string without_trailing_space(std::string text) {
    const std::string_view trimmed = tl::text::trim(text);
    return std::string(trimmed);
}

[[nodiscard]] std::expected<void, std::string> make_folder(const fs::path& folder,
                                                           const FileLayer& files) {
    // Makes one level only: the parent must exist, and a folder already there is an error, not a
    // success.
    if (files.mkdir(folder.c_str(), 0755) != 0) return std::unexpected(system_message(errno));
    return {};
}

// Copies the files of the source's `assets` folder (not its sub-folders or links) into
// `destination`, each read with the model cap and written atomically.
[[nodiscard]] std::expected<void, std::string> copy_asset_files(const fs::path& source,
                                                                const fs::path& destination,
                                                                const FileLayer& files) {
    std::error_code error;
    // symlink_status doesn't follow links, so an `assets` that is missing, or is a link, counts as
    // nothing to copy and the call succeeds without making `destination`.
    if (!fs::is_directory(fs::symlink_status(source, error))) return {};
    if (auto made = make_folder(destination, files); !made) return made;
    auto entries = list_folder(source);
    if (!entries) return std::unexpected(entries.error());
    for (const fs::directory_entry& entry : *entries) {
        if (!fs::is_regular_file(entry.symlink_status(error))) continue;
        // The first file that can't be read or saved ends the copy with its error. What was copied
        // by then stays in `destination`; the caller removes the whole hidden folder.
        auto bytes = read_file_limited(entry.path(), model_file_cap, files);
        if (!bytes) return std::unexpected(bytes.error());
        if (auto saved = save_file_atomically(destination / entry.path().filename(), *bytes, files);
            !saved) {
            return saved;
        }
    }
    return {};
}

// Renames a design folder assembled under a hidden name into place and syncs the root; a
// failure removes it again, so the design is either whole and listed or not there at all.
[[nodiscard]] std::expected<void, std::string> place_assembled(ProjectStore& store, const fs::path& hidden,
                                                               const Project& project) {
    const FileLayer& files = *store.files;
    const fs::path target = store.project_folder(project.id);
    // On failure the hidden folder is already removed here, so callers return the error without
    // cleaning up again. The removal's own result is dropped in favour of the error that caused
    // it.
    if (auto moved = rename_with_retry(hidden, target, files); !moved) {
        (void)remove_tree(hidden, files);
        return std::unexpected(system_message(moved.error()));
    }
    // The design's new name is an entry of the root folder, so the root is what must reach the
    // disk for the rename to last through a crash.
    if (auto synced = sync_folder(store.root, files); !synced) {
        (void)remove_tree(target, files);
        return std::unexpected(synced.error());
    }
    return {};
}

Project new_project_record(std::string name) {
    Project project{};
    project.id = new_identifier();
    project.sessionId = new_identifier();
    project.name = std::move(name);
    return project;
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------

std::expected<std::string, std::string> clean_project_name(std::string_view text) {
    // White space is collapsed before counting, so the limit applies to the name as it will be
    // stored. The length is in Unicode scalars, not bytes: "é" as one scalar counts 1 though it
    // takes two bytes.
    std::string name = collapse_white_space(text);
    const std::size_t length = tl::text::count_scalars(name);
    if (length == 0 || length > max_name_chars) return std::unexpected(std::string(name_length_sentence));
    // Control characters and text-direction controls would show a name other than the one kept
    // (or none) in lists, file names and dialogs; white space among them is already one space.
    if (tl::text::holds_hidden_character(name)) return std::unexpected(std::string(name_characters_sentence));
    return name;
}

// Names are compared by this key, so "Box" and "box" count as the same name when a free one is
// sought. It is for comparing only; the name kept has the user's own capitals.
std::string name_key(std::string_view name) {
    return tl::text::lower_case(name);
}

std::expected<std::string, std::string> unique_project_name(const ProjectStore& store,
                                                            std::string_view wanted,
                                                            std::optional<std::string_view> excepted_id) {
    // Answers the cleaned name when it is free, else the first free numbered one. With "Box"
    // taken, "Box" becomes "Box 2", or "Box 3" if "Box 2" is taken too. The result reserves
    // nothing: another design could take the name before it is saved.
    auto name = clean_project_name(wanted);
    if (!name) return name;
    auto listed = list_projects_in_store(store);
    if (!listed) return std::unexpected(listed.error());
    std::unordered_set<std::string> taken;
    for (const records::ProjectSummary& summary : *listed) {
        // The excepted design doesn't compete with itself, so it can keep the name it has.
        if (excepted_id && summary.id == *excepted_id) continue;
        taken.insert(name_key(tl::text::trim(summary.name)));
    }
    if (!taken.contains(name_key(*name))) return name;

    std::string base = *name;
    std::uint64_t number = 2;
    if (const std::size_t space = name->rfind(' '); space != std::string::npos) {
        const std::string_view before = tl::text::trim(std::string_view(*name).substr(0, space));
        const auto value = trailing_number(std::string_view(*name).substr(space + 1));
        // Counts on from an existing number only when the name before it is taken as well. With
        // "Box" and "Box 5" taken, "Box 5" leads to "Box 6"; with only "Box 5" taken, the 5 is
        // seen as part of the name and the result is "Box 5 2". Numbers outside 2 to 999, such as
        // a year, are treated as part of the name too.
        if (value && *value >= 2 && *value <= 999 && taken.contains(name_key(before))) {
            base = std::string(before);
            number = *value + 1;
        }
    }
    // Ends because `taken` is finite while the number in the candidate keeps growing.
    for (;; ++number) {
        const std::string suffix = fmt::format(" {}", number);
        // The base is cut to leave room for the suffix, whose bytes equal its characters as it is
        // all ASCII: " 12" takes 3 from the limit. A cut that lands just after a space would give
        // two spaces before the number, hence the trim.
        std::string candidate =
            without_trailing_space(first_scalars(base, max_name_chars - suffix.size())) + suffix;
        if (!taken.contains(name_key(candidate))) return candidate;
    }
}

// ---- creating --------------------------------------------------------------------------------

static std::expected<Project, std::string> create_project_folder_steps(ProjectStore& store, const ChangePermit&,
                                                          std::string_view name) {
    // Unlike renaming, this refuses no name: invalid UTF-8 is replaced, a blank name becomes
    // `untitled_name` and a long one is cut. `trimmed` is a view into `text`, which must therefore
    // outlive it.
    const std::string text = tl::text::from_utf8_lossy(name);
    const std::string_view trimmed = tl::text::trim(text);
    Project project = new_project_record(trimmed.empty() ? std::string(untitled_name)
                                                         : first_scalars(trimmed, max_name_chars));
    // The identifier becomes a folder name, so even a newly made one is checked before a path is
    // built from it.
    if (auto ok = validate_id(project.id); !ok) return std::unexpected(ok.error());
    const FileLayer& files = *store.files;
    auto hidden = make_building_folder(store.root, files);
    if (!hidden) return std::unexpected(hidden.error());
    // Assembled under the hidden name, so a crash never leaves a half-made design folder.
    auto assemble = [&]() -> std::expected<void, std::string> {
        // `revisions` is made first and project.json written last, so a folder that has its
        // project.json is complete.
        if (auto made = make_folder(*hidden / "revisions", files); !made) return made;
        return save_file_atomically(*hidden / "project.json", records::write_project_json(project), files);
    };
    if (auto assembled = assemble(); !assembled) {
        (void)remove_tree(*hidden, files);
        return std::unexpected(assembled.error());
    }
    if (auto placed = place_assembled(store, *hidden, project); !placed) return std::unexpected(placed.error());
    keep_written(store, project);
    return project;
}

std::expected<Project, std::string> create_project_folder(ProjectStore& store, const ChangePermit& permit, std::string_view name) {
    auto done = create_project_folder_steps(store, permit, name);
    // Whatever step failed, its message passes through saving_failure once, here, so the steps
    // return plain messages.
    if (!done) return std::unexpected(saving_failure(std::move(done.error()), "\u201cproject.json\u201d"));
    return done;
}

// ---- duplicating -----------------------------------------------------------------------------

static std::expected<Project, std::string> duplicate_project_folder_steps(ProjectStore& store, const ChangePermit&,
                                                             std::string_view project_id) {
    auto source = load_history(store, project_id);
    if (!source) return std::unexpected(source.error());
    // The source is itself in the list, so its own name is taken: a copy of "Box" is called "Box
    // 2" if that is free.
    auto name = unique_project_name(store, source->name);
    if (!name) return std::unexpected(name.error());
    Project copy = new_project_record(*name);
    if (auto ok = validate_id(copy.id); !ok) return std::unexpected(ok.error());

    const FileLayer& files = *store.files;
    auto hidden = make_building_folder(store.root, files);
    if (!hidden) return std::unexpected(hidden.error());
    // Everything is assembled under the hidden name; one rename shows it.
    auto assemble = [&]() -> std::expected<void, std::string> {
        if (auto made = make_folder(*hidden / "revisions", files); !made) return made;
        if (auto copied = copy_asset_files(store.project_folder(project_id) / "assets", *hidden / "assets", files);
            !copied) {
            return copied;
        }
        // Only the revision the cursor stands on is copied, so the duplicate starts with one
        // revision and nothing to undo to. A source without a current revision gives a copy with
        // none, and the cursor and epoch are left as they were made.
        if (auto current = current_revision(*source)) {
            auto revision = copy_revision_into(store, project_id, *current, *hidden / "revisions", copy.name);
            if (!revision) return std::unexpected(revision.error());
            // `revisions` and `history` run in parallel, one history item for each revision, so
            // both are extended together. The cursor counts the revisions up to and including the
            // current one, hence 1.
            copy.revisions.push_back(*revision);
            copy.history.push_back(new_revision_info(RevisionSource::Editor,
                                                     fmt::format("Copy of \"{}\"", source->name)));
            copy.cursor = 1;
            copy.epoch = 1;
        }
        // The atomic write syncs the hidden folder, and with it the entries made above.
        return save_file_atomically(*hidden / "project.json", records::write_project_json(copy), files);
    };
    if (auto assembled = assemble(); !assembled) {
        (void)remove_tree(*hidden, files);
        return std::unexpected(assembled.error());
    }
    if (auto placed = place_assembled(store, *hidden, copy); !placed) return std::unexpected(placed.error());
    return copy;
}

std::expected<Project, std::string> duplicate_project_folder(ProjectStore& store, const ChangePermit& permit, std::string_view project_id) {
    auto done = duplicate_project_folder_steps(store, permit, project_id);
    if (!done) return std::unexpected(saving_failure(std::move(done.error()), "\u201cproject.json\u201d"));
    return done;
}

// ---- renaming --------------------------------------------------------------------------------

static std::expected<Project, std::string> rename_project_in_store_steps(ProjectStore& store, const ChangePermit&,
                                                            std::string_view project_id,
                                                            std::string_view new_name) {
    // The checks that need no file come first. Another design having the same name is no obstacle
    // here; a caller wanting a free name asks unique_project_name beforehand.
    auto name = clean_project_name(new_name);
    if (!name) return std::unexpected(name.error());
    if (slot_holds(store, project_id)) return std::unexpected(std::string(rename_while_editing_sentence));
    auto loaded = load_history(store, project_id);
    if (!loaded) return std::unexpected(loaded.error());
    Project project = std::move(*loaded);
    // An unchanged name writes nothing and adds no revision. The comparison is exact, so changing
    // "box" to "Box" is a real rename.
    if (*name == project.name) return project;

    // The current revision is copied under the new name instead of being edited, so undo can
    // return to the one before it. A project with no revision just changes its name.
    if (auto current = current_revision(project)) {
        auto revision = copy_revision(store, project.id, *current, project.id, *name);
        if (!revision) return std::unexpected(revision.error());
        // Revisions beyond the cursor, those that could be redone, are dropped as with any new
        // edit. With 5 revisions and the cursor at 3, the lists shrink to 3, the renamed copy
        // becomes the 4th and the cursor moves to 4.
        project.revisions.resize(project.cursor);
        project.history.resize(project.cursor);
        project.revisions.push_back(*revision);
        project.history.push_back(
            new_revision_info(RevisionSource::Editor, fmt::format("Rename the model to \"{}\"", *name)));
        project.cursor = project.revisions.size();
        store.last_commit.reset();
    }
    project.name = std::move(*name);
    project.epoch += 1;
    // Pruning waits for a successful save: if project.json can't be written, no old model is
    // removed.
    if (auto saved = save_project(store, project); !saved) return std::unexpected(saved.error());
    prune_old_models(store, project);
    return project;
}

std::expected<Project, std::string> rename_project_in_store(ProjectStore& store, const ChangePermit& permit, std::string_view project_id, std::string_view new_name) {
    auto done = rename_project_in_store_steps(store, permit, project_id, new_name);
    if (!done) return std::unexpected(saving_failure(std::move(done.error()), "\u201cproject.json\u201d"));
    return done;
}

// ---- deleting --------------------------------------------------------------------------------

namespace {

// A design folder that creating it left unfinished: no project.json, and nothing in it but an
// empty `revisions` folder and temporary files. Anything else may be worth keeping.
bool half_made(const fs::path& folder) {
    // An entirely empty folder counts as half made too. Whatever can't be listed or recognised
    // answers false, because a true answer makes leftover_folders report the whole folder.
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    if (fs::exists(fs::symlink_status(folder / "project.json", error))) return false;
    auto entries = list_folder(folder);
    if (!entries) return false;
    for (const fs::directory_entry& entry : *entries) {
        const std::string name = entry.path().filename().string();
        const auto status = entry.symlink_status(error);
        // The error test matters: a `revisions` folder that can't be read must not pass for an
        // empty one.
        if (name == "revisions" && fs::is_directory(status) && fs::is_empty(entry.path(), error) && !error) continue;
        if (is_saving_name(name) && fs::is_regular_file(status)) continue;
        return false;
    }
    return true;
}

}  // namespace

std::vector<fs::path> leftover_saving_files(const fs::path& data_dir, fs::file_time_type written_before) {
    std::vector<fs::path> found;
    // Walks the tree with a list of folders still to visit, not recursion. Links are neither
    // folders nor regular files under symlink_status, so the walk can't leave `data_dir` or run in
    // a circle. Folders and files that can't be read are passed over.
    std::vector<fs::path> folders{data_dir};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        auto entries = list_folder(folder);
        if (!entries) continue;
        for (const fs::directory_entry& entry : *entries) {
            std::error_code error;
            const auto status = entry.symlink_status(error);
            if (error) continue;
            if (fs::is_directory(status)) {
                folders.push_back(entry.path());
            } else if (fs::is_regular_file(status) && is_saving_name(entry.path().filename().string())) {
                const auto written = entry.last_write_time(error);
                // Strictly older: a file written at `written_before` or later is left out, which
                // keeps saves made since that moment off the list.
                if (!error && written < written_before) found.push_back(entry.path());
            }
        }
    }
    return found;
}

std::vector<fs::path> leftover_folders(const fs::path& root) {
    // `.deleted-` counts only in the root, where delete_project_folder puts such folders;
    // `.building-` counts there and inside a design's `revisions`.
    const auto hidden = [](const fs::directory_entry& entry, bool deleted_too) {
        const std::string name = entry.path().filename().string();
        std::error_code error;
        // A link is never followed; it is no folder of ours.
        if (!entry.is_directory(error) || entry.is_symlink(error)) return false;
        return name.starts_with(".building-") || (deleted_too && name.starts_with(".deleted-"));
    };
    std::vector<fs::path> found;
    auto entries = list_folder(root);
    if (!entries) return found;
    for (const fs::directory_entry& entry : *entries) {
        if (hidden(entry, true)) {
            found.push_back(entry.path());
            continue;
        }
        std::error_code error;
        // Beyond the hidden names, only folders named by a valid identifier are looked into;
        // anything else in the root is left alone.
        if (!validate_id(entry.path().filename().string()) || entry.is_symlink(error)) continue;
        if (half_made(entry.path())) {
            found.push_back(entry.path());
            continue;
        }
        auto revisions = list_folder(entry.path() / "revisions");
        if (!revisions) continue;
        for (const fs::directory_entry& inner : *revisions) {
            if (hidden(inner, false)) found.push_back(inner.path());
        }
    }
    return found;
}

std::expected<void, std::string> delete_project_folder(ProjectStore& store, const ChangePermit&,
                                                       std::string_view project_id) {
    // Loading the history first means a design that is missing or doesn't read is answered with
    // that error and nothing is moved.
    if (slot_holds(store, project_id)) return std::unexpected(std::string(delete_while_editing_sentence));
    if (auto ok = validate_id(project_id); !ok) return std::unexpected(ok.error());
    if (auto loaded = load_history(store, project_id); !loaded) return std::unexpected(loaded.error());
    // One rename takes the design out of the list at once, while removing its files can take many
    // steps. If that is interrupted, the `.deleted-` prefix lets leftover_folders find the rest.
    const fs::path trash = store.root / (".deleted-" + new_identifier());
    if (auto moved = rename_with_retry(store.project_folder(project_id), trash, *store.files); !moved) {
        const std::string message = system_message(moved.error());
        if (is_held_elsewhere(moved.error())) {
            return std::unexpected(fmt::format(
                "Couldn't delete the project: another program has one of its files open ({}).", message));
        }
        return std::unexpected(message);
    }
    // Best effort: should the move be lost in a crash, the project is simply still there.
    (void)sync_folder(store.root, *store.files);
    // A failure here is reported although the design has already left its place.
    if (auto removed = remove_tree(trash, *store.files); !removed) return removed;
    return {};
}

}  // namespace quillmere::projects
