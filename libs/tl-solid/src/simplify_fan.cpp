// One collapse, judged on the fan of the vertex that goes. Two ways to pass: the exact test
// (the fan is one plane, or two planes meeting on a straight line through the vertex, and the
// new triangles tile the same flat pieces), which needs no tolerance; and the measured one,
// which projects the old and the new fan onto the plane of the fan's mean normal, where both
// must be height fields over the same polygon, and takes the largest height difference, found
// at the vertices of the two triangulations' overlay, as the gap between the surfaces.
//
// Both rest on one fact: when the old triangles all turn forward around v without winding
// twice, their outline is star-shaped from v, and then the new triangles fanned from u tile
// it exactly when each of them turns forward too.
#include "simplify_fan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "predicates.hpp"

namespace tl::solid::detail {

namespace {

// Sines of the smallest angle a new triangle may have: the bound, and a floor below which a
// triangle counts as degenerate whatever the fan held before.
const double kMinQuality = std::sin(kMinAngleDegrees * std::numbers::pi / 180);
constexpr double kQualityFloor = 1e-9;

std::size_t next(std::size_t i, std::size_t k) {
    return i + 1 == k ? 0 : i + 1;
}
std::size_t prev(std::size_t i, std::size_t k) {
    return i == 0 ? k - 1 : i - 1;
}

double cross2(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
double dot2(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
double sign(double x) {
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}

// A value in [0, 4) that grows with the angle from `from` to `to`, counter-clockwise (the
// "diamond angle"), without trigonometry.
double turn_from(Vec2 from, Vec2 to) {
    const double x = dot2(from, to), y = cross2(from, to);
    if (x == 0 && y == 0) return 0;
    if (y >= 0) return x >= 0 ? y / (x + y) : 1 - x / (y - x);
    return x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
}

// Whether the directions d[0..n) run counter-clockwise around once at most: each one further
// round from d[0] than the one before.
template <class Direction>
bool winds_once(std::size_t n, Direction d) {
    const Vec2 d0 = d(0);
    double last = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double t = turn_from(d0, d(i));
        if (!(t > last)) return false;
        last = t;
    }
    return true;
}

// A projection that drops the coordinate along `axis`, keeping orientation signs up to the
// sign of the normal's component on that axis. Exact: it only drops a coordinate.
Vec2 drop(Vec3 p, int axis) {
    switch (axis) {
        case 0:
            return {p.y, p.z};
        case 1:
            return {p.z, p.x};
        default:
            return {p.x, p.y};
    }
}

int dominant_axis(Vec3 n) {
    const double x = std::abs(n.x), y = std::abs(n.y), z = std::abs(n.z);
    return x >= y && x >= z ? 0 : (y >= z ? 1 : 2);
}

// Exact coplanarity, without the slow exact arithmetic where points share a coordinate (the
// faces of voxel surfaces and boxes).
bool coplanar(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    if ((a.x == b.x && a.x == c.x && a.x == d.x) || (a.y == b.y && a.y == c.y && a.y == d.y) ||
        (a.z == b.z && a.z == c.z && a.z == d.z))
        return true;
    return orient3d(a, b, c, d) == 0;
}

// Whether v lies on the straight segment between p and q, exactly.
bool strictly_between(Vec3 p, Vec3 v, Vec3 q) {
    for (int axis = 0; axis < 3; ++axis) {
        const Vec2 a = drop(p, axis), b = drop(v, axis), c = drop(q, axis);
        if ((a.x == b.x && a.x == c.x) || (a.y == b.y && a.y == c.y)) continue;
        if (orient2d(a, b, c) != 0) return false;
    }
    return dot(p - v, q - v) < 0;
}

double segment_distance(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    const double t = dd > 0 ? std::clamp(dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return length(p - (a + d * t));
}

}  // namespace

double triangle_quality(Vec3 a, Vec3 b, Vec3 c) {
    // Squared lengths sort as the lengths do (a rounded square root keeps the order), so only
    // the two longest need their roots.
    const Vec3 ab = b - a, bc = c - b, ca = a - c;
    const double x = dot(ab, ab), y = dot(bc, bc), z = dot(ca, ca);
    // The largest and the middle one, picked without branches.
    const double longest = std::max(std::max(x, y), z);
    const double middle = std::max(std::min(x, y), std::min(std::max(x, y), z));
    const double product = std::sqrt(middle) * std::sqrt(longest);
    if (!(product > 0)) return 0;
    return length(cross(b - a, c - a)) / product;
}

namespace {

// triangle_quality(a, b, c) >= q, without square roots.
bool quality_at_least(Vec3 a, Vec3 b, Vec3 c, double q) {
    const Vec3 ab = b - a, bc = c - b, ca = a - c;
    const double x = dot(ab, ab), y = dot(bc, bc), z = dot(ca, ca);
    const double longest = std::max(std::max(x, y), z);
    const double middle = std::max(std::min(x, y), std::min(std::max(x, y), z));
    const Vec3 n = cross(ab, c - a);
    return dot(n, n) >= q * q * middle * longest && dot(n, n) > 0;
}

}  // namespace

void Fan::Spokes::add(std::size_t spoke) {
    if (count < 2) s[count] = spoke;
    ++count;
}

bool Fan::Spokes::has(std::size_t spoke) const {
    return (count >= 1 && s[0] == spoke) || (count >= 2 && s[1] == spoke);
}

void Fan::prepare() {
    const std::size_t k = a.size();
    max_err_ = *std::max_element(err.begin(), err.end());
    ids_ = {};
    for (std::size_t s = 0; s < k; ++s)
        if (id[prev(s, k)] != id[s]) ids_.add(s);
    prepare_exact();
    // The projection is made when first asked for: flat fans, the most common kind where a
    // Boolean cut planes, pass or fail without it.
    projected_ = false;
}

bool Fan::graph() const {
    if (!projected_) {
        prepare_projection();
        projected_ = true;
    }
    return graph_;
}

void Fan::prepare_exact() {
    const std::size_t k = a.size();
    flat_ = false;
    num_arcs_ = 0;
    // Spokes where the source id changes or the surface bends: none (one flat piece), or two on
    // one straight line through v.
    split_ = ids_;
    if (split_.count > 2) return;
    // Where the id changes on two spokes, those are the line, and a corner there (v off
    // that line, as on a hole's rim) is not flat whatever the planes: decided before the
    // planes, which cost an exact test per spoke.
    if (ids_.count == 2 && !strictly_between(a[ids_.s[0]], v, a[ids_.s[1]])) return;
    for (std::size_t s = 0; s < k; ++s)
        if (!split_.has(s) && !coplanar(v, a[prev(s, k)], a[s], a[next(s, k)])) {
            split_.add(s);
            if (split_.count > 2) return;
        }
    if (split_.count == 0) {
        arcs_[num_arcs_++] = {0, k};
    } else if (split_.count == 2) {
        const std::size_t p = split_.s[0], q = split_.s[1];
        if (!strictly_between(a[p], v, a[q])) return;
        arcs_[num_arcs_++] = {p, (q + k - p) % k};
        arcs_[num_arcs_++] = {q, (p + k - q) % k};
    } else {
        return;
    }
    // Each piece turns one way in its plane (adjacent triangles that share a plane and have
    // area lie in one plane all along the piece) and winds around v once.
    for (int n = 0; n < num_arcs_; ++n) {
        Arc& arc = arcs_[n];
        std::size_t ref = arc.first;
        double best = -1;
        for (std::size_t c = 0, i = arc.first; c < arc.count; ++c, i = next(i, k)) {
            const double area = length(cross(a[i] - v, a[next(i, k)] - v));
            if (area > best) best = area, ref = i;
        }
        if (!(best > 0)) return;
        arc.axis = dominant_axis(cross(a[ref] - v, a[next(ref, k)] - v));
        const Vec2 pv = drop(v, arc.axis);
        arc.turn = sign(orient2d(pv, drop(a[ref], arc.axis), drop(a[next(ref, k)], arc.axis)));
        if (arc.turn == 0) return;
        for (std::size_t c = 0, i = arc.first; c < arc.count; ++c, i = next(i, k))
            if (sign(orient2d(pv, drop(a[i], arc.axis), drop(a[next(i, k)], arc.axis))) != arc.turn)
                return;
        // The whole fan closes on its first spoke; a piece ends on the spoke opposite its first.
        const std::size_t spokes = num_arcs_ == 1 ? k : arc.count + 1;
        if (!winds_once(spokes, [&](std::size_t i) {
                const Vec2 d = drop(a[(arc.first + i) % k], arc.axis) - pv;
                return arc.turn > 0 ? d : Vec2{d.x, -d.y};
            }))
            return;
    }
    flat_ = true;
}

void Fan::prepare_projection() const {
    const std::size_t k = a.size();
    graph_ = false;
    Vec3 n{};
    for (std::size_t i = 0; i < k; ++i) n = n + cross(a[i] - v, a[next(i, k)] - v);
    const double len = length(n);
    if (!(len > 0) || !std::isfinite(len)) return;
    n = n * (1 / len);
    const int least = std::abs(n.x) <= std::abs(n.y) && std::abs(n.x) <= std::abs(n.z)
                          ? 0
                          : (std::abs(n.y) <= std::abs(n.z) ? 1 : 2);
    const Vec3 axis = least == 0 ? Vec3{1, 0, 0} : (least == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    Vec3 e1 = cross(n, axis);
    e1 = e1 * (1 / length(e1));
    const Vec3 e2 = cross(n, e1);
    p_.resize(k);
    h_.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        const Vec3 d = a[i] - v;
        p_[i] = {dot(d, e1), dot(d, e2)};
        h_[i] = dot(d, n);
    }
    for (std::size_t i = 0; i < k; ++i)
        if (!(cross2(p_[i], p_[next(i, k)]) > 0)) return;
    graph_ = winds_once(k, [&](std::size_t i) { return p_[i]; });
}

bool Fan::exact(std::size_t j) const {
    if (!flat_ || (num_arcs_ == 2 && !split_.has(j))) return false;
    const std::size_t k = a.size();
    for (int n = 0; n < num_arcs_; ++n) {
        const Arc& arc = arcs_[n];
        const Vec2 pu = drop(a[j], arc.axis);
        for (std::size_t c = 0, i = arc.first; c < arc.count; ++c, i = next(i, k)) {
            if (i == j || next(i, k) == j) continue;  // the two triangles that vanish
            if (sign(orient2d(pu, drop(a[i], arc.axis), drop(a[next(i, k)], arc.axis))) != arc.turn)
                return false;
        }
    }
    return true;
}

bool Fan::hopeless(double tolerance) const {
    const std::size_t k = a.size();
    if (k < 3 || ids_.count > 2 || ids_.count == 1) return true;
    if (flat_) return false;  // the exact test may pass
    if (!(tolerance > 0)) return true;
    // The plain bound: the fan's error plus the length of the edge.
    double nearest = INFINITY;
    for (const Vec3& p : a) nearest = std::min(nearest, length(p - v));
    if (!(max_err_ + nearest > tolerance)) return false;
    // Along a source-id boundary only its two spokes are tried, and the measured bound of
    // either is at least the fan's error plus how far the line moves, v's distance from the
    // segment between them (measured as collapse_error measures it, from each end).
    if (ids_.count == 2) {
        const Vec3 p = a[ids_.s[0]], q = a[ids_.s[1]];
        if (max_err_ + segment_distance(v, p, q) > tolerance &&
            max_err_ + segment_distance(v, q, p) > tolerance)
            return true;
    }
    if (k > kMaxMeasured || !graph()) return true;
    // The measured bound is at least the gap at v's own spot, a blend of the link's heights
    // over the mean plane: when they all lie on one side, farther than the tolerance (an
    // apex, a corner), no target can pass.
    double lo = INFINITY, hi = -INFINITY, big = 0;
    for (double h : h_) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
        big = std::max(big, std::abs(h));
    }
    const double slack = 1e-11 * big;  // the blend's weights may stray by 1e-12 each
    return lo - slack > tolerance || -hi - slack > tolerance;
}

void Fan::targets(std::vector<std::pair<double, std::size_t>>& out) const {
    const std::size_t k = a.size();
    out.clear();
    auto add = [&](std::size_t j) {
        const Vec3 d = a[j] - v;
        out.push_back({dot(d, d), j});
    };
    if (ids_.count == 2) {
        add(ids_.s[0]);
        add(ids_.s[1]);
    } else if (ids_.count == 0) {
        for (std::size_t j = 0; j < k; ++j) add(j);
        if (k > kMaxTargets) {
            std::nth_element(out.begin(), out.begin() + kMaxTargets, out.end());
            out.resize(kMaxTargets);
            for (int n = 0; n < std::min(split_.count, 2); ++n) {
                const std::size_t j = split_.s[n];
                if (std::none_of(out.begin(), out.end(),
                                 [&](const auto& o) { return o.second == j; }))
                    add(j);
            }
        }
    }
    std::sort(out.begin(), out.end());
}

std::optional<double> Fan::projected_bound(std::size_t j, double moved, double tolerance) const {
    const std::size_t k = a.size();
    const Vec2 pu = p_[j], to_v = Vec2{} - pu;
    // The gap at v's own spot, under the new triangle that covers it.
    double at_v = -1;
    for (std::size_t i = next(j, k); next(i, k) != j; i = next(i, k)) {
        const Vec2 s = p_[i] - pu, t = p_[next(i, k)] - pu;
        const double c = cross2(s, t);
        if (!(c > 0)) return std::nullopt;
        // v's spot as u + ws (a[i] - u) + wt (a[i + 1] - u): the new surface's height there.
        const double ws = cross2(to_v, t) / c, wt = cross2(s, to_v) / c;
        if (ws >= -1e-12 && wt >= -1e-12 && ws + wt <= 1 + 1e-12)
            at_v = std::max(at_v,
                            std::abs(h_[j] + ws * (h_[i] - h_[j]) + wt * (h_[next(i, k)] - h_[j])));
    }
    // The bound is at least the gap at v's spot: past the tolerance, the O(k²) part is moot.
    if (at_v < 0 || at_v > tolerance) return std::nullopt;
    // Old spokes (v, a[s]) against new diagonals (u, a[m]): both surfaces are linear along
    // each, so their height difference peaks where they cross.
    spoke_gap_.assign(k, 0.0);
    for (std::size_t m = 0; m < k; ++m) {
        if (m == j || m == prev(j, k) || m == next(j, k)) continue;
        const Vec2 r = p_[m] - pu;
        for (std::size_t s = 0; s < k; ++s) {
            if (s == j || s == m) continue;
            const double denom = cross2(p_[s], r);
            if (denom == 0) continue;
            const double along_old = cross2(pu, r) / denom, along_new = cross2(pu, p_[s]) / denom;
            if (along_old > 0 && along_old < 1 && along_new > 0 && along_new < 1)
                spoke_gap_[s] =
                    std::max(spoke_gap_[s],
                             std::abs(along_old * h_[s] - (h_[j] + along_new * (h_[m] - h_[j]))));
        }
    }
    // A new point lies above some old triangle, in a piece of the overlay whose corners are v's
    // spot, crossings on that triangle's two spokes and link vertices (no gap there).
    double bound = 0;
    for (std::size_t i = 0; i < k; ++i)
        bound = std::max(bound,
                         err[i] + std::max({at_v, spoke_gap_[i], spoke_gap_[next(i, k)], moved}));
    return bound;
}

std::optional<double> Fan::collapse_error(std::size_t j, double tolerance) const {
    const std::size_t k = a.size();
    if (k < 3 || j >= k) return std::nullopt;
    if (ids_.count != 0 && (ids_.count != 2 || !ids_.has(j))) return std::nullopt;

    const Vec3 u = a[j];
    const double least = std::max(std::min(kMinQuality, quality), kQualityFloor);
    for (std::size_t i = next(j, k); next(i, k) != j; i = next(i, k)) {
        const Vec3 b = a[i], c = a[next(i, k)];
        if (!(dot(cross(b - v, c - v), cross(b - u, c - u)) > 0)) return std::nullopt;
        if (!quality_at_least(u, b, c, least)) return std::nullopt;
    }

    if (exact(j)) return max_err_;
    if (!(tolerance > 0)) return std::nullopt;
    // Every point of the fan moves by its weight of v's move at most: a bound that needs no
    // projection, and so also clears needles and other degenerate fans along short edges.
    double bound = max_err_ + length(u - v);
    if (k <= kMaxMeasured && graph()) {
        // Along a source-id boundary the line itself may move by no more than the tolerance.
        const double moved =
            ids_.count == 2 ? segment_distance(v, u, a[ids_.s[0] == j ? ids_.s[1] : ids_.s[0]]) : 0;
        if (const std::optional<double> measured = projected_bound(j, moved, tolerance))
            bound = std::min(bound, *measured);
    }
    if (!(bound <= tolerance)) return std::nullopt;
    return bound;
}

}  // namespace tl::solid::detail
