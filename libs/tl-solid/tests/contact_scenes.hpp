// Generated scenes of solids that touch: convex solids on integer points placed against one
// another at a vertex, along an edge or over a face (whole or in part), so that the exact
// answer follows from the construction, and the same scenes with the touching face moved by
// 0, 1 or 2 ulps, or turned, where only tolerance decides; and convex solids overlapping with
// a face of one flush with a face of the other, whose results must add up. Each scene carries
// what must hold.
#pragma once

#include <gmp.h>

#include <numeric>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

using IPoint = std::array<std::int64_t, 3>;

inline IPoint isub(const IPoint& a, const IPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline std::int64_t idot(const IPoint& a, const IPoint& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline IPoint icross(const IPoint& a, const IPoint& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Six times the volume of a mesh, exactly: every double is a dyadic rational.
class SixVolume {
  public:
    explicit SixVolume(const Mesh64& m) {
        mpq_init(sum_);
        mpq_t c[9], t, u;
        for (auto& x : c) mpq_init(x);
        mpq_init(t);
        mpq_init(u);
        const std::size_t np = m.num_prop;
        for (std::size_t k = 0; k < m.num_tri(); ++k) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    mpq_set_d(c[3 * i + j], m.vert_properties[np * m.tri_verts[3 * k + i] + j]);
            // a · (b × c)
            for (int j = 0; j < 3; ++j) {
                const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                mpq_mul(t, c[3 + j1], c[6 + j2]);
                mpq_mul(u, c[3 + j2], c[6 + j1]);
                mpq_sub(t, t, u);
                mpq_mul(t, t, c[j]);
                mpq_add(sum_, sum_, t);
            }
        }
        for (auto& x : c) mpq_clear(x);
        mpq_clear(t);
        mpq_clear(u);
    }
    SixVolume(const SixVolume&) = delete;
    SixVolume& operator=(const SixVolume&) = delete;
    ~SixVolume() { mpq_clear(sum_); }
    bool equals(std::int64_t n) const { return mpq_cmp_si(sum_, n, 1) == 0; }
    double approx() const { return mpq_get_d(sum_); }

  private:
    mpq_t sum_;
};

// A mesh as C++ initialisers, doubles in hexadecimal so that a scene is written exactly.
inline std::string mesh_text(const Solid& s) {
    const Mesh64 m = s.to_mesh();
    std::string out = "{{";
    char buf[64];
    for (std::size_t i = 0; i < m.num_vert() * 3; ++i) {
        std::snprintf(buf, sizeof buf, "%s%a", i ? ", " : "", m.vert_properties[m.num_prop * (i / 3) + i % 3]);
        out += buf;
    }
    out += "}, {";
    for (std::size_t i = 0; i < m.tri_verts.size(); ++i)
        out += (i ? ", " : "") + std::to_string(m.tri_verts[i]);
    return out + "}}";
}

// The integer corners of a mesh whose coordinates are all integers.
inline std::vector<IPoint> integer_points(const Mesh64& m) {
    std::vector<IPoint> out(m.num_vert());
    for (std::size_t v = 0; v < out.size(); ++v)
        for (int j = 0; j < 3; ++j)
            out[v][j] = static_cast<std::int64_t>(m.vert_properties[m.num_prop * v + j]);
    return out;
}

inline std::int64_t six_volume(const Mesh64& m) {
    const std::vector<IPoint> p = integer_points(m);
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < m.num_tri(); ++k)
        sum += idot(p[m.tri_verts[3 * k]], icross(p[m.tri_verts[3 * k + 1]], p[m.tri_verts[3 * k + 2]]));
    return sum;
}

inline Solid hull_of(const std::vector<IPoint>& points) {
    std::vector<Vec3> v;
    for (const IPoint& p : points)
        v.push_back({double(p[0]), double(p[1]), double(p[2])});
    return Solid::hull(v);
}

// How the two solids of a scene meet.
enum class Contact { vertex, edge, face, part_face, apart_in_plane, low_in_plane, flush };

inline const char* name(Contact c) {
    switch (c) {
        case Contact::vertex: return "a vertex";
        case Contact::edge: return "an edge";
        case Contact::face: return "a whole face";
        case Contact::part_face: return "part of a face";
        case Contact::apart_in_plane: return "a plane, touching at most along a side";
        case Contact::low_in_plane: return "a plane, at a point or along a segment of it";
        case Contact::flush: return "a face flush with the other's, overlapping";
    }
    return "?";
}

struct ContactScene {
    std::string what;      // the shape, in words
    Contact contact{};
    std::int64_t six_a = 0, six_b = 0;  // six times the volumes, exactly
    Solid a, b;
    bool exact = true;     // integer corners: the answer is exact
    unsigned ulps = 0;     // how far the touching face of B was moved (inexact scenes)
    bool turned = false;   // both turned by one arbitrary rotation (inexact scenes)
    std::size_t union_bodies() const {
        return contact == Contact::face || contact == Contact::part_face ? 1 : 2;
    }
};

inline void PrintTo(const ContactScene& s, std::ostream* os) { *os << s.what; }

// Coplanar convex polygons on integer points (seen along the axis `drop`): whether their
// interiors overlap. They do unless a side of one has all of the other on or beyond it.
inline bool interiors_overlap(const std::vector<IPoint>& p, const std::vector<IPoint>& q,
                              int drop) {
    auto flat = [&](const IPoint& x) {
        const int i = drop == 0 ? 1 : 0, j = drop == 2 ? 1 : 2;
        return std::array<std::int64_t, 2>{x[i], x[j]};
    };
    auto hull2 = [&](const std::vector<IPoint>& in) {
        std::vector<std::array<std::int64_t, 2>> pts;
        for (const IPoint& x : in) pts.push_back(flat(x));
        std::sort(pts.begin(), pts.end());
        pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
        auto turn = [](auto o, auto a, auto b) {
            return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
        };
        std::vector<std::array<std::int64_t, 2>> h(2 * pts.size());
        std::size_t k = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            while (k >= 2 && turn(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
            h[k++] = pts[i];
        }
        for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
            while (k >= t && turn(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
            h[k++] = pts[i - 1];
        }
        h.resize(k > 1 ? k - 1 : k);
        return h;
    };
    const auto hp = hull2(p), hq = hull2(q);
    auto separates = [](const auto& ring, const auto& other) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto a = ring[i], b = ring[(i + 1) % ring.size()];
            bool all_out = true;
            for (const auto& x : other)
                if ((b[0] - a[0]) * (x[1] - a[1]) - (b[1] - a[1]) * (x[0] - a[0]) > 0) {
                    all_out = false;
                    break;
                }
            if (all_out) return true;
        }
        return false;
    };
    return hp.size() >= 3 && hq.size() >= 3 && !separates(hp, hq) && !separates(hq, hp);
}

class ContactSceneMaker {
  public:
    explicit ContactSceneMaker(std::uint32_t seed) : rng_(seed) {}

    ContactScene next() {
        for (;;) {
            const int kind = pick(0, 15);
            ContactScene s;
            bool made = kind < 2    ? by_vertex_reflection(s)
                        : kind < 3  ? by_vertex_translation(s)
                        : kind < 5  ? by_edge(s)
                        : kind < 10 ? by_face(s, kind >= 8, false)
                        : kind < 14 ? by_support(s)
                                    : by_face(s, kind == 15, true);
            if (!made) continue;
            if (pick(0, 2) == 0) inexact(s);
            return s;
        }
    }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // A convex solid on a few integer points (a box now and then), of positive volume.
    bool body(std::vector<IPoint>& corners, Mesh64& mesh, std::string& what, int unit = 1) {
        std::vector<IPoint> pts;
        if (pick(0, 3) == 0) {
            const IPoint lo{pick(-3, 0), pick(-3, 0), pick(-3, 0)};
            const IPoint hi{lo[0] + pick(1, 3), lo[1] + pick(1, 3), lo[2] + pick(1, 3)};
            for (int k = 0; k < 8; ++k)
                pts.push_back({k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
            what = "a box";
        } else {
            const int n = pick(4, 9);
            for (int k = 0; k < n; ++k) pts.push_back({pick(-4, 4), pick(-4, 4), pick(-4, 4)});
            what = "a hull of " + std::to_string(n) + " points";
        }
        for (IPoint& x : pts)
            for (auto& c : x) c *= unit;
        const Solid s = hull_of(pts);
        if (s.status() != Status::NoError || s.is_empty()) return false;
        mesh = s.to_mesh();
        corners = integer_points(mesh);
        return six_volume(mesh) > 0;
    }

    // The corners of `p` where the linear function n attains its maximum.
    static std::vector<std::size_t> top(const std::vector<IPoint>& p, const IPoint& n) {
        std::int64_t best = INT64_MIN;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const std::int64_t d = idot(n, p[i]);
            if (d > best) {
                best = d;
                at.clear();
            }
            if (d == best) at.push_back(i);
        }
        return at;
    }

    IPoint direction() {
        for (;;) {
            IPoint n{pick(-5, 5), pick(-5, 5), pick(-5, 5)};
            if (n != IPoint{0, 0, 0}) return n;
        }
    }

    static Solid point_mirror(const Solid& s, const IPoint& twice_centre) {
        return s.scale({-1, -1, -1}).translate(
            {double(twice_centre[0]), double(twice_centre[1]), double(twice_centre[2])});
    }

    // B is A turned half round its strictly exposed corner v: they meet at v alone.
    bool by_vertex_reflection(ContactScene& s) {
        std::vector<IPoint> p;
        Mesh64 m;
        std::string what;
        if (!body(p, m, what)) return false;
        const auto at = top(p, direction());
        if (at.size() != 1) return false;
        const IPoint v = p[at[0]];
        s.a = Solid::from_mesh(m);
        s.b = point_mirror(s.a, {2 * v[0], 2 * v[1], 2 * v[2]});
        s.six_a = s.six_b = six_volume(m);
        s.contact = Contact::vertex;
        s.what = what + " and its mirror image through one of its corners";
        return true;
    }

    // B is A moved from its lowest corner to its highest along n: they meet at that corner.
    bool by_vertex_translation(ContactScene& s) {
        std::vector<IPoint> p;
        Mesh64 m;
        std::string what;
        if (!body(p, m, what)) return false;
        const IPoint n = direction();
        const auto hi = top(p, n), lo = top(p, {-n[0], -n[1], -n[2]});
        if (hi.size() != 1 || lo.size() != 1) return false;
        const IPoint t = isub(p[hi[0]], p[lo[0]]);
        s.a = Solid::from_mesh(m);
        s.b = s.a.translate({double(t[0]), double(t[1]), double(t[2])});
        s.six_a = s.six_b = six_volume(m);
        s.contact = Contact::vertex;
        s.what = what + " and a copy moved to stand on its highest corner";
        return true;
    }

    // B is A turned half round the middle of an exposed edge: they meet along that edge.
    bool by_edge(ContactScene& s) {
        std::vector<IPoint> p;
        Mesh64 m;
        std::string what;
        if (!body(p, m, what)) return false;
        const std::size_t t = std::uniform_int_distribution<std::size_t>(0, m.num_tri() - 1)(rng_);
        const int e = pick(0, 2);
        const std::uint64_t ia = m.tri_verts[3 * t + e], ib = m.tri_verts[3 * t + (e + 1) % 3];
        // The other triangle on that edge.
        std::size_t u = m.num_tri();
        for (std::size_t k = 0; k < m.num_tri() && u == m.num_tri(); ++k)
            for (int j = 0; j < 3; ++j)
                if (m.tri_verts[3 * k + j] == ib && m.tri_verts[3 * k + (j + 1) % 3] == ia) u = k;
        if (u == m.num_tri()) return false;
        auto normal = [&](std::size_t k) {
            return icross(isub(p[m.tri_verts[3 * k + 1]], p[m.tri_verts[3 * k]]),
                          isub(p[m.tri_verts[3 * k + 2]], p[m.tri_verts[3 * k]]));
        };
        const IPoint n1 = normal(t), n2 = normal(u);
        const IPoint n{n1[0] + n2[0], n1[1] + n2[1], n1[2] + n2[2]};
        const auto at = top(p, n);
        if (at.size() != 2) return false;  // the two faces lie in one plane
        s.a = Solid::from_mesh(m);
        s.b = point_mirror(s.a, {p[ia][0] + p[ib][0], p[ia][1] + p[ib][1], p[ia][2] + p[ib][2]});
        s.six_a = s.six_b = six_volume(m);
        s.contact = Contact::edge;
        s.what = what + " and its mirror image through the middle of one of its edges";
        return true;
    }

    // B stands on a face of A: on all of it, or on a copy of it slid along its plane. Or, with
    // `flush`, B reaches into A from there: the two overlap, and B's face lies in A's, facing
    // the same way.
    bool by_face(ContactScene& s, bool slide, bool flush) {
        std::vector<IPoint> p;
        Mesh64 m;
        std::string what;
        if (!body(p, m, what)) return false;
        const std::size_t t = std::uniform_int_distribution<std::size_t>(0, m.num_tri() - 1)(rng_);
        const IPoint o = p[m.tri_verts[3 * t]];
        const IPoint e1 = isub(p[m.tri_verts[3 * t + 1]], o), e2 = isub(p[m.tri_verts[3 * t + 2]], o);
        const IPoint n = icross(e1, e2);
        const std::int64_t d = idot(n, o);
        std::vector<IPoint> face;
        for (const IPoint& x : p)
            if (idot(n, x) == d) face.push_back(x);
        std::vector<IPoint> foot = face;
        if (slide) {
            // Along the plane by a fraction of the face's own sides that stays on the lattice.
            const int a = pick(-2, 2), b = pick(-2, 2), k = pick(1, 3);
            if (a == 0 && b == 0) return false;
            IPoint step;
            for (int j = 0; j < 3; ++j) {
                step[j] = a * e1[j] + b * e2[j];
                if (step[j] % k) return false;
                step[j] /= k;
            }
            for (IPoint& x : foot)
                for (int j = 0; j < 3; ++j) x[j] += step[j];
        }
        std::vector<IPoint> pts = foot;
        const int extra = pick(1, 4);
        for (int k = 0; k < extra; ++k) {
            IPoint q;
            do q = {pick(-5, 5), pick(-5, 5), pick(-5, 5)};
            while (flush ? idot(n, q) >= d : idot(n, q) <= d);
            pts.push_back(q);
        }
        const Solid b = hull_of(pts);
        if (b.status() != Status::NoError || b.is_empty()) return false;
        const Mesh64 mb = b.to_mesh();
        // B's face on the plane must be the footprint itself.
        std::size_t on = 0;
        for (const IPoint& x : integer_points(mb)) on += idot(n, x) == d;
        if (on < 3) return false;
        const int drop = std::abs(n[0]) >= std::abs(n[1]) && std::abs(n[0]) >= std::abs(n[2]) ? 0
                         : std::abs(n[1]) >= std::abs(n[2])                                ? 1
                                                                                            : 2;
        std::vector<IPoint> bfoot;
        for (const IPoint& x : integer_points(mb))
            if (idot(n, x) == d) bfoot.push_back(x);
        s.a = Solid::from_mesh(m);
        s.b = b;
        s.six_a = six_volume(m);
        s.six_b = six_volume(mb);
        s.contact = flush  ? Contact::flush
                    : !slide ? Contact::face
                    : interiors_overlap(face, bfoot, drop) ? Contact::part_face
                                                            : Contact::apart_in_plane;
        s.what = what + (flush   ? (slide ? " and a hull reaching into it from a slid copy of one of its faces"
                                          : " and a hull reaching into it from the whole of one of its faces")
                         : slide ? " and a hull standing on a slid copy of one of its faces"
                                 : " and a hull standing on the whole of one of its faces");
        return true;
    }

    // B on the far side of a plane that supports A (at a corner, along an edge or over a
    // face), touching it only within that plane: at points of the plane made of A's corners
    // there by integer weights (A's corners are multiples of 6, so the points stay on the
    // lattice), which may lie on a corner, a side or inside A's part of the plane, or off it.
    bool by_support(ContactScene& s) {
        std::vector<IPoint> p;
        Mesh64 m;
        std::string what;
        if (!body(p, m, what, 6)) return false;
        IPoint n;
        const int how = pick(0, 2);
        if (how == 0) {
            n = direction();
        } else {
            const std::size_t t =
                std::uniform_int_distribution<std::size_t>(0, m.num_tri() - 1)(rng_);
            auto normal = [&](std::size_t k) {
                return icross(isub(p[m.tri_verts[3 * k + 1]], p[m.tri_verts[3 * k]]),
                              isub(p[m.tri_verts[3 * k + 2]], p[m.tri_verts[3 * k]]));
            };
            n = normal(t);
            if (how == 1) {
                const std::uint64_t ia = m.tri_verts[3 * t], ib = m.tri_verts[3 * t + 1];
                for (std::size_t k = 0; k < m.num_tri(); ++k)
                    for (int j = 0; j < 3; ++j)
                        if (m.tri_verts[3 * k + j] == ib && m.tri_verts[3 * k + (j + 1) % 3] == ia) {
                            const IPoint n2 = normal(k);
                            n = {n[0] + n2[0], n[1] + n2[1], n[2] + n2[2]};
                        }
            }
        }
        // Keep the lattice coarse enough: divide n by the gcd of its components.
        std::int64_t g = 0;
        for (auto c : n) g = std::gcd(g, std::abs(c));
        if (g == 0) return false;
        for (auto& c : n) c /= g;
        const auto at = top(p, n);
        const std::int64_t d = idot(n, p[at[0]]);
        std::vector<IPoint> pts;
        const int feet = pick(1, 4);
        for (int k = 0; k < feet; ++k) {
            // Weights summing to 6 on up to three of A's corners in the plane, one of them
            // now and then negative (a point beyond A's part of the plane).
            IPoint f{0, 0, 0};
            int left = 6;
            for (int j = 0; j < 3; ++j) {
                const int w = j == 2 ? left : pick(pick(0, 4) == 0 ? -3 : 0, left);
                left -= w;
                const IPoint& c = p[at[std::uniform_int_distribution<std::size_t>(0, at.size() - 1)(rng_)]];
                for (int i = 0; i < 3; ++i) f[i] += w * c[i];
            }
            for (auto& c : f) c /= 6;
            pts.push_back(f);
        }
        const int extra = pick(1, 4);
        for (int k = 0; k < extra; ++k) {
            IPoint r;
            do r = {pick(-12, 12), pick(-12, 12), pick(-12, 12)};
            while (idot(n, r) <= 0);
            pts.push_back({pts[0][0] + r[0], pts[0][1] + r[1], pts[0][2] + r[2]});
        }
        const Solid b = hull_of(pts);
        if (b.status() != Status::NoError || b.is_empty()) return false;
        const Mesh64 mb = b.to_mesh();
        std::vector<IPoint> face, bfoot;
        for (std::size_t i : at) face.push_back(p[i]);
        for (const IPoint& x : integer_points(mb))
            if (idot(n, x) == d) bfoot.push_back(x);
        const int drop = std::abs(n[0]) >= std::abs(n[1]) && std::abs(n[0]) >= std::abs(n[2]) ? 0
                         : std::abs(n[1]) >= std::abs(n[2])                                ? 1
                                                                                            : 2;
        s.a = Solid::from_mesh(m);
        s.b = b;
        s.six_a = six_volume(m);
        s.six_b = six_volume(mb);
        s.contact = face.size() >= 3 && bfoot.size() >= 3
                        ? (interiors_overlap(face, bfoot, drop) ? Contact::part_face
                                                                : Contact::apart_in_plane)
                        : Contact::low_in_plane;
        s.what = what + " and a hull on " + std::to_string(bfoot.size()) +
                 " points of a plane through " + std::to_string(at.size()) + " of its corners";
        return true;
    }

    // The face B stands on moved off A's by 0, 1 or 2 ulps (each corner of it its own way),
    // or both solids turned by one arbitrary rotation.
    void inexact(ContactScene& s) {
        s.exact = false;
        if (pick(0, 2) == 0) {
            const double x = pick(0, 359) + 0.5, y = pick(0, 359) + 0.25, z = pick(0, 359);
            s.a = s.a.rotate(x, y, z);
            s.b = s.b.rotate(x, y, z);
            s.turned = true;
            s.what += ", both turned";
            return;
        }
        s.ulps = static_cast<unsigned>(pick(0, 2));
        Mesh64 mb = s.b.to_mesh();
        const Box box = *s.a.bounding_box();
        for (std::size_t v = 0; v < mb.num_vert(); ++v)
            for (int j = 0; j < 3; ++j) {
                double& c = mb.vert_properties[mb.num_prop * v + j];
                const double lo = j == 0 ? box.min.x : j == 1 ? box.min.y : box.min.z;
                const double hi = j == 0 ? box.max.x : j == 1 ? box.max.y : box.max.z;
                if (c < lo || c > hi) continue;  // only where it may touch A
                const double toward = pick(0, 1) ? INFINITY : -INFINITY;
                for (unsigned k = 0; k < s.ulps; ++k) c = std::nextafter(c, toward);
            }
        s.b = Solid::from_mesh(mb);
        s.what += ", its corners near A moved by " + std::to_string(s.ulps) + " ulps";
    }

    std::mt19937 rng_;
};

}  // namespace tl::solid::test
