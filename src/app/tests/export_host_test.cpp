// The export commands through --ipc-stdio, the save dialog answered by --dialog-answers: a
// design of two objects in several colours exported in each format but "bambu", with the
// dialog's request read back, the export-saving event, the files, the refusals, Bambu Studio
// started from a stub that records its arguments, the warnings of launches that fail,
// show_export and model_facts.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "child_process.hpp"
#include "test-support/missing.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"
#include "tl-formats/bambu-fixture/fixture.hpp"
#include "tl-formats/zip_reader.hpp"

namespace quillmere::app::testing {
namespace {

// Runs the program as a child process and talks to it in lines of JSON on its standard streams. A
// fixture first commits a design through the in-process app, then drops that app so the child can
// take over the same data folder. Save dialogs are answered from a JSON array written before the
// child starts, one entry per dialog and in order, so the array and the export requests have to be
// kept in step. Replies are read one request at a time, with event lines skipped or collected, and
// then compared with the files found on disk.
std::string request_line(int id, std::string_view cmd, std::string_view args) {
    // `args` goes in unquoted, so it must already be a complete JSON value, and the doubled braces
    // are fmt's escape for single ones. request_line(1, "show_export", "{}") gives
    // {"id":1,"cmd":"show_export","args":{}}.
    return fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args);
}

// The paths derive from `base`, which the parent fixture has set up before these members are
// initialised. `opened`, declared further down, is also ready before the constructor body runs.
struct ExportHost : AppFixture {
    fs::path out = base / "out";
    fs::path stub = base / "bambu-studio";
    fs::path launched = base / "launched.txt";
    records::Project project;
    std::string revision;

    ExportHost() {
        fs::create_directories(out);
        // A Bambu Studio that notes its arguments, one a line.
        write_text(stub, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                             launched.string() + "'\n");
        // Without the execute bit the launch would end in a warning, as the test of failing
        // launches shows, and `launched` would never be written.
        chmod(stub.c_str(), 0755);
        start();
        tl::model::ModelDoc model;
        model.palette = {{"r", "Red", "#FF0000", std::nullopt},
                         {"g", "Green", "#00FF00", std::nullopt},
                         {"b", "Blue", "#0000FF", std::nullopt}};
        model.objects = {{"Body"}, {"Lid"}};
        auto body = tetra_region(0, 0, 0);
        // One entry per triangle of the tetrahedron. Only the second holds an index, 2, which is
        // Blue in the palette above; no_index marks the other three. This is the one place in the
        // fixture that names Blue by its index, and model_facts is expected to report `b` as used.
        body.paint = std::vector<std::uint16_t>{tl::model::no_index, 2, tl::model::no_index,
                                                tl::model::no_index};
        model.regions.push_back(std::move(body));
        model.regions.push_back(tetra_region(1, 1, 20));
        recipe::Recipe recipe;
        recipe.version = 3;
        recipe.title = "Lamp base";
        project = commit_model(make_project("Lamp base"), std::move(recipe), "Lamp", model);
        // at(0) throws when the commit recorded no revision, so a broken fixture stops here
        // instead of sending a made-up id to the program.
        revision = project.revisions.at(0);
        app.reset();  // the program takes the data folder from here
    }

    // A desktop of the test's own for the program: no file manager on the session bus, and
    // folders opened by a program that notes its arguments in `opened` when `folder_handler`,
    // else by none. `bus` is the session bus's address, unreachable by default.
    fs::path opened = base / "opened.txt";
    std::map<std::string, std::string> desktop_env(bool folder_handler,
                                                   std::optional<std::string> bus = std::nullopt) const {
        const fs::path desktop = base / "desktop";
        fs::create_directories(desktop / "data" / "applications");
        fs::create_directories(desktop / "config");
        // Stays empty and serves as both system search paths below. Left unset, those variables
        // fall back to the machine's own folders, such as /usr/share, where an installed file
        // manager could answer for folders and change the result.
        fs::create_directories(desktop / "system");
        if (folder_handler) {
            const fs::path recorder = desktop / "recorder";
            // Appends with >>, unlike the Bambu Studio stub, so a folder opened twice would leave
            // two lines and fail the exact comparison in the test.
            write_text(recorder, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + opened.string() + "'\n");
            chmod(recorder.c_str(), 0755);
            write_text(desktop / "data" / "applications" / "qm-folders.desktop",
                       "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + recorder.string() +
                           " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
            // The default refers to the handler by its file name under `applications`, so
            // qm-folders.desktop must read the same here and in the path above.
            write_text(desktop / "config" / "mimeapps.list",
                       "[Default Applications]\ninode/directory=qm-folders.desktop\n");
        }
        std::map<std::string, std::string> env{
            {"QUILLMERE_DATA_DIR", data.string()},
            {"XDG_DATA_HOME", (desktop / "data").string()},
            {"XDG_CONFIG_HOME", (desktop / "config").string()},
            {"XDG_DATA_DIRS", (desktop / "system").string()},
            {"XDG_CONFIG_DIRS", (desktop / "system").string()}};
        // Nothing here creates a socket at the `no-bus` path, so a connection to the default
        // address fails and the test doesn't reach the bus of whoever runs it.
        if (bus) env["DBUS_SESSION_BUS_ADDRESS"] = *bus;
        else env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (desktop / "no-bus").string();
        return env;
    }

    // Builds the argument object that request_line splices in. `launch` is written as a bare true
    // or false because it is a JSON boolean; the ids and the format are quoted but not escaped, so
    // they must hold no quote or backslash.
    std::string args(std::string_view format, bool launch) const {
        return fmt::format(R"({{"id":"{}","revision":"{}","format":"{}","launch":{}}})",
                           project.id, revision, format, launch ? "true" : "false");
    }
};

TEST_F(ExportHost, ExportsEveryFormatThroughTheProgram) {
    // Two names probe edge cases: the capitals in lamp.STL must pass the extension check, and the
    // space in "lamp part.obj" must turn into an underscore in the name of its material file.
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"3mf", "lamp.3mf"}, {"3mf-standard", "lamp-standard.3mf"}, {"stl", "lamp.STL"},
        {"stl-colors", "lamp.zip"}, {"obj", "lamp part.obj"}, {"glb", "lamp.glb"}};
    // Nine answers for nine dialogs: the six paths, then a path with the wrong extension, null for
    // a dialog closed without a choice, and the path for the export that launches. Adding an
    // export below means adding an answer at the same position.
    std::string answers = "[";
    for (const auto& [format, file] : formats) answers += "\"" + (out / file).string() + "\",";
    answers += "\"" + (out / "wrong.obj").string() + "\",null,\"" + (out / "again.3mf").string() +
               "\"]";
    const fs::path answers_file = base / "answers.json";
    write_text(answers_file, answers);

    auto env = desktop_env(true);
    env["QUILLMERE_BAMBU_STUDIO"] = stub.string();
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()}, env);
    std::vector<std::string> saving;
    std::map<int, std::string> answered;
    // Sends one request and reads until a line that is no event, which is stored under the id just
    // sent. The reply's own id is not compared, so only one request may be outstanding. A line
    // that doesn't parse ends the wait with nothing stored; the lookup in `answered` then yields
    // an empty string and the expectation for that id fails.
    auto exchange = [&](int id, std::string_view cmd, const std::string& arguments) {
        child.send(request_line(id, cmd, arguments));
        for (;;) {
            auto value = tl::json::parse(child.read_line());
            if (!value) return;
            if (const auto* event = value->find("event")) {
                if (event->as_string() == "export-saving")
                    saving.push_back(tl::json::write(*value->find("payload")));
                continue;
            }
            // The prefix keeps a refusal apart from a result with the same text, and a closed
            // dialog comes out as "ok null".
            answered[id] = value->find("err") ? "err " + value->find("err")->as_string()
                                              : "ok " + tl::json::write(*value->find("ok"));
            return;
        }
    };
    // Ids count up from 1: 1 to 6 are the formats, 7 the wrong extension, 8 the closed dialog, 9
    // the launch, 10 show_export and 11 model_facts. The checks below look the answers up by these
    // numbers.
    int id = 0;
    for (const auto& [format, file] : formats) exchange(++id, "export_model", args(format, false));
    exchange(++id, "export_model", args("stl", false));  // wrong.obj
    exchange(++id, "export_model", args("glb", false));  // closed
    exchange(++id, "export_model", args("3mf", true));   // launched
    exchange(++id, "show_export", "{}");
    exchange(++id, "model_facts", fmt::format(R"({{"id":"{}","revision":"{}"}})", project.id, revision));
    child.finish();

    // Ids start at 1 and the vector at 0, hence i - 1. Only the start of the reply is compared,
    // since the list of files after it differs by format.
    for (int i = 1; i <= 6; ++i) {
        const auto& file = formats[i - 1].second;
        EXPECT_THAT(answered[i], ::testing::StartsWith("ok {\"path\":\"" + (out / file).string()))
            << formats[i - 1].first;
        EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
    }
    // An OBJ export reports both files it wrote. The chosen path keeps its space, while the
    // material file beside it becomes lamp_part.mtl.
    EXPECT_EQ(answered[5], "ok {\"path\":\"" + (out / "lamp part.obj").string() +
                               "\",\"files\":[\"" + (out / "lamp part.obj").string() + "\",\"" +
                               (out / "lamp_part.mtl").string() + "\"],\"warning\":null}");
    // The stl export was given wrong.obj. The refusal comes after the dialog, so this request
    // still counts among the dialogs asked, but it has no saving event in the list below.
    EXPECT_EQ(answered[7], "err Use the .stl extension.");
    EXPECT_EQ(answered[8], "ok null");
    EXPECT_EQ(answered[9], "ok {\"path\":\"" + (out / "again.3mf").string() + "\",\"files\":[\"" +
                               (out / "again.3mf").string() + "\"],\"warning\":null}");
    // No file manager on the bus: the folder went to the program that opens folders.
    EXPECT_EQ(answered[10], "ok null");
    // The handler was given the folder that holds the export, not the exported file, and was run
    // once.
    EXPECT_EQ(file_text(opened), out.string() + "\n");
    EXPECT_EQ(answered[11],
              R"(ok {"objects":[{"name":"Body","size":[10.0,10.0,10.0]},{"name":"Lid","size":[10.0,10.0,10.0]}],)"
              R"("colors":[{"id":"r","layers":50,"used":true},{"id":"g","layers":50,"used":true},)"
              R"({"id":"b","layers":50,"used":true}],"layers":50})");
    // One event per export that got past its checks, with the file's display name.
    EXPECT_EQ(saving, (std::vector<std::string>{"\"lamp.3mf\"", "\"lamp-standard.3mf\"",
                                                "\"lamp.STL\"", "\"lamp.zip\"",
                                                "\"lamp part.obj\"", "\"lamp.glb\"",
                                                "\"again.3mf\""}));
    // Bambu Studio got the chosen path as its one argument.
    for (int i = 0; i < 500 && !fs::exists(launched); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The stub is a process of its own and may still be starting when the export has answered, so
    // the loop above allows it up to 500 x 10 ms = 5 s. If it never ran, this comparison fails.
    EXPECT_EQ(file_text(launched), (out / "again.3mf").string() + "\n");

    // The program leaves the dialog requests beside the answers file, one JSON object a line.
    const auto asked = file_text(fs::path(answers_file.string() + ".asked"));
    // One line for each of the nine exports, the refused and the closed one included; show_export
    // and model_facts ask nothing.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 9);
    EXPECT_THAT(asked, ::testing::StartsWith(
                           R"({"title":"Export the displayed model","save":true,"multiple":false,)"
                           R"("suggestedName":"Lamp base.3mf","filters":[{"name":"3MF for Bambu )"
                           R"(Studio and OrcaSlicer","extensions":["3mf"]}]})"));
    EXPECT_THAT(asked, ::testing::HasSubstr(R"("suggestedName":"Lamp base STL per color.zip")"));
}

// A session bus with nothing on it and no program for folders: showing the export answers the
// sentence the page shows, not null.
TEST_F(ExportHost, ShowExportWithoutAFileManagerAnswersASentence) {
    if (!fs::exists("/usr/bin/dbus-run-session"))
        QM_SKIP_MISSING() << "dbus-run-session is absent; scripts/setup installs dbus-bin";
    const fs::path answers_file = base / "answers.json";
    write_text(answers_file, "[\"" + (out / "lamp.glb").string() + "\"]");
    auto env = desktop_env(false);
    env.erase("DBUS_SESSION_BUS_ADDRESS");  // dbus-run-session's own bus
    // The last argument is put in front of the program's command line. dbus-run-session starts a
    // private bus and passes its address to the program, and "--" ends the wrapper's own options
    // so that --ipc-stdio reaches the program.
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()}, env,
                {"/usr/bin/dbus-run-session", "--"});
    // Asked before the export on purpose: with nothing saved yet, show_export has its own
    // sentence, different from the one for a missing file manager.
    child.send(request_line(1, "show_export", "{}"));
    EXPECT_EQ(child.read_line(), R"({"id":1,"err":"Nothing exported yet."})");
    child.send(request_line(2, "export_model", args("glb", false)));
    std::string line;
    // Events may come before the reply. The first line that doesn't start as an event ends the
    // loop, whatever it holds, and is checked next.
    do line = child.read_line();
    while (line.starts_with("{\"event\""));
    EXPECT_TRUE(line.starts_with(R"({"id":2,"ok":{"path":)")) << line;
    child.send(request_line(3, "show_export", "{}"));
    EXPECT_EQ(child.read_line(), R"({"id":3,"err":"The file manager is unavailable."})");
    child.finish();
    EXPECT_FALSE(fs::exists(opened));
}

// A launch that cannot happen still leaves the saved file and says why in the warning.
TEST_F(ExportHost, LaunchesThatFailWarnAfterSaving) {
    // A stand-in whose execute permission is missing, and a Windows program on a system that
    // runs none: both files exist, so the settings take them, and both fail at exec.
    const fs::path unrunnable = base / "unrunnable" / "bambu-studio";
    fs::create_directories(unrunnable.parent_path());
    write_text(unrunnable, "#!/bin/sh\n");
    // Readable but not executable, so exec fails with EACCES, whose text is "Permission denied".
    chmod(unrunnable.c_str(), 0644);
    tl::formats::bambu::fixture::Spec windows;
    windows.layout = tl::formats::bambu::fixture::Layout::Windows;
    auto installed = tl::formats::bambu::fixture::write_installation(base / "windows", windows);
    ASSERT_TRUE(installed) << installed.error();
    // With the execute bit set, permission can't be the reason for the failure; what remains is
    // the file format, ENOEXEC, "Exec format error".
    chmod(installed->program.c_str(), 0755);
    // binfmt_misc entries beside "register" and "status" mean the system may run the .exe.
    bool runs_foreign_programs = false;
    // Where the folder doesn't exist, the error code keeps the iterator from throwing and it
    // equals the end, so the loop runs zero times and the flag stays false.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/sys/fs/binfmt_misc", ec))
        if (entry.path().filename() != "register" && entry.path().filename() != "status")
            runs_foreign_programs = true;

    // The expected warnings are whole sentences. In the last two, the part after the colon is the
    // system's own text for the failed exec.
    struct Row {
        std::string name;
        std::string program;
        std::string warning;
    } rows[] = {
        {"no program", "",
         "Saved. Bambu Studio wasn't found; locate it in Settings or open the file in your "
         "slicer."},
        {"no execute permission", unrunnable.string(),
         "Saved, but Bambu Studio did not open: Permission denied"},
        {"a Windows program", installed->program.string(),
         "Saved, but Bambu Studio did not open: Exec format error"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        if (row.name == "a Windows program" && runs_foreign_programs) continue;
        // Each row saves under its own name, lamp0.obj to lamp2.obj, so a file left by an earlier
        // row can't satisfy the check that this one was saved.
        const fs::path file = out / fmt::format("lamp{}.obj", i);
        const fs::path answers_file = base / fmt::format("answers{}.json", i);
        write_text(answers_file, "[\"" + file.string() + "\"]");
        // A new process for each row, because the program to launch is handed over in the
        // environment.
        Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()},
                    {{"QUILLMERE_DATA_DIR", data.string()}, {"QUILLMERE_BAMBU_STUDIO", row.program}});
        child.send(request_line(1, "export_model", args("obj", true)));
        std::string line;
        do line = child.read_line();
        while (line.starts_with("{\"event\""));
        child.finish();
        auto value = tl::json::parse(line);
        ASSERT_TRUE(value && value->find("ok")) << row.name << ": " << line;
        EXPECT_EQ(value->find("ok")->find("warning")->as_string(), row.warning) << row.name;
        EXPECT_TRUE(fs::is_regular_file(file)) << row.name;
    }
}

// Names that hold control characters and direction marks, as a stored file or a peer may give
// them: none reaches a zip entry, a line of an OBJ or MTL, or the title of a 3MF.
struct HiddenNamesExport : AppFixture {
    fs::path out = base / "out";
    records::Project project;
    std::string revision;

    HiddenNamesExport() {
        fs::create_directories(out);
        start();
        tl::model::ModelDoc model;
        // The direction mark inside the first name and the line break in the second each become
        // one separator: a space in a zip entry ("a b", "Green line") and an underscore in a
        // material name ("a_b", "Green_line"). The bell character sits in the last field of the
        // second colour.
        model.palette = {{"r", "a\u202eb", "#FF0000", std::nullopt},
                         {"g", "Green\nline", "#00FF00", "PLA\u0007"}};
        // The second name ends in two hidden characters, which must vanish without leaving a
        // space: "Lid" is what the zip entry and the OBJ line show.
        model.objects = {{"Box with lid"}, {"Lid\u2066\r"}};
        model.regions.push_back(tetra_region(0, 0, 0));
        model.regions.push_back(tetra_region(1, 1, 20));
        recipe::Recipe recipe;
        recipe.version = 3;
        // Two hidden characters in a row have to come out as a single space, giving "Box with lid
        // v2" in the 3MF.
        recipe.title = "Box with lid\u202e\nv2";
        project = commit_model(make_project("Box"), std::move(recipe), "Box", model);
        revision = project.revisions.at(0);
        app.reset();
    }
};

TEST_F(HiddenNamesExport, NoHiddenCharacterReachesAFileNameOrALine) {
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"stl-colors", "box.zip"}, {"obj", "box.obj"}, {"3mf", "box.3mf"}};
    std::string answers = "[";
    for (const auto& [format, file] : formats) answers += "\"" + (out / file).string() + "\",";
    // Turns the comma after the last path into the closing bracket. This needs at least one
    // format; with none it would overwrite the opening bracket.
    answers.back() = ']';
    const fs::path answers_file = base / "answers.json";
    write_text(answers_file, answers);
    Child child({"--ipc-stdio", "--dialog-answers", answers_file.string()}, {{"QUILLMERE_DATA_DIR", data.string()}});
    int id = 0;
    for (const auto& [format, file] : formats) {
        child.send(request_line(++id, "export_model",
                                fmt::format(R"({{"id":"{}","revision":"{}","format":"{}","launch":false}})",
                                            project.id, revision, format)));
        std::string line;
        do line = child.read_line();
        while (line.starts_with("{\"event\""));
        EXPECT_THAT(line, ::testing::HasSubstr("\"ok\":{\"path\"")) << format;
    }
    child.finish();

    // Converting char to uint8_t keeps the byte even where char is signed: -1 becomes 255.
    const auto bytes_of = [](const fs::path& path) {
        const std::string text = file_text(path);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const auto zip_bytes = bytes_of(out / "box.zip");
    auto zip = tl::formats::ZipReader::open(zip_bytes);
    ASSERT_TRUE(zip);
    std::vector<std::string> entries;
    // A name that can't be read becomes an empty entry, so it fails the comparison below instead
    // of being passed over.
    for (std::size_t i = 0; i < zip->entry_count(); ++i) entries.push_back(zip->name(i).value_or(""));
    EXPECT_EQ(entries, (std::vector<std::string>{"Box with lid - 1 a b.stl", "Lid - 2 Green line.stl"}));

    // Joined so that one set of checks covers both files. The searched lines carry a line break at
    // both ends, so a name with anything left over around it doesn't match.
    const std::string obj = file_text(out / "box.obj") + file_text(out / "box.mtl");
    EXPECT_THAT(obj, ::testing::HasSubstr("\no Lid\n"));
    EXPECT_THAT(obj, ::testing::HasSubstr("\nnewmtl a_b\n"));
    EXPECT_THAT(obj, ::testing::HasSubstr("\nnewmtl Green_line\n"));
    // The carriage return is looked for in the whole text, so this also holds both files to plain
    // line feeds.
    for (const char* hidden : {"\u202e", "\u2066", "\r", "\x07"})
        EXPECT_EQ(obj.find(hidden), std::string::npos) << "OBJ holds " << tl::json::write(tl::json::Value(hidden));

    const auto package_bytes = bytes_of(out / "box.3mf");
    auto package = tl::formats::ZipReader::open(package_bytes);
    ASSERT_TRUE(package);
    // Stays empty if the package has no such part. The title check below then fails; the search
    // for the direction mark alone would pass on an empty text.
    std::string model_part;
    for (std::size_t i = 0; i < package->entry_count(); ++i)
        if (package->name(i).value_or("") == "3D/3dmodel.model") {
            const auto part = package->read_entry(i, 1 << 20).value();
            model_part.assign(part.begin(), part.end());
        }
    EXPECT_THAT(model_part, ::testing::HasSubstr(R"(<metadata name="Title">Box with lid v2</metadata>)"));
    EXPECT_EQ(model_part.find("\u202e"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::app::testing
