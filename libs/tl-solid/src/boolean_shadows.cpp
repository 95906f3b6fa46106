#include "boolean_shadows.hpp"

#include <algorithm>
#include <utility>

#include "predicates.hpp"

namespace tl::solid::detail {

namespace {

Vec2 xy(Vec3 v) {
    return {v.x, v.y};
}

double det3(Vec3 a, Vec3 b, Vec3 c) {
    return dot(a, cross(b, c));
}

double dot2(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

// The sides of one triangle as the crossing counts read them: side i runs from corner i to
// corner i + 1 along edge `edge[i]`, whose lower and higher ends are corners lo[i] and hi[i],
// dir[i] being +1 where the side runs lower -> higher (Topology::direction of its halfedge).
// Worked out once per call rather than at each of the two passes over the sides.
struct SidesOf {
    std::int32_t edge[3];
    int lo[3], hi[3], dir[3];
    SidesOf(const Tri& tri, const std::int32_t* halfedge_edge) {
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            edge[i] = halfedge_edge[i];
            dir[i] = tri[i] < tri[j] ? 1 : -1;
            lo[i] = dir[i] > 0 ? i : j;
            hi[i] = dir[i] > 0 ? j : i;
        }
    }
};

}  // namespace

// ---- one dimension ---------------------------------------------------------------------------

bool Shadows::x_less(std::int32_t p, std::int32_t q) const {
    const double a = p_.pos[p].x, b = q_.pos[q].x;
    return a == b ? dir_[p].x < 0 : a < b;
}

// +1 when Q edge e runs towards +x over P vertex p, -1 towards -x, 0 when it does not span p.
int Shadows::q_edge_span(std::int32_t p, std::int32_t e) const {
    const auto [a, b] = qt_.edge_verts[e];
    return int(x_less(p, b)) - int(x_less(p, a));
}

// The same for P edge f over Q vertex q.
int Shadows::p_edge_span(std::int32_t f, std::int32_t q) const {
    const auto [c, d] = pt_.edge_verts[f];
    return int(x_less(c, q)) - int(x_less(d, q));
}

// ---- two dimensions ------------------------------------------------------------------------

// Whether P vertex p lies below the line of Q edge e in y (asked only where e spans p).
bool Shadows::p_below_q_edge(std::int32_t p, std::int32_t e) const {
    auto [a, b] = qt_.edge_verts[e];
    Vec3 lo = q_.pos[a], hi = q_.pos[b];
    if (lo.x > hi.x) std::swap(lo, hi);
    const Vec3 at = p_.pos[p];
    const double o = orient2d(xy(lo), xy(hi), xy(at));
    if (o != 0) return o < 0;
    const Vec3 d = dir_[p];
    return (hi.x - lo.x) * d.y - (hi.y - lo.y) * d.x < 0;
}

// Whether P edge f passes below Q vertex q in y (asked only where f spans q).
bool Shadows::p_edge_below_q(std::int32_t f, std::int32_t q) const {
    const auto [c, d] = pt_.edge_verts[f];
    Vec3 lo = p_.pos[c], hi = p_.pos[d], dlo = dir_[c], dhi = dir_[d];
    const Vec3 at = q_.pos[q];
    if (lo.x == hi.x) {
        // Parallel to y in projection: the perturbation tilts it across q, at the point whose
        // perturbed x stays at q's, lambda = dlo.x / (dlo.x − dhi.x) along it. The perturbed
        // orientation of the edge and q is exactly o·ε + rise·ε², o being the height there less
        // q's times that denominator, so both signs are exact determinants. Where o vanishes
        // (the edge passes through q's spot, or stands upright over it) rise decides, as the
        // first-order term does for a sloping edge. A height interpolated in doubles tied there
        // and counted an upright edge along a face's border above the corners it passes below,
        // and a region of the result flipped.
        const double den = dlo.x - dhi.x;
        if (den == 0) return lo.y + 0.5 * (hi.y - lo.y) < at.y;
        const double o = orient2d({0, at.y}, {dlo.x, lo.y}, {dhi.x, hi.y});
        if (o != 0) return (o < 0) == (den > 0);
        const double rise = orient2d({0, 0}, xy(dlo), xy(dhi));
        return rise != 0 && (rise < 0) == (den > 0);
    }
    if (lo.x > hi.x) {
        std::swap(lo, hi);
        std::swap(dlo, dhi);
    }
    const double o = orient2d(xy(lo), xy(hi), xy(at));
    if (o != 0) return o > 0;
    // q on the line: the line's first-order rise at q's x.
    const double lambda = (at.x - lo.x) / (hi.x - lo.x);
    const double klo = (hi.x - lo.x) * dlo.y - (hi.y - lo.y) * dlo.x;
    const double khi = (hi.x - lo.x) * dhi.y - (hi.y - lo.y) * dhi.x;
    return (1 - lambda) * klo + lambda * khi < 0;
}

int Shadows::s01(std::int32_t p, std::int32_t e) const {
    const int s = q_edge_span(p, e);
    return s != 0 && p_below_q_edge(p, e) ? s : 0;
}

int Shadows::s10(std::int32_t q, std::int32_t f) const {
    const int s = p_edge_span(f, q);
    return s != 0 && !p_edge_below_q(f, q) ? s : 0;
}

// ---- three dimensions ----------------------------------------------------------------------

// Whether P edge f passes below Q edge e where their projections cross.
bool Shadows::p_edge_below_q_edge(std::int32_t f, std::int32_t e) const {
    const auto [c, d] = pt_.edge_verts[f];
    const auto [a, b] = qt_.edge_verts[e];
    const Vec3 C = p_.pos[c], D = p_.pos[d], A = q_.pos[a], B = q_.pos[b];
    const double turn = cross2d(xy(C), xy(D), xy(A), xy(B));
    if (turn == 0) {
        // Collinear seen from above, so the edges meet only once P is perturbed: at the point of f
        // whose perturbed offset across e's line vanishes. Heights are compared there, as the
        // vertex-below-triangle decisions at f's ends see them; the midpoints would disagree
        // with those wherever the edges slope or cross within their vertical plane.
        const Vec2 along = xy(B) - xy(A), across{-along.y, along.x};
        const double oc = dot2(xy(dir_[c]), across), od = dot2(xy(dir_[d]), across);
        // Shifted across equally, f stays parallel to e and no meeting point exists.
        if (oc == od) return C.z + D.z < A.z + B.z;
        const double s = std::clamp(oc / (oc - od), 0.0, 1.0);
        const Vec3 at = C + (D - C) * s;
        const double t = dot2(xy(at) - xy(A), along) / dot2(along, along);
        return at.z < A.z + t * (B.z - A.z);
    }
    // sign(z_e - z_f) = sign(det[D - C, B - A, A - C]) · sign(turn).
    double o = orient3d(D, B, A, C);
    if (o == 0) {
        const Vec3 dc = D - C, ba = B - A;
        const double den = dc.x * ba.y - dc.y * ba.x;
        const double s =
            den != 0 ? std::clamp(((A.x - C.x) * ba.y - (A.y - C.y) * ba.x) / den, 0.0, 1.0) : 0.5;
        const Vec3 shift = dir_[c] * (1 - s) + dir_[d] * s;
        o = -det3(dc, ba, shift);
        if (o == 0) return false;
    }
    return (o > 0) == (turn > 0);
}

// Whether P vertex p lies below the plane of Q triangle t.
bool Shadows::p_below_q_tri(std::int32_t p, std::int32_t t) const {
    const Tri& tri = q_.tri[t];
    const Vec3 A = q_.pos[tri[0]], B = q_.pos[tri[1]], C = q_.pos[tri[2]], X = p_.pos[p];
    const double up = orient2d(xy(A), xy(B), xy(C));
    if (up == 0) return 3 * X.z < A.z + B.z + C.z;
    const double o = orient3d(A, B, C, X);
    if (o != 0) return (o > 0) == (up > 0);
    const double k = dot(dir_[p], cross(B - A, C - A));
    if (k == 0) return false;
    return (k < 0) == (up > 0);
}

// Whether Q vertex q lies below the plane of P triangle s.
bool Shadows::q_below_p_tri(std::int32_t q, std::int32_t s) const {
    const Tri& tri = p_.tri[s];
    const Vec3 A = p_.pos[tri[0]], B = p_.pos[tri[1]], C = p_.pos[tri[2]], X = q_.pos[q];
    const double up = orient2d(xy(A), xy(B), xy(C));
    if (up == 0) return 3 * X.z < A.z + B.z + C.z;
    const double o = orient3d(A, B, C, X);
    if (o != 0) return (o > 0) == (up > 0);
    // The perturbed plane's first-order shift along its normal at q.
    const Vec3 n = cross(B - A, C - A);
    const double area = cross(xy(B) - xy(A), xy(C) - xy(A));
    const double la = cross(xy(B) - xy(X), xy(C) - xy(X)) / area;
    const double lb = cross(xy(C) - xy(X), xy(A) - xy(X)) / area;
    const double k = la * dot(dir_[tri[0]], n) + lb * dot(dir_[tri[1]], n) +
                     (1 - la - lb) * dot(dir_[tri[2]], n);
    // Past first order P counts as raised, so q is below.
    if (k == 0) return true;
    return (k > 0) == (up > 0);
}

int Shadows::s02(std::int32_t p, std::int32_t t) const {
    int inside = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t h = 3 * t + i;
        inside -= Topology::direction(q_, h) * s01(p, qt_.halfedge_edge[h]);
    }
    if (inside == 0) return 0;
    return p_below_q_tri(p, t) ? inside : 0;
}

int Shadows::s20(std::int32_t q, std::int32_t s) const {
    int inside = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t h = 3 * s + i;
        inside -= Topology::direction(p_, h) * s10(q, pt_.halfedge_edge[h]);
    }
    if (inside == 0) return 0;
    return q_below_p_tri(q, s) ? inside : 0;
}

// For P edge f = (c, d) and Q triangle t with sides e (halfedge direction sign σ, ends a < b):
//
//   x12(f, t) = s02(d, t) − s02(c, t) + Σ_e [z11(f, e)] σ s11(f, e),
//   s11(f, e) = s01(d, e) − s01(c, e) − t10(f, a) + t10(f, b),
//
// and x21 likewise with the roles swapped (s20, s10, and z11 negated). Every s01 of an edge end
// against a side and every edge-below-vertex test serves two of these terms, so each is
// evaluated once per call: half the predicate calls, the same integer sums.

int Shadows::x12(std::int32_t f, std::int32_t t, Memo& memo) const {
    memo.start(f);
    const auto [c, d] = pt_.edge_verts[f];
    const Tri& tri = q_.tri[t];
    // Per corner k of t: c and d before it along x, and t10(f, corner).
    int lc[3], ld[3], t10k[3];
    for (int k = 0; k < 3; ++k) {
        lc[k] = int(x_less(c, tri[k]));
        ld[k] = int(x_less(d, tri[k]));
        const int span = lc[k] - ld[k];
        t10k[k] = span != 0 && memo.get(memo.vert_, tri[k], 0, [&] {
            return p_edge_below_q(f, tri[k]);
        }) ? span : 0;
    }
    const SidesOf sides(tri, qt_.halfedge_edge.data() + 3 * t);
    // Per side i (corner i to corner i + 1, edge e): s01(c, e) and s01(d, e), and the signs to
    // read them by the edge's lower and higher ends.
    int sc[3], sd[3], inside_c = 0, inside_d = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t e = sides.edge[i];
        const int lo = sides.lo[i], hi = sides.hi[i];
        const int span_c = lc[hi] - lc[lo], span_d = ld[hi] - ld[lo];
        sc[i] = span_c != 0 && memo.get(memo.side_, e, 0, [&] { return p_below_q_edge(c, e); })
                    ? span_c
                    : 0;
        sd[i] = span_d != 0 && memo.get(memo.side_, e, 1, [&] { return p_below_q_edge(d, e); })
                    ? span_d
                    : 0;
        inside_c -= sides.dir[i] * sc[i];
        inside_d -= sides.dir[i] * sd[i];
    }
    int x = 0;
    if (inside_d != 0 && p_below_q_tri(d, t)) x += inside_d;
    if (inside_c != 0 && p_below_q_tri(c, t)) x -= inside_c;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t e = sides.edge[i];
        const int s = sd[i] - sc[i] - t10k[sides.lo[i]] + t10k[sides.hi[i]];
        if (s != 0 && memo.get(memo.side_, e, 2, [&] { return p_edge_below_q_edge(f, e); }))
            x += sides.dir[i] * s;
    }
    return x;
}

int Shadows::x21(std::int32_t e, std::int32_t s, Memo& memo) const {
    memo.start(e);
    const auto [a, b] = qt_.edge_verts[e];
    const Tri& tri = p_.tri[s];
    // Per corner k of s: it before a and b along x, and s01(corner, e).
    int la[3], lb[3], s01k[3];
    for (int k = 0; k < 3; ++k) {
        la[k] = int(x_less(tri[k], a));
        lb[k] = int(x_less(tri[k], b));
        const int span = lb[k] - la[k];
        s01k[k] = span != 0 && memo.get(memo.vert_, tri[k], 0, [&] {
            return p_below_q_edge(tri[k], e);
        }) ? span : 0;
    }
    const SidesOf sides(tri, pt_.halfedge_edge.data() + 3 * s);
    // Per side i (edge f): whether f passes below a and below b, as t10 and s10 read it.
    int t10a[3], t10b[3], inside_a = 0, inside_b = 0;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t f = sides.edge[i];
        const int lo = sides.lo[i], hi = sides.hi[i], dir = sides.dir[i];
        const int span_a = la[lo] - la[hi], span_b = lb[lo] - lb[hi];
        t10a[i] = t10b[i] = 0;
        if (span_a != 0) {
            if (memo.get(memo.side_, f, 0, [&] { return p_edge_below_q(f, a); }))
                t10a[i] = span_a;
            else
                inside_a -= dir * span_a;
        }
        if (span_b != 0) {
            if (memo.get(memo.side_, f, 1, [&] { return p_edge_below_q(f, b); }))
                t10b[i] = span_b;
            else
                inside_b -= dir * span_b;
        }
    }
    int x = 0;
    if (inside_b != 0 && q_below_p_tri(b, s)) x += inside_b;
    if (inside_a != 0 && q_below_p_tri(a, s)) x -= inside_a;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t f = sides.edge[i];
        const int c = s01k[sides.hi[i]] - s01k[sides.lo[i]] - t10a[i] + t10b[i];
        if (c != 0 && !memo.get(memo.side_, f, 2, [&] { return p_edge_below_q_edge(f, e); }))
            x -= sides.dir[i] * c;
    }
    return x;
}

}  // namespace tl::solid::detail
