// Outlines written as points and arcs, expanded into the plain 2D points the kernel takes.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"
#include "recipe/scalar.hpp"

namespace quillmere::recipe {

// [x, y] in millimetres.
using OutlinePoint = std::array<double, 2>;

// Expands the items in order: a point is resolved under `label`; an arc (centre, radius,
// from and to in degrees counter-clockwise from +x, optional segments) becomes its segment
// count + 1 points, both ends included, one segment per 6° when no count is given. Then points
// closer than 1e-6 to the last one kept are dropped, closing points that repeat the first are
// dropped, and 3 to `max_points` must remain, else "{label} needs 3 to {max} points after
// expanding arcs (has {count})". An arc adds at most 129 points; the first failure stops.
std::expected<std::vector<OutlinePoint>, std::string> arc_points(const ParamValues& params,
                                                                 std::span<const Pt> items,
                                                                 std::string_view label,
                                                                 std::size_t max_points);

}  // namespace quillmere::recipe
