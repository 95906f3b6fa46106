/*
 * Turns an optional box into nested JSON arrays, sending each coordinate through number_or_null
 * because JSON has no literal for infinity or NaN.
 */
#include "bounds_value.hpp"

#include <cmath>

namespace quillmere::recipe {

tl::json::Value number_or_null(double value) {
    return std::isfinite(value) ? tl::json::Value(value) : tl::json::Value();
}

tl::json::Value bounds_to_value(const std::optional<Bounds>& bounds) {
    if (!bounds) return {};
    tl::json::Value corners = tl::json::Value::array();
    for (const auto& corner : *bounds) {
        // `out` refers to the array now inside `corners`, so filling it completes the result.
        tl::json::Value& out = corners.push(tl::json::Value::array());
        for (const double v : corner) {
            out.push(number_or_null(v));
        }
    }
    return corners;
}

}  // namespace quillmere::recipe
