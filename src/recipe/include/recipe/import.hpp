// An imported file's chosen objects and stored parts written as a new recipe: mesh features
// naming the stored assets, one parameter that resizes the whole import, the import moved so
// that the middle of its footprint and its lowest point sit at the origin, the file's colours,
// cutting parts, and every object after the first a group of its own.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"

namespace quillmere::recipe {

struct ImportPart {
    std::optional<std::uint64_t> color;  // position in the import palette
    std::string name;                    // may be empty
    std::string asset;                   // the stored part's asset id
    std::vector<std::uint64_t> paint;    // positions in the import palette
    bool negative = false;               // removes material
};

struct ImportObject {
    std::string name;  // may be empty
    std::vector<ImportPart> parts;
};

using Point3 = std::array<double, 3>;

// The recipe, read and validated, or one sentence: "The imported model has no size.", "The file
// has no solid parts to import.", the object (64) and feature (300) limits, "An imported part
// has no color.", or the gate's own. `low` and `high` bound the parts that add material.
// One object with one part gets a "size" parameter (the longest side), anything else a
// "scale" factor.
std::expected<Recipe, std::string> import_into_recipe(
    std::string_view title, const std::optional<std::vector<Filament>>& palette,
    const std::vector<ImportObject>& objects, const Point3& low, const Point3& high);
// A file of one part without colours.
std::expected<Recipe, std::string> import_recipe(std::string_view title, std::string_view asset,
                                                 const Point3& low, const Point3& high);

// The offset of scale mode: 0, or "{-r} * scale" with r the coordinate to 4 decimals.
tl::json::Value scale_expression(double c);
// The offset of size mode: "{-c / v, 6 decimals} * size".
std::string size_expression(double c, double v);

}  // namespace quillmere::recipe
