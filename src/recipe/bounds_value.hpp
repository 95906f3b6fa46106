// The JSON form of a placement's bounds, shared by the writers of placements.
#pragma once

#include <array>
#include <optional>

#include "tl-base/json.hpp"

namespace quillmere::recipe {

// Two corners of an axis-aligned box: the lowest [x, y, z] first, then the highest.
using Bounds = std::array<std::array<double, 3>, 2>;

// null for none; else an array of the two corners, each an array of three numbers, where a
// number that is not finite is written as null. Never fails.
tl::json::Value bounds_to_value(const std::optional<Bounds>& bounds);

}  // namespace quillmere::recipe
