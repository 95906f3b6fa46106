// Every solid kind built at its defaults and at its extremes: a closed solid with the expected
// triangle count, bounds and volume (against the analytic value within the tessellation's own
// error, stated per row).
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "support.hpp"
#include "tl-kernel/shapes.hpp"

namespace tl::kernel::tests {
namespace {

// Builds solids from JSON shape texts through parse_shape and measures them. The rows of builds()
// feed a parameterized suite that runs the same body on each row, comparing volume, extents and,
// where the row gives one, the triangle count. Extents and volume stay the same when a solid is
// shifted, so a separate test looks at where some of the solids sit. The tests share no state and
// can run alone or in any order.
constexpr double pi = std::numbers::pi;

// Rows are filled by position, so a new field belongs at the end with a default value, as
// `triangles` has. `volume` and `tolerance` are both doubles: swapping them in a row still
// compiles.
struct Build {
    const char* name;
    std::string shape;
    double volume;               // analytic (or exact for flat-faced solids)
    double tolerance;            // relative: the facets' own shortfall
    // An axis given as 0 is not compared. The star uses this for x and y and still pins its height
    // of 2.
    std::array<double, 3> size;  // of the bounding box
    std::size_t triangles = 0;   // 0: not pinned
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Build.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Build& row, std::ostream* out) {
    *out << row.name;
}

// The volume of a regular n-gon prism inscribed in a circle of radius r, relative to the circle.
double polygon_ratio(int n) {
    // The n triangles of r²/2·sin(2π/n) each, divided by πr²; r cancels. n = 3 gives about 0.4135
    // and n = 96 about 0.99929, so a 96-sided cylinder lacks about 0.07% of the round one's
    // volume.
    return n * std::sin(2 * pi / n) / (2 * pi);
}

// Where the facets' shortfall is known exactly the tolerance is that shortfall plus 1e-9, because
// the difference lands right on the limit and rounding could push it over. For the cylinder of 96
// segments that allows about 0.56 of 785.4.
std::vector<Build> builds() {
    // The pinned counts come from closed prisms and cones. An n-sided prism has 2n side triangles
    // and n − 2 in each cap, 4n − 4 together: 380 for 96 sides, 8 for 3. A cone with a point has n
    // side triangles and one cap, 2n − 2, which is 190 for 96. The three-segment cylinder of
    // radius 5 is 5 + 2.5 = 7.5 wide in x and 2·5·sin 60° = 5√3 in y.
    return {
        {"box", R"({"kind":"box","size":[10,20,30]})", 6000, 1e-12, {10, 20, 30}, 12},
        {"box tiny",
         R"({"kind":"box","size":[0.00011,0.00011,0.00011]})",
         1.331e-12,
         1e-6,
         {0.00011, 0.00011, 0.00011},
         12},
        {"box bevel 0.0009 is plain",
         R"({"kind":"box","size":[10,10,10],"bevel":0.0009})",
         1000,
         1e-12,
         {10, 10, 10},
         12},
        // Rounded box: the core, six slabs, twelve quarter cylinders and eight sphere octants;
        // the 24-segment spheres fall short by under 1%.
        {"box bevel 2",
         R"({"kind":"box","size":[10,10,10],"bevel":2})",
         216 + 6 * 36 * 2 + 12 * pi * 6 + 4.0 / 3 * pi * 8,
         0.01,
         {10, 10, 10}},
        {"cylinder",
         R"({"kind":"cylinder","radius":5,"height":10})",
         pi * 250,
         1 - polygon_ratio(96) + 1e-9,
         {10, 10, 10},
         4 * 96 - 4},
        {"cylinder 3 segments",
         R"({"kind":"cylinder","radius":5,"height":10,"segments":3})",
         polygon_ratio(3) * pi * 250,
         1e-9,
         {7.5, 5 * std::sqrt(3.0), 10},
         8},
        {"cone point at the top",
         R"({"kind":"cone","r1":5,"r2":0.00005,"height":9})",
         pi * 25 * 3,
         1 - polygon_ratio(96) + 1e-9,
         {10, 10, 9},
         2 * 96 - 2},
        {"cone point at the bottom",
         R"({"kind":"cone","r1":0,"r2":5,"height":9})",
         pi * 25 * 3,
         1 - polygon_ratio(96) + 1e-9,
         {10, 10, 9},
         2 * 96 - 2},
        {"frustum 1024 segments",
         R"({"kind":"cone","r1":5,"r2":2,"height":3,"segments":1024})",
         pi * 3 / 3 * (25 + 10 + 4),
         1e-4,
         {10, 10, 3},
         4 * 1024 - 4},
        {"sphere", R"({"kind":"sphere","radius":10})", 4.0 / 3 * pi * 1000, 0.01, {20, 20, 20}},
        {"ellipsoid", R"({"kind":"ellipsoid","radii":[1,2,3]})", 4.0 / 3 * pi * 6, 0.01, {2, 4, 6}},
        {"half sphere", R"({"kind":"halfsphere","radius":4})", 2.0 / 3 * pi * 64, 0.01, {8, 8, 4}},
        {"torus",
         R"({"kind":"torus","major":10,"minor":2})",
         2 * pi * pi * 10 * 4,
         0.02,
         {24, 24, 4}},
        {"capsule",
         R"({"kind":"capsule","from":[0,0,0],"to":[0,0,10],"radius":2})",
         pi * 4 * 10 + 4.0 / 3 * pi * 8,
         0.01,
         {4, 4, 14}},
        {"capsule pointing down",
         R"({"kind":"capsule","from":[1,2,10],"to":[1,2,0],"radius":2})",
         pi * 4 * 10 + 4.0 / 3 * pi * 8,
         0.01,
         {4, 4, 14}},
        {"wedge", R"({"kind":"wedge","size":[4,6,8]})", 96, 1e-12, {4, 6, 8}},
        {"roof", R"({"kind":"roof","size":[10,4,3]})", 60, 1e-12, {10, 4, 3}},
        {"round roof",
         R"({"kind":"roundroof","size":[10,4,3]})",
         pi * 2 * 3 / 2 * 10,
         0.001,
         {10, 4, 3}},
        {"round roof 3 segments",
         R"({"kind":"roundroof","size":[10,4,3],"segments":3})",
         0.5 * 4 * 3 * 10,
         1e-12,
         {10, 4, 3}},
        {"pyramid on a base",
         R"({"kind":"pyramid","base":[6,6],"height":5})",
         60,
         1e-12,
         {6, 6, 5}},
        // Outlines are held on a 1 nm grid: solids made from them agree within 1e-6.
        {"pyramid on sides",
         R"({"kind":"pyramid","sides":4,"radius":2,"height":3})",
         8,
         1e-6,
         {2 * std::sqrt(2.0), 2 * std::sqrt(2.0), 3}},
        // A paraboloid holds half its cylinder.
        {"paraboloid",
         R"({"kind":"paraboloid","radius":5,"height":4})",
         pi * 25 * 4 / 2,
         0.01,
         {10, 10, 4}},
        {"tube",
         R"({"kind":"tube","radius":5,"wall":1,"height":10})",
         pi * (25 - 16) * 10,
         1 - polygon_ratio(96) + 1e-9,
         {10, 10, 10}},
        {"revolve",
         R"({"kind":"revolve","profile":[[0,0],[3,0],[3,2],[0,2]]})",
         pi * 9 * 2,
         1 - polygon_ratio(96) + 1e-9,
         {6, 6, 2}},
        {"polygon of 3",
         R"({"kind":"polygon","sides":3,"radius":2,"height":1})",
         3 * std::sqrt(3.0) / 4 * 4,
         1e-6,
         {2 * std::sqrt(3.0), 3, 1},
         8},
        {"polygon of 64",
         R"({"kind":"polygon","sides":64,"radius":2,"height":1})",
         polygon_ratio(64) * pi * 4,
         1e-6,
         {4 * std::cos(pi / 64), 4 * std::cos(pi / 64), 1}},
        {"star",
         R"({"kind":"star","points":5,"outer":10,"inner":4,"height":2})",
         2 * 5 * 10 * 4 * std::sin(pi / 5),
         1e-6,
         {0, 0, 2}},
        {"extrude",
         R"({"kind":"extrude","outline":[[0,0],[4,0],[4,3]],"height":2})",
         12,
         1e-12,
         {4, 3, 2},
         8},
    };
}

class ShapeBuilds : public ::testing::TestWithParam<Build> {};

TEST_P(ShapeBuilds, AreClosedWithTheirVolume) {
    const Build& row = GetParam();
    const json::Value shape = parse(row.shape);
    auto solid = parse_shape(shape);
    // Asserted, not expected, because the lines below dereference the result.
    ASSERT_TRUE(solid) << solid.error();
    ASSERT_EQ(solid->status(), solid::Status::NoError);
    // A closed, oriented surface: every edge used twice, so 3T = 2E.
    EXPECT_EQ(solid->num_tri() % 2, 0u);
    // The relative tolerance becomes an absolute one here: 6000 · 1e-12 = 6e-9 for the plain box,
    // about 9 of 908 for the box with bevel 2. The check is two-sided, so a solid that is too
    // large fails as well.
    EXPECT_NEAR(solid->volume(), row.volume, row.volume * row.tolerance);
    const auto box = solid->bounding_box();
    ASSERT_TRUE(box);
    const solid::Vec3 size = box->size();
    for (int k = 0; k < 3; ++k) {
        const double want = row.size[k];
        if (want == 0) continue;
        // The volume's tolerance serves the extents too, but never below 1e-9. A flat-faced row at
        // 1e-12 thus gets 1e-8 on a side of 10, while the sphere's 0.01 allows 0.2 on 20.
        EXPECT_NEAR((&size.x)[k], want, want * std::max(row.tolerance, 1e-9)) << "axis " << k;
    }
    // The count must match exactly, so a changed tessellation shows here even when the volume
    // stays within its tolerance.
    if (row.triangles) {
        EXPECT_EQ(solid->num_tri(), row.triangles);
    }
}

// ValuesIn copies the rows, so the temporary vector may go. gtest wants the generated names to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Kinds, ShapeBuilds, ::testing::ValuesIn(builds()), RowName{});

TEST(ShapePlacement, SolidsSitWhereTheirKindSays) {
    // A gtest ASSERT needs a function returning void, so this lambda uses EXPECT and falls back to
    // a default Box when nothing was built; the caller's comparisons then still run.
    auto box_of = [](std::string_view text) {
        const json::Value shape = parse(text);
        auto solid = parse_shape(shape);
        EXPECT_TRUE(solid) << solid.error();
        return solid ? solid->bounding_box().value_or(solid::Box{}) : solid::Box{};
    };
    // The half sphere is 4 high and centred on its height, from −2 to 2, so its flat side is not
    // at z = 0.
    const solid::Box half = box_of(R"({"kind":"halfsphere","radius":4})");
    EXPECT_NEAR(half.min.z, -2, 1e-12);
    EXPECT_NEAR(half.max.z, 2, 1e-12);
    // A capsule keeps the coordinates of its end points: the axis runs from z = 0 to 10 and the
    // radius adds 2 at either end, although `from` is the upper point.
    const solid::Box capsule =
        box_of(R"({"kind":"capsule","from":[1,2,10],"to":[1,2,0],"radius":2})");
    EXPECT_NEAR(capsule.min.z, -2, 1e-9);
    EXPECT_NEAR(capsule.max.z, 12, 1e-9);
    EXPECT_NEAR((capsule.min.x + capsule.max.x) / 2, 1, 1e-9);
    const solid::Box star = box_of(R"({"kind":"star","points":5,"outer":10,"inner":4,"height":2})");
    EXPECT_NEAR(star.max.y, 10, 1e-9);  // the first tip points up +Y
    EXPECT_NEAR(star.min.z, -1, 1e-12);
    // The lower vertices of the triangle lie at −2·sin 30° = −1. It is centred on its circle and
    // not on its bounding box, which is 3 high.
    const solid::Box polygon = box_of(R"({"kind":"polygon","sides":3,"radius":2,"height":1})");
    EXPECT_NEAR(polygon.max.y, 2, 1e-9);  // third vertex at (0, radius), flat side below
    EXPECT_NEAR(polygon.min.y, -1, 1e-9);
}

}  // namespace
}  // namespace tl::kernel::tests
