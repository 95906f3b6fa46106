// Batch union at scale, and how quickly a running Boolean stops once its context is cancelled.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>
#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "boolean_checks.hpp"
#include "cancel_probe.hpp"
#include "tl-solid/solid.hpp"

namespace tl::solid {
namespace {

// n × n unit cubes, corner at the origin, at (0.5·i, 0.5·j, 0): every cube overlaps its
// neighbours, so the union is one box of side 0.5·(n − 1) + 1 and height 1.
std::vector<Solid> cube_grid(int n) {
    const Solid cube = Solid::cube({1, 1, 1}, false);
    std::vector<Solid> cubes;
    cubes.reserve(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) cubes.push_back(cube.translate({0.5 * i, 0.5 * j, 0}));
    return cubes;
}

// The batch of 10,000 copies the kernel may ask for.
TEST(BatchUnion, OverlappingCubeGridIsOneClosedBox) {
    const int n = 100;
    const Solid all = Solid::batch_boolean(cube_grid(n), OpType::Add);
    ASSERT_EQ(all.status(), Status::NoError);
    const double side = 0.5 * (n - 1) + 1;
    EXPECT_NEAR(all.volume(), side * side, 1e-9 * side * side);
    EXPECT_EQ(test::clean_fault(all), "");
    const Solid again = Solid::from_mesh(all.to_mesh());
    EXPECT_EQ(again.status(), Status::NoError);
    EXPECT_NEAR(again.volume(), side * side, 1e-9 * side * side);
    EXPECT_EQ(test::bodies(all, 1e-9), (test::Bodies{1, 0}));
}

// The reduction order is fixed by the operand list, so one thread and the whole pool give the
// same bits; the reversed list gives the same shape.
TEST(BatchUnion, SameBitsOnAnyNumberOfThreads) {
    const std::vector<Solid> cubes = cube_grid(12);
    const Mesh64 pool = Solid::batch_boolean(cubes, OpType::Add).to_mesh();
    Mesh64 one;
    tbb::task_arena(1).execute([&] { one = Solid::batch_boolean(cubes, OpType::Add).to_mesh(); });
    EXPECT_EQ(pool.vert_properties, one.vert_properties);
    EXPECT_EQ(pool.tri_verts, one.tri_verts);
    const std::vector<Solid> reversed(cubes.rbegin(), cubes.rend());
    EXPECT_NEAR(Solid::batch_boolean(reversed, OpType::Add).volume(), 6.5 * 6.5, 1e-9);
}

// Cancellation while a Boolean runs: the evaluation runs on a thread, the test waits until the
// engine reports that the wanted pairwise Boolean has started, cancels, and measures how long
// the evaluation takes to return.
struct CancelCase {
    const char* name;
    Solid (*make)();
    // Cancel once this many pairwise Booleans of the evaluation have started.
    std::uint64_t pairs;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelLatency : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelLatency, RunningBooleanStopsAsCancelled) {
    const CancelCase& c = GetParam();
    const Solid solid = c.make();
    const test::CancelOutcome out = test::cancel_after(solid, c.pairs);
    ASSERT_FALSE(out.finished_first) << "the evaluation finished before it could be cancelled";
    std::printf("[ cancel   ] %s: returned %.3f ms after the cancel\n", c.name, out.milliseconds);
    EXPECT_EQ(out.status, Status::Cancelled);
    // The latency is printed, not asserted: a time bound would fail on a loaded machine. The
    // benchmark CancelLatency tracks it.
    // The cancelled run was not stored: the same solid still evaluates without a context.
    EXPECT_EQ(solid.status(), Status::NoError);
}

Solid big_spheres() {
    const Solid s = Solid::sphere(10, 512);
    const Solid moved = s.translate({5, 3, 2});
    s.status();
    moved.status();
    return s - moved;
}

Solid cube_grid_union() {
    std::vector<Solid> cubes = cube_grid(40);
    for (const Solid& c : cubes) c.status();
    return Solid::batch_boolean(cubes, OpType::Add);
}

// A cone of 100,000 segments minus a small cube around its apex: every side triangle reaches
// the apex, so the cut crosses all of them.
Solid apex_cut() {
    const Solid cone = Solid::cylinder(10, 5, 0, 100000);
    const Solid cube = Solid::cube({1, 1, 1}, true).translate({0, 0, 10});
    cone.status();
    cube.status();
    return cone - cube;
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelLatency,
                         ::testing::Values(CancelCase{"big spheres, first pair", &big_spheres, 1},
                                           CancelCase{"cube grid, third pair", &cube_grid_union, 3},
                                           CancelCase{"apex of 100,000 segments", &apex_cut, 1}),
                         [](const auto& info) {
                             return std::string(info.index == 0   ? "BigSpheres"
                                                : info.index == 1 ? "CubeGrid"
                                                                  : "Apex");
                         });

TEST(HighValence, AnApexOf100000SegmentsIsCutInOnePass) {
    // Finishes (the benchmark ApexCut tracks how fast), and the cut is what it should be: the
    // cone loses the tip above z = 9.5, a cone of height 0.5.
    const Solid cut = apex_cut();
    ASSERT_EQ(cut.status(), Status::NoError);
    const double full = Solid::cylinder(10, 5, 0, 100000).volume();
    const double tip = full * std::pow(0.5 / 10, 3);
    EXPECT_NEAR(cut.volume(), full - tip, 1e-6 * full);
    EXPECT_EQ(cut.decompose().size(), 1u);
}

}  // namespace
}  // namespace tl::solid
