// A Bambu Studio project exported end to end through --ipc-stdio: QUILLMERE_BAMBU_STUDIO names
// a fixture installation, the save dialog is answered by --dialog-answers, the written package
// is read by unzip, zipinfo, xmllint, Python's json and lib3mf, Bambu Studio is started with the
// path, and the refusals of the filament choice and the project writer reach the answer.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"

namespace quillmere::app::testing {
namespace {

namespace fixture = tl::formats::bambu::fixture;

// Runs a command through the system's shell and returns what it printed, errors included, so a
// failed check can show it. `status` gets pclose's result, 0 for success. If the pipe can't be
// opened it is left untouched, which is why callers start it at -1.
std::string shell(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    // Appends by length, so zero bytes in the output don't cut it short.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
}

// Quotes keep paths with spaces in one piece for the shell, such as the "Bambu Studio" folder. A
// path that holds a single quote itself would break out of them.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Prepares a fixture installation and a committed design of three colors, then closes the app, so
// that each test can start the program as a child on the same data folder.
struct BambuExportHost : AppFixture {
    fs::path out = base / "out";
    fs::path program;
    records::Project project;
    std::string revision;

    BambuExportHost() {
        fs::create_directories(out);
        fixture::Spec spec;
        // A version that can mix filaments: the request below asks for a mix.
        spec.version = {2, 9, 1, 0};
        auto written = fixture::write_installation(base / "Bambu Studio", spec);
        // Constructors can't use the fatal assertions, so a failure is recorded here and `program`
        // stays empty.
        EXPECT_TRUE(written) << (written ? "" : written.error());
        if (written) program = written->program;
        start();
        tl::model::ModelDoc model;
        // The order matters: a request lists its filaments in palette order, so its third entry is
        // the one for Teal.
        model.palette = {{"r", "Red", "#FF0000", std::nullopt},
                         {"g", "Green", "#00FF00", std::nullopt},
                         {"b", "Teal", "#008080", std::nullopt}};
        model.objects = {{"Body"}, {"Lid"}};
        model.regions.push_back(tetra_region(0, 0, 0));
        model.regions.push_back(tetra_region(0, 1, 0));
        model.regions.push_back(tetra_region(1, 2, 20));
        recipe::Recipe recipe;
        recipe.version = 3;
        // Differs from the title in the export request, so the title found in the package shows
        // which of the two was used.
        recipe.title = "Lamp base";
        project = commit_model(make_project("Lamp base"), std::move(recipe), "Lamp", model);
        revision = project.revisions.at(0);
        app.reset();  // the program takes the data folder from here
    }

    // Builds one command line. Doubled braces are fmt's way of writing a single one. `request` is
    // pasted in as JSON and becomes the "project" argument.
    std::string export_line(int id, std::string_view request, bool launch) const {
        return fmt::format(
            R"({{"id":{},"cmd":"export_model","args":{{"id":"{}","revision":"{}","format":"bambu",)"
            R"("launch":{},"project":{}}}}})",
            id, project.id, revision, launch ? "true" : "false", request);
    }
};

// Two spools, then a mix in equal parts. In "components" the number 0 means the first filament of
// this list and "C" a spool of the kit. The title has spaces at both ends, which must be gone in
// the package.
constexpr std::string_view x1c_request =
    R"({"printer":"Bambu Lab X1 Carbon 0.4 nozzle","process":"0.20mm Standard @BBL X1C",)"
    R"("filaments":[{"kind":"spool","preset":"Bambu PLA Basic @BBL X1C"},)"
    R"({"kind":"spool","preset":"Bambu PLA Basic @BBL X1C"},)"
    R"({"kind":"mix","components":[0,"C"],"ratios":[1,1]}],"title":"  Lamp for the hall "})";

TEST_F(BambuExportHost, ExportsAProjectAndOpensBambuStudio) {
    const fs::path file = out / "lamp.3mf";
    const fs::path answers_file = base / "answers.json";
    // The answers are a JSON array with one entry per dialog. Writing the path as a JSON value
    // escapes whatever it holds.
    write_text(answers_file, "[" + tl::json::write(tl::json::Value(file.string())) + "]");
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()},
                {{"QUILLMERE_DATA_DIR", data.string()},
                 {"QUILLMERE_BAMBU_STUDIO", program.string()}});
    child.send(export_line(1, x1c_request, true));
    std::string line;
    // Only one command was sent, so the first line that isn't an event is its answer.
    do line = child.read_line();
    while (line.starts_with("{\"event\""));
    // The fixture's program notes its arguments: the chosen path alone. It runs on its own, so
    // the file may appear (empty) before its line is written; the program stays open meanwhile,
    // since its children end with it.
    const fs::path launched = program.parent_path() / "launched.txt";
    // Waits at most 6000 x 10 ms, one minute, and stops as soon as the file has any text.
    for (int i = 0; i < 6000 && file_text(launched).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    child.finish();
    EXPECT_EQ(file_text(launched), file.string() + "\n");
    EXPECT_EQ(line, R"({"id":1,"ok":{"path":")" + file.string() + R"(","files":[")" +
                        file.string() + R"("],"warning":null}})");

    int status = -1;
    auto tested = shell("unzip -tq " + quoted(file), &status);
    EXPECT_EQ(status, 0) << tested;
    auto listed = shell("zipinfo -1 " + quoted(file), &status);
    // Compares the names in the order they have in the archive, so a part added, dropped or moved
    // fails here.
    EXPECT_EQ(listed,
              "[Content_Types].xml\n_rels/.rels\n3D/3dmodel.model\n3D/Objects/object_1.model\n"
              "3D/Objects/object_2.model\n3D/_rels/3dmodel.model.rels\nMetadata/plate_1.png\n"
              "Metadata/project_settings.config\nMetadata/model_settings.config\n"
              "Metadata/slice_info.config\nMetadata/tinkerloom.json\n");
    const fs::path unpacked = base / "unpacked";
    shell("unzip -q -d " + quoted(unpacked) + " " + quoted(file), &status);
    ASSERT_EQ(status, 0);
    // Just the XML parts. project_settings.config is JSON in spite of its ending and is read by
    // Python below.
    for (auto part : {"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model",
                      "3D/Objects/object_1.model", "3D/Objects/object_2.model",
                      "3D/_rels/3dmodel.model.rels", "Metadata/model_settings.config",
                      "Metadata/slice_info.config"}) {
        // Without a schema, xmllint checks only that the part is well formed.
        auto lint = shell("xmllint --noout " + quoted(unpacked / part), &status);
        EXPECT_EQ(status, 0) << part << ": " << lint;
    }
    // Python keeps the keys in file order, so the assert proves that they were written sorted. If
    // it fails, the status is not 0 and its message ends up in `json`. Index 2 is the third
    // filament.
    auto json = shell(
        "python3 -c \"import json, sys\n"
        "s = json.load(open(sys.argv[1]))\n"
        "assert list(s) == sorted(s)\n"
        "print(s['filament_settings_id'][2], s['filament_is_mixed'], s['filament_colour'][2])\" " +
            quoted(unpacked / "Metadata/project_settings.config"),
        &status);
    EXPECT_EQ(status, 0) << json;
    // The kit's spool C became the third filament (the spools come before the mix), printed
    // with the kit's preset.
    EXPECT_EQ(json, "Bambu PLA Palette @BBL X1C ['0', '0', '0', '1'] #00A0E4\n");
    EXPECT_THAT(file_text(unpacked / "3D/3dmodel.model"),
                ::testing::HasSubstr(R"(<metadata name="Title">Lamp for the hall</metadata>)"));
    // The request named the spool only as "C"; its id, name, color and material must have been
    // filled in from the kit. The raw string needs the delimiter x because the text holds a
    // bracket followed by a quote, which would otherwise end it.
    EXPECT_THAT(file_text(unpacked / "Metadata/tinkerloom.json"),
                ::testing::HasSubstr(R"x({"id":"kit-c","name":"C (PLA Palette)","color":"#00A0E4",)x"
                                     R"("material":"PLA"})"));
#ifdef QM_LIB3MF_CHECK
    // Built only where the checker's path was set at compile time. The grep keeps just the item
    // lines of its output.
    auto items = shell(std::string("'") + QM_LIB3MF_CHECK + "' " + quoted(file) +
                           " | grep '^item'",
                       &status);
    EXPECT_EQ(items, "item 8\nitem 4\n");
#endif

}

// A title asked for with a line break and a direction override: Bambu Studio shows the title
// as the project's name and offers it as the file name, so neither reaches the package.
TEST_F(BambuExportHost, TheTitleHoldsNoHiddenCharacters) {
    const fs::path file = out / "hidden.3mf";
    const fs::path answers_file = base / "answers.json";
    write_text(answers_file, "[" + tl::json::write(tl::json::Value(file.string())) + "]");
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()},
                {{"QUILLMERE_DATA_DIR", data.string()},
                 {"QUILLMERE_BAMBU_STUDIO", program.string()}});
    std::string request(x1c_request);
    const std::string asked = R"("title":"  Lamp for the hall ")";
    // In a raw string these escapes stay as typed, so it is the program's JSON reader that turns
    // them into characters. The override stands alone between "Lamp" and "for" and the line break
    // alone between "for" and "the", so each has to become a space, while the bell at the end has
    // to vanish.
    request.replace(request.find(asked), asked.size(), R"("title":"Lamp\u202efor\nthe hall\u0007")");
    child.send(export_line(1, request, false));
    std::string line;
    do line = child.read_line();
    while (line.starts_with("{\"event\""));
    child.finish();
    // Fatal, since without a written package there is nothing to unpack.
    ASSERT_THAT(line, ::testing::HasSubstr("\"ok\":{\"path\"")) << line;
    const fs::path unpacked = base / "unpacked";
    int status = -1;
    shell("unzip -q -d " + quoted(unpacked) + " " + quoted(file), &status);
    ASSERT_EQ(status, 0);
    const std::string model = file_text(unpacked / "3D/3dmodel.model");
    EXPECT_THAT(model, ::testing::HasSubstr(R"(<metadata name="Title">Lamp for the hall</metadata>)"));
    for (const char* hidden : {"\u202e", "&#10;", "\n the hall"})
        EXPECT_EQ(model.find(hidden), std::string::npos) << hidden;
}

// Each row breaks one rule: too few filaments, a spool the kit doesn't have, a mix that names
// itself (index 2 is the third filament), and a process made for another printer. The first row's
// sentence is about the count although its printer is just "P", so the count is checked before the
// presets.
TEST_F(BambuExportHost, RefusalsReachTheAnswerAndWriteNothing) {
    struct Row {
        std::string request;
        std::string expected;
    } rows[] = {
        {R"({"printer":"P","process":"Q","filaments":[{"kind":"spool","preset":"A"}]})",
         "Choose a filament for each of the model's 3 colors."},
        {R"({"printer":"Bambu Lab X1 Carbon 0.4 nozzle","process":"Q","filaments":[)"
         R"({"kind":"spool","preset":"A"},{"kind":"spool","preset":"A"},)"
         R"({"kind":"mix","components":["C","Z"],"ratios":[1,1]}]})",
         "Bambu's PLA Palette kit has no “Z”."},
        {R"({"printer":"P","process":"Q","filaments":[{"kind":"spool","preset":"A"},)"
         R"({"kind":"spool","preset":"A"},{"kind":"mix","components":[0,2],"ratios":[1,1]}]})",
         "“Teal” mixes a color that isn't another color of the model."},
        {R"({"printer":"Bambu Lab X1 Carbon 0.4 nozzle","process":"0.20mm Standard @BBL H2D",)"
         R"("filaments":[{"kind":"spool","preset":"A"},{"kind":"spool","preset":"A"},)"
         R"({"kind":"spool","preset":"A"}]})",
         "The process “0.20mm Standard @BBL H2D” isn't made for the Bambu Lab X1 Carbon 0.4 "
         "nozzle."},
    };
    // One path per row, r0.3mf to r3.3mf, so a file written by mistake can be told apart.
    std::string answers = "[";
    for (std::size_t i = 0; i < std::size(rows); ++i)
        answers += (i ? "," : "") +
                   tl::json::write(tl::json::Value((out / fmt::format("r{}.3mf", i)).string()));
    const fs::path answers_file = base / "answers.json";
    write_text(answers_file, answers + "]");
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()},
                {{"QUILLMERE_DATA_DIR", data.string()},
                 {"QUILLMERE_BAMBU_STUDIO", program.string()}});
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        child.send(export_line(static_cast<int>(i + 1), rows[i].request, false));
        std::string line;
        do line = child.read_line();
        while (line.starts_with("{\"event\""));
        auto value = tl::json::parse(line);
        // Stops at a line that isn't JSON or has no error, before the error is read.
        ASSERT_TRUE(value && value->find("err")) << line;
        EXPECT_EQ(value->find("err")->as_string(), rows[i].expected);
        // A refusal must not leave a file behind, not even an empty one.
        EXPECT_FALSE(fs::exists(out / fmt::format("r{}.3mf", i))) << rows[i].expected;
    }
    child.finish();
}

}  // namespace
}  // namespace quillmere::app::testing
