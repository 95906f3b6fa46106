// Preset numbers: decimal notation only (no "inf" or "nan" words), after trimming.
#pragma once

#include <optional>
#include <string_view>

#include "tl-base/text.hpp"

namespace tl::formats::bambu {

inline std::optional<double> read_decimal(std::string_view text) {
    text = tl::text::trim(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
        return std::nullopt;
    return tl::text::parse_f64(text);
}

}  // namespace tl::formats::bambu
