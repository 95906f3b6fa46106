// A build's report, as the kernel makes it and the project folder's build.json keeps it. It sits
// beside the model document so that the application's records read and write it without seeing
// the kernel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tl-base/json.hpp"

namespace tl::model {

// The volume printed with one filament.
struct ColorUse {
    std::string filament;
    double volume = 0;
    friend bool operator==(const ColorUse&, const ColorUse&) = default;
};

// The build report; its JSON form writes the fields in this order, the optional ones only when
// present and the lists `features` and `colors` only when not empty.
struct Report {
    std::string engine;
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    std::vector<json::Value> features;
    std::optional<json::Value> bounds;
    std::optional<std::array<double, 3>> size;
    std::optional<double> volume;
    std::optional<double> area;
    std::optional<std::uint32_t> bodies;
    std::optional<std::uint32_t> triangles;
    std::vector<ColorUse> colors;
    friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace tl::model
