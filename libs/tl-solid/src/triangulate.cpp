// Polygon triangulation: rings become polygons (outer rings with the holes they contain),
// each hole is joined to its outer ring through a keyhole, and the ear clipper
// (`ear_clipper.*`) cuts the resulting single ring. A polygon of m corners after its keyholes
// gives exactly m - 2 triangles.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "ear_clipper.hpp"
#include "mesh_data.hpp"
#include "polygon.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::solid {

namespace detail {

namespace {

struct Ring {
    std::uint32_t first = 0, count = 0;
    double area = 0;  // signed
    Rect box;
};

double ring_area(const Polygons& polys, std::size_t r) {
    const SimplePolygon& ring = polys[r];
    const Vec2 o = ring.front();
    double a = 0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) a += cross(ring[i] - o, ring[i + 1] - o);
    return a / 2;
}

// Winding number of the ring around p; points within eps of the ring report `on_edge`.
int winding(const SimplePolygon& ring, Vec2 p, double eps, bool& on_edge) {
    int w = 0;
    on_edge = false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()];
        const Vec2 ab = b - a;
        const double len2 = ab.x * ab.x + ab.y * ab.y;
        const double t =
            len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0, 1.0) : 0.0;
        const Vec2 d = p - (a + ab * t);
        if (d.x * d.x + d.y * d.y <= eps * eps) on_edge = true;
        const double side = cross(ab, p - a);
        if (a.y <= p.y) {
            if (b.y > p.y && side > 0) ++w;
        } else if (b.y <= p.y && side < 0) {
            --w;
        }
    }
    return w;
}

}  // namespace

std::optional<std::vector<Triangle>> triangulate_rings(const Polygons& polys, double epsilon,
                                                       const Cancel& cancel) {
    std::vector<Vec2> points;
    std::size_t corners = 0;
    for (const SimplePolygon& ring : polys) corners += ring.size();
    points.reserve(corners);
    std::vector<Ring> rings;
    double max_abs = 0;
    for (std::size_t r = 0; r < polys.size(); ++r) {
        const auto first = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), polys[r].begin(), polys[r].end());
        if (polys[r].size() < 3) continue;
        Ring ring{first, static_cast<std::uint32_t>(polys[r].size()), ring_area(polys, r), {}};
        ring.box = {polys[r].front(), polys[r].front()};
        for (const Vec2& p : polys[r]) {
            ring.box.min = {std::min(ring.box.min.x, p.x), std::min(ring.box.min.y, p.y)};
            ring.box.max = {std::max(ring.box.max.x, p.x), std::max(ring.box.max.y, p.y)};
            max_abs = std::max({max_abs, std::abs(p.x), std::abs(p.y)});
        }
        rings.push_back(ring);
    }
    const double eps = epsilon >= 0 ? epsilon : max_abs * 1e-12;

    // Outer rings and holes; a hole belongs to the smallest outer ring around it.
    std::vector<std::size_t> ring_poly;  // index into polys for each ring
    for (std::size_t r = 0; r < polys.size(); ++r)
        if (polys[r].size() >= 3) ring_poly.push_back(r);
    std::vector<int> owner(rings.size(), -1);
    for (std::size_t h = 0; h < rings.size(); ++h) {
        if (rings[h].area >= 0) continue;
        if ((h & 0xFF) == 0 && cancel()) return std::nullopt;
        const SimplePolygon& hole = polys[ring_poly[h]];
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t o = 0; o < rings.size(); ++o) {
            if (rings[o].area <= 0 || rings[o].area >= best) continue;
            const Rect& ob = rings[o].box;
            const Rect& hb = rings[h].box;
            if (hb.min.x < ob.min.x - eps || hb.max.x > ob.max.x + eps ||
                hb.min.y < ob.min.y - eps || hb.max.y > ob.max.y + eps)
                continue;
            // Decide on the first hole corner that is clear of the outer ring, else on the first
            // clear midpoint of a hole edge: a hole cut where a box stands on a face can touch
            // its outer ring with every corner, and taken for a ring on its own it would come
            // out as reversed triangles over the whole outer ring, a sheet.
            const std::size_t k = hole.size();
            for (std::size_t i = 0; i < 2 * k; ++i) {
                const Vec2 p = i < k ? hole[i] : (hole[i - k] + hole[(i - k + 1) % k]) * 0.5;
                bool on_edge;
                const int w = winding(polys[ring_poly[o]], p, eps, on_edge);
                if (on_edge) continue;
                if (w != 0) {
                    best = rings[o].area;
                    owner[h] = static_cast<int>(o);
                }
                break;
            }
        }
    }

    std::vector<Triangle> out;
    EarClipper clipper(points, eps, cancel, out);
    // Every corner once, and two more for every keyhole.
    clipper.reserve(points.size() + 2 * rings.size());
    auto indices = [&](std::size_t r, bool reversed) {
        std::vector<std::uint32_t> idx(rings[r].count);
        std::iota(idx.begin(), idx.end(), rings[r].first);
        if (reversed) std::reverse(idx.begin(), idx.end());
        return idx;
    };
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (rings[r].area < 0) {
            if (owner[r] >= 0) continue;
            // A clockwise ring on its own: cut it as counter-clockwise, then restore its winding.
            const std::size_t before = out.size();
            clipper.clip(clipper.add_ring(indices(r, true)));
            if (clipper.stopped()) return std::nullopt;
            for (std::size_t t = before; t < out.size(); ++t) std::swap(out[t][1], out[t][2]);
            continue;
        }
        std::vector<std::size_t> holes;
        for (std::size_t h = 0; h < rings.size(); ++h)
            if (owner[h] == static_cast<int>(r)) holes.push_back(h);
        // Keyholes from the right-most hole on: each one's ray to the right then meets the
        // outer ring or a hole already joined to it, never one still to come.
        std::sort(holes.begin(), holes.end(), [&](std::size_t a, std::size_t b) {
            return rings[a].box.max.x > rings[b].box.max.x ||
                   (rings[a].box.max.x == rings[b].box.max.x && a < b);
        });
        int outer = clipper.add_ring(indices(r, false));
        for (std::size_t h : holes) {
            outer = clipper.keyhole(outer, clipper.add_ring(indices(h, false)));
            if (clipper.stopped()) return std::nullopt;
        }
        clipper.clip(outer);
        if (clipper.stopped()) return std::nullopt;
    }
    return out;
}

std::vector<Triangle> triangulate_rings(const Polygons& polys, double epsilon) {
    return *triangulate_rings(polys, epsilon, Cancel());
}

bool rings_fold(const Polygons& polys) {
    Rect box{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
             {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}};
    for (const SimplePolygon& ring : polys) {
        if (ring.size() < 3) continue;
        for (const Vec2& p : ring) {
            box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
            box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
        }
    }
    const double extent = std::max(box.max.x - box.min.x, box.max.y - box.min.y);
    if (!(extent > 0) || !std::isfinite(extent)) return false;
    const double scale = double(1 << 30) / extent;
    const Vec2 centre = box.min * 0.5 + box.max * 0.5;  // no overflow near the largest doubles
    ClipperLib::Paths paths;
    double signed_sum = 0, perimeter = 0;
    for (const SimplePolygon& ring : polys) {
        if (ring.size() < 3) continue;
        ClipperLib::Path path;
        for (const Vec2& p : ring)
            path.emplace_back(
                static_cast<ClipperLib::cInt>(std::llround((p.x - centre.x) * scale)),
                static_cast<ClipperLib::cInt>(std::llround((p.y - centre.y) * scale)));
        signed_sum += ClipperLib::Area(path);
        for (std::size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            perimeter += std::hypot(double(b.X - a.X), double(b.Y - a.Y));
        }
        paths.push_back(std::move(path));
    }
    auto filled = [&](ClipperLib::PolyFillType fill) {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, fill, fill);
        double a = 0;
        for (const auto& p : out) a += ClipperLib::Area(p);
        return a;
    };
    const double accounted = filled(ClipperLib::pftPositive) - filled(ClipperLib::pftNegative);
    return std::abs(signed_sum - accounted) > 2 * perimeter + 16;
}

}  // namespace detail

std::expected<std::vector<Triangle>, std::string> triangulate_polygons(const Polygons& polygons,
                                                                       double epsilon) {
    for (const SimplePolygon& ring : polygons) {
        if (!ring.empty() && ring.size() < 3)
            return std::unexpected("a ring needs at least 3 points");
        for (const Vec2& p : ring)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return std::unexpected("a polygon point is not a finite number");
            else if (std::abs(p.x) > detail::kMaxCoordinate ||
                     std::abs(p.y) > detail::kMaxCoordinate)
                return std::unexpected("a polygon point lies beyond 1e30 from the origin");
    }
    if (detail::rings_fold(polygons)) return std::unexpected("the rings fold onto themselves");
    return detail::triangulate_rings(polygons, epsilon);
}

}  // namespace tl::solid
