// Polygon triangulation by ear clipping. Rings become polygons (outer rings with the holes
// they contain), holes are bridged into their outer ring through a pair of duplicated
// corners, and ears are cut from the resulting single ring. Nothing is ever added or dropped:
// a polygon of m corners after bridging gives exactly m - 2 triangles.
//
// Degenerate input degrades gracefully instead of failing: ears are first cut only where no
// corner lies on or in them (within epsilon); when none is left, corners that make no turn
// (duplicates, points on a straight run, the ends of bridges) are cut as flat triangles, which
// leave the outline's shape unchanged; then ears with no corner strictly inside; and finally
// the most convex corner.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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

// The ear clipper over one polygon held as a circular list of corners.
class EarClipper {
  public:
    EarClipper(const std::vector<Vec2>& points, double eps, const Cancel& cancel,
               std::vector<Triangle>& out)
        : points_(points), eps_(eps), cancel_(cancel), out_(out) {}

    // Whether the context fired at one of the looks; the clipping then stops where it is.
    bool stopped() const { return stopped_; }

    // Room for n nodes: growing, the list of a ring of 100,000 corners would copy and touch
    // megabytes in one step.
    void reserve(std::size_t n) { nodes_.reserve(n); }

    // A ring of global point indices, as a list; returns its first node. When the context
    // fires on the way, the ring is closed short (the clipping then stops at its first step).
    int add_ring(const std::vector<std::uint32_t>& indices) {
        int first = -1, last = -1;
        for (std::uint32_t idx : indices) {
            const int n = new_node(idx);
            if (first < 0) {
                first = n;
            } else {
                nodes_[last].next = n;
                nodes_[n].prev = last;
            }
            last = n;
            if (worked(1)) break;
        }
        nodes_[last].next = first;
        nodes_[first].prev = last;
        return first;
    }

    // Splices the hole ring starting at `hole` into the ring of `outer`; returns the outer
    // ring's node (still in the merged ring). Costs a walk of both rings.
    int bridge(int outer, int hole) {
        const int h = leftmost(hole);
        int target = find_bridge(h, outer);
        if (target < 0) target = nearest(h, outer);
        split(target, h);
        worked(0);
        return outer;
    }

    void clip(int start) {
        int count = 1;
        for (int n = nodes_[start].next; n != start; n = nodes_[n].next) ++count;
        if (count < 3) return;
        // The grid and the reflex marks cost a few passes over the ring.
        if (worked(2 * static_cast<std::size_t>(count))) return;
        build_grid(start, count);
        for (int n = start, i = 0; i < count; ++i, n = nodes_[n].next) update_reflex(n);
        if (worked(2 * static_cast<std::size_t>(count))) return;
        int ear = start, stop = start, stage = 0;
        while (nodes_[ear].prev != nodes_[ear].next) {
            if (worked(1)) return;
            if (stage == 3) ear = most_convex(ear);
            const int prev = nodes_[ear].prev, next = nodes_[ear].next;
            const bool cut = stage == 3   ? true
                             : stage == 1 ? turn(at(prev), at(ear), at(next)) == 0
                                          : is_ear(ear, stage == 2);
            if (cut) {
                emit(prev, ear, next);
                remove(ear);
                update_reflex(prev);
                update_reflex(next);
                ear = nodes_[next].next;
                stop = ear;
                stage = 0;
                continue;
            }
            ear = next;
            if (ear == stop) stage = std::min(stage + 1, 3);
        }
    }

  private:
    struct Node {
        std::uint32_t idx;
        Vec2 p;
        int prev = -1, next = -1;
        bool removed = false;
        bool reflex = false;
        bool gridded = false;
    };

    int new_node(std::uint32_t idx) {
        nodes_.push_back({idx, points_[idx]});
        return static_cast<int>(nodes_.size()) - 1;
    }

    Vec2 at(int n) const { return nodes_[n].p; }

    // Counts `cost` units of work and looks at the context once enough have gathered: a look
    // is cheap, but the clipping's steps are cheaper still. True once it has fired.
    bool worked(std::size_t cost) {
        work_ += cost;
        if (work_ >= kWorkPerLook) {
            work_ = 0;
            stopped_ = stopped_ || cancel_();
        }
        return stopped_;
    }
    static constexpr std::size_t kWorkPerLook = 1u << 14;

    // Twice the signed area of (a, b, c), zero when the turn at b deviates less than eps.
    double turn(Vec2 a, Vec2 b, Vec2 c) const {
        const double t = cross(b - a, c - b);
        const double scale = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y);
        return std::abs(t) <= eps_ * scale ? 0.0 : t;
    }

    // Reflex corners by cell of a uniform grid over the ring, so that an ear test looks only at
    // the corners near the ear: large rings with many holes stay fast.
    void build_grid(int start, int count) {
        Vec2 lo = at(start), hi = lo;
        for (int n = nodes_[start].next; n != start; n = nodes_[n].next) {
            lo = {std::min(lo.x, at(n).x), std::min(lo.y, at(n).y)};
            hi = {std::max(hi.x, at(n).x), std::max(hi.y, at(n).y)};
        }
        grid_lo_ = lo;
        cells_ = std::max(1, static_cast<int>(std::sqrt(double(count) / 4)));
        const double w = std::max(hi.x - lo.x, hi.y - lo.y);
        cell_scale_ = w > 0 ? cells_ / w : 0;
        grid_.assign(static_cast<std::size_t>(cells_) * cells_, {});
    }

    int cell(double v, double lo) const {
        // Compared before the conversion: a NaN or an overflow must not reach it.
        const double c = (v - lo) * cell_scale_;
        if (!(c > 0)) return 0;
        return c < cells_ - 1 ? static_cast<int>(c) : cells_ - 1;
    }

    void update_reflex(int n) {
        const bool was = nodes_[n].reflex;
        nodes_[n].reflex = turn(at(nodes_[n].prev), at(n), at(nodes_[n].next)) <= 0;
        if (nodes_[n].reflex && !was && !nodes_[n].gridded) {
            nodes_[n].gridded = true;
            grid_[static_cast<std::size_t>(cell(at(n).y, grid_lo_.y)) * cells_ +
                  cell(at(n).x, grid_lo_.x)]
                .push_back(n);
        }
    }

    // Whether p lies in the triangle (a, b, c): `strict` excludes its boundary, otherwise the
    // boundary grown by eps counts.
    bool in_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p, bool strict) const {
        auto side = [&](Vec2 u, Vec2 v) {
            const double s = cross(v - u, p - u);
            const double tol = eps_ * std::hypot(v.x - u.x, v.y - u.y);
            return strict ? s > tol : s >= -tol;
        };
        return side(a, b) && side(b, c) && side(c, a);
    }

    // Whether `ear` can be cut: it turns left, and no reflex corner lies in its triangle (on
    // or in, grown by epsilon; or, when `relaxed`, strictly inside).
    bool is_ear(int ear, bool relaxed) {
        const int pn = nodes_[ear].prev, nn = nodes_[ear].next;
        const Vec2 a = at(pn), b = at(ear), c = at(nn);
        if (!relaxed ? turn(a, b, c) <= 0 : cross(b - a, c - b) <= 0) return false;
        const double minx = std::min({a.x, b.x, c.x}) - eps_,
                     maxx = std::max({a.x, b.x, c.x}) + eps_;
        const double miny = std::min({a.y, b.y, c.y}) - eps_,
                     maxy = std::max({a.y, b.y, c.y}) + eps_;
        const int cx0 = cell(minx, grid_lo_.x), cx1 = cell(maxx, grid_lo_.x);
        const int cy0 = cell(miny, grid_lo_.y), cy1 = cell(maxy, grid_lo_.y);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const std::vector<int>& in_cell = grid_[static_cast<std::size_t>(cy) * cells_ + cx];
                work_ += in_cell.size();
                for (const int n : in_cell) {
                    const Node& node = nodes_[n];
                    if (node.removed || !node.reflex) continue;
                    if (n == pn || n == ear || n == nn) continue;
                    const Vec2 p = node.p;
                    if (p.x < minx || p.x > maxx || p.y < miny || p.y > maxy) continue;
                    if (p == a || p == b || p == c) continue;
                    if (in_triangle(a, b, c, p, relaxed)) return false;
                }
            }
        return true;
    }

    // The corner with the largest turn, scanning the whole ring from `from`.
    int most_convex(int from) {
        int best = from;
        double best_turn = -std::numeric_limits<double>::infinity();
        int n = from;
        do {
            ++work_;
            const double t = cross(at(n) - at(nodes_[n].prev), at(nodes_[n].next) - at(n));
            if (t > best_turn) {
                best_turn = t;
                best = n;
            }
            n = nodes_[n].next;
        } while (n != from);
        return best;
    }

    void emit(int a, int b, int c) {
        out_.push_back({nodes_[a].idx, nodes_[b].idx, nodes_[c].idx});
    }

    void remove(int n) {
        Node& node = nodes_[n];
        nodes_[node.prev].next = node.next;
        nodes_[node.next].prev = node.prev;
        node.removed = true;
    }

    int leftmost(int start) {
        int best = start;
        for (int n = nodes_[start].next; n != start; n = nodes_[n].next) {
            ++work_;
            const Vec2 p = at(n), q = at(best);
            if (p.x < q.x || (p.x == q.x && p.y < q.y)) best = n;
        }
        return best;
    }

    // The outer corner to join hole corner h with: cast a ray from h towards -x, take the
    // nearest crossed edge, then among the corners inside the triangle between h, the crossing
    // and that edge's leftward end prefer the one closest in angle to the ray.
    int find_bridge(int h, int outer) {
        const Vec2 hp = at(h);
        double qx = -std::numeric_limits<double>::infinity();
        int m = -1;
        int n = outer;
        do {
            ++work_;
            const Vec2 p = at(n), q = at(nodes_[n].next);
            if (hp.y <= p.y && hp.y >= q.y && q.y != p.y) {
                const double x = p.x + (hp.y - p.y) * (q.x - p.x) / (q.y - p.y);
                if (x <= hp.x && x > qx) {
                    qx = x;
                    m = p.x < q.x ? n : nodes_[n].next;
                    if (x == hp.x) return m;
                }
            }
            n = nodes_[n].next;
        } while (n != outer);
        if (m < 0) return -1;
        const int stop = m;
        const Vec2 mp = at(m);
        double best_tan = std::numeric_limits<double>::infinity();
        n = m;
        do {
            ++work_;
            const Vec2 p = at(n);
            if (hp.x >= p.x && p.x >= mp.x && hp.x != p.x) {
                const Vec2 t0{hp.y < mp.y ? hp.x : qx, hp.y}, t2{hp.y < mp.y ? qx : hp.x, hp.y};
                if (in_triangle(t0, mp, t2, p, false) || in_triangle(t2, mp, t0, p, false)) {
                    const double tan = std::abs(hp.y - p.y) / (hp.x - p.x);
                    if (locally_inside(n, hp) &&
                        (tan < best_tan || (tan == best_tan && p.x > at(m).x))) {
                        m = n;
                        best_tan = tan;
                    }
                }
            }
            n = nodes_[n].next;
        } while (n != stop);
        return m;
    }

    // Whether the segment from corner n towards p leaves n into the polygon's inside.
    bool locally_inside(int n, Vec2 p) const {
        // The inside lies to the left of the ring: at a convex corner it is the wedge turning
        // counter-clockwise from the outgoing edge to the incoming one; at a reflex corner it is
        // everything outside the opposite (convex) wedge.
        const Vec2 a = at(nodes_[n].prev), b = at(n), c = at(nodes_[n].next);
        const Vec2 d = p - b;
        if (cross(b - a, c - b) < 0) return cross(a - b, d) <= 0 || cross(d, c - b) <= 0;
        return cross(c - b, d) >= 0 && cross(d, a - b) >= 0;
    }

    int nearest(int h, int outer) {
        const Vec2 hp = at(h);
        int best = outer;
        double best_d = std::numeric_limits<double>::infinity();
        int n = outer;
        do {
            ++work_;
            const Vec2 d = at(n) - hp;
            const double dd = d.x * d.x + d.y * d.y;
            if (dd < best_d) {
                best_d = dd;
                best = n;
            }
            n = nodes_[n].next;
        } while (n != outer);
        return best;
    }

    // Joins corner a of one ring with corner b of another through a doubled edge a-b.
    void split(int a, int b) {
        const int a2 = new_node(nodes_[a].idx), b2 = new_node(nodes_[b].idx);
        const int an = nodes_[a].next, bp = nodes_[b].prev;
        nodes_[a].next = b;
        nodes_[b].prev = a;
        nodes_[a2].next = an;
        nodes_[an].prev = a2;
        nodes_[b2].next = a2;
        nodes_[a2].prev = b2;
        nodes_[bp].next = b2;
        nodes_[b2].prev = bp;
    }

    const std::vector<Vec2>& points_;
    double eps_;
    const Cancel& cancel_;
    std::vector<Triangle>& out_;
    std::size_t work_ = 0;
    bool stopped_ = false;
    std::vector<Node> nodes_;
    std::vector<std::vector<int>> grid_;
    Vec2 grid_lo_;
    int cells_ = 1;
    double cell_scale_ = 0;
};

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
    // Every corner once, and two more for every bridge.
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
        // Bridge the holes from the leftmost one on, so that later bridges meet earlier ones
        // rather than cross them.
        std::sort(holes.begin(), holes.end(), [&](std::size_t a, std::size_t b) {
            return rings[a].box.min.x < rings[b].box.min.x;
        });
        int outer = clipper.add_ring(indices(r, false));
        for (std::size_t h : holes) {
            outer = clipper.bridge(outer, clipper.add_ring(indices(h, false)));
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
