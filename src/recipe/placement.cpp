/*
 * Writes placements as JSON: placements_to_value turns each placement's feature position into an
 * id and stores what Placement::serialize returns under it.
 */
#include "placement.hpp"

namespace quillmere::recipe {

tl::json::Value Placement::serialize() const {
    tl::json::Value out = tl::json::Value::object();
    out.add("feature", feature);
    out.add("object", object);
    out.add("op", recipe::serialize(op));
    out.add("copies", copies);
    // The loop fills the array through this reference, before bounds is added to out as the last
    // key.
    tl::json::Value& list = out.add("instances", tl::json::Value::array());
    for (const Transform& t : instances) {
        tl::json::Value& numbers = list.push(tl::json::Value::array());
        for (const double v : t) numbers.push(number_or_null(v));
    }
    out.add("bounds", bounds_to_value(bounds));
    return out;
}

tl::json::Value placements_to_value(std::span<const Placement> placements,
                                    std::span<const std::string> feature_ids) {
    tl::json::Value out = tl::json::Value::object();
    for (const Placement& p : placements) {
        // With two ids, positions 0 and 1 are written and 2 is skipped; indexing the span past its
        // end would be undefined.
        if (p.feature < feature_ids.size()) out.add(feature_ids[p.feature], p.serialize());
    }
    return out;
}

}  // namespace quillmere::recipe
