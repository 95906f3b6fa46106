// The voxel blend: its settings and sentences, the grid of the worked 10 mm cube, the voxel
// floor against a direct search, fusing spheres at constant volume, and the same body at any
// thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "mesh_support.hpp"
#include "tl-kernel/blend.hpp"
#include "tl-kernel/cache.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

// Runs voxel_blend on simple solids and checks its grid and voxel-floor helpers directly. Error
// sentences are compared word for word, so rewording one in the kernel breaks a test here. Volumes
// and bounds get tolerances because a voxel grid only approximates the shape, while the
// thread-count test demands exact equality. This callback lets a blend run to its end; one test
// passes a callback that returns true instead, to reach the cancelled sentence.
const CancelCallback never = [] { return false; };

struct SettingsRow {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* name;
    double voxel;
    std::uint32_t smoothing;
    std::string sentence;  // empty: the blend runs
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const SettingsRow& row, std::ostream* out) {
    *out << row.name;
}

class BlendSettings : public ::testing::TestWithParam<SettingsRow> {};
TEST_P(BlendSettings, RangeChecksComeFirst) {
    const SettingsRow& row = GetParam();
    const solid::Solid cube = solid::Solid::cube({20, 20, 20});
    auto result = voxel_blend(cube, row.voxel, row.smoothing, never);
    if (row.sentence.empty()) {
        ASSERT_TRUE(result) << result.error();
        // The tolerance is wide because the coarsest row uses 5 mm voxels, a quarter of the cube's
        // edge.
        EXPECT_NEAR(result->volume(), 8000, 2000);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), row.sentence);
    }
}
// The rows sit on and just past the limits: 5 and 30 pass, 5.01 and 31 fail. NaN has its own row
// because it compares false with both limits, so a test for "below 0.1 or above 5" would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlendSettings,
    ::testing::Values(
        SettingsRow{"voxel_5_passes", 5, 0, ""},
        SettingsRow{"voxel_0_09_fails", 0.09, 0, "blend voxel must be between 0.1 and 5 mm"},
        SettingsRow{"voxel_5_01_fails", 5.01, 0, "blend voxel must be between 0.1 and 5 mm"},
        SettingsRow{"voxel_nan_fails", std::nan(""), 0, "blend voxel must be between 0.1 and 5 mm"},
        SettingsRow{"smoothing_30_passes", 2, 30, ""},
        SettingsRow{"smoothing_31_fails", 2, 31, "blend smoothing must be between 0 and 30"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blend, TheTenMillimetreCubeWorkedExample) {
    const BlendWidths widths = blend_widths(0.5, 0);
    EXPECT_EQ(widths.blur, 0);
    EXPECT_EQ(widths.band, 1);
    EXPECT_EQ(widths.padding, 4u);  // E = 2, F = 0
    const solid::Box box{{0, 0, 0}, {10, 10, 10}};
    // Padding of 4 voxels at 0.5 mm adds 2 mm on each side, so the grid starts at -2 and spans 14
    // mm: 28 steps, hence 29 samples per axis.
    const auto grid = blend_grid(box, 0.5, widths.padding);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->nx, 29u);
    EXPECT_EQ(grid->ny, 29u);
    EXPECT_EQ(grid->nz, 29u);
    EXPECT_EQ(grid->origin, (std::array<double, 3>{-2, -2, -2}));
    auto blended = voxel_blend(solid::Solid::cube({10, 10, 10}), 0.5, 0, never);
    ASSERT_TRUE(blended) << blended.error();
    const auto bounds = blended->bounding_box();
    // The surface may be off by about half a voxel, 0.25 mm, plus a little slack.
    EXPECT_NEAR(bounds->min.x, 0, 0.26);
    EXPECT_NEAR(bounds->max.z, 10, 0.26);
    EXPECT_NEAR(blended->volume(), 1000, 30);
}

TEST(Blend, TheVoxelFloorIsTheSmallestVoxelWithinTheSampleLimit) {
    // A thin rod along a cube's diagonal: little area, a cubic box, so the sample limit binds.
    const solid::Box box{{0, 0, 0}, {300, 300, 300}};
    const double floor = blend_voxel_floor(box, 100);
    // The extent rule alone would allow 300 / 600 = 0.5 mm; a larger floor shows that the sample
    // limit decides here.
    EXPECT_GT(floor, 300.0 / 600);
    // Together the two checks pin the floor as the smallest: it fits the limit, and a voxel one
    // part in a billion smaller no longer does.
    EXPECT_LE(blend_cells(box, floor), blend_sample_limit);
    EXPECT_GT(blend_cells(box, floor * (1 - 1e-9)), blend_sample_limit);
    // cells(v) = (300 / v + 1)³ = 64,000,000 at v = 300 / 399.
    EXPECT_NEAR(floor, 300.0 / 399, 1e-9);
    // A long part: the extent rule binds and the sentence rounds the floor up.
    auto rod = voxel_blend(solid::Solid::cube({500, 10, 10}), 0.1, 0, never);
    // The voxel of 0.1 passes the range check, so the size rule answers: 500 / 600 = 0.8333, given
    // as 0.84 because 0.83 would still be too fine.
    ASSERT_FALSE(rod);
    EXPECT_EQ(rod.error(), "blend voxel is too fine for this size; use at least 0.84 mm");
}

TEST(Blend, SentencesForNothingAndForSpecks) {
    EXPECT_EQ(voxel_blend(solid::Solid::empty(), 1, 0, never).error(),
              "blend needs material before it");
    // A 1 mm cube is only 2 voxels across at 0.5 mm.
    EXPECT_EQ(voxel_blend(solid::Solid::cube({1, 1, 1}), 0.5, 0, never).error(),
              "the parts are smaller than 3 voxels; use a smaller blend voxel");
    // The same cube and settings succeed in the worked example, so only the callback can cause
    // this error.
    EXPECT_EQ(voxel_blend(solid::Solid::cube({10, 10, 10}), 0.5, 0, [] { return true; }).error(),
              "Edit cancelled.");
}

solid::Solid two_spheres(double gap) {
    const double r = 5;
    return solid::Solid::sphere(r, 64) +
           solid::Solid::sphere(r, 64).translate({2 * r + gap, 0, 0});
}

TEST(Blend, TwoSpheresFuseIntoOneClosedBodyOfTheirVolume) {
    const solid::Solid parts = two_spheres(0.2);
    // Makes sure the input really is two bodies; otherwise the single body found after the blend
    // would prove nothing.
    ASSERT_EQ(parts.decompose().size(), 2u);
    auto blended = voxel_blend(parts, 0.5, 10, never);
    ASSERT_TRUE(blended) << blended.error();
    EXPECT_EQ(blended->status(), solid::Status::NoError);
    EXPECT_EQ(blended->decompose().size(), 1u);
    // The blur keeps the enclosed volume; the fillet at the neck adds little.
    EXPECT_NEAR(blended->volume(), parts.volume(), parts.volume() * 0.03);
    const RawMesh mesh = raw_mesh_of(*blended);
    // Euler's formula V - E + F = 2 with E = 3F / 2 gives V = F / 2 + 2, as in a tetrahedron with
    // 4 faces and 4 vertices. A handle through the body or a second shell would break the
    // equality.
    EXPECT_EQ(mesh.positions.size(), mesh.triangles.size() / 2 + 2);  // one sphere-like shell
}

TEST(Blend, TheSameBodyAtAnyThreadCount) {
    const solid::Solid parts = two_spheres(0.4);
    std::vector<RawMesh> meshes;
    // The single-threaded run comes first and is the reference for the other two.
    for (int threads : {1, 2, 8}) {
        auto blended = with_threads(threads, [&] { return voxel_blend(parts, 0.6, 6, never); });
        ASSERT_TRUE(blended) << blended.error();
        meshes.push_back(raw_mesh_of(*blended));
    }
    // Exact comparison also covers the order of vertices and triangles, so a merge that depends on
    // thread timing or a sum grouped by thread count can fail here even when the shape looks the
    // same.
    EXPECT_EQ(meshes[0].positions, meshes[1].positions);
    EXPECT_EQ(meshes[0].triangles, meshes[1].triangles);
    EXPECT_EQ(meshes[0].positions, meshes[2].positions);
    EXPECT_EQ(meshes[0].triangles, meshes[2].triangles);
}

}  // namespace
}  // namespace tl::kernel::tests
