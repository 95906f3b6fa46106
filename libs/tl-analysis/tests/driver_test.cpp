// The analysis driver on small meshes with known answers: classification, the layer plan,
// densities, features, floating parts, colours, totals and cancellation.
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shapes.hpp"
#include "tl-analysis/analysis.hpp"

namespace tl::analysis {
namespace {

using testing::box;
using testing::document;
using testing::join;

const PrintSettings defaults = PrintSettings::defaults();

// A triangle facing along `normal` whose highest corner is at `high`.
MeshTriangle facing(double nz, double high, double area = 1) {
    MeshTriangle t;
    t.normal = {std::sqrt(std::max(0.0, 1 - nz * nz)), 0, nz};
    t.area = area;
    const auto z = static_cast<float>(high);
    t.corners = {Corner{0, 0, z}, Corner{1, 0, z}, Corner{0, 1, z}};
    return t;
}

struct ClassRow {
    std::string name;
    MeshTriangle triangle;
    bool contact;
    TriangleClass want;
};
void PrintTo(const ClassRow& row, std::ostream* os) {
    *os << row.name;
}
class Classification : public ::testing::TestWithParam<ClassRow> {};

TEST_P(Classification, OverhangByteAndBedContact) {
    const auto& row = GetParam();
    const double sin45 = std::sin(45 * (std::numbers::pi / 180));
    const auto got = classify_triangle(row.triangle, row.contact, 0.05, sin45, 45);
    EXPECT_EQ(got.overhang, row.want.overhang);
    EXPECT_EQ(got.bed_contact, row.want.bed_contact);
}

const double sin45 = std::sin(45 * (std::numbers::pi / 180));
INSTANTIATE_TEST_SUITE_P(
    Driver, Classification,
    ::testing::Values(
        ClassRow{"at the overhang angle", facing(-sin45, 5), false, {0, 0}},
        ClassRow{"a little past it", facing(-std::nextafter(sin45, 1.0) - 1e-9, 5), false, {1, 0}},
        ClassRow{"straight down", facing(-1, 5), false, {255, 0}},
        ClassRow{"67.5 degrees", facing(-std::sin(67.5 * std::numbers::pi / 180), 5), false, {128, 0}},
        ClassRow{"0.04 above the bottom rests on the bed", facing(-1, 0.04), false, {0, 1}},
        ClassRow{"0.06 above the bottom is an overhang", facing(-1, 0.06), false, {255, 0}},
        ClassRow{"a contact face", facing(-1, 0.0), true, {0, 0}},
        ClassRow{"zero area", facing(-1, 0.0, 0), false, {0, 0}},
        ClassRow{"facing up", facing(1, 5), false, {0, 0}},
        ClassRow{"sideways", facing(0, 5), false, {0, 0}}),
    [](const auto& info) {
        std::string n;
        for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(LayerPlan, TallModelsAreCoarsenedButReportTheRequestedLayers) {
    auto doc = document({{box({0, 0, -15000}, {10, 10, 15000})}});
    const auto plan = layer_plan(doc, defaults);
    EXPECT_DOUBLE_EQ(plan.layer_height, 0.6);
    EXPECT_DOUBLE_EQ(plan.first_layer, 0.6);
    EXPECT_DOUBLE_EQ(plan.scale, 3);
    EXPECT_EQ(reported_layers(30000, defaults), 150000u);

    doc = document({{box({0, 0, 0}, {10, 10, 20})}, {box({20, 0, 5}, {30, 10, 65}), 1}});
    const auto normal = layer_plan(doc, defaults);
    EXPECT_EQ(normal.layer_height, 0.2);
    EXPECT_EQ(normal.first_layer, 0.2);
    EXPECT_EQ(normal.scale, 1);
    EXPECT_EQ(reported_layers(0.2, defaults), 1u);
    EXPECT_EQ(reported_layers(10, defaults), 50u);
}

TEST(MaterialDensity, TrimmedCaseBlindThenByTheLeadingLetters) {
    auto s = defaults;
    const double pla = s.densities.at("PLA");
    const double petg = s.densities.at("PETG");
    EXPECT_EQ(material_density(s, "petg "), petg);
    EXPECT_EQ(material_density(s, "PLA Silk"), pla);
    EXPECT_EQ(material_density(s, "pla+"), pla);
    EXPECT_EQ(material_density(s, "PLA-CF"), pla);
    EXPECT_EQ(material_density(s, "3D-PLA"), std::nullopt);
    EXPECT_EQ(material_density(s, "Nylon"), std::nullopt);
    model::Filament nylon{"n", "Nylon", "#FFFFFF", "Nylon"};
    EXPECT_EQ(filament_density(s, nylon), pla);  // defaultMaterial
    s.densities.clear();
    EXPECT_EQ(filament_density(s, nylon), 1.24);
    s = defaults;
    s.densities = {{" Wood ", 0.5}};
    s.defaultMaterial = "wood";
    EXPECT_EQ(filament_density(s, model::Filament::main()), 0.5);
}

std::expected<PrintAnalysis, std::string> run(const model::ModelDoc& doc,
                                              const PrintSettings& s = defaults) {
    return analyze(doc, s, {});
}

TEST(Analyze, TenMillimetreCube) {
    const auto a = run(document({{box({0, 0, 0}, {10, 10, 10})}}));
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->objects.size(), 1u);
    const Summary& o = a->objects[0];
    EXPECT_NEAR(o.volume, 1000, 1e-9);
    EXPECT_EQ(o.overhangArea, 0);
    EXPECT_EQ(o.bedContactArea, 100);
    EXPECT_EQ(o.thinWallArea, 0);
    ASSERT_TRUE(o.minThickness);
    EXPECT_NEAR(*o.minThickness, 10, 1e-5);
    EXPECT_EQ(o.bodies, 1u);
    EXPECT_EQ(o.floatingBodies, 0u);
    EXPECT_EQ(o.height, 10);
    EXPECT_EQ(o.layers, 50u);
    EXPECT_EQ(o.colorChanges, 0u);
    EXPECT_EQ(o.purgeGrams, 0);
    EXPECT_GT(o.printTime, defaults.startTime + 50 * defaults.minLayerTime);
    // Walls 400 mm² × 0.84, top 100 × 1.0, bottom 100 × 0.6, infill 15 % of the rest.
    ASSERT_EQ(o.filaments.size(), 1u);
    const double shells = 336 + 100 + 60;
    const double volume = shells + 0.15 * (1000 - shells);
    EXPECT_NEAR(o.filaments[0].volume, volume, 1e-9);
    EXPECT_NEAR(o.filaments[0].grams, volume * 1.24 / 1000, 1e-12);
    EXPECT_NEAR(o.filaments[0].meters, volume / (std::numbers::pi / 4 * 1.75 * 1.75) / 1000, 1e-12);
    EXPECT_EQ(a->warnings, std::vector<std::string>{});
    // The overlay: no overhang, 10 mm everywhere.
    ASSERT_EQ(a->overhang.size(), 1u);
    EXPECT_EQ(a->overhang[0], std::vector<std::uint8_t>(12, 0));
    for (float t : a->thickness[0]) EXPECT_NEAR(t, 10, 1e-5);
    // The total of one object is that object.
    EXPECT_EQ(a->total.volume, o.volume);
    EXPECT_EQ(a->total.printTime, o.printTime);
    EXPECT_EQ(a->total.layers, 50u);
}

TEST(Analyze, BoxWithHalfMillimetreWallsIsThin) {
    const auto shell = join(box({0, 0, 0}, {20, 20, 20}), box({0.5f, 0.5f, 0.5f}, {19.5f, 19.5f, 19.5f}, true));
    const auto a = run(document({{shell}}));
    ASSERT_TRUE(a) << a.error();
    const Summary& o = a->objects[0];
    EXPECT_NEAR(o.volume, 8000 - 19 * 19 * 19, 1e-6);
    ASSERT_TRUE(o.minThickness);
    EXPECT_NEAR(*o.minThickness, 0.5, 1e-5);
    EXPECT_NEAR(o.thinWallArea, 6 * 400 + 6 * 361, 1e-6);
    // The cavity's ceiling faces down high above the bed: an overhang.
    EXPECT_NEAR(o.overhangArea, 361, 1e-6);
    // The cavity's skin shares no corner with the outside, so it counts as a body of its own
    // whose lowest point is the cavity's floor, above the bed.
    EXPECT_EQ(o.bodies, 2u);
    EXPECT_EQ(o.floatingBodies, 1u);
    EXPECT_EQ(a->warnings,
              (std::vector<std::string>{
                  "3.6 cm² of overhangs steeper than 45° need supports.",
                  "Walls as thin as 0.5 mm may not print; 0.8 mm is the minimum for a 0.4 mm nozzle.",
                  "1 part doesn't touch the bed."}));
}

// Floating boxes whose undersides carry the given features, beside a cube on the bed.
model::ModelDoc floating_boxes(int count, float side) {
    auto mesh = box({0, 0, 0}, {10, 10, 10});
    for (int i = 0; i < count; ++i) {
        const float x = 20.0f + 10.0f * static_cast<float>(i);
        mesh = join(mesh, box({x, 0, 5}, {x + side, 5, 6}));
    }
    auto doc = document({{mesh}});
    doc.features = {"a/first", "a/second", "a/third"};
    for (int i = 0; i < count; ++i) {
        // Triangles 0 and 1 of a box are its underside.
        doc.regions[0].feature_refs[12 * (i + 1)] = static_cast<std::uint16_t>(i);
        doc.regions[0].feature_refs[12 * (i + 1) + 1] = static_cast<std::uint16_t>(i);
    }
    return doc;
}

TEST(Analyze, DominantOverhangFeatureNeedsHalfTheArea) {
    auto a = run(floating_boxes(2, 6));
    ASSERT_TRUE(a) << a.error();
    EXPECT_NEAR(a->objects[0].overhangArea, 60, 1e-9);
    EXPECT_EQ(a->objects[0].bodies, 3u);
    EXPECT_EQ(a->objects[0].floatingBodies, 2u);
    EXPECT_EQ(a->warnings, (std::vector<std::string>{
                               "60 mm² of overhangs steeper than 45° need supports, mostly under the second.",
                               "2 parts don't touch the bed."}));
    a = run(floating_boxes(3, 4));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->warnings.at(0), "60 mm² of overhangs steeper than 45° need supports.");
    // The undersides' overlay bytes are 255, the rest 0.
    EXPECT_EQ(a->overhang[0][12], 255);
    EXPECT_EQ(a->overhang[0][0], 0);
}

TEST(Analyze, CubeAboveACubeFloats) {
    const auto a = run(document({{join(box({0, 0, 0}, {10, 10, 10}), box({0, 0, 15}, {10, 10, 25}))}}));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->objects[0].bodies, 2u);
    EXPECT_EQ(a->objects[0].floatingBodies, 1u);
    EXPECT_EQ(a->objects[0].layers, 125u);
    EXPECT_NEAR(a->objects[0].overhangArea, 100, 1e-9);
    EXPECT_EQ(a->warnings, (std::vector<std::string>{
                               "1 cm² of overhangs steeper than 45° need supports.",
                               "1 part doesn't touch the bed."}));
}

TEST(Analyze, TwoColoursStackedChangeOnceWithATower) {
    const auto a = run(document({{box({0, 0, 0}, {10, 10, 10}), 0, 0}, {box({0, 0, 10}, {10, 10, 20}), 0, 1}}));
    ASSERT_TRUE(a) << a.error();
    const Summary& t = a->total;
    EXPECT_EQ(t.bodies, 1u);
    EXPECT_EQ(t.layers, 100u);
    EXPECT_EQ(t.colorChanges, 1u);
    EXPECT_EQ(t.colorChangeLayers, 1u);
    // Filament 0 on layers 0-49 carries the tower below the change; filament 1 is flushed and
    // primed on layer 50, with that layer's tower.
    ASSERT_EQ(t.filaments.size(), 2u);
    EXPECT_NEAR(t.filaments[0].purgeGrams, 50 * 20 * 1.24 / 1000, 1e-12);
    EXPECT_NEAR(t.filaments[1].purgeGrams, (45 + 280 + 20) * 1.24 / 1000, 1e-12);
    EXPECT_NEAR(t.purgeGrams, 1345 * 1.24 / 1000, 1e-12);
    EXPECT_NEAR(t.volume, 2000, 1e-9);
    EXPECT_EQ(a->warnings.back(),
              "The model changes color on 1 layer: about 1.7 g of purge and 4 min of color changes.");
}

// A 10 mm cube of filament 0 with some triangles painted: walls 336 mm³ (84 mm³ a side), top
// 100, bottom 60, infill 15 % of the other 504. Painted triangles print their shell in the
// painted filament, the infill stays the region's.
struct PaintedCubeRow {
    std::string name;
    std::vector<std::uint16_t> paint;  // per triangle of the cube; empty for none
    double first, second;              // filament volumes, mm³ (0: no row for it)
};
void PrintTo(const PaintedCubeRow& row, std::ostream* os) { *os << row.name; }

class PaintedCube : public ::testing::TestWithParam<PaintedCubeRow> {};

TEST_P(PaintedCube, PaintedShellsCountForThePaintedFilament) {
    const auto& row = GetParam();
    auto doc = document({{box({0, 0, 0}, {10, 10, 10})}});
    doc.palette.push_back({"f1", "Filament 1", "#FF0000", {}});
    if (!row.paint.empty()) doc.regions[0].paint = row.paint;
    const auto a = run(doc);
    ASSERT_TRUE(a) << a.error();
    double got[2] = {0, 0};
    for (const auto& f : a->total.filaments) got[f.filament == "f1" ? 1 : 0] += f.volume;
    EXPECT_NEAR(got[0], row.first, 1e-9);
    EXPECT_NEAR(got[1], row.second, 1e-9);
    EXPECT_NEAR(a->objects[0].filaments.back().volume, row.second > 0 ? row.second : row.first, 1e-9);
}

constexpr std::uint16_t no = 0xFFFF;
INSTANTIATE_TEST_SUITE_P(
    Rows, PaintedCube,
    ::testing::Values(
        PaintedCubeRow{"unpainted", {}, 496 + 0.15 * 504, 0},
        PaintedCubeRow{"top painted", {no, no, 1, 1, no, no, no, no, no, no, no, no}, 396 + 0.15 * 504, 100},
        PaintedCubeRow{"one wall painted", {no, no, no, no, 1, 1, no, no, no, no, no, no}, 412 + 0.15 * 504, 84},
        PaintedCubeRow{"all painted", std::vector<std::uint16_t>(12, 1), 0.15 * 504, 496},
        PaintedCubeRow{"painted its own filament", std::vector<std::uint16_t>(12, 0), 496 + 0.15 * 504, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(Analyze, ObjectsMergeByLayerAndPrefixTheirWarnings) {
    auto doc = document({{box({0, 0, 0}, {10, 10, 20})},
                         {join(box({20, 0, 0}, {30, 10, 60}), box({20, 0, 70}, {30, 10, 71})), 1}});
    doc.objects[0].name = "Short";
    doc.objects[1].name = "Tall";
    doc.objects.push_back({"Empty"});
    const auto a = run(doc);
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->objects.size(), 3u);
    EXPECT_EQ(a->objects[0].layers, 100u);
    EXPECT_EQ(a->objects[1].layers, 355u);
    EXPECT_EQ(a->total.layers, 355u);
    EXPECT_EQ(a->total.height, 71);
    EXPECT_EQ(a->total.bodies, 3u);
    EXPECT_EQ(a->total.floatingBodies, 1u);
    EXPECT_NEAR(a->total.volume, 2000 + 6000 + 100, 1e-9);
    EXPECT_EQ(a->warnings, (std::vector<std::string>{
                               "Tall: 1 cm² of overhangs steeper than 45° need supports.",
                               "Tall: 1 part doesn't touch the bed."}));
    // The object without triangles is all zero and adds nothing.
    const Summary& empty = a->objects[2];
    EXPECT_EQ(empty.volume, 0);
    EXPECT_EQ(empty.layers, 0u);
    EXPECT_EQ(empty.minThickness, std::nullopt);
    EXPECT_TRUE(empty.filaments.empty());
    EXPECT_EQ(empty.printTime, 0);
    // Both objects print their lower layers together under one start: the total costs less
    // than the two prints one after another.
    EXPECT_LT(a->total.printTime, a->objects[0].printTime + a->objects[1].printTime - 1);
}

TEST(Analyze, SettingsAreCheckedBeforeTheDocument) {
    auto s = defaults;
    s.overhangAngle = 90;
    model::ModelDoc broken;  // no geometry
    const auto settings_first = analyze(broken, s, {});
    ASSERT_FALSE(settings_first);
    EXPECT_EQ(settings_first.error(), s.check().error());
    const auto model_next = analyze(broken, defaults, {});
    ASSERT_FALSE(model_next);
    EXPECT_EQ(model_next.error(), broken.validate().error());
}

// Each object asks before it starts, before each chunk of the two ray passes, after the
// thickness pass, after the body count, before the layer bands, before every run of chunks of
// layers, before and after the layers' filaments, and before every 32768 records of each of the
// estimate's three walks; then once after the last object, and in the merged estimate's walks.
struct CancelRow {
    std::string name;
    model::ModelDoc doc;
    int asks;
};
void PrintTo(const CancelRow& row, std::ostream* os) {
    *os << row.name;
}
class CancelPoints : public ::testing::TestWithParam<CancelRow> {};

TEST_P(CancelPoints, EveryCancelPointStopsWithNothingPartial) {
    const auto& row = GetParam();
    int asked = 0;
    ASSERT_TRUE(analyze(row.doc, defaults, [&] { ++asked; return false; }));
    EXPECT_EQ(asked, row.asks);
    for (int stop_at = 1; stop_at <= asked; ++stop_at) {
        SCOPED_TRACE(stop_at);
        int n = 0;
        const auto a = analyze(row.doc, defaults, [&] { return ++n >= stop_at; });
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error(), "Analysis cancelled.");
        EXPECT_EQ(n, stop_at);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Analyze, CancelPoints,
    ::testing::Values(
        // 50 layers: two chunks of layers in one run, one record block per walk. Per object
        // 5 + 2 + 2 + 1 + 3, then 1 + 3: 30 questions.
        CancelRow{"two_cubes_as_two_objects",
                  document({{box({0, 0, 0}, {10, 10, 10})}, {box({20, 0, 0}, {30, 10, 10}), 1}}),
                  30},
        // 45000 layers: 1047 chunks of 43 layers in 8 runs of 131, two record blocks per walk;
        // the layer passes and the estimates ask 24 of the 30 questions.
        CancelRow{"a_column_nine_metres_tall", document({{box({0, 0, 0}, {10, 10, 9000})}}), 30}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tl::analysis
