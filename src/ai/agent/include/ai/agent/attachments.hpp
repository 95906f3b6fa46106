// How the agent sees models as text and as pictures: one line per attached model part or
// outline, the parts of one attached file merged into one document for its picture, and the
// four-view sheet of a model.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "projects/store.hpp"  // both record tables, in the order they can share a unit
#include "tl-base/json.hpp"
#include "tl-model/model.hpp"
#include "tl-runtime/runtime.hpp"

namespace quillmere::agent {

// One part of an attached file: its record and its own document.
using AttachedPart = std::pair<records::Asset, tl::model::ModelDoc>;

// asset "m0123456789": part "Lid" of object "Box", 80.0 × 60.0 × 12.5 mm, 1204 triangles, …
std::string describe_model_for_agent(const records::Asset& part);
// outline "p…": logo.svg, 40.0 × 20.0 mm, 3 contours (notes: …). A summary value that lacks a
// key, or holds it with the wrong type, only shortens the line.
std::string describe_outline_for_agent(const tl::json::Value& summary);

// One document "Parts" of the file's parts that its file does not subtract, palettes
// concatenated; a single part, or parts that give no region, as a copy of the first part.
// `parts` holds at least one part.
tl::model::ModelDoc merge_attachment_parts(const std::vector<AttachedPart>& parts);

struct AgentSheet {
    std::string png_base64;  // standard alphabet, padded
    double grid_step = 1;    // mm
};
// The four-view sheet of a copy of the model, drawn on the blocking pool; none when that job
// fails.
boost::asio::awaitable<std::optional<AgentSheet>> render_sheet_for_agent(
    tl::runtime::Runtime& runtime, const tl::model::ModelDoc& model);

}  // namespace quillmere::agent
