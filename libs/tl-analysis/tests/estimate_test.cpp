// Layer records and the print estimate: filament sequencing, purge, the prime tower, slowing,
// the coarsened plan's scale, and hand-worked layer times.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tl-analysis/estimate.hpp"

namespace tl::analysis {
namespace {

// Each call hands back its own copy of the defaults, so a test can change settings without
// touching another. The literal numbers further down assume these defaults.
PrintSettings plain() {
    auto s = PrintSettings::defaults();
    return s;
}

// A record that prints something on the filaments of `set`.
LayerRecord on(std::uint32_t set, double time = 10) {
    // Bit f of `set` stands for filament f. The default 10 s is longer than the 4 s minimum layer
    // time, so these layers are never slowed and their times add up exactly.
    return LayerRecord{time, 1000, 1, set};
}

struct SequenceRow {
    std::string name;
    std::vector<std::uint32_t> sets;  // per layer
    // Indexed as flush[from][to].
    std::vector<std::vector<double>> flush;
    // Per change: layer, from, to.
    std::vector<std::array<std::uint32_t, 3>> changes;
    // Counts layers with at least one change, so it is lower than changes.size() when one layer
    // holds several.
    std::uint32_t change_layers;
};
// gtest finds this by argument-dependent lookup and prints the name in failures instead of the raw
// bytes.
void PrintTo(const SequenceRow& row, std::ostream* os) {
    *os << row.name;
}

class Sequencing : public ::testing::TestWithParam<SequenceRow> {};

// The changes are recovered from the purge: every change adds prime + flush to its target and
// one change time, so a table of distinct flush volumes identifies them.
TEST_P(Sequencing, ChangesFollowTheNextLayersNeeds) {
    const auto& row = GetParam();
    auto s = plain();
    s.flushVolumes = row.flush;
    // Without the tower, purge holds only prime and flush and the change time only the changes,
    // which the sums below rely on.
    s.towerLayerVolume = 0;
    s.towerLayerTime = 0;
    std::vector<LayerRecord> records;
    for (auto set : row.sets) records.push_back(on(set));
    const auto e = print_estimate(s, LayerPlan{}, records, 4);
    EXPECT_EQ(e.color_changes, row.changes.size());
    EXPECT_EQ(e.color_change_layers, row.change_layers);
    std::vector<double> purge(4, 0.0);
    double time = 0;
    for (const auto& [layer, from, to] : row.changes) {
        const double v = purge_volume(s, from, to);
        purge[to] += s.primeVolume + v;
        // Only the flush volume costs time here; the prime volume counts as purge but adds no
        // seconds.
        time += v / s.flushSpeed + s.colorChangeTime;
    }
    EXPECT_EQ(e.purge, purge);
    EXPECT_DOUBLE_EQ(e.color_change_time, time);
}

// Each entry off the diagonal is 100 + 10 * from + to, so 1 to 2 costs 112 and 2 to 1 costs 121. A
// change in the wrong direction therefore shows up in the sums.
const std::vector<std::vector<double>> distinct{
    {0, 101, 102, 103}, {110, 0, 112, 113}, {120, 121, 0, 123}, {130, 131, 132, 0}};

// In the tie row, layer 1 needs filaments 1, 2 and 3 after filament 0. All three cost 50 from 0,
// so 1 wins by number; from 1, filament 2 costs 60 against 70, and 3 is left for last.
INSTANTIATE_TEST_SUITE_P(
    Estimate, Sequencing,
    ::testing::Values(
        SequenceRow{"one filament has no changes", {1, 1, 1}, distinct, {}, 0},
        SequenceRow{"first layer starts with the filament the next layer does not need",
                    {0b101, 0b100, 0b100}, distinct, {{0, 0, 2}}, 1},
        SequenceRow{"a layer that holds the current filament starts with it",
                    {0b001, 0b011, 0b010}, distinct, {{1, 0, 1}}, 1},
        SequenceRow{"the first layer records no change", {0b010, 0b001}, distinct, {{1, 1, 0}}, 1},
        SequenceRow{"cheapest flush next, the lower number on a tie",
                    {0b0001, 0b1110},
                    {{0, 50, 50, 50}, {0, 0, 60, 70}, {0, 10, 0, 90}, {0, 0, 0, 0}},
                    {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}}, 1},
        SequenceRow{"empty layers are skipped when looking ahead",
                    {0b01, 0, 0b10}, distinct, {{2, 0, 1}}, 1},
        SequenceRow{"three filaments on one layer make two changes there",
                    {0b111}, distinct, {{0, 0, 1}, {0, 1, 2}}, 1}),
    [](const auto& info) {
        std::string n;
        // Test names may hold only letters, digits and underscores, and must still differ after
        // the replacement. The cast matters because std::isalnum is undefined for negative char
        // values.
        for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(PurgeVolume, ShortMatricesFallBackToTheSingleVolumeAndTheMultiplierAppliesToBoth) {
    auto s = plain();
    s.flushVolumes = {{0, 150}, {}};
    s.flushVolume = 280;
    s.flushMultiplier = 2;
    // The matrix has an entry for 0 to 1, so 150 * 2; the other three pairs have none and take 280
    // * 2.
    EXPECT_EQ(purge_volume(s, 0, 1), 300);
    EXPECT_EQ(purge_volume(s, 0, 2), 560);  // row too short
    EXPECT_EQ(purge_volume(s, 1, 0), 560);  // empty row
    EXPECT_EQ(purge_volume(s, 5, 0), 560);  // no such row
}

TEST(NextFilament, CandidatesAreThoseTheNextLayerDoesNotNeedElseAll) {
    const auto s = plain();
    // The layer holds filaments 1 and 2 and the next one needs 1, so 2 is printed first and 1 can
    // carry over. When the next layer needs both, nothing is left to prefer and both are
    // candidates again.
    EXPECT_EQ(next_filament(s, 0, 0, 0b0110, 0b0010), 2u);
    EXPECT_EQ(next_filament(s, 0, 0, 0b0110, 0b0110), 1u);
    EXPECT_EQ(next_filament(s, 0, 0, 0b0110, 0), 1u);
}

TEST(PrintEstimate, SingleFilamentHasNoTowerAndSlowsFastLayers) {
    auto s = plain();
    // 1000 mm at the 20 mm/s minimum would take 50 s, so the 4 s minimum layer time holds.
    std::vector<LayerRecord> records{{1.5, 1000, 2, 1}, {9, 1000, 2, 1}, {0, 0, 0, 0}};
    const auto e = print_estimate(s, LayerPlan{}, records, 2);
    EXPECT_EQ(e.purge, (std::vector<double>{0, 0}));
    EXPECT_EQ(e.color_change_time, 0);
    EXPECT_EQ(e.color_changes, 0u);
    // 20 s is the start time. The minimum applies to the printing time without the overhead: 1.5 s
    // is raised to 4 s and then gets its 2 s, while 9 s stays. The empty record adds nothing.
    EXPECT_DOUBLE_EQ(e.print_time, 20 + (2 + 4) + (2 + 9));
    // A short path is never slowed below the minimum speed.
    records = {{0.5, 40, 0, 1}};
    // 40 mm at 20 mm/s takes 2 s, so the layer stops at 2 s although the minimum layer time is 4
    // s.
    EXPECT_DOUBLE_EQ(print_estimate(s, LayerPlan{}, records, 1).print_time, 20 + 2);
}

TEST(PrintEstimate, TowerRunsUpToTheLastChangeLayerAndScales) {
    auto s = plain();
    // With no matrix, every pair uses the single flush volume of 100.
    s.flushVolumes = {};
    s.flushVolume = 100;
    std::vector<LayerRecord> records{on(0b01), {0, 0, 0, 0}, on(0b10), on(0b10), on(0b10)};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const LayerPlan plan{0.2, 0.2 * scale, scale};
        const auto e = print_estimate(s, plan, records, 2);
        ASSERT_EQ(e.color_changes, 1u);
        // Tower layers 0..2 (the change is on layer 2); layer 0 and 1 on filament 0, layer 2 on 1.
        EXPECT_DOUBLE_EQ(e.purge[0], 2 * s.towerLayerVolume * scale);
        // Scale multiplies what recurs on each layer, such as the tower, but not the prime and
        // flush of a single change.
        EXPECT_DOUBLE_EQ(e.purge[1], s.primeVolume + 100 + s.towerLayerVolume * scale);
        const double changes = 100 / s.flushSpeed + s.colorChangeTime;
        EXPECT_DOUBLE_EQ(e.color_change_time, changes + 3 * s.towerLayerTime * scale);
        // The empty layer 1 counts its tower only in the change time.
        const double towered = (1 + 10 + s.towerLayerTime) * scale;
        const double plain_layer = (1 + 10) * scale;
        // Layers 0 and 2 print with a tower, 3 and 4 without. Tower time is in both this figure
        // and color_change_time, so the two must not be added together.
        EXPECT_DOUBLE_EQ(e.print_time, s.startTime + changes + 2 * towered + 2 * plain_layer);
    }
}

// Both layers are identical, so a test can pick index 0 for first-layer rules or 1 for ordinary
// ones. The walls always take 4 + 3 s.
LayerAreas one_layer(double area, double perimeter, double solid, double top, double bridge) {
    LayerAreas a;
    a.area = {area, area};
    a.perimeter = {perimeter, perimeter};
    a.islands = {1, 1};
    a.outer_wall_time = {4, 4};
    a.inner_wall_time = {3, 3};
    a.solid_area = {solid, solid};
    a.top_area = {top, top};
    a.bridge_area = {bridge, bridge};
    return a;
}

double line(double l, double v, double a) {
    return v * v / a <= l ? l / v + v / a : 2 * std::sqrt(l / a);
}

TEST(LayerRecord, HandWorkedSecondLayerOfASquare) {
    const auto s = plain();
    // 10 mm square: 100 mm², 40 mm around; two walls of 0.42 take 33.6 mm².
    const auto areas = one_layer(100, 40, 30, 10, 5);
    const LayerPlan plan{0.2, 0.2, 1};
    const auto r = layer_record(s, areas, 1, plan, 1);
    const double w = 0.42, wall = 40 * 2 * w, rest = 100 - wall;
    const double solid = 30, top = 10, bridge = 5;
    // The flow limit as a speed: 21 / (0.2 * 0.42) = 250 mm/s, which holds the sparse infill's 270
    // down.
    const double vcap = 21 / (0.2 * w);
    const double lmax = std::max(3 * 100 / 40.0, 2.0);
    auto l = [&](double x) { return std::max(std::min(std::sqrt(x), lmax), 2.0); };
    // Top and bridge are parts of the solid area, leaving x1 = 15; the sparse part is 15 % of 66.4
    // - 30, so 5.46.
    const double x1 = solid - top - bridge, x3 = (rest - solid) * 0.15;
    // Each fill is its path length divided into lines of length l, each timed from rest to rest;
    // the bridge is timed at constant speed. Sparse lines take their length from the full 36.4
    // mm², not the thinned 5.46.
    const double expect = (bridge / w) / std::min(50.0, vcap) + (3 + 4) +
                          (x1 / w) / l(x1) * line(l(x1), std::min(250.0, vcap), 10000) +
                          (top / w) / l(top) * line(l(top), std::min(200.0, vcap), 2000) +
                          (x3 / w) / l(rest - solid) * line(l(rest - solid), std::min(270.0, vcap), 10000);
    EXPECT_DOUBLE_EQ(r.time, expect);
    EXPECT_DOUBLE_EQ(r.path_length, (wall + solid + x3) / w);
    EXPECT_DOUBLE_EQ(r.overhead, 10 * 7.5 / 500 + 0.3 + 0.4);
}

TEST(LayerRecord, FirstLayerIsAllSolidUnlessCoarsened) {
    const auto s = plain();
    const auto areas = one_layer(100, 40, 0, 0, 50);
    const auto first = layer_record(s, areas, 0, LayerPlan{0.2, 0.2, 1}, 1);
    const double w = 0.42, rest = 100 - 40 * 2 * w;
    const double vcap = 21 / (0.2 * w);
    const double l = std::min(std::sqrt(rest), 7.5);
    // The 50 mm² of bridge passed in is ignored: all 66.4 mm² inside the walls print as solid. Its
    // square root, 8.15, is capped at the 7.5 mm line limit.
    EXPECT_DOUBLE_EQ(first.time, 7 + (rest / w) / l * line(l, std::min(105.0, vcap), 500));
    EXPECT_DOUBLE_EQ(first.path_length, (100) / w);
    // Coarsened, layer 0 splits like any other (here: nothing solid, bridges none).
    const auto coarse = layer_record(s, areas, 0, LayerPlan{0.4, 0.4, 2}, 1);
    EXPECT_LT(coarse.path_length, first.path_length);
}

TEST(LayerRecord, AreaWithoutPerimeterUsesTheSquareRootLine) {
    const auto s = plain();
    const auto areas = one_layer(64, 0, 0, 0, 0);
    const auto r = layer_record(s, areas, 1, LayerPlan{}, 1);
    const double w = 0.42, x3 = 64 * 0.15;
    const double vcap = 21 / (0.2 * w);
    // The line limit divides by the perimeter, so with none the length is plainly sqrt(64) = 8 mm.
    // The 7 s of wall time in the areas is not counted either.
    EXPECT_DOUBLE_EQ(r.time, (x3 / w) / 8 * line(8, std::min(270.0, vcap), 10000));
}

TEST(LayerRecord, NothingOnTheLayerCostsNothing) {
    const auto s = plain();
    // The areas still carry 7 s of wall time and an island, so the zeros below show that an empty
    // layer ignores them.
    const auto r = layer_record(s, one_layer(0, 0, 0, 0, 0), 1, LayerPlan{}, 0);
    EXPECT_EQ(r.time, 0);
    EXPECT_EQ(r.path_length, 0);
    EXPECT_EQ(r.overhead, 0);
}

}  // namespace
}  // namespace tl::analysis
