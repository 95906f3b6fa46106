// Polygon triangulation: rings become polygons (outer rings with the holes they contain),
// each hole is joined to its outer ring through a keyhole, and the ear clipper
// (`ear_clipper.*`) cuts the resulting single ring. A polygon of m corners after its keyholes
// gives exactly m - 2 triangles.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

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

// Twice the signed area of (a, b, c) on the fold check's grid: coordinates within 2^30 of
// one another keep every product and sum below 2^63, so the sign is exact.
std::int64_t orient(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                    const ClipperLib::IntPoint& c) {
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Whether p, known to lie on the line through a and b, lies on the segment between them.
bool on_segment(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                const ClipperLib::IntPoint& p) {
    return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
           p.Y <= std::max(a.Y, b.Y);
}

// Whether the closed segments p1-p2 and q1-q2 have a point in common.
bool segments_meet(const ClipperLib::IntPoint& p1, const ClipperLib::IntPoint& p2,
                   const ClipperLib::IntPoint& q1, const ClipperLib::IntPoint& q2) {
    const std::int64_t d1 = orient(q1, q2, p1), d2 = orient(q1, q2, p2);
    const std::int64_t d3 = orient(p1, p2, q1), d4 = orient(p1, p2, q2);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return (d1 == 0 && on_segment(q1, q2, p1)) || (d2 == 0 && on_segment(q1, q2, p2)) ||
           (d3 == 0 && on_segment(p1, p2, q1)) || (d4 == 0 && on_segment(p1, p2, q2));
}

// The fold check without the unions, for rings apart from one another: when no two edges on
// the grid meet (but consecutive ones at their shared corner), every ring is simple and any
// two are nested or apart, so the winding of the region just inside a ring is that of the
// region around it plus the ring's own sign, and a corner of the ring tells which rings are
// around it. Gives the unions' answer from the same sums; nothing when edges meet or the
// sweep would take long (many long edges side by side), and the unions decide.
std::optional<bool> apart_rings_fold(const ClipperLib::Paths& paths, double tolerance) {
    struct Edge {
        ClipperLib::cInt x0, x1, y0, y1;
        std::uint32_t ring, index;
    };
    std::vector<Edge> edges;
    std::size_t corners = 0;
    for (const ClipperLib::Path& path : paths) corners += path.size();
    edges.reserve(corners);
    for (std::uint32_t r = 0; r < paths.size(); ++r) {
        const ClipperLib::Path& path = paths[r];
        const std::size_t n = path.size();
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % n];
            const auto& c = path[(i + 2) % n];
            if (a == b) return std::nullopt;
            // Consecutive edges running back over one another.
            if (orient(a, b, c) == 0 && (b.X - a.X) * (c.X - b.X) + (b.Y - a.Y) * (c.Y - b.Y) < 0)
                return std::nullopt;
            edges.push_back({std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y),
                             std::max(a.Y, b.Y), r, i});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.x0 < b.x0 ||
               (a.x0 == b.x0 && (a.ring < b.ring || (a.ring == b.ring && a.index < b.index)));
    });
    const std::size_t budget = 32 * corners + 1024;
    std::size_t work = 0;
    std::vector<const Edge*> active;
    for (const Edge& e : edges) {
        for (std::size_t k = 0; k < active.size();) {
            if (active[k]->x1 < e.x0) {
                active[k] = active.back();
                active.pop_back();
                continue;
            }
            const Edge& f = *active[k++];
            if (f.y0 > e.y1 || e.y0 > f.y1) continue;
            const std::size_t n = paths[e.ring].size();
            if (f.ring == e.ring && ((f.index + 1) % n == e.index || (e.index + 1) % n == f.index))
                continue;
            const ClipperLib::Path& pe = paths[e.ring];
            const ClipperLib::Path& pf = paths[f.ring];
            if (segments_meet(pe[e.index], pe[(e.index + 1) % n], pf[f.index],
                              pf[(f.index + 1) % pf.size()]))
                return std::nullopt;
        }
        work += active.size() + 1;
        if (work > budget) return std::nullopt;
        active.push_back(&e);
    }
    // The rings around each ring's first corner, which lies on no other ring.
    struct Box {
        ClipperLib::cInt x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    boxes.reserve(paths.size());
    for (const ClipperLib::Path& path : paths) {
        Box b{path[0].X, path[0].X, path[0].Y, path[0].Y};
        for (const auto& p : path)
            b = {std::min(b.x0, p.X), std::max(b.x1, p.X), std::min(b.y0, p.Y),
                 std::max(b.y1, p.Y)};
        boxes.push_back(b);
    }
    auto f = [](int w) { return w - (w > 0) + (w < 0); };
    double mismatch = 0;
    for (std::size_t r = 0; r < paths.size(); ++r) {
        const ClipperLib::IntPoint p = paths[r][0];
        int around = 0;
        work += paths.size();
        for (std::size_t s = 0; s < paths.size(); ++s) {
            const Box& b = boxes[s];
            if (s == r || p.X < b.x0 || p.X > b.x1 || p.Y < b.y0 || p.Y > b.y1) continue;
            const ClipperLib::Path& ring = paths[s];
            work += ring.size();
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const auto& a = ring[i];
                const auto& c = ring[(i + 1) % ring.size()];
                if (a.Y <= p.Y) {
                    if (c.Y > p.Y && orient(a, c, p) > 0) ++around;
                } else if (c.Y <= p.Y && orient(a, c, p) < 0) {
                    --around;
                }
            }
        }
        if (work > budget) return std::nullopt;
        const double area = ClipperLib::Area(paths[r]);
        const int inside = around + (area > 0 ? 1 : -1);
        mismatch += std::abs(area) * (f(inside) - f(around));
    }
    return std::abs(mismatch) > tolerance;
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
    // One list for every ring's corners, and one for every outer ring's holes.
    std::vector<std::uint32_t> idx;
    auto indices = [&](std::size_t r, bool reversed) -> const std::vector<std::uint32_t>& {
        idx.resize(rings[r].count);
        std::iota(idx.begin(), idx.end(), rings[r].first);
        if (reversed) std::reverse(idx.begin(), idx.end());
        return idx;
    };
    std::vector<std::size_t> holes;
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
        holes.clear();
        for (std::size_t h = 0; h < rings.size(); ++h)
            if (owner[h] == static_cast<int>(r)) holes.push_back(h);
        // Keyholes from the right-most hole on: each one's ray to the right then meets the
        // outer ring or a hole already joined to it, never one still to come.
        std::sort(holes.begin(), holes.end(), [&](std::size_t a, std::size_t b) {
            return rings[a].box.max.x > rings[b].box.max.x ||
                   (rings[a].box.max.x == rings[b].box.max.x && a < b);
        });
        int outer = clipper.add_ring(indices(r, false));
        std::size_t corners = rings[r].count;
        for (std::size_t h : holes) corners += rings[h].count;
        clipper.expect_holes(outer, holes.size(), corners);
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

namespace {

// The rings of three or more points on a 2^30 grid over their box, with their summed signed
// area and their perimeter there; false when they have no extent.
bool grid_paths(const Polygons& polys, ClipperLib::Paths& paths, double& signed_sum,
                double& perimeter) {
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
    signed_sum = perimeter = 0;
    for (const SimplePolygon& ring : polys) {
        if (ring.size() < 3) continue;
        ClipperLib::Path path;
        path.reserve(ring.size());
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
    return true;
}

// The positive and the negative regions' areas from two unions, against the summed signed area.
bool union_decides(const ClipperLib::Paths& paths, double signed_sum, double tolerance) {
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
    return std::abs(signed_sum - accounted) > tolerance;
}

// Areas on the grid within this of one another are taken as equal: the rounding to the grid
// moves an edge by up to a unit on each side.
double fold_tolerance(double perimeter) {
    return 2 * perimeter + 16;
}

}  // namespace

bool rings_fold(const Polygons& polys) {
    ClipperLib::Paths paths;
    double signed_sum = 0, perimeter = 0;
    if (!grid_paths(polys, paths, signed_sum, perimeter)) return false;
    if (const std::optional<bool> fold = apart_rings_fold(paths, fold_tolerance(perimeter)))
        return *fold;
    return union_decides(paths, signed_sum, fold_tolerance(perimeter));
}

bool rings_fold_by_union(const Polygons& polys) {
    ClipperLib::Paths paths;
    double signed_sum = 0, perimeter = 0;
    if (!grid_paths(polys, paths, signed_sum, perimeter)) return false;
    return union_decides(paths, signed_sum, fold_tolerance(perimeter));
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
