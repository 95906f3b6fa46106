// The sheet cut: where faces of the two operands lie in one plane facing opposite ways, their
// overlap is a sheet of no thickness. The two sides' corners that are one point within the
// tolerance become one vertex; whole planes whose two sides then net to nothing go at once;
// what is left is cut pair by pair, the common part taken out of both triangles and the rest
// retriangulated, with the other uses of every edge split where the cut put corners on it.
#include "boolean_sheets.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "disjoint_sets.hpp"
#include "point_tree.hpp"
#include "polygon.hpp"

namespace tl::solid::detail {

// Cut at the middle vertex of one edge, towards the opposite corner, until no edge holds one.
void split_at(Tri c, std::array<std::vector<std::int32_t>, 3> on, std::vector<Tri>& out) {
    int i = -1;
    for (int e = 0; e < 3; ++e) {
        if (on[e].empty()) continue;
        auto key = [&](int k) {
            return std::pair(std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]));
        };
        if (i < 0 || key(e) < key(i)) i = e;
    }
    if (i < 0) {
        out.push_back(c);
        return;
    }
    const std::vector<std::int32_t>& edge = on[i];
    const std::size_t n = edge.size();
    // The middle vertex counted from the edge's lower end.
    const std::size_t m = c[i] < c[(i + 1) % 3] ? (n - 1) / 2 : n - 1 - (n - 1) / 2;
    const std::int32_t mid = edge[m];
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // (c[i], mid, c[k]) and (mid, c[j], c[k]).
    std::array<std::vector<std::int32_t>, 3> first, second;
    first[0].assign(edge.begin(), edge.begin() + m);
    first[2] = on[k];
    second[0].assign(edge.begin() + m + 1, edge.end());
    second[1] = on[j];
    split_at({c[i], mid, c[k]}, std::move(first), out);
    split_at({mid, c[j], c[k]}, std::move(second), out);
}

namespace {

// The signed distance of p from the line through a and b, positive on its left.
double side(Vec2 a, Vec2 b, Vec2 p) {
    // The root of the sum of squares, not hypot: within the engine's range of magnitudes the
    // squares neither overflow nor underflow, and hypot's care costs a fifth of a large plane's
    // fill.
    const Vec2 e = b - a;
    const double l = std::sqrt(e.x * e.x + e.y * e.y);
    return l > 0 ? cross(e, p - a) / l : 0;
}

Vec3 normal_of(const std::vector<Vec3>& pos, const Tri& t) {
    return cross(pos[t[1]] - pos[t[0]], pos[t[2]] - pos[t[0]]);
}

// Whether triangles a and b, seen in `frame`, share an area: no edge of either separates them
// by more than `tol` (both taken counter-clockwise).
bool share_area(const std::vector<Vec3>& pos, const Frame& frame, const Tri& a, const Tri& b,
                double tol) {
    Vec2 p[2][3];
    for (int i = 0; i < 3; ++i) {
        p[0][i] = frame(pos[a[i]]);
        p[1][i] = frame(pos[b[i]]);
    }
    for (int w = 0; w < 2; ++w) {
        if (cross(p[w][1] - p[w][0], p[w][2] - p[w][0]) < 0) std::swap(p[w][1], p[w][2]);
    }
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 3; ++i) {
            double most = -INFINITY;
            for (int j = 0; j < 3; ++j)
                most = std::max(most, side(p[w][i], p[w][(i + 1) % 3], p[1 - w][j]));
            if (most <= tol) return false;
        }
    return true;
}

// The common part of triangle a (counter-clockwise in `frame`) and triangle b (clockwise in
// it): a convex polygon, counter-clockwise, of corners of either and of points where their
// edges cross (appended to `pos` unless a corner of b lies within the tolerance). Clipped
// edge by edge of b.
std::vector<std::int32_t> common_part(std::vector<Vec3>& pos, const Tri& a, const Tri& b,
                                      const Frame& frame, double tol) {
    std::vector<std::int32_t> poly(a.begin(), a.end()), out;
    const std::int32_t clip[3] = {b[0], b[2], b[1]};
    for (int i = 0; i < 3 && poly.size() >= 3; ++i) {
        const std::int32_t u = clip[i], w = clip[(i + 1) % 3];
        const Vec2 pu = frame(pos[u]), pw = frame(pos[w]);
        out.clear();
        const std::size_t n = poly.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t p = poly[k], q = poly[(k + 1) % n];
            const double sp = side(pu, pw, frame(pos[p])), sq = side(pu, pw, frame(pos[q]));
            if (sp >= -tol) out.push_back(p);
            if ((sp > tol && sq < -tol) || (sp < -tol && sq > tol)) {
                const Vec3 x = pos[p] + (pos[q] - pos[p]) * (sp / (sp - sq));
                std::int32_t v = -1;
                for (const std::int32_t c : {u, w}) {
                    const Vec3 d = pos[c] - x;
                    if (dot(d, d) <= tol * tol) v = c;
                }
                if (v < 0) {
                    v = static_cast<std::int32_t>(pos.size());
                    pos.push_back(x);
                }
                out.push_back(v);
            }
        }
        poly.clear();
        for (const std::int32_t v : out)
            if (poly.empty() || poly.back() != v) poly.push_back(v);
        while (poly.size() > 1 && poly.front() == poly.back()) poly.pop_back();
    }
    if (poly.size() < 3) return {};
    double area = 0, perimeter = 0;
    for (std::size_t k = 0; k < poly.size(); ++k) {
        const Vec2 p = frame(pos[poly[k]]), q = frame(pos[poly[(k + 1) % poly.size()]]);
        area += cross(p, q) / 2;
        perimeter += std::hypot(q.x - p.x, q.y - p.y);
    }
    if (!(area > tol * perimeter)) return {};
    return poly;
}

// The corners of polygon c strictly inside each edge of t, in order along it.
std::array<std::vector<std::int32_t>, 3> corners_on_edges(const std::vector<Vec3>& pos,
                                                          const Tri& t,
                                                          const std::vector<std::int32_t>& c,
                                                          double tol) {
    std::array<std::vector<std::int32_t>, 3> on;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = pos[t[i]], e = pos[t[(i + 1) % 3]] - a;
        const double len2 = dot(e, e);
        if (!(len2 > 0)) continue;
        std::vector<std::pair<double, std::int32_t>> found;
        for (const std::int32_t v : c) {
            if (v == t[i] || v == t[(i + 1) % 3]) continue;
            const double s = dot(pos[v] - a, e) / len2;
            const Vec3 d = pos[v] - (a + e * s);
            const double len = std::sqrt(len2);
            if (dot(d, d) <= tol * tol && s * len > tol && (1 - s) * len > tol)
                found.push_back({s, v});
        }
        std::sort(found.begin(), found.end());
        for (const auto& [s, v] : found) on[i].push_back(v);
    }
    return on;
}

// Triangle t without the convex polygon c inside it (wound like t), as triangles wound like
// t; the corners of c on t's edges are `on`. False when the rings do not close.
bool cut_out(const std::vector<Vec3>& pos, const Tri& t, const std::vector<std::int32_t>& c,
             const std::array<std::vector<std::int32_t>, 3>& on, std::vector<Tri>& out) {
    std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
    auto add = [&](std::int32_t a, std::int32_t b) {
        if (a == b) return;
        if (a < b)
            counted.push_back({{a, b}, 1});
        else
            counted.push_back({{b, a}, -1});
    };
    for (int i = 0; i < 3; ++i) {
        std::int32_t from = t[i];
        for (const std::int32_t v : on[i]) {
            add(from, v);
            from = v;
        }
        add(from, t[(i + 1) % 3]);
    }
    for (std::size_t k = 0; k < c.size(); ++k) add(c[(k + 1) % c.size()], c[k]);
    std::vector<std::array<std::int32_t, 2>> edges = net_edges(counted);
    if (edges.empty()) return true;
    const Frame frame(normal_of(pos, t), false);
    Polygons rings;
    std::vector<std::int32_t> ring_vert;
    if (!close_rings(edges, pos, frame, rings, ring_vert)) return false;
    // Where the common part touches t's boundary at a corner, the ring passes that vertex
    // twice, and the triangulation may join its two passes: such a piece has no area and
    // edges that cancel, but as a triangle it would count a use of an edge from the vertex
    // to itself.
    for (const Triangle& tri : triangulate_rings(rings, -1)) {
        const Tri v{ring_vert[tri[0]], ring_vert[tri[1]], ring_vert[tri[2]]};
        if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) out.push_back(v);
    }
    return true;
}

// Whether every edge is used as often one way as the other.
bool balanced(const SoupTriangles& soup) {
    std::vector<std::pair<std::uint64_t, int>> uses;
    uses.reserve(3 * soup.tri.size());
    for (const Tri& t : soup.tri)
        for (int i = 0; i < 3; ++i)
            uses.push_back({edge_key(t[i], t[(i + 1) % 3]), t[i] < t[(i + 1) % 3] ? 1 : -1});
    std::sort(uses.begin(), uses.end());
    for (std::size_t k = 0; k < uses.size();) {
        int sum = 0;
        std::size_t end = k;
        for (; end < uses.size() && uses[end].first == uses[k].first; ++end)
            sum += uses[end].second;
        if (sum != 0) return false;
        k = end;
    }
    return true;
}

// Edge (its key) -> the corners put inside it, in order from its lower vertex.
using EdgeSplits = std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>>;

// The soup without the triangles marked `dead`, the others split where `splits` puts corners
// on their edges (split pieces are fresh). Nothing when cancelled.
std::optional<SoupTriangles> split_soup(const SoupTriangles& soup, const std::vector<char>& dead,
                                        EdgeSplits splits, const Cancel& cancel) {
    std::sort(splits.begin(), splits.end());
    // Two cut triangles on one edge put the same corners inside it: one list is enough.
    splits.erase(std::unique(splits.begin(), splits.end(),
                             [](const auto& p, const auto& q) { return p.first == q.first; }),
                 splits.end());
    SoupTriangles next;
    std::vector<Tri> parts;
    std::array<std::vector<std::int32_t>, 3> on;
    for (std::size_t t = 0; t < soup.tri.size(); ++t) {
        if ((t & 0xFFFF) == 0 && cancel()) return std::nullopt;
        if (dead[t]) continue;
        const Tri& c = soup.tri[t];
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            on[i].clear();
            const std::int32_t u = c[i], w = c[(i + 1) % 3];
            const auto it =
                std::lower_bound(splits.begin(), splits.end(), edge_key(u, w),
                                 [](const auto& p, std::uint64_t key) { return p.first < key; });
            if (it == splits.end() || it->first != edge_key(u, w)) continue;
            on[i] = it->second;
            if (u > w) std::reverse(on[i].begin(), on[i].end());
            any = true;
        }
        if (!any) {
            next.push(c, soup.source[t], soup.origin[t], soup.fresh[t]);
            continue;
        }
        parts.clear();
        split_at(c, on, parts);
        // A flat triangle with a corner on the split edge leaves pieces that repeat a
        // vertex: their edges cancel, and they go.
        for (const Tri& p : parts)
            if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2])
                next.push(p, soup.source[t], soup.origin[t], 1);
    }
    return next;
}

struct PlaneOf {
    int axis;
    std::int64_t q1, q2;  // the other two components of the unit normal, coarsely
    double offset;
    bool flipped;  // the normal was turned so that its largest component is positive
    std::int32_t tri;
    Vec3 n;
};

// The cells a unit normal is filed under: its largest axis (the normal turned to point along
// it) and its other two components, coarsely. Two faces a rounding out of one plane have
// normals a rounding apart, which can fall on either side of a tie between two axes (a face
// at 45 degrees) or of a cell's edge; such a normal is filed under every cell within `slack`
// of it, so that the two faces share at least one.
template <typename Emit>
void plane_cells(Vec3 nrm, Emit&& emit) {
    constexpr double kSlack = 1e-9;
    const double c[3] = {std::abs(nrm.x), std::abs(nrm.y), std::abs(nrm.z)};
    const double top = std::max({c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) {
        if (c[k] < top - kSlack) continue;
        const double nk = k == 0 ? nrm.x : k == 1 ? nrm.y : nrm.z;
        const bool flipped = nk < 0;
        const Vec3 n = flipped ? -nrm : nrm;
        const double v[3] = {n.x, n.y, n.z};
        std::int64_t q[2][2];
        int count[2];
        for (int i = 0; i < 2; ++i) {
            const double u = v[(k + 1 + i) % 3] * 1e4;
            q[i][0] = std::llround(u);
            count[i] = 1;
            const double edge = std::floor(u) + 0.5;
            if (std::abs(u - edge) < kSlack * 1e4) {
                q[i][0] = static_cast<std::int64_t>(std::floor(u));
                q[i][1] = q[i][0] + 1;
                count[i] = 2;
            }
        }
        for (int a = 0; a < count[0]; ++a)
            for (int b = 0; b < count[1]; ++b) emit(k, q[0][a], q[1][b], flipped, n);
    }
}

// Pairs of triangles marked `look`, in one plane, facing opposite ways, that share an area.
std::vector<std::pair<std::int32_t, std::int32_t>> facing_pairs(const std::vector<Vec3>& pos,
                                                                const SoupTriangles& soup,
                                                                const std::vector<char>& look,
                                                                std::int32_t p_tris, double tol,
                                                                const Cancel& cancel) {
    const std::size_t n = soup.tri.size();
    // Each block keeps its own planes, joined in block order: a slot for every triangle would
    // be zeroed and then copied on one thread, with no look at the context.
    constexpr std::size_t kGrain = 1u << 14;
    std::vector<std::vector<PlaneOf>> found((n + kGrain - 1) / kGrain);
    if (!parallel_blocks(n, kGrain, cancel, [&](std::size_t b, std::size_t e) {
            std::vector<PlaneOf>& all = found[b / kGrain];
            // Reserved: grown, the records would be copied and their pages touched twice over.
            all.reserve(static_cast<std::size_t>(
                std::count_if(look.begin() + b, look.begin() + e, [](char c) { return c != 0; })));
            for (std::size_t t = b; t < e; ++t) {
                if (!look[t]) continue;
                Vec3 nrm = normal_of(pos, soup.tri[t]);
                const double len = length(nrm);
                if (!(len > 0)) continue;
                nrm = nrm * (1 / len);
                plane_cells(nrm, [&](int k, std::int64_t q1, std::int64_t q2, bool flipped,
                                     Vec3 n) {
                    all.push_back({k, q1, q2, dot(n, pos[soup.tri[t][0]]), flipped,
                                   static_cast<std::int32_t>(t), n});
                });
            }
        }))
        return {};
    // Joined with a look between blocks: each is up to a megabyte of fresh memory. A block is
    // let go once it is copied, and a lone block is taken over, so that the records are not
    // held twice over while they are sorted and swept.
    std::vector<PlaneOf> planes;
    if (found.size() == 1) {
        planes = std::move(found[0]);
    } else {
        std::size_t count = 0;
        for (const std::vector<PlaneOf>& all : found) count += all.size();
        planes.reserve(count);
        for (std::vector<PlaneOf>& all : found) {
            if (cancel()) return {};
            planes.insert(planes.end(), all.begin(), all.end());
            std::vector<PlaneOf>().swap(all);
        }
    }
    found = {};
    // Sorted by plane through small keys rather than the records themselves: the normal's cell
    // packed into one word (its two coarse components lie within ±10,000), then the offset,
    // then the place in `planes`, which is triangle order.
    struct Key {
        std::uint64_t cell;
        double offset;
        std::int32_t at;
        using OrderIsTotal [[maybe_unused]] = std::true_type;  // read by cancellable_sort
        bool operator<(const Key& o) const {
            return cell != o.cell       ? cell < o.cell
                   : offset != o.offset ? offset < o.offset
                                        : at < o.at;
        }
    };
    std::vector<Key> keys;
    if (!cancellable_resize(keys, planes.size(), cancel) ||
        !parallel_blocks(planes.size(), kGrain, cancel,
                         [&](std::size_t b, std::size_t e) {
                             for (std::size_t i = b; i < e; ++i) {
                                 const PlaneOf& p = planes[i];
                                 const auto q = [](std::int64_t x) {
                                     return static_cast<std::uint64_t>(x + (1 << 19));
                                 };
                                 keys[i] = {(static_cast<std::uint64_t>(p.axis) << 40) |
                                                (q(p.q1) << 20) | q(p.q2),
                                            p.offset, static_cast<std::int32_t>(i)};
                             }
                         }) ||
        !sort_on_pool(keys, cancel))
        return {};
    // The i-th plane in sorted order.
    auto plane = [&](std::size_t i) -> const PlaneOf& { return planes[keys[i].at]; };
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // The runs are swept on this thread: the context is looked at every 64k steps.
    std::size_t steps = 0;
    auto stop = [&](std::size_t more) {
        steps += more;
        if (steps < 0x10000) return false;
        steps = 0;
        return cancel();
    };
    for (std::size_t g = 0; g < keys.size();) {
        if (stop(1)) return {};
        // A run of one plane: offsets apart by no more than the tolerance step by step.
        std::size_t end = g + 1;
        bool both = false;
        while (end < keys.size() && keys[end].cell == keys[g].cell &&
               keys[end].offset <= keys[end - 1].offset + tol) {
            both = both || plane(end).flipped != plane(g).flipped;
            ++end;
        }
        if (both) {
            if (stop(end - g)) return {};
            // Swept by the boxes' low ends along the frame's first axis.
            const Frame frame(plane(g).n, false);
            struct Span {
                double lo, hi, low, high;
                std::size_t at;
            };
            std::vector<Span> spans;
            for (std::size_t i = g; i < end; ++i) {
                Span sp{INFINITY, -INFINITY, INFINITY, -INFINITY, i};
                for (const std::int32_t v : soup.tri[plane(i).tri]) {
                    const Vec2 p = frame(pos[v]);
                    sp.lo = std::min(sp.lo, p.x);
                    sp.hi = std::max(sp.hi, p.x);
                    sp.low = std::min(sp.low, p.y);
                    sp.high = std::max(sp.high, p.y);
                }
                spans.push_back(sp);
            }
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
                return a.lo != b.lo ? a.lo < b.lo : a.at < b.at;
            });
            for (std::size_t si = 0; si < spans.size(); ++si)
                for (std::size_t sj = si + 1;
                     sj < spans.size() && spans[sj].lo < spans[si].hi - tol; ++sj) {
                    if (stop(1)) return {};
                    if (spans[sj].low >= spans[si].high - tol ||
                        spans[si].low >= spans[sj].high - tol)
                        continue;
                    const std::size_t i = std::min(spans[si].at, spans[sj].at),
                                      j = std::max(spans[si].at, spans[sj].at);
                    const PlaneOf &x = plane(i), &y = plane(j);
                    // A sheet is where the two operands meet.
                    if (x.flipped == y.flipped ||
                        (soup.origin[x.tri] < p_tris) == (soup.origin[y.tri] < p_tris))
                        continue;
                    bool coplanar = true;
                    for (int c = 0; c < 3 && coplanar; ++c)
                        coplanar = std::abs(dot(x.n, pos[soup.tri[y.tri][c]]) - x.offset) <= tol &&
                                   std::abs(dot(y.n, pos[soup.tri[x.tri][c]]) - y.offset) <= tol;
                    if (!coplanar) continue;
                    const Frame frame(x.n, false);
                    if (share_area(pos, frame, soup.tri[x.tri], soup.tri[y.tri], tol))
                        out.push_back({x.tri, y.tri});
                }
        }
        g = end;
    }
    // A pair filed under two cells is found in each: the first find stands.
    if (planes.size() >
        static_cast<std::size_t>(std::count_if(look.begin(), look.end(), [](char c) { return c != 0; }))) {
        std::unordered_set<std::uint64_t> seen;
        std::erase_if(out, [&](const std::pair<std::int32_t, std::int32_t>& p) {
            return !seen.insert((static_cast<std::uint64_t>(p.first) << 32) |
                                static_cast<std::uint32_t>(p.second))
                        .second;
        });
    }
    return out;
}

// Corners of the two sides of a sheet that are one point within the tolerance, yet distinct
// vertices, keep the sides' edges from netting, and a pair cut between them leaves a sliver
// whose rings do not close alike on both sides. They are the corners of a shared face rounded
// apart in the Booleans that made each side: the face assembly joins input vertices only where
// they coincide exactly and leaves the rest to the perturbation. Every use of such a corner of
// the pairs' triangles goes to the lowest vertex within the tolerance of it, throughout the
// soup, so the uses stay balanced; a triangle left with a repeated corner has edges that
// cancel, and it goes. False when no corner was joined (`soup` untouched), or when cancelled
// (then `cancelled` is set).
bool join_twin_corners(const std::vector<Vec3>& pos, SoupTriangles& soup,
                       const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                       double tolerance, const Cancel& cancel, bool& cancelled) {
    auto stopped = [&] { return cancelled = cancel(); };
    std::vector<std::int32_t> verts;
    verts.reserve(6 * pairs.size());
    for (const auto& [x, y] : pairs)
        for (const std::int32_t t : {x, y})
            for (const std::int32_t v : soup.tri[t]) verts.push_back(v);
    if (!cancellable_sort(verts, std::less<>(), cancel)) return !(cancelled = true);
    verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
    // Hashed into cells of the tolerance's size, each compared with the 26 cells around.
    struct Cell {
        std::int64_t x, y, z;
        std::int32_t at;  // into `verts`
        // Every corner is in one cell: no two cells compare equal.
        using OrderIsTotal [[maybe_unused]] = std::true_type;  // read by cancellable_sort
        bool operator<(const Cell& o) const {
            return std::tie(x, y, z, at) < std::tie(o.x, o.y, o.z, o.at);
        }
    };
    const double size = std::max(tolerance, std::numeric_limits<double>::min());
    std::vector<Cell> cells(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const Vec3 p = pos[verts[i]];
        cells[i] = {static_cast<std::int64_t>(std::floor(p.x / size)),
                    static_cast<std::int64_t>(std::floor(p.y / size)),
                    static_cast<std::int64_t>(std::floor(p.z / size)),
                    static_cast<std::int32_t>(i)};
    }
    if (!cancellable_sort(cells, std::less<>(), cancel)) return !(cancelled = true);
    // Over indices into `verts`, which are sorted: the root of each set is its lowest vertex.
    DisjointSets same(verts.size(), cancel);
    if (stopped()) return false;
    bool any = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if ((i & 0xFFF) == 0 && stopped()) return false;
        const Cell& c = cells[i];
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const Cell probe{c.x + dx, c.y + dy, c.z - 1, INT32_MIN};
                for (auto it = std::lower_bound(cells.begin(), cells.end(), probe);
                     it != cells.end() && it->x == probe.x && it->y == probe.y && it->z <= c.z + 1;
                     ++it) {
                    const Vec3 d = pos[verts[it->at]] - pos[verts[c.at]];
                    if (it->at <= c.at || dot(d, d) > tolerance * tolerance) continue;
                    same.unite(c.at, it->at);
                    any = true;
                }
            }
    }
    if (!any) return false;
    std::vector<std::pair<std::int32_t, std::int32_t>> to;  // (corner, the vertex it goes to)
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const std::int32_t r = same.find(static_cast<std::int32_t>(i));
        if (r != static_cast<std::int32_t>(i)) to.push_back({verts[i], verts[r]});
    }
    SoupTriangles next;
    next.reserve(soup.tri.size());
    for (std::size_t t = 0; t < soup.tri.size(); ++t) {
        if ((t & 0xFFFF) == 0 && stopped()) return false;
        Tri c = soup.tri[t];
        for (std::int32_t& v : c) {
            const auto it = std::lower_bound(to.begin(), to.end(), std::pair{v, INT32_MIN});
            if (it != to.end() && it->first == v) v = it->second;
        }
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
        next.push(c, soup.source[t], soup.origin[t], soup.fresh[t]);
    }
    soup = std::move(next);
    return true;
}

// Rings that pass a vertex twice (regions touching at a corner) split there into loops that
// pass each vertex once.
void split_loops(const Polygons& rings, const std::vector<std::int32_t>& ring_vert,
                 std::vector<std::vector<std::int32_t>>& loops) {
    std::size_t at = 0;
    std::vector<std::int32_t> stack;
    for (const SimplePolygon& r : rings) {
        stack.clear();
        for (std::size_t k = 0; k < r.size(); ++k) {
            const std::int32_t v = ring_vert[at + k];
            const auto seen = std::find(stack.begin(), stack.end(), v);
            if (seen != stack.end()) {
                loops.emplace_back(seen, stack.end());
                stack.erase(seen + 1, stack.end());
            } else {
                stack.push_back(v);
            }
        }
        if (stack.size() >= 3) loops.push_back(stack);
        at += r.size();
    }
}

// Intervals bucketed along their axis, so that the ones holding a value are found without
// looking at every one: as many cells as intervals over their joint range.
class Buckets {
  public:
    explicit Buckets(const std::vector<std::pair<double, double>>& spans) {
        if (spans.empty()) return;
        lo_ = INFINITY;
        double hi = -INFINITY;
        for (const auto& [a, b] : spans) {
            lo_ = std::min(lo_, a);
            hi = std::max(hi, b);
        }
        cells_ = spans.size();
        step_ = (hi - lo_) / static_cast<double>(cells_);
        if (!(step_ > 0)) cells_ = 1;
        first_.assign(cells_ + 1, 0);
        for (const auto& [a, b] : spans)
            for (std::size_t c = cell(a); c <= cell(b); ++c) ++first_[c + 1];
        for (std::size_t c = 0; c < cells_; ++c) first_[c + 1] += first_[c];
        items_.resize(first_.back());
        std::vector<std::size_t> fill(first_.begin(), first_.end() - 1);
        for (std::size_t i = 0; i < spans.size(); ++i)
            for (std::size_t c = cell(spans[i].first); c <= cell(spans[i].second); ++c)
                items_[fill[c]++] = static_cast<std::int32_t>(i);
    }
    // Calls f(i) for every interval i in the cell of x (and for some others).
    template <class F>
    void visit(double x, F&& f) const {
        if (cells_ == 0) return;
        const std::size_t c = cell(x);
        for (std::size_t k = first_[c]; k < first_[c + 1]; ++k) f(items_[k]);
    }

  private:
    std::size_t cell(double x) const {
        if (cells_ <= 1 || !(x > lo_)) return 0;
        return std::min(cells_ - 1, static_cast<std::size_t>((x - lo_) / step_));
    }
    double lo_ = 0, step_ = 1;
    std::size_t cells_ = 0;
    std::vector<std::size_t> first_;
    std::vector<std::int32_t> items_;
};

// The net edges `left` of one plane sorted into the ways they bound, up (index 0) and down:
// the winding number of the net region beside each edge, seen from the plane's side (up
// regions count 1, down ones -1), from a ray cast along the axis the edge is least along, the
// edge's own copies left out. Up regions lie left of their edges, down ones right, and an edge
// between an up and a down region is there twice, once for each. False where the region is
// covered more than once one way.
bool sort_ways(const std::vector<Vec3>& pos, const Frame& up_frame,
               std::vector<std::array<std::int32_t, 2>>& left,
               std::vector<std::array<std::int32_t, 2>> (&ways)[2]) {
    std::sort(left.begin(), left.end());
    // The edges' spans along each of the two ray directions' cross axes.
    std::vector<std::pair<double, double>> along_y, along_x;
    for (const auto& [u, w] : left) {
        const Vec2 p = up_frame(pos[u]), q = up_frame(pos[w]);
        along_y.push_back({std::min(p.y, q.y), std::max(p.y, q.y)});
        along_x.push_back({std::min(-p.x, -q.x), std::max(-p.x, -q.x)});
    }
    const Buckets by_y(along_y), by_x(along_x);
    for (std::size_t e = 0; e < left.size();) {
        std::size_t end = e;
        while (end < left.size() && left[end] == left[e]) ++end;
        const int copies = static_cast<int>(end - e);
        const Vec2 a = up_frame(pos[left[e][0]]), b = up_frame(pos[left[e][1]]);
        const bool across = std::abs(b.x - a.x) > std::abs(b.y - a.y);
        auto coord = [&](Vec2 p) { return across ? Vec2{p.y, -p.x} : p; };
        const Vec2 ea = coord(a), eb = coord(b), mid = (ea + eb) * 0.5;
        int others = 0;
        (across ? by_x : by_y).visit(mid.y, [&](std::int32_t o) {
            if (left[o] == left[e]) return;
            const Vec2 p = coord(up_frame(pos[left[o][0]])), q = coord(up_frame(pos[left[o][1]]));
            if ((p.y <= mid.y) != (q.y <= mid.y) && cross(q - p, mid - p) != 0)
                others += (q.y > p.y) == (cross(q - p, mid - p) > 0) ? (q.y > p.y ? 1 : -1) : 0;
        });
        const bool rising = eb.y > ea.y;
        const int on_left = others + (rising ? copies : 0),
                  on_right = others - (rising ? 0 : copies);
        if (on_left == 1 && on_right == 0 && copies == 1)
            ways[0].push_back(left[e]);
        else if (on_left == 0 && on_right == -1 && copies == 1)
            ways[1].push_back(left[e]);
        else if (on_left == 1 && on_right == -1 && copies == 2) {
            ways[0].push_back(left[e]);
            ways[1].push_back(left[e]);
        } else
            return false;
        e = end;
    }
    return true;
}

// The triangles that cover a net region, each with the way it faces.
struct NetPieces {
    std::vector<Tri> made;
    std::vector<char> made_up;
};

// Triangulates the region one way's edges bound, seen in `frame`, into `pieces`. False where
// its rings do not close or the pieces do not cover them as they turn.
bool fill_way(const std::vector<Vec3>& pos, std::vector<std::array<std::int32_t, 2>>& edges,
              const Frame& frame, bool up, double tolerance, NetPieces& pieces) {
    Polygons rings;
    std::vector<std::int32_t> ring_vert;
    if (!close_rings(edges, pos, frame, rings, ring_vert)) return false;
    std::vector<std::vector<std::int32_t>> loops;
    split_loops(rings, ring_vert, loops);
    double extent = 0;
    Polygons wide;
    std::vector<std::int32_t> wide_vert;
    double want = 0;
    for (const auto& loop : loops) {
        SimplePolygon r;
        for (const std::int32_t v : loop) {
            r.push_back(frame(pos[v]));
            extent = std::max({extent, std::abs(r.back().x), std::abs(r.back().y)});
        }
        double perimeter = 0, fan = 0, area = 0;
        for (std::size_t k = 0; k < r.size(); ++k) {
            const Vec2 p = r[k], q = r[(k + 1) % r.size()];
            perimeter += std::hypot(q.x - p.x, q.y - p.y);
            area += cross(p, q) / 2;
            if (k >= 1 && k + 1 < r.size()) fan += std::abs(cross(p - r[0], q - r[0])) / 2;
        }
        if (fan <= tolerance * perimeter) {
            for (std::size_t k = 1; k + 1 < loop.size(); ++k) {
                pieces.made.push_back({loop[0], loop[k], loop[k + 1]});
                pieces.made_up.push_back(up);
            }
            continue;
        }
        want += area;
        wide.push_back(std::move(r));
        wide_vert.insert(wide_vert.end(), loop.begin(), loop.end());
    }
    // Seen from its own side the region's outer rings turn counter-clockwise: the pieces
    // must cover its rings and turn as they do.
    double signed_sum = 0, magnitude = 0;
    for (const Triangle& tri : triangulate_rings(wide, -1)) {
        const Tri v{wide_vert[tri[0]], wide_vert[tri[1]], wide_vert[tri[2]]};
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        const double a =
            cross(frame(pos[v[1]]) - frame(pos[v[0]]), frame(pos[v[2]]) - frame(pos[v[0]])) / 2;
        signed_sum += a;
        magnitude += std::abs(a);
        pieces.made.push_back(v);
        pieces.made_up.push_back(up);
    }
    const double slack = 8 * tolerance * std::max(extent, tolerance) * (1 + loops.size());
    return std::abs(magnitude - signed_sum) <= slack && std::abs(signed_sum - want) <= slack;
}

// Whether pieces of the two ways overlap, which would be a sheet again (loops of one way
// misread as holes of the other). Swept along the frame's first axis.
bool ways_overlap(const std::vector<Vec3>& pos, const Frame& up_frame, const NetPieces& pieces,
                  double tolerance) {
    const auto& made = pieces.made;
    std::vector<std::tuple<double, double, std::size_t>> spans;
    for (std::size_t k = 0; k < made.size(); ++k) {
        double lo = INFINITY, hi = -INFINITY;
        for (const std::int32_t v : made[k]) {
            lo = std::min(lo, up_frame(pos[v]).x);
            hi = std::max(hi, up_frame(pos[v]).x);
        }
        spans.push_back({lo, hi, k});
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i)
        for (std::size_t j = i + 1;
             j < spans.size() && std::get<0>(spans[j]) < std::get<1>(spans[i]) - tolerance; ++j) {
            const std::size_t x = std::get<2>(spans[i]), y = std::get<2>(spans[j]);
            if (pieces.made_up[x] != pieces.made_up[y] &&
                share_area(pos, up_frame, made[x], made[y], tolerance))
                return true;
        }
    return false;
}

// Each piece into `out` with the source and input triangle of the member under its middle,
// facing its way: the one it lies deepest in. False (`out` untouched) when a piece has no
// member of its way.
bool push_pieces(const std::vector<Vec3>& pos, const SoupTriangles& soup, const Frame& up_frame,
                 const std::vector<std::int32_t>& members, const NetPieces& pieces,
                 double tolerance, SoupTriangles& out) {
    const auto& made = pieces.made;
    const auto& made_up = pieces.made_up;
    std::vector<std::array<Vec2, 3>> corner(members.size());
    std::vector<char> member_up(members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
        const Tri& t = soup.tri[members[m]];
        for (int i = 0; i < 3; ++i) corner[m][i] = up_frame(pos[t[i]]);
        member_up[m] = cross(corner[m][1] - corner[m][0], corner[m][2] - corner[m][0]) > 0;
    }
    std::vector<std::pair<double, double>> member_x;
    for (const auto& c : corner)
        member_x.push_back({std::min({c[0].x, c[1].x, c[2].x}) - tolerance,
                            std::max({c[0].x, c[1].x, c[2].x}) + tolerance});
    const Buckets by_member(member_x);
    const std::size_t first = out.tri.size();
    for (std::size_t k = 0; k < made.size(); ++k) {
        const Tri& v = made[k];
        const Vec2 mid =
            (up_frame(pos[v[0]]) + up_frame(pos[v[1]]) + up_frame(pos[v[2]])) * (1.0 / 3);
        std::size_t best = members.size();
        double best_depth = -INFINITY;
        auto consider = [&](std::size_t m) {
            if (member_up[m] != made_up[k]) return;
            double depth = INFINITY;
            for (int i = 0; i < 3; ++i) {
                const double d = side(corner[m][i], corner[m][(i + 1) % 3], mid);
                depth = std::min(depth, made_up[k] ? d : -d);
            }
            if (depth > best_depth || (depth == best_depth && m < best)) {
                best_depth = depth;
                best = m;
            }
        };
        by_member.visit(mid.x, [&](std::int32_t m) { consider(static_cast<std::size_t>(m)); });
        // A piece's middle is inside a member of its way; should rounding leave it beside all
        // of them, the nearest is taken from the whole plane.
        if (!(best_depth >= -tolerance))
            for (std::size_t m = 0; m < members.size(); ++m) consider(m);
        if (best == members.size()) {
            out.tri.resize(first);
            out.source.resize(first);
            out.origin.resize(first);
            out.fresh.resize(first);
            return false;
        }
        const std::int32_t from = members[best];
        out.push(v, soup.source[from], soup.origin[from], 1);
    }
    return true;
}

// The region that the triangles `members` of one plane (normal `n`) cover once they are netted,
// one way minus the other: `left`, the edges that do not cancel, bound it. Triangulated into
// `out`, each piece with the source and input triangle of the member facing its way under its
// middle. Loops of no width (corners along one line, rounded apart) become fans of flat
// triangles, which the flat-triangle drop takes out with the edges along them. False (`out`
// untouched) where the region is covered more than once one way, or its rings do not close;
// also where the pieces of the two ways overlap: then the plane is left to the pair cut.
bool fill_net_region(const std::vector<Vec3>& pos, const SoupTriangles& soup, Vec3 n,
                     const std::vector<std::int32_t>& members,
                     std::vector<std::array<std::int32_t, 2>>& left, double tolerance,
                     SoupTriangles& out) {
    const Frame up_frame(n, false), down_frame(n, true);
    std::vector<std::array<std::int32_t, 2>> ways[2];  // up, down
    if (!sort_ways(pos, up_frame, left, ways)) return false;
    NetPieces pieces;
    for (const int w : {0, 1})
        if (!ways[w].empty() &&
            !fill_way(pos, ways[w], w == 0 ? up_frame : down_frame, w == 0, tolerance, pieces))
            return false;
    if (!ways[0].empty() && !ways[1].empty() && ways_overlap(pos, up_frame, pieces, tolerance))
        return false;
    return push_pieces(pos, soup, up_frame, members, pieces, tolerance, out);
}

// Whether a point lies within the tolerance of one already there, through cells twice the
// tolerance wide: such a point is in the cell of the one asked about or a neighbouring one,
// even with the cell numbers rounded (points lie within a million million tolerances of the
// origin, since the tolerance is that part of the operands' size). A plane's
// edges can cross thousands of times, and a look through all its corners for each crossing
// took minutes. The cells are made at the first look, since most planes have no crossing.
class NearPoints {
  public:
    explicit NearPoints(double tolerance)
        : tol_(tolerance), step_(tolerance > 0 ? 2 * tolerance : 1) {}

    // Whether a corner in `verts`, or a point added since the first look, lies within the
    // tolerance of x.
    bool known(const std::vector<Vec3>& pos, const std::vector<std::int32_t>& verts, Vec3 x) {
        if (!made_) {
            made_ = true;
            for (const std::int32_t v : verts) add(pos[v], v);
        }
        const std::array<std::int64_t, 3> c = cell(x);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = first_.find(key({c[0] + dx, c[1] + dy, c[2] + dz}));
                    if (it == first_.end()) continue;
                    for (std::int32_t k = it->second; k >= 0; k = next_[k]) {
                        const Vec3 g = pos[points_[k]] - x;
                        if (dot(g, g) <= tol_ * tol_) return true;
                    }
                }
        return false;
    }

    // Point v, at p, is there from now on; before the first look it is read from `verts` then.
    void add(Vec3 p, std::int32_t v) {
        if (!made_) return;
        const std::int32_t k = static_cast<std::int32_t>(points_.size());
        points_.push_back(v);
        auto [it, fresh] = first_.try_emplace(key(cell(p)), k);
        next_.push_back(fresh ? -1 : it->second);
        it->second = k;
    }

  private:
    std::array<std::int64_t, 3> cell(Vec3 p) const {
        // Held inside the integers' range, where far cells may share a number: then they only
        // share candidates.
        auto at = [&](double x) {
            return static_cast<std::int64_t>(std::clamp(std::floor(x / step_), -4e18, 4e18));
        };
        return {at(p.x), at(p.y), at(p.z)};
    }
    // Cells that share a key only share a list: every candidate is measured.
    static std::uint64_t key(const std::array<std::int64_t, 3>& c) {
        return static_cast<std::uint64_t>(c[0]) * 73856093u ^
               static_cast<std::uint64_t>(c[1]) * 19349663u ^
               static_cast<std::uint64_t>(c[2]) * 83492791u;
    }

    double tol_, step_;
    bool made_ = false;
    std::unordered_map<std::uint64_t, std::int32_t> first_;  // a cell's last point added
    std::vector<std::int32_t> next_;                         // the point added before, or -1
    std::vector<std::int32_t> points_;
};

// The points where edges of the triangles `members` (in the plane of normal `n`) cross one
// another inside both, appended to `pos` and to `verts` (which stays sorted) unless a corner of
// the plane lies within the tolerance. Swept by the edges' extents along the frame's first
// axis.
void cross_plane_edges(std::vector<Vec3>& pos, const SoupTriangles& soup,
                       const std::vector<std::int32_t>& members, Vec3 n, double tolerance,
                       std::vector<std::int32_t>& verts) {
    const Frame frame(n, false);
    std::vector<std::array<std::int32_t, 2>> edges;
    for (const std::int32_t t : members)
        for (int i = 0; i < 3; ++i) {
            const std::int32_t u = soup.tri[t][i], w = soup.tri[t][(i + 1) % 3];
            edges.push_back({std::min(u, w), std::max(u, w)});
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    struct Span {
        double lo, hi, low, high;
        std::size_t e;
    };
    std::vector<Span> spans;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Vec2 p = frame(pos[edges[e][0]]), q = frame(pos[edges[e][1]]);
        spans.push_back(
            {std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.y, q.y), std::max(p.y, q.y), e});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.lo != b.lo ? a.lo < b.lo : a.e < b.e; });
    NearPoints near(tolerance);
    for (std::size_t i = 0; i < spans.size(); ++i)
        for (std::size_t j = i + 1; j < spans.size() && spans[j].lo <= spans[i].hi + tolerance;
             ++j) {
            if (spans[j].low > spans[i].high + tolerance ||
                spans[i].low > spans[j].high + tolerance)
                continue;
            const auto [a, b] = edges[spans[i].e];
            const auto [c, d] = edges[spans[j].e];
            if (a == c || a == d || b == c || b == d) continue;
            const Vec2 pa = frame(pos[a]), pb = frame(pos[b]), pc = frame(pos[c]),
                       pd = frame(pos[d]);
            const double sc = side(pa, pb, pc), sd = side(pa, pb, pd);
            if (!((sc > tolerance && sd < -tolerance) || (sc < -tolerance && sd > tolerance)))
                continue;
            const double sa = side(pc, pd, pa), sb = side(pc, pd, pb);
            if (!((sa > tolerance && sb < -tolerance) || (sa < -tolerance && sb > tolerance)))
                continue;
            const Vec3 x = pos[a] + (pos[b] - pos[a]) * (sa / (sa - sb));
            if (near.known(pos, verts, x)) continue;
            near.add(x, static_cast<std::int32_t>(pos.size()));
            verts.push_back(static_cast<std::int32_t>(pos.size()));
            pos.push_back(x);
        }
}

// A plane by the cell of its unit normal (turned so that its largest component is positive)
// and its offset along that normal, as the facing-pair search groups triangles.
struct SheetPlane {
    int axis;
    std::int64_t q1, q2;
    double offset;
    Vec3 n;

    bool operator<(const SheetPlane& o) const {
        return std::tie(axis, q1, q2, offset) < std::tie(o.axis, o.q1, o.q2, o.offset);
    }
};

// The plane of triangle t, by its own normal; a degenerate triangle gets an axis of -1.
SheetPlane plane_of(const std::vector<Vec3>& pos, const Tri& t) {
    Vec3 n = normal_of(pos, t);
    const double len = length(n);
    if (!(len > 0)) return {-1, 0, 0, 0, {}};
    n = n * (1 / len);
    const double c[3] = {std::abs(n.x), std::abs(n.y), std::abs(n.z)};
    const int k = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
    if ((k == 0 ? n.x : k == 1 ? n.y : n.z) < 0) n = -n;
    const double v[3] = {n.x, n.y, n.z};
    return {k, std::llround(v[(k + 1) % 3] * 1e4), std::llround(v[(k + 2) % 3] * 1e4),
            dot(n, pos[t[0]]), n};
}

// Whether triangle `tri` lies within the tolerance of one of the sorted `sheets`. Past a few
// planes they are looked up by the triangle's own plane: its normal is rounded a little away
// from the sheet's, so the cells beside its own are looked at too, and the offsets within what
// that difference makes of its first corner's distance from the origin.
bool in_sheet_plane(const std::vector<SheetPlane>& sheets, const std::vector<Vec3>& pos,
                    const Tri& tri, double tolerance) {
    auto in = [&](const SheetPlane& plane) {
        for (int c = 0; c < 3; ++c)
            if (!(std::abs(dot(plane.n, pos[tri[c]]) - plane.offset) <= tolerance)) return false;
        return true;
    };
    // A few planes are tried in turn: cheaper than the triangle's own normal.
    if (sheets.size() <= 16) return std::any_of(sheets.begin(), sheets.end(), in);
    const SheetPlane own = plane_of(pos, tri);
    if (own.axis < 0) return false;
    const double slack = tolerance + 4e-4 * length(pos[tri[0]]);
    // Under each axis the normal is near the largest along (a face at 45 degrees has two).
    bool found = false;
    plane_cells(own.n, [&](int k, std::int64_t q1, std::int64_t q2, bool, Vec3 n) {
        const double offset = dot(n, pos[tri[0]]);
        for (std::int64_t d1 = -1; d1 <= 1 && !found; ++d1)
            for (std::int64_t d2 = -1; d2 <= 1 && !found; ++d2) {
                const SheetPlane low{k, q1 + d1, q2 + d2, offset - slack, {}};
                for (auto it = std::lower_bound(sheets.begin(), sheets.end(), low);
                     !found && it != sheets.end() && it->axis == low.axis && it->q1 == low.q1 &&
                     it->q2 == low.q2 && it->offset <= offset + slack;
                     ++it)
                    found = in(*it);
            }
    });
    return found;
}

struct Plane {
    Vec3 n;
    double d;
};

// The plane of a triangle, its normal turned to point along its largest axis.
Plane plane_through(const std::vector<Vec3>& pos, const Tri& t) {
    Vec3 n = normal_of(pos, t);
    n = n * (1 / length(n));
    const double c[3] = {std::abs(n.x), std::abs(n.y), std::abs(n.z)};
    const int k = c[0] >= c[1] && c[0] >= c[2] ? 0 : c[1] >= c[2] ? 1 : 2;
    if ((k == 0 ? n.x : k == 1 ? n.y : n.z) < 0) n = -n;
    return {n, dot(n, pos[t[0]])};
}

// What growing a plane looks through: the triangles round each vertex, each pair triangle's
// partners, and which plane a triangle was last reached from, so that no triangle is looked at
// twice for one plane and each pair triangle seeds a plane only when no earlier one reached it.
struct PlaneGrowth {
    std::vector<std::int32_t> round_first, round_tri;
    std::vector<std::pair<std::int32_t, std::int32_t>> partners;  // sorted
    std::vector<char> dead;
    std::vector<std::int32_t> reached;
    std::vector<char> seeded;

    bool set_up(const std::vector<Vec3>& pos, const SoupTriangles& soup,
                const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs, const Cancel& cancel) {
        const std::size_t nt = soup.tri.size();
        round_first.assign(pos.size() + 1, 0);
        round_tri.resize(3 * nt);
        for (const Tri& t : soup.tri)
            for (const std::int32_t v : t) ++round_first[v + 1];
        for (std::size_t v = 0; v < pos.size(); ++v) round_first[v + 1] += round_first[v];
        {
            std::vector<std::int32_t> fill(round_first.begin(), round_first.end() - 1);
            for (std::size_t t = 0; t < nt; ++t) {
                if ((t & 0xFFFF) == 0 && cancel()) return false;
                for (const std::int32_t v : soup.tri[t])
                    round_tri[fill[v]++] = static_cast<std::int32_t>(t);
            }
        }
        partners.reserve(2 * pairs.size());
        for (const auto& [x, y] : pairs) {
            partners.push_back({x, y});
            partners.push_back({y, x});
        }
        if (!cancellable_sort(partners, std::less<>(), cancel)) return false;
        dead.assign(nt, 0);
        reached.assign(nt, -1);
        seeded.assign(nt, 0);
        return true;
    }

    // The triangles of the plane joined to the seed through corners or facing pairs: the part
    // of the plane that holds the sheet, whose own edges bound it; sorted, with their corners.
    bool grow(const std::vector<Vec3>& pos, const SoupTriangles& soup, const Plane& plane,
              std::int32_t seed, std::int32_t id, double tolerance, std::vector<std::int32_t>& members,
              std::vector<std::int32_t>& verts, const Cancel& cancel) {
        auto in_plane = [&](std::int32_t t) {
            for (int c = 0; c < 3; ++c)
                if (!(std::abs(dot(plane.n, pos[soup.tri[t][c]]) - plane.d) <= tolerance)) return false;
            return true;
        };
        std::vector<std::int32_t> queue{seed};
        reached[seed] = id;
        while (!queue.empty()) {
            if ((members.size() & 0xFFF) == 0xFFF && cancel()) return false;
            const std::int32_t t = queue.back();
            queue.pop_back();
            members.push_back(t);
            seeded[t] = 1;
            auto visit = [&](std::int32_t u) {
                if (reached[u] == id || dead[u] || !in_plane(u)) return;
                reached[u] = id;
                queue.push_back(u);
            };
            for (const std::int32_t v : soup.tri[t]) {
                verts.push_back(v);
                for (std::int32_t k = round_first[v]; k < round_first[v + 1]; ++k)
                    visit(round_tri[k]);
            }
            for (auto it =
                     std::lower_bound(partners.begin(), partners.end(), std::pair{t, INT32_MIN});
                 it != partners.end() && it->first == t; ++it)
                visit(it->second);
        }
        std::sort(members.begin(), members.end());
        std::sort(verts.begin(), verts.end());
        verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
        return true;
    }
};

// The members' edges split at the plane's corners `verts` that lie on them, each directed use
// counted into `counted` as the face assembly nets them, and the splits into `mine`.
bool count_plane_edges(const std::vector<Vec3>& pos, const SoupTriangles& soup, const Plane& plane,
                       const std::vector<std::int32_t>& members, const std::vector<std::int32_t>& verts,
                       double tolerance,
                       std::vector<std::pair<std::array<std::int32_t, 2>, int>>& counted,
                       EdgeSplits& mine, const Cancel& cancel) {
    auto count = [&](std::int32_t a, std::int32_t b) {
        counted.push_back(a < b ? std::pair{std::array{a, b}, 1} : std::pair{std::array{b, a}, -1});
    };
    // Each member's edges are compared with the corners of the plane near them. The frame
    // drops a coordinate, which brings no two points farther apart.
    const Frame frame(plane.n, false);
    // A plane whose edges cross thousands of times has that many corners, crowded where
    // the edges fan out, and the edges along which they lie span the plane: a look through
    // all the corners within each edge's extent took seconds. The tree's boxes that an
    // edge passes within the tolerance hold every corner near it.
    std::vector<int> local(verts.size());
    std::iota(local.begin(), local.end(), 0);
    PointTree corners;
    corners.build(
        local, [&](int i) { return frame(pos[verts[static_cast<std::size_t>(i)]]); }, true);
    std::size_t steps = 0;
    std::vector<std::pair<double, std::int32_t>> inside;
    for (std::size_t m = 0; m < members.size(); ++m) {
        if ((m & 63) == 63 && cancel()) return false;
        const std::int32_t t = members[m];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t u = soup.tri[t][i], w = soup.tri[t][(i + 1) % 3];
            const Vec3 a = pos[u], e = pos[w] - a;
            const double ee = dot(e, e);
            inside.clear();
            const Vec2 fa = frame(a), fw = frame(pos[w]);
            // The slab test rounds: the boxes grow by a little more than the tolerance.
            const double reach =
                tolerance + 1e-12 * (std::abs(fa.x) + std::abs(fa.y) + std::abs(fw.x) +
                                     std::abs(fw.y) + tolerance);
            steps += corners.query_segment(fa, fw, reach, [&](int i) {
                const std::int32_t v = verts[static_cast<std::size_t>(i)];
                ++steps;
                if (v == u || v == w) return;
                const double s = dot(pos[v] - a, e) / ee;
                if (!(s > 0 && s < 1)) return;
                const Vec3 off = pos[v] - (a + e * s);
                if (dot(off, off) <= tolerance * tolerance) inside.push_back({s, v});
            });
            if (steps > 0xFFFF) {
                if (cancel()) return false;
                steps = 0;
            }
            std::sort(inside.begin(), inside.end());
            std::int32_t from = u;
            std::vector<std::int32_t> list;
            for (const auto& [s, v] : inside) {
                list.push_back(v);
                count(from, v);
                from = v;
            }
            count(from, w);
            if (list.empty()) continue;
            if (u > w) std::reverse(list.begin(), list.end());
            mine.push_back({edge_key(u, w), std::move(list)});
        }
    }
    return true;
}

// Where the faces of the two operands in one plane cover the same region both ways, whatever
// their triangulations, every triangle of that plane goes at once: their edges, split at the
// plane's corners lying on them, net to nothing; where the netted edges leave a region covered
// one way only (a face of one operand lying on part of a face of the other), the plane's
// triangles make way for a triangulation of that region. Cutting such a sheet pair by pair leaves
// pieces that still overlap other partners, and the pairs multiply round by round. The other
// uses of the split edges are split there too; false (and `soup` untouched) when no plane
// cancels or the uses would not balance. Each plane is grown from its largest pair triangle
// through shared corners and facing partners, so planes of any number and size are netted; one
// whose netted edges cannot be filled is left to the pair cut. At most `most_planes` planes
// are netted (all when negative); `netted` is set to how many were.
bool drop_cancelled_planes(std::vector<Vec3>& pos, SoupTriangles& soup,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                           double tolerance, const Cancel& cancel, std::int32_t most_planes,
                           std::int32_t& netted) {
    netted = 0;
    // A triangle lies in a plane when its corners do, within the tolerance. Each plane is
    // taken from the largest triangle in it: rounding tilts a sliver's normal far more, and a
    // plane taken from a sliver would leave out the far corners of its own face.
    std::vector<std::pair<double, std::int32_t>> by_size;  // (-area, triangle)
    by_size.reserve(2 * pairs.size());
    for (const auto& [x, y] : pairs)
        for (const std::int32_t t : {x, y})
            by_size.push_back({-length(normal_of(pos, soup.tri[t])), t});
    if (!cancellable_sort(by_size, std::less<>(), cancel)) return false;
    by_size.erase(std::unique(by_size.begin(), by_size.end()), by_size.end());
    PlaneGrowth growth;
    if (!growth.set_up(pos, soup, pairs, cancel)) return false;
    std::vector<char>& dead = growth.dead;
    EdgeSplits splits;
    SoupTriangles pieces;
    bool any = false;
    std::int32_t plane_count = 0;
    for (std::size_t i = 0; i < by_size.size() && netted != most_planes; ++i) {
        if (cancel()) return false;
        const std::int32_t seed = by_size[i].second;
        if (growth.seeded[seed] || dead[seed]) continue;
        const Plane plane = plane_through(pos, soup.tri[seed]);
        const std::int32_t id = plane_count++;
        std::vector<std::int32_t> members, verts;
        if (!growth.grow(pos, soup, plane, seed, id, tolerance, members, verts, cancel)) return false;
        // Where a face of one operand lies on a face of the other and no cut ran along the
        // rim between them, the two sides' edges cross inside the plane: the points where they
        // do become corners of the plane, on both edges, so that the edges net.
        cross_plane_edges(pos, soup, members, plane.n, tolerance, verts);
        std::vector<std::pair<std::array<std::int32_t, 2>, int>> counted;
        EdgeSplits mine;
        if (!count_plane_edges(pos, soup, plane, members, verts, tolerance, counted, mine, cancel))
            return false;
        std::vector<std::array<std::int32_t, 2>> left = net_edges(counted);
        if (!left.empty() && !fill_net_region(pos, soup, plane.n, members, left, tolerance, pieces))
            continue;
        for (const std::int32_t t : members) dead[t] = 1;
        for (auto& split : mine) splits.push_back(std::move(split));
        any = true;
        ++netted;
    }
    if (!any) return false;
    // A plane filled before another split an edge of its rim holds that edge whole: the
    // fills are split as the rest of the soup is.
    std::optional<SoupTriangles> filled =
        split_soup(pieces, std::vector<char>(pieces.tri.size(), 0), splits, cancel);
    std::optional<SoupTriangles> next = split_soup(soup, dead, std::move(splits), cancel);
    if (!next || !filled) return false;
    next->append(*filled);
    if (!balanced(*next)) return false;
    soup = std::move(*next);
    return true;
}
}  // namespace

bool cut_coplanar_overlaps(std::vector<Vec3>& pos, SoupTriangles& soup, std::int32_t p_tris,
                           double tolerance, const Cancel& cancel) {
    const std::size_t first_size = soup.tri.size();
    std::size_t first_pairs = 0;  // the facing pairs of the first round
    for (int round = 0; round < 16; ++round) {
        if (cancel()) return false;
        const std::size_t first_new_point = pos.size();
        // The fresh triangles first; where some of them face each other, every triangle in
        // their planes (an uncut triangle can be one side of such a sheet).
        std::vector<char> look(soup.fresh.begin(), soup.fresh.end());
        auto pairs = facing_pairs(pos, soup, look, p_tris, tolerance, cancel);
        if (cancel()) return false;
        if (pairs.empty()) return true;
        // The planes of the pairs, found for the other triangles by their normals' cells (the
        // facing-pair search's) and offsets; a triangle lies in one when its corners do.
        std::vector<SheetPlane> sheets;
        for (const auto& [x, y] : pairs) {
            const SheetPlane plane = plane_of(pos, soup.tri[x]);
            if (sheets.empty() || !(sheets.back().n == plane.n)) sheets.push_back(plane);
        }
        std::sort(sheets.begin(), sheets.end());
        // Every triangle of the soup is looked at: on the pool.
        std::atomic<bool> more{false};
        if (!parallel_blocks(
                soup.tri.size(), kPassBlock, cancel, [&](std::size_t b, std::size_t e) {
                    bool found = false;
                    for (std::size_t t = b; t < e; ++t) {
                        if (look[t] || !in_sheet_plane(sheets, pos, soup.tri[t], tolerance))
                            continue;
                        look[t] = 1;
                        found = true;
                    }
                    if (found) more.store(true, std::memory_order_relaxed);
                }))
            return false;
        if (more.load()) pairs = facing_pairs(pos, soup, look, p_tris, tolerance, cancel);
        if (cancel()) return false;
        // Each round should leave fewer sheets to cut. Where the pairs grow past twice
        // those of the first round instead, the pieces face ever more partners, as where an
        // operand crosses itself in the plane and the two sides never net: the pairs, and the
        // crossings of the planes they span, multiply round by round, and the sheet stays.
        if (first_pairs == 0) first_pairs = pairs.size();
        if (pairs.size() > 2 * first_pairs) return true;
        // Once twin corners are one vertex, the pairs are found again on the joined soup.
        bool cancelled = false;
        if (join_twin_corners(pos, soup, pairs, tolerance, cancel, cancelled)) continue;
        if (cancelled) return false;
        const std::size_t before_planes = pos.size();
        std::int32_t netted = 0;
        if (drop_cancelled_planes(pos, soup, pairs, tolerance, cancel, -1, netted)) continue;
        if (cancel()) return false;
        // Two sheets whose planes meet along a rim edge both split it, and the fill of one
        // does not see the corners the other puts there: the uses do not balance. One plane
        // at a time, the next round's search finds the other on the soup the first left; cut
        // pair by pair instead, the pieces of such sheets faced ever more partners.
        if (netted > 1) {
            pos.resize(before_planes);
            if (drop_cancelled_planes(pos, soup, pairs, tolerance, cancel, 1, netted)) continue;
            if (cancel()) return false;
        }
        // What is left are sheets where faces of the two operands meet at a corner or an edge,
        // or parts of planes that the two sides do not cover alike, cut pair by pair. Each cut
        // leaves a few pieces, which may face other partners in the next round; the rounds stop
        // once they have made the soup several times larger than it came, so that the work
        // stays in proportion to the Boolean's own, however many pairs there are.
        if (soup.tri.size() > 8 * first_size + 4096) return true;
        std::vector<char> dead(soup.tri.size(), 0);
        std::unordered_set<std::uint64_t> used;  // edges of the triangles cut this round
        auto touches = [&](const Tri& t) {
            for (int i = 0; i < 3; ++i)
                if (used.contains(edge_key(t[i], t[(i + 1) % 3]))) return true;
            return false;
        };
        EdgeSplits splits;
        SoupTriangles pieces;
        bool cut = false;
        for (const auto& [x, y] : pairs) {
            if (dead[x] || dead[y]) continue;
            const Tri a = soup.tri[x], b = soup.tri[y];
            if (touches(a) || touches(b)) continue;
            const Frame frame(normal_of(pos, a), false);
            const std::vector<std::int32_t> c = common_part(pos, a, b, frame, tolerance);
            if (c.empty()) continue;
            const auto on_a = corners_on_edges(pos, a, c, tolerance);
            const auto on_b = corners_on_edges(pos, b, c, tolerance);
            const std::vector<std::int32_t> c_b(c.rbegin(), c.rend());
            std::vector<Tri> rest_a, rest_b;
            if (!cut_out(pos, a, c, on_a, rest_a) || !cut_out(pos, b, c_b, on_b, rest_b)) continue;
            dead[x] = dead[y] = 1;
            cut = true;
            for (const Tri& t : rest_a) pieces.push(t, soup.source[x], soup.origin[x], 1);
            for (const Tri& t : rest_b) pieces.push(t, soup.source[y], soup.origin[y], 1);
            for (const auto* side : {&a, &b}) {
                const auto& on = side == &a ? on_a : on_b;
                for (int i = 0; i < 3; ++i) {
                    const std::int32_t u = (*side)[i], w = (*side)[(i + 1) % 3];
                    used.insert(edge_key(u, w));
                    if (on[i].empty()) continue;
                    std::vector<std::int32_t> list = on[i];
                    if (u > w) std::reverse(list.begin(), list.end());
                    splits.push_back({edge_key(u, w), std::move(list)});
                }
            }
        }
        // A triangle and its exact reverse leave no pieces, yet both go.
        if (!cut) return true;
        std::optional<SoupTriangles> next = split_soup(soup, dead, std::move(splits), cancel);
        if (!next) return false;
        next->append(pieces);
        // Where the tolerance reads a corner as on an edge for one triangle and off it for
        // another, the uses may not balance: then the round is undone and the sheet stays.
        if (!balanced(*next)) {
            pos.resize(first_new_point);
            return true;
        }
        soup = std::move(*next);
    }
    return true;
}

}  // namespace tl::solid::detail
