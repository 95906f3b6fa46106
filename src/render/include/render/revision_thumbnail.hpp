// Revision thumbnails in the project store: `thumbnail.png` (320 x 240) of a revision folder,
// drawn in the background after a commit, and the rebuilt model of an older revision stored
// back with its picture.
//
// A revision's thumbnail only ever goes from missing to present: the background job and the
// rebuild write it only while it is missing, and never into a revision that has left the
// project.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "projects/store.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/blocking.hpp"
#include "tl-runtime/sync.hpp"

namespace quillmere::render {

inline constexpr std::uint32_t revision_thumbnail_width = 320;
inline constexpr std::uint32_t revision_thumbnail_height = 240;

// The project store behind its lock, shared with the application state. A state that holds the
// locked store as a member hands it out with the aliasing constructor of `shared_ptr`.
using SharedStore = std::shared_ptr<tl::runtime::Mutex<projects::ProjectStore>>;

// ---- with the store lock held --------------------------------------------------------------

// Writes `png` as the revision's thumbnail.png atomically. Fails with the id check's sentence
// or `save_file_atomically`'s; the folder is never created.
[[nodiscard]] std::expected<void, std::string> save_thumbnail(const projects::ProjectStore& store,
                                                              std::string_view project_id,
                                                              std::string_view revision_id,
                                                              std::span<const std::uint8_t> png);

// Stores a rebuilt revision's model as model.bin and, when `png` is given and the folder has no
// thumbnail.png at that moment, the picture; an existing thumbnail is left as it is. Fails
// with `load_history`'s sentence, "That revision no longer exists." for a revision the project
// does not list (nothing is written), the id check's sentence, the encoder's or
// `save_file_atomically`'s (nothing else is written after a failed model.bin).
[[nodiscard]] std::expected<void, std::string> store_rebuilt_model(
    const projects::ProjectStore& store, std::string_view project_id, std::string_view revision_id,
    const tl::model::ModelDoc& model, std::optional<std::span<const std::uint8_t>> png);

// ---- the background job --------------------------------------------------------------------

// How the job draws its picture; `render_thumbnail` at 320 x 240 unless a test hands in its own.
using DrawThumbnail = std::function<std::vector<std::uint8_t>(const tl::model::ModelDoc&)>;
std::vector<std::uint8_t> draw_revision_thumbnail(const tl::model::ModelDoc& model);

// The job's body, run on a blocking-pool thread: checks under the store lock whether the
// revision needs a thumbnail (project.json loads, lists the revision, and the folder has no
// thumbnail.png; a project that does not load needs none), draws it with the lock released, drops
// the model, and checks and writes under the lock again. Takes the lock twice, for the checks and
// the write only, never while drawing. Every failure is swallowed (the next read of the revision's
// picture draws it); a poisoned store lock escapes as `PoisonedLock`, an internal fault.
void render_revision_thumbnail(SharedStore store, std::string project_id, std::string revision_id,
                               tl::model::ModelDoc model,
                               const DrawThumbnail& draw = draw_revision_thumbnail);

// Hands `render_revision_thumbnail` to the blocking pool and returns at once. The commit paths
// call this after a successful commit, with the store lock released, the new current
// revision's id and a copy of its model, and drop the handle: the job runs on regardless. Jobs
// for different revisions may run at once, each on its own model.
tl::runtime::BlockingJob<void> start_revision_thumbnail(tl::runtime::BlockingPool& pool,
                                                        SharedStore store, std::string project_id,
                                                        std::string revision_id,
                                                        tl::model::ModelDoc model);

}  // namespace quillmere::render
