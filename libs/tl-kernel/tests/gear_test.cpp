// Gears: the readers' and checks' sentences, the tooth form against the involute, meshing
// pairs, bores and the helical twist.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "generator_support.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel::tests {
namespace {

constexpr double pi = std::numbers::pi;

std::string gear(const std::string& keys) {
    return shape_of("gear", keys);
}

INSTANTIATE_TEST_SUITE_P(
    Gears, ShapeRows,
    testing::Values(
        ShapeRow{"teeth 5.6 rounds to 6", gear(R"("teeth":5.6,"module":2,"thickness":3)"), "(built)"},
        ShapeRow{"teeth 200.6 rounds to 201", gear(R"("teeth":200.6,"module":1,"thickness":3)"),
                 "teeth must be between 6 and 200"},
        ShapeRow{"teeth missing", gear(R"("module":1,"thickness":3)"), "the shape has no teeth"},
        ShapeRow{"module missing", gear(R"("teeth":20,"thickness":3)"), "the shape has no module"},
        ShapeRow{"thickness a string", gear(R"("teeth":20,"module":1,"thickness":"3")"),
                 "thickness must be a number"},
        ShapeRow{"pressure null", gear(R"("teeth":20,"module":1,"thickness":3,"pressure":null)"),
                 "pressure must be a number"},
        ShapeRow{"bore a string", gear(R"("teeth":20,"module":1,"thickness":3,"bore":"4")"),
                 "bore must be a number"},
        ShapeRow{"helix null", gear(R"("teeth":20,"module":1,"thickness":3,"helix":null)"),
                 "helix must be a number"},
        ShapeRow{"backlash null", gear(R"("teeth":20,"module":1,"thickness":3,"backlash":null)"),
                 "backlash must be a number"},
        ShapeRow{"module 0", gear(R"("teeth":20,"module":0,"thickness":3)"),
                 "dimensions must be positive"},
        // Its steps at the fixed tolerance would not fit an integer, let alone an outline.
        ShapeRow{"module 1e300", gear(R"("teeth":200,"module":1e300,"thickness":3)"),
                 "the shape has too many points"},
        // Its twist needs more slices than an integer holds, and more triangles than a step may
        // place.
        ShapeRow{"thickness 1e300 with a helix",
                 gear(R"("teeth":20,"module":1,"thickness":1e300,"helix":45)"),
                 "the model exceeded the triangle budget; lower segment counts or blend voxel detail"},
        ShapeRow{"thickness 0.0001", gear(R"("teeth":20,"module":1,"thickness":0.0001)"),
                 "dimensions must be positive"},
        ShapeRow{"pressure 14.4", gear(R"("teeth":20,"module":1,"thickness":3,"pressure":14.4)"),
                 "pressure must be between 14.5 and 30 degrees"},
        ShapeRow{"pressure 14.5", gear(R"("teeth":20,"module":1,"thickness":3,"pressure":14.5)"),
                 "(built)"},
        ShapeRow{"pressure 30", gear(R"("teeth":20,"module":1,"thickness":3,"pressure":30)"),
                 "(built)"},
        ShapeRow{"pressure 30.1", gear(R"("teeth":20,"module":1,"thickness":3,"pressure":30.1)"),
                 "pressure must be between 14.5 and 30 degrees"},
        ShapeRow{"helix 45.1", gear(R"("teeth":20,"module":1,"thickness":3,"helix":45.1)"),
                 "helix must be between -45 and 45 degrees"},
        ShapeRow{"helix -45", gear(R"("teeth":20,"module":1,"thickness":3,"helix":-45)"), "(built)"},
        ShapeRow{"backlash half the module",
                 gear(R"("teeth":20,"module":1,"thickness":3,"backlash":0.5)"),
                 "backlash must be at least 0 and less than half the module"},
        ShapeRow{"backlash negative", gear(R"("teeth":20,"module":1,"thickness":3,"backlash":-0.01)"),
                 "backlash must be at least 0 and less than half the module"},
        ShapeRow{"6 teeth at 14.5 with a large backlash",
                 gear(R"("teeth":6,"module":1,"thickness":3,"pressure":14.5,"backlash":0.49)"),
                 "(built)"},
        ShapeRow{"bore 16.5 on 20 teeth of module 1",
                 gear(R"("teeth":20,"module":1,"thickness":3,"bore":16.5)"),
                 "bore must be between 0 and 16.5 mm for this gear"},
        ShapeRow{"bore 16.4 on 20 teeth of module 1",
                 gear(R"("teeth":20,"module":1,"thickness":3,"bore":16.4)"), "(built)"},
        ShapeRow{"bore negative", gear(R"("teeth":20,"module":1,"thickness":3,"bore":-2)"),
                 "bore must be between 0 and 16.5 mm for this gear"},
        ShapeRow{"bore on 6 teeth of module 0.2",
                 gear(R"("teeth":6,"module":0.2,"thickness":3,"backlash":0,"bore":0.1)"),
                 "this gear is too small for a bore"},
        ShapeRow{"6 teeth of module 0.2 with the default backlash",
                 gear(R"("teeth":6,"module":0.2,"thickness":3,"bore":0.1)"),
                 "backlash must be at least 0 and less than half the module"}),
    RowName{});

GearParams params(std::uint64_t teeth, double module, double thickness) {
    GearParams g;
    g.teeth = teeth;
    g.module = module;
    g.thickness = thickness;
    return g;
}

double inv(double a) {
    return std::tan(a) - a;
}

TEST(Gear, DefaultsAreTwentyDegreesNoBoreNoTwistAndATenthOfBacklash) {
    const json::Value shape = parse(gear(R"("teeth":20,"module":1,"thickness":3)"));
    auto read = read_gear_params(shape);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->teeth, 20u);
    EXPECT_EQ(read->pressure, 20);
    EXPECT_EQ(read->bore, 0);
    EXPECT_EQ(read->helix, 0);
    EXPECT_EQ(read->backlash, 0.1);
}

// The rolled rack must leave an involute above the base circle: with the half thickness θp
// on the pitch circle (the rack tooth's half width there, less half the backlash), the half
// angle at radius r is θp + inv(α) − inv(αr), cos αr = rb / r.
TEST(Gear, FlanksFollowTheInvoluteOfTheBaseCircle) {
    // The last value: how far below the pitch circle the involute is checked, in modules
    // (the 12-tooth gear at 14.5° is undercut, so its involute starts higher).
    for (const auto& [teeth, module, pressure, below] :
         {std::tuple{20, 1.0, 20.0, 0.6}, {37, 2.5, 25.0, 0.6}, {200, 0.5, 20.0, 0.6},
          {12, 1.0, 14.5, 0.0}}) {
        GearParams g = params(teeth, module, 5);
        g.pressure = pressure;
        const double alpha = pressure * pi / 180, r_p = teeth * module / 2;
        const double r_b = r_p * std::cos(alpha);
        const double theta_p = (pi * module / 4 - g.backlash / 2) / r_p;
        EXPECT_NEAR(gear_tooth_half_angle(g, r_p), theta_p, 1e-9) << teeth;
        for (double r = std::max(r_b, r_p - below * module) + 0.01; r < r_p + module; r += 0.1 * module) {
            const double expected = theta_p + inv(alpha) - inv(std::acos(r_b / r));
            EXPECT_NEAR(gear_tooth_half_angle(g, r), expected, 1e-9) << teeth << " at " << r;
        }
    }
}

TEST(Gear, OutlineIsCounterClockwiseWithToothZeroOnPlusX) {
    auto ring = gear_outline(params(20, 1, 3));
    ASSERT_TRUE(ring);
    EXPECT_GT(shoelace(*ring), 0);
    // Tooth 0 is symmetric about +x: every point has its mirror image.
    for (const auto& [x, y] : *ring) {
        bool mirrored = false;
        for (const auto& [u, v] : *ring) mirrored = mirrored || (std::fabs(u - x) < 1e-9 && std::fabs(v + y) < 1e-9);
        EXPECT_TRUE(mirrored) << x << "," << y;
    }
    const auto& [x0, y0] = ring->front();
    EXPECT_NEAR(std::hypot(x0, y0), 10 - 1.25, 1e-12);  // starts at the root of tooth 0
}

TEST(Gear, SolidIsTheOutlineTimesTheThicknessLessTheBore) {
    GearParams g = params(20, 1, 3);
    g.bore = 16.4;
    auto solid = gear_solid(g);
    ASSERT_TRUE(solid) << solid.error();
    expect_closed_manifold(*solid);
    const double hole = 96.0 / 2 * (8.2 * 8.2) * std::sin(2 * pi / 96);
    // The cross-section rounds to a 1 nm grid.
    EXPECT_NEAR(solid->volume(), (shoelace(*gear_outline(g)) - hole) * 3, 1e-4);
    const auto box = *solid->bounding_box();
    EXPECT_DOUBLE_EQ(box.min.z, -1.5);
    EXPECT_DOUBLE_EQ(box.max.z, 1.5);
    EXPECT_NEAR(box.max.x, 11, 0.005);  // the tip arc of tooth 0 across +x
}

// Two equal gears at the pitch distance, the second turned by half a tooth so that a space
// faces the first gear's tooth 0, mesh with backlash: their intersection has no volume.
TEST(Gear, PairAtThePitchDistanceIntersectsInAboutZeroVolume) {
    for (double helix : {0.0, 30.0}) {
        GearParams a = params(20, 2, 6), b = params(20, 2, 6);
        a.helix = helix;
        b.helix = -helix;
        auto first = gear_solid(a), second = gear_solid(b);
        ASSERT_TRUE(first && second);
        const solid::Solid placed = second->rotate(0, 0, 180.0 / 20).translate({40, 0, 0});
        EXPECT_NEAR((*first ^ placed).volume(), 0, 1e-6) << helix;
        // Turned a further quarter tooth, the teeth collide.
        const solid::Solid clashing = second->rotate(0, 0, 180.0 / 20 + 4.5).translate({40, 0, 0});
        EXPECT_GT((*first ^ clashing).volume(), 0.1) << helix;
    }
}

TEST(Gear, HelicalMiddleSectionIsTheUntwistedOutline) {
    GearParams spur = params(24, 1.5, 10), helical = spur;
    helical.helix = 45;
    auto straight = gear_solid(spur), twisted = gear_solid(helical);
    ASSERT_TRUE(straight && twisted);
    expect_closed_manifold(*twisted);
    // The twisted flanks are ruled between slices, a little inside the true helicoid.
    EXPECT_NEAR(twisted->volume(), straight->volume(), 1e-3 * straight->volume());
    const solid::Solid slab = solid::Solid::cube({100, 100, 0.02}, true);
    const double thin = (*straight ^ slab).volume();
    EXPECT_NEAR(((*twisted ^ slab) - *straight).volume(), 0, 2e-2 * thin);
    // Away from the middle the section is turned: at z = 2.5 by τ/4 = 0.139 rad, about half
    // a tooth.
    const solid::Solid top = slab.translate({0, 0, 2.5});
    EXPECT_GT(((*twisted ^ top) - *straight).volume(), 0.05 * thin);
}

// Where the tooth would come out thinner than 0.05·module below the tip, the tip radius is
// lowered to where it is just that thick.
TEST(Gear, ThinTipIsCutDown) {
    GearParams g = params(6, 1, 3);
    g.pressure = 14.5;
    g.backlash = 0.49;
    auto ring = gear_outline(g);
    ASSERT_TRUE(ring);
    double tip = 0;
    for (const auto& [x, y] : *ring) tip = std::max(tip, std::hypot(x, y));
    EXPECT_LT(tip, 4 - 0.01);
    EXPECT_NEAR(gear_tooth_half_angle(g, tip), 0.025 / tip, 1e-6);
    g.backlash = 0.1;
    tip = 0;
    const auto full = gear_outline(g);
    ASSERT_TRUE(full);
    for (const auto& [x, y] : *full) tip = std::max(tip, std::hypot(x, y));
    EXPECT_NEAR(tip, 4, 1e-12);
}

TEST(Gear, SameMeshAtOneAndEightThreads) {
    expect_same_at_1_and_8_threads(
        gear(R"("teeth":31,"module":1.25,"thickness":8,"helix":20,"bore":5)"));
}

}  // namespace
}  // namespace tl::kernel::tests
