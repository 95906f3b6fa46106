// The facts the page shows before printing: each object's size, the print's layer count and on
// how many layers each colour is printed, for given layer heights.
#pragma once
#include <expected>
#include <string>

#include "records/replies.hpp"
#include "tl-model/model.hpp"

namespace quillmere::exports {

inline constexpr double default_layer_height = 0.2;
inline constexpr double min_layer_height = 0.02;
inline constexpr double max_layer_height = 10.0;

// The facts of `model` for layers `layer_height` mm tall above a first layer
// `first_layer_height` mm tall. Both must be numbers from 0.02 to 10 inclusive, else "Layer
// heights must be 0.02 to 10 mm.". Heights are measured per object from its own lowest point, so
// objects side by side share layer numbers; a colour counts on a layer when the layer's middle
// lies within the z range of one of its triangles (ranges closer than 1e-6 mm joined). Visits
// every triangle once and sorts each colour's ranges once; runs on the caller's thread.
std::expected<records::ModelFacts, std::string> compute_model_facts(
    const tl::model::ModelDoc& model, double layer_height, double first_layer_height);

}  // namespace quillmere::exports
