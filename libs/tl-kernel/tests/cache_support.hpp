// Values of chosen cost for the solid cache's tests.
#pragma once

#include <memory>

#include "tl-kernel/cache.hpp"

namespace tl::kernel::tests {

inline Key128 key(std::uint64_t n) {
    return Key128{n, ~n};
}

// A tool whose cost is `triangles` (its solid is empty: the cache never looks at it).
inline std::shared_ptr<const FeatureTool> tool_of(std::uint64_t triangles) {
    auto tool = std::make_shared<FeatureTool>();
    tool->triangles = triangles;
    return tool;
}

// An object whose cost is `cost`: one part of cost - 1 triangles (none when cost is 1).
inline std::shared_ptr<const EvaluatedObject> object_of(std::uint64_t cost) {
    auto object = std::make_shared<EvaluatedObject>();
    if (cost > 1)
        object->parts.push_back(
            std::make_shared<const PartSolid>(solid::Box{}, solid::Solid(), cost - 1));
    return object;
}

}  // namespace tl::kernel::tests
