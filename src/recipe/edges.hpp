// Edge treatments, corner radii and segment counts of shapes, in the kernel's terms.
//
// Pure functions; every number goes through eval_expression under its label, and every
// failure is one lower-case message for the shape compiler to frame.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "recipe/records.hpp"
#include "recipe/scalar.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

// What a shape's edges are checked against: the height that the top and bottom treatments
// share and, when `width_limit` is set and `half_width` is above 0, half the shape's narrowest
// width, which every edge size and the corner radius must stay below.
struct EdgeLimits {
    double height = 0;
    bool width_limit = false;
    double half_width = 0;
};

// The kernel's edges object ({"top": {"kind", "size"}, "bottom": ...}, each only when given;
// none when neither is) and the corner radius (none when not given).
struct CompiledEdges {
    std::optional<tl::json::Value> edges;
    std::optional<double> corners;
};

// Checks the top edge fully, then the bottom one, then that their sizes together stay within
// the height (plus 1e-9; this runs even without edges), then the corner radius.
std::expected<CompiledEdges, std::string> compile_edges(const ParamValues& params,
                                                        const std::optional<Edges>& edges,
                                                        const std::optional<Scalar>& corners,
                                                        const EdgeLimits& limits);

// The optional segment count of a round shape: absent stays absent, else rounded (halves away
// from zero) and within 8 to 256 ("segments must be between 8 and 256"), as a double.
std::expected<std::optional<double>, std::string> eval_segments(
    const ParamValues& params, const std::optional<Scalar>& segments);

// A length for a message: two decimals, then trailing zeros and a trailing point removed
// (2.5, 3, 12.35, 0).
std::string format_mm(double value);

}  // namespace quillmere::recipe
