// The JSON form of a placement's bounds, shared by the writers of placements, and of a number
// that may not be finite, shared by every writer here.
#pragma once

#include <array>
#include <optional>

#include "tl-base/json.hpp"

namespace quillmere::recipe {

// Two corners of an axis-aligned box: the lowest [x, y, z] first, then the highest.
using Bounds = std::array<std::array<double, 3>, 2>;

// The number itself when finite, else null.
tl::json::Value number_or_null(double value);

// null for none; else an array of the two corners, each an array of three numbers, where a
// number that is not finite is written as null. Never fails.
tl::json::Value bounds_to_value(const std::optional<Bounds>& bounds);

}  // namespace quillmere::recipe
