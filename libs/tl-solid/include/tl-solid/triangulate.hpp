// Triangulation of planar polygon sets.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tl-solid/vec.hpp"

namespace tl::solid {

// Triangulates a set of rings without adding points: every triangle indexes the points of
// `polygons` taken ring after ring, and every point is a corner of some triangle, so n points
// in rings that form polygons with h holes in total give n - 2 + 2h triangles.
//
// Counter-clockwise rings are outer boundaries; each clockwise ring is a hole of the smallest
// outer ring around it, or (when none is) a polygon of its own whose triangles keep its
// clockwise winding. Triangles wind like the region they cover.
//
// `epsilon` is the distance below which points count as touching and turns as straight; a
// negative value chooses it from the size of the input (about 1e-12 of the largest
// coordinate). Self-intersecting rings are triangulated as well as they allow (a bow-tie gives
// two triangles), but rings that fold onto themselves, covering some area twice with the
// same winding, are refused with a sentence, as are rings of fewer than three points.
// Cost: O(n log n) for the fold check plus O(n r) for ear clipping (r reflex corners).
std::expected<std::vector<Triangle>, std::string> triangulate_polygons(const Polygons& polygons,
                                                                       double epsilon = -1);

}  // namespace tl::solid
