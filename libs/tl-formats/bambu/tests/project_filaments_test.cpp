// The project's filament slots: their order, the preset checks, the mix checks with each of
// their sentences, the version for mixes, the predicted colours and the sublayer decision.
#include "tl-formats/bambu/project_filaments.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace tl::formats::bambu {
namespace {

using testing::MiniInstall;
using testing::TempDir;
using testing::write_file;

// Appears in the refusal sentences, and is compared with a filament's "compatible_printers".
constexpr std::string_view printer = "Bambu Lab X1 Carbon 0.4 nozzle";

// Builds a model with nothing but a palette. The position of an entry is the index that mixes use
// to refer to it, counted from 0.
tl::model::ModelDoc palette_of(std::vector<std::pair<std::string, std::string>> entries) {
    tl::model::ModelDoc model;
    for (auto& [name, color] : entries) model.palette.push_back({name, name, color, std::nullopt});
    return model;
}

// An empty argument leaves the key out altogether, which is a different case from a preset that
// says "0".
PresetMap process_with(std::string_view sublayer) {
    PresetMap map;
    // The value goes in as a JSON string, not as a number or a bool.
    if (!sublayer.empty()) map.set("enable_mixed_color_sublayer", tl::json::Value(std::string(sublayer)));
    return map;
}

// The components are palette indices from 0, not filament slots, and the ratios are their shares
// in the same order. No check is made here, so the refusal tests can build broken mixes with it.
MixChoice mix(std::vector<std::uint32_t> components, std::vector<std::uint32_t> ratios,
              std::optional<MixGradient> gradient = std::nullopt) {
    return {std::move(components), std::move(ratios), gradient};
}

// Owns the temporary folder, so it has to live as long as the installation opened from it is in
// use.
struct Installs {
    TempDir dir;
    // PLA and PETG filaments, a PLA support filament, a base preset and one for another printer.
    BambuInstallation open(const std::string& version = "02.09.01.00", bool recipes = true) {
        // Each version gets a folder of its own, so two versions opened from one Installs do not
        // share files.
        fs::path folder = dir.path() / version;
        MiniInstall mini(folder);
        mini.add(PresetKind::Filament, "PLA",
                 R"({"instantiation":"true","filament_type":["PLA"],"filament_id":"GFA00"})");
        // The type is a plain string here and a list for PLA above, so both forms are used.
        mini.add(PresetKind::Filament, "PETG", R"({"instantiation":"true","filament_type":"PETG"})");
        mini.add(PresetKind::Filament, "Support",
                 R"({"instantiation":"true","filament_type":"PLA","filament_is_support":"1","filament_id":"GFS00"})");
        mini.add(PresetKind::Filament, "Base", R"({"instantiation":"false","filament_type":"PLA"})");
        mini.add(PresetKind::Filament, "Other",
                 R"({"instantiation":"true","filament_type":"PLA","compatible_printers":["Elsewhere"]})");
        // One measured recipe, white and black at 50 to 50, giving #777777. Without the file the
        // colour of a mix has to be estimated.
        if (recipes)
            write_file(folder / "resources/filament_mixing/standard_color_recipes.json",
                       R"({"entries":[{"source":"measured","components":[{"key":"W","rgb":"#FFFFFF"},)"
                       R"({"key":"K","rgb":"#000000"}],"ratios":[50,50],"measured_rgb":"#777777"}]})");
        auto installation = mini.open(real_files(), version);
        // GoogleTest's ASSERT macros return without a value and so cannot be used in a function
        // that returns one. An exception ends the test as a failure instead.
        if (!installation) throw std::runtime_error(installation.error());
        return *installation;
    }
};

// Puts the mix first in the palette to show that slots do not simply follow it: plain filaments
// take the first slots, mixes the ones after them.
TEST(ProjectFilaments, FilamentsFirstThenMixesInPaletteOrder) {
    Installs installs;
    auto installation = installs.open();
    auto model = palette_of({{"A", "#808080"}, {"B", "#FFFFFF"}, {"C", "#000000"}});
    // Colour A mixes the palette entries 1 and 2, B and C, which are both PLA spools.
    std::vector<ColorChoice> colors{mix({1, 2}, {50, 50}), std::string("PLA"), std::string("PLA")};
    auto built = build_project_filaments(model, installation, printer, colors, std::nullopt, {});
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built->filaments.size(), 3u);
    // Slots count from 1 while palette indices count from 0: A, the mix, gets slot 3, B slot 1 and
    // C slot 2.
    EXPECT_EQ(built->slot_of_color, (std::vector<std::uint32_t>{3, 1, 2}));
    EXPECT_EQ(built->filaments[0].palette_index, 1u);
    EXPECT_EQ(built->filaments[1].palette_index, 2u);
    const auto& mixed = built->filaments[2];
    EXPECT_EQ(mixed.name, "PLA");
    ASSERT_TRUE(mixed.mix);
    // These are slots, no longer palette indices. The numbers look unchanged because the entries 1
    // and 2 happen to sit in the slots 1 and 2.
    EXPECT_EQ(mixed.mix->slots, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(mixed.mix->ratios, (std::vector<std::uint32_t>{50, 50}));
    EXPECT_EQ(mixed.color, (Rgb{0x77, 0x77, 0x77}));  // the measured recipe
    // A mix has no preset of its own and carries that of its components.
    EXPECT_EQ(mixed.preset, built->filaments[0].preset);
    // The decision is present and says off; an empty value would fail this comparison.
    EXPECT_EQ(built->sublayers, false);
    EXPECT_FALSE(built->sublayers_changed);
    // Compares addresses, so the function must return the element itself and not a copy. Colour 0
    // leads to slot 3, which is index 2.
    EXPECT_EQ(&filament_of_color(built->filaments, built->slot_of_color, 0), &built->filaments[2]);
}

// The version is too old for mixes, and both the choice and the process preset ask for sublayers.
// Without a mix neither matters: the build passes and the decision stays empty.
TEST(ProjectFilaments, WithoutMixesNoVersionAndNoSublayers) {
    Installs installs;
    auto installation = installs.open("02.00.00.00", false);
    auto model = palette_of({{"A", "#808080"}, {"B", "#FFFFFF"}, {"C", "nope"}});
    std::vector<ColorChoice> colors{std::string("PLA"), std::string("PETG"), std::string("PLA")};
    auto built = build_project_filaments(model, installation, printer, colors, true, process_with("1"));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->slot_of_color, (std::vector<std::uint32_t>{1, 2, 3}));
    // A colour text that does not read gives this fixed colour and does not fail the build.
    EXPECT_EQ(built->filaments[2].color, (Rgb{0xD2, 0x8F, 0x61}));  // an unreadable colour
    EXPECT_EQ(built->sublayers, std::nullopt);
    EXPECT_FALSE(built->sublayers_changed);
}

TEST(ProjectFilaments, AFailedRecipeLoadGivesEstimatedColours) {
    Installs installs;
    // The false leaves out the recipe file; the model and the mix are those of the first test, so
    // the different colour comes from that alone.
    auto installation = installs.open("02.09.01.00", false);
    auto model = palette_of({{"A", "#808080"}, {"B", "#FFFFFF"}, {"C", "#000000"}});
    std::vector<ColorChoice> colors{mix({1, 2}, {50, 50}), std::string("PLA"), std::string("PLA")};
    auto built = build_project_filaments(model, installation, printer, colors, std::nullopt, {});
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->filaments[2].color, (Rgb{0x5F, 0x5F, 0x5F}));
}

// One choice for each of the four palette colours, and the sentence the build answers with.
struct CheckCase {
    std::string name;
    std::vector<ColorChoice> colors;  // for the palette A, B, C, D
    std::string expected;             // the sentence, or "ok"
    // The default lets most cases leave the version out; it is the oldest one here that accepts
    // mixes.
    std::string version = "02.09.01.00";
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class Checks : public ::testing::TestWithParam<CheckCase> {};

// Several faults can be present at once, and the sentence shows which check comes first. The case
// with nothing but mixes also mixes mixes, yet it is refused for having no plain filament.
TEST_P(Checks, RefuseWithTheFirstFailingSentence) {
    const auto& c = GetParam();
    Installs installs;
    auto installation = installs.open(c.version);
    auto model = palette_of({{"A", "#FF0000"}, {"B", "#00FF00"}, {"C", "#0000FF"}, {"D", "#FFFFFF"}});
    auto built = build_project_filaments(model, installation, printer, c.colors, std::nullopt,
                                         process_with("1"));
    EXPECT_EQ(built ? "ok" : built.error(), c.expected);
}

// A std::string, so that it becomes a ColorChoice naming a preset.
const std::string pla = "PLA";
// The palette is A to D, so index 4 is the first one outside it. In "a mix of a mix", C is a mix
// and D uses index 2, so the sentence blames D. In the PETG case the components are 1, 3 and 2: B
// and D are both PLA, and C is the first to differ from B, so the sentence names B and C and
// passes over D.
std::vector<CheckCase> check_cases() {
    // Both ends lie inside the open range from 0 to 1. An end of exactly 0 is refused, and so is
    // NaN, which needs care because each ordered comparison with it is false.
    MixGradient even{0.2, 0.8, false};
    return {
        {"a missing preset", {pla, pla, std::string("Nope"), pla},
         "Bambu Studio 02.09.01.00 has no filament preset named “Nope”."},
        {"a base preset", {pla, std::string("Base"), pla, pla},
         "“Base” is a base filament preset in Bambu Studio; choose one of its filaments instead."},
        {"a preset for another printer", {std::string("Other"), pla, pla, pla},
         "The filament “Other” isn't made for the Bambu Lab X1 Carbon 0.4 nozzle."},
        {"every colour a mix", {mix({1, 2}, {1, 1}), mix({0, 2}, {1, 1}), mix({0, 1}, {1, 1}), mix({0, 1}, {1, 1})},
         "Choose a Bambu Studio filament for at least one of the model's colors."},
        {"four components", {mix({1, 2, 3, 1}, {1, 1, 1, 1}), pla, pla, pla},
         "“A” needs 2 or 3 filaments to mix, not 4."},
        {"one component", {pla, mix({0}, {1}), pla, pla}, "“B” needs 2 or 3 filaments to mix, not 1."},
        {"a component outside the palette", {mix({1, 4}, {1, 1}), pla, pla, pla},
         "“A” mixes a filament that isn't in the palette."},
        {"a mix of itself", {mix({0, 1}, {1, 1}), pla, pla, pla},
         "“A” mixes “A”, which is a mix itself; mixes are made of filament spools."},
        {"a mix of a mix", {pla, pla, mix({0, 1}, {1, 1}), mix({0, 2}, {1, 1})},
         "“D” mixes “C”, which is a mix itself; mixes are made of filament spools."},
        {"a share of 0", {mix({1, 2}, {1, 0}), pla, pla, pla},
         "“A” needs a share above 0 for each of its 2 filaments."},
        {"too few shares", {mix({1, 2}, {3}), pla, pla, pla},
         "“A” needs a share above 0 for each of its 2 filaments."},
        {"PLA with PLA support", {mix({1, 2}, {1, 1}), pla, std::string("Support"), pla},
         "“A” mixes “B” (PLA) with “C” (PLA-S); Bambu Studio only mixes filaments of one type."},
        {"PLA with PETG at the third component", {mix({1, 3, 2}, {1, 1, 1}), pla, std::string("PETG"), pla},
         "“A” mixes “B” (PLA) with “C” (PETG); Bambu Studio only mixes filaments of one type."},
        {"a gradient of three", {mix({1, 2, 3}, {1, 1, 1}, even), pla, pla, pla},
         "“A” is a gradient, which mixes exactly 2 filaments."},
        {"a gradient share of 0", {mix({1, 2}, {1, 1}, MixGradient{0, 0.5, false}), pla, pla, pla},
         "“A”'s gradient needs shares between 0 and 1."},
        {"a gradient share that is not a number",
         {mix({1, 2}, {1, 1}, MixGradient{0.5, std::nan(""), false}), pla, pla, pla},
         "“A”'s gradient needs shares between 0 and 1."},
        {"a gradient of 0.2 and 0.8", {mix({1, 2}, {1, 1}, even), pla, pla, pla}, "ok"},
        {"mixes on 2.9.0", {mix({1, 2}, {1, 1}), pla, pla, pla},
         "Mixed colors need Bambu Studio 2.9.1 or newer; Bambu Studio 02.09.00.99 is installed.", "02.09.00.99"},
        {"mixes on 2.8.5", {mix({1, 2}, {1, 1}), pla, pla, pla},
         "Mixed colors need Bambu Studio 2.9.1 or newer; Bambu Studio 02.08.05.00 is installed.", "02.08.05.00"},
        {"mixes on 2.9.1.0", {mix({1, 2}, {1, 1}), pla, pla, pla}, "ok", "02.09.01.00"},
        {"mixes on 3.0.0.0", {mix({1, 2}, {1, 1}), pla, pla, pla}, "ok", "03.00.00.00"},
    };
}

// No name function is given, so these tests are numbered, and a case added in the middle shifts
// the numbers after it. The case's name still shows through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, Checks, ::testing::ValuesIn(check_cases()));

// Tries both sides of the limit for plain filaments. The sentence counts filaments and mixes
// apart, hence "33 and 0".
TEST(ProjectFilaments, ThirtyTwoFilamentsPassAndAThirtyThirdIsRefused) {
    Installs installs;
    auto installation = installs.open();
    for (std::size_t n : {32u, 33u}) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 0; i < n; ++i) entries.push_back({fmt::format("F{}", i), "#123456"});
        // One choice per palette entry. Using the same preset each time shows that colours with
        // equal presets still take a slot each.
        std::vector<ColorChoice> colors(n, std::string("PLA"));
        auto built = build_project_filaments(palette_of(entries), installation, printer, colors,
                                             std::nullopt, {});
        if (n == 32)
            EXPECT_TRUE(built);
        else
            EXPECT_EQ(built.error(),
                      "Bambu Studio takes up to 32 filaments and 64 mixes; this model has 33 and 0.");
    }
}

struct SublayerCase {
    std::string name;
    bool gradient;
    // Empty means that the process preset lacks the key.
    std::string preset;
    // Empty means that no choice was made, which is not the same as choosing off.
    std::optional<bool> choice;
    // Holds the refusal sentence instead when the choice cannot be met.
    std::string expected;  // "on"/"off", ", changed" when it differs from the preset
    friend void PrintTo(const SublayerCase& c, std::ostream* os) { *os << c.name; }
};

class Sublayers : public ::testing::TestWithParam<SublayerCase> {};

// A choice goes before the preset. A gradient turns the sublayers on by itself and refuses a
// choice of off. With neither, the preset decides, and a missing key counts as off.
TEST_P(Sublayers, FollowTheChoiceThePresetOrTheGradient) {
    const auto& c = GetParam();
    Installs installs;
    auto installation = installs.open();
    auto model = palette_of({{"A", "#808080"}, {"B", "#FFFFFF"}, {"C", "#000000"}});
    std::optional<MixGradient> gradient;
    if (c.gradient) gradient = MixGradient{0.2, 0.8, true};
    std::vector<ColorChoice> colors{mix({1, 2}, {50, 50}, gradient), pla, pla};
    auto built = build_project_filaments(model, installation, printer, colors, c.choice,
                                         process_with(c.preset));
    // The decision can be read without a check because the model has a mix; without one it would
    // be empty.
    std::string got = !built ? built.error()
                             : std::string(*built->sublayers ? "on" : "off") +
                                   (built->sublayers_changed ? ", changed" : "");
    EXPECT_EQ(got, c.expected);
}

// "Changed" is measured against the preset: "0" with a gradient ends up on, so it is changed,
// while a missing key that ends up off is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sublayers,
    ::testing::Values(
        SublayerCase{"a gradient turns them on", true, "0", std::nullopt, "on, changed"},
        SublayerCase{"a gradient with the choice off", true, "0", false,
                     "Gradient mixes need Bambu Studio's mixed color sublayers; leave them on."},
        SublayerCase{"the preset on", false, "1", std::nullopt, "on"},
        SublayerCase{"the preset on, the choice off", false, "1", false, "off, changed"},
        SublayerCase{"no preset value, no gradient", false, "", std::nullopt, "off"},
        SublayerCase{"the choice on", false, "0", true, "on, changed"}));

TEST(PresetChecks, NameTheKindAndItsPlural) {
    // An empty map has no "instantiation" and so counts as a base preset.
    PresetMap base;
    EXPECT_EQ(check_instantiable(PresetKind::Process, "P", base).error(),
              "“P” is a base process preset in Bambu Studio; choose one of its processes instead.");
    base.set("instantiation", tl::json::Value(true));  // reads as "1", not "true"
    EXPECT_FALSE(check_instantiable(PresetKind::Printer, "P", base));
    // Replaces the JSON true set above; the string is the form that passes.
    base.set("instantiation", tl::json::Value(std::string("true")));
    EXPECT_TRUE(check_instantiable(PresetKind::Printer, "P", base));
}

// The type decides which filaments may be mixed, and a support filament gets a type of its own so
// that it does not match the plain material.
TEST(PresetChecks, MixMaterialTypes) {
    auto type = [](std::string json) {
        auto value = tl::json::parse(json);
        // Builds the map straight from the JSON text, without an installation, so no parent or
        // include plays a part.
        return mix_material_type(PresetMap::from_object(value->as_object()));
    };
    EXPECT_EQ(type(R"({"filament_type":["PETG"]})"), "PETG");
    EXPECT_EQ(type(R"({})"), "");
    // The filament id goes before the type here: the type says PLA, but GFS01 gives PA-S.
    EXPECT_EQ(type(R"({"filament_type":"PLA","filament_is_support":"1","filament_id":"GFS01"})"), "PA-S");
    EXPECT_EQ(type(R"({"filament_type":"PA","filament_is_support":"1"})"), "PA-S");
    // Without an id the type decides, and the support flag may come in a list.
    EXPECT_EQ(type(R"({"filament_type":"PLA","filament_is_support":["1"]})"), "PLA-S");
    // PVA keeps its type even with the support flag, as the "-S" mark is not added to it.
    EXPECT_EQ(type(R"({"filament_type":"PVA","filament_is_support":"1"})"), "PVA");
    // With the flag at "0" the id is not looked at, although GFS00 goes with PLA support elsewhere
    // in these tests.
    EXPECT_EQ(type(R"({"filament_type":"PLA","filament_is_support":"0","filament_id":"GFS00"})"), "PLA");
}

}  // namespace
}  // namespace tl::formats::bambu
