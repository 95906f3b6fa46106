// A staircase surface for the solid engine's tests and benchmarks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "tl-solid/mesh.hpp"

namespace tl::solid::test {

// Appends the two triangles of the unit lattice square at `corner` across axis d, facing +d
// when `facing_up`, else -d; `vertex` maps lattice points to vertex indices.
template <class Vertex>
void add_lattice_square(std::vector<std::uint64_t>& tri_verts, std::array<int, 3> corner, int d,
                        bool facing_up, Vertex&& vertex) {
    const int e1 = (d + 1) % 3, e2 = (d + 2) % 3;
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::array<std::uint64_t, 4> q;
    for (int c = 0; c < 4; ++c) {
        std::array<int, 3> p = corner;
        p[e1] += order[c][0];
        p[e2] += order[c][1];
        q[c] = vertex(p);
    }
    if (!facing_up) std::swap(q[1], q[3]);
    tri_verts.insert(tri_verts.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
}

// The boundary of a voxelised ball (cells whose centre lies within `radius`), each exposed
// cell face two triangles, corners welded: a staircase, with edges and corners where cells
// touch only along an edge or at a corner.
inline Mesh64 voxel_ball(double radius, double voxel = 1) {
    const int n = static_cast<int>(std::ceil(radius)) + 1;
    auto filled = [&](int i, int j, int k) {
        const double x = i + 0.5, y = j + 0.5, z = k + 0.5;
        return x * x + y * y + z * z <= radius * radius;
    };
    Mesh64 m;
    std::map<std::array<int, 3>, std::uint64_t> index;
    auto vertex = [&](std::array<int, 3> p) {
        auto [it, fresh] = index.try_emplace(p, index.size());
        if (fresh)
            m.vert_properties.insert(m.vert_properties.end(),
                                     {p[0] * voxel, p[1] * voxel, p[2] * voxel});
        return it->second;
    };
    for (int i = -n; i < n; ++i)
        for (int j = -n; j < n; ++j)
            for (int k = -n; k < n; ++k) {
                if (!filled(i, j, k)) continue;
                for (int d = 0; d < 3; ++d)
                    for (int side = 0; side < 2; ++side) {
                        std::array<int, 3> p{i, j, k};
                        p[d] += side ? 1 : -1;
                        if (filled(p[0], p[1], p[2])) continue;
                        p = {i, j, k};
                        p[d] += side;
                        add_lattice_square(m.tri_verts, p, d, side == 1, vertex);
                    }
            }
    return m;
}

}  // namespace tl::solid::test
