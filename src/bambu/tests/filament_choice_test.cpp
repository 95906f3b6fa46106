// The filament choice per colour: the checks in their order, the kit filaments appended with
// unique ids, the colour choices formed, and the title.
#include "bambu/filament_choice.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace quillmere::bambu {
namespace {

using namespace testing;
namespace fb = tl::formats::bambu;
namespace fixture = tl::formats::bambu::fixture;

const std::string x1c(fixture::single_printer);
const std::string pla = "Bambu PLA Basic @BBL X1C";
const std::string kit_preset = "Bambu PLA Palette @BBL X1C";

// The ids run c0, c1, c2 and the first three names are Red, Green, Blue; the refusals that name
// “Blue” rely on position 2.
tl::model::ModelDoc palette_of(std::size_t colors) {
    tl::model::ModelDoc model;
    const char* names[] = {"Red", "Green", "Blue"};
    for (std::size_t i = 0; i < colors; ++i)
        model.palette.push_back({fmt::format("c{}", i), i < 3 ? names[i] : fmt::format("Colour {}", i),
                                 "#336699", std::nullopt});
    return model;
}

// A color printed straight from one preset, with no mixing.
records::FilamentChoice spool(std::string preset = pla) {
    return {records::SpoolChoice{std::move(preset)}};
}

// A number stands for a position in the model's palette, a string for a key of the kit.
records::FilamentChoice mix(std::vector<std::variant<std::uint64_t, std::string>> parts) {
    records::MixChoice choice;
    for (auto& part : parts) choice.components.push_back({std::move(part)});
    // One equal share per component, so the ratios match the components in number whatever the
    // test mixes.
    choice.ratios.assign(choice.components.size(), 1);
    return {std::move(choice)};
}

// The process is fixed because no test here looks at it; the printer can be changed to try an
// unknown one.
records::ProjectRequest request_of(std::vector<records::FilamentChoice> choices,
                                   std::string printer = x1c) {
    records::ProjectRequest request;
    request.printer = std::move(printer);
    request.process = "0.20mm Standard @BBL X1C";
    request.filaments = std::move(choices);
    return request;
}

// What a choice became, for comparing: the preset name, or "mix" and the palette positions.
std::vector<std::string> described(const std::vector<fb::ColorChoice>& colors) {
    std::vector<std::string> out;
    for (const auto& color : colors) {
        if (const auto* name = std::get_if<std::string>(&color)) {
            out.push_back(*name);
            continue;
        }
        std::string text = "mix";
        // Positions follow in the order of the components, so "mix 4 3" and "mix 3 4" count as
        // different.
        for (auto c : std::get<fb::MixChoice>(color).components) text += fmt::format(" {}", c);
        out.push_back(text);
    }
    return out;
}

// An installation on disk with a cache of its own, so the tests can't see each other's entries.
struct Installed {
    explicit Installed(fixture::Spec spec = {}) : program(install(dir.path() / "b", spec)) {}
    // Passes a title with spaces around it and no picture, enough for the tests that look at
    // neither.
    auto choose(tl::model::ModelDoc model, records::ProjectRequest request) {
        return choose_filaments_for_colors(cache, program, std::move(model), std::move(request),
                                           "  Fallback  ", std::nullopt);
    }
    // Must stay above program: members are initialized in the order of their declaration, and
    // program is installed below dir's path. It is also destroyed last, after the cache.
    TempDir dir;
    fs::path program;
    BambuCache cache;
};

struct RefusalCase {
    std::string name;
    std::size_t colors;
    std::vector<records::FilamentChoice> choices;
    std::string printer;
    std::string expected;
    // Defaulted so that a case names a fixture only when it needs a different one.
    fixture::Spec spec = {};
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, FailWithTheirSentence) {
    Installed installed(GetParam().spec);
    // Each case is set up to be refused by one check, and the whole sentence is compared, so a
    // change in the order of the checks can show up as a different message.
    auto chosen = installed.choose(palette_of(GetParam().colors),
                                   request_of(GetParam().choices, GetParam().printer));
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), GetParam().expected);
}

fixture::Spec without_recipes() {
    fixture::Spec spec;
    spec.missing = {"recipes"};
    return spec;
}

// Returns one choice more than asked for: the plain spools and then a mix that brings in three kit
// filaments. 29 spools therefore need a model of 30 colors.
std::vector<records::FilamentChoice> spools_then_kit_mixes(std::size_t spools) {
    std::vector<records::FilamentChoice> choices(spools, spool());
    choices.push_back(mix({std::string("C"), std::string("M"), std::string("Y")}));
    return choices;
}

// With 30 colors and 3 kit spools the count is 33, one past the limit. In the last two cases the
// mix is itself at position 2 of a three-color model, so 2 is the color itself and 3 the first
// position past the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"one choice per colour", 3, {spool(), spool()}, x1c,
                    "Choose a filament for each of the model's 3 colors."},
        RefusalCase{"the printer's presets, when kit spools are used", 2,
                    {spool(), mix({std::uint64_t{0}, std::string("C")})}, "Nobody",
                    "Bambu Studio 02.00.00.74 has no printer preset named “Nobody”."},
        RefusalCase{"a printer without the kit", 2,
                    {spool(), mix({std::uint64_t{0}, std::string("C")})}, x1c,
                    "Bambu Studio has no PLA Palette filament or mixing recipes for the Bambu Lab "
                    "X1 Carbon 0.4 nozzle.",
                    without_recipes()},
        RefusalCase{"a key the kit lacks, beside keys it has", 2,
                    {spool(), mix({std::string("C"), std::string("Z")})}, x1c,
                    "Bambu's PLA Palette kit has no “Z”."},
        RefusalCase{"33 filaments with the kit's spools", 30, spools_then_kit_mixes(29), x1c,
                    "With the PLA Palette kit's spools the project would have 33 filaments; "
                    "Quillmere writes up to 32. Mix fewer colors."},
        RefusalCase{"a mix of itself", 3,
                    {spool(), spool(), mix({std::uint64_t{0}, std::uint64_t{2}})}, x1c,
                    "“Blue” mixes a color that isn't another color of the model."},
        RefusalCase{"a mix of a colour past the model's", 3,
                    {spool(), spool(), mix({std::uint64_t{0}, std::uint64_t{3}})}, x1c,
                    "“Blue” mixes a color that isn't another color of the model."}));

TEST(ChooseFilaments, AMissingInstallation) {
    BambuCache cache;
    TempDir dir;
    auto chosen = choose_filaments_for_colors(cache, dir.path() / "none" / "bambu-studio",
                                              palette_of(1), request_of({spool()}), "T",
                                              std::nullopt);
    ASSERT_FALSE(chosen);
    // The sentence is expected to name the folder, although the program's path was passed in.
    EXPECT_EQ(chosen.error(), fb::missing_executable_sentence(dir.path() / "none"));
}

TEST(ChooseFilaments, SpoolsOnlyLeaveThePaletteAndThePrinterAlone) {
    // No kit spool: the printer is not looked up, so even an unknown one passes here.
    Installed installed(without_recipes());
    // Copied into the call, so the palette can be compared with the untouched original afterwards.
    const auto model = palette_of(2);
    std::vector<std::uint8_t> picture = {1, 2, 3};
    auto chosen = choose_filaments_for_colors(installed.cache, installed.program, model,
                                              request_of({spool("A"), spool("B")}, "Nobody"),
                                              "  Fallback  ", picture);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->first.palette, model.palette);
    EXPECT_EQ(described(chosen->second.colors), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(chosen->second.printer, "Nobody");
    EXPECT_EQ(chosen->second.thumbnail, picture);
    // The title passed in has spaces on both sides, which must be gone here.
    EXPECT_EQ(chosen->second.title, "Fallback");
    EXPECT_EQ(chosen->second.installation.version(), (fb::BambuVersion{2, 0, 0, 74}));
}

TEST(ChooseFilaments, KitSpoolsBecomeFilamentsInFirstUseOrder) {
    Installed installed;
    // Occupies the first two ids that the C spool could get, so the search for a free one has to
    // go on to kit-c-3; kit-m is free at once.
    auto model = palette_of(3);
    model.palette[2].id = "kit-c";  // taken, as is kit-c-2 below
    model.palette[1].id = "kit-c-2";
    // The second mix names the same two spools in reverse and adds palette position 2. C and M
    // must be added once each, in the order of the first mix, so the palette grows from 3 to 5 and
    // not to 7.
    auto chosen = installed.choose(
        model, request_of({mix({std::string("C"), std::string("M")}),
                           mix({std::string("M"), std::string("C"), std::uint64_t{2}}), spool()}));
    ASSERT_TRUE(chosen) << chosen.error();
    const auto& palette = chosen->first.palette;
    ASSERT_EQ(palette.size(), 5u);
    EXPECT_EQ(palette[3], (tl::model::Filament{"kit-c-3", "C (PLA Palette)", "#00A0E4", "PLA"}));
    EXPECT_EQ(palette[4], (tl::model::Filament{"kit-m", "M (PLA Palette)", "#E4007C", "PLA"}));
    // The first three entries answer the model's own colors, with kit keys turned into positions 3
    // and 4. The two after them are the added filaments, each using the kit's preset, so the list
    // is as long as the palette.
    EXPECT_EQ(described(chosen->second.colors),
              (std::vector<std::string>{"mix 3 4", "mix 4 3 2", pla, kit_preset, kit_preset}));
    const auto& first = std::get<fb::MixChoice>(chosen->second.colors[0]);
    // Equal shares as built by mix(); replacing keys by positions must leave them as they were.
    EXPECT_EQ(first.ratios, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(first.gradient, std::nullopt);
}

TEST(ChooseFilaments, TwentyNineColoursWithThreeSpoolsPass) {
    Installed installed;
    // 28 spools and one mix answer 29 colors; the 3 kit spools bring the total to 32, the limit
    // itself, which must still pass.
    auto chosen = installed.choose(palette_of(29), request_of(spools_then_kit_mixes(28)));
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->first.palette.size(), 32u);
}

TEST(ProjectTitle, TrimmedCutOrFallback) {
    const std::string long_title(200, 'x');
    // 119 letters and two accented ones, each two bytes in UTF-8. The expected result keeps one of
    // them: 120 characters but 121 bytes, so the limit counts characters, and cutting at 120 bytes
    // would split a letter.
    const std::string accented = std::string(119, 'a') + "éé";
    struct Row {
        std::optional<std::string> title;
        std::string expected;
    } rows[] = {
        {"  Gear box \t", "Gear box"},
        {long_title, std::string(120, 'x')},
        {accented, std::string(119, 'a') + "é"},
        {"   ", "Fallback"},
        {std::nullopt, "Fallback"},
        // What Bambu Studio would show on two lines, or reversed, is a space.
        {"Lamp\u202efor\nthe hall", "Lamp for the hall"},
        {"\u2067\r\n\u0007", "Fallback"},
    };
    // The fallback has spaces of its own and must come out trimmed as well. A title made only of
    // control characters turns into spaces, trims to nothing and so ends in the fallback like a
    // blank one.
    for (const auto& row : rows)
        EXPECT_EQ(project_title(row.title, "  Fallback "), row.expected) << row.title.value_or("none");
}

}  // namespace
}  // namespace quillmere::bambu
