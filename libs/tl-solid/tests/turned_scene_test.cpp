// Box scenes turned as a whole, as a design turned by a common rotation is: every leaf carries
// its own map, the composition of its place in the design and the common turn, so that faces
// which coincide in the design coincide only up to rounding in what the engine sees.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "boolean_checks.hpp"
#include "named_scenes.hpp"
#include "scene.hpp"

namespace tl::solid {
namespace test {

void PrintTo(const NamedScene& s, std::ostream* os) {
    *os << s.what;
}

}  // namespace test
namespace {

using test::NamedScene;

class NamedTurnedScene : public ::testing::TestWithParam<NamedScene> {};

TEST_P(NamedTurnedScene, IsCleanWithExactFigures) {
    const NamedScene& row = GetParam();
    const Solid got = scene::build(std::string(row.tree));
    ASSERT_EQ(got.status(), Status::NoError);
    const double scale = 1 + row.volume + row.area;
    EXPECT_NEAR(got.volume(), row.volume, 1e-9 * scale);
    EXPECT_NEAR(got.surface_area(), row.area, 1e-9 * scale);
    EXPECT_EQ(test::clean_fault(got), "");
    EXPECT_EQ(static_cast<long>(got.decompose().size()), row.pieces);
    EXPECT_EQ(test::genus(got), row.genus);
}

INSTANTIATE_TEST_SUITE_P(TurnedScenes, NamedTurnedScene, ::testing::ValuesIn(test::kNamed));

// A general rotation and a move, as a design turned as a whole gets.
Mat3x4 common_turn() {
    Mat3x4 turn;
    const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(0.4), s2 = std::sin(0.4);
    turn.col[0] = {c * c2, s * c2, -s2};
    turn.col[1] = {-s, c, 0};
    turn.col[2] = {c * s2, s * s2, c2};
    turn.col[3] = {3.25, -1.5, 7.75};
    return turn;
}

// A turned plate with a grid of cubes standing on it, apart from one another: their bottoms
// and the plate's top lie in one plane of thousands of triangles facing each other, which the
// sheet cut takes whole, however many pairs and triangles it holds.
TEST(TurnedScenes, CubesStandingOnATurnedPlateFuseWithoutSheets) {
    const Mat3x4 turn = common_turn();
    constexpr int kSide = 35;
    std::vector<Solid> cubes;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            cubes.push_back(
                Solid::cube({1, 1, 1}).translate({2.0 * i, 2.0 * j, 1}).transform(turn));
    const Solid plate = Solid::cube({2 * kSide, 2 * kSide, 1}).transform(turn);
    const Solid got = plate + Solid::batch_boolean(cubes, OpType::Add);
    ASSERT_EQ(got.status(), Status::NoError);
    const double volume = 4.0 * kSide * kSide + kSide * kSide;
    const double area = 2 * (4.0 * kSide * kSide + 2 * 2 * kSide) + 4.0 * kSide * kSide;
    EXPECT_NEAR(got.volume(), volume, 1e-9 * volume);
    EXPECT_NEAR(got.surface_area(), area, 1e-9 * area);
    EXPECT_EQ(test::clean_fault(got), "");
    EXPECT_EQ(got.decompose().size(), 1u);
    EXPECT_EQ(test::genus(got), 0);
}

// A turned staircase with a cube standing on every step: the sheets lie in a plane per step
// top and per side the steps share, more than a hundred planes, and where a side's fill splits
// the rim it shares with a step top filled before it, that top's fill is split there too
// (once a step's side stayed as a sheet of 292 mm²).
TEST(TurnedScenes, CubesOnEveryStepOfATurnedStaircaseFuseWithoutSheets) {
    const Mat3x4 turn = common_turn();
    constexpr int kSteps = 90;
    std::vector<Solid> steps, cubes;
    for (int i = 0; i < kSteps; ++i) {
        steps.push_back(Solid::cube({1, 4, i + 1.0}).translate({1.0 * i, 0, 0}).transform(turn));
        cubes.push_back(
            Solid::cube({0.5, 2, 1}).translate({i + 0.25, 1, i + 1.0}).transform(turn));
    }
    const Solid got =
        Solid::batch_boolean(steps, OpType::Add) + Solid::batch_boolean(cubes, OpType::Add);
    ASSERT_EQ(got.status(), Status::NoError);
    constexpr double n = kSteps;
    // The staircase, and each cube's four sides and its top (its bottom covers as much step).
    const double volume = 4 * n * (n + 1) / 2 + n * 1.0;
    const double area = n * (n + 1) + 16 * n + 5 * n;
    EXPECT_NEAR(got.volume(), volume, 1e-9 * volume);
    EXPECT_NEAR(got.surface_area(), area, 1e-9 * area);
    EXPECT_EQ(test::clean_fault(got), "");
    EXPECT_EQ(got.decompose().size(), 1u);
    EXPECT_EQ(test::genus(got), 0);
}

}  // namespace
}  // namespace tl::solid
