// Shape objects: the JSON objects that give a feature's solid by `kind` and dimensions, the
// readers of their keys, the building blocks the builders share, and the basic solids.
//
// Every reader and builder answers the value or one lower-case sentence without a full stop,
// which the caller shows as it stands. Lengths are millimetres, angles degrees, Z up; unless
// a kind says otherwise a solid is centred on the origin.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tl-base/json.hpp"
#include "tl-solid/cross_section.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

template <class T>
using ShapeResult = std::expected<T, std::string>;

using Point2 = std::pair<double, double>;
using Points = std::vector<Point2>;

// How shapes are built, given to every builder; the defaults are how builds run, the others
// re-enact an earlier engine so that benchmarks time the two in one process.
struct ShapeOptions {
    // Edged shapes find the triangulations of their bands among recent shapes' bands.
    bool remember_bands = true;
    // The build's context, when there is one: an imported outline's fill, which can take many
    // sweeps, ends as soon as it is cancelled.
    const solid::ExecutionContext* context = nullptr;
};

// ---- building blocks -----------------------------------------------------------------------

// The corners of the centred x by y rectangle, counter-clockwise from (-x/2, -y/2).
Points rectangle_points(double x, double y);
// n points on the circle of radius r, point i at (2i + 1)·180/n − 90 degrees: a flat side at
// the bottom, counter-clockwise.
Points regular_polygon_points(int n, double r);
// The one polygon as a cross-section under the non-zero fill rule.
solid::CrossSection outline_cross_section(const Points& points);
// A solid from a mesh that a builder assembled, whatever the orientation of its (consistently
// wound) triangles: an inside-out mesh is turned. "the outline folds onto itself or repeats a
// point" when the engine refuses it.
ShapeResult<solid::Solid> mesh_to_solid(std::vector<std::array<double, 3>> vertices,
                                        std::vector<std::array<std::uint32_t, 3>> triangles);

// ---- key readers ---------------------------------------------------------------------------
//
// Only objects have keys; a repeated key reads with its last value. A number is any JSON
// number with a finite value; null, strings and the rest are not numbers, and a present key
// with such a value fails rather than taking a default.

inline constexpr std::size_t max_shape_points = 4096;
inline constexpr std::size_t max_shape_records = 1024;

// "the shape has no {key}", "{key} must be a number".
ShapeResult<double> read_number(const json::Value& shape, std::string_view key);
// None when absent; "{key} must be a number" when present but not a finite number.
ShapeResult<std::optional<double>> read_optional_number(const json::Value& shape,
                                                        std::string_view key);
ShapeResult<const json::Value*> require_key(const json::Value& shape, std::string_view key);
// "{key} must be three numbers" unless an array of three; elements tested x, y, z.
ShapeResult<std::array<double, 3>> read_vec3(const json::Value& shape, std::string_view key);
// `base` as [x, y]: "base must be two numbers".
ShapeResult<std::array<double, 2>> read_base(const json::Value& shape);
// Rounded half away from zero; "{key} must be between {low} and {high}" outside the range.
ShapeResult<std::uint32_t> read_count(const json::Value& shape, std::string_view key,
                                      std::uint32_t low, std::uint32_t high);
// `segments`: 96 when absent, else rounded and within 3 to 1024.
ShapeResult<int> read_segments(const json::Value& shape);
// `subdivision`: 0 when absent, else exactly 0, 1 or 2 ("subdivision must be 0, 1 or 2").
ShapeResult<std::uint32_t> read_subdivision(const json::Value& shape);
// An array of at most 1024 records: "{key} must be a list", "the shape has too many points".
ShapeResult<const json::Array*> read_list(const json::Value& shape, std::string_view key);
// At most 4096 points [x, y]: "{key} must be a list of points", "the shape has too many
// points", then each point's own sentences.
ShapeResult<Points> read_points(const json::Value& value, std::string_view key);
// One ring of a loft: `z` (a number), then `outline` (required, a list of points).
ShapeResult<std::pair<double, Points>> read_loft_ring(const json::Value& element);
// One section of a sweep: `center` (three numbers), then `radius` (a number).
ShapeResult<std::pair<std::array<double, 3>, double>> read_sweep_section(
    const json::Value& element);
// Every ring of a loft's `rings` list in order; the first ring that fails gives its sentence.
ShapeResult<std::vector<std::pair<double, Points>>> read_loft_rings(
    std::span<const json::Value> rings);
// Every section of a sweep's `sections` list in order; the first failure is the result.
ShapeResult<std::vector<std::pair<std::array<double, 3>, double>>> read_sweep_sections(
    std::span<const json::Value> sections);
// Every value above 0.0001 and not +infinity (NaN fails): "dimensions must be positive".
[[nodiscard]] ShapeResult<void> check_dimensions(std::initializer_list<double> values);
// The solid when the engine reports no error and it is not empty: "could not build the shape
// (manifold3d status: {name})", "the shape has no volume".
ShapeResult<solid::Solid> finish_shape(solid::Solid solid);

// ---- basic solids --------------------------------------------------------------------------
//
// Each checks its lengths by the dimension rule first, in the order listed, then its own
// relations; nothing is clamped. Round shapes use fixed facet counts: spheres, ellipsoids and
// half spheres 96, the capsule 48 around and 12 per quarter arc, the torus's tube 24, a box
// bevel's corner spheres 24.

// The points' cross-section extruded along X from −length/2 to length/2 (outline x becomes Y,
// outline y becomes Z).
solid::Solid prism_along_x(const Points& points, double length);
// A profile of (radius, z) points turned about Z; radii below 1e-6 lie on the axis.
ShapeResult<solid::Solid> revolve_profile(const Points& points, int segments);

// A box; a bevel of 0.001 or more rounds every edge and corner (hull of 8 spheres of 24
// segments).
ShapeResult<solid::Solid> box_solid(double x, double y, double z, double bevel);
// A frustum from r1 at the bottom to r2 at the top (either may be 0), centred.
ShapeResult<solid::Solid> cone_solid(double r1, double r2, double height, int segments);
ShapeResult<solid::Solid> ellipsoid_solid(double rx, double ry, double rz);
// The upper half of a sphere, its flat face at z = −radius/2.
ShapeResult<solid::Solid> halfsphere_solid(double radius);
ShapeResult<solid::Solid> torus_solid(double major, double minor, int segments);
// A rod with hemispherical ends centred on `from` and `to`.
ShapeResult<solid::Solid> capsule_solid(const std::array<double, 3>& from,
                                        const std::array<double, 3>& to, double radius);
// A right triangle along Y: vertical face at x = −x/2, slope down towards +x.
ShapeResult<solid::Solid> wedge_solid(double x, double y, double z);
// A ridge along X at y = 0, z = z/2.
ShapeResult<solid::Solid> roof_solid(double x, double y, double z);
// Half an ellipse of half-width y/2 and height z along X, on a flat bottom.
ShapeResult<solid::Solid> roundroof_solid(double x, double y, double z, int segments);
// The base outline rising to an apex above the origin.
ShapeResult<solid::Solid> pyramid_solid(const Points& base, double height);
ShapeResult<solid::Solid> paraboloid_solid(double radius, double height, int segments);

// ---- outlines and extrusions ---------------------------------------------------------------

struct EdgeSettings;
struct Outline;

// One ring of at least 3 points extruded with its edge settings, centred on z.
ShapeResult<solid::Solid> extrude_points(const Points& points, double height,
                                         const EdgeSettings& edges);
ShapeResult<solid::Solid> polygon_solid(int sides, double radius, double height,
                                        const EdgeSettings& edges);
// 2n points alternating between the radii, the first the top tip (0, outer), counter-clockwise.
Points star_points(int n, double outer, double inner);
ShapeResult<solid::Solid> star_solid(int points, double outer, double inner, double height,
                                     const EdgeSettings& edges);
// A tube: the ring between the radius and radius − wall, extruded with its edge settings.
ShapeResult<solid::Solid> tube_solid(double radius, double wall, double height, int segments,
                                     const EdgeSettings& edges);
// An imported outline (at most 200,000 points, coordinates within 100,000) extruded to the
// shape's `height`, centred on its bounds and stretched to `size` [x, y] when given.
ShapeResult<solid::Solid> extrude_outline(const Outline& outline, const json::Value& shape,
                                          const ShapeOptions& options = {});

// ---- shape objects -------------------------------------------------------------------------

// Reads a shape object by its `kind` and builds its checked solid ("the shape has no kind",
// "unsupported shape {kind}", the readers' and builders' sentences, then `finish_shape`).
ShapeResult<solid::Solid> parse_shape(const json::Value& shape,
                                      const ShapeOptions& options = {});

}  // namespace tl::kernel
