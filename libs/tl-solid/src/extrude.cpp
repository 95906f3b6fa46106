// Extrusion and revolution of planar regions.
#include <cmath>

#include "clipper_paths.hpp"
#include "node.hpp"
#include "polygon.hpp"
#include "primitives.hpp"

namespace tl::solid {

using detail::Evaluated;
using detail::MeshData;
using detail::Tri;

namespace detail {

// Points are stored layer by layer, with the rings one after another in each layer, so a layer
// number and a point number give any vertex index. Walls are built on those indices, and then one
// triangulation of the flat rings serves both caps. Bad input comes back as a failed status before
// any mesh is allocated.
Evaluated extrude_rings(const Polygons& input, double height, int n_divisions, double twist_degrees,
                        Vec2 scale_top) {
    // Written as a negated comparison so that a NaN height is refused too.
    if (!(height > 0) || !std::isfinite(height) || n_divisions < 0 ||
        !std::isfinite(twist_degrees) || !std::isfinite(scale_top.x) || !std::isfinite(scale_top.y))
        return Evaluated::fail(Status::InvalidConstruction);
    Polygons rings;
    std::int64_t points = 0;
    for (const SimplePolygon& ring : input) {
        if (ring.size() < 3) continue;
        // A ring is never left out silently: a point that is not a number fails the whole.
        for (const Vec2& p : ring)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return Evaluated::fail(Status::NonFiniteVertex);
        rings.push_back(ring);
        points += static_cast<std::int64_t>(ring.size());
    }
    if (rings.empty()) return Evaluated::fail(Status::InvalidConstruction);

    // A top scaled to zero both ways has no ring there, only a tip. With just one factor at zero
    // the top keeps its full ring of points.
    const bool apex = scale_top.x == 0 && scale_top.y == 0;
    // Widened before adding, so the largest int cannot overflow. With n_divisions 2 there are 3
    // bands and 4 ring layers, or 3 ring layers when the top is an apex.
    const std::int64_t bands = std::int64_t{n_divisions} + 1;
    const std::int64_t ring_layers = apex ? bands : bands + 1;
    // Two triangles per point and layer: checked in steps that cannot overflow.
    if (!within_budget(points) || bands > kTriangleBudget / (2 * points) ||
        !within_budget(2 * points * (bands + 1)))
        return Evaluated::fail(Status::ResultTooLarge);

    auto m = std::make_shared<MeshData>();
    m->pos.reserve(points * ring_layers + (apex ? rings.size() : 0));
    // Layer by layer: every ring point turned, then scaled, at its height.
    for (std::int64_t layer = 0; layer < ring_layers; ++layer) {
        const double t = double(layer) / double(bands);
        const double angle = twist_degrees * t;
        const double c = cosd(angle), s = sind(angle);
        // The scale runs linearly from 1 at the bottom to `scale_top`: with 0.5 and two bands, the
        // middle layer gets 0.75.
        const Vec2 k{1 + (scale_top.x - 1) * t, 1 + (scale_top.y - 1) * t};
        const double z = layer == bands ? height : height * t;
        for (const SimplePolygon& ring : rings)
            for (const Vec2& p : ring) {
                // Scaling after the turn keeps the two factors on the fixed x and y axes, whatever
                // the twist at this layer.
                m->pos.push_back({(p.x * c - p.y * s) * k.x, (p.x * s + p.y * c) * k.y, z});
            }
    }
    const auto apex_first = static_cast<std::int32_t>(m->pos.size());
    // Each ring gets its own tip vertex, though all lie on one spot: a shared one would join
    // several triangle fans, which the mesh invariants forbid.
    if (apex)
        for (std::size_t r = 0; r < rings.size(); ++r) m->pos.push_back({0, 0, height});

    // Holds only while the layers are stored whole and in order. With 4 points a layer, point 1 of
    // layer 2 is vertex 9.
    auto vertex = [&](std::int64_t layer, std::int64_t point) {
        return static_cast<std::int32_t>(layer * points + point);
    };
    std::int64_t first = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const auto n = static_cast<std::int64_t>(rings[r].size());
        for (std::int64_t i = 0; i < n; ++i) {
            // The wrap stays inside the ring: for the second of two 4-point rings, i = 3 gives a =
            // 7 and b = 4.
            const std::int64_t a = first + i, b = first + (i + 1) % n;
            for (std::int64_t layer = 0; layer < bands; ++layer) {
                // The last band below an apex has no ring above it, so each edge closes with a
                // single triangle to the ring's tip.
                if (apex && layer == bands - 1) {
                    m->tri.push_back(
                        {vertex(layer, a), vertex(layer, b), apex_first + std::int32_t(r)});
                    continue;
                }
                // Both triangles share the diagonal from lower b to upper a and face outward when
                // the region lies to the left of a -> b, as with a counter-clockwise outline or a
                // clockwise hole.
                m->tri.push_back({vertex(layer, a), vertex(layer, b), vertex(layer + 1, a)});
                m->tri.push_back({vertex(layer, b), vertex(layer + 1, b), vertex(layer + 1, a)});
            }
        }
        first += n;
    }
    // The triangulation's indices count points across all rings in order, the same numbering
    // `vertex` takes, so it must be given the filtered `rings` and not `input`.
    const std::vector<Triangle> cap = triangulate_rings(rings, -1);
    for (const Triangle& t : cap) {
        // Two corners are swapped to turn the bottom cap downward; its boundary edges then run
        // against those of the walls, as a closed mesh needs.
        m->tri.push_back({vertex(0, t[0]), vertex(0, t[2]), vertex(0, t[1])});
        if (!apex)
            m->tri.push_back({vertex(bands, t[0]), vertex(bands, t[1]), vertex(bands, t[2])});
    }
    m->tri_source.assign(m->tri.size(), reserve_ids(1));
    m->update_bbox();
    return {Status::NoError, std::move(m)};
}

}  // namespace detail

Solid Solid::extrude(const Polygons& polygons, double height, int n_divisions, double twist_degrees,
                     Vec2 scale_top) {
    return detail::make_solid(
        detail::extrude_rings(polygons, height, n_divisions, twist_degrees, scale_top));
}

Solid Solid::extrude(const CrossSection& section, double height, int n_divisions,
                     double twist_degrees, Vec2 scale_top) {
    // A failed section passes its own status on, so the caller sees the first cause.
    if (section.status() != Status::NoError)
        return detail::make_solid(Evaluated::fail(section.status()));
    return extrude(section.to_polygons(), height, n_divisions, twist_degrees, scale_top);
}

// The section's x becomes the distance from the z axis and its y the height. Each ring is swept
// through a full turn, so no end caps are needed.
Solid Solid::revolve(const CrossSection& section, int circular_segments) {
    if (section.status() != Status::NoError)
        return detail::make_solid(Evaluated::fail(section.status()));
    // Only the half plane x >= 0 turns about the axis.
    const ClipperLib::Paths& paths = CrossSectionAccess::paths(section);
    // Starting values keep the rectangle from being flat even without points. The margin of one
    // unit leaves x = 0 as the only side that can cut the section.
    ClipperLib::cInt top = 1, bottom = -1, right = 1;
    for (const auto& path : paths)
        for (const auto& p : path) {
            top = std::max(top, p.Y + 1);
            bottom = std::min(bottom, p.Y - 1);
            right = std::max(right, p.X + 1);
        }
    const ClipperLib::Path half{{0, bottom}, {right, bottom}, {right, top}, {0, top}};
    const CrossSection clipped = section ^ CrossSectionAccess::make({half});
    const Polygons rings = clipped.to_polygons();
    if (rings.empty()) return detail::make_solid(Evaluated::fail(Status::InvalidConstruction));
    // Fewer than three segments cannot enclose a volume, so such a count selects the default for
    // the largest radius left after clipping.
    const int n = circular_segments > 2 ? circular_segments
                                        : CrossSection::default_segments(clipped.bounds().max.x);
    std::int64_t points = 0;
    for (const auto& ring : rings) points += static_cast<std::int64_t>(ring.size());
    // Dividing the budget avoids an overflowing product: 4 points allow at most 67108864 / 8 =
    // 8388608 segments.
    if (!detail::within_budget(points) || n > detail::kTriangleBudget / (2 * points))
        return detail::make_solid(Evaluated::fail(Status::ResultTooLarge));

    std::vector<double> c(n), s(n);
    for (int i = 0; i < n; ++i) {
        c[i] = cosd(360.0 * i / n);
        s[i] = sind(360.0 * i / n);
    }
    auto m = std::make_shared<MeshData>();
    for (const SimplePolygon& ring : rings) {
        // First vertex of every ring point: one on the axis, n elsewhere.
        std::vector<std::int32_t> start(ring.size());
        for (std::size_t k = 0; k < ring.size(); ++k) {
            start[k] = static_cast<std::int32_t>(m->pos.size());
            const Vec2 p = ring[k];
            // The exact comparison decides how many vertices a point gets, and the same test must
            // be used in `at` and in the edge loop.
            if (p.x == 0) {
                m->pos.push_back({0, 0, p.y});
                continue;
            }
            for (int i = 0; i < n; ++i) m->pos.push_back({p.x * c[i], p.x * s[i], p.y});
        }
        // The modulo brings segment n back to the first column, closing the turn; an axis point
        // answers with its one vertex for every i.
        auto at = [&](std::size_t k, int i) {
            return ring[k].x == 0 ? start[k] : start[k] + static_cast<std::int32_t>(i % n);
        };
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const std::size_t l = (k + 1) % ring.size();
            const bool p_axis = ring[k].x == 0, q_axis = ring[l].x == 0;
            // An edge lying on the axis sweeps no surface, and its triangles would repeat
            // vertices.
            if (p_axis && q_axis) continue;
            for (int i = 0; i < n; ++i) {
                const std::int32_t p0 = at(k, i), p1 = at(k, i + 1), q0 = at(l, i),
                                   q1 = at(l, i + 1);
                // With p on the axis p0 equals p1, so the quad shrinks to one triangle; likewise
                // q0 equals q1 in the next case.
                if (p_axis) {
                    m->tri.push_back({p0, q1, q0});
                } else if (q_axis) {
                    m->tri.push_back({p0, p1, q0});
                } else {
                    m->tri.push_back({p0, p1, q1});
                    m->tri.push_back({p0, q1, q0});
                }
            }
        }
    }
    m->tri_source.assign(m->tri.size(), detail::reserve_ids(1));
    return detail::make_solid(std::move(m));
}

}  // namespace tl::solid
