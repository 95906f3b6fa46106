/*
 * Tests print settings in two stages: reading them from JSON, then checking their values against
 * limits. Reading looks at types and shapes and starts from the defaults, so a value such as a
 * zero layer height reads without complaint and is refused only by the check. Both stages stop at
 * one fault and return its message, which the tables compare word for word. The check tables
 * therefore depend on reading, since each row is first parsed into settings. Equality between
 * settings has its own test because other tests use it to recognise the defaults.
 */
#include "tl-analysis/settings.hpp"

#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace tl::analysis {
namespace {

// Reads settings that are expected to be valid and returns them for further tests. It uses EXPECT
// because ASSERT needs a function returning void; when reading fails, the test is marked as failed
// and the defaults are returned so the caller can go on.
PrintSettings parse_ok(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    auto settings = parse_analysis_settings(&*value);
    // The streamed message is evaluated only on failure, so error() is not asked of settings that
    // were read.
    EXPECT_TRUE(settings) << text << ": " << settings.error();
    return settings ? *settings : PrintSettings::defaults();
}

TEST(PrintSettingsDefaults, AbsentNullAndEmptyAllGiveTheDefaults) {
    const auto defaults = PrintSettings::defaults();
    EXPECT_EQ(defaults.nozzleDiameter, 0.4);
    EXPECT_EQ(defaults.wallLoops, 2u);
    EXPECT_EQ(defaults.defaultMaterial, "PLA");
    EXPECT_EQ(defaults.overhangSpeeds, (std::array<double, 3>{50, 30, 10}));
    EXPECT_EQ(defaults.towerLayerTime, 3.0);
    std::string order;
    for (const auto& [name, density] : defaults.densities) order += name + " ";
    // Iteration runs in alphabetical order, so this string pins down both the set of materials and
    // their order.
    EXPECT_EQ(order, "ABS ASA HIPS PA PC PCTG PET PETG PLA PP PVA TPU ");
    EXPECT_EQ(defaults.densities.at("PP"), 0.93);
    EXPECT_TRUE(defaults.check());

    // A null pointer means no argument was given at all, unlike the JSON value null below, which
    // arrives as a real value.
    auto absent = parse_analysis_settings(nullptr);
    ASSERT_TRUE(absent);
    EXPECT_TRUE(*absent == defaults);
    EXPECT_TRUE(parse_ok("null") == defaults);
    EXPECT_TRUE(parse_ok("{}") == defaults);
    // An array fills the fields by position, so an empty one leaves each at its default.
    EXPECT_TRUE(parse_ok("[]") == defaults);
}

// ---- reading --------------------------------------------------------------------------------

struct ReadRow {
    std::string name;
    // Must be well-formed JSON, because the test stops if the text itself doesn't parse; the
    // faults under test lie in types and lengths.
    std::string json;
    // Holds the message without its common prefix, which the test adds before comparing.
    std::string error;  // empty: reads
};
void PrintTo(const ReadRow& row, std::ostream* os) {
    *os << row.name;
}

class SettingsReading : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SettingsReading, ReadsOrNamesTheFault) {
    const auto& row = GetParam();
    auto value = json::parse(row.json);
    ASSERT_TRUE(value) << row.json;
    auto settings = parse_analysis_settings(&*value);
    if (row.error.empty()) {
        EXPECT_TRUE(settings) << settings.error();
    } else {
        // ASSERT rather than EXPECT, so error() is not read from a result that holds settings.
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), "Invalid analysis settings: " + row.error);
    }
}

// The u32 rows stand on both sides of the limit: 4294967295 reads and 4294967296 does not. A whole
// number is accepted where f64 is expected, but 2.0 is refused for a u32 even though it has no
// fraction. Ragged flush rows read without error, as row lengths are not compared. The long array
// holds 45 elements, which is more than there are fields.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsReading,
    ::testing::Values(
        ReadRow{"unknown key skipped unread", R"({"brim": {"x": null}})", ""},
        ReadRow{"wall loops as fraction", R"({"wallLoops": 2.0})",
                "invalid type: floating point `2.0`, expected u32"},
        ReadRow{"wall loops negative", R"({"wallLoops": -1})",
                "invalid value: integer `-1`, expected u32"},
        ReadRow{"wall loops above u32", R"({"wallLoops": 4294967296})",
                "invalid value: integer `4294967296`, expected u32"},
        ReadRow{"wall loops at u32 max", R"({"wallLoops": 4294967295})", ""},
        ReadRow{"layer height null", R"({"layerHeight": null})",
                "invalid type: null, expected f64"},
        ReadRow{"layer height string", R"({"layerHeight": "0.2"})",
                "invalid type: string \"0.2\", expected f64"},
        ReadRow{"layer height boolean", R"({"layerHeight": true})",
                "invalid type: boolean `true`, expected f64"},
        ReadRow{"integer number accepted", R"({"layerHeight": 1})", ""},
        ReadRow{"overhang speeds of two", R"({"overhangSpeeds": [50, 30]})",
                "invalid length 2, expected an array of length 3"},
        ReadRow{"overhang speeds not an array", R"({"overhangSpeeds": 5})",
                "invalid type: integer `5`, expected an array of length 3"},
        ReadRow{"overhang speed a string", R"({"overhangSpeeds": [50, "a", 10]})",
                "invalid type: string \"a\", expected f64"},
        ReadRow{"densities not a map", R"({"densities": [1]})",
                "invalid type: sequence, expected a map"},
        ReadRow{"density not a number", R"({"densities": {"PLA": "x"}})",
                "invalid type: string \"x\", expected f64"},
        ReadRow{"default material a number", R"({"defaultMaterial": 3})",
                "invalid type: integer `3`, expected a string"},
        ReadRow{"flush volumes not a sequence", R"({"flushVolumes": {}})",
                "invalid type: map, expected a sequence"},
        ReadRow{"flush volume row not a sequence", R"({"flushVolumes": [[0], 1]})",
                "invalid type: integer `1`, expected a sequence"},
        ReadRow{"flush volume rows ragged", R"({"flushVolumes": [[0, 120], []]})", ""},
        ReadRow{"whole argument a string", R"("fast")",
                "invalid type: string \"fast\", expected struct Settings"},
        ReadRow{"whole argument a number", "3", "invalid type: integer `3`, expected struct Settings"},
        ReadRow{"array form too long",
                R"([0.4,0.2,0.2,0.42,2,5,3,0.15,45,0.8,0.05,1.75,{},"PLA",280,1,[],45,20,200,300,270,250,200,50,50,105,21,10000,5000,2000,500,9,500,7.5,0.3,4,20,[50,30,10],0.4,20,75,10,3,1])",
                "invalid length 45, expected fewer elements in array"},
        ReadRow{"array form wrong type", R"([0.4, "x"])", "invalid type: string \"x\", expected f64"}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Spaces and commas become underscores because GoogleTest accepts no other punctuation in
        // names, so two rows must not differ in punctuation alone.
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SettingsReadingValues, KeysAreExactAndMapsReplaceTheDefaults) {
    const auto only_layer = parse_ok(R"({"layerHeight": 0.1})");
    auto expected = PrintSettings::defaults();
    expected.layerHeight = 0.1;
    // Comparing whole settings shows that a single key changes its own field and leaves the others
    // at their defaults.
    EXPECT_TRUE(only_layer == expected);

    // Keys are case-sensitive. LayerHeight counts as an unknown key and is skipped, so the default
    // 0.2 stays.
    EXPECT_EQ(parse_ok(R"({"LayerHeight": 0.1})").layerHeight, 0.2);
    // A given map replaces the default densities as a whole instead of being merged into them.
    EXPECT_TRUE(parse_ok(R"({"densities": {}})").densities.empty());
    const auto own = parse_ok(R"({"densities": {"pla": 1.3, "PLA": 1.2}})");
    // Material names are case-sensitive too, so pla and PLA remain two entries.
    EXPECT_EQ(own.densities.size(), 2u);
    EXPECT_EQ(own.densities.at("pla"), 1.3);
    // Reading keeps the text exactly as written, with its spaces and lower case.
    EXPECT_EQ(parse_ok(R"({"defaultMaterial": " petg "})").defaultMaterial, " petg ");

    // Position decides the field: the first is the nozzle diameter, the second the layer height.
    // The third is not given and stays at 0.2.
    const auto array_form = parse_ok("[0.5, 0.3]");
    EXPECT_EQ(array_form.nozzleDiameter, 0.5);
    EXPECT_EQ(array_form.layerHeight, 0.3);
    EXPECT_EQ(array_form.firstLayerHeight, 0.2);
}

TEST(SettingsEquality, FieldByField) {
    auto a = PrintSettings::defaults();
    auto b = PrintSettings::defaults();
    // The two zeros differ in their bits but compare equal, so equality has to go by value and not
    // by raw memory.
    b.minWall = -0.0;
    a.minWall = 0.0;
    EXPECT_TRUE(a == b);
    b.flushVolumes = {{1}};
    EXPECT_FALSE(a == b);
    // An extra empty row counts as a difference, although it adds no volumes.
    a.flushVolumes = {{1}, {}};
    EXPECT_FALSE(a == b);
    a.flushVolumes = {{1}};
    EXPECT_TRUE(a == b);
    a.densities.erase("PLA");
    EXPECT_FALSE(a == b);
    // Copying b clears the earlier difference, so each following comparison tests one changed
    // field alone.
    a = b;
    a.overhangSpeeds[2] = 11;
    EXPECT_FALSE(a == b);
    a = b;
    a.defaultMaterial = "pla";
    EXPECT_FALSE(a == b);
}

// ---- checking -------------------------------------------------------------------------------

struct CheckRow {
    std::string name;
    // Must read successfully, since the test passes it through parse_ok before checking.
    std::string json;
    // The complete message; unlike reading errors, these carry no prefix.
    std::string error;  // empty: passes
};
void PrintTo(const CheckRow& row, std::ostream* os) {
    *os << row.name;
}

class SettingsCheck : public ::testing::TestWithParam<CheckRow> {};

// Runs the two stages in turn: the row is read on top of the defaults, so fields it doesn't
// mention hold values that pass, and a failure comes from the fields it sets.
TEST_P(SettingsCheck, FirstFailingRuleSpeaks) {
    const auto& row = GetParam();
    const auto settings = parse_ok(row.json);
    auto checked = settings.check();
    if (row.error.empty()) {
        EXPECT_TRUE(checked) << checked.error();
    } else {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), row.error);
    }
}

// Most limits include their ends: 0.02 and 10 mm, densities of 0 and 1, and 100 wall loops all
// pass. The overhang angle excludes both ends, so 0 and 90 fail while 89.9 passes. Rows with two
// faults fix the order of the rules: positive numbers come before layer heights, and heights
// before wall counts. With both layerHeight and jerk at 0, the jerk is the one reported. Negative
// zero passes as zero or more.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettingsCheck,
    ::testing::Values(
        CheckRow{"wall loops 100", R"({"wallLoops": 100})", ""},
        CheckRow{"wall loops 101", R"({"wallLoops": 101})", "The wall and shell counts are too large."},
        CheckRow{"top shells 1001", R"({"topShellLayers": 1001})", "The wall and shell counts are too large."},
        CheckRow{"layer height ends", R"({"layerHeight": 0.02, "firstLayerHeight": 10})", ""},
        CheckRow{"layer height too small", R"({"layerHeight": 0.019})", "The layer height must be 0.02 to 10 mm."},
        CheckRow{"first layer too high", R"({"firstLayerHeight": 10.5})",
                 "The first layer height must be 0.02 to 10 mm."},
        CheckRow{"overhang angle 90", R"({"overhangAngle": 90})", "The overhang angle must be between 0° and 90°."},
        CheckRow{"overhang angle 0", R"({"overhangAngle": 0})", "The overhang angle must be between 0° and 90°."},
        CheckRow{"overhang angle 89.9", R"({"overhangAngle": 89.9})", ""},
        CheckRow{"infill density ends", R"({"sparseInfillDensity": 1})", ""},
        CheckRow{"infill density zero", R"({"sparseInfillDensity": 0})", ""},
        CheckRow{"infill density above one", R"({"sparseInfillDensity": 1.01})",
                 "The sparse infill density must be 0 to 1."},
        CheckRow{"steepest overhang speed zero", R"({"overhangSpeeds": [50, 30, 0]})",
                 "The steepest overhang speed must be a positive number."},
        CheckRow{"first overhang speed negative", R"({"overhangSpeeds": [-1, 30, 10]})",
                 "The overhang speed must be a positive number."},
        CheckRow{"flush speed zero", R"({"flushSpeed": 0})", "The flush speed must be a positive number."},
        CheckRow{"empty densities", R"({"densities": {}})", ""},
        CheckRow{"density zero", R"({"densities": {"PLA": 0}})", "Filament densities must be positive numbers."},
        CheckRow{"flush rows ragged", R"({"flushVolumes": [[0, 120], []]})", ""},
        CheckRow{"flush entry negative", R"({"flushVolumes": [[0, -1]]})", "Flush volumes must be zero or more."},
        CheckRow{"negative zero passes", R"({"minWall": -0.0, "flushVolume": -0.0, "flushVolumes": [[-0.0]]})", ""},
        CheckRow{"min wall negative", R"({"minWall": -1})", "The minimum wall must be zero or more."},
        CheckRow{"tower layer time negative", R"({"towerLayerTime": -0.5})",
                 "The tower layer time must be zero or more."},
        CheckRow{"nozzle before min wall", R"({"nozzleDiameter": 0, "minWall": -1})",
                 "The nozzle diameter must be a positive number."},
        CheckRow{"minimum speed zero", R"({"minSpeed": 0})", "The minimum speed must be a positive number."},
        CheckRow{"max volumetric speed", R"({"maxVolumetricSpeed": -2})",
                 "The maximum volumetric speed must be a positive number."},
        CheckRow{"positive before heights", R"({"layerHeight": 0, "jerk": 0})",
                 "The jerk must be a positive number."},
        CheckRow{"heights before counts", R"({"layerHeight": 0, "wallLoops": 500})",
                 "The layer height must be 0.02 to 10 mm."}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SettingsCheckNumbers, InfinityIsNotAPositiveNumber) {
    auto s = PrintSettings::defaults();
    // Set directly on the field because JSON has no notation for infinity or NaN.
    s.travelSpeed = std::numeric_limits<double>::infinity();
    ASSERT_FALSE(s.check());
    EXPECT_EQ(s.check().error(), "The travel speed must be a positive number.");
    // Starting again from the defaults matters: only the first failing rule is reported, so the
    // infinite travel speed would hide the next fault.
    s = PrintSettings::defaults();
    // NaN makes every ordered comparison false, so a rule that only looked for values below 0.02
    // or above 10 would let it through. The range has to be tested in a way that NaN fails.
    s.layerHeight = std::nan("");
    EXPECT_EQ(s.check().error(), "The layer height must be 0.02 to 10 mm.");
    s = PrintSettings::defaults();
    // Overwrites the default entry for ABS; one bad density among valid ones is enough to fail.
    s.densities["ABS"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(s.check().error(), "Filament densities must be positive numbers.");
}

}  // namespace
}  // namespace tl::analysis
