// Checks the Boolean tests share: closedness of a result, its genus and its pieces.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tl-solid/checks.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid::test {

// Empty when no two triangles lie in one plane facing opposite ways with an overlap of
// positive area: a sheet of zero thickness, which closedness alone does not rule out (a box
// with an inner wall, two bodies pressed together without fusing). Otherwise the pair.
// Triangles are grouped by the direction of their plane and swept by its offset, so the check
// costs O(n log n) for meshes without many coplanar faces.
inline std::string membrane_fault(const Solid& s) {
    const Mesh64 m = s.to_mesh();
    const std::size_t np = m.num_prop, nt = m.num_tri();
    auto at = [&](std::uint64_t v) {
        return Vec3{m.vert_properties[np * v], m.vert_properties[np * v + 1],
                    m.vert_properties[np * v + 2]};
    };
    double scale = 0;
    for (std::size_t v = 0; v < m.num_vert(); ++v) {
        const Vec3 p = at(v);
        scale = std::max({scale, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    const double eps = 1e-9 * std::max(scale, 1e-300);
    struct Face {
        int axis;             // the largest component of the normal, made positive
        std::int64_t dir[3];  // the unit normal, coarsely
        double offset;
        bool flipped;
        std::size_t tri;
    };
    std::vector<Face> faces;
    for (std::size_t t = 0; t < nt; ++t) {
        const Vec3 a = at(m.tri_verts[3 * t]), b = at(m.tri_verts[3 * t + 1]),
                   c = at(m.tri_verts[3 * t + 2]);
        Vec3 n = cross(b - a, c - a);
        const double len = length(n);
        if (!(len > eps * eps)) continue;
        n = n * (1 / len);
        // Filed under every axis and coarse cell within a hair of the normal: two faces a
        // rounding out of one plane may fall on either side of a tie or a cell's edge.
        const double comp[3] = {std::abs(n.x), std::abs(n.y), std::abs(n.z)};
        const double top = std::max({comp[0], comp[1], comp[2]});
        for (int k = 0; k < 3; ++k) {
            if (comp[k] < top - 1e-9) continue;
            const double nk = k == 0 ? n.x : k == 1 ? n.y : n.z;
            const bool flipped = nk < 0;
            const Vec3 f = flipped ? -n : n;
            const double u[3] = {f.x * 1e4, f.y * 1e4, f.z * 1e4};
            std::vector<std::array<std::int64_t, 3>> cells{{0, 0, 0}};
            for (int i = 0; i < 3; ++i) {
                const double edge = std::floor(u[i]) + 0.5;
                const bool both = std::abs(u[i] - edge) < 1e-5;
                std::vector<std::array<std::int64_t, 3>> next;
                for (auto c : cells) {
                    c[i] = both ? static_cast<std::int64_t>(std::floor(u[i])) : std::llround(u[i]);
                    next.push_back(c);
                    if (both) {
                        ++c[i];
                        next.push_back(c);
                    }
                }
                cells = std::move(next);
            }
            for (const auto& c : cells) faces.push_back({k, {c[0], c[1], c[2]}, dot(f, a), flipped, t});
        }
    }
    std::sort(faces.begin(), faces.end(), [](const Face& x, const Face& y) {
        if (x.axis != y.axis) return x.axis < y.axis;
        for (int i = 0; i < 3; ++i)
            if (x.dir[i] != y.dir[i]) return x.dir[i] < y.dir[i];
        return x.offset < y.offset;
    });
    // Whether two triangles in one plane (seen along `axis`) share an area: no edge of either
    // separates them by more than eps.
    auto overlap = [&](std::size_t s1, std::size_t s2, int axis) {
        Vec2 p[2][3];
        for (int i = 0; i < 3; ++i) {
            const Vec3 a = at(m.tri_verts[3 * s1 + i]), b = at(m.tri_verts[3 * s2 + i]);
            p[0][i] = axis == 0 ? Vec2{a.y, a.z} : axis == 1 ? Vec2{a.z, a.x} : Vec2{a.x, a.y};
            p[1][i] = axis == 0 ? Vec2{b.y, b.z} : axis == 1 ? Vec2{b.z, b.x} : Vec2{b.x, b.y};
        }
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < 3; ++i) {
                const Vec2 e = p[w][(i + 1) % 3] - p[w][i];
                const double l = std::hypot(e.x, e.y);
                if (!(l > 0)) return false;
                const Vec2 nrm{e.y / l, -e.x / l};
                double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
                for (int u = 0; u < 2; ++u)
                    for (int j = 0; j < 3; ++j) {
                        const double d = nrm.x * p[u][j].x + nrm.y * p[u][j].y;
                        lo[u] = std::min(lo[u], d);
                        hi[u] = std::max(hi[u], d);
                    }
                if (hi[0] <= lo[1] + eps || hi[1] <= lo[0] + eps) return false;
            }
        return true;
    };
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const Face &f = faces[i], &g = faces[j];
            if (g.axis != f.axis || g.dir[0] != f.dir[0] || g.dir[1] != f.dir[1] ||
                g.dir[2] != f.dir[2] || g.offset > f.offset + eps)
                break;
            if (g.flipped != f.flipped && overlap(f.tri, g.tri, f.axis))
                return "triangles " + std::to_string(f.tri) + " and " + std::to_string(g.tri) +
                       " face each other in one plane";
        }
    return {};
}

// Closed, manifold and free of membranes: what every Boolean result must be.
inline std::string clean_fault(const Solid& s) {
    std::string fault = manifold_fault(s);
    return fault.empty() ? membrane_fault(s) : fault;
}

// 1 - χ/2 over the whole mesh (a mesh of k spheres has genus 1 - k).
inline long genus(const Solid& s) {
    const long v = static_cast<long>(s.num_vert()), f = static_cast<long>(s.num_tri());
    return 1 - (v - f / 2) / 2;
}

// The pieces that hold volume (a piece of zero volume is a sheet left where surfaces touch),
// as their count and summed genus.
struct Bodies {
    std::size_t count = 0;
    long genus = 0;
    friend bool operator==(const Bodies&, const Bodies&) = default;
};

inline Bodies bodies(const Solid& s, double min_volume) {
    Bodies b;
    for (const Solid& piece : s.decompose())
        if (std::abs(piece.volume()) > min_volume) {
            ++b.count;
            b.genus += genus(piece);
        }
    return b;
}

}  // namespace tl::solid::test
