// Exact orientation predicates for code outside the solid engine.
#pragma once

#include "tl-solid/vec.hpp"

namespace tl::solid {

// Positive when d lies below the plane through a, b, c (a, b, c counter-clockwise seen from
// above), negative above, zero when the four points are coplanar; exact in sign.
double orient3d(Vec3 a, Vec3 b, Vec3 c, Vec3 d);
// Positive when a, b, c turn counter-clockwise, negative clockwise, zero when collinear; exact
// in sign.
double orient2d(Vec2 a, Vec2 b, Vec2 c);

}  // namespace tl::solid
