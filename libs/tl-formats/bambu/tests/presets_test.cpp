/*
 * Checks how printer, process and filament presets are read from a Bambu Studio installation
 * folder, merged with their parents and includes, and turned into summaries and listings. The
 * small cases write preset files through MiniInstall, open the folder and ask for a preset by
 * name; the listings run on the larger FixtureTree. Merging comes first, then the rules that read
 * a merged preset, then the listings for a printer, so a failure near the top can explain those
 * further down. Preset files are read when a preset is asked for, not when the folder is opened,
 * and the installation keeps what it has merged for later calls.
 */
#include "tl-formats/bambu/presets.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"

namespace tl::formats::bambu {
namespace {

using ::testing::ElementsAre;
using testing::CountingFiles;
using testing::FixtureTree;
using testing::MiniInstall;
using testing::TempDir;

// Writes the map as "key=value " pairs in its own order, so a comparison checks the place of each
// key as well as its value. The space after the last pair stays, which is why expected strings
// such as "y=2 x=1 " end in one.
std::string keys_of(const PresetMap& map) {
    std::string out;
    for (const auto& [k, v] : map) out += k + "=" + tl::json::write(v) + " ";
    return out;
}

// ---- inheritance ---------------------------------------------------------------------------

// A chain "P0" (asked) inheriting "P1" … "P{n-1}".
std::expected<BambuInstallation, std::string> chain(const fs::path& folder, int n) {
    // The folder has to outlive the returned installation, since the presets are read from it
    // later. MiniInstall itself may go at the end of this function.
    MiniInstall mini(folder);
    for (int i = 0; i < n; ++i) {
        // The last preset gets no parent and so ends the chain: with n = 17, P15 inherits P16 and
        // P16 inherits nothing.
        std::string inherits = i + 1 < n ? fmt::format(R"("inherits":"P{}",)", i + 1) : "";
        // Doubled braces are fmt's escape for a literal brace. For i = 0 and n = 17 this gives
        // {"inherits":"P1","level":0,"from_0":true}. All presets share "level", which shows who
        // wins the merge, while each "from_" key is unique, which shows who took part.
        mini.add(PresetKind::Process, fmt::format("P{}", i),
                 fmt::format(R"({{{}"level":{},"from_{}":true}})", inherits, i, i));
    }
    return mini.open();
}

// Pins the depth limit from both sides: a chain of 17 presets, which is 16 steps from child to
// parent, still merges, and one more preset is refused.
TEST(Inheritance, SeventeenPresetsLoadAndEighteenDoNot) {
    TempDir a, b;
    auto seventeen = chain(a.path(), 17);
    ASSERT_TRUE(seventeen) << seventeen.error();
    auto loaded = merged_preset(*seventeen, PresetKind::Process, "P0");
    // The result has two layers to test: the outer one holds a failure with its sentence, the
    // inner one is empty when the preset was not found. Both must hold before the map behind them
    // is reached.
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error());
    // All seventeen presets set "level" to their own number, so 0 shows that the preset asked for
    // wins over its ancestors.
    EXPECT_EQ(tl::json::write(*(**loaded)->find("level")), "0");
    // The count is 1 + 17 = 18, which also shows that "inherits" does not stay in the merged map.
    EXPECT_EQ((**loaded)->size(), 18u);  // level and seventeen from_ keys

    auto eighteen = chain(b.path(), 18);
    ASSERT_TRUE(eighteen);
    auto refused = merged_preset(*eighteen, PresetKind::Process, "P0");
    ASSERT_FALSE(refused);
    // There is no loop here. The depth alone gives the same sentence as a real loop, and it names
    // the preset at which the limit was passed: P17, the eighteenth.
    EXPECT_EQ(refused.error(), "Bambu Studio's preset “P17” inherits from itself.");
    // Nothing failed is kept: the ancestors below the limit are, the failing chain is not.
    auto again = merged_preset(*eighteen, PresetKind::Process, "P0");
    // The second answer must match the first, so that the outcome does not depend on what was
    // asked before.
    EXPECT_FALSE(again);
}

// One merge to try: the process presets to write and the text the merge has to give.
struct ResolveCase {
    // Also becomes the test's name once its punctuation is replaced, so two cases may not differ
    // in punctuation alone.
    std::string name;
    std::vector<std::pair<std::string, std::string>> presets;  // process presets, first asked
    // {file} stands for the path of the first preset and {parent} for that of the second, as the
    // temporary folder is not known until the test runs.
    std::string expected;  // the merged keys, "not found", or the failure with {file}
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name in
    // place of its raw content.
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
};

class Resolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolution, MergesOrFails) {
    const auto& c = GetParam();
    TempDir dir;
    MiniInstall mini(dir.path());
    // MiniInstall numbers the files in the order they are added, so the preset asked for lands in
    // 0.json and the second one in 1.json. The placeholders below rely on this.
    for (const auto& [name, json] : c.presets) mini.add(PresetKind::Process, name, json);
    auto installation = mini.open();
    ASSERT_TRUE(installation) << installation.error();
    auto merged = merged_preset(*installation, PresetKind::Process, c.presets.front().first);
    // Folds the three outcomes into one string: the failure's sentence, "not found", or the merged
    // keys. The last needs three stars, through the result, the optional and the handle to the
    // map.
    std::string got = !merged ? merged.error() : !*merged ? "not found" : keys_of(***merged);
    auto file = (dir.path() / "resources/profiles/BBL/process").string();
    std::string expected = c.expected;
    // The 6 is the length of "{file}", and the 8 below that of "{parent}"; a renamed placeholder
    // needs its number changed too. One occurrence of each is replaced.
    if (auto at = expected.find("{file}"); at != std::string::npos) expected.replace(at, 6, file + "/0.json");
    if (auto at = expected.find("{parent}"); at != std::string::npos) expected.replace(at, 8, file + "/1.json");
    EXPECT_EQ(got, expected);
}

// The merge starts from the parent, lays the includes over it and the preset's own keys last; a
// key that already exists keeps its place and takes the new value. A missing parent makes the
// child itself not found, while a missing include is passed over. A loop is reported for the
// preset that closes it: A asks for B and B asks for A again, so the sentence names B.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resolution,
    ::testing::Values(
        ResolveCase{"itself as parent",
                    {{"Self", R"({"inherits":"Self"})"}},
                    "Bambu Studio's preset “Self” inherits from itself."},
        ResolveCase{"two presets inheriting from each other",
                    {{"A", R"({"inherits":"B"})"}, {"B", R"({"inherits":"A"})"}},
                    "Bambu Studio's preset “B” inherits from itself."},
        ResolveCase{"an include of itself",
                    {{"A", R"({"include":["A"]})"}},
                    "Bambu Studio's preset “A” inherits from itself."},
        ResolveCase{"a parent given as a list",
                    {{"C", R"({"inherits":["base"],"x":1})"}, {"base", R"({"y":2})"}},
                    "y=2 x=1 "},
        ResolveCase{"an empty parent", {{"C", R"({"inherits":"","x":1})"}}, "x=1 "},
        ResolveCase{"a missing parent is the child not found",
                    {{"C", R"({"inherits":"nobody"})"}},
                    "not found"},
        ResolveCase{"a missing include is skipped",
                    {{"C", R"({"include":"nobody","x":1})"}},
                    "x=1 "},
        ResolveCase{"an include passes no meta keys and overrides the parent",
                    {{"C", R"({"inherits":"base","include":["inc"],"own":1})"},
                     {"base", R"({"shared":"base","kept":"base"})"},
                     {"inc", R"({"type":"i","name":"inc","from":"i","version":"1","setting_id":"s",
                                 "filament_id":"GFA00","description":"d","instantiation":"true",
                                 "compatible_prints":["p"],"compatible_printers":["P"],
                                 "compatible_prints_condition":"c",
                                 "compatible_printers_condition":"c","shared":"inc","added":"inc"})"}},
                    // inherits and include are removed; own, the last key, moves up.
                    R"(shared="inc" kept="base" added="inc" own=1 )"},
        ResolveCase{"the own key wins and keeps the parent's place",
                    {{"C", R"({"inherits":"base","include":"inc","k":"own","z":1})"},
                     {"base", R"({"k":"base","m":"base"})"},
                     {"inc", R"({"k":"inc"})"}},
                    // inherits (third) is removed, the last key z takes its place.
                    R"(k="own" m="base" z=1 )"},
        ResolveCase{"a repeated key takes the later value",
                    {{"C", R"({"a":1,"b":2,"a":3})"}},
                    "a=3 b=2 "},
        ResolveCase{"an array file is damaged",
                    {{"C", "[1]"}},
                    "Bambu Studio's preset {file} is damaged: invalid type: expected an object at "
                    "line 1 column 1"},
        ResolveCase{"broken JSON is damaged",
                    {{"C", R"({"a":)"}},
                    "Bambu Studio's preset {file} is damaged: EOF while parsing a value at line 1 "
                    "column 5"},
        ResolveCase{"a damaged parent fails the child",
                    {{"C", R"({"inherits":"base"})"}, {"base", "{"}},
                    "Bambu Studio's preset {parent} is damaged: EOF while parsing an object at line "
                    "1 column 1"}),
    [](const auto& info) {
        // GoogleTest accepts just letters, digits and underscores in these names, so "itself as
        // parent" becomes itself_as_parent.
        std::string name;
        // The cast is needed because std::isalnum is undefined for a negative char other than EOF.
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Shows that opening does not load the presets: the file disappears after the open, and the
// failure comes from the merge.
TEST(Inheritance, AMissingFileCannotBeRead) {
    TempDir dir;
    MiniInstall mini(dir.path());
    mini.add(PresetKind::Process, "C", "{}");
    auto installation = mini.open();
    // This has to follow mini.open(), so that the installation already knows "C" and looks for its
    // file. That makes the outcome a read failure and not "not found".
    fs::remove(dir.path() / "resources/profiles/BBL/process/0.json");
    auto merged = merged_preset(*installation, PresetKind::Process, "C");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), "Can't read " +
                                  (dir.path() / "resources/profiles/BBL/process/0.json").string() +
                                  ": No such file or directory");
}

// ---- summaries and the compatibility rule --------------------------------------------------

struct SummaryCase {
    std::string name;
    std::string json;
    // True for the exact string "true" alone; "True", "1" and a JSON true all count as false.
    bool instantiation;
    bool fits_a;  // fits printer "A"
    // Empty when the key is missing or its text does not read as a number.
    std::optional<double> layer_height;
    std::optional<double> density;
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }
};

class Summaries : public ::testing::TestWithParam<SummaryCase> {};

// Writes one preset, reads its summary and compares each field with the case.
TEST_P(Summaries, FollowTheirRules) {
    const auto& c = GetParam();
    TempDir dir;
    MiniInstall mini(dir.path());
    mini.add(PresetKind::Process, "C", c.json);
    auto installation = mini.open();
    auto summary = preset_summary(*installation, PresetKind::Process, "C");
    ASSERT_TRUE(summary && *summary);
    EXPECT_EQ((**summary)->instantiation, c.instantiation);
    // The same rule is asked twice, once on the summary at hand and once by preset name, so the
    // two routes cannot drift apart. The second returns a result with an error side, and comparing
    // that with a bool fails on an error as well.
    EXPECT_EQ(fits_printer(***summary, "A"), c.fits_a);
    EXPECT_EQ(is_compatible_preset(*installation, PresetKind::Process, "C", "A"), c.fits_a);
    EXPECT_EQ((**summary)->layer_height, c.layer_height);
    EXPECT_EQ((**summary)->filament_density, c.density);
}

// A printer list with entries decides alone, whatever the condition says, and compares names with
// their case, so "a" does not fit "A". Without entries, a blank condition fits and a condition
// with text fits nothing, as it is not evaluated. Numbers may come as a string or a list; from a
// list the first entry counts, without its outer spaces, so [" 1.24 ","1.3"] gives 1.24.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summaries,
    ::testing::Values(
        SummaryCase{"instantiation true", R"({"instantiation":"true"})", true, true, {}, {}},
        SummaryCase{"instantiation True", R"({"instantiation":"True"})", false, true, {}, {}},
        SummaryCase{"instantiation 1", R"({"instantiation":"1"})", false, true, {}, {}},
        SummaryCase{"instantiation JSON true", R"({"instantiation":true})", false, true, {}, {}},
        SummaryCase{"blank condition fits every printer",
                    R"({"compatible_printers":[],"compatible_printers_condition":"  "})", false,
                    true, {}, {}},
        SummaryCase{"a condition fits none",
                    R"({"compatible_printers":[],"compatible_printers_condition":"x"})", false,
                    false, {}, {}},
        SummaryCase{"a list fits its printers whatever the condition",
                    R"({"compatible_printers":["A","B"],"compatible_printers_condition":"x"})",
                    false, true, {}, {}},
        SummaryCase{"a list without the printer",
                    R"({"compatible_printers":["B","a"]})", false, false, {}, {}},
        SummaryCase{"a layer height in a list", R"({"layer_height":["0.2"]})", false, true, 0.2, {}},
        SummaryCase{"a layer height that does not read", R"({"layer_height":"abc"})", false, true,
                    {}, {}},
        SummaryCase{"a density", R"({"filament_density":[" 1.24 ","1.3"]})", false, true, {}, 1.24}),
    [](const auto& info) {
        // Letter case is kept, so "instantiation true" and "instantiation True" remain two
        // different test names.
        std::string name;
        for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Summaries, AMissingPresetIsNamedWithTheVersion) {
    TempDir dir;
    MiniInstall mini(dir.path());
    mini.add(PresetKind::Process, "C", "{}");
    auto installation = mini.open();
    auto fits = is_compatible_preset(*installation, PresetKind::Filament, "Nope", "A");
    // Tests for the error, not for a "doesn't fit" answer: a result holding false would count as
    // true here.
    ASSERT_FALSE(fits);
    // The kind in the sentence is the one asked for, although the installation holds just a
    // process preset.
    EXPECT_EQ(fits.error(), "Bambu Studio 02.09.01.00 has no filament preset named “Nope”.");
}

// ---- printers, processes, filaments on the fixture -----------------------------------------

TEST(FixturePresets, TheSingleNozzlePrinter) {
    FixtureTree tree;
    auto installation = tree.open();
    auto printer = printer_preset(installation, fixture::single_printer);
    ASSERT_TRUE(printer) << printer.error();
    EXPECT_EQ(printer->model, "Bambu Lab X1 Carbon");
    // The bed type is found through the printer's model, so a printer whose model is not indexed
    // has none, as the dual nozzle printer shows.
    EXPECT_EQ(printer->default_bed_type, "Textured PEI Plate");
    // The outer parentheses keep the commas of the array type and its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(printer->bed_origin, (std::array<double, 2>{0, 0}));
    EXPECT_EQ(printer->bed_size, (std::array<double, 2>{256, 256}));
    EXPECT_EQ(printer->printable_height, 250);
    EXPECT_EQ(printer->nozzle_diameter, 0.4);
    EXPECT_EQ(printer->extruders, 1u);
    EXPECT_EQ(printer->default_process, "0.20mm Standard @BBL X1C");
    EXPECT_THAT(printer->default_filaments, ElementsAre("Bambu PLA Basic @BBL X1C"));
}

TEST(FixturePresets, TheDualNozzlePrinter) {
    FixtureTree tree;
    auto installation = tree.open();
    auto printer = printer_preset(installation, fixture::dual_printer);
    ASSERT_TRUE(printer) << printer.error();
    EXPECT_EQ(printer->default_bed_type, std::nullopt);  // its model is not indexed
    EXPECT_EQ(printer->bed_origin, (std::array<double, 2>{-5, -5}));
    // The size is an extent, not the far corner: from an origin of -5, -5 this bed reaches to 250,
    // 245.
    EXPECT_EQ(printer->bed_size, (std::array<double, 2>{255, 250}));
    EXPECT_EQ(printer->extruders, 2u);
    EXPECT_EQ(printer->printable_height, 325);
    EXPECT_THAT(printer->default_filaments, ElementsAre("Missing PLA", "Bambu PETG HF @BBL H2D"));
}

// The bed is the box around the points that can be read: its origin is the smallest x and y, its
// size the distance to the largest. "10,20" and "30x50" give origin 10, 20 and size 20, 30, so
// both separators work. A point of three parts is skipped like "abc", which leaves 1x2 alone in
// the second row and a size of 0.
TEST(FixturePresets, PrintableAreaPoints) {
    struct Row {
        std::string area;
        std::optional<std::array<double, 4>> bed;  // origin and size
    };
    for (const Row& row : std::vector<Row>{
             {R"(["10,20","30x50"])", std::array<double, 4>{10, 20, 20, 30}},
             {R"(["10x20x5","abc","1x2"])", std::array<double, 4>{1, 2, 0, 0}},
             {R"(["abc"])", std::nullopt},
             {R"([])", std::nullopt}}) {
        TempDir dir;
        MiniInstall mini(dir.path());
        mini.add(PresetKind::Printer, "P", R"({"printable_area":)" + row.area + "}");
        auto installation = mini.open();
        auto printer = printer_preset(*installation, "P");
        // Without one readable point the printer is refused, since there is no bed to place
        // anything on.
        if (!row.bed) {
            ASSERT_FALSE(printer) << row.area;
            EXPECT_EQ(printer.error(), "The printer preset “P” has no printable area.");
            continue;
        }
        ASSERT_TRUE(printer) << row.area;
        EXPECT_EQ(printer->bed_origin, (std::array<double, 2>{(*row.bed)[0], (*row.bed)[1]}));
        EXPECT_EQ(printer->bed_size, (std::array<double, 2>{(*row.bed)[2], (*row.bed)[3]}));
        // The preset sets nothing but its area, so these three are the values used for missing
        // keys.
        EXPECT_EQ(printer->nozzle_diameter, 0.4);
        EXPECT_EQ(printer->extruders, 1u);
        EXPECT_EQ(printer->model, "");
    }
}

TEST(FixturePresets, ProcessesOfEachPrinterByName) {
    FixtureTree tree;
    auto installation = tree.open();
    auto x1c = process_presets(installation, fixture::single_printer);
    ASSERT_TRUE(x1c) << x1c.error();
    // Asserts the size before indexing, because reading past the end of a short list would be
    // undefined.
    ASSERT_EQ(x1c->size(), 2u);
    EXPECT_EQ((*x1c)[0].name, "0.12mm Fine @BBL X1C");
    EXPECT_EQ((*x1c)[0].layer_height, 0.12);
    EXPECT_EQ((*x1c)[1].name, "0.20mm Standard @BBL X1C");
    EXPECT_EQ((*x1c)[1].layer_height, 0.2);
    auto h2d = process_presets(installation, fixture::dual_printer);
    ASSERT_TRUE(h2d);
    ASSERT_EQ(h2d->size(), 2u);
    EXPECT_EQ((*h2d)[0].name, "0.08mm Extra Fine @BBL H2D");
    EXPECT_EQ((*h2d)[0].layer_height, 0.08);  // from its include
    // An unknown printer is an error and not an empty list, so a misspelt name cannot pass for a
    // printer without processes.
    auto unknown = process_presets(installation, "Nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Bambu Studio 02.00.00.74 has no printer preset named “Nope”.");
}

TEST(FixturePresets, FilamentsWithTheirColours) {
    FixtureTree tree;
    auto installation = tree.open();
    auto filaments = filament_presets(installation, fixture::single_printer);
    ASSERT_TRUE(filaments) << filaments.error();
    std::vector<std::string> names;
    for (const auto& f : *filaments) names.push_back(f.name);
    // ElementsAre checks the order too. It agrees with a plain comparison of characters, where the
    // "@" after "Palette" comes before the "K" of "Kit".
    EXPECT_THAT(names, ElementsAre("Bambu PLA Basic @BBL X1C", "Bambu PLA Palette @BBL X1C",
                                   "Bambu PLA Palette Kit @BBL X1C",
                                   "Bambu Support For PLA @BBL X1C"));
    const auto& basic = filaments->front();
    EXPECT_EQ(basic.filament_id, "GFA00");
    EXPECT_EQ(basic.vendor, "Bambu Lab");
    EXPECT_EQ(basic.material, "PLA");
    EXPECT_EQ(basic.density, 1.24);
    ASSERT_EQ(basic.colors.size(), 3u);  // the same id twice in file order; the numeric id out
    EXPECT_EQ(basic.colors[0].name, "Jade White");
    EXPECT_EQ(basic.colors[0].color, "#FFFFFF");
    EXPECT_EQ(basic.colors[0].code, "10100");
    // The spaces around the name are kept as they stand in the data.
    EXPECT_EQ(basic.colors[1].name, " Black ");
    EXPECT_EQ(basic.colors[2].name, "Dark");
    // Index 3 is the support filament, whose material carries the "-S" mark that sets it apart
    // from plain PLA.
    EXPECT_EQ((*filaments)[3].material, "PLA-S");
}

// One preset that cannot be resolved fails the whole listing and is not left out. The sentence
// names the child, "Orphan", and not the parent it lacks.
TEST(FixturePresets, APresetWithAMissingParentFailsEveryFilamentListing) {
    auto spec = fixture::Spec{};
    spec.missing_parent = true;
    FixtureTree tree(spec);
    auto installation = tree.open();
    // Both printers are tried, because whether a preset fits is known only after its merge, so the
    // orphan stands in the way for each of them.
    for (auto printer : {fixture::single_printer, fixture::dual_printer}) {
        auto filaments = filament_presets(installation, printer);
        ASSERT_FALSE(filaments);
        EXPECT_EQ(filaments.error(), "Bambu Studio 02.00.00.74 has no filament preset named “Orphan”.");
    }
}

TEST(FixturePresets, ErrorsComeInIndexOrder) {
    // Loops come before the orphan in the index; every listing names the first of them.
    auto spec = fixture::Spec{};
    spec.inheritance_loop = true;
    spec.missing_parent = true;
    FixtureTree tree(spec);
    auto installation = tree.open();
    // Repeating the call on one installation checks that what earlier runs have kept does not
    // change which error comes first.
    for (int run = 0; run < 5; ++run) {
        auto names = compatible_presets(installation, PresetKind::Filament, fixture::single_printer);
        ASSERT_FALSE(names);
        EXPECT_THAT(names.error(), ::testing::HasSubstr("inherits from itself"));
    }
}

TEST(FixturePresets, TheCatalogue) {
    FixtureTree tree;
    auto installation = tree.open();
    auto catalogue = printer_catalogue(installation);
    ASSERT_TRUE(catalogue) << catalogue.error();
    ASSERT_EQ(catalogue->size(), 2u);
    EXPECT_EQ((*catalogue)[0].name, fixture::dual_printer);
    EXPECT_EQ((*catalogue)[1].name, fixture::single_printer);
}

// The orphan fails the catalogue even though a good printer stands before it in the index.
TEST(FixturePresets, ACatalogueOfAPrinterWithAMissingParentFails) {
    TempDir dir;
    MiniInstall mini(dir.path());
    // A single point is enough for a printable area, so this printer could be listed by itself.
    mini.add(PresetKind::Printer, "Good", R"({"instantiation":"true","printable_area":["0x0"]})");
    mini.add(PresetKind::Printer, "Orphan", R"({"inherits":"gone"})");
    auto installation = mini.open();
    auto catalogue = printer_catalogue(*installation);
    ASSERT_FALSE(catalogue);
    // This sentence carries neither the version nor the kind, unlike the one for a preset looked
    // up by name.
    EXPECT_EQ(catalogue.error(), "Bambu Studio has no preset named “Orphan”.");
}

TEST(FixturePresets, ASecondListingReadsNoPresetFile) {
    FixtureTree tree;
    // The test keeps its own share of the counter, so it can read the count while the installation
    // uses the same object.
    auto files = std::make_shared<CountingFiles>();
    auto installation = tree.open(files);
    ASSERT_TRUE(printer_catalogue(installation));
    ASSERT_TRUE(process_presets(installation, fixture::single_printer));
    ASSERT_TRUE(filament_presets(installation, fixture::single_printer));
    int first = files->reads;
    // Guards the check at the end: if the reads did not pass through the counter, the difference
    // would say nothing.
    EXPECT_GT(first, 10);
    // The other printer has not been listed yet, so few reads here show that merged presets are
    // shared between printers.
    ASSERT_TRUE(process_presets(installation, fixture::dual_printer));
    ASSERT_TRUE(filament_presets(installation, fixture::dual_printer));
    EXPECT_EQ(files->reads - first, 1);  // the colour codes, read on every filament listing
}

}  // namespace
}  // namespace tl::formats::bambu
