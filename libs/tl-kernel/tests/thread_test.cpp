// Threads: the readers' and checks' sentences, the pitch tables, rods against their cutters,
// the body's measures and several starts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "generator_support.hpp"
#include "tl-kernel/generators.hpp"

namespace tl::kernel::tests {
namespace {

constexpr double pi = std::numbers::pi;

std::string thread(const std::string& keys) {
    return shape_of("thread", keys);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, ShapeRows,
    testing::Values(
        ShapeRow{"M8 rod", thread(R"("diameter":8,"length":20)"), "(built)"},
        ShapeRow{"profile metric", thread(R"("profile":"metric","diameter":8,"length":20)"),
                 "profile must be iso or trapezoid"},
        ShapeRow{"profile null", thread(R"("profile":null,"diameter":8,"length":20)"),
                 "profile must be iso or trapezoid"},
        ShapeRow{"internal as text", thread(R"("internal":"true","diameter":8,"length":20)"),
                 "internal must be true or false"},
        ShapeRow{"internal null", thread(R"("internal":null,"diameter":8,"length":20)"),
                 "internal must be true or false"},
        ShapeRow{"diameter missing", thread(R"("length":20)"), "the shape has no diameter"},
        ShapeRow{"pitch null", thread(R"("diameter":8,"pitch":null,"length":20)"),
                 "pitch must be a number"},
        ShapeRow{"length missing", thread(R"("diameter":8)"), "the shape has no length"},
        ShapeRow{"clearance a string", thread(R"("diameter":8,"length":20,"clearance":"0.2")"),
                 "clearance must be a number"},
        ShapeRow{"starts 0", thread(R"("diameter":8,"length":20,"starts":0.4)"),
                 "starts must be between 1 and 8"},
        ShapeRow{"starts 9", thread(R"("diameter":8,"length":20,"starts":8.5)"),
                 "starts must be between 1 and 8"},
        ShapeRow{"segments 300", thread(R"("diameter":8,"length":20,"segments":300)"),
                 "segments must be between 8 and 256"},
        ShapeRow{"diameter 0", thread(R"("diameter":0,"pitch":1,"length":20)"),
                 "dimensions must be positive"},
        ShapeRow{"pitch 0.2", thread(R"("diameter":8,"pitch":0.2,"length":5)"), "(built)"},
        ShapeRow{"pitch 0.19", thread(R"("diameter":8,"pitch":0.19,"length":5)"),
                 "pitch must be between 0.2 mm and half the diameter"},
        ShapeRow{"pitch half the diameter", thread(R"("diameter":8,"pitch":4,"length":20)"),
                 "(built)"},
        ShapeRow{"pitch over half the diameter", thread(R"("diameter":8,"pitch":4.01,"length":20)"),
                 "pitch must be between 0.2 mm and half the diameter"},
        ShapeRow{"clearance 1.01", thread(R"("diameter":8,"length":20,"clearance":1.01)"),
                 "clearance must be between 0 and 1 mm"},
        ShapeRow{"clearance negative", thread(R"("diameter":8,"length":20,"clearance":-0.1)"),
                 "clearance must be between 0 and 1 mm"},
        ShapeRow{"exactly 500 turns", thread(R"("diameter":8,"pitch":0.2,"length":100)"),
                 "(built)"},
        ShapeRow{"over 500 turns", thread(R"("diameter":8,"pitch":0.2,"length":100.1)"),
                 "the thread is too long for its pitch (over 500 turns)"},
        ShapeRow{"clearance too large",
                 thread(R"("diameter":2,"pitch":0.8,"clearance":1,"length":5)"),
                 "the clearance is too large for this diameter"},
        ShapeRow{"too detailed",
                 thread(R"("diameter":8,"pitch":0.2,"length":100,"segments":256)"),
                 "the shape is too detailed: use fewer segments"},
        ShapeRow{"trapezoid cutter",
                 thread(R"("profile":"trapezoid","internal":true,"diameter":16,"length":12)"),
                 "(built)"}),
    RowName{});

struct PitchRow {
    const char* name;
    std::string profile;
    double diameter, pitch;
};
void PrintTo(const PitchRow& row, std::ostream* out) {
    *out << row.name;
}
class PitchDefaults : public testing::TestWithParam<PitchRow> {};

TEST_P(PitchDefaults, ComesFromTheTable) {
    const json::Value shape = parse(R"({"kind":"thread","length":10,"profile":")" +
                                    GetParam().profile + R"(","diameter":)" +
                                    std::to_string(GetParam().diameter) + "}");
    auto read = read_thread_params(shape);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->pitch, GetParam().pitch);
}

INSTANTIATE_TEST_SUITE_P(Tables, PitchDefaults,
                         testing::Values(PitchRow{"iso M8", "iso", 8, 1.25},
                                         PitchRow{"iso 4.5 takes the M4 row", "iso", 4.5, 0.7},
                                         PitchRow{"iso 0.8 takes the first row", "iso", 0.8, 0.25},
                                         PitchRow{"iso 100 takes the last row", "iso", 100, 6},
                                         PitchRow{"trapezoid 6", "trapezoid", 6, 1.2},
                                         PitchRow{"trapezoid 2 at least 0.5", "trapezoid", 2, 0.5},
                                         PitchRow{"trapezoid 10 takes the 9 row", "trapezoid", 10, 2},
                                         PitchRow{"trapezoid 8", "trapezoid", 8, 1.5}),
                         RowName{});

TEST(Thread, M8RodDefaults) {
    const json::Value shape = parse(thread(R"("diameter":8,"length":20)"));
    auto read = read_thread_params(shape);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pitch, 1.25);
    EXPECT_EQ(read->clearance, 0);
    EXPECT_EQ(read->starts, 1u);
    EXPECT_FALSE(read->internal);
    const json::Value cutter = parse(thread(R"("diameter":8,"length":20,"internal":true)"));
    EXPECT_EQ(read_thread_params(cutter)->clearance, 0.3);
}

// The rod's radius at every angle lies between the minor and major radius; averaged over the
// thread its cross-section is the mean of π r² over one pitch of the profile, which for the
// ISO profile (crest P/8 at e, root P/4 at h, straight flanks) is exact.
TEST(Thread, M8RodMeasures) {
    const solid::Solid rod = build(thread(R"("diameter":8,"length":20)"));
    expect_closed_manifold(rod);
    const auto box = *rod.bounding_box();
    EXPECT_DOUBLE_EQ(box.min.z, -10);
    EXPECT_DOUBLE_EQ(box.max.z, 10);
    EXPECT_LE(box.max.x, 4 + 1e-12);
    const double P = 1.25, e = 4, h = 4 - 0.5412658773652741 * P;
    // ∫ r² over one pitch: flat parts plus the two flanks, (e² + e h + h²)/3 times their span.
    const double flank = (0.5 - 0.125 - 0.0625) * P;
    const double mean_r2 =
        ((P / 8) * e * e + (P / 4) * h * h + 2 * flank * (e * e + e * h + h * h) / 3) / P;
    const double segments = 64;  // the default for this rod
    const double polygon = segments / (2 * pi) * std::sin(2 * pi / segments);
    // The chamfers take a little off both ends: compare the middle 16 mm.
    const solid::Solid middle = rod ^ solid::Solid::cube({20, 20, 16}, true);
    EXPECT_NEAR(middle.volume(), pi * mean_r2 * polygon * 16, 0.002 * middle.volume());
    // Chamfered: at the end faces the radius is the end radius h − 0.1·P.
    const solid::Solid face = rod ^ solid::Solid::cube({20, 20, 0.001}, true).translate({0, 0, 9.9995});
    EXPECT_LT(face.bounding_box()->max.x, h - 0.1 * P + 0.002);
}

TEST(Thread, M8RodAndItsCutterDoNotIntersect) {
    const solid::Solid rod = build(thread(R"("diameter":8,"length":20)"));
    const solid::Solid cutter = build(thread(R"("diameter":8,"length":20,"internal":true)"));
    expect_closed_manifold(cutter);
    // The nut: a block with the threaded hole cut through it.
    const solid::Solid nut = solid::Solid::cube({14, 14, 20}, true) - cutter;
    expect_closed_manifold(nut);
    EXPECT_NEAR((nut ^ rod).volume(), 0, 1e-9);
    EXPECT_NEAR((rod - cutter).volume(), 0, 1e-9);
    // A rod grown to the cutter's size does clash with the nut.
    const solid::Solid fat = build(thread(R"("diameter":8.6,"pitch":1.25,"length":20)"));
    EXPECT_GT((nut ^ fat).volume(), 1);
    // The cutter reaches 0.5 mm past each face and is e + 0.1·P wide there.
    const auto box = *cutter.bounding_box();
    EXPECT_DOUBLE_EQ(box.min.z, -10.5);
    EXPECT_DOUBLE_EQ(box.max.z, 10.5);
    const solid::Solid at_face =
        cutter ^ solid::Solid::cube({20, 20, 0.001}, true).translate({0, 0, 10});
    EXPECT_NEAR(at_face.bounding_box()->max.x, 4.15 + 0.125, 0.002);
}

// The same holds for the trapezoid profile, several starts and a finer clearance.
TEST(Thread, RodsFitTheirCuttersWhateverTheProfile) {
    for (const std::string keys : {R"("profile":"trapezoid","diameter":16,"length":24)",
                                   R"("diameter":10,"pitch":1.5,"starts":2,"length":15)",
                                   R"("diameter":6,"length":10,"clearance":0.1)"}) {
        const solid::Solid rod = build(thread(keys));
        const solid::Solid cutter = build(thread(keys + R"(,"internal":true)"));
        expect_closed_manifold(rod);
        expect_closed_manifold(cutter);
        const solid::Solid nut = solid::Solid::cube({30, 30, 8}, true) - cutter;
        EXPECT_NEAR((nut ^ rod).volume(), 0, 1e-9) << keys;
        EXPECT_GT(nut.volume(), 0) << keys;
    }
}

TEST(Thread, ThreeStartsAdvanceThreeMillimetresPerTurn) {
    auto read = read_thread_params(parse(thread(R"("diameter":10,"pitch":1,"length":12,"starts":3,"segments":48)")));
    ASSERT_TRUE(read);
    auto three = thread_solid(*read);
    ASSERT_TRUE(three);
    expect_closed_manifold(*three);
    // Turned by a third of a turn (16 of its 48 steps) and shifted by one pitch, the body
    // maps onto itself.
    const solid::Solid turned = three->rotate(0, 0, 120).translate({0, 0, 1});
    const solid::Solid middle = solid::Solid::cube({20, 20, 6}, true);
    EXPECT_NEAR(((*three ^ middle) - turned).volume(), 0, 1e-6);
    // One start does not: its lead is a single pitch.
    read->starts = 1;
    auto one = thread_solid(*read);
    ASSERT_TRUE(one);
    EXPECT_GT(((*one ^ middle) - one->rotate(0, 0, 120).translate({0, 0, 1})).volume(), 1);
}

TEST(Thread, SameMeshAtOneAndEightThreads) {
    expect_same_at_1_and_8_threads(thread(R"("diameter":8,"length":30,"internal":true)"));
    expect_same_at_1_and_8_threads(thread(R"("profile":"trapezoid","diameter":12,"length":30,"starts":2)"));
}

}  // namespace
}  // namespace tl::kernel::tests
