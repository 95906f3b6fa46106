// Small raw meshes and run helpers shared by the voxel engine's tests.
#pragma once

#include <tbb/task_arena.h>

#include <thread>

#include "tl-kernel/voxel.hpp"
#include "tl-solid/solid.hpp"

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

// The engine's mesh of a solid as a raw mesh.
inline RawMesh raw_mesh_of(const solid::Solid& solid) {
    const solid::Mesh64 mesh = solid.to_mesh();
    RawMesh raw;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v)
        raw.positions.push_back({mesh.vert_properties[v * mesh.num_prop],
                                 mesh.vert_properties[v * mesh.num_prop + 1],
                                 mesh.vert_properties[v * mesh.num_prop + 2]});
    for (std::size_t t = 0; t < mesh.num_tri(); ++t)
        raw.triangles.push_back({std::uint32_t(mesh.tri_verts[3 * t]),
                                 std::uint32_t(mesh.tri_verts[3 * t + 1]),
                                 std::uint32_t(mesh.tri_verts[3 * t + 2])});
    return raw;
}

// A solid from a raw mesh, for checking that a mesh is a closed oriented manifold.
inline solid::Solid solid_of(const RawMesh& mesh) {
    solid::Mesh64 record;
    for (const auto& p : mesh.positions) record.vert_properties.insert(record.vert_properties.end(), p.begin(), p.end());
    for (const auto& t : mesh.triangles) record.tri_verts.insert(record.tri_verts.end(), t.begin(), t.end());
    return solid::Solid::from_mesh(record);
}

// A token owned by this thread whose callback never asks to stop.
inline CancelToken running_token() {
    return CancelToken(solid::ExecutionContext{}, std::this_thread::get_id(), [] { return false; });
}

// `work()` run with at most `threads` pool threads.
template <class Work>
auto with_threads(int threads, Work&& work) {
    tbb::task_arena arena(threads);
    return arena.execute([&] { return work(); });
}

}  // namespace tl::kernel::tests
