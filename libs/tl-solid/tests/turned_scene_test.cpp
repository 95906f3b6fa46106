// Box scenes turned as a whole, as a design turned by a common rotation is: every leaf carries
// its own map, the composition of its place in the design and the common turn, so that faces
// which coincide in the design coincide only up to rounding in what the engine sees.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

}  // namespace
}  // namespace tl::solid
