// The repair of a dense mesh whose surface crosses itself: its first attempt decimates it while
// the weld for the second is made, and the second runs while the voxel rebuild does. Whatever
// runs beside what, the rebuilt mesh is the one a single thread makes. Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mesh_support.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

// A torus of 2·nu·nv triangles whose tube is wider than its ring, so that it passes through
// the axis and the surface crosses itself there.
model::Mesh crossed_torus(std::uint32_t nu, std::uint32_t nv) {
    model::Mesh mesh;
    const double ring = 1, tube = 1.25;
    for (std::uint32_t i = 0; i < nu; ++i)
        for (std::uint32_t j = 0; j < nv; ++j) {
            const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv;
            const double r = ring + tube * std::cos(v);
            mesh.vertices.push_back(
                {float(r * std::cos(u)), float(r * std::sin(u)), float(tube * std::sin(v))});
        }
    for (std::uint32_t i = 0; i < nu; ++i)
        for (std::uint32_t j = 0; j < nv; ++j) {
            const std::uint32_t i1 = (i + 1) % nu, j1 = (j + 1) % nv;
            const std::uint32_t a = i * nv + j, b = i1 * nv + j, c = i1 * nv + j1, d = i * nv + j1;
            mesh.triangles.push_back({a, b, c});
            mesh.triangles.push_back({a, c, d});
        }
    return mesh;
}

TEST(RepairThreads, ADenseSelfCrossingMeshIsRebuiltAlikeOnOneThreadAndOnMany) {
    // Above the 350,000 triangles that make the first attempt decimate.
    const model::Mesh input = crossed_torus(600, 300);
    std::vector<RepairOutput> outputs;
    for (int threads : {1, 6}) {
        const CancelToken token = running_token();
        auto repaired = with_threads(threads, [&] { return repair_mesh(input, token); });
        ASSERT_TRUE(repaired) << repaired.error();
        outputs.push_back(std::move(*repaired));
    }
    ASSERT_FALSE(outputs[0].report.warnings.empty());
    EXPECT_EQ(outputs[0].report.warnings[0],
              "The file had holes or overlapping shells, so it was rebuilt as a watertight solid "
              "with 0.05 mm detail.");
    EXPECT_EQ(outputs[0].report.warnings, outputs[1].report.warnings);
    EXPECT_EQ(outputs[0].mesh, outputs[1].mesh);
}

}  // namespace
}  // namespace tl::kernel::tests
