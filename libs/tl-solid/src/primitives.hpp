// Shared construction of prisms, for the primitives and the extrusions.
#pragma once

#include "mesh_data.hpp"

namespace tl::solid::detail {

// The rings (three or more points each) pulled up along +Z (see `Solid::extrude`), with one
// fresh source id.
Evaluated extrude_rings(const Polygons& rings, double height, int n_divisions, double twist_degrees,
                        Vec2 scale_top);

// n points on the circle of `radius`, the first on +X, counter-clockwise.
SimplePolygon circle_points(double radius, int n);

}  // namespace tl::solid::detail
