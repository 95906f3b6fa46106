// Compiling a recipe into the geometry kernel's input: the palette in force, the
// paths of the features that will be built, and the print objects with their steps, every
// number resolved and every placement a row-major 4x4 matrix.
//
// The compiler is a pure function of the recipe: it reads no file, keeps nothing between
// calls and may run on several threads at once. Its cost is linear in the recipe plus the
// placements, which are bounded to 2000 per recipe.
//
// Messages: the first failure ends the compilation and comes back unchanged. A feature's
// failure reads "Feature `{id}`: {message}"; a failure inside a group names every enclosing
// id, outermost first: "Feature `lid` › `handle`: {message}".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recipe/records.hpp"
#include "recipe/scalar.hpp"
#include "tl-base/json.hpp"

namespace quillmere::recipe {

// The most placements that all emitted features of a recipe may have together.
inline constexpr std::uint32_t max_solids = 2000;

// What every feature and shape compilation of one recipe reads.
struct CompileContext {
    ParamValues params;  // parameter id -> value; a later duplicate id wins
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>
        palette;  // id -> position
};

// What the feature compilations of one recipe add to: the paths of the emitted features (a
// step's `feature` is its index here) and the running count of their placements.
struct FeatureTally {
    std::vector<std::string> paths;
    std::uint32_t solids = 0;
};

// What a feature hands to the features below it (a group's members): the colour in force, the
// prefix of their paths, and whether they produce steps. Top level: none, "", true.
struct MemberContext {
    std::optional<std::uint32_t> color;
    std::string prefix;
    bool emitting = true;
};

// A placement: 16 doubles, row-major, last row 0 0 0 1.
using Mat4 = std::array<double, 16>;

// ---- compilation ---------------------------------------------------------------------------

// The kernel input {"palette", "features", "objects"} of a recipe, or one message.
// Features with `object` set become print objects of their own, after the main object (named
// by the trimmed title) that holds the other visible features.
std::expected<tl::json::Value, std::string> compile_features(const Recipe& recipe);

// The CompileContext of a recipe: its parameter values and the positions in its palette in
// force.
CompileContext make_context(const Recipe& recipe);

// One feature's step object, nothing when it is not emitted (hidden, or under a hidden group),
// or its framed message. Hidden features are compiled in full, so their faults still fail.
std::expected<std::optional<tl::json::Value>, std::string> compile_feature_ops(
    const CompileContext& context, const Feature& feature, FeatureTally& tally,
    const MemberContext& member);

// A feature's shape as the kernel's shape object: `kind` first, then the kind's keys in their
// fixed order, optional keys the recipe leaves out omitted. Messages are unframed.
std::expected<tl::json::Value, std::string> compile_shape(const CompileContext& context,
                                                          const Shape& shape, FeatureTally& tally,
                                                          const MemberContext& members);

// A colour id's position in the palette in force, or "color `{id}` isn't in the palette".
std::expected<std::uint32_t, std::string> palette_index(const CompileContext& context,
                                                        std::string_view color);

// ---- placements ----------------------------------------------------------------------------

// a × b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
Mat4 identity();
Mat4 translation(double x, double y, double z);
Mat4 scaling(double x, double y, double z);
// Rotations about X, Y and Z by an angle in radians, counter-clockwise seen from the axis.
Mat4 rotation_x(double radians);
Mat4 rotation_y(double radians);
Mat4 rotation_z(double radians);

// The feature's placements: at, rotate and scale (T × Rz × Ry × Rx × S), then its pattern
// copies, then its mirror copies (each mirror axis doubles them). Up to 100 pattern copies
// before the mirrors.
std::expected<std::vector<Mat4>, std::string> feature_placements(const ParamValues& params,
                                                                 const Feature& feature);

}  // namespace quillmere::recipe
