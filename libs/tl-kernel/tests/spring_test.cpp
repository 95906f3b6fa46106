// Springs: the readers' and checks' sentences, step counts, the ground height and the open
// coil's volume.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "generator_support.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel::tests {
namespace {

// Checks springs from their text to the finished solid: which parameters are refused and with what
// sentence, which defaults apply, and whether the mesh has the expected size, height and volume.
// Rows and some tests go through text made by spring(), while others fill SpringParams and call
// spring_solid directly, past the reader. Triangle counts and volume are checked on open springs,
// since grinding cuts the ends and changes both.
constexpr double pi = std::numbers::pi;

std::string spring(const std::string& keys) {
    return shape_of("spring", keys);
}

// Rows marked (built) must pass; the others must give their sentence. Limits are tried from both
// sides: a pitch of 1.1 times the wire passes and 1.0999 fails, while a wire of exactly twice the
// radius is already refused. Null is refused for ends and segments, not taken as absent. 256
// segments and 100 turns are each within range, but together they make 25600 steps, which is too
// detailed.
INSTANTIATE_TEST_SUITE_P(
    Springs, ShapeRows,
    testing::Values(
        ShapeRow{"radius missing", spring(R"("wire":1,"pitch":3,"turns":5)"),
                 "the shape has no radius"},
        ShapeRow{"turns a string", spring(R"("radius":5,"wire":1,"pitch":3,"turns":"5")"),
                 "turns must be a number"},
        ShapeRow{"ends null", spring(R"("radius":5,"wire":1,"pitch":3,"turns":5,"ends":null)"),
                 "ends must be ground or open"},
        ShapeRow{"ends flat", spring(R"("radius":5,"wire":1,"pitch":3,"turns":5,"ends":"flat")"),
                 "ends must be ground or open"},
        ShapeRow{"segments null",
                 spring(R"("radius":5,"wire":1,"pitch":3,"turns":5,"segments":null)"),
                 "segments must be a number"},
        ShapeRow{"segments 7.4",
                 spring(R"("radius":5,"wire":1,"pitch":3,"turns":5,"segments":7.4)"),
                 "segments must be between 8 and 256"},
        ShapeRow{"segments 256 with 100 turns",
                 spring(R"("radius":5,"wire":1,"pitch":3,"turns":100,"segments":256)"),
                 "the shape is too detailed: use fewer segments"},
        ShapeRow{"wire 0", spring(R"("radius":5,"wire":0,"pitch":3,"turns":5)"),
                 "dimensions must be positive"},
        ShapeRow{"turns 0.5", spring(R"("radius":5,"wire":1,"pitch":3,"turns":0.5)"),
                 "turns must be between 1 and 100"},
        ShapeRow{"turns 100.5", spring(R"("radius":5,"wire":1,"pitch":3,"turns":100.5)"),
                 "turns must be between 1 and 100"},
        ShapeRow{"turns 1", spring(R"("radius":5,"wire":1,"pitch":3,"turns":1)"), "(built)"},
        ShapeRow{"turns 2.5", spring(R"("radius":5,"wire":1,"pitch":3,"turns":2.5)"), "(built)"},
        ShapeRow{"wire twice the radius", spring(R"("radius":5,"wire":10,"pitch":12,"turns":3)"),
                 "a spring's wire must be thinner than twice its radius"},
        ShapeRow{"pitch 1.1 × the wire", spring(R"("radius":5,"wire":1,"pitch":1.1,"turns":3)"),
                 "(built)"},
        ShapeRow{"pitch just under 1.1 × the wire",
                 spring(R"("radius":5,"wire":1,"pitch":1.0999,"turns":3)"),
                 "a spring's pitch must be at least 1.1 × its wire so the coils don't touch"}),
    RowName{});

TEST(Spring, DefaultsAreGroundWith48StepsAnd16WirePointsUpTo40Turns) {
    const json::Value shape = parse(spring(R"("radius":5,"wire":1,"pitch":3,"turns":40)"));
    auto read = read_spring_params(shape);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ends, SpringEnds::Ground);
    // The reader leaves segments unset, so the step count is chosen later, when the number of
    // turns is known.
    EXPECT_FALSE(read->segments);
    // Open ends keep the mesh as built: 2·k·l tube triangles and k per cap.
    const solid::Solid open =
        build(spring(R"("radius":5,"wire":1,"pitch":3,"turns":40,"ends":"open")"));
    // 16 wire points along 48 · 40 = 1920 steps give 61440 tube triangles, and the two caps add
    // 32.
    EXPECT_EQ(open.num_tri(), 2u * 16 * 48 * 40 + 2 * 16);
    // 100 turns: 19 steps per turn, 8 wire points.
    const solid::Solid long_one =
        build(spring(R"("radius":5,"wire":1,"pitch":3,"turns":100,"ends":"open")"));
    // 19 steps for each of 100 turns make 1900, just under the 1920 of the 40-turn spring, so a
    // longer spring gets coarser instead of larger.
    EXPECT_EQ(long_one.num_tri(), 2u * 8 * 1900 + 2 * 8);
}

TEST(Spring, GroundSpringStandsTurnsLessOnePitchesPlusTheWire) {
    // The first entry names std::tuple to fix the element type; the braced ones after it could not
    // be deduced alone.
    for (const auto& [turns, pitch, wire] :
         {std::tuple{2.0, 3.0, 1.0}, {7.0, 4.0, 1.5}, {12.5, 2.5, 0.8}}) {
        // Ends is left at its default, so the test also relies on that default being ground.
        SpringParams p;
        p.radius = 6;
        p.wire = wire;
        p.pitch = pitch;
        p.turns = turns;
        auto solid = spring_solid(p);
        ASSERT_TRUE(solid) << solid.error();
        expect_closed_manifold(*solid);
        const auto box = *solid->bounding_box();
        // For 2 turns, pitch 3 and wire 1 this is 1 · 3 + 1 = 4, so the spring stands from -2 to
        // 2.
        const double height = (turns - 1) * pitch + wire;
        EXPECT_NEAR(box.min.z, -height / 2, 1e-9) << turns;
        EXPECT_NEAR(box.max.z, height / 2, 1e-9) << turns;
        // The flat ends: a real face of the wire's width at each end, not a point.
        const solid::Solid foot = *solid ^ solid::Solid::cube({40, 40, 0.01}, true).translate(
                                               {0, 0, -height / 2 + 0.005});
        // The slab is 0.01 thick and starts at the spring's lowest point, so dividing by 0.01
        // gives the mean area of the foot. It must exceed 0.3 times the wire squared; a rounded
        // end touching at a point would give far less.
        EXPECT_GT(foot.volume(), 0.01 * 0.3 * wire * wire) << turns;
    }
}

TEST(Spring, OneGroundTurnIsEasedThroughout) {
    const solid::Solid one = build(spring(R"("radius":5,"wire":1,"pitch":3,"turns":1)"));
    expect_closed_manifold(one);
    // o = 1/2: Z = 2 · 1/2 · (1.1 + 3)/2 = 2.05, cut to Z − 0.1.
    const auto box = *one.bounding_box();
    // The usual height, turns less one times the pitch plus the wire, would give just 1 here, so a
    // single turn needs its own expected value.
    EXPECT_NEAR(box.max.z - box.min.z, 2.05 - 0.1, 1e-9);
}

// An open coil is the wire's polygon swept along the helix: its volume is that polygon's area
// times the path's length, within the chords' shortening.
TEST(Spring, OpenCoilHasThePolygonAreaTimesTheHelixLength) {
    SpringParams p;
    p.radius = 8;
    p.wire = 2;
    p.pitch = 5;
    p.turns = 6;
    p.ends = SpringEnds::Open;
    auto solid = spring_solid(p);
    ASSERT_TRUE(solid);
    expect_closed_manifold(*solid);
    // The area of a regular 16-sided polygon with corners at the wire's radius of 1, about 3.06
    // and not the circle's 3.14.
    const double area = 16.0 / 2 * 1 * std::sin(2 * pi / 16);
    // One turn unrolled is the slope of a right triangle, the circumference by the pitch.
    const double length = p.turns * std::hypot(2 * pi * p.radius, p.pitch);
    // Allows half a percent, because straight chords between the steps are shorter than the helix.
    EXPECT_NEAR(solid->volume(), area * length, 0.005 * area * length);
    // Centred on z, rising T·p, starting on +x.
    const auto box = *solid->bounding_box();
    EXPECT_NEAR(box.min.z + box.max.z, 0, 1e-9);
    const solid::Mesh64 mesh = solid->to_mesh();
    bool start = false;
    for (std::size_t v = 0; v < mesh.num_vert(); ++v) {
        // Reads three numbers per vertex, so the mesh must carry positions and nothing else.
        const double* q = &mesh.vert_properties[v * 3];
        // Looks for the start of the path at (8, 0, -15): the radius on +x, and half the rise of 6
        // · 5 = 30 below the middle.
        start = start || (std::fabs(q[0] - 8) < 1e-12 && std::fabs(q[1]) < 1e-12 &&
                          std::fabs(q[2] + 15) < 1e-12);
    }
    EXPECT_TRUE(start);
}

TEST(Spring, SameMeshAtOneAndEightThreads) {
    // No ends are given, so the ground cut is part of what must come out the same.
    expect_same_at_1_and_8_threads(spring(R"("radius":5,"wire":1.2,"pitch":3,"turns":9.5)"));
}

}  // namespace
}  // namespace tl::kernel::tests
