// Importing real mesh files end to end through --ipc-stdio with the real repair and build: a
// new design inspected and imported, the events in order, the stored assets, the conversation
// and the refusals; and the file dialogs of `pick_files` answered by --dialog-answers.
#include <sys/stat.h>

#include <regex>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

// Real files from Debian's assimp-testmodels, copied so that each test owns its folder.
const fs::path models = QM_ASSIMP_MODELS;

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

TEST(ImportHost, AnObjTouchedAfterItsInspectionIsReadAgainWithItsMaterials) {
    fs::path base = fresh_folder("import-obj");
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

TEST(ImportHost, PickFilesAsksEachPurposesDialogAndAnswersItsChoice) {
    fs::path base = fresh_folder("import-pick");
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
