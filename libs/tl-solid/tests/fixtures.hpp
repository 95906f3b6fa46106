// Small meshes the solid engine's tests share.
#pragma once

#include <cstdint>
#include <vector>

#include "tl-solid/solid.hpp"

namespace tl::solid::test {

// A unit cube's corners (bit 0: x, bit 1: y, bit 2: z) and its 12 outward triangles.
inline std::vector<double> cube_vertices(double size = 1, Vec3 at = {}) {
    std::vector<double> v;
    // The order of the corners is what cube_triangles indexes: k = 5 sets bits 0 and 2, so size 2
    // at the origin gives (2, 0, 2).
    for (int k = 0; k < 8; ++k)
        v.insert(v.end(), {at.x + ((k & 1) ? size : 0), at.y + ((k & 2) ? size : 0),
                           at.z + ((k & 4) ? size : 0)});
    return v;
}

// `offset` is the index of the cube's first corner, so a second cube appended to the same vertex
// list takes 8.
inline std::vector<std::uint64_t> cube_triangles(std::uint64_t offset = 0, bool inward = false) {
    const std::uint64_t t[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                               2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    std::vector<std::uint64_t> out;
    for (int i = 0; i < 36; i += 3) {
        // Swapping the last two corners reverses the winding: 0, 2, 3 faces -z, 0, 3, 2 faces +z.
        if (inward)
            out.insert(out.end(), {t[i] + offset, t[i + 2] + offset, t[i + 1] + offset});
        else
            out.insert(out.end(), {t[i] + offset, t[i + 1] + offset, t[i + 2] + offset});
    }
    return out;
}

// `size` must be positive: a negative one mirrors all three axes and turns the triangles inward.
inline Mesh64 cube_mesh(double size = 1, Vec3 at = {}) {
    Mesh64 m;
    m.vert_properties = cube_vertices(size, at);
    m.tri_verts = cube_triangles();
    return m;
}

}  // namespace tl::solid::test
