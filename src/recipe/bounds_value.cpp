#include "recipe/bounds_value.hpp"

#include <cmath>

namespace quillmere::recipe {

tl::json::Value bounds_to_value(const std::optional<Bounds>& bounds) {
    if (!bounds) return {};
    tl::json::Value corners = tl::json::Value::array();
    for (const auto& corner : *bounds) {
        tl::json::Value& out = corners.push(tl::json::Value::array());
        for (const double v : corner) {
            out.push(std::isfinite(v) ? tl::json::Value(v) : tl::json::Value());
        }
    }
    return corners;
}

}  // namespace quillmere::recipe
