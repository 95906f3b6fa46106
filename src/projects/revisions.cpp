/*
 * Writes revisions to disk, prunes the models of old ones and copies a revision to another place.
 * A commit fills a building folder, renames it into `revisions`, and only then saves the project
 * document that names it, so a failure before that save leaves the stored document naming the
 * revisions it had. Clean-up of a replaced folder and of old models comes after the save. A copy
 * takes the same build-and-move path but saves no document; it returns the new id for its caller
 * to use. The store's last_commit links one commit to the next, so that quick repeated edits can
 * share one history step.
 */
#include "projects/revisions.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "projects/document.hpp"
#include "projects/kept.hpp"
#include "projects/opening.hpp"
#include "tl-base/json.hpp"
#include "tl-base/text.hpp"

namespace quillmere::projects {

namespace {

// A project's first revision may find no `revisions` folder yet; a new one is synced into the
// project folder like any other entry.
[[nodiscard]] std::expected<void, std::string> ensure_revisions_folder(const fs::path& revisions,
                                                                       const FileLayer& files) {
    // Creating first and accepting EEXIST avoids a gap between a check and the creation. Only a
    // folder made by this call needs its parent synced.
    if (files.mkdir(revisions.c_str(), 0755) == 0) return sync_folder(revisions.parent_path(), files);
    if (errno != EEXIST) return std::unexpected(system_message(errno));
    return {};
}

// Removes a folder that must not stay, ignoring a failure: it is hidden or unreferenced.
// The real layer, not the store's: a cleanup does not depend on the call that just failed.
void discard_tree(const fs::path& folder) {
    (void)remove_tree(folder);
}

std::string revision_move_failure(int error) {
    const std::string message = system_message(error);
    if (is_held_elsewhere(error)) {
        return fmt::format("Couldn't save the revision: another program has it open ({}).", message);
    }
    return fmt::format("Couldn't save the revision: {}", message);
}

// Moves the assembled folder into place and syncs `revisions`, so that the folder's entry is
// on disk before any project.json names it. On failure nothing is left of the folder.
[[nodiscard]] std::expected<void, std::string> move_into_place(const fs::path& building,
                                                               const fs::path& target,
                                                               const FileLayer& files) {
    if (auto moved = rename_with_retry(building, target, files); !moved) {
        discard_tree(building);
        return std::unexpected(revision_move_failure(moved.error()));
    }
    if (auto synced = sync_folder(target.parent_path(), files); !synced) {
        // The rename has already happened, so the folder to remove is now the target; the building
        // name no longer exists.
        discard_tree(target);
        return std::unexpected(fmt::format("Couldn't save the revision: {}", synced.error()));
    }
    return {};
}

// Copies the text, so that the caller may pass a temporary string.
std::vector<std::uint8_t> to_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Decides whether this commit replaces the previous one instead of adding a step. Both must carry
// the same key and project, and the previous commit's revision must still be the newest and the
// current one.
bool coalesces(const ProjectStore& store, const CommitRequest& request, const Project& project) {
    if (!request.coalescing_key || !store.last_commit) return false;
    const LastCommit& last = *store.last_commit;
    if (last.project_id != project.id || last.key != *request.coalescing_key) return false;
    // The lower bound keeps back() off an empty list. A cursor short of the end means later
    // revisions are about to be dropped, and such a commit gets its own step.
    if (project.cursor < 1 || project.cursor != project.revisions.size()) return false;
    if (project.revisions.back() != last.revision_id) return false;
    // The gap runs from the last commit to the start of this edit, so a slow build does not count
    // against it. An edit that started before that commit counts as zero.
    const auto gap = request.ticket.started() > last.committed
                         ? request.ticket.started() - last.committed
                         : MonotonicClock::duration::zero();
    // Whole seconds are compared after rounding down: a gap of 2.9 seconds becomes 2 and
    // coalesces, while 3.0 seconds does not.
    return std::chrono::floor<std::chrono::seconds>(gap) < std::chrono::seconds(3);
}

}  // namespace

// Removes the model files of all but the newest kept_models revisions. With 12 revisions and 10
// kept, indexes 0 and 1 are pruned. Recipes stay, so a pruned model can be built again.
void prune_old_models(const ProjectStore& store, const Project& project) {
    const std::size_t count = project.revisions.size();
    // Also keeps the unsigned subtraction below from wrapping around when there are fewer
    // revisions than the limit.
    if (count <= store.kept_models) return;
    const auto current = current_revision(project);
    for (std::size_t i = 0; i < count - store.kept_models; ++i) {
        const std::string& revision = project.revisions[i];
        // The cursor may stand on an old revision, whose model is still the one to display.
        if (current && revision == *current) continue;
        auto folder = revision_path(store.root, project.id, revision);
        if (!folder) continue;
        remove_revision_file(*folder, "model.bin", *store.files);
        // Both names must go, since load_model_beneath falls back to mesh.bin when model.bin is
        // absent.
        remove_revision_file(*folder, "mesh.bin", *store.files);
    }
}


// Writes each file on its own thread and returns once all started threads have ended. The caller
// keeps the folder and must discard it on an error, because some files may already be written.
std::expected<void, std::string> spawn_revision_writers(const fs::path& folder,
                                                        const std::vector<RevisionFile>& files,
                                                        const FileLayer& layer) {
    std::vector<std::optional<std::expected<void, std::string>>> results(files.size());
    // Threads write to separate elements without a lock. This needs char, because neighbouring
    // elements of a vector of bool can share a byte.
    std::vector<char> abnormal(files.size(), 0);
    bool started_all = true;
    {
        std::vector<std::jthread> writers;
        writers.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                // The index is captured by value because the loop changes it. The rest is captured
                // by reference, which holds because the threads are joined before those objects go
                // away.
                writers.emplace_back([&, i] {
                    // An exception leaving a thread's function would end the whole program, so it
                    // is turned into a mark that is read after the join.
                    try {
                        results[i] = save_file_atomically(folder / files[i].name, files[i].text(), layer);
                    } catch (...) {
                        abnormal[i] = 1;
                    }
                });
            } catch (const std::system_error&) {
                // No further threads are tried, but those already running still finish before the
                // function returns.
                started_all = false;
                break;
            }
        }
    }  // every writer is joined here
    if (!started_all) return std::unexpected(std::string(writer_failed_sentence));
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (abnormal[i] || !results[i]) return std::unexpected(std::string(writer_failed_sentence));
    }
    // When several files fail, the first in list order is reported, whichever failed first in
    // time.
    for (const auto& result : results) {
        if (!*result) return std::unexpected(result->error());
    }
    return {};
}

static std::expected<Project, std::string> commit_revision_steps(ProjectStore& store, CommitRequest request) {
    const EditTicket& ticket = request.ticket;
    auto loaded = load_history(store, ticket.project_id());
    if (!loaded) return std::unexpected(loaded.error());
    Project project = std::move(*loaded);

    const auto slot = store.slot();
    // The project may have changed while the edit ran. The slot must still belong to this ticket,
    // the edit must not be cancelled, and the epoch and base revision must be those it started
    // from. This is checked before anything is written.
    if (!slot || slot->edit_id != ticket.edit_id() || ticket.cancel().is_cancelled() ||
        ticket.epoch() != project.epoch || ticket.base_revision() != current_revision(project)) {
        return std::unexpected(std::string(superseded_sentence));
    }
    // Must be decided before the lists are cut below, since it compares the cursor with their full
    // length.
    const bool coalescing = coalesces(store, request, project);

    const std::string revision_id = new_identifier();
    auto target = revision_path(store.root, project.id, revision_id);
    if (!target) return std::unexpected(target.error());

    // The new document first, so that one that would not fit is refused before any folder.
    // The design is named by its title as the lists show it: a title may hold characters that
    // do not show (from a file or a peer), which a design's name never holds.
    if (std::string shown = collapse_white_space(
            tl::text::replace_hidden_characters(request.build.recipe.title, " "));
        !shown.empty()) {
        project.name = std::move(shown);
    }
    // Revisions past the cursor leave the document. With 5 revisions and the cursor at 3, the last
    // two go and the new one becomes the fourth, with the cursor at 4. Both lists are cut and
    // extended together so that their indexes keep matching.
    project.revisions.resize(project.cursor);
    project.history.resize(project.cursor);
    std::optional<std::string> replaced;
    if (coalescing) {
        // Taking the last entry off before the new one is added keeps the length: 4 revisions stay
        // 4, and the cursor stays at 4.
        replaced = project.revisions.back();
        project.revisions.pop_back();
        project.history.pop_back();
    }
    project.revisions.push_back(revision_id);
    project.history.push_back(std::move(request.info));
    project.cursor = project.revisions.size();
    project.epoch += 1;
    for (const LineInput& line : request.lines) append_line(project, line);
    // The cost goes to whichever message is last once the request's lines are appended, so this
    // must follow that loop. With no messages at all it is not recorded.
    if (request.cost && !project.messages.empty()) project.messages.back().cost = request.cost;
    if (auto fits = check_document_fits(project); !fits) return std::unexpected(fits.error());

    const fs::path revisions = target->parent_path();
    if (auto made = ensure_revisions_folder(revisions, *store.files); !made) {
        return std::unexpected(made.error());
    }
    // The building folder lies inside `revisions` itself, so moving it into place is a rename
    // between neighbours and not a copy.
    auto building = make_building_folder(revisions, *store.files);
    if (!building) return std::unexpected(building.error());

    std::vector<RevisionFile> files;
    files.push_back({"recipe.json", to_bytes(tl::json::write(request.build.recipe.serialize()))});
    files.push_back({"build.json", to_bytes(records::serialize_report(request.build.report))});
    auto model = request.build.model.encode();
    if (!model) {
        discard_tree(*building);
        return std::unexpected(model.error());
    }
    files.push_back({"model.bin", std::move(*model)});

    if (auto written = spawn_revision_writers(*building, files, *store.files); !written) {
        discard_tree(*building);
        return std::unexpected(written.error());
    }
    // Frees the encoded model, which nothing needs after the write.
    files.clear();
    if (auto moved = move_into_place(*building, *target, *store.files); !moved) {
        return std::unexpected(moved.error());
    }

    // From here on the stored document names the new revision. The folder had to be in place and
    // synced first, or the document could name one that is not there.
    if (auto saved = save_project(store, project); !saved) return std::unexpected(saved.error());
    keep_written_recipe(store, project.id, revision_id, request.build.recipe);

    // The replaced folder goes only now, when the saved document no longer names it; removing it
    // earlier would break the old document if the save failed.
    if (replaced) {
        if (auto folder = revision_path(store.root, project.id, *replaced)) discard_tree(*folder);
    }
    if (request.coalescing_key) {
        // The time is taken after the save, so the three-second window opens when the commit is
        // done. A commit without a key clears the record, and a later keyed one cannot join across
        // it.
        store.last_commit = LastCommit{project.id, revision_id, *request.coalescing_key, store.now()};
    } else {
        store.last_commit.reset();
    }
    prune_old_models(store, project);
    return project;
}

// Passes every failure of the steps through saving_failure, so that the steps can return their
// plain errors.
std::expected<Project, std::string> commit_revision(ProjectStore& store, CommitRequest request) {
    auto done = commit_revision_steps(store, std::move(request));
    if (!done) return std::unexpected(saving_failure(std::move(done.error()), "the revision"));
    return done;
}

std::expected<std::string, std::string> copy_revision(ProjectStore& store,
                                                      std::string_view source_project_id,
                                                      std::string_view source_revision_id,
                                                      std::string_view destination_project_id,
                                                      std::string_view new_title) {
    // The id is about to become part of a path, and copy_revision_into receives only the finished
    // path, so it has to be checked here.
    if (auto ok = validate_id(destination_project_id); !ok) return std::unexpected(ok.error());
    return copy_revision_into(store, source_project_id, source_revision_id,
                              store.project_folder(destination_project_id) / "revisions", new_title);
}

// Leaves the source untouched and gives the copy a new id and title. No project document names the
// result yet; that is up to the caller.
std::expected<std::string, std::string> copy_revision_into(const ProjectStore& store,
                                                           std::string_view source_project_id,
                                                           std::string_view source_revision_id,
                                                           const fs::path& revisions,
                                                           std::string_view new_title) {
    auto source = revision_path(store.root, source_project_id, source_revision_id);
    if (!source) return std::unexpected(source.error());
    auto recipe = load_recipe(store, source_project_id, source_revision_id);
    if (!recipe) return std::unexpected(recipe.error());
    const std::string old_title = recipe->title;
    recipe->title = std::string(new_title);

    std::vector<RevisionFile> files;
    files.push_back({"recipe.json", to_bytes(tl::json::write(recipe->serialize()))});
    // The model is derived from the recipe: one that cannot be carried over is left behind
    // and built again when the copy is opened, as a pruned revision's is.
    if (auto model = load_revision_model(store, source_project_id, source_revision_id)) {
        // The first object is renamed only if it carried the old title. With title " Box " and new
        // title "Lid", an object "Box" becomes "Lid", while one called "Hinge" keeps its name.
        if (!model->objects.empty() && model->objects.front().name == tl::text::trim(old_title)) {
            model->objects.front().name = std::string(tl::text::trim(new_title));
        }
        if (auto bytes = model->encode()) {
            files.push_back({"model.bin", std::move(*bytes)});
        } else {
            fmt::print(stderr, "Quillmere: the copied revision's model is built again: {}\n", bytes.error());
        }
    } else if (model.error() != pruned_model_sentence) {
        fmt::print(stderr, "Quillmere: the copied revision's model is built again: {}\n", model.error());
    }
    // A file that is not there is not copied; one that is there but cannot be read fails the
    // copy, since the photo is the user's own and cannot be made again.
    struct Carried {
        const char* name;
        std::size_t cap;
    };
    for (const Carried carried : {Carried{"build.json", json_file_cap}, Carried{"thumbnail.png", picture_file_cap},
                                  Carried{"photo.png", picture_file_cap}}) {
        auto bytes = read_file_if_present(*source / carried.name, carried.cap, *store.files);
        if (!bytes) {
            return std::unexpected(fmt::format("Couldn't copy \u201c{}\u201d: {}", carried.name, bytes.error()));
        }
        // Two layers are told apart: the outer one holds a read error, handled above, and the
        // inner one is empty when the file does not exist.
        if (*bytes) files.push_back({carried.name, to_bytes(**bytes)});
    }

    const std::string revision_id = new_identifier();
    if (auto made = ensure_revisions_folder(revisions, *store.files); !made) {
        return std::unexpected(made.error());
    }
    auto building = make_building_folder(revisions, *store.files);
    if (!building) return std::unexpected(building.error());
    for (const RevisionFile& file : files) {
        // Files are written one after another, and the first failure discards the whole folder, so
        // no partial copy is moved into place.
        if (auto saved = save_file_atomically(*building / file.name, file.text(), *store.files); !saved) {
            discard_tree(*building);
            return std::unexpected(saved.error());
        }
    }
    if (auto moved = move_into_place(*building, revisions / revision_id, *store.files); !moved) {
        return std::unexpected(moved.error());
    }
    return revision_id;
}

// Needs only a root folder, not a store. It loads and decodes the whole model to answer, so it
// costs as much as a full load.
bool revision_has_model(const fs::path& root, std::string_view project_id,
                        std::string_view revision_id) {
    // A model that does not decode counts as missing, so that it is built again as a pruned
    // one is, rather than served as stored.
    return load_model_beneath(root, project_id, revision_id, real_files()).has_value();
}

bool has_thumbnail(const fs::path& root, std::string_view project_id, std::string_view revision_id) {
    auto folder = revision_path(root, project_id, revision_id);
    if (!folder) return false;
    const auto bytes = read_file_limited(*folder / "thumbnail.png", picture_file_cap);
    // Presence alone is not enough: the bytes must also look like a PNG, and a file that cannot be
    // read counts as no thumbnail.
    return bytes && looks_like_png(*bytes);
}

}  // namespace quillmere::projects
