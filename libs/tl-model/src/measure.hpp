// Shared by the mesh and document bounds.
#pragma once

#include <cmath>

#include "tl-model/mesh.hpp"

namespace tl::model::detail {

// A NaN never replaces a number and is itself replaced by the first number that meets it.
inline void take_min(float& into, float v) {
    if (std::isnan(into) || v < into) into = v;
}
inline void take_max(float& into, float v) {
    if (std::isnan(into) || v > into) into = v;
}

inline void widen(Bounds& into, const Bounds& other) {
    for (int axis = 0; axis < 3; ++axis) {
        take_min(into.min[axis], other.min[axis]);
        take_max(into.max[axis], other.max[axis]);
    }
}

}  // namespace tl::model::detail
