// Involute gears of metric module: the tooth form is what a basic rack with a tip fillet,
// rolled round the pitch circle, leaves of the blank; the outline is extruded, twisted for a
// helix, with an optional bore.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "../json_lookup.hpp"
#include "refuse.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

constexpr double pi = std::numbers::pi;
constexpr double infinity = std::numeric_limits<double>::infinity();
// As many points as an outline may hold.
constexpr std::size_t max_gear_points = 200000;
constexpr const char* too_thin =
    "the teeth come out too thin: use more teeth, a larger pressure angle or less backlash";

// The right half of one rack tooth in the gear's plane: x along the pitch line, y the
// distance from the gear centre. The tooth cuts the space centred on the polar angle π/2.
struct GeneratingRack {
    // Lengths share the unit of the module; `alpha` is in radians, while the pressure in
    // `GearParams` is in degrees. `r_p` is the pitch radius and `r_f` the root radius.
    double teeth, r_p, r_f, alpha;
    double x_t;            // end of the tip line
    double rho;            // tip fillet radius
    double fx, fy;         // start of the flank
    double lambda_max;     // flank length

    explicit GeneratingRack(const GearParams& g) {
        const double m = g.module;
        teeth = static_cast<double>(g.teeth);
        alpha = g.pressure * pi / 180;
        r_p = teeth * m / 2;
        r_f = r_p - 1.25 * m;
        // Half the rack tooth's width at the pitch line. Backlash widens the cutter, so each gear
        // tooth loses thickness; `t - u` is the half width left at the tip, 1.25 modules deeper.
        const double t = pi * m / 4 + g.backlash / 2;
        const double u = 1.25 * m * std::tan(alpha);
        const double k = std::tan(alpha / 2 + pi / 4);
        // The second bound keeps the fillet's tangent length `v` within 95% of the half tip, so
        // `x_t` stays positive. With module 1 and no backlash, 20 degrees gives 0.38 and `x_t`
        // about 0.064; at 30 degrees the bound takes over, with a radius of about 0.105 and `x_t`
        // about 0.003.
        rho = std::min(0.38 * m, 0.95 * (t - u) * k);
        const double v = rho / k;
        x_t = t - u - v;
        fx = t - u + v * std::sin(alpha);
        fy = r_f + v * std::cos(alpha);
        // The flank runs to 1.5 modules above the pitch line, half a module past the full tip
        // radius, so circles up to the tip can still meet it.
        lambda_max = (1.5 * m + r_p - fy) / std::cos(alpha);
    }

    // The smallest polar angle, less the roll s, at which the rack rolled by s crosses the
    // circle of radius r; +∞ when it does not cross it.
    double rack_polar_angle(double r, double s) const {
        // Rolling without slip: turning by s shifts the rack by `r_p * s` along the pitch line.
        // `take` subtracts s again to express the crossing in the gear's own frame.
        const double d = r_p * s;
        double best = infinity;
        const auto take = [&](double x, double y) { best = std::min(best, std::atan2(y, x) - s); };
        if (r >= r_f) {
            const double half = std::sqrt(r * r - r_f * r_f);
            for (double x : {half, -half}) {
                // The tip line covers 0 to `x_t` before the shift. The small slack keeps a
                // crossing that rounding pushes just past an end, where two pieces of the rack
                // join.
                if (x >= -d - 1e-12 && x <= x_t - d + 1e-12) take(x, r_f);
            }
        }
        const double cx = x_t - d, cy = r_f + rho;
        const double D = std::hypot(cx, cy);
        // The fillet's full circle meets the gear circle when their centres are neither too far
        // apart nor one circle inside the other. `a` is then the distance from the gear centre to
        // the common chord and `h` half that chord; D must be positive because it divides below.
        if (D > 0 && D <= r + rho && D >= std::fabs(r - rho)) {
            const double a = (r * r - rho * rho + D * D) / (2 * D);
            const double h = std::sqrt(std::max(r * r - a * a, 0.0));
            const double bx = a * cx / D, by = a * cy / D;
            for (double sign : {1.0, -1.0}) {
                const double px = bx - sign * h * cy / D, py = by + sign * h * cx / D;
                const double direction = std::atan2(py - cy, px - cx);
                // Keeps crossings on the real fillet arc, which runs from straight down, where it
                // touches the tip line, to `-alpha`, where it touches the flank.
                if (direction >= -pi / 2 - 1e-9 && direction <= 1e-9 - alpha) take(px, py);
            }
        }
        const double qx = fx - d, qy = fy;
        const double wx = std::sin(alpha), wy = std::cos(alpha);
        // Solves |q + lambda w| = r for the distance lambda along the flank. As w is a unit
        // vector, the roots are `-qw` plus or minus the root of `disc`, and a negative `disc`
        // means the line misses the circle.
        const double qw = qx * wx + qy * wy;
        const double disc = qw * qw - (qx * qx + qy * qy - r * r);
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            for (double lambda : {-qw - root, -qw + root}) {
                if (lambda >= -1e-12 && lambda <= lambda_max) take(qx + lambda * wx, qy + lambda * wy);
            }
        }
        return best;
    }

    // Golden-section search for the smallest value of `rack_polar_angle` over rolls from lo to hi.
    // The ratio lets each pass reuse one of the two inner values, so it costs one new evaluation.
    // Two infinite values compare as not less and move the interval right, which is why the caller
    // also keeps its sampled value.
    double golden_minimum(double r, double lo, double hi) const {
        constexpr double g = 0.6180339887498949;
        double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
        double fc = rack_polar_angle(r, c), fd = rack_polar_angle(r, d);
        for (int i = 0; i < 80 && hi - lo >= 1e-14; ++i) {
            if (fc < fd) {
                hi = d, d = c, fd = fc;
                c = hi - g * (hi - lo);
                fc = rack_polar_angle(r, c);
            } else {
                lo = c, c = d, fc = fd;
                d = lo + g * (hi - lo);
                fd = rack_polar_angle(r, d);
            }
        }
        return std::min(fc, fd);
    }

    // Half the tooth's angular thickness at radius r.
    double tooth_half_angle(double r) const {
        // At the root circle the tip line only touches, and the extreme roll is `x_t / r_p`, so
        // the answer has a closed form. Smaller radii get the same angle.
        if (r <= r_f) return pi / teeth - x_t / r_p;
        constexpr int samples = 257;
        // These rolls span every contact: at `s0` the rack's left end has reached x = r, and at
        // `s1` the flank's far end has reached x = -r.
        const double s0 = -r / r_p;
        const double s1 = (lambda_max * std::sin(alpha) + fx + r) / r_p;
        const double step = (s1 - s0) / (samples - 1);
        std::array<double, samples> value;
        for (int i = 0; i < samples; ++i) value[i] = rack_polar_angle(r, s0 + i * step);
        std::vector<int> minima;
        // Local minima among the samples, plateaus and end samples included. Several can occur
        // because the curve is the lower edge of crossings with three different pieces. Rolls
        // without a crossing are infinite and skipped.
        for (int i = 0; i < samples; ++i) {
            if (!std::isfinite(value[i])) continue;
            if (i > 0 && value[i] > value[i - 1]) continue;
            if (i + 1 < samples && value[i] > value[i + 1]) continue;
            minima.push_back(i);
        }
        // By value, ties in sample order.
        std::sort(minima.begin(), minima.end(), [&](int a, int b) {
            return value[a] < value[b] || (value[a] == value[b] && a < b);
        });
        if (minima.size() > 3) minima.resize(3);
        double b = infinity;
        for (int i : minima) {
            const double lo = s0 + std::max(i - 1, 0) * step;
            const double hi = s0 + std::min(i + 1, samples - 1) * step;
            b = std::min({b, golden_minimum(r, lo, hi), value[i]});
        }
        // The space is centred on π/2 and reaches down to b, so its half angle is π/2 - b; what
        // remains of the half pitch `pi / teeth` belongs to the tooth. Taking the minimum over all
        // rolls also accounts for undercut near the root.
        return pi / teeth + (b - pi / 2);
    }
};

struct ProfilePoint {
    double r, theta;
};

struct Profile {
    // Held by reference, so the rack must outlive the profile. `points` must hold its starting
    // point before `refine` runs, and radii then grow from root to tip.
    const GeneratingRack& rack;
    double tol;
    std::vector<ProfilePoint> points;

    ProfilePoint at(double r) const { return {r, rack.tooth_half_angle(r)}; }

    // Appends the profile from the last point up to radius r1, split where the chord strays
    // more than the tolerance from the curve.
    void refine(ProfilePoint p0, double r1, int depth) {
        // `p0` is taken by value because callers pass `points.back()`, which a `push_back` deeper
        // in the recursion could invalidate.
        const ProfilePoint p1 = at(r1);
        if (depth > 0) {
            const double x0 = p0.r * std::cos(p0.theta), y0 = p0.r * std::sin(p0.theta);
            const double x1 = p1.r * std::cos(p1.theta), y1 = p1.r * std::sin(p1.theta);
            const double dx = x1 - x0, dy = y1 - y0, chord = std::hypot(dx, dy);
            bool strays = false;
            for (int k = 1; k <= 3 && !strays; ++k) {
                // Tests the curve at three inner radii, a quarter of the step apart, by their
                // distance from the chord's line. If the chord has no length, the distance to its
                // start point is used.
                const ProfilePoint q = at(p0.r + k * (r1 - p0.r) / 4);
                const double qx = q.r * std::cos(q.theta) - x0, qy = q.r * std::sin(q.theta) - y0;
                const double distance =
                    chord > 0 ? std::fabs(qx * dy - qy * dx) / chord : std::hypot(qx, qy);
                strays = distance > tol;
            }
            if (strays) {
                const double middle = (p0.r + r1) / 2;
                refine(p0, middle, depth - 1);
                // The first half ended by appending the point at `middle`, so the last point is
                // the start of the second half. At depth 0 the end point is appended untested,
                // which limits one call from depth 10 to 1024 pieces.
                refine(points.back(), r1, depth - 1);
                return;
            }
        }
        points.push_back(p1);
    }
};

// Range tests on floating-point values are written as negated acceptance, so a NaN is refused too.
// The bore is not tested here; `gear_solid` does that.
[[nodiscard]] ShapeResult<void> check_gear(const GearParams& g) {
    if (auto bad = bad_dimensions({g.module, g.thickness})) return *bad;
    if (g.teeth < 6 || g.teeth > 200) return refuse("teeth must be between 6 and 200");
    if (!(g.pressure >= 14.5 && g.pressure <= 30))
        return refuse("pressure must be between 14.5 and 30 degrees");
    if (!(std::fabs(g.helix) <= 45)) return refuse("helix must be between -45 and 45 degrees");
    if (!(g.backlash >= 0 && g.backlash < g.module / 2))
        return refuse("backlash must be at least 0 and less than half the module");
    return {};
}

}  // namespace

// Reads types and presence, and the range of `teeth`; the other ranges are left to `check_gear`
// and `gear_solid`. Absent optional keys keep the defaults of `GearParams`.
ShapeResult<GearParams> read_gear_params(const json::Value& shape) {
    GearParams g;
    auto teeth = read_count(shape, "teeth", 6, 200);
    if (!teeth) return std::unexpected(std::move(teeth.error()));
    g.teeth = *teeth;
    for (auto [key, out] : {std::pair{"module", &g.module}, {"thickness", &g.thickness}}) {
        auto value = read_number(shape, key);
        if (!value) return std::unexpected(std::move(value.error()));
        *out = *value;
    }
    for (auto [key, out] : {std::pair{"pressure", &g.pressure}, {"bore", &g.bore},
                            {"helix", &g.helix}, {"backlash", &g.backlash}}) {
        auto value = read_optional_number(shape, key);
        if (!value) return std::unexpected(std::move(value.error()));
        if (*value) *out = **value;
    }
    return g;
}

double gear_tooth_half_angle(const GearParams& params, double r) {
    return GeneratingRack(params).tooth_half_angle(r);
}

ShapeResult<Points> gear_outline(const GearParams& g) {
    if (auto checked = check_gear(g); !checked) return std::unexpected(std::move(checked.error()));
    const GeneratingRack rack(g);
    const double m = g.module, z = rack.teeth;
    const double r_a = rack.r_p + m, r_p = rack.r_p, r_f = rack.r_f;
    const double tol = std::clamp(0.008 * m, 0.003, 0.03);
    // Smallest half thickness allowed, as a length; dividing by a radius turns it into the angle
    // that `tooth_half_angle` is compared with.
    const double H = 0.025 * m;

    double r_t = r_a;
    if (rack.tooth_half_angle(r_a) < H / r_a) {
        if (rack.tooth_half_angle(r_p) < H / r_p) return refuse(too_thin);
        // A tooth that comes to a point before the full tip radius is cut shorter. Bisection
        // between the pitch and tip circles keeps `lo` on a radius that is thick enough and `hi`
        // on one that is not, so the tip takes `lo`.
        double lo = r_p, hi = r_a;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (rack.tooth_half_angle(mid) >= H / mid ? lo : hi) = mid;
        }
        r_t = lo;
    }
    std::vector<double> visits;
    for (int k = 1; k <= 4; ++k) visits.push_back(r_f + k * (r_t - r_f) / 4);
    // Makes the pitch circle a vertex radius, so the thickness there is exact rather than
    // interpolated along a chord.
    if (r_p < r_t) visits.push_back(r_p);
    std::sort(visits.begin(), visits.end());

    Profile profile{rack, tol, {}};
    profile.points.push_back(profile.at(r_f));
    for (double r : visits) {
        if (r <= profile.points.back().r) continue;
        profile.refine(profile.points.back(), r, 10);
    }
    // Catches teeth that are thin below the tip as well, such as an undercut neck near the root.
    for (const ProfilePoint& p : profile.points) {
        if (p.theta < H / p.r) return refuse(too_thin);
    }

    const double L = profile.points.back().theta, N = profile.points.front().theta;
    const double tooth = 2 * pi / z;
    // The steps grow with the square root of the radius at the fixed tolerance. They are counted
    // in floating point and bounded before they become integers: a huge module would overflow
    // the conversion, and no outline holds that many points anyway.
    const double tip = std::ceil(2 * L / (2 * std::sqrt(2 * tol / r_t)));
    // A chord spanning angle d strays about r·d²/8 from its arc, which equals `tol` at d =
    // 2·sqrt(2·tol / r). For module 1, 20 teeth, 20 degrees and no backlash, the root arc is about
    // 0.013 rad against a step of 0.086, so one step suffices.
    const double root = std::ceil((tooth - 2 * N) / (2 * std::sqrt(2 * tol / r_f)));
    if (!(static_cast<double>(g.teeth) * (tip + root) <= static_cast<double>(max_gear_points)))
        return refuse("the shape has too many points");
    const int tip_steps = std::max(1, static_cast<int>(tip));
    const int root_steps = std::max(1, static_cast<int>(root));
    Points ring;
    ring.reserve(g.teeth * (2 * profile.points.size() + tip_steps + root_steps));
    const auto emit = [&](double r, double angle) {
        ring.emplace_back(r * std::cos(angle), r * std::sin(angle));
    };
    // Walks counter-clockwise, with tooth 0 centred on the positive x axis: up one flank, over the
    // tip, down the other flank, along the root to the next tooth. The arc loops start at 1
    // because the flanks already supplied the arc ends, and the ring's first point is not repeated
    // at its end.
    for (std::uint64_t j = 0; j < g.teeth; ++j) {
        const double U = static_cast<double>(j) * tooth;
        for (const ProfilePoint& p : profile.points) emit(p.r, U - p.theta);
        for (int k = 1; k < tip_steps; ++k) emit(r_t, U - L + k * (2 * L) / tip_steps);
        for (auto p = profile.points.rbegin(); p != profile.points.rend(); ++p)
            emit(p->r, U + p->theta);
        for (int k = 1; k < root_steps; ++k)
            emit(r_f, U + N + k * (tooth - 2 * N) / root_steps);
    }
    return ring;
}

ShapeResult<solid::Solid> gear_solid(const GearParams& g) {
    auto outline = gear_outline(g);
    if (!outline) return std::unexpected(std::move(outline.error()));
    const double m = g.module;
    const double r_p = static_cast<double>(g.teeth) * m / 2;
    // Leaves at least 0.5 mm between bore and root circle: module 1 with 20 teeth allows a bore
    // below 16.5. Zero means no bore, and `gear_outline` has already checked the other parameters.
    const double b_max = 2 * (r_p - 1.25 * m) - 1;
    if (g.bore != 0 && !(g.bore > 0 && g.bore < b_max)) {
        if (b_max < 0.5) return refuse("this gear is too small for a bore");
        return std::unexpected(fmt::format("bore must be between 0 and {:.1f} mm for this gear", b_max));
    }
    solid::Polygons polygons(1);
    for (const auto& [x, y] : *outline) polygons[0].push_back({x, y});
    if (g.bore != 0) {
        solid::SimplePolygon hole;
        // Counting down makes the hole clockwise, against the outline, so the windings cancel to
        // zero inside it. Under the non-zero rule a hole running the same way would be filled.
        for (int k = 95; k >= 0; --k) {
            const double angle = k * 2 * pi / 96;
            hole.push_back({g.bore / 2 * std::cos(angle), g.bore / 2 * std::sin(angle)});
        }
        polygons.push_back(std::move(hole));
    }
    const solid::CrossSection section(polygons, solid::FillRule::NonZero);

    const double tol = std::clamp(0.008 * m, 0.003, 0.03);
    // Total twist in radians that gives the helix angle at the pitch radius. For 15 degrees,
    // thickness 10 and pitch radius 10 it is about 0.268; with module 1 that makes 3 slices and 2
    // divisions.
    const double tau = std::tan(g.helix * pi / 180) * g.thickness / r_p;
    int divisions = 0;
    if (tau != 0) {
        // Bounded before it becomes an integer: a very thick helical gear would overflow the
        // conversion. Side walls alone (two triangles per outline edge and slice) over one step's
        // budget would fail the step after the extrusion anyway.
        const double slices = std::ceil(std::fabs(tau) / std::sqrt(16 * tol / (m + r_p)));
        const double side_triangles = 2 * slices * static_cast<double>(outline->size());
        if (!(side_triangles <= static_cast<double>(step_triangle_budget)))
            return std::unexpected(std::string(budget_sentence));
        divisions = std::max(static_cast<int>(slices) - 1, 0);
    }
    const double twist = tau * 57.29577951308232;
    solid::Solid solid = solid::Solid::extrude(section, g.thickness, divisions, twist, {1, 1})
                             .translate({0, 0, -g.thickness / 2});
    // Turning back by half the twist leaves the untwisted outline at mid-thickness, z = 0, with
    // the two end faces turned equally in opposite directions.
    if (tau != 0) solid = solid.rotate(0, 0, -twist / 2);
    return solid;
}

}  // namespace tl::kernel
