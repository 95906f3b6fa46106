// Importing real mesh files end to end through --ipc-stdio with the real repair and build: a
// new design inspected and imported, the events in order, the stored assets, the conversation
// and the refusals; and the file dialogs of `pick_files` answered by --dialog-answers.
#include <gmock/gmock.h>
#include "test-support/missing.hpp"
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"
#include "test_meshes.hpp"
#include "tl-formats/stl.hpp"
#include "tl-formats/zip_writer.hpp"

namespace quillmere::app::testing {
namespace {

// Real files from Debian's assimp-testmodels and prusa-slicer, copied so that each test owns
// its folder.
const fs::path models = QM_ASSIMP_MODELS;
const fs::path shapes = QM_PRUSA_SHAPES;

fs::path copy_model(const fs::path& from, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(from, folder / from.filename(), fs::copy_options::overwrite_existing);
    return folder / from.filename();
}

// The texts of the model-progress events, in order.
std::vector<std::string> progress_texts(const std::vector<tl::json::Value>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        if (event.find("event")->as_string() == "model-progress")
            out.push_back(event.find("payload")->find("text")->as_string());
    return out;
}

std::vector<std::string> asset_files(const fs::path& data, const std::string& id) {
    std::vector<std::string> out;
    const fs::path assets = data / "projects" / id / "assets";
    if (!fs::exists(assets)) return out;
    for (const auto& entry : fs::directory_iterator(assets)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

struct Design {
    std::string id;
    std::string at;  // "id":…,"epoch":…
};

Design new_design(Session& s) {
    auto created = s.ok("create_project", "{}");
    const std::string id = created.find("id")->as_string();
    return {id, R"("id":)" + json_text(id) + R"(,"epoch":)" +
                    std::to_string(created.find("epoch")->as_uint())};
}

TEST(ImportHost, AnInspectedStlIsImportedAsTheDesignsFirstRevision) {
    fs::path base = fresh_folder("import-stl");
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    const fs::path file = copy_model(models / "STL" / "sphereWithHole.stl", base / "files");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    Design design = new_design(s);

    auto inspected = s.ok("inspect_import", R"({"path":)" + json_text(file.string()) + "}");
    EXPECT_EQ(inspected.find("name")->as_string(), "sphereWithHole.stl");
    EXPECT_EQ(inspected.find("format")->as_string(), "stl");
    EXPECT_TRUE(inspected.find("madeBy")->is_null());
    ASSERT_EQ(inspected.find("objects")->as_array().size(), 1u);
    const auto& object = inspected.find("objects")->as_array()[0];
    EXPECT_EQ(object.find("name")->as_string(), "sphereWithHole.stl");
    EXPECT_EQ(object.find("parts")->as_uint(), 1u);
    EXPECT_GT(inspected.find("triangles")->as_uint(), 0u);
    EXPECT_TRUE(s.events.empty());

    auto view = s.ok("import_model",
                     "{" + design.at + R"(,"path":)" + json_text(file.string()) + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
    const auto& history = view.find("history")->as_array();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].find("source")->as_string(), "import");
    EXPECT_EQ(history[0].find("label")->as_string(), "Import sphereWithHole.stl");
    const auto& lines = view.find("messages")->as_array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("role")->as_string(), "user");
    EXPECT_EQ(lines[0].find("text")->as_string(), "Import sphereWithHole.stl");
    EXPECT_EQ(tl::json::write(*lines[0].find("attachments")), R"(["sphereWithHole.stl"])");
    const std::string summary = lines[1].find("text")->as_string();
    EXPECT_TRUE(std::regex_search(
        summary, std::regex(R"(^Imported \*\*sphereWithHole\.stl\*\*: [0-9.]+ × [0-9.]+ × [0-9.]+ mm, [0-9,]+ triangles, centered on the bed\. Ask Copilot to change it or build on it, or resize it with \*\*Longest side\*\*\.)")))
        << summary;

    // Read once: the import took the inspected file.
    EXPECT_EQ(progress_texts(s.events),
              (std::vector<std::string>{"Cleaning up sphereWithHole.stl…", "Placing it on the bed…"}));
    auto files = asset_files(data, design.id);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("m[0-9a-f]{10}\\.json"))) << files[0];
    EXPECT_TRUE(std::regex_match(files[1], std::regex("m[0-9a-f]{10}\\.model"))) << files[1];
    EXPECT_EQ(files[0].substr(0, 11), files[1].substr(0, 11));

    // The design is no longer empty, whatever the epoch.
    const std::string again = R"(,"path":)" + json_text(file.string()) + "}";
    EXPECT_EQ(s.err("import_model", "{" + design.at + again),
              "Imports start a new model. Choose New first.");
    EXPECT_EQ(s.err("import_model", R"({"id":)" + json_text(design.id) + R"(,"epoch":99)" + again),
              "Imports start a new model. Choose New first.");
}

TEST(ImportHost, PrusaSlicersShapesAreInspectedAndImported) {
    // Binary STLs of every size PrusaSlicer ships: a box and a pyramid of a few triangles, a
    // sphere and a torus, a nut with a hole through it and the bunny.
    const std::vector<std::string> names{"box.stl",   "pyramid.stl",    "sphere.stl",
                                         "torus.stl", "M3_hex_nut.stl", "bunny.stl"};
    fs::path base = fresh_folder("import-shapes");
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const fs::path from = shapes / name;
        if (!fs::exists(from)) QM_SKIP_MISSING() << from << " is missing: scripts/setup installs prusa-slicer";
        const fs::path file = copy_model(from, base / "files");
        // A binary STL: an 80-byte header, a count, then 50 bytes a triangle.
        const auto triangles = (fs::file_size(file) - 84) / 50;
        const std::string path = R"("path":)" + json_text(file.string());

        auto inspected = s.ok("inspect_import", "{" + path + "}");
        EXPECT_EQ(inspected.find("name")->as_string(), name);
        EXPECT_EQ(inspected.find("format")->as_string(), "stl");
        EXPECT_TRUE(inspected.find("madeBy")->is_null());
        ASSERT_EQ(inspected.find("objects")->as_array().size(), 1u);
        EXPECT_EQ(inspected.find("objects")->as_array()[0].find("parts")->as_uint(), 1u);
        EXPECT_EQ(inspected.find("triangles")->as_uint(), triangles);

        s.events.clear();
        Design design = new_design(s);
        auto view = s.ok("import_model", "{" + design.at + "," + path + "}");
        EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
        EXPECT_EQ(view.find("history")->as_array()[0].find("label")->as_string(), "Import " + name);
        const auto& lines = view.find("messages")->as_array();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].find("text")->as_string(), "Import " + name);
        const std::string summary = lines[1].find("text")->as_string();
        EXPECT_TRUE(summary.starts_with("Imported **" + name + "**: ")) << summary;
        EXPECT_EQ(progress_texts(s.events),
                  (std::vector<std::string>{"Cleaning up " + name + "…", "Placing it on the bed…"}));
        auto files = asset_files(data, design.id);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(std::regex_match(files[1], std::regex("m[0-9a-f]{10}\\.model"))) << files[1];
    }
}

TEST(ImportHost, AnObjTouchedAfterItsInspectionIsReadAgainWithItsMaterials) {
    fs::path base = fresh_folder("import-obj");
    const RemovedAtEnd removed{base};
    const fs::path folder = base / "files";
    const fs::path file = copy_model(models / "OBJ" / "cube_usemtl.obj", folder);
    copy_model(models / "OBJ" / "cube_usemtl.mtl", folder);
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    Design design = new_design(s);

    const std::string path = R"("path":)" + json_text(file.string());
    auto inspected = s.ok("inspect_import", "{" + path + "}");
    EXPECT_EQ(inspected.find("format")->as_string(), "obj");
    EXPECT_FALSE(inspected.find("palette")->as_array().empty());

    // A new last-write time within the same second brings the reading back.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    auto view = s.ok("import_model", "{" + design.at + "," + path + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
    auto texts = progress_texts(s.events);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Reading cube_usemtl.obj…");
    EXPECT_EQ(texts.back(), "Placing it on the bed…");
    EXPECT_FALSE(view.find("palette")->as_array().empty());
}

TEST(ImportHost, RefusalsLeaveWhatTheirStepSays) {
    fs::path base = fresh_folder("import-refusals");
    const RemovedAtEnd removed{base};
    const fs::path file = copy_model(models / "STL" / "sphereWithHole.stl", base / "files");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    Design design = new_design(s);
    const std::string path = R"("path":)" + json_text(file.string());

    EXPECT_EQ(s.err("import_model", "{" + design.at + R"(,"path":"/x/model.step"})"),
              "Quillmere imports STL, 3MF or OBJ models.");
    EXPECT_EQ(s.err("import_model", R"({"id":"../nope","epoch":0,)" + path + "}"),
              "Invalid project or revision ID.");
    EXPECT_EQ(s.err("inspect_import", R"({"path":"/nowhere/missing.stl"})"),
              "Could not open missing.stl: No such file or directory");
    EXPECT_EQ(s.err("pick_files", R"({"purpose":"Import"})"), "Unknown file request.");

    // A refused object choice is written to the conversation, so the design is no longer new.
    EXPECT_EQ(s.err("import_model", "{" + design.at + "," + path + R"(,"objects":[]})"),
              "Choose at least one object to import.");
    auto opened = s.ok("open_project", R"({"id":)" + json_text(design.id) + "}");
    const auto& lines = opened.find("messages")->as_array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("text")->as_string(), "Import sphereWithHole.stl");
    EXPECT_EQ(lines[1].find("text")->as_string(), "⚠ Choose at least one object to import.");
    EXPECT_EQ(opened.find("revisionCount")->as_uint(), 0u);
    EXPECT_EQ(s.err("import_model", "{" + design.at + "," + path + "}"),
              "Imports start a new model. Choose New first.");

    // The edit slot was given back: another design imports.
    Design other = new_design(s);
    auto view = s.ok("import_model", "{" + other.at + "," + path + R"(,"objects":[0]})");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
    EXPECT_EQ(s.ok("forget_import", "{}").is_null(), true);
}

// A file name that is not UTF-8 reaches the page as its file:// URI (a drop, or the dialog's
// answer); the commands read the file it names.
TEST(ImportHost, AFileWhoseNameIsNotUtf8IsInspectedAndImportedByItsUri) {
    fs::path base = fresh_folder("import-latin1");
    const RemovedAtEnd removed{base};
    const fs::path data = base / "data";
    const fs::path copied = copy_model(models / "STL" / "sphereWithHole.stl", base / "files");
    const fs::path file = base / "files" / "caf\xe9.stl";
    fs::rename(copied, file);
    const std::string uri = "file://" + (base / "files").string() + "/caf%E9.stl";
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", data.string()}});
    Session s(child);
    Design design = new_design(s);

    auto inspected = s.ok("inspect_import", R"({"path":)" + json_text(uri) + "}");
    EXPECT_EQ(inspected.find("name")->as_string(), "caf\uFFFD.stl");
    auto view = s.ok("import_model", "{" + design.at + R"(,"path":)" + json_text(uri) + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
}

TEST(ImportHost, PickFilesAsksEachPurposesDialogAndAnswersItsChoice) {
    fs::path base = fresh_folder("import-pick");
    const RemovedAtEnd removed{base};
    const fs::path answers = base / "answers.json";
    {
        std::ofstream(answers) << R"([["/m/a.stl"], null, ["/m/x.png", "/m/y.3mf"], ["/m/d.svg", "/m/e.svg"]])";
    }
    Child child({"--ipc-stdio", "--dialog-answers", answers.string()},
                {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);

    EXPECT_EQ(tl::json::write(s.ok("pick_files", R"({"purpose":"import"})")), R"(["/m/a.stl"])");
    EXPECT_EQ(tl::json::write(s.ok("pick_files", R"({"purpose":"open"})")), "[]");
    EXPECT_EQ(tl::json::write(s.ok("pick_files", R"({"purpose":"attach"})")),
              R"(["/m/x.png","/m/y.3mf"])");
    // A one-file dialog answers one path at most.
    EXPECT_EQ(tl::json::write(s.ok("pick_files", R"({"purpose":"svg"})")), R"(["/m/d.svg"])");
    EXPECT_EQ(tl::json::write(s.ok("pick_files", R"({"purpose":"import"})")), "[]");
    EXPECT_EQ(s.err("pick_files", R"({"purpose":"photos"})"), "Unknown file request.");

    std::istringstream asked(file_text(fs::path(answers.string() + ".asked")));
    std::vector<std::string> requests;
    for (std::string line; std::getline(asked, line);) requests.push_back(line);
    EXPECT_EQ(requests, (std::vector<std::string>{
        R"({"title":"Import a model","save":false,"multiple":false,"suggestedName":"","filters":[{"name":"STL, 3MF or OBJ models","extensions":["stl","3mf","obj"]}]})",
        R"({"title":"Import a model","save":false,"multiple":false,"suggestedName":"","filters":[{"name":"STL, 3MF or OBJ models and SVG drawings","extensions":["stl","3mf","obj","svg"]}]})",
        R"({"title":"Attach pictures, models or drawings","save":false,"multiple":true,"suggestedName":"","filters":[{"name":"Pictures, models and SVG drawings","extensions":["png","jpg","jpeg","webp","gif","stl","3mf","obj","svg"]}]})",
        R"({"title":"Import an SVG drawing","save":false,"multiple":false,"suggestedName":"","filters":[{"name":"SVG drawings","extensions":["svg"]}]})",
        R"({"title":"Import a model","save":false,"multiple":false,"suggestedName":"","filters":[{"name":"STL, 3MF or OBJ models","extensions":["stl","3mf","obj"]}]})",
    }));
}

}  // namespace
}  // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

// A 3MF package of `count` objects, each a closed box of its own, all on the build plate.
std::vector<std::uint8_t> boxes_3mf(int count) {
    std::string model =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources>)";
    for (int i = 1; i <= count; ++i) {
        const int x = (i % 20) * 12, y = (i / 20) * 12;
        model += "<object id=\"" + std::to_string(i) + "\" type=\"model\"><mesh><vertices>";
        for (int v = 0; v < 8; ++v)
            model += "<vertex x=\"" + std::to_string(x + ((v & 1) ? 10 : 0)) + "\" y=\"" +
                     std::to_string(y + ((v & 2) ? 10 : 0)) + "\" z=\"" +
                     std::to_string((v & 4) ? 10 : 0) + "\"/>";
        model += "</vertices><triangles>";
        const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : faces)
            model += "<triangle v1=\"" + std::to_string(f[0]) + "\" v2=\"" + std::to_string(f[1]) +
                     "\" v3=\"" + std::to_string(f[2]) + "\"/>";
        model += "</triangles></mesh></object>";
    }
    model += "</resources><build>";
    for (int i = 1; i <= count; ++i) model += "<item objectid=\"" + std::to_string(i) + "\"/>";
    model += "</build></model>";

    tl::formats::ZipWriter zip;
    EXPECT_TRUE(zip.start_entry("[Content_Types].xml"));
    EXPECT_TRUE(zip.write(
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>)"));
    EXPECT_TRUE(zip.start_entry("_rels/.rels"));
    EXPECT_TRUE(zip.write(
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)"));
    EXPECT_TRUE(zip.start_entry("3D/3dmodel.model"));
    EXPECT_TRUE(zip.write(model));
    auto bytes = std::move(zip).finish();
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

TEST(ImportHost, ThreeMfFilesImportAndMoreThan250PartsAreRefused) {
    fs::path base = fresh_folder("import-3mf");
    const RemovedAtEnd removed{base};
    const fs::path box = copy_model(models / "3MF" / "box.3mf", base / "files");
    const fs::path many = base / "files" / "many.3mf";
    {
        auto bytes = boxes_3mf(251);
        std::ofstream(many, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);

    Design design = new_design(s);
    auto inspected = s.ok("inspect_import", R"({"path":)" + json_text(box.string()) + "}");
    EXPECT_EQ(inspected.find("format")->as_string(), "3mf");
    auto view = s.ok("import_model", "{" + design.at + R"(,"path":)" + json_text(box.string()) + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
    EXPECT_EQ(view.find("history")->as_array().at(0).find("label")->as_string(), "Import box.3mf");

    Design crowded = new_design(s);
    auto counted = s.ok("inspect_import", R"({"path":)" + json_text(many.string()) + "}");
    EXPECT_EQ(counted.find("objects")->as_array().size(), 251u);
    EXPECT_EQ(s.err("import_model", "{" + crowded.at + R"(,"path":)" + json_text(many.string()) + "}"),
              "This file has 251 parts; Quillmere imports up to 250.");
    // Choosing fewer objects brings it within the limit; three parts report three times.
    Design fewer = new_design(s);
    s.events.clear();
    auto chosen = s.ok("import_model", "{" + fewer.at + R"(,"path":)" + json_text(many.string()) +
                                           R"(,"objects":[250,0,5]})");
    EXPECT_EQ(chosen.find("revisionCount")->as_uint(), 1u);
    std::vector<std::uint64_t> done;
    for (const auto& event : s.events)
        if (event.find("event")->as_string() == "import-progress") {
            EXPECT_EQ(event.find("payload")->find("total")->as_uint(), 3u);
            done.push_back(event.find("payload")->find("done")->as_uint());
        }
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front(), 0u);
    EXPECT_LE(done.size(), 3u);
    EXPECT_THAT(chosen.find("messages")->as_array().at(1).find("text")->as_string(),
                ::testing::HasSubstr("3 objects (Object 1, Object 6 and Object 251), 3 parts, "));
}

}  // namespace
}  // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

TEST(ImportHost, CancellingALongImportLeavesTheDesignEmptyAndTheSlotFree) {
    fs::path base = fresh_folder("import-cancel");
    const RemovedAtEnd removed{base};
    const fs::path file = base / "spheres.stl";
    {
        auto bytes = overlapping_spheres(400, 40);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    Design design = new_design(s);

    child.send(R"({"id":100,"cmd":"import_model","args":{)" + design.at + R"(,"path":)" +
               json_text(file.string()) + "}}");
    // Cancelled once the preparation has begun.
    std::string answer;
    bool sent = false, cancel_answered = false;
    while (answer.empty() || (sent && !cancel_answered)) {
        auto line = tl::json::parse(child.read_line());
        ASSERT_TRUE(line.has_value());
        if (const auto* event = line->find("event")) {
            const auto& text = line->find("payload")->find("text");
            if (!sent && event->as_string() == "model-progress" && text &&
                text->as_string() == "Cleaning up spheres.stl…") {
                child.send(R"({"id":101,"cmd":"cancel_edit","args":{"id":)" + json_text(design.id) + "}}");
                sent = true;
            }
            continue;
        }
        if (line->find("id")->as_uint() == 100) answer = tl::json::write(*line);
        if (line->find("id")->as_uint() == 101) cancel_answered = true;
    }
    EXPECT_EQ(answer, R"({"id":100,"err":"Edit cancelled."})");

    auto opened = s.ok("open_project", R"({"id":)" + json_text(design.id) + "}");
    EXPECT_TRUE(opened.find("messages")->as_array().empty());
    EXPECT_EQ(opened.find("revisionCount")->as_uint(), 0u);
    // The slot is free and the file was not kept: a small import runs.
    const fs::path small = copy_model(models / "STL" / "sphereWithHole.stl", base / "files");
    auto view = s.ok("import_model", "{" + design.at + R"(,"path":)" + json_text(small.string()) + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
}

}  // namespace
}  // namespace quillmere::app::testing

namespace quillmere::app::testing {
namespace {

TEST(ImportHost, ObjectsChosenInAFileThatChangedSinceAreNotApplied) {
    fs::path base = fresh_folder("import-stale");
    const RemovedAtEnd removed{base};
    const fs::path file = copy_model(models / "STL" / "sphereWithHole.stl", base / "files");
    Child child({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "data").string()}});
    Session s(child);
    const std::string path = R"("path":)" + json_text(file.string());

    s.ok("inspect_import", "{" + path + "}");
    fs::copy_file(models / "STL" / "Spider_binary.stl", file, fs::copy_options::overwrite_existing);
    Design design = new_design(s);
    EXPECT_EQ(s.err("import_model", "{" + design.at + "," + path + R"(,"objects":[0]})"),
              "The file changed since you chose its objects; choose them again.");

    // Without a choice the changed file is simply read again.
    s.ok("inspect_import", "{" + path + "}");
    fs::copy_file(models / "STL" / "sphereWithHole.stl", file, fs::copy_options::overwrite_existing);
    Design other = new_design(s);
    s.events.clear();
    auto view = s.ok("import_model", "{" + other.at + "," + path + "}");
    EXPECT_EQ(view.find("revisionCount")->as_uint(), 1u);
    ASSERT_FALSE(progress_texts(s.events).empty());
    EXPECT_EQ(progress_texts(s.events).front(), "Reading sphereWithHole.stl…");
}

}  // namespace
}  // namespace quillmere::app::testing
