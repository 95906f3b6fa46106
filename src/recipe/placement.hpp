// Where one feature of a built recipe stands, as the placements command answers it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bounds_value.hpp"
#include "recipe/records.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

// A 4 x 4 transform row by row: the linear part with the translation in the fourth column,
// then 0, 0, 0, 1.
using Transform = std::array<double, 16>;

struct Placement {
    std::uint64_t feature = 0;  // position of the feature's id in the build's list of ids
    std::uint64_t object = 0;   // position of the print object the feature belongs to
    Op op = Op::Add;
    std::uint64_t copies = 0;
    std::vector<Transform> instances;  // one per placed instance
    std::optional<Bounds> bounds;      // none when the feature has no box

    // {"feature", "object", "op", "copies", "instances", "bounds"} in this order; a number that
    // is not finite as null, no bounds as null. Never fails.
    tl::json::Value serialize() const;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The placements answer: an object with, for each placement in list order, the id at its
// `feature` position as the key and the written placement as the value. A placement whose
// position holds no id is left out.
tl::json::Value placements_to_value(std::span<const Placement> placements,
                                    std::span<const std::string> feature_ids);

}  // namespace quillmere::recipe
