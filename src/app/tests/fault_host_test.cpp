// The program through --ipc-stdio where files are missing or faulty: designs that are not
// there, exports deleted behind its back, recipes that repeat themselves.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"
#include "tl-formats/zip_writer.hpp"

namespace quillmere::app::testing {
namespace {

// Starts the program on a data folder that lacks something, holds something damaged or can't be
// used at all, and compares the exact sentences, exit codes and remaining files. Designs are made
// through the program's own commands, so faults are put in place either before a start or while
// the child runs. Where commands are sent, a Session wraps the Child and hands back a reply's
// result or its error sentence. The tests call finish before they read the status and the error
// text, which belong to a process that has ended.
struct FaultHost : ::testing::Test {
    // Must stay declared before `data`, which is built from it: members are initialised in the
    // order of their declaration.
    fs::path base = fresh_folder("fault-host");
    fs::path data = base / "data";
    ~FaultHost() override {
        // The overload with an error code doesn't report a failed removal by throwing, which in a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env() const { return {{"QUILLMERE_DATA_DIR", data.string()}}; }
};

// A command naming a design, its arguments with $ID for the design and $R for a revision.
struct NamedDesign {
    const char* cmd;
    const char* args;
};

// Puts the id and the revision into an argument template, so {"id":"$ID","revision":"$R"} becomes
// an object with both values quoted. Templates without $R come back with only the id filled in.
std::string filled(std::string text, const std::string& id, const std::string& revision) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"$ID", id}, {"$R", revision}}) {
        // The search starts from the beginning after each replacement, so a value that contained
        // its own key would never let the loop end. The ids used here hold no dollar sign.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

// The list is kept by hand, so a new command that names a design needs its own row to be covered.
// Apart from the design the arguments are filled in too, and import_model even names a path that
// isn't expected to exist: the missing design has to be reported ahead of that.
const std::vector<NamedDesign>& commands_naming_a_design() {
    static const std::vector<NamedDesign> rows = {
        {"open_project", R"({"id":"$ID"})"},
        {"delete_project", R"({"id":"$ID"})"},
        {"rename_project", R"({"id":"$ID","name":"Box"})"},
        {"duplicate_project", R"({"id":"$ID"})"},
        {"reveal_project", R"({"id":"$ID"})"},
        {"history", R"({"id":"$ID","epoch":0,"delta":-1})"},
        {"read_thumbnail", R"({"id":"$ID"})"},
        {"read_mesh", R"({"id":"$ID","revision":"$R"})"},
        {"preview_edit", R"({"id":"$ID","epoch":0,"changes":{},"generation":1})"},
        {"commit_edit", R"({"id":"$ID","epoch":0,"changes":{},"label":"Edit"})"},
        {"local_edit", R"({"id":"$ID","epoch":0,"dimensions":{}})"},
        {"feature_ghost", R"({"id":"$ID","path":"body"})"},
        {"placements", R"({"id":"$ID"})"},
        {"clear_photo_thumbnail", R"({"id":"$ID","revision":"$R"})"},
        {"import_model", R"({"id":"$ID","epoch":0,"path":"/nowhere/part.stl"})"},
        {"list_profiles", R"({"id":"$ID"})"},
        {"export_model", R"({"id":"$ID","revision":"$R","format":"stl","launch":null})"},
        {"analyze_model", R"({"id":"$ID","revision":"$R"})"},
        {"orient_model", R"({"id":"$ID","revision":"$R"})"},
        {"model_facts", R"({"id":"$ID","revision":"$R"})"},
        {"chat", R"({"id":"$ID","epoch":0,"prompt":"hello","images":[],"models":[]})"},
    };
    return rows;
}

TEST_F(FaultHost, ADesignThatIsNotThereHasOneSentenceInEveryCommand) {
    Child child({"--ipc-stdio"}, env());
    Session session(child);
    // Well-formed ids that no command in this test has created, so the refusal is about an absent
    // design and not about the shape of the id.
    const std::string revision = "7d1f0c52-8a4e-4b1a-9c3d-5e6f7a8b9c0d";
    const std::string never_made = "0b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e";
    auto created = session.ok("create_project", "{}");
    const std::string deleted = created.find("id")->as_string();
    // Deleted in the same session that made it, so anything the running program still kept of the
    // design would show up as a different answer.
    session.ok("delete_project", R"({"id":")" + deleted + R"("})");
    for (const std::string& id : {never_made, deleted}) {
        for (const NamedDesign& row : commands_naming_a_design()) {
            // delete_project is one of the rows, so deleting a design twice must be refused as
            // well and not pass as done.
            EXPECT_EQ(session.err(row.cmd, filled(row.args, id, revision)),
                      "That design is no longer on this computer.")
                << row.cmd << (id == deleted ? " (just deleted)" : " (never made)");
        }
    }
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

TEST_F(FaultHost, AFeatureListedTwiceInTheOrderIsNamedAsRepeated) {
    Child child({"--ipc-stdio"}, env());
    Session session(child);
    const std::string id = session.ok("create_project", "{}").find("id")->as_string();
    // Two features, `box` and `hole`, are committed at epoch 0, the epoch of a new design, to give
    // the order below something to list.
    auto built = session.ok(
        "commit_edit",
        R"({"id":")" + id + R"(","epoch":0,"label":"Box","recipe":{"version":3,"title":"Box","features":[)"
        R"({"id":"box","op":"add","shape":{"kind":"box","size":[30,20,20]}},)"
        R"({"id":"hole","op":"cut","shape":{"kind":"cylinder","radius":4,"height":30}}]}})");
    // An object left open on purpose: the id and the epoch from the commit's reply, to which the
    // rest of the arguments and the closing brace are added below.
    const std::string at = R"({"id":")" + id + R"(","epoch":)" +
                           std::to_string(built.find("epoch")->as_uint());
    for (const char* cmd : {"preview_edit", "commit_edit"}) {
        // The order names both features and repeats one, so the repetition is the only thing wrong
        // with it. One text serves both commands: the generation is there for preview_edit, the
        // label for commit_edit. The refused preview must leave the epoch valid for the commit
        // that follows.
        EXPECT_EQ(session.err(cmd, at + R"(,"generation":1,"label":"Order","changes":{"featureOrder":["box","box","hole"]}})"),
                  "featureOrder lists `box` twice; it must list every feature exactly once.")
            << cmd;
    }
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

TEST_F(FaultHost, AKilledExportsTemporaryIsRemovedAtTheNextStartAndNothingElse) {
    const fs::path user = base / "user";
    // A leftover has the exported file's name between a leading dot and ".quillmere-saving-" with
    // a suffix. This one also has a note in exports-in-progress, and only the two together allow
    // its removal.
    const fs::path orphan = user / ".r64-1.stl.quillmere-saving-0a1b2c3d";
    // Named like a leftover but mentioned in no note, so it has to stay.
    const fs::path unnoted = user / ".r64-2.stl.quillmere-saving-4e5f6a7b";
    fs::create_directories(user);
    fs::create_directories(data / "exports-in-progress");
    write_text(orphan, "half an export");
    write_text(unnoted, "not ours to judge");
    write_text(user / "r64-1.stl", "the user's");
    // As a kill in the middle of an export leaves it: the note and the temporary.
    write_text(data / "exports-in-progress" / "0b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e.note", orphan.string());
    // A note pointing at a file that isn't named like a leftover. The file must survive, while the
    // note itself is cleared away with the other one.
    write_text(data / "exports-in-progress" / "1b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e.note",
               (user / "r64-1.stl").string());
    Child child({"--ipc-stdio"}, env());
    // No command is sent: the removal has to happen through starting and stopping alone.
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(unnoted));
    EXPECT_TRUE(fs::exists(user / "r64-1.stl"));
    // Both notes are gone, so the next start has nothing left to go through.
    EXPECT_TRUE(fs::is_empty(data / "exports-in-progress"));
}

TEST_F(FaultHost, ADamagedProjectFileIsListedUnderItsFolderAndNamedWhenOpened) {
    const std::string sentence =
        "Couldn't read \u201cproject.json\u201d: EOF while parsing a value at line 1 column 0";
    // Declared outside the block because the second run looks for the same design. The block's end
    // also makes sure the first process is gone before another opens the data folder.
    std::string id;
    {
        Child child({"--ipc-stdio"}, env());
        Session session(child);
        id = session.ok("create_project", "{}").find("id")->as_string();
        // A second, healthy design, to show that one damaged file neither empties the list nor
        // stops it; both runs expect two entries.
        session.ok("create_project", "{}");
        // Damaged while the program runs: the list reads it again.
        write_text(data / "projects" / id / "project.json", "");
        auto listed = session.ok("list_projects", "{}");
        ASSERT_EQ(listed.as_array().size(), 2u);
        std::vector<std::string> names;
        for (const auto& design : listed.as_array()) names.push_back(design.find("name")->as_string());
        // The name is stored in the file that can't be read, so the folder's name, which is the
        // design's id, stands in for it.
        EXPECT_NE(std::find(names.begin(), names.end(), id), names.end());
        EXPECT_EQ(session.err("open_project", R"({"id":")" + id + R"("})"), sentence);
        child.finish();
        EXPECT_EQ(child.status(), 0) << child.err_text;
    }
    // Found damaged at the start.
    Child child({"--ipc-stdio"}, env());
    Session session(child);
    auto listed = session.ok("list_projects", "{}");
    ASSERT_EQ(listed.as_array().size(), 2u);
    // Without this flag the loop would pass silently if the damaged design were absent from the
    // list.
    bool found = false;
    for (const auto& design : listed.as_array()) {
        if (design.find("id")->as_string() != id) continue;
        found = true;
        EXPECT_EQ(design.find("name")->as_string(), id);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(session.err("open_project", R"({"id":")" + id + R"("})"), sentence);
    // Renaming is refused with the same sentence as opening, so the damaged file isn't replaced by
    // a new one under the new name.
    EXPECT_EQ(session.err("rename_project", R"({"id":")" + id + R"(","name":"Box"})"), sentence);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// A Bambu Studio project of 40 filaments whose object is on filament 35 (#160000) with one
// triangle painted in filament 38 (#E00000): the nearest of the first 32 are filaments 3
// (#150000) and 32 (#E00000).
std::vector<std::uint8_t> forty_filament_project() {
    std::string colours;
    for (int n = 1; n <= 40; ++n) {
        // The first 32 run through shades of red, 7 apart: filament 3 is 21 = 15 in hex, filament
        // 4 is 28 = 1C, filament 32 is 224 = E0. Filament 35, at 16 hex, is therefore 1 away from
        // filament 3 and 6 from filament 4, and filament 38 equals filament 32 exactly. The white
        // ones are used by nothing in the model.
        std::string colour = n <= 32 ? fmt::format("#{:02X}0000", n * 7) : "#FFFFFF";
        if (n == 35) colour = "#160000";
        if (n == 38) colour = "#E00000";
        colours += (n == 1 ? "\"" : ",\"") + colour + "\"";
    }
    const std::string model =
        R"(<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">)"
        R"(<metadata name="Application">BambuStudio-01.09</metadata><resources><object id="1" type="model"><mesh><vertices>)"
        R"(<vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/><vertex x="0" y="0" z="10"/>)"
        R"(</vertices><triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3" mmu_segmentation="15EC"/>)"
        R"(<triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/></triangles></mesh></object></resources>)"
        R"(<build><item objectid="1"/></build></model>)";
    tl::formats::ZipWriter zip;
    // The first two entries make the zip a valid 3MF package, with the relationship leading to the
    // model part. The object's filament, 35, is set in model_settings.config, and the colours are
    // listed in project_settings.config.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)"},
        {"3D/3dmodel.model", model},
        {"Metadata/model_settings.config",
         R"(<config><object id="1"><metadata key="extruder" value="35"/></object></config>)"},
        {"Metadata/project_settings.config", R"({"filament_colour":[)" + colours + "]}"}};
    for (const auto& [name, text] : entries) {
        EXPECT_TRUE(zip.start_entry(name));
        EXPECT_TRUE(zip.write(text));
    }
    auto bytes = std::move(zip).finish();
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one. On failure the caller gets empty bytes and fails later on.
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST_F(FaultHost, FilamentsPastThe32ndShowTheSameInTheInspectionAndTheImport) {
    fs::create_directories(base / "files");
    const fs::path file = base / "files" / "forty.3mf";
    const auto bytes = forty_filament_project();
    write_text(file, std::string(bytes.begin(), bytes.end()));
    Child child({"--ipc-stdio"}, env());
    Session session(child);
    auto created = session.ok("create_project", "{}");
    // Quoted and escaped here, since it is spliced into the arguments below without quotes around
    // it.
    const std::string path = json_text(file.string());
    auto inspected = session.ok("inspect_import", R"({"path":)" + path + "}");
    auto imported = session.ok("import_model", R"({"id":")" + created.find("id")->as_string() +
                                                   R"(","epoch":0,"path":)" + path + "}");
    // Only the two filaments that stand in for 35 and 38 appear, not all 32. The inspection and
    // the import are held to the same text, so what is shown before importing matches what is
    // imported.
    const std::string shown = R"([{"id":"filament_3","name":"Filament 3","color":"#150000"},)"
                              R"({"id":"filament_32","name":"Filament 32","color":"#E00000"}])";
    EXPECT_EQ(tl::json::write(*inspected.find("palette")), shown);
    EXPECT_EQ(tl::json::write(*imported.find("recipe")->find("palette")), shown);
    const std::string note = "The file has more than 32 colors; the rest show as the closest of the first 32.";
    EXPECT_EQ(tl::json::write(*inspected.find("notes")), "[" + json_text(note) + "]");
    const auto& lines = imported.find("messages")->as_array();
    // back() on an empty list is undefined, so the test has to stop here and not merely note the
    // failure.
    ASSERT_FALSE(lines.empty());
    // The inspection gives the note as an entry of its own, while the import puts it in the text
    // of its last message, which may say more; hence a search and not a comparison.
    EXPECT_NE(lines.back().find("text")->as_string().find(note), std::string::npos);
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

// A data folder that can't be used, as the start-up meets it.
struct UnusableFolder {
    const char* name;
    const char* file;    // made a regular file, relative to the test's folder
    const char* folder;  // the data folder, relative to it
    const char* reason;  // the system's text
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const UnusableFolder& row, std::ostream* os) { *os << row.name; }

class UnusableDataFolder : public FaultHost, public ::testing::WithParamInterface<UnusableFolder> {};

TEST_P(UnusableDataFolder, StopsWithItsOwnCodeAndNamesTheFolder) {
    const UnusableFolder& row = GetParam();
    // Creates whatever lies above the file. For "data/instance.lock/x" that makes instance.lock
    // itself a folder, which is the fault that row needs.
    fs::create_directories((base / row.file).parent_path());
    write_text(base / row.file, "not a folder");
    const fs::path folder = base / row.folder;
    // Doesn't use env(), because the data folder under test differs by row and may lie inside
    // `data`.
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", folder.string()}});
    child.finish();
    EXPECT_EQ(child.status(), 102) << "101 is the second instance's";
    EXPECT_EQ(child.err_text, "could not start Quillmere: The data folder \u201c" + folder.string() +
                                  "\u201d can't be used: " + row.reason + ".\n");
    // The complaint goes to the error stream only; a reader of the standard output gets no line at
    // all.
    EXPECT_TRUE(child.remaining_lines().empty());
}

// In the second row data/inner was never made, yet the reason is "Not a directory", because the
// part above it is a regular file. The last row differs in its reason because there a folder sits
// where a file is to be opened.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableDataFolder,
    ::testing::Values(UnusableFolder{"a file where the data folder goes", "data", "data", "Not a directory"},
                      UnusableFolder{"a file above the data folder", "data", "data/inner", "Not a directory"},
                      UnusableFolder{"a file where the projects go", "data/projects", "data", "Not a directory"},
                      UnusableFolder{"a file where the instance lock is", "data/instance.lock/x", "data",
                                     "Is a directory"}));

}  // namespace
}  // namespace quillmere::app::testing
