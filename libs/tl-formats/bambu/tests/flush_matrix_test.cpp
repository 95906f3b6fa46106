// The flush volume matrix: the colour estimate, the extra volume, the extruder variants and the
// per-pair rules (tables by dataset, the dark-target factor, supports, material pairs, caps).
#include "tl-formats/bambu/flush_matrix.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "tl-base/json.hpp"

namespace tl::formats::bambu {
namespace {

// Turns a JSON literal into the PresetMap that the functions under test take. Text that does not
// parse or is no object throws, which GoogleTest reports as a failure of the running test, so a
// typo in test data cannot pass for an empty preset.
PresetMap preset(std::string_view json) {
    auto parsed = tl::json::parse(json);
    if (!parsed || !parsed->is_object()) throw std::runtime_error("bad test preset");
    return PresetMap::from_object(parsed->as_object());
}

constexpr Rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};

struct EstimateCase {
    std::string name;
    Rgb from, to;
    float expected;
    friend void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }
};

class Estimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(Estimate, MatchesTheColourRule) {
    EXPECT_NEAR(estimate_flush_volume(GetParam().from, GetParam().to), GetParam().expected, 0.01);
}

// The order of the two colours matters: black to white costs 560 and the way back 80. Equal
// colours give the floor of 60; the 0 of a filament against itself comes from the matrix, not from
// the estimate.
INSTANTIATE_TEST_SUITE_P(
    Cases, Estimate,
    ::testing::Values(EstimateCase{"black to white", black, white, 560},
                      EstimateCase{"white to black", white, black, 80},
                      EstimateCase{"red to blue", red, blue, 237.96f},
                      EstimateCase{"blue to red", blue, red, 393.92f},
                      EstimateCase{"a colour to itself is the floor", red, red, 60},
                      EstimateCase{"red to white", red, white, 586.15f}));

// The retracted filament is a cylinder taken off the nozzle volume: 18 mm at a diameter of 1.75 is
// 18 x pi x 0.875^2 = 43.3, so 100 becomes 56.7 and is cut to 56. At 2.85 the cylinder is 114.8,
// and -14.8 is cut towards zero to -14. The result may therefore be negative; the clamping at 0
// happens in the matrix.
TEST(FlushExtraVolume, NozzleVolumeLessTheCutRetraction) {
    const auto printer = preset(R"({"nozzle_volume": ["100"], "enable_long_retraction_when_cut": "1",
        "long_retractions_when_cut": ["1"], "retraction_distances_when_cut": ["18"]})");
    const ExtruderVariant variant{"Direct Drive Standard", 0};
    // An absent filament flag counts as a refusal, while a value other than 0 or 1 leaves the
    // printer's setting in force. The fourth row names no diameter and still gives 56, so 1.75 is
    // assumed.
    struct Row {
        const char* name;
        const char* filament;
        std::int32_t expected;
    } rows[] = {
        {"the filament retracts too", R"({"filament_long_retractions_when_cut": ["1"],
            "filament_diameter": ["1.75"]})", 56},
        {"the filament says nothing: no retraction", R"({"filament_diameter": ["1.75"]})", 100},
        {"the filament refuses", R"({"filament_long_retractions_when_cut": ["0"]})", 100},
        {"another value keeps the printer's", R"({"filament_long_retractions_when_cut": ["2"]})",
         56},
        {"a thicker filament", R"({"filament_long_retractions_when_cut": ["1"],
            "filament_diameter": ["2.85"]})", -14},
    };
    for (const auto& row : rows)
        EXPECT_EQ(flush_extra_volume(preset(row.filament), variant, printer), row.expected)
            << row.name;
    // Mode 2 takes the filament's own distance; NaN there falls back to the printer's.
    const auto per_filament = preset(R"({"nozzle_volume": ["100"],
        "enable_long_retraction_when_cut": "2", "long_retractions_when_cut": ["1"],
        "retraction_distances_when_cut": ["18"]})");
    // 10 mm at 1.75 is 24.05, and 100 - 24.05 = 75.95 is cut to 75.
    EXPECT_EQ(flush_extra_volume(preset(R"({"filament_long_retractions_when_cut": ["1"],
        "filament_retraction_distances_when_cut": ["10"]})"), variant, per_filament), 75);
    EXPECT_EQ(flush_extra_volume(preset(R"({"filament_long_retractions_when_cut": ["1"],
        "filament_retraction_distances_when_cut": ["x"]})"), variant, per_filament), 56);
}

// An extruder's variant name is its type, a blank and its nozzle volume type; the one-element
// volume type list serves the second extruder too. The place is where both the name and the
// 1-based extruder id match. For extruder 1, place 0 has the right name but id 2, so place 2 is
// taken; for extruder 2, place 1 has id 1, so place 3 is.
TEST(PrinterExtruderVariants, OnePerExtruderWithItsPlace) {
    const auto dual = preset(R"({"nozzle_diameter": ["0.4", "0.4"],
        "extruder_type": ["Direct Drive", "Bowden"], "default_nozzle_volume_type": ["High Flow"],
        "printer_extruder_variant": ["Direct Drive High Flow", "Bowden High Flow",
                                     "Direct Drive High Flow", "Bowden High Flow"],
        "printer_extruder_id": ["2", "1", "1", "2"]})");
    EXPECT_THAT(printer_extruder_variants(dual),
                ::testing::ElementsAre(ExtruderVariant{"Direct Drive High Flow", 2},
                                       ExtruderVariant{"Bowden High Flow", 3}));
    // An empty preset still has one extruder, built from the defaults, so its matrix gets one
    // block.
    EXPECT_THAT(printer_extruder_variants(preset("{}")),
                ::testing::ElementsAre(ExtruderVariant{"Direct Drive Standard", 0}));
}

// A plain cast of NaN or of a value outside the integer's range is undefined in C++, so these
// cases must be settled before the conversion. -3.9 gives -3: the cut goes towards zero, not down.
TEST(FlushToInt, TruncatesAndSaturates) {
    EXPECT_EQ(flush_to_int(237.96), 237);
    EXPECT_EQ(flush_to_int(-3.9), -3);
    EXPECT_EQ(flush_to_int(1e12), 2147483647);
    // Written as a difference because 2147483648 itself does not fit a 32-bit int.
    EXPECT_EQ(flush_to_int(-1e12), -2147483647 - 1);
    EXPECT_EQ(flush_to_int(std::nan("")), 0);
}

// Gives each table the same three palette colours, since a lookup goes through the palette before
// it reaches the volumes. A pair without an entry is no error: the matrix uses the estimate for
// it.
FlushTable table(std::initializer_list<std::tuple<Rgb, Rgb, float>> volumes) {
    FlushTable out;
    out.colors = {white, black, red};
    for (auto [from, to, volume] : volumes) out.volumes[FlushTable::pair_key(from, to)] = volume;
    return out;
}

// One call of flush_volume_matrix. The filaments and colors run in step and need the same length,
// because the test indexes colors by the filament's number.
struct MatrixCase {
    std::string name;
    std::string printer;
    std::vector<std::string> filaments;
    std::vector<Rgb> colors;
    // One block per extruder, written row by row: the row is the filament being left, the column
    // the one being loaded. For black and white, {0, 610, 80, 0} means 610 from black to white and
    // 80 back.
    std::vector<std::int32_t> expected;
    friend void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }
};

class Matrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(Matrix, Entries) {
    FlushData flush;
    // The numbers are chosen to show a rule each: 950 lies over the cap of 900, 540.5 and 123.9
    // show the cut to whole numbers, and the dual tables lack white to black so that this
    // direction falls to the estimate.
    flush.standard = table({{black, white, 610}, {white, red, 950}, {red, white, 300}});
    flush.dual_standard = table({{black, white, 540.5f}});
    flush.dual_highflow = table({{black, white, 123.9f}});
    // The pair volumes lie around the 300 measured for red to white: 100 must not lower it, 500
    // raises it, and 1000 runs into the cap.
    flush.material_pairs[{"P500", "B"}] = 500;
    flush.material_pairs[{"P1000", "B"}] = 1000;
    flush.material_pairs[{"P100", "B"}] = 100;
    flush.material_pairs[{"B", "S"}] = 1000;
    std::vector<PresetMap> presets;
    for (const auto& text : GetParam().filaments) presets.push_back(preset(text));
    // The filaments point into presets, so that vector is complete before the first address is
    // taken; a later push_back could move its elements.
    std::vector<FlushFilament> filaments;
    for (std::size_t i = 0; i < presets.size(); ++i)
        filaments.push_back({&presets[i], GetParam().colors[i]});
    EXPECT_EQ(flush_volume_matrix(flush, preset(GetParam().printer), filaments),
              GetParam().expected);
}

const std::string plain = "{}";
// A doubled brace is how fmt writes a single one, so the text 1 gives {"nozzle_flush_dataset":
// ["1"]}.
std::string with_dataset(const char* text) {
    return fmt::format(R"({{"nozzle_flush_dataset": ["{}"]}})", text);
}

// In datasets 1 to 3 the estimate towards black is multiplied by 1.3: 80 becomes 104, and a nozzle
// volume of 300, added after the factor, makes 404. The dual tables' volumes get nothing added,
// but the standard table's do: 610 + 10 = 620 on the second extruder. The extra volume follows the
// filament being left: black's retraction of about 2405 brings 610 down to 0, while white has no
// retraction flag and keeps 80. The target decides first for supports: 230 into one, even out of
// another.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matrix,
    ::testing::Values(
        MatrixCase{"one filament", plain, {"{}"}, {red}, {0}},
        MatrixCase{"the standard table, then the estimate", plain, {"{}", "{}"}, {black, white},
                   {0, 610, 80, 0}},
        MatrixCase{"the standard table is capped at 900", plain, {"{}", "{}"}, {white, red},
                   {0, 900, 300, 0}},
        MatrixCase{"dataset 1: the dual table as measured", with_dataset("1"), {"{}", "{}"},
                   {black, white}, {0, 540, 104, 0}},
        MatrixCase{"dataset +2: the high-flow table truncated, nothing added",
                   R"({"nozzle_flush_dataset": ["+2"], "nozzle_volume": ["300"]})",
                   {"{}", "{}"}, {black, white}, {0, 123, 404, 0}},
        MatrixCase{"dataset 3: the estimate with the dark-target factor", with_dataset("3"),
                   {"{}", "{}"}, {black, white}, {0, 560, 104, 0}},
        MatrixCase{"dataset -1 is 0", with_dataset("-1"), {"{}", "{}"}, {black, white},
                   {0, 610, 80, 0}},
        MatrixCase{"dataset x is 0", with_dataset("x"), {"{}", "{}"}, {black, white},
                   {0, 610, 80, 0}},
        MatrixCase{"an empty dataset is 0", with_dataset(""), {"{}", "{}"}, {black, white},
                   {0, 610, 80, 0}},
        MatrixCase{"material pairs raise up to the cap and never lower",
                   plain,
                   {R"({"filament_id": "P500"})", R"({"filament_id": "B"})",
                    R"({"filament_id": "P1000"})", R"({"filament_id": "P100"})"},
                   {red, white, red, red},
                   {0, 500, 60, 60, 900, 0, 900, 900, 60, 900, 0, 60, 60, 300, 60, 0}},
        MatrixCase{"into a support 230 whatever a pair says; out of one at least 700",
                   plain,
                   {R"({"filament_id": "B"})", R"({"filament_id": "S", "filament_is_support": "1"})"},
                   {black, white},
                   {0, 230, 700, 0}},
        MatrixCase{"support flags: an array, 1.0, blanks, true; not yes",
                   plain,
                   {"{}", R"({"filament_is_support": ["1"]})", R"({"filament_is_support": "1.0"})",
                    R"({"filament_is_support": " 1 "})", R"({"filament_is_support": true})",
                    R"({"filament_is_support": "yes"})"},
                   {red, red, red, red, red, red},
                   {0, 230, 230, 230, 230, 60,
                    700, 0, 230, 230, 230, 700,
                    700, 230, 0, 230, 230, 700,
                    700, 230, 230, 0, 230, 700,
                    700, 230, 230, 230, 0, 700,
                    60, 230, 230, 230, 230, 0}},
        MatrixCase{"a long retraction allowance clamps at 0",
                   R"({"enable_long_retraction_when_cut": "1", "long_retractions_when_cut": ["1"],
                       "retraction_distances_when_cut": ["1000"]})",
                   {R"({"filament_long_retractions_when_cut": ["2"]})", "{}"}, {black, white},
                   {0, 0, 80, 0}},
        MatrixCase{"two extruders, the second with its own variant",
                   R"({"nozzle_diameter": ["0.4", "0.4"],
                       "default_nozzle_volume_type": ["Standard", "High Flow"],
                       "printer_extruder_variant": ["Direct Drive Standard",
                                                    "Direct Drive High Flow"],
                       "nozzle_volume": ["0", "10"]})",
                   {"{}", "{}", "{}"}, {black, white, white},
                   {0, 610, 610, 80, 0, 60, 80, 60, 0,
                    0, 620, 620, 90, 0, 70, 90, 70, 0}}));

}  // namespace
}  // namespace tl::formats::bambu
