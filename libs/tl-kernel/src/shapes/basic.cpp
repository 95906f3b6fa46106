// The builders of the primitive shape kinds.
#include <algorithm>
#include <cmath>

#include "refuse.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

using solid::CrossSection;
using solid::Solid;

}  // namespace

// The profile is extruded up z, centred, then turned about x and then z, so profile x becomes
// world y, profile y becomes world z and the length runs along x. A profile point (1, 2) at height
// 3 ends at (3, 1, 2).
Solid prism_along_x(const Points& points, double length) {
    return Solid::extrude(outline_cross_section(points), length)
        .translate({0, 0, -length / 2})
        .rotate(90, 0, 90);
}

ShapeResult<Solid> revolve_profile(const Points& points, int segments) {
    if (points.size() < 3) return refuse("a revolve profile needs at least 3 points");
    bool has_width = false;
    for (const auto& [r, z] : points) {
        if (r < 0) return refuse("revolve profile radii must be zero or positive");
        // One radius of at least a millionth is enough; a profile lying wholly on the axis would
        // sweep out nothing.
        has_width = has_width || r >= 0.000001;
    }
    if (!has_width) return refuse("the revolve profile has no width");
    Points on_axis = points;
    for (auto& [r, z] : on_axis) {
        // Radii too small to matter are put exactly on the axis, so 0.0000004 does not leave a
        // hair-thin hole along it.
        if (r < 0.000001) r = 0;
    }
    const CrossSection section = outline_cross_section(on_axis);
    // Points on one slanted line pass the width test but enclose nothing.
    if (section.is_empty()) return refuse("the revolve profile encloses no area");
    return Solid::revolve(section, segments);
}

ShapeResult<Solid> box_solid(double x, double y, double z, double bevel) {
    if (auto bad = bad_dimensions({x, y, z})) return *bad;
    // Written as a negation so that NaN is refused too. For a 10 × 20 × 4 box the bevel must be
    // below 2.
    if (!(bevel >= 0 && bevel < std::min({x, y, z}) / 2))
        return refuse("bevel must be smaller than half the box's smallest side");
    if (bevel < 0.001) return Solid::cube({x, y, z}, true);
    // The rounded box is the convex hull of one sphere's vertices repeated at the eight inner
    // corners.
    const solid::Mesh64 sphere = Solid::sphere(bevel, 24).to_mesh();
    const std::size_t rows = sphere.num_vert();
    const double extent[3] = {x, y, z};
    std::vector<solid::Vec3> points;
    points.reserve(rows * 8);
    for (int corner = 0; corner < 8; ++corner) {
        double offset[3];
        for (int k = 0; k < 3; ++k) {
            // Sphere centres are pulled in by the bevel so the rounded box keeps its outer size:
            // with x = 10 and bevel 1 they sit at ±4 and reach ±5.
            const double reach = extent[k] / 2 - bevel;
            // Bit k of `corner` picks the side on axis k: corner 5, binary 101, is +x, -y, +z.
            offset[k] = (corner >> k) & 1 ? reach : -reach;
        }
        for (std::size_t v = 0; v < rows; ++v) {
            // Vertices are num_prop values apart, with the position in the first three.
            const double* p = &sphere.vert_properties[v * sphere.num_prop];
            points.push_back({p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]});
        }
    }
    return Solid::hull(points);
}

ShapeResult<Solid> cone_solid(double r1, double r2, double height, int segments) {
    if (auto bad = bad_dimensions({height})) return *bad;
    // Only the larger radius must be positive, so either end may be a point.
    if (auto bad = bad_dimensions({std::max(r1, r2)})) return *bad;
    if (std::min(r1, r2) < 0) return refuse("radii cannot be negative");
    if (r1 > 0.0001) return Solid::cylinder(height, r1, r2 > 0.0001 ? r2 : 0, segments, true);
    // With the point at the bottom the cone is built the other way up and turned over, which
    // avoids passing a zero lower radius. Being centred, it keeps its place.
    return Solid::cylinder(height, r2, 0, segments, true).rotate(180, 0, 0);
}

ShapeResult<Solid> ellipsoid_solid(double rx, double ry, double rz) {
    if (auto bad = bad_dimensions({rx, ry, rz})) return *bad;
    return Solid::sphere(1, 96).scale({rx, ry, rz});
}

ShapeResult<Solid> halfsphere_solid(double radius) {
    if (auto bad = bad_dimensions({radius})) return *bad;
    // Keeps the half above z = 0 and then centres it in height: radius 10 spans 0 to 10 before the
    // move and -5 to 5 after.
    return Solid::sphere(radius, 96).trim_by_plane({0, 0, 1}, 0).translate({0, 0, -radius / 2});
}

ShapeResult<Solid> torus_solid(double major, double minor, int segments) {
    if (auto bad = bad_dimensions({major, minor})) return *bad;
    // Keeps the tube's circle clear of the axis: major 10 and minor 3 give radii from 7 to 13.
    // Equal radii are refused.
    if (!(major > minor))
        return refuse("a torus's minor radius must be smaller than its major radius");
    return Solid::revolve(CrossSection::circle(minor, 24).translate({major, 0}), segments);
}

ShapeResult<Solid> capsule_solid(const std::array<double, 3>& from, const std::array<double, 3>& to,
                                 double radius) {
    if (auto bad = bad_dimensions({radius})) return *bad;
    const double dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Equal end points are refused here, before the divisions by length below.
    if (auto bad = bad_dimensions({length})) return *bad;
    const double r = radius;
    // The capsule is first built upright, with `from` at the origin and `to` at height `length`.
    // The lower cap runs from the pole to (r, 0), the upper one starts at (r, length), and the
    // step between them is the straight side.
    Points profile{{0, -r}};
    for (int i = 1; i <= 12; ++i)
        profile.emplace_back(r * solid::sind(7.5 * i), -r * solid::cosd(7.5 * i));
    for (int k = 0; k < 12; ++k)
        profile.emplace_back(r * solid::cosd(7.5 * k), length + r * solid::sind(7.5 * k));
    // The loop stops at 82.5 degrees so that the pole can be added with a radius of exactly 0.
    profile.emplace_back(0, length + r);
    const Solid along_z = Solid::revolve(outline_cross_section(profile), 48);

    const double ux = dx / length, uy = dy / length, c = dz / length;
    solid::Mat3x4 turn;
    // The general rotation from +z to the capsule's direction divides by 1 + c, which vanishes
    // when the capsule points straight down. A half turn about x serves there.
    if (c < -0.999999999999) {
        turn.col = {solid::Vec3{1, 0, 0}, solid::Vec3{0, -1, 0}, solid::Vec3{0, 0, -1},
                    solid::Vec3{}};
    } else {
        const double s = 1 / (1 + c);
        // Columns are the images of the axes. For a capsule along +x, c = 0 and s = 1, so z goes
        // to +x, x goes to -z and y stays.
        turn.col = {solid::Vec3{1 - ux * ux * s, -ux * uy * s, -ux},
                    solid::Vec3{-ux * uy * s, 1 - uy * uy * s, -uy}, solid::Vec3{ux, uy, c},
                    solid::Vec3{}};
    }
    turn.col[3] = {from[0], from[1], from[2]};
    return along_z.transform(turn);
}

ShapeResult<Solid> wedge_solid(double x, double y, double z) {
    if (auto bad = bad_dimensions({x, y, z})) return *bad;
    // Drawn in x and z; the final quarter turn about x stands the profile's second coordinate up
    // as z. The upright face is at -x/2 and the slope falls towards +x.
    const Points triangle{{-x / 2, -z / 2}, {x / 2, -z / 2}, {-x / 2, z / 2}};
    return Solid::extrude(outline_cross_section(triangle), y)
        .translate({0, 0, -y / 2})
        .rotate(90, 0, 0);
}

ShapeResult<Solid> roof_solid(double x, double y, double z) {
    if (auto bad = bad_dimensions({x, y, z})) return *bad;
    return prism_along_x({{-y / 2, -z / 2}, {y / 2, -z / 2}, {0, z / 2}}, x);
}

ShapeResult<Solid> roundroof_solid(double x, double y, double z, int segments) {
    if (auto bad = bad_dimensions({x, y, z})) return *bad;
    // `segments` counts a full circle and the arch is half of one: 32 gives 16 steps and 17
    // points. The floor of 2 still leaves a triangle.
    const int k = std::max(segments / 2, 2);
    Points arch;
    arch.reserve(static_cast<std::size_t>(k) + 1);
    for (int i = 0; i <= k; ++i) {
        const double angle = i * 180.0 / k;
        // Half an ellipse, y wide and the full z high, shifted so it spans -z/2 to z/2.
        arch.emplace_back(solid::cosd(angle) * y / 2, solid::sind(angle) * z - z / 2);
    }
    return prism_along_x(arch, x);
}

ShapeResult<Solid> pyramid_solid(const Points& base, double height) {
    if (auto bad = bad_dimensions({height})) return *bad;
    const CrossSection section = outline_cross_section(base);
    if (section.is_empty()) return refuse("the outline encloses no area");
    // The top is scaled to nothing, which puts the apex over x = y = 0, wherever the outline's own
    // centre lies.
    return Solid::extrude(section, height, 0, 0, {0, 0}).translate({0, 0, -height / 2});
}

ShapeResult<Solid> paraboloid_solid(double radius, double height, int segments) {
    if (auto bad = bad_dimensions({radius, height})) return *bad;
    // Clamped before it becomes an integer: a tall finite height would overflow the conversion.
    const int n = static_cast<int>(std::clamp(std::ceil(5 * std::sqrt(height)), 16.0, 64.0));
    Points profile{{0, -height / 2}};
    for (int i = 0; i < n; ++i) {
        // Radii go from the full rim towards 0 in equal steps, and the height follows their
        // square: the rim is at -height/2, half the radius at height/4. The tip is added after the
        // loop with an exact zero.
        const double r = (1 - static_cast<double>(i) / n) * radius;
        profile.emplace_back(r, height / 2 - (r / radius) * (r / radius) * height);
    }
    profile.emplace_back(0, height / 2);
    return revolve_profile(profile, segments);
}

}  // namespace tl::kernel
