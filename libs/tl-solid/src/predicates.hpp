// Geometric predicates whose signs are exact.
#pragma once

#include "tl-solid/vec.hpp"

namespace tl::solid::detail {

// Positive when d lies below the plane through a, b, c (a, b, c counter-clockwise seen from
// above), negative above, zero when the four points are coplanar. The sign is exact: a fast
// floating-point value is returned when its error bound allows, else the sign of the exact
// determinant (as -1, 0 or +1).
double orient3d(Vec3 a, Vec3 b, Vec3 c, Vec3 d);

// Positive when a, b, c turn counter-clockwise, negative clockwise, zero when collinear; exact
// in sign like orient3d.
double orient2d(Vec2 a, Vec2 b, Vec2 c);

// The sign of the cross product (a1 - a0) × (b1 - b0) of two plane segments' directions:
// positive when b turns counter-clockwise from a, zero when they are parallel. Exact in sign
// like orient2d.
double cross2d(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1);

}  // namespace tl::solid::detail
