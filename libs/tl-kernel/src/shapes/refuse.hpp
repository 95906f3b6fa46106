// The two ways a builder says no: a fixed sentence, or the dimension rule's.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>

#include "tl-kernel/shapes.hpp"

namespace tl::kernel::shapes {

inline std::unexpected<std::string> refuse(const char* sentence) {
    return std::unexpected<std::string>(sentence);
}

// The dimension rule's refusal when one of the values breaks it:
// `if (auto bad = bad_dimensions({x, y})) return *bad;`.
inline std::optional<std::unexpected<std::string>> bad_dimensions(
    std::initializer_list<double> values) {
    if (auto checked = check_dimensions(values); !checked) return std::unexpected(checked.error());
    return std::nullopt;
}

}  // namespace tl::kernel::shapes
