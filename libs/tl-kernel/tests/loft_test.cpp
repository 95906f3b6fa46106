// Lofts and sweeps: the refusals with their sentences, the skinned mesh, orientation,
// subdivision and the sweep's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "generator_support.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel::tests {
namespace {

// Writes one ring as JSON: a square of side 2 × `half` centred on the origin at height `z`. Both
// windings start at the corner (-half, -half), so only the direction of travel differs.
// std::to_string prints six decimals, which is exact for the whole numbers used here.
std::string square_ring(double z, double half, bool clockwise = false) {
    const std::string h = std::to_string(half), m = std::to_string(-half);
    const std::string points = clockwise
                                   ? "[[" + m + "," + m + "],[" + m + "," + h + "],[" + h + "," +
                                         h + "],[" + h + "," + m + "]]"
                                   : "[[" + m + "," + m + "],[" + h + "," + m + "],[" + h + "," +
                                         h + "],[" + m + "," + h + "]]";
    return R"({"z":)" + std::to_string(z) + R"(,"outline":)" + points + "}";
}

// `rings` is the comma-joined inside of the array, so an empty string gives `"rings":[]`. `extra`
// is pasted after the closing bracket and must therefore bring its own leading comma, as in
// `,"subdivision":1`.
std::string loft(const std::string& rings, const std::string& extra = "") {
    return R"({"kind":"loft","rings":[)" + rings + "]" + extra + "}";
}

// Rows that should succeed carry "(built)" as their sentence, so shapes that are accepted and
// shapes that are refused go through the same comparison.
TEST_P(ShapeRows, AnswersItsSentence) {
    EXPECT_EQ(build_error(GetParam().shape), GetParam().sentence);
}

// Some rows also fix the order of the checks. One ring of 2 points breaks two rules and must
// report the point count, while one ring of 4 points reports the missing second ring. Repeated
// sweep centres differ by position: at an end the only neighbour lies on the same point, which
// gives no direction, but a repeated middle section still has distinct neighbours, z = 0 and 5 for
// the first of the pair and 5 and 10 for the second.
INSTANTIATE_TEST_SUITE_P(
    LoftsAndSweeps, ShapeRows,
    testing::Values(
        ShapeRow{"rings at one height", loft(square_ring(5, 1) + "," + square_ring(5, 2)),
                 "loft rings must increase in Z"},
        ShapeRow{"rings falling", loft(square_ring(5, 1) + "," + square_ring(4, 2)),
                 "loft rings must increase in Z"},
        ShapeRow{"rings of 4 and 5 points",
                 loft(square_ring(0, 1) +
                      R"(,{"z":1,"outline":[[0,0],[1,0],[2,1],[1,2],[0,1]]})"),
                 "every ring needs the same number of points (at least 3)"},
        ShapeRow{"one ring of 4 points", loft(square_ring(0, 1)), "a loft needs at least 2 rings"},
        ShapeRow{"one ring of 2 points", loft(R"({"z":0,"outline":[[0,0],[1,0]]})"),
                 "every ring needs the same number of points (at least 3)"},
        ShapeRow{"no rings", loft(""), "every ring needs the same number of points (at least 3)"},
        ShapeRow{"ring repeating a point still triangulates",
                 loft(R"({"z":0,"outline":[[0,0],[2,0],[2,0],[2,2],[0,2]]},)"
                      R"({"z":3,"outline":[[0,0],[2,0],[2,1],[2,2],[0,2]]})"),
                 "(built)"},
        ShapeRow{"pentagram rings cover their middle twice",
                 loft(R"({"z":0,"outline":[[0,10],[5.878,-8.09],[-9.511,3.09],[9.511,3.09],[-5.878,-8.09]]},{"z":5,"outline":[[0,10],[5.878,-8.09],[-9.511,3.09],[9.511,3.09],[-5.878,-8.09]]})"),
                 "the outline folds onto itself or repeats a point"},
        ShapeRow{"square rings build", loft(square_ring(0, 10) + "," + square_ring(10, 10)),
                 "(built)"},
        ShapeRow{"sweep of one section", R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1}]})",
                 "dimensions must be positive"},
        ShapeRow{"sweep of no sections", R"({"kind":"sweep","sections":[]})",
                 "every ring needs the same number of points (at least 3)"},
        ShapeRow{"sweep radius 0",
                 R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1},)"
                 R"({"center":[0,0,5],"radius":0}]})",
                 "dimensions must be positive"},
        ShapeRow{"sweep ends meeting",
                 R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1},)"
                 R"({"center":[0,0,0],"radius":1},{"center":[0,0,5],"radius":1}]})",
                 "dimensions must be positive"},
        ShapeRow{"sweep middle repeated",
                 R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":1},)"
                 R"({"center":[0,0,5],"radius":1},{"center":[0,0,5],"radius":1},)"
                 R"({"center":[0,0,10],"radius":1}]})",
                 "(built)"}),
    RowName{});

// Two triangles for each cap and two for each of the four sides make 12. A `half` of 10 is a side
// of 20, hence 20 × 20 × 10.
TEST(Loft, TwoSquareRingsGiveABoxOfTwelveTriangles) {
    const solid::Solid box = build(loft(square_ring(0, 10) + "," + square_ring(10, 10)));
    expect_closed_manifold(box);
    EXPECT_EQ(box.num_tri(), 12u);
    EXPECT_NEAR(box.volume(), 20 * 20 * 10, 1e-9);
}

// Winding is the caller's choice: rings drawn clockwise must not come out as an inside-out solid.
TEST(Loft, ClockwiseRingsGiveTheSameSolid) {
    const solid::Solid ccw = build(loft(square_ring(0, 10) + "," + square_ring(10, 5)));
    const solid::Solid cw = build(loft(square_ring(0, 10, true) + "," + square_ring(10, 5, true)));
    expect_closed_manifold(cw);
    EXPECT_NEAR(cw.volume(), ccw.volume(), 1e-9);
    // A frustum of square sections 20 and 10 over height 10: h/3 (A1 + A2 + √(A1 A2)).
    EXPECT_NEAR(ccw.volume(), 10.0 / 3 * (400 + 100 + 200), 1e-9);
    // Equal volumes alone would also pass for two different shapes. With equal volumes, an empty
    // difference in one direction is enough to show that both fill the same space.
    EXPECT_NEAR((ccw - cw).volume(), 0, 1e-9);
}

// Runs the box of the first loft test through one and two levels, giving 48 and then 192
// triangles.
TEST(Loft, SubdivisionSmoothsIntoClosedQuadMeshes) {
    const std::string rings = square_ring(0, 10) + "," + square_ring(10, 10);
    for (int level : {1, 2}) {
        const solid::Solid smooth =
            build(loft(rings, R"(,"subdivision":)" + std::to_string(level)));
        expect_closed_manifold(smooth);
        // 6 faces, 4 quads each per level, 2 triangles per quad; the smoothed box lies inside
        // the sharp one.
        EXPECT_EQ(smooth.num_tri(), 6u * (level == 1 ? 4 : 16) * 2);
        // The sharp box holds 20 × 20 × 10 = 4000 and smoothing must take something off it, so the
        // bound is strict. The lower bound is only a loose guard against a mesh that collapses.
        EXPECT_LT(smooth.volume(), 4000);
        EXPECT_GT(smooth.volume(), 1000);
    }
}

// The star is concave: an inner point at radius 5 lies well inside the chord between its outer
// neighbours, which passes at 8 × cos 30° ≈ 6.9. A cap made as a simple fan from one corner would
// not do in general.
TEST(Loft, PolygonCapsGoThroughTheTriangulation) {
    std::string rings;
    // Three rings at uneven heights make two bands of side quads. The walls run straight through z
    // = 4, so the expected count also shows that the middle ring is kept and not merged away.
    for (int z : {0, 4, 9}) {
        std::string outline;
        for (int k = 0; k < 12; ++k) {
            // Even k gives the outer radius 8 and odd k the inner radius 5, at steps of 30°.
            const double r = k % 2 ? 5 : 8, a = k * std::numbers::pi / 6;
            outline += (k ? "," : "") + std::string("[") + std::to_string(r * std::cos(a)) +
                       "," + std::to_string(r * std::sin(a)) + "]";
        }
        rings += std::string(z ? "," : "") + R"({"z":)" + std::to_string(z) + R"(,"outline":[)" +
                 outline + "]}";
    }
    // A polygon of n points splits into n - 2 triangles, so each cap has 12 - 2 = 10 and the whole
    // star 20 + 48 = 68.
    const solid::Solid star = build(loft(rings));
    expect_closed_manifold(star);
    // 2 caps of 10 triangles, 2 × 12 side quads.
    EXPECT_EQ(star.num_tri(), 2u * 10 + 2 * 12 * 2);
}

TEST(Sweep, StraightTubeHasThePolygonsVolume) {
    const solid::Solid tube = build(
        R"({"kind":"sweep","sections":[{"center":[0,0,0],"radius":2},{"center":[0,0,7],"radius":2},)"
        R"({"center":[0,0,20],"radius":2}]})");
    expect_closed_manifold(tube);
    // Area of a regular 24-sided polygon with its corners at radius 2, n/2 × r² × sin(2π/n) ≈
    // 12.42. The round circle would give about 12.57, far outside the tolerance, so this also
    // fixes the number of sides and that the corners lie on the radius.
    const double area = 24.0 / 2 * 4 * std::sin(std::numbers::pi / 12);
    EXPECT_NEAR(tube.volume(), area * 20, 1e-9);
}

// The path turns a right angle at (0, 0, 10). Its neighbours are (0, 0, 0) and (0, 10, 10), so the
// chord between them is (0, 10, 10) and the middle ring should tilt halfway between the two legs.
TEST(Sweep, BentTubeMiddleRingIsPerpendicularToItsNeighboursChord) {
    const std::vector<std::pair<std::array<double, 3>, double>> sections = {
        {{0, 0, 0}, 2}, {{0, 0, 10}, 2}, {{0, 10, 10}, 2}};
    auto tube = sweep_solid(sections, 0);
    ASSERT_TRUE(tube) << tube.error();
    expect_closed_manifold(*tube);
    const solid::Mesh64 mesh = tube->to_mesh();
    int middle = 0;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        // Vertices are stored `num_prop` values apart, with the position in the first three.
        const double* p = &mesh.vert_properties[v * mesh.num_prop];
        const double dx = p[0], dy = p[1], dz = p[2] - 10;
        // Picks out the middle ring by its distance of 2 from the bend. The end rings lie at √(10²
        // + 2²) ≈ 10.2 from that point, so they are skipped.
        if (std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - 2) > 1e-9) continue;
        ++middle;
        // The dot product of the vertex's offset with the chord (0, 10, 10); zero means
        // perpendicular.
        EXPECT_NEAR(dy * 10 + dz * 10, 0, 1e-9);
    }
    // Without this count the loop would pass even if it matched no vertex at all.
    EXPECT_EQ(middle, 24);
}

// Sections 18° apart make two full turns, rising 8 per turn, while the radius grows from 1 to 1.8.
// Neighbouring turns stay clear of each other, since their radii add up to at most 3.2.
TEST(Sweep, SubdividedHelixIsClosed) {
    std::string sections;
    for (int i = 0; i <= 40; ++i) {
        const double a = i * std::numbers::pi / 10;
        sections += std::string(i ? "," : "") + R"({"center":[)" + std::to_string(10 * std::cos(a)) +
                    "," + std::to_string(10 * std::sin(a)) + "," + std::to_string(i * 0.4) +
                    R"(],"radius":)" + std::to_string(1 + 0.02 * i) + "}";
    }
    const std::string shape = R"({"kind":"sweep","subdivision":2,"sections":[)" + sections + "]}";
    expect_closed_manifold(build(shape));
    // Takes the shape's text and not the solid above. The loft after it puts the same demand on
    // subdivided rings.
    expect_same_at_1_and_8_threads(shape);
    expect_same_at_1_and_8_threads(
        loft(square_ring(0, 10) + "," + square_ring(10, 4), R"(,"subdivision":1)"));
}

}  // namespace
}  // namespace tl::kernel::tests
