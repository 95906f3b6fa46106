// The Bambu Studio project package: the checks in their order before any byte, the entries
// byte for byte against golden texts (a plain project, with a thumbnail, with kit mixes, on a
// dual-nozzle printer), the identifiers, and the package read by programs that are not ours:
// unzip, zipinfo, xmllint, Python's json, lib3mf and our own 3MF reader.
#include "tl-formats/bambu/project.hpp"
#include "test-support/missing.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.hpp"
#include "tools.hpp"
#include "writer_fixtures.hpp"
#include "tl-formats/hex_color.hpp"
#include "tl-formats/threemf.hpp"
#include "tl-formats/zip_reader.hpp"
#include "tl-formats/zip_writer.hpp"

namespace tl::formats::bambu {
namespace {

using testing::FixtureTree;
using testing::box_mesh;
using tl::formats::testing::writer_region;
namespace fixture = tl::formats::bambu::fixture;

// Plain strings at namespace scope, so the case lambdas below can use them without capturing
// anything. A printer's process and filaments must be made for it: the ones named here go with
// x1c, and the dual case names its own.
const std::string x1c(fixture::single_printer);
const std::string h2d(fixture::dual_printer);
const std::string x1c_process = "0.20mm Standard @BBL X1C";
const std::string x1c_pla = "Bambu PLA Basic @BBL X1C";

// 2.9.1 is the lowest version that accepts mixed colours, so the tests that aren't about the
// version use it.
fixture::Spec mixing_spec() {
    fixture::Spec spec;
    spec.version = {2, 9, 1, 0};
    return spec;
}

// Two objects and three colours: "Body" of two regions (red, green), "Lid & <Cap>" of one in
// the third colour, which the plain project mixes from the first two.
tl::model::ModelDoc two_objects() {
    tl::model::ModelDoc model;
    // Regions refer to these colours by their place, from 0. Two of them have no material, which
    // checks that a missing one survives the way through the package.
    model.palette = {{"r", "Red", "#FF0000", "PLA"},
                     {"g", "Green", "#00FF00", std::nullopt},
                     {"b", "Blue mix", "#0000FF", std::nullopt}};
    model.objects = {{"Body"}, {"Lid & <Cap>"}};
    // The arguments are the object, the colour and the mesh. Each box is 12 triangles, so "Body"
    // has 24 and "Lid & <Cap>" has 12, the counts that the lib3mf test expects. The two boxes of
    // "Body" touch at height 10.
    model.regions.push_back(writer_region(0, 0, box_mesh({0, 0, 0}, {10, 10, 10})));
    model.regions.push_back(writer_region(0, 1, box_mesh({0, 0, 10}, {10, 10, 12})));
    model.regions.push_back(writer_region(1, 2, box_mesh({20, 0, 0}, {25, 5, 5})));
    return model;
}

// Components are places in the model's palette, from 0, and each ratio belongs to the component at
// the same place: {0, 1} with {1, 3} is one part red to three parts green. The gradient is left
// unset.
MixChoice mix_of(std::vector<std::uint32_t> components, std::vector<std::uint32_t> ratios) {
    return {std::move(components), std::move(ratios), std::nullopt};
}

BambuProjectRequest request_for(const BambuInstallation& installation,
                                std::vector<ColorChoice> colors, std::string printer = x1c,
                                std::string process = x1c_process) {
    // The title holds an ampersand and quotes so that its escaping in the root model can be
    // checked. There is no thumbnail unless a test sets one.
    return {installation, std::move(printer), std::move(process), std::move(colors),
            "Two & \"objects\"", std::nullopt, std::nullopt};
}

struct Entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Takes the bytes unchanged, zeros and line ends included, so comparing texts is as strict as
    // comparing bytes.
    std::string text() const { return {bytes.begin(), bytes.end()}; }
};

// Keeps the archive's order, which the layout test and rezip depend on. Errors are thrown, so a
// broken archive fails the test at once instead of giving a short list.
std::vector<Entry> entries_of(const std::vector<std::uint8_t>& archive) {
    auto reader = ZipReader::open(archive);
    if (!reader) throw std::runtime_error(reader.error());
    std::vector<Entry> out;
    for (std::size_t i = 0; i < reader->entry_count(); ++i) {
        // The second argument limits an entry to 16 MiB, far more than these small models need.
        auto bytes = reader->read_entry(i, 1 << 24);
        if (!bytes) throw std::runtime_error(bytes.error());
        out.push_back({reader->name(i).value(), std::move(*bytes)});
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// The result refers into the given list, so the list must outlive it. A missing name throws, which
// makes the test fail with that name in the message.
const Entry& entry(const std::vector<Entry>& entries, std::string_view name) {
    for (const auto& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + std::string(name));
}

// ---- the checks -----------------------------------------------------------------------------

struct CheckCase {
    std::string name;
    // Gets a model and a request that would pass on the version given by mixing_spec, and spoils
    // them. Taking both lets a case break two things at once and so prove which check comes first.
    std::function<void(tl::model::ModelDoc&, BambuProjectRequest&)> change;
    std::string expected;
    // Only the cases about the version give their own spec; the others leave this field out.
    fixture::Spec spec = mixing_spec();
    // GoogleTest finds this function by the argument's type and prints the case's name in its
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class PackageChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PackageChecks, RefuseWithTheFirstSentence) {
    FixtureTree tree(GetParam().spec);
    auto model = two_objects();
    // The third colour is a mix on purpose: the case about mixes on 2.0 changes nothing and fails
    // through the version alone.
    auto request = request_for(tree.open(), {x1c_pla, x1c_pla, mix_of({0, 1}, {1, 1})});
    GetParam().change(model, request);
    auto written = write_bambu_studio_project(model, request);
    // Must stop the test here, since a result that holds a package has no error to read.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), GetParam().expected);
}

fixture::Spec version(std::uint16_t major, std::uint16_t minor) {
    fixture::Spec spec;
    spec.version = {major, minor, 0, 0};
    return spec;
}

// The cases follow the order of the checks. Whoever adds or moves a check should place its case
// accordingly and, where the order matters, break a later rule as well, as the first three cases
// do.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageChecks,
    ::testing::Values(
        CheckCase{"the model's own check first",
                  [](auto& model, auto& request) {
                      // Colour 9 lies outside the palette of three, and the printer is unknown
                      // too. The expected sentence is about the model, so the model is checked
                      // before any preset is looked up.
                      model.regions[0].filament = 9;
                      request.printer = "Nobody";
                  },
                  "A region refers to a missing object or filament."},
        CheckCase{"Bambu Studio 1.x, before the colour count",
                  [](auto&, auto& request) { request.colors.pop_back(); },
                  "Bambu Studio 01.10.00.00 is too old for project export; update it, or export a "
                  "3MF for Bambu Studio instead.",
                  version(1, 10)},
        CheckCase{"one choice too few, before any preset",
                  [](auto&, auto& request) {
                      // Again two faults: with two choices for three colours and an unknown
                      // printer, the count must be reported first.
                      request.colors.pop_back();
                      request.printer = "Nobody";
                  },
                  "Choose one Bambu Studio filament for each of the model's 3 colors."},
        CheckCase{"one choice too many",
                  [](auto&, auto& request) { request.colors.push_back(x1c_pla); },
                  "Choose one Bambu Studio filament for each of the model's 3 colors."},
        CheckCase{"a base printer",
                  [](auto&, auto& request) { request.printer = "fdm_bbl_3dp_001_common"; },
                  "“fdm_bbl_3dp_001_common” is a base printer preset in Bambu Studio; choose one "
                  "of its printers instead."},
        CheckCase{"an unknown process",
                  [](auto&, auto& request) { request.process = "0.99mm Nothing"; },
                  "Bambu Studio 02.09.01.00 has no process preset named “0.99mm Nothing”."},
        CheckCase{"a base process",
                  [](auto&, auto& request) { request.process = "fdm_process_common"; },
                  "“fdm_process_common” is a base process preset in Bambu Studio; choose one of "
                  "its processes instead."},
        CheckCase{"a process for another printer",
                  [](auto&, auto& request) { request.process = "0.20mm Standard @BBL H2D"; },
                  "The process “0.20mm Standard @BBL H2D” isn't made for the Bambu Lab X1 Carbon "
                  "0.4 nozzle."},
        CheckCase{"the filaments' own checks",
                  [](auto&, auto& request) { request.colors[1] = std::string("Nothing PLA"); },
                  "Bambu Studio 02.09.01.00 has no filament preset named “Nothing PLA”."},
        CheckCase{"mixes need Bambu Studio 2.9.1",
                  [](auto&, auto&) {},
                  "Mixed colors need Bambu Studio 2.9.1 or newer; Bambu Studio 02.00.00.00 is "
                  "installed.",
                  version(2, 0)},
        CheckCase{"the plate last",
                  [](auto& model, auto&) {
                      // Replaces the only region of "Lid & <Cap>" with one 400 mm wide, more than
                      // the 256 mm of the plate. The rest of the request is valid, so this check
                      // is reached only after the others have passed.
                      model.regions[2].mesh = box_mesh({0, 0, 0}, {400, 5, 5});
                  },
                  "“Lid & <Cap>” is 400 × 5 × 5 mm, larger than the Bambu Lab X1 Carbon 0.4 "
                  "nozzle can print (256 × 256 × 250 mm)."}));

TEST(Package, VersionTwoPassesTheVersionCheck) {
    // The same version that refuses a mix above accepts three plain presets: the limit of 2.9.1
    // applies only to projects that mix.
    FixtureTree tree(version(2, 0));
    auto written = write_bambu_studio_project(
        two_objects(), request_for(tree.open(), {x1c_pla, x1c_pla, x1c_pla}));
    EXPECT_TRUE(written) << written.error();
}

// ---- the golden packages ------------------------------------------------------------------

const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

struct GoldenCase {
    std::string name;
    // A function rather than a ready pair, because the request needs an open installation, and
    // that exists only once the test has set up its fixture tree.
    std::function<std::pair<tl::model::ModelDoc, BambuProjectRequest>(const BambuInstallation&)>
        make;
    friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

class PackageGolden : public ::testing::TestWithParam<GoldenCase> {};

// Turns an entry's path into a single file name, so a case's golden texts lie in one flat folder:
// "3D/Objects/object_1.model" becomes "3D__Objects__object_1.model". The loop ends because the
// replacement has no slash in it.
std::string golden_file_name(std::string name) {
    for (std::size_t at; (at = name.find('/')) != std::string::npos;) name.replace(at, 1, "__");
    return name;
}

TEST_P(PackageGolden, EntriesByteForByte) {
    FixtureTree tree(mixing_spec());
    auto [model, request] = GetParam().make(tree.open());
    auto written = write_bambu_studio_project(model, request);
    ASSERT_TRUE(written) << written.error();
    const auto entries = entries_of(*written);
    // The folder is found from this source file's path at build time, so an update writes straight
    // into the source tree, and the tree must still be there when the test runs.
    const fs::path folder =
        fs::path(__FILE__).parent_path() / "data" / "project" / GetParam().name;
    // Only the presence of the variable counts; an empty value also switches the test from
    // comparing to writing.
    const bool update = std::getenv("QM_UPDATE_GOLDEN") != nullptr;
    std::string listing;
    for (const auto& e : entries) listing += e.name + "\n";
    if (update) {
        // Emptied first, so that the text of an entry that the package no longer has doesn't stay
        // behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "entries.txt", std::ios::binary) << listing;
        // Pictures get no golden file: the comparison below checks them against the bytes that
        // went in.
        for (const auto& e : entries)
            if (!e.name.ends_with(".png"))
                std::ofstream(folder / golden_file_name(e.name), std::ios::binary) << e.text();
        // Reported as skipped, because an update run has compared nothing and mustn't look like a
        // pass.
        GTEST_SKIP() << "golden texts written to " << folder;
    }
    // Opened as binary so that line ends aren't translated. A file that is missing reads as empty
    // text and so shows up as a difference.
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The loop below visits only the entries that were written, so a missing entry or a changed
    // order is caught by this listing alone.
    EXPECT_EQ(listing, read(folder / "entries.txt"));
    for (const auto& e : entries) {
        if (e.name.ends_with(".png")) {
            EXPECT_EQ(e.bytes, picture);
            continue;
        }
        EXPECT_EQ(e.text(), read(folder / golden_file_name(e.name))) << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PackageGolden,
    ::testing::Values(
        GoldenCase{"plain",
                   [](const BambuInstallation& installation) {
                       // The mix stands at the third place and refers to the first two colours,
                       // one part to three.
                       return std::pair(two_objects(),
                                        request_for(installation, {x1c_pla, x1c_pla,
                                                                   mix_of({0, 1}, {1, 3})}));
                   }},
        GoldenCase{"thumbnail",
                   [](const BambuInstallation& installation) {
                       // The same model and choices as the plain case, so whatever differs between
                       // the two golden folders comes from the picture.
                       auto request = request_for(installation,
                                                  {x1c_pla, x1c_pla, mix_of({0, 1}, {1, 3})});
                       request.thumbnail = picture;
                       return std::pair(two_objects(), std::move(request));
                   }},
        GoldenCase{"kit",
                   [](const BambuInstallation& installation) {
                       // Two more colours go in at places 3 and 4 and no region uses them; only
                       // the mix at place 2 does, so a mix may refer to colours after its own. The
                       // choices must grow to five along with the palette.
                       auto model = two_objects();
                       model.palette.push_back({"kit-c", "C (PLA Palette)", "#00A0E4", "PLA"});
                       model.palette.push_back({"kit-w", "W (PLA Palette)", "#FFFFFF", "PLA"});
                       const std::string kit = "Bambu PLA Palette @BBL X1C";
                       return std::pair(std::move(model),
                                        request_for(installation, {x1c_pla, x1c_pla,
                                                                   mix_of({3, 4}, {1, 1}), kit,
                                                                   kit}));
                   }},
        GoldenCase{"dual",
                   [](const BambuInstallation& installation) {
                       // The printer, process and filament all change together, as a process made
                       // for another printer is refused.
                       const std::string pla = "Bambu PLA Basic @BBL H2D";
                       return std::pair(two_objects(),
                                        request_for(installation, {pla, pla, mix_of({0, 1}, {1, 3})},
                                                    h2d, "0.20mm Standard @BBL H2D"));
                   }}));

// ---- identifiers and layout ---------------------------------------------------------------

TEST(Package, EntriesInOrderWithIdentifiers) {
    FixtureTree tree(mixing_spec());
    auto model = two_objects();
    // An object without regions is left out and the numbers close up.
    model.objects.insert(model.objects.begin() + 1, {"Empty"});
    // "Empty" now has place 1 and pushes "Lid & <Cap>" to place 2, so its region has to follow.
    // Without this line the lid's region would belong to the empty object.
    model.regions[2].object = 2;
    auto request = request_for(tree.open(), {x1c_pla, x1c_pla, x1c_pla});
    auto plain = write_bambu_studio_project(model, request);
    ASSERT_TRUE(plain) << plain.error();
    const auto entries = entries_of(*plain);
    EXPECT_THAT(names_of(entries),
                ::testing::ElementsAre("[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model",
                                       "3D/Objects/object_1.model", "3D/Objects/object_2.model",
                                       "3D/_rels/3dmodel.model.rels",
                                       "Metadata/project_settings.config",
                                       "Metadata/model_settings.config",
                                       "Metadata/slice_info.config", "Metadata/tinkerloom.json"));
    EXPECT_EQ(entry(entries, "[Content_Types].xml").bytes.size(), 554u);
    const std::string rels = entry(entries, "_rels/.rels").text();
    // A package without a thumbnail has no second relationship of that name; the thumbnail's entry
    // is checked at the end of this test.
    EXPECT_EQ(rels.find("Id=\"rel-2\""), std::string::npos);
    // The declaration and the opening element are 124 bytes.
    EXPECT_EQ(rels.find(" <Relationship Target=\"/3D/3dmodel.model\""), 124u);
    const std::string root = entry(entries, "3D/3dmodel.model").text();
    // One counter numbers regions and objects together: the regions of "Body" take 1 and 2, the
    // object itself 3, the lid's region 4 and the lid 5. A component's identifier starts with the
    // object's number from 1 and the region's from 0, so 00010001 is the second region of the
    // first object. A build item's identifier starts with the object's id, 3 or 5.
    for (auto expected :
         {"<object id=\"3\" p:UUID=\"00000001-61cb-4c03-9d28-80fed5dfa1dc\"",
          "<object id=\"5\" p:UUID=\"00000002-61cb-4c03-9d28-80fed5dfa1dc\"",
          "objectid=\"1\" p:UUID=\"00010000-b206-40ff-9872-83e8017abed1\"",
          "objectid=\"2\" p:UUID=\"00010001-b206-40ff-9872-83e8017abed1\"",
          "p:path=\"/3D/Objects/object_2.model\" objectid=\"4\" "
          "p:UUID=\"00020000-b206-40ff-9872-83e8017abed1\"",
          "<item objectid=\"3\" p:UUID=\"00000003-b1ec-4553-aec9-835e5b724bb4\"",
          "<item objectid=\"5\" p:UUID=\"00000005-b1ec-4553-aec9-835e5b724bb4\"",
          "name=\"Lid &amp; &lt;Cap&gt;\"", "Two &amp; &quot;objects&quot;"})
        EXPECT_NE(root.find(expected), std::string::npos) << expected;
    const std::string settings = entry(entries, "Metadata/model_settings.config").text();
    // These identifiers start at 100, and the object without regions takes none.
    EXPECT_NE(settings.find("identify_id\" value=\"100\""), std::string::npos);
    EXPECT_NE(settings.find("identify_id\" value=\"101\""), std::string::npos);
    EXPECT_EQ(settings.find("thumbnail_file"), std::string::npos);

    // The same request with a picture gives exactly one more entry, eleven instead of ten.
    request.thumbnail = picture;
    auto pictured = write_bambu_studio_project(model, request);
    ASSERT_TRUE(pictured);
    EXPECT_EQ(entries_of(*pictured).size(), entries.size() + 1);
}

TEST(PackageTexts, PlacementNumbers) {
    tl::model::ModelDoc model = two_objects();
    const auto groups = group_regions_by_object(model, 1);
    // One placement per object with regions, chosen for awkward numbers. They are floats and must
    // be written with the digits a float needs: 0.00001f gives "1e-5", not the long decimals of
    // the same value as a double. Negative zero keeps its sign, and a large exponent has neither
    // plus sign nor padding.
    const std::array<float, 3> placements[] = {{0.00001f, 0, 250}, {-0.0f, 12.5f, 2.5e16f}};
    const std::string root = root_model_xml(model, groups, placements, "02.09.01.00", "T");
    // The first nine numbers are the identity matrix, so an object is only moved, never turned or
    // scaled; the last three are its placement.
    EXPECT_NE(root.find("transform=\"1 0 0 0 1 0 0 0 1 1e-5 0 250\""), std::string::npos) << root;
    EXPECT_NE(root.find("transform=\"1 0 0 0 1 0 0 0 1 -0 12.5 2.5e16\""), std::string::npos)
        << root;
}

// ---- outside readers ----------------------------------------------------------------------

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    tl::formats::testing::write_file(path, bytes);
}

// Keeps the program's output next to its status, so a failed check can show what the program said.
struct Run {
    int status;
    std::string output;
};

Run run(const fs::path& dir, const std::string& command) {
    Run result{-1, {}};
    result.status = tl::formats::testing::run(dir, command, &result.output);
    return result;
}

// Writes one package with a mix and a thumbnail before each test. The programs read it from the
// file at path, our own reader from bytes, and both hold the same package.
class PackageReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        auto request = request_for(tree.open(), {x1c_pla, x1c_pla, mix_of({0, 1}, {1, 3})});
        request.thumbnail = picture;
        auto written = write_bambu_studio_project(model, request);
        // A fatal failure in SetUp keeps GoogleTest from running the test's body, so the tests can
        // count on bytes and path being filled.
        ASSERT_TRUE(written) << written.error();
        bytes = std::move(*written);
        path = tree.dir.path() / "project.3mf";
        save(path, bytes);
    }
    // Declared with its value, so the tree and the model exist before SetUp uses them. The package
    // is saved in the tree's own directory.
    FixtureTree tree{mixing_spec()};
    tl::model::ModelDoc model = two_objects();
    std::vector<std::uint8_t> bytes;
    fs::path path;
};

TEST_F(PackageReaders, UnzipAndZipinfo) {
    // With -t unzip unpacks each entry in memory and checks it against its checksum, without
    // writing any file.
    auto tested = run(tree.dir.path(), "unzip -tq " + quoted(path));
    EXPECT_EQ(tested.status, 0) << tested.output;
    auto info = run(tree.dir.path(), "zipinfo -l " + quoted(path));
    ASSERT_EQ(info.status, 0) << info.output;
    std::istringstream lines(info.output);
    std::size_t listed = 0;
    for (std::string line; std::getline(lines, line);) {
        // zipinfo also prints a heading and a total; only the rows for entries start with the
        // permissions, which are expected to be those of an ordinary file.
        if (!line.starts_with("-rw-r--r--")) continue;
        ++listed;
        std::istringstream words(line);
        std::string mode, version, origin, size, kind, compressed, method, date, time, name;
        words >> mode >> version >> origin >> size >> kind >> compressed >> method >> date >> time;
        // The name is what is left of the row after nine words. It still has the blank before it,
        // which the next line cuts off.
        std::getline(words, name);
        name = name.substr(1);
        EXPECT_EQ(origin, "unx") << line;
        // 1 January 1980 is the earliest date a zip entry can carry. A fixed date keeps the time
        // of the export out of the archive.
        EXPECT_EQ(date, "80-Jan-01") << line;
        EXPECT_EQ(time, "00:00") << line;
        // A PNG is compressed already, so it is stored as it is ("stor"), and the other entries
        // are deflated ("defN").
        EXPECT_EQ(method, name.ends_with(".png") ? "stor" : "defN") << line;
    }
    // Ten entries and the thumbnail. The count also keeps the test from passing when no row was
    // recognised and the checks above never ran.
    EXPECT_EQ(listed, 11u) << info.output;
}

TEST_F(PackageReaders, XmllintAndPythonJson) {
    const fs::path out = tree.dir.path() / "entries";
    for (const auto& e : entries_of(bytes)) {
        const fs::path file = out / e.name;
        // Entry names contain folders, such as "3D/Objects", which have to exist before the file
        // can be saved.
        fs::create_directories(file.parent_path());
        save(file, e.bytes);
        // The ending .config doesn't settle the format: project_settings.config is JSON and is
        // left to Python below, while the other two are XML.
        if (e.name.ends_with(".xml") || e.name.ends_with(".rels") || e.name.ends_with(".model") ||
            e.name.ends_with("model_settings.config") || e.name.ends_with("slice_info.config")) {
            auto lint = run(tree.dir.path(), "xmllint --noout " + quoted(file));
            EXPECT_EQ(lint.status, 0) << e.name << ": " << lint.output;
        }
    }
    // The hook keeps the pairs as a list in file order, with repeated keys, which a dict would
    // merge. The keys are compared as UTF-8 bytes, the order the writer promises. A failed assert
    // ends Python with a status other than 0. The script stands in double quotes for the shell, so
    // it uses only single quotes itself.
    auto json = run(tree.dir.path(),
        "python3 -c \"import json, sys\n"
        "pairs = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)\n"
        "keys = [k for k, v in pairs]\n"
        "assert keys == sorted(keys, key=lambda k: k.encode()), 'not sorted'\n"
        "assert all(isinstance(v, (str, list)) for k, v in pairs)\n"
        "print(len(keys))\" " +
        quoted(out / "Metadata/project_settings.config"));
    EXPECT_EQ(json.status, 0) << json.output;
}

// The same entries with the root model changed by `edit`.
std::vector<std::uint8_t> rezip(const std::vector<std::uint8_t>& bytes,
                                const std::function<bool(Entry&)>& edit) {
    ZipWriter zip;
    // Each entry is a copy that edit may change before it is written again, so the given package
    // stays as it was.
    for (auto e : entries_of(bytes)) {
        // When edit returns false the entry is left out; the others keep their order.
        if (!edit(e)) continue;
        if (!start_zip_part(zip, e.name, e.bytes)) throw std::runtime_error("rezip");
    }
    auto out = std::move(zip).finish();
    if (!out) throw std::runtime_error(out.error());
    return std::move(*out);
}

TEST_F(PackageReaders, Lib3mfCountsObjectsAndTriangles) {
#ifndef QM_LIB3MF_CHECK
    // Without the checking program the build doesn't define its path, so the test has nothing to
    // run and reports that instead of passing.
    QM_SKIP_MISSING() << "lib3mf-dev is not installed";
#else
    // Sorts the program's output lines by their first word. The items are returned, but warnings
    // are added to the caller's list, which therefore has to be cleared before a second reading.
    auto read = [&](const fs::path& file, std::vector<std::string>& warnings) {
        auto result = run(tree.dir.path(),
                          std::string("'") + QM_LIB3MF_CHECK + "' --warnings " + quoted(file));
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::string> items;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("item ")) items.push_back(line);
            if (line.starts_with("warning ")) warnings.push_back(line);
        }
        return items;
    };
    // Through the components in the object parts: 24 and 12 triangles, as the model has.
    std::vector<std::string> warnings;
    EXPECT_THAT(read(path, warnings), ::testing::ElementsAre("item 24", "item 12"));
    EXPECT_THAT(warnings, ::testing::Each("warning 32935 Invalid Attribute in namespace."));
    // Each also accepts an empty list, so the number has to be checked as well: two warnings, one
    // for each build item.
    EXPECT_EQ(warnings.size(), 2u);
    // The warnings are the build items' `printable`, which Bambu Studio's own files carry: they
    // go with it.
    const fs::path unprintable = tree.dir.path() / "unprintable.3mf";
    save(unprintable, rezip(bytes, [](Entry& e) {
             if (e.name != "3D/3dmodel.model") return true;
             std::string text = e.text();
             // Erases the attribute with its leading blank, 14 characters in all, until none is
             // left.
             for (std::size_t at; (at = text.find(" printable=\"1\"")) != std::string::npos;)
                 text.erase(at, 14);
             // text() gives a copy, so the changed text has to be put back into the entry.
             e.bytes.assign(text.begin(), text.end());
             return true;
         }));
    // Cleared because read only adds to the list; the two warnings from the first reading would
    // otherwise fail the check for none.
    warnings.clear();
    EXPECT_THAT(read(unprintable, warnings), ::testing::ElementsAre("item 24", "item 12"));
    EXPECT_THAT(warnings, ::testing::IsEmpty());
#endif
}

TEST_F(PackageReaders, OurReaderTakesTheSettingsColours) {
    // Without our own palette part the reader falls back on the project settings.
    const auto stripped =
        rezip(bytes, [](Entry& e) { return e.name != "Metadata/tinkerloom.json"; });
    auto imported = read_3mf(stripped);
    ASSERT_TRUE(imported) << imported.error();
    // Only the first two colours are looked at, as the third is a mix. Stops the test here if
    // there are fewer, since the next lines index into the palette.
    ASSERT_GE(imported->palette.size(), 2u);
    EXPECT_EQ(imported->palette[0].color, "#FF0000");
    EXPECT_EQ(imported->palette[1].color, "#00FF00");
    EXPECT_EQ(imported->palette[0].material, "PLA");
    EXPECT_EQ(imported->objects.size(), 2u);

    auto whole = read_3mf(bytes);
    ASSERT_TRUE(whole) << whole.error();
    // With our own part in place the whole palette comes back equal, including the third colour
    // and the materials that were never set.
    EXPECT_EQ(whole->palette, model.palette);
}

TEST(FilamentEntriesFromSettings, ExtruderColourFirst) {
    // The lists are extruder colours, filament colours and materials, matched by place. The first
    // entry takes red over the filament's green. In the second "red" isn't a hex colour, so the
    // filament's blue is used, and the blank material counts as none. The third has no extruder
    // colour, and its alpha digits "80" are dropped.
    const auto entries = filament_entries_from_settings(
        {"#FF0000", "red"}, {"#00FF00", "#0000FF", "#FFFFFF80"}, {"PLA", " ", "PETG"});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (FilamentEntry{Rgb{255, 0, 0}, "PLA", std::nullopt}));
    EXPECT_EQ(entries[1], (FilamentEntry{Rgb{0, 0, 255}, std::nullopt, std::nullopt}));
    EXPECT_EQ(entries[2], (FilamentEntry{Rgb{255, 255, 255}, "PETG", std::nullopt}));
    // A material alone makes no entry; without colours the result is empty.
    EXPECT_TRUE(filament_entries_from_settings({}, {}, {"PLA"}).empty());
}

}  // namespace
}  // namespace tl::formats::bambu
