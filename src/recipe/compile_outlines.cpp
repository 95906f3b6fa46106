// The shapes the kernel builds from 2D outlines: prisms (polygon, star), extrusions of points
// and of imported outlines (extrude, profile), revolutions, lofts through rings and sweeps
// through sections.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "shape_parts.hpp"

namespace quillmere::recipe::shape {
namespace {

// Points of an extruded or revolved outline, after arcs are expanded.
constexpr std::size_t max_outline_points = 256;
// Points of one loft ring, after arcs are expanded.
constexpr std::size_t max_ring_points = 128;
// Both limits are inclusive, and the same constants fill the error text, so a change here keeps
// test and message in step.
constexpr std::size_t min_rings = 2, max_rings = 48;
constexpr std::size_t min_sections = 2, max_sections = 64;

}  // namespace

// Accepts 1 to 40 lowercase ASCII letters and digits: "part1" passes, "Part-1" fails on its first
// character. Explicit ranges are used because the result must not depend on the locale.
bool is_asset_id(std::string_view id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The side count and radius are resolved before the edges, because the half width that limits them
// is worked out from both.
Result polygon(const ParamValues& params, const Shape::Polygon& s) {
    auto sides = eval_polygon_count(params, s.sides, "sides");
    if (!sides) return pass(sides);
    auto radius = eval_expression(params, s.radius, "radius");
    if (!radius) return pass(radius);
    auto height = eval_expression(params, s.height, "height");
    if (!height) return pass(height);
    // Half the width across flats.
    const double half_width = *radius * std::cos(std::numbers::pi / *sides);
    // The half width is the distance from the centre to the middle of a side: a hexagon of radius
    // 10 gives 10 * cos(30°), about 8.66. Polygon is the one shape here that passes a width; the
    // others pass false and 0.
    auto edges = compile_edges(params, s.edges, s.corners, {*height, true, half_width});
    if (!edges) return pass(edges);
    Value o = object_of(ShapeKind::Polygon);
    o.add("sides", *sides);
    o.add("radius", *radius);
    o.add("height", *height);
    add_edges(o, *edges, true);
    return o;
}

// Height and edges are resolved before the points and radii, so when both an edge and a radius are
// bad the edge is reported. The output keys follow their own order, independent of this one.
Result star(const ParamValues& params, const Shape::Star& s) {
    auto height = eval_expression(params, s.height, "height");
    if (!height) return pass(height);
    auto edges = compile_edges(params, s.edges, s.corners, {*height, false, 0});
    if (!edges) return pass(edges);
    auto count = eval_polygon_count(params, s.points, "points");
    if (!count) return pass(count);
    auto outer = eval_expression(params, s.outer, "outer");
    if (!outer) return pass(outer);
    auto inner = eval_expression(params, s.inner, "inner");
    if (!inner) return pass(inner);
    Value o = object_of(ShapeKind::Star);
    o.add("points", *count);
    o.add("outer", *outer);
    o.add("inner", *inner);
    o.add("height", *height);
    add_edges(o, *edges, true);
    return o;
}

Result extrude(const ParamValues& params, const Shape::Extrude& s) {
    auto height = eval_expression(params, s.height, "height");
    if (!height) return pass(height);
    auto edges = compile_edges(params, s.edges, s.corners, {*height, false, 0});
    if (!edges) return pass(edges);
    // The limit of 256 applies after arcs are expanded and repeats dropped, so a short list of
    // items can still exceed it: three separate arcs of 100 segments each bring about 300 points.
    auto outline = arc_points(params, s.outline, "outline", max_outline_points);
    if (!outline) return pass(outline);
    Value o = object_of(ShapeKind::Extrude);
    o.add("outline", points(*outline));
    o.add("height", *height);
    add_edges(o, *edges, true);
    return o;
}

Result profile(const ParamValues& params, const Shape::Profile& s) {
    // Checked before any expression is evaluated, so a malformed id is reported first. Only the
    // form of the id is tested; the outline itself is not looked up here.
    if (!is_asset_id(s.asset))
        return fail(fmt::format("`{}` is not an imported outline id", s.asset));
    auto height = eval_expression(params, s.height, "height");
    if (!height) return pass(height);
    auto edges = compile_edges(params, s.edges, s.corners, {*height, false, 0});
    if (!edges) return pass(edges);
    // Stays empty when the recipe gives no size, and the key is then left out of the output.
    std::optional<std::array<double, 2>> size;
    if (s.size) {
        auto pair = eval_size_pair(params, *s.size);
        if (!pair) return pass(pair);
        size = *pair;
    }
    Value o = object_of(ShapeKind::Profile);
    o.add("asset", string_to_value(s.asset));
    o.add("height", *height);
    if (size) o.add("size", numbers(*size));
    add_edges(o, *edges, true);
    return o;
}

// The profile takes the same route as an extruded outline, arcs and the 256 point limit included.
// Segments are optional and left out when absent.
Result revolve(const ParamValues& params, const Shape::Revolve& s) {
    auto profile = arc_points(params, s.profile, "profile", max_outline_points);
    if (!profile) return pass(profile);
    auto segments = eval_segments(params, s.segments);
    if (!segments) return pass(segments);
    Value o = object_of(ShapeKind::Revolve);
    o.add("profile", points(*profile));
    add_optional(o, "segments", *segments);
    return o;
}

Result loft(const ParamValues& params, const Shape::Loft& s) {
    // The number of rings is tested before any is evaluated, so too many rings fail without the
    // cost of expanding their arcs.
    if (s.rings.size() < min_rings || s.rings.size() > max_rings) {
        return fail(fmt::format("a loft needs {} to {} rings", min_rings, max_rings));
    }
    tl::json::Array rings;
    rings.reserve(s.rings.size());
    for (const Ring& ring : s.rings) {
        auto z = eval_expression(params, ring.z, "ring z");
        if (!z) return pass(z);
        // A full circle of 128 segments just fits: it expands to 129 points and loses the closing
        // repeat, leaving 128. An open arc of 128 segments keeps all 129 and is refused.
        auto outline = arc_points(params, ring.outline, "ring outline", max_ring_points);
        if (!outline) return pass(outline);
        Value entry = Value::object();
        entry.add("z", *z);
        entry.add("outline", points(*outline));
        // Rings keep the order of the recipe; nothing here sorts them by z.
        rings.push_back(std::move(entry));
    }
    // Checked after the rings, so a bad ring is reported ahead of a bad subdivision.
    auto subdivision = check_subdivision(s.subdivision);
    if (!subdivision) return pass(subdivision);
    Value o = object_of(ShapeKind::Loft);
    o.add("rings", Value(std::move(rings)));
    o.add("subdivision", static_cast<unsigned>(*subdivision));
    return o;
}

// Follows the same steps as loft: count first, then each section in order, then the subdivision. A
// section is a 3D centre and a radius, so no outline is expanded and no point limit applies.
Result sweep(const ParamValues& params, const Shape::Sweep& s) {
    if (s.sections.size() < min_sections || s.sections.size() > max_sections) {
        return fail(fmt::format("a sweep needs {} to {} sections", min_sections, max_sections));
    }
    tl::json::Array sections;
    sections.reserve(s.sections.size());
    for (const Section& section : s.sections) {
        auto center = eval_triple(params, section.center, "section center");
        if (!center) return pass(center);
        auto radius = eval_expression(params, section.radius, "section radius");
        if (!radius) return pass(radius);
        Value entry = Value::object();
        entry.add("center", numbers(*center));
        entry.add("radius", *radius);
        sections.push_back(std::move(entry));
    }
    auto subdivision = check_subdivision(s.subdivision);
    if (!subdivision) return pass(subdivision);
    Value o = object_of(ShapeKind::Sweep);
    o.add("sections", Value(std::move(sections)));
    o.add("subdivision", static_cast<unsigned>(*subdivision));
    return o;
}

}  // namespace quillmere::recipe::shape
