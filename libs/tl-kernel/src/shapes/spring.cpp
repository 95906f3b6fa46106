// Helical compression springs of round wire: a circle swept along a helix, capped, and for
// ground ends eased to a closed pitch and cut flat.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "../json_lookup.hpp"
#include "refuse.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

// Builds a spring by placing rings of points around a helical centre line and joining them into a
// closed triangle mesh. The parameters are read from JSON first, then spring_solid checks them,
// picks the mesh density and fills in a CoilPath, whose height function gives both the position
// and the slope of every ring. Two fans close the tube's ends. Open springs are returned as
// meshed; ground ones are then intersected with a box that cuts both ends flat.
constexpr double pi = std::numbers::pi;

// The coil's height along its path (θ in turns): constant pitch in the middle, easing with a
// smooth polynomial from the closed pitch at each end over `o` turns.
struct CoilPath {
    // Ease is counted in turns, while pitch and closed are heights per turn. Total is the centre
    // line's full height and must be set before height is called for the far end.
    double radius, turns, pitch, closed, ease, half_height, total;

    // (z, dz/dθ) before centring.
    std::pair<double, double> height(double theta) const {
        const double delta = pitch - closed;
        const double v = ease * (closed + pitch) / 2;
        // G runs from 0 at the coil's end to 1 where the constant pitch starts. The slope goes
        // from closed to pitch, and z is its integral times ease, so at G = 1 it equals v and the
        // middle section joins without a step.
        const auto eased = [&](double G) {
            return std::pair{ease * (closed * G + (G * G * G - G * G * G * G / 2) * delta),
                             closed + (3 * G * G - 2 * G * G * G) * delta};
        };
        if (theta < ease) return eased(theta / ease);
        if (theta > turns - ease) {
            // The far end mirrors the near one: the distance is measured back from the last turn
            // and the height is taken off the total. The slope is the same in both directions, so
            // it keeps its sign.
            const auto [z, rise] = eased((turns - theta) / ease);
            return {total - z, rise};
        }
        return {(theta - ease) * pitch + v, pitch};
    }
};

// N and B must be perpendicular unit vectors, or the circle comes out as an ellipse.
Vec3d frame_circle_point(const Vec3d& centre, double radius, double phi, const Vec3d& N,
                         const Vec3d& B) {
    const double c = std::cos(phi), s = std::sin(phi);
    return {centre[0] + radius * (c * N[0] + s * B[0]), centre[1] + radius * (c * N[1] + s * B[1]),
            centre[2] + radius * (c * N[2] + s * B[2])};
}

}  // namespace

ShapeResult<SpringParams> read_spring_params(const json::Value& shape) {
    SpringParams p;
    for (auto [key, out] : {std::pair{"radius", &p.radius}, {"wire", &p.wire},
                            {"pitch", &p.pitch}, {"turns", &p.turns}}) {
        auto value = read_number(shape, key);
        if (!value) return std::unexpected(std::move(value.error()));
        *out = *value;
    }
    if (const json::Value* ends = member(shape, "ends")) {
        if (!ends->is_string() || (ends->as_string() != "ground" && ends->as_string() != "open"))
            return refuse("ends must be ground or open");
        p.ends = ends->as_string() == "open" ? SpringEnds::Open : SpringEnds::Ground;
    }
    auto segments = read_generator_segments(shape);
    if (!segments) return std::unexpected(std::move(segments.error()));
    p.segments = *segments;
    return p;
}

ShapeResult<std::optional<std::uint64_t>> read_generator_segments(const json::Value& shape) {
    if (!member(shape, "segments")) return std::optional<std::uint64_t>();
    auto segments = read_count(shape, "segments", 8, 256);
    if (!segments) return std::unexpected(std::move(segments.error()));
    return std::optional<std::uint64_t>(*segments);
}

ShapeResult<solid::Solid> spring_solid(const SpringParams& p) {
    if (auto bad = bad_dimensions({p.radius, p.wire, p.pitch, p.turns})) return *bad;
    if (!(p.turns >= 1 && p.turns <= 100)) return refuse("turns must be between 1 and 100");
    // Wire is a diameter, halved when the rings are placed, so this keeps the tube's radius below
    // the coil's and the tube clear of the axis.
    if (!(p.wire < 2 * p.radius))
        return refuse("a spring's wire must be thinner than twice its radius");
    if (!(p.pitch >= 1.1 * p.wire))
        return refuse("a spring's pitch must be at least 1.1 × its wire so the coils don't touch");
    // The default is 1920 segments shared among the turns: 10 turns give 192, clamped to 48, and
    // 100 turns give 19.2, cut to 19.
    const std::uint64_t f =
        p.segments ? *p.segments
                   : static_cast<std::uint64_t>(std::clamp(1920 / p.turns, 16.0, 48.0));
    // Points around the wire: 48 segments give 16, while 19 give 6, raised to 8.
    const std::uint64_t k = std::clamp<std::uint64_t>(f / 3, 8, 32);
    const auto l = static_cast<std::uint64_t>(std::ceil(static_cast<double>(f) * p.turns));
    // Two triangles per cell of the tube's wall. At 256 segments and 100 turns that is 32 × 25600
    // × 2 = 1638400, which is refused before anything is allocated.
    if (k * l * 2 > 400000) return refuse("the shape is too detailed: use fewer segments");

    // Easing takes at most half the turns at each end, so the two eased parts cannot overlap: 1.5
    // turns ease over 0.75 each.
    CoilPath path{p.radius, p.turns, p.pitch, 1.1 * p.wire,
                  p.ends == SpringEnds::Ground ? std::min(p.turns / 2, 1.0) : 0.0, 0, 0};
    // With 5 turns, pitch 4 and wire 2, closed is 2.2 and ease 1, so the total is 3 × 4 + 6.2 =
    // 18.2.
    path.total = (p.turns - 2 * path.ease) * p.pitch + path.ease * (path.closed + p.pitch);
    path.half_height = path.total / 2;

    const auto point = [&](double theta) {
        const double a = 2 * pi * theta;
        return Vec3d{p.radius * std::cos(a), p.radius * std::sin(a),
                     path.height(theta).first - path.half_height};
    };
    std::vector<Vec3d> vertices;
    vertices.reserve((l + 1) * k + 2);
    for (std::uint64_t i = 0; i <= l; ++i) {
        const double theta = static_cast<double>(i) * p.turns / static_cast<double>(l);
        const double a = 2 * pi * theta;
        const Vec3d centre = point(theta);
        // The derivative by turns, not by radians, hence the 2π; it has to match the slope that
        // height returns.
        Vec3d t{-2 * pi * p.radius * std::sin(a), 2 * pi * p.radius * std::cos(a),
                path.height(theta).second};
        const double size = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        t = {t[0] / size, t[1] / size, t[2] / size};
        // N points level towards the axis and is already perpendicular to the tangent, so B = t ×
        // N has unit length and each ring stands square to the path.
        const Vec3d N{-std::cos(a), -std::sin(a), 0};
        const Vec3d B{t[1] * N[2] - t[2] * N[1], t[2] * N[0] - t[0] * N[2],
                      t[0] * N[1] - t[1] * N[0]};
        for (std::uint64_t j = 0; j < k; ++j)
            vertices.push_back(frame_circle_point(centre, p.wire / 2,
                                                  static_cast<double>(j) * 2 * pi / static_cast<double>(k), N, B));
    }
    // The cap centres must follow all the rings, since the fans address them as S and S + 1.
    vertices.push_back(point(0));
    vertices.push_back(point(p.turns));

    const auto K = static_cast<std::uint32_t>(k);
    const auto S = static_cast<std::uint32_t>((l + 1) * k);
    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(2 * k * l + 2 * k);
    for (std::uint32_t i = 0; i < l; ++i) {
        for (std::uint32_t j = 0; j < K; ++j) {
            const std::uint32_t jn = (j + 1) % K;
            triangles.push_back({j + K * i, jn + K * i, jn + K * (i + 1)});
            triangles.push_back({j + K * i, jn + K * (i + 1), j + K * (i + 1)});
        }
    }
    const auto last = static_cast<std::uint32_t>(K * l);
    for (std::uint32_t j = 0; j < K; ++j) {
        const std::uint32_t jn = (j + 1) % K;
        // The start fan runs against the ring's direction and the end fan along it, so both caps
        // face outwards like the wall.
        triangles.push_back({S, jn, j});
        triangles.push_back({S + 1, j + last, jn + last});
    }
    auto solid = mesh_to_solid(std::move(vertices), std::move(triangles));
    if (!solid || p.ends == SpringEnds::Open) return solid;
    // The box reaches past the coil sideways, so only its top and bottom cut. Its height is 0.1
    // wire less than the centre line's: 18.2 with wire 2 leaves 18, from -9 to 9.
    const double side = 2 * (p.radius + p.wire) + 2;
    return *solid ^ solid::Solid::cube({side, side, path.total - 0.1 * p.wire}, true);
}

}  // namespace tl::kernel
