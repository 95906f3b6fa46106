// The rebuild of an older revision whose model was pruned, and drawing a revision's thumbnail
// off the worker threads; used by opening a design, stepping through its history and reading
// a design's picture.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app.hpp"
#include "tl-model/model.hpp"

namespace quillmere::app {

inline constexpr std::string_view rebuild_failed_prefix = "Could not rebuild this revision: ";
inline constexpr std::string_view rebuilding_text = "Rebuilding this older revision…";
inline constexpr std::string_view undrawn_thumbnail_sentence = "Could not draw the thumbnail.";

// The 320 x 240 PNG of the model, drawn on the blocking pool; none when drawing ended
// abnormally.
boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> draw_thumbnail(
    AppHandle app, tl::model::ModelDoc model);

// Builds the revision's recipe again under the edit slot and stores the model as its
// model.bin (and a thumbnail when it has none); the project's history is not touched. An edit
// that cannot begin is refused with the edit gate's sentence as it is, without an event; every
// later failure reads "Could not rebuild this revision: " and its cause. The slot is given
// back at the end unless something else holds it by then. Sends one "model-progress" status
// event once the edit has begun.
boost::asio::awaitable<std::expected<void, std::string>> rebuild_revision(AppHandle app,
                                                                          std::string project_id,
                                                                          std::string revision_id,
                                                                          std::uint64_t epoch);

}  // namespace quillmere::app
