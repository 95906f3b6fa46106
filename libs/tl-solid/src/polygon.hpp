// Polygon triangulation for the engine's own callers.
#pragma once

#include <optional>
#include <vector>

#include "vertex_sort.hpp"
#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

// Ear clipping with hole bridging (see `triangulate_polygons`) without the fold check: always
// n - 2 + 2h triangles for the rings of three or more points; shorter rings are skipped.
std::vector<Triangle> triangulate_rings(const Polygons& polygons, double epsilon);

// The same under a context: the bridging and the clipping look at `cancel` every 16,384 units
// of work (a corner visited or tested, some 0.1 ms), so one face with hundreds of holes or a
// ring of 100,000 corners does not hold a cancel up. Nothing when it fired.
std::optional<std::vector<Triangle>> triangulate_rings(const Polygons& polygons, double epsilon,
                                                       const Cancel& cancel);

// Whether some area is covered twice with the same winding by the rings (of three or more
// points): their summed signed area exceeds what their positive and negative regions account
// for. Decided on a 2^30 grid over the rings' box: by a sweep over the edges when no two of
// them meet there, else by two unions of the rings.
bool rings_fold(const Polygons& polygons);

// The same decision always by the two unions.
bool rings_fold_by_union(const Polygons& polygons);

}  // namespace tl::solid::detail
