// Outline items (points and arcs) expanded into plain points, with repeats removed.
#include <cmath>

#include <fmt/format.h>

#include "arcs.hpp"

namespace quillmere::recipe {
namespace {

// One degree in radians (pi / 180), because recipe angles are in degrees while std::cos and
// std::sin take radians.
constexpr double degrees_to_radians = 0.017453292519943295;
// Points closer than this are one point.
constexpr double same_point = 1e-6;

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

double distance(const OutlinePoint& a, const OutlinePoint& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Resolves and checks every field before the first push, so a failed arc leaves `out` as it was.
// On success the points go after those already there, in the direction of the sweep.
[[nodiscard]] std::expected<void, std::string> append_arc(const ParamValues& params,
                                                          const ArcSpec& arc,
                                                          std::vector<OutlinePoint>& out) {
    double v[5];
    // The order here fixes both the slots of `v` unpacked below and which bad field is reported
    // first. Both centre coordinates share one label.
    const std::pair<const Scalar*, const char*> fields[] = {{&arc.center[0], "arc center"},
                                                            {&arc.center[1], "arc center"},
                                                            {&arc.radius, "arc radius"},
                                                            {&arc.from, "arc from"},
                                                            {&arc.to, "arc to"}};
    for (std::size_t i = 0; i < 5; ++i) {
        auto value = eval_expression(params, *fields[i].first, fields[i].second);
        if (!value) return std::unexpected(std::move(value.error()));
        v[i] = *value;
    }
    const double cx = v[0], cy = v[1], radius = v[2], from = v[3], to = v[4];
    const double sweep = to - from;
    // A sweep of exactly 360 passes and gives a full circle. A negative sweep is allowed too: from
    // 90 to 0 has a sweep of -90 and runs clockwise.
    if (radius <= 0 || from == to || std::fabs(sweep) > 360) {
        return fail("an arc needs a positive radius and a sweep of up to 360°");
    }
    double segments = 0;
    if (arc.segments) {
        auto value = eval_whole(params, *arc.segments, "arc segments", 1, 128);
        if (!value) return std::unexpected(std::move(value.error()));
        segments = *value;
    } else {
        // At most 6° per segment, and never fewer than two. A 90° arc gets 90 / 6 = 15 segments,
        // while a 5° arc would round up to 1 and is raised to 2, so it keeps a midpoint off its
        // chord.
        segments = std::max(2.0, std::ceil(std::fabs(sweep) / 6));
    }
    const auto n = static_cast<std::size_t>(segments);
    // The bound is inclusive, so n segments give n + 1 points. With from 0, to 90 and 15 segments,
    // i = 0 lands on 0° and i = 15 on 90°.
    for (std::size_t i = 0; i <= n; ++i) {
        const double angle =
            (static_cast<double>(i) * sweep / segments + from) * degrees_to_radians;
        out.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    return {};
}

}  // namespace

std::expected<std::vector<OutlinePoint>, std::string> arc_points(const ParamValues& params,
                                                                 std::span<const Pt> items,
                                                                 std::string_view label,
                                                                 std::size_t max_points) {
    std::vector<OutlinePoint> points;
    for (const Pt& item : items) {
        if (const auto* xy = std::get_if<Vec2>(&item.value)) {
            auto p = eval_pair(params, *xy, label);
            if (!p) return std::unexpected(std::move(p.error()));
            points.push_back(*p);
        } else if (auto arc = append_arc(params, std::get<Pt::Arc>(item.value).arc, points); !arc) {
            return std::unexpected(std::move(arc.error()));
        }
    }
    // Repeats, in place: a point too close to the last one kept is dropped.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Compares with the last point kept, not the last one read, so a run of tiny steps still
        // yields a point once it has moved far enough. `kept` never exceeds `i`, so the write
        // can't overtake the read.
        if (kept > 0 && distance(points[kept - 1], points[i]) < same_point) continue;
        points[kept++] = points[i];
    }
    points.resize(kept);
    // A full circle ends where it began: 60 segments give 61 points, and this drops the last. The
    // size test ends the loop at two points, which the check below then refuses.
    while (points.size() >= 3 && distance(points.front(), points.back()) < same_point) {
        points.pop_back();
    }
    if (points.size() < 3 || points.size() > max_points) {
        return fail(fmt::format("{} needs 3 to {} points after expanding arcs (has {})", label,
                                max_points, points.size()));
    }
    return points;
}

}  // namespace quillmere::recipe
