/*
 * Checks the printer profiles and the filament colour list that are read through a BambuCache from
 * a fixture installation written to a temporary folder. Each test that reads files builds its own
 * folder and cache, so nothing stored by one can affect another. Results are mostly compared as
 * complete JSON texts, which pins order, defaults and null values together. The caching tests swap
 * in a file reader that counts its reads, and compare the count before and after a repeated
 * request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bambu/color_list.hpp"
#include "bambu/printer_profiles.hpp"
#include "support.hpp"

namespace quillmere::bambu {
namespace {

using testing::CountingFiles;
using testing::install;
using testing::TempDir;
using testing::write_file;
namespace fixture = tl::formats::bambu::fixture;

// The name serves twice: it is printed when a case fails, and it is turned into the test's name
// suffix where the cases are instantiated.
struct ProfilesCase {
    std::string name;
    std::string printer;
    bool recipes;
    std::string expected;
    friend void PrintTo(const ProfilesCase& c, std::ostream* os) { *os << c.name; }
};

class Profiles : public ::testing::TestWithParam<ProfilesCase> {};

TEST_P(Profiles, DefaultsAndKit) {
    const auto& c = GetParam();
    TempDir dir;
    fixture::Spec spec;
    // Leaving the recipes out of the installation is what makes the expected kit null; the other
    // lists must not change.
    if (!c.recipes) spec.missing = {"recipes"};
    auto program = install(dir.path() / "b", spec);
    BambuCache cache;
    auto profiles = printer_profiles(cache, program, c.printer);
    ASSERT_TRUE(profiles) << profiles.error();
    // The first dereference opens the expected value and the second follows the pointer to the
    // profiles held in it.
    EXPECT_EQ(to_json(**profiles), c.expected);
}

// The text stops right after "kit": so that each case can append either a kit object or null. The
// default process is the second one listed, so it can't have come from simply taking the first.
// Filament colour names keep their surrounding spaces, as in " Black ", and two names for #000000
// both stay.
const std::string x1c_lists =
    R"({"name":"Bambu Lab X1 Carbon 0.4 nozzle","processes":[{"name":"0.12mm Fine @BBL X1C",)"
    R"("layerHeight":0.12},{"name":"0.20mm Standard @BBL X1C","layerHeight":0.2}],)"
    R"("defaultProcess":"0.20mm Standard @BBL X1C","filaments":[)"
    R"({"name":"Bambu PLA Basic @BBL X1C","material":"PLA","vendor":"Bambu Lab","density":1.24,)"
    R"("colors":[{"name":"Jade White","color":"#FFFFFF"},{"name":" Black ","color":"#000000"},)"
    R"({"name":"Dark","color":"#000000"}]},)"
    R"({"name":"Bambu PLA Palette @BBL X1C","material":"PLA","vendor":"Bambu Lab","density":1.24,)"
    R"("colors":[{"name":"Gold","color":"#F4A925"}]},)"
    R"({"name":"Bambu PLA Palette Kit @BBL X1C","material":"PLA","vendor":"Bambu Lab",)"
    R"("density":1.24,"colors":[{"name":"Gold","color":"#F4A925"}]},)"
    R"({"name":"Bambu Support For PLA @BBL X1C","material":"PLA-S","vendor":"Generic",)"
    R"("density":1.24,"colors":[{"name":"Support White","color":"#EEEEEE"}]}],)"
    R"("defaultFilament":"Bambu PLA Basic @BBL X1C","kit":)";
// Continues a kit object whose name and preset the case has already written. It closes the colour
// array and the kit, so the case still has to add the last brace of the whole profile.
const std::string palette_colors =
    R"("colors":[{"key":"C","color":"#00A0E4"},{"key":"W","color":"#FFFFFF"},)"
    R"({"key":"M","color":"#E4007C"},{"key":"Y","color":"#FFE600"},{"key":"K","color":"#1A1A1A"}]})";
// A prefix only: it breaks off inside the last filament, so the test using it compares the start
// of the text and checks the kit separately. The unknown density of the PETG filament has to be
// written as null.
const std::string h2d_lists =
    R"({"name":"Bambu Lab H2D 0.4 nozzle","processes":[{"name":"0.08mm Extra Fine @BBL H2D",)"
    R"("layerHeight":0.08},{"name":"0.20mm Standard @BBL H2D","layerHeight":0.2}],)"
    R"("defaultProcess":"0.08mm Extra Fine @BBL H2D","filaments":[)"
    R"({"name":"Bambu PETG HF @BBL H2D","material":"PETG","vendor":"Bambu Lab","density":null,)"
    R"("colors":[{"name":"Green","color":"#00AE42"}]},)"
    R"({"name":"Bambu PLA Basic @BBL H2D","material":"PLA","vendor":"Bambu Lab","density":1.24,)"
    R"("colors":[{"name":"Jade White","color":"#FFFFFF"},{"name":" Black ","color":"#000000"},)"
    R"({"name":"Dark","color":"#000000"}]},)"
    R"({"name":"Bambu PLA Basic Plus @BBL H2D","material":"PLA","vendor":"Bambu Lab",)"
    R"("density":1.24,"colors":[{"name":"Jade White","color":"#FFFFFF"},)"
    R"({"name":" Black ","color":"#000000"},{"name":"Dark","color":"#000000"}]},)"
    R"({"name":"Bambu Support For PLA @BBL X1C","material":"PLA-S","vendor":"Generic",)";

INSTANTIATE_TEST_SUITE_P(
    Cases, Profiles,
    ::testing::Values(
        ProfilesCase{"the single-nozzle printer", std::string(fixture::single_printer), true,
                     x1c_lists + R"({"name":"PLA Palette","preset":"Bambu PLA Palette @BBL X1C",)" +
                         palette_colors + "}"},
        ProfilesCase{"no recipes, no kit", std::string(fixture::single_printer), false,
                     x1c_lists + "null}"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so other
        // characters become underscores: "no recipes, no kit" turns into "no_recipes__no_kit". The
        // cast matters because std::isalnum is undefined for negative char values.
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Profiles, TheDualNozzlePrinterFallsBackOnEveryDefault) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    BambuCache cache;
    auto profiles = printer_profiles(cache, program, std::string(fixture::dual_printer));
    ASSERT_TRUE(profiles) << profiles.error();
    const auto& p = **profiles;
    // Its default process is missing: the first by name. Its first default filament is missing,
    // the second is there.
    EXPECT_EQ(p.defaultProcess, "0.08mm Extra Fine @BBL H2D");
    // This filament is also the first in the list, so the check alone can't tell the second
    // default from a fallback to the first entry.
    EXPECT_EQ(p.defaultFilament, "Bambu PETG HF @BBL H2D");
    // No GFA20 preset: the shortest GFA00 one.
    ASSERT_TRUE(p.kit);
    // Two presets compete here, "Bambu PLA Basic @BBL H2D" and "Bambu PLA Basic Plus @BBL H2D";
    // the one without " Plus" is five characters shorter and wins.
    EXPECT_EQ(p.kit->preset, "Bambu PLA Basic @BBL H2D");
    EXPECT_EQ(p.filaments.front().density, std::nullopt);
    EXPECT_THAT(to_json(p), ::testing::StartsWith(h2d_lists));
}

TEST(Profiles, StoredPerPrinterAndASecondRequestReadsNothing) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    auto files = std::make_shared<CountingFiles>();
    BambuCache cache(files);
    auto first = printer_profiles(cache, program, std::string(fixture::single_printer));
    ASSERT_TRUE(first);
    // The count is taken after the first request, so the test doesn't depend on how many files one
    // request needs, only on the second adding none.
    int reads = files->reads;
    auto second = printer_profiles(cache, program, std::string(fixture::single_printer));
    ASSERT_TRUE(second);
    // Compares addresses, not contents: the second request must hand out the very object that the
    // first one stored.
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(files->reads, reads);

    auto unknown = printer_profiles(cache, program, "Nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Bambu Studio 02.00.00.74 has no printer preset named “Nope”.");
    // The one stored entry belongs to the printer that was found, so the failed request for "Nope"
    // left nothing behind. The lock is taken after the last request because it is held until the
    // test ends.
    auto locked = cache.lock();
    EXPECT_EQ((*locked)->printer_choices.size(), 1u);
}

// ---- the colour list ----------------------------------------------------------------------

TEST(ColorList, LanguageKeys) {
    // The key is the lower-cased text before the first '-' or '_'. "De-AT_x" holds both and is cut
    // at the earlier one, giving "de"; an empty language stays empty.
    EXPECT_EQ(language_key("zh-CN"), "zh");
    EXPECT_EQ(language_key("zh_CN"), "zh");
    EXPECT_EQ(language_key("EN"), "en");
    EXPECT_EQ(language_key(""), "");
    EXPECT_EQ(language_key("De-AT_x"), "de");
}

struct ListCase {
    std::string lang;
    std::string expected;
    // The "lang " prefix keeps the case with an empty language visible in the output.
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << "lang " << c.lang; }
};

class ColorLists : public ::testing::TestWithParam<ListCase> {};

// Both cases read the same installation, so the differences between their expected texts come from
// the language alone. With an empty language the English names are used, and a group left without
// any named colour, such as ABS, disappears from the list.
TEST_P(ColorLists, GroupSortAndName) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    BambuCache cache;
    auto list = read_filament_color_codes(cache, program, GetParam().lang);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(to_json(**list), GetParam().expected);
}

// PLA Basic before PLA Matte and PLA Silk (Basic first within a rank); PETG 2.85 left out; ABS
// has no English name but a German one; the same colour twice keeps its first name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorLists,
    ::testing::Values(
        ListCase{"de-DE",
                 R"([{"name":"PLA Basic","material":"PLA","colors":[{"name":"Jadeweiß","color":"#FFFFFF"},)"
                 R"({"name":"Black","color":"#000000"},{"name":"Number","color":"#123456"}]},)"
                 R"({"name":"PLA Matte","material":"PLA Matte","colors":[{"name":"Milchkaffeebraun","color":"#7C4B00"}]},)"
                 R"({"name":"PLA Silk","material":"PLA Silk","colors":[{"name":"Gold","color":"#F4A925"}]},)"
                 R"({"name":"PETG HF","material":"PETG HF","colors":[{"name":"Green","color":"#00AE42"}]},)"
                 R"({"name":"ABS","material":"ABS","colors":[{"name":"Orange","color":"#FF6A13"}]},)"
                 R"({"name":"TPU 95A","material":"TPU 95A","colors":[{"name":"Leaf","color":"#3F8E43"}]},)"
                 R"({"name":"Support for PLA","material":"Support for PLA","colors":[{"name":"Support White","color":"#EEEEEE"}]}])"},
        ListCase{"",
                 R"([{"name":"PLA Basic","material":"PLA","colors":[{"name":"Jade White","color":"#FFFFFF"},)"
                 R"({"name":"Black","color":"#000000"},{"name":"Number","color":"#123456"}]},)"
                 R"({"name":"PLA Matte","material":"PLA Matte","colors":[{"name":"Latte Brown","color":"#7C4B00"}]},)"
                 R"({"name":"PLA Silk","material":"PLA Silk","colors":[{"name":"Gold","color":"#F4A925"}]},)"
                 R"({"name":"PETG HF","material":"PETG HF","colors":[{"name":"Green","color":"#00AE42"}]},)"
                 R"({"name":"TPU 95A","material":"TPU 95A","colors":[{"name":"Leaf","color":"#3F8E43"}]},)"
                 R"({"name":"Support for PLA","material":"Support for PLA","colors":[{"name":"Support White","color":"#EEEEEE"}]}])"}));

TEST(ColorList, RanksCaseSensitivelyByTheFirstWord) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    auto codes = dir.path() / "b/resources/profiles/BBL/filament/filaments_color_codes.json";
    // The entries differ only in their type. They all share one colour, which shows that the same
    // colour is merged only within a type and not across types.
    auto entry = [](std::string type) {
        return R"({"fila_id":"X","fila_type":")" + type +
               R"(","fila_color":["#010203"],"fila_color_name":{"en":"n"}})";
    };
    // The fixture's own file is replaced before the cache has read anything, so the list is built
    // from these entries alone.
    write_file(codes, R"({"data":[)" + entry("Pla Basic") + "," + entry("Support for PLA") + "," +
                          entry("PETG HF") + "," + entry("TPU 95A") + "," + entry("PLA Silk") + "," +
                          entry("ABS") + "," + entry("PLA-CF") + "," + entry(" PVA ") + "]}");
    BambuCache cache;
    auto list = read_filament_color_codes(cache, program, "en");
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto& g : **list) names.push_back(g.name);
    // "PLA-CF" ranks with PLA, so a hyphen ends the first word as a space does. "Pla Basic" isn't
    // recognised because of its case and falls into the last rank with "Support for PLA" and
    // "PVA". Those three keep the order of the file, since sorting by name would put "PVA" before
    // "Support for PLA". The spaces around " PVA " are trimmed.
    EXPECT_THAT(names, ::testing::ElementsAre("PLA Silk", "PLA-CF", "PETG HF", "ABS", "TPU 95A",
                                              "Pla Basic", "Support for PLA", "PVA"));
}

TEST(ColorList, ReadOncePerLanguageKeyAndFailuresNotKept) {
    TempDir dir;
    auto program = install(dir.path() / "b");
    auto files = std::make_shared<CountingFiles>();
    BambuCache cache(files);
    ASSERT_TRUE(read_filament_color_codes(cache, program, "en"));
    int reads = files->reads;
    // "EN" and "en" reduce to the same key, so this request is answered from the cache.
    ASSERT_TRUE(read_filament_color_codes(cache, program, "EN"));
    EXPECT_EQ(files->reads, reads);

    auto codes = dir.path() / "b/resources/profiles/BBL/filament/filaments_color_codes.json";
    fs::remove(codes);
    // A language not asked for before is needed here, because a stored list would be returned
    // without noticing that the file is gone.
    auto missing = read_filament_color_codes(cache, program, "fr");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Bambu Studio's filament colors couldn't be read.");
    write_file(codes, R"({"data":{}})");
    // The same language now succeeds, which it couldn't do if the earlier failure had been stored.
    // A "data" that is an object instead of an array gives an empty list, not an error.
    auto empty = read_filament_color_codes(cache, program, "fr");
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)->empty());
}

}  // namespace
}  // namespace quillmere::bambu
