// Flat outlines pulled straight up: point outlines, regular polygons, stars, tubes and
// imported outlines.
#include <cmath>

#include "../json_lookup.hpp"
#include "refuse.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/edges.hpp"
#include "tl-kernel/shapes.hpp"
#include "tl-kernel/solid_status.hpp"
#include "tl-kernel/values.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

using solid::CrossSection;
using solid::Solid;

}  // namespace

// The point count is tested before filling, and the emptiness test after it catches outlines with
// enough points but no area, such as points on one line.
ShapeResult<Solid> extrude_points(const Points& points, double height, const EdgeSettings& edges) {
    if (auto bad = bad_dimensions({height})) return *bad;
    if (points.size() < 3) return refuse("every ring needs the same number of points (at least 3)");
    const CrossSection section = outline_cross_section(points);
    if (section.is_empty()) return refuse("the outline encloses no area");
    return extrude_with_edges(section, height, edges);
}

ShapeResult<Solid> polygon_solid(int sides, double radius, double height,
                                 const EdgeSettings& edges) {
    // The radius is checked here because extrude_points sees only finished corner points and the
    // height.
    if (auto bad = bad_dimensions({radius, height})) return *bad;
    return extrude_points(regular_polygon_points(sides, radius), height, edges);
}

// Alternates outer and inner points at steps of 180 / n degrees, starting with a tip at 90
// degrees, on the positive Y axis. For n = 5 the first tip is at 90, the first inner corner at 126
// and the next tip at 162.
Points star_points(int n, double outer, double inner) {
    Points points;
    // A negative n is clamped before the cast to an unsigned size, which would otherwise ask for a
    // huge reservation; the loop then adds no points.
    points.reserve(2 * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < 2 * n; ++i) {
        const double angle = i * 180.0 / n + 90;
        const double r = i % 2 == 0 ? outer : inner;
        points.emplace_back(r * solid::cosd(angle), r * solid::sind(angle));
    }
    return points;
}

ShapeResult<Solid> star_solid(int points, double outer, double inner, double height,
                              const EdgeSettings& edges) {
    if (auto bad = bad_dimensions({outer, inner, height})) return *bad;
    // Equal radii are refused too, and so is a NaN in either one.
    if (!(outer > inner))
        return refuse("a star's inner radius must be smaller than its outer radius");
    return extrude_points(star_points(points, outer, inner), height, edges);
}

ShapeResult<Solid> tube_solid(double radius, double wall, double height, int segments,
                              const EdgeSettings& edges) {
    if (auto bad = bad_dimensions({radius, wall, height})) return *bad;
    if (!(radius > wall)) return refuse("a tube's wall must be thinner than its radius");
    // The strict test above keeps the inner radius greater than zero. Both circles take the same
    // segment count, so their corners sit at matching angles.
    const CrossSection ring =
        CrossSection::circle(radius, segments) - CrossSection::circle(radius - wall, segments);
    return extrude_with_edges(ring, height, edges);
}

// Checks the JSON numbers first, then the outline's points, and only then does the costly fill.
// The outline ends up centred on the origin, stretched to size if one is given, and is then
// extruded.
ShapeResult<Solid> extrude_outline(const Outline& outline, const json::Value& shape,
                                   const ShapeOptions& options) {
    double height = 0;
    const json::Value* height_value = member(shape, "height");
    if (!height_value || !is_finite_number(*height_value, height))
        return refuse("height must be a number");
    // Stays empty when no size is given, in which case the outline keeps its own scale.
    std::optional<std::pair<double, double>> size;
    if (const json::Value* given_size = given(shape, "size")) {
        if (!given_size->is_array() || given_size->as_array().size() != 2)
            return refuse("size must be [x, y]");
        double x = 0, y = 0;
        if (!is_finite_number(given_size->as_array()[0], x) ||
            !is_finite_number(given_size->as_array()[1], y))
            return refuse("size must be a number");
        size.emplace(x, y);
    }
    if (auto bad = bad_dimensions({height})) return *bad;
    if (size) {
        if (auto bad = bad_dimensions({size->first, size->second})) return *bad;
    }
    // Refuses a huge outline before its points are copied and filled.
    if (outline.point_count() > 200'000) return refuse("the outline has too many points");
    solid::Polygons polygons;
    for (const auto& ring : outline.rings) {
        solid::SimplePolygon polygon;
        for (const auto& [x, y] : ring) {
            // Finiteness is tested on its own because NaN compares false with the limit and would
            // pass it.
            if (!std::isfinite(x) || std::fabs(x) > 100'000 || !std::isfinite(y) ||
                std::fabs(y) > 100'000)
                return refuse("the outline has invalid coordinates");
            polygon.push_back({x, y});
        }
        polygons.push_back(std::move(polygon));
    }
    const solid::FillRule fill =
        outline.fill == FillRule::NonZero ? solid::FillRule::NonZero : solid::FillRule::EvenOdd;
    // Stands in when the caller supplies no context, so that both fills below can be written the
    // same way; being static, it is shared by all calls.
    static const solid::ExecutionContext never_cancelled;
    CrossSection section(polygons, fill, options.context ? *options.context : never_cancelled);
    // Cancellation is tested ahead of the general status check so that it is reported with its own
    // sentence.
    if (section.status() == solid::Status::Cancelled) return std::unexpected(std::string(cancelled_sentence));
    // A drawing too crowded to fill is refused as too large, not as empty.
    if (section.status() != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(section.status())));
    // Comes after the status checks, so an empty section here means the outline really has no area
    // to fill.
    if (section.is_empty() || section.area() <= 0.000000001)
        return refuse("the outline encloses no area");
    const solid::Rect box = section.bounds();
    const double cx = (box.min.x + box.max.x) / 2, cy = (box.min.y + box.max.y) / 2;
    if (size) {
        const double width = box.max.x - box.min.x, depth = box.max.y - box.min.y;
        // Width and depth are divisors below, so a sliver is refused before it can produce
        // enormous factors.
        if (!(width > 0.000001 && depth > 0.000001)) return refuse("the outline encloses no area");
        // A crowded drawing's region holds far more corners than the rings it was filled from,
        // and sweeping it again costs many times their fill: the rings are moved and scaled
        // instead and filled once more, where a cancel reaches as well.
        const double fx = size->first / width, fy = size->second / depth;
        // Moves the box centre to the origin, then scales each axis on its own. For a box from
        // (10, 20) to (30, 60) and a size of 10 by 10 the factors are 0.5 and 0.25, and the corner
        // (30, 60) lands on (5, 5).
        for (auto& polygon : polygons)
            for (auto& p : polygon) p = {(p.x - cx) * fx, (p.y - cy) * fy};
        // This is a complete new fill, so it can be cancelled or fail like the first and needs the
        // same checks.
        section = CrossSection(polygons, fill, options.context ? *options.context : never_cancelled);
        if (section.status() == solid::Status::Cancelled) return std::unexpected(std::string(cancelled_sentence));
        if (section.status() != solid::Status::NoError)
            return std::unexpected(solid_error_message(solid::SolidError::of_status(section.status())));
    } else {
        section = section.translate({-cx, -cy});
    }
    // Edge settings are read only now, so a fault in the outline is reported ahead of one in the
    // edges.
    auto edges = read_edge_settings(shape, options);
    if (!edges) return std::unexpected(std::move(edges.error()));
    auto built = extrude_with_edges(section, height, *edges);
    if (!built) return built;
    // A returned solid can still carry a failed status of its own, so the status is looked at as
    // well as the result, and before the test for emptiness.
    const solid::Status status = built->status();
    if (status != solid::Status::NoError)
        return std::unexpected(solid_error_message(solid::SolidError::of_status(status)));
    if (built->is_empty()) return refuse("the shape has no volume");
    return built;
}

}  // namespace tl::kernel
