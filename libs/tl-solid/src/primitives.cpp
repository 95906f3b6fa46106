// Cube, cylinder and cone, sphere.
#include <cmath>
#include <numbers>

#include "node.hpp"
#include "primitives.hpp"

namespace tl::solid {

using detail::Evaluated;
using detail::MeshData;

namespace {
bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
Solid invalid() {
    return detail::make_solid(Evaluated::fail(Status::InvalidConstruction));
}
}  // namespace

namespace detail {
SimplePolygon circle_points(double radius, int n) {
    SimplePolygon ring;
    ring.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 360.0 * i / n;
        ring.push_back({radius * cosd(a), radius * sind(a)});
    }
    return ring;
}
}  // namespace detail

Solid Solid::cube(Vec3 size, bool center) {
    if (!finite(size) || size.x < 0 || size.y < 0 || size.z < 0 || length(size) == 0)
        return invalid();
    auto m = std::make_shared<MeshData>();
    const Vec3 o = center ? size * -0.5 : Vec3{};
    // Corner k has bit 0 for x, bit 1 for y, bit 2 for z.
    for (int k = 0; k < 8; ++k)
        m->pos.push_back({o.x + ((k & 1) ? size.x : 0), o.y + ((k & 2) ? size.y : 0),
                          o.z + ((k & 4) ? size.z : 0)});
    m->tri = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    m->tri_source.assign(12, detail::reserve_ids(1));
    return detail::make_solid(std::move(m));
}

Solid Solid::cylinder(double height, double radius_low, double radius_high, int circular_segments,
                      bool center) {
    if (radius_high < 0) radius_high = radius_low;
    if (!(height > 0) || !std::isfinite(height) || !(radius_low >= 0) || !(radius_high >= 0) ||
        !std::isfinite(radius_low) || !std::isfinite(radius_high) ||
        (radius_low == 0 && radius_high == 0))
        return invalid();
    const int n = circular_segments > 2
                      ? circular_segments
                      : CrossSection::default_segments(std::max(radius_low, radius_high));
    if (!detail::within_budget(4 * std::int64_t{n})) {
        return detail::make_solid(Evaluated::fail(Status::ResultTooLarge));
    }
    // A cone standing on its apex is the upright cone mirrored.
    const bool apex_low = radius_low == 0;
    const double base = apex_low ? radius_high : radius_low;
    const double top = apex_low ? 0.0 : radius_high;
    Evaluated e = detail::extrude_rings({detail::circle_points(base, n)}, height, 0, 0,
                                        {top / base, top / base});
    if (!e.has_mesh()) return detail::make_solid(e);
    auto m = std::make_shared<MeshData>(*e.mesh);
    const double shift = center ? -height / 2 : 0.0;
    for (Vec3& p : m->pos) p.z = (apex_low ? height - p.z : p.z) + shift;
    if (apex_low)
        for (detail::Tri& t : m->tri) std::swap(t[1], t[2]);
    return detail::make_solid(std::move(m));
}

Solid Solid::sphere(double radius, int circular_segments) {
    if (!(radius > 0) || !std::isfinite(radius)) return invalid();
    const std::int64_t n = circular_segments > 0 ? (std::int64_t{circular_segments} + 3) / 4
                                                 : CrossSection::default_segments(radius) / 4;
    if (!detail::within_budget(8 * n * n))
        return detail::make_solid(Evaluated::fail(Status::ResultTooLarge));

    // The vertices are the lattice points (i, j, k) with |i| + |j| + |k| = n of an octahedron,
    // each coordinate warped by sin(pi/2 · c / n) and pushed out to the sphere: coordinates that
    // are 0 or ±n stay exactly 0 or ±1.
    auto m = std::make_shared<MeshData>();
    const std::int64_t w = 2 * n + 1;
    std::vector<std::int32_t> upper(w * w, -1), lower(w * w, -1);
    // One sine per lattice coordinate rather than three per vertex.
    std::vector<double> warp(w);
    for (std::int64_t c = -n; c <= n; ++c)
        warp[c + n] = std::sin(std::numbers::pi / 2 * double(c) / double(n));
    // Exactly: a list grown by doubling leaves megabytes reserved and never written, which
    // the next allocations there then fault in page by page.
    m->pos.reserve(4 * n * n + 2);
    for (std::int64_t i = -n; i <= n; ++i)
        for (std::int64_t j = -n; j <= n; ++j) {
            const std::int64_t k = n - std::abs(i) - std::abs(j);
            if (k < 0) continue;
            for (int s = 0; s < (k > 0 ? 2 : 1); ++s) {
                Vec3 p{warp[i + n], warp[j + n], warp[(s == 0 ? k : -k) + n]};
                p = p * (radius / length(p));
                (s == 0 ? upper : lower)[(i + n) * w + (j + n)] =
                    static_cast<std::int32_t>(m->pos.size());
                m->pos.push_back(p);
            }
        }
    auto vertex = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return (k < 0 ? lower : upper)[(i + n) * w + (j + n)];
    };
    m->tri.reserve(8 * n * n);
    for (int octant = 0; octant < 8; ++octant) {
        const int sx = (octant & 1) ? -1 : 1, sy = (octant & 2) ? -1 : 1,
                  sz = (octant & 4) ? -1 : 1;
        const bool flip = sx * sy * sz < 0;
        auto at = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
            return vertex(sx * a, sy * b, sz * c);
        };
        auto add = [&](std::int32_t p, std::int32_t q, std::int32_t r) {
            m->tri.push_back(flip ? detail::Tri{p, r, q} : detail::Tri{p, q, r});
        };
        for (std::int64_t a = 0; a < n; ++a)
            for (std::int64_t b = 0; a + b < n; ++b) {
                const std::int64_t c = n - 1 - a - b;
                add(at(a + 1, b, c), at(a, b + 1, c), at(a, b, c + 1));
                if (c > 0) add(at(a, b + 1, c), at(a + 1, b, c), at(a + 1, b + 1, c - 1));
            }
    }
    m->tri_source.assign(m->tri.size(), detail::reserve_ids(1));
    return detail::make_solid(std::move(m));
}

}  // namespace tl::solid
