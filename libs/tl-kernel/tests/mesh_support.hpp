// Small raw meshes shared by the voxel engine's tests.
#pragma once

#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {

// The unit cube at `origin`, every face counter-clockwise seen from outside; vertex x + 2y + 4z.
inline RawMesh unit_cube(std::array<double, 3> origin = {0, 0, 0}) {
    RawMesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back(
            {origin[0] + (i & 1), origin[1] + ((i >> 1) & 1), origin[2] + ((i >> 2) & 1)});
    mesh.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                      {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return mesh;
}

}  // namespace tl::kernel::tests
