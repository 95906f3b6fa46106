// Plate 1: the object-too-large check, the usable area and exclusions, the tower's size, brim
// and position, the rows of objects and where the block goes.
#include "tl-formats/bambu/plate.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tl::formats::bambu {
namespace {

// The name and the default sizes appear word for word in the expected error messages, so changing
// them here breaks those tests.
PrinterPreset printer_of(double w = 256, double d = 256, double h = 250, std::size_t extruders = 1) {
    PrinterPreset p;
    p.name = "Bambu Lab X1 Carbon 0.4 nozzle";
    p.bed_size = {w, d};
    p.printable_height = h;
    p.extruders = extruders;
    return p;
}

PresetMap preset(std::string json) {
    auto value = tl::json::parse(json);
    // Throws on a typo in a test's JSON, so that it is not mistaken for a preset without settings.
    if (!value) throw std::runtime_error(value.error().with_position());
    return PresetMap::from_object(value->as_object());
}

// A box per object: its lower corner and its size.
tl::model::ModelDoc boxes(std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> list) {
    tl::model::ModelDoc model;
    model.palette.push_back(tl::model::Filament::main());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto [lo, size] = list[i];
        model.objects.push_back({"Box " + std::to_string(i + 1)});
        tl::model::ModelRegion region;
        region.object = static_cast<std::uint16_t>(i);
        // Each bit of the corner number picks the upper side on one axis: 1 for x, 2 for y, 4 for
        // z. Corner 5 is therefore upper x, lower y, upper z.
        for (int corner = 0; corner < 8; ++corner)
            region.mesh.vertices.push_back({lo[0] + (corner & 1 ? size[0] : 0),
                                            lo[1] + (corner & 2 ? size[1] : 0),
                                            lo[2] + (corner & 4 ? size[2] : 0)});
        // One triangle is enough, but it lies in the bottom face. The size checks below hold only
        // because an object's bounds come from all its vertices.
        region.mesh.triangles = {{0, 1, 2}};
        model.regions.push_back(std::move(region));
    }
    return model;
}

std::expected<PlateLayout, std::string> plan(const tl::model::ModelDoc& model, const PrinterPreset& printer,
                                             const PresetMap& printer_preset = {},
                                             const PresetMap& process = {}, std::size_t used = 1) {
    // The groups are kept in a local so that they outlive the call that uses them.
    auto groups = plate_groups(model);
    return plan_plate(model, groups, printer, printer_preset, process, {}, used);
}

TEST(PlatePlan, RefusesTheFirstObjectTooLarge) {
    // Both the second and the third box are too large; the message must name the earlier one.
    auto model = boxes({{{0, 0, 0}, {10, 10, 10}}, {{0, 0, 0}, {300, 20, 10}}, {{0, 0, 0}, {400, 1, 1}}});
    model.objects[1].name = "Long";
    EXPECT_EQ(plan(model, printer_of()).error(),
              "“Long” is 300 × 20 × 10 mm, larger than the Bambu Lab X1 Carbon 0.4 nozzle can print "
              "(256 × 256 × 250 mm).");
    // A box of exactly the printable size still fits, while half a millimetre more in height does
    // not.
    EXPECT_TRUE(plan(boxes({{{0, 0, 0}, {256, 256, 250}}}), printer_of()));
    EXPECT_FALSE(plan(boxes({{{0, 0, 0}, {10, 10, 250.5f}}}), printer_of()));
}

TEST(PlatePlan, ThreeCubesInTwoRowsCentred) {
    // The boxes start at different corners to show that a placement is an offset, the place on the
    // plate minus the box's lower corner. The first gives 23 + 50 = 73 and z = 5; the third gives
    // 23 - 7 = 16, 133 - 8 = 125 and z = -9.
    auto model = boxes({{{-50, -50, -5}, {100, 100, 100}}, {{0, 0, 0}, {100, 100, 100}}, {{7, 8, 9}, {100, 100, 100}}});
    auto layout = plan(model, printer_of());
    ASSERT_TRUE(layout) << layout.error();
    // The block is 210 × 210: origin (23, 23); places (0, 0), (110, 0), (0, 110).
    using P = std::array<float, 3>;
    EXPECT_THAT(layout->placements, ::testing::ElementsAre(P{73, 73, 5}, P{133, 23, 0}, P{16, 125, -9}));
}

TEST(PlatePlan, ABedTooSmallForTheRows) {
    // Each box fits alone, but side by side or one behind the other they need more than 400 mm, so
    // this is a different error from the single object that is too large.
    auto model = boxes({{{0, 0, 0}, {200, 200, 10}}, {{0, 0, 0}, {200, 200, 10}}});
    EXPECT_EQ(plan(model, printer_of()).error(),
              "The model's objects don't fit together on one Bambu Lab X1 Carbon 0.4 nozzle plate.");
}

TEST(PlatePlan, TheBlockMovesToTheNearestFreeGridPoint) {
    auto model = boxes({{{0, 0, 0}, {50, 50, 10}}});
    // Four points make one rectangle, here 0 to 130 on both axes. The centred block would span 103
    // to 153 and overlap it.
    auto printer_preset = preset(R"({"bed_exclude_area":["0x0","130x0","130x130","0x130"]})");
    auto layout = plan(model, printer_of(), printer_preset);
    ASSERT_TRUE(layout) << layout.error();
    // Centre (103, 103); the exclusion grown by 10 ends at 140. (102, 140) is the first of the
    // equally near points in grid order.
    EXPECT_THAT(layout->placements, ::testing::ElementsAre(std::array<float, 3>{102, 140, 0}));
}

TEST(PlatePlan, TheTowerIsAnObstacleWithTwoColoursUnlessItIsOff) {
    auto model = boxes({{{0, 0, 0}, {100, 200, 10}}});
    auto process = preset(R"({"prime_tower_rib_wall":"0"})");
    auto with_tower = plan(model, printer_of(), {}, process, 2);
    auto without = plan(model, printer_of(), {}, preset(R"({"prime_tower_rib_wall":"0","enable_prime_tower":"0"})"), 2);
    ASSERT_TRUE(with_tower && without);
    // With the tower off the block is simply centred: (256 - 100) / 2 = 78 and (256 - 200) / 2 =
    // 28.
    EXPECT_THAT(without->placements, ::testing::ElementsAre(std::array<float, 3>{78, 28, 0}));
    // The tower (grown by its brim and 10) reaches down to y ≈ 218.4: the block steps down 10.
    EXPECT_THAT(with_tower->placements, ::testing::ElementsAre(std::array<float, 3>{78, 18, 0}));
    // The tower's position is worked out even when the tower is off, and the block gives way to
    // the tower, not the other way round.
    EXPECT_EQ(with_tower->tower_position, without->tower_position);
}

// ---- the tower --------------------------------------------------------------------------------

struct TowerCase {
    std::string name;
    std::string process;
    // One preset per filament as JSON text; an empty list leaves the defaults in force.
    std::vector<std::string> filaments;
    std::size_t used;
    double height;
    std::size_t extruders;
    TowerSize expected;
    friend void PrintTo(const TowerCase& c, std::ostream* os) { *os << c.name; }
};

class Tower : public ::testing::TestWithParam<TowerCase> {};

TEST_P(Tower, SizeAndBrim) {
    const auto& c = GetParam();
    std::vector<std::shared_ptr<const PresetMap>> filaments;
    for (const auto& f : c.filaments) filaments.push_back(std::make_shared<PresetMap>(preset(f)));
    auto got = tower_size(printer_of(256, 256, 250, c.extruders), preset(c.process), filaments, c.used, c.height);
    // Some expected sizes are rounded to two decimals, such as 28.93 for 202.5 / 7, hence the
    // tolerance. The brim is compared as an exact value.
    EXPECT_NEAR(got.width, c.expected.width, 0.005);
    EXPECT_NEAR(got.depth, c.expected.depth, 0.005);
    EXPECT_DOUBLE_EQ(got.brim, c.expected.brim);
}

const double pi = 3.14159265358979323846;
// The volume is 45 per colour change by default, so four colours give V = 3 · 45 = 135 and a depth
// of 1.5 · 135 / (0.2 · 35) = 28.93. The depth may not fall below a least value that grows with
// the height. At 150 mm that is 20 + 50 / 150 · 20 = 26.7, which beats 9.6 from the volume. At 50
// mm it is only 12.1, so the 25.7 from the volume of 120 stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tower,
    ::testing::Values(
        TowerCase{"rib wall off: V = 135, Dt = 28.93",
                  R"({"layer_height":"0.2","prime_tower_infill_gap":"150%","prime_tower_rib_wall":"false","prime_tower_width":"35"})",
                  {}, 4, 10, 1, {35, 28.93, 3}},
        TowerCase{"rib wall on: W = Dt = 37.48",
                  R"({"layer_height":"0.2","prime_tower_infill_gap":"150%"})", {}, 4, 50, 1, {37.48, 37.48, 3}},
        TowerCase{"the least size for a tall object", R"({"prime_tower_rib_wall":"0"})", {}, 2, 300, 1,
                  {35, 50, 3}},
        TowerCase{"the largest prime volume of all filaments, and an automatic brim of 4",
                  R"({"prime_tower_rib_wall":"0","prime_tower_brim_width":"-1"})",
                  {R"({"filament_prime_volume":["30","60"]})", R"({"filament_prime_volume":"20"})"}, 3, 50, 1,
                  {35, std::max(1.5 * 120 / (0.2 * 35), 5 + 45.0 / 95 * 15), 4}},
        TowerCase{"an automatic brim of 8 above 100 mm",
                  R"({"prime_tower_rib_wall":"0","prime_tower_brim_width":"-1"})", {}, 2, 150, 1,
                  {35, std::max(1.5 * 45 / (0.2 * 35), 20 + 50.0 / 150 * 20), 8}},
        TowerCase{"two nozzles add the change length",
                  R"({"prime_tower_rib_wall":"0"})", {R"({"filament_change_length":"5","filament_diameter":"2"})"},
                  2, 1, 2, {35, 1.5 * (45 * 2 + 1 * pi * 4 / 4 * 10) / (0.2 * 35), 3}}));

TEST(TowerPosition, StartsAtTheDefaultFractionsClamped) {
    auto process = preset(R"({"prime_tower_rib_wall":"false"})");
    auto size = tower_size(printer_of(), process, {}, 4, 10);
    PlateRect bed{{0, 0}, {256, 256}};
    auto p = tower_position(printer_of(), {}, bed, {}, size);
    EXPECT_DOUBLE_EQ(p[0], 256 * 0.644);  // 164.864
    EXPECT_DOUBLE_EQ(p[1], 256 - size.depth - 15);  // 250.112 pulled back
    // The position is given as fractions of the bed, with spaces allowed. 0.1 · 256 = 25.6 is
    // kept, while the negative y is pulled up to the margin of 15.
    auto given = tower_position(printer_of(), preset(R"({"default_wipe_tower_pos":" 0.1 x -3 "})"), bed, {}, size);
    EXPECT_DOUBLE_EQ(given[0], 25.6);
    EXPECT_DOUBLE_EQ(given[1], 15);
}

TEST(TowerPosition, MovesOffAnExcludedCornerToTheNearestValidSide) {
    auto size = tower_size(printer_of(), preset(R"({"prime_tower_rib_wall":"false"})"), {}, 4, 10);
    PlateRect bed{{0, 0}, {256, 256}};
    // Covers the back right of the bed, where the tower starts at about (164.9, 212.1).
    std::vector<PlateRect> corner{{{150, 200}, {256, 256}}};
    auto p = tower_position(printer_of(), {}, bed, corner, size);
    // Right and behind are out of range; in front (47 away) is nearer than left (about 56).
    EXPECT_DOUBLE_EQ(p[0], 256 * 0.644);
    // The move in front ends at 200 - 28.93 - 6 = 165.07, and x stays as it was. To the left, x
    // would be 150 - 35 - 6 = 109.
    EXPECT_DOUBLE_EQ(p[1], 200 - size.depth - 6);
    // With the whole bed excluded no side is valid, and the tower keeps its starting position, not
    // an error.
    std::vector<PlateRect> everything{{{-1, -1}, {300, 300}}};
    auto stays = tower_position(printer_of(), {}, bed, everything, size);
    EXPECT_DOUBLE_EQ(stays[0], 256 * 0.644);
    EXPECT_DOUBLE_EQ(stays[1], 256 - size.depth - 15);
}

// ---- areas ------------------------------------------------------------------------------------

TEST(PlateAreas, PrintableAreasNarrowTheBedUnlessNothingIsLeft) {
    // The result is the overlap of all the areas: x from 25 to 200, the part both share. Points
    // that do not read are skipped, and spaces around the numbers do no harm.
    auto overlap = usable_area(printer_of(), preset(R"({"extruder_printable_area":["0x0,200x0,200x256,0x256","25x 0, 256x0,256x256, x, 1x2x3"]})"));
    // "1x2x3" splits at its first "x" and "2x3" does not read.
    EXPECT_EQ(overlap.lo, (std::array<double, 2>{25, 0}));
    EXPECT_EQ(overlap.hi, (std::array<double, 2>{200, 256}));
    // These areas do not overlap, so the whole bed is used in place of an empty one.
    auto apart = usable_area(printer_of(), preset(R"({"extruder_printable_area":["0x0,100x100","150x150,200x200"]})"));
    EXPECT_EQ(apart.lo, (std::array<double, 2>{0, 0}));
    EXPECT_EQ(apart.hi, (std::array<double, 2>{256, 256}));
}

TEST(PlateAreas, ExclusionsComeInGroupsOfFour) {
    auto rects = exclusion_rects(preset(
        R"({"bed_exclude_area":["0x0","18x0","18x28","0x28","bad","bad","bad","bad","100x100","90 x 120"]})"));
    // The group of four unreadable points gives no rectangle, while the last group still gives one
    // from just two points.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].hi, (std::array<double, 2>{18, 28}));
    // A rectangle spans the least and greatest coordinates of its points, whatever their order:
    // (100, 100) and (90, 120) give the lower corner (90, 100).
    EXPECT_EQ(rects[1].lo, (std::array<double, 2>{90, 100}));
    EXPECT_EQ(rects[1].hi, (std::array<double, 2>{100, 120}));
}

TEST(PlateAreas, SettingNumbersDropPercentSignsAndRefuseNonFiniteValues) {
    // Covers the forms a setting can take: text with spaces and percent signs, a list whose first
    // element counts, and a plain number. Values that do not read and keys that are absent both
    // give no value.
    auto p = preset(R"({"a":" 150%% ","b":"inf","c":["2.5"],"d":"x","e":7})");
    EXPECT_EQ(setting_number(p, "a"), 150.0);
    EXPECT_EQ(setting_number(p, "b"), std::nullopt);
    EXPECT_EQ(setting_number(p, "c"), 2.5);
    EXPECT_EQ(setting_number(p, "d"), std::nullopt);
    EXPECT_EQ(setting_number(p, "e"), 7.0);
    EXPECT_EQ(setting_number(p, "f"), std::nullopt);
}

TEST(UsedFilaments, CountSlotsWithMixesAsTheirComponents) {
    ProjectFilaments filaments;
    filaments.filaments.resize(4);
    // The fourth slot is a mix of slots 1 and 2 in equal parts. Slots count from 1, while the
    // filament and paint values below are colour indexes from 0.
    filaments.filaments[3].mix = ProjectMix{{1, 2}, {50, 50}, std::nullopt};
    filaments.slot_of_color = {1, 2, 3, 4};
    std::vector<tl::model::ModelRegion> regions(2);
    regions[0].filament = 3;  // the mix: slots 1 and 2
    regions[1].filament = 0;
    // 0xFFFF is no colour index and must add no slot. Index 0 is slot 1 and index 3 is the mix, so
    // only slots 1 and 2 are in use.
    regions[1].paint = std::vector<std::uint16_t>{0xFFFF, 0, 3};
    EXPECT_EQ(used_filament_count(regions, filaments), 2u);
    // Index 2 is slot 3, a filament not seen so far. The mix's own slot 4 still does not count.
    regions[1].paint->push_back(2);
    EXPECT_EQ(used_filament_count(regions, filaments), 3u);
}

}  // namespace
}  // namespace tl::formats::bambu
