// The flat faces of a closed triangle mesh as polygons, for comparing triangulators on the
// faces a Boolean cut and re-triangulated: triangles that share an edge and lie in one plane
// form a face, and the face's boundary loops, seen from outside with the normal's largest axis
// dropped, are its rings (outer loops counter-clockwise, holes clockwise).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

// Faces with at least `min_corners` boundary corners. Corners are merged by position first;
// `plane_tolerance` is how far a corner may lie from the face's first triangle's plane (and
// normals must agree to within about 0.05 degree), so that float meshes can be read too.
inline std::vector<Polygons> flat_faces(const std::vector<std::array<double, 3>>& vertices,
                                        const std::vector<std::array<std::uint32_t, 3>>& triangles,
                                        std::size_t min_corners, double plane_tolerance = 1e-9) {
    using V = std::array<double, 3>;
    auto minus = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    std::map<V, std::uint32_t> index;
    std::vector<V> points;
    std::vector<std::uint32_t> merged(vertices.size());
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const auto [at, added] =
            index.try_emplace(vertices[v], static_cast<std::uint32_t>(points.size()));
        if (added) points.push_back(vertices[v]);
        merged[v] = at->second;
    }
    const std::size_t n = triangles.size();
    std::vector<std::array<std::uint32_t, 3>> tris(n);
    std::vector<V> normal(n);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> edge_owner;
    for (std::size_t t = 0; t < n; ++t) {
        for (int c = 0; c < 3; ++c) tris[t][c] = merged[triangles[t][c]];
        const V a = minus(points[tris[t][1]], points[tris[t][0]]),
                b = minus(points[tris[t][2]], points[tris[t][0]]);
        const V m{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double l = std::sqrt(dot(m, m));
        normal[t] = l > 0 ? V{m[0] / l, m[1] / l, m[2] / l} : V{0, 0, 0};
        for (int c = 0; c < 3; ++c) edge_owner[{tris[t][c], tris[t][(c + 1) % 3]}] = t;
    }
    auto usable = [&](std::size_t t) { return dot(normal[t], normal[t]) > 0; };
    auto coplanar = [&](std::size_t seed, std::size_t t) {
        if (dot(normal[seed], normal[t]) < 1 - 4e-7) return false;
        for (std::uint32_t c : tris[t])
            if (std::fabs(dot(normal[seed], minus(points[c], points[tris[seed][0]]))) >
                plane_tolerance)
                return false;
        return true;
    };
    std::vector<int> face(n, -1);
    int faces = 0;
    std::vector<Polygons> out;
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (face[seed] >= 0 || !usable(seed)) continue;
        std::vector<std::size_t> members{seed}, stack{seed};
        face[seed] = faces;
        while (!stack.empty()) {
            const std::size_t t = stack.back();
            stack.pop_back();
            for (int c = 0; c < 3; ++c) {
                const auto found = edge_owner.find({tris[t][(c + 1) % 3], tris[t][c]});
                if (found == edge_owner.end()) continue;
                const std::size_t u = found->second;
                if (face[u] >= 0 || !usable(u) || !coplanar(seed, u)) continue;
                face[u] = faces;
                members.push_back(u);
                stack.push_back(u);
            }
        }
        // The boundary: edges whose twin lies in another face, chained corner to corner.
        std::multimap<std::uint32_t, std::uint32_t> boundary;
        for (std::size_t t : members)
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t a = tris[t][c], b = tris[t][(c + 1) % 3];
                const auto twin = edge_owner.find({b, a});
                if (twin == edge_owner.end() || face[twin->second] != faces) boundary.emplace(a, b);
            }
        ++faces;
        if (boundary.size() < min_corners) continue;
        std::vector<std::vector<std::uint32_t>> loops;
        bool closed = true;
        while (!boundary.empty() && closed) {
            std::vector<std::uint32_t> loop{boundary.begin()->first};
            std::uint32_t at = boundary.begin()->second;
            boundary.erase(boundary.begin());
            while (at != loop.front()) {
                const auto next = boundary.find(at);
                if (next == boundary.end()) {
                    closed = false;
                    break;
                }
                loop.push_back(at);
                at = next->second;
                boundary.erase(next);
            }
            loops.push_back(std::move(loop));
        }
        if (!closed) continue;
        const V& f = normal[seed];
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(f[a]) > std::fabs(f[axis])) axis = a;
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        const bool flip = f[axis] < 0;
        Polygons rings;
        for (const auto& loop : loops) {
            SimplePolygon ring;
            for (std::uint32_t c : loop) {
                const double x = points[c][u], y = points[c][w];
                ring.push_back(flip ? Vec2{y, x} : Vec2{x, y});
            }
            rings.push_back(std::move(ring));
        }
        out.push_back(std::move(rings));
    }
    return out;
}

}  // namespace tl::solid::test
