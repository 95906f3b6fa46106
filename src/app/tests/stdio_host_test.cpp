// The program itself through --ipc-stdio: one JSON command per line in, one answer per line
// out, checked from outside as a test driver sees it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "base64.hpp"
#include "app/stdio_host.hpp"
#include "child_process.hpp"
#include "support.hpp"
#include "tl-base/json.hpp"

extern char** environ;

namespace quillmere::app::testing {
namespace {

// Gives each test its own folder. The data folder inside it is named but not created here, which
// lets a test check that a refused start did not make it.
struct HostTest : ::testing::Test {
    // Must be declared before data, whose initialiser reads it.
    fs::path base = fresh_folder("host");
    fs::path data = base / "data";
    ~HostTest() override {
        // Taking the error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    std::map<std::string, std::string> env() const {
        return {{"QUILLMERE_DATA_DIR", data.string()}};
    }

    // Texts to build commands from and a path to check the disk with. All are empty if making the
    // design failed, which has then already been recorded as a test failure.
    struct Design {
        std::string id, revision;
        fs::path folder;  // the revision's
    };
    // A design named "Part" with one revision, made through the library on the data folder
    // before the program starts.
    Design committed_design() {
        // Declared first and so destroyed last, after the app that was set up on it. Everything
        // made here is gone when the function returns, before a test starts the program on the
        // same folder.
        tl::runtime::Runtime runtime;
        auto made = setup_app(
            runtime,
            DesktopOptions{
                .env = tl::platform::fixed_environment({{"QUILLMERE_DATA_DIR", data.string()}}),
                .vault = std::make_shared<tl::platform::MemoryVault>(),
                .opener = std::make_shared<tl::platform::RecordingOpener>(),
                .held_lock = std::nullopt},
            std::make_shared<Notice>(), nullptr, "1.2.0");
        EXPECT_TRUE(made.has_value());
        if (!made) return {};
        auto& desktop = *(*made)->desktop;
        records::Project project{};
        project.id = projects::new_identifier();
        project.sessionId = projects::new_identifier();
        project.name = "Part";
        {
            // The guard lives only in this block, so the store is not held while the edit gate is
            // asked for a ticket. It is taken again for the commit.
            auto store = desktop.designs.store().lock();
            fs::create_directories(store->project_folder(project.id) / "revisions");
            EXPECT_TRUE(projects::save_project(*store, project).has_value());
        }
        // Kept in a variable until the function returns, so it outlasts the commit that uses its
        // ticket.
        auto edit = desktop.edit_gate.begin(project.id, 0).value();
        tl::model::Mesh mesh;
        // A closed tetrahedron with three edges of length 5 along the axes. The corners are
        // ordered so that the faces point outward: for {0, 2, 1}, (0,5,0) × (5,0,0) gives
        // (0,0,-25), away from the solid.
        mesh.vertices = {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, {0, 0, 5}};
        mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        projects::ModelBuild build;
        build.recipe.version = 3;
        build.recipe.title = "Part";
        build.report.engine = "test";
        build.model = tl::model::ModelDoc::from_mesh(std::move(mesh));
        auto store = desktop.designs.store().lock();
        auto committed = projects::commit_revision(
            *store,
            {.ticket = edit.ticket,
             .build = std::move(build),
             .info = projects::new_revision_info(records::RevisionSource::Editor, "Part", 1),
             .lines = {},
             .coalescing_key = std::nullopt,
             .cost = std::nullopt});
        // The streamed error() is evaluated only when the check fails, so it is not read from a
        // successful result.
        EXPECT_TRUE(committed.has_value()) << committed.error();
        if (!committed) return {};
        // The project is new and has had one commit, so the first revision is the one just made.
        const std::string revision = committed->revisions[0];
        return {project.id, revision, store->project_folder(project.id) / "revisions" / revision};
    }

    // Runs the program over `lines` to the end of its input; answers by id.
    std::map<std::string, std::string> run(const std::vector<std::string>& lines, Child& child) {
        // All lines go out before any answer is read, so this does not suit a command that needs
        // an earlier answer. Keys are the ids written back as JSON, "1" for the number 1. A test
        // that looks up an id without an answer gets an empty text, and its comparison fails.
        for (const auto& line : lines) child.send(line);
        child.finish();
        std::map<std::string, std::string> by_id;
        for (const auto& line : child.remaining_lines()) {
            auto value = tl::json::parse(line);
            EXPECT_TRUE(value.has_value()) << "not JSON on standard output: " << line;
            if (!value) continue;
            const auto* id = value->find("id");
            EXPECT_NE(id, nullptr) << line;
            if (!id) continue;
            // Checked before storing, because a second answer with the same id would silently
            // replace the first.
            EXPECT_FALSE(by_id.contains(tl::json::write(*id))) << "answered twice: " << line;
            by_id[tl::json::write(*id)] = line;
        }
        return by_id;
    }
};

TEST_F(HostTest, AnswersEveryCommandOnceAndExitsAtTheEndOfInput) {
    Child child({"--ipc-stdio"}, env());
    // The refusals come from different stages: 4 names an unknown command, 5 lacks an argument, 7
    // sends bytes where named arguments are needed. The body of 6 is valid base64 but not a
    // picture, while that of 8 already fails to decode.
    auto answers = run(
        {R"({"id": 1, "cmd": "get_settings"})", R"({"id": 2, "cmd": "list_projects", "args": {}})",
         R"({"id": 3, "cmd": "set_appearance", "args": {"appearance": "dark"}})",
         R"({"id": 4, "cmd": "list_project"})",
         R"({"id": 5, "cmd": "chat", "args": {"id": "x", "epoch": 0}})",
         R"({"id": 6, "cmd": "save_photo", "body": "iVBORw==", "headers": {"Photo-Name": "a.png"}})",
         R"({"id": 7, "cmd": "open_project", "body": "AAAA"})",
         R"({"id": 8, "cmd": "save_photo", "body": "not base64"})", "",
         R"({"id": 9, "cmd": "system_info"})"},
        child);
    // Five of the commands fail, yet the status is 0: a refused command is an answer, not a
    // failure of the program.
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // Ten lines were sent; the empty one gets no answer.
    ASSERT_EQ(answers.size(), 9u);
    EXPECT_TRUE(answers["1"].starts_with(R"({"id":1,"ok":{"engine":"native",)")) << answers["1"];
    EXPECT_EQ(answers["2"], R"({"id":2,"ok":[]})");
    EXPECT_EQ(answers["3"], R"({"id":3,"ok":null})");
    EXPECT_EQ(answers["4"], R"({"id":4,"err":"Command list_project not found"})");
    EXPECT_EQ(answers["5"], R"({"id":5,"err":"command chat missing required key prompt"})");
    EXPECT_EQ(answers["6"], R"({"id":6,"err":"That isn't a PNG picture."})");
    EXPECT_EQ(
        answers["7"],
        R"({"id":7,"err":"command open_project expected a value for key id but the IPC call used a bytes payload"})");
    EXPECT_EQ(answers["8"], R"({"id":8,"err":"The body must be base64 text."})");
    EXPECT_NE(answers["9"].find(R"("version":"1.2.0")"), std::string::npos);
    // The appearance must have reached the file, not just the running program's memory.
    EXPECT_NE(file_text(data / "settings.json").find(R"("appearance":"dark")"), std::string::npos);
}

// Every line gets one answer: a line that cannot be read carries the id it starts with, or null.
TEST_F(HostTest, EveryMalformedLineIsAnsweredWithItsIdOrNull) {
    struct Row {
        const char* what;
        std::string line;
        std::string answer;  // the whole output line
    };
    // The row puts these 129 brackets inside two objects. The text before them is 48 bytes long,
    // so column 175 is the 127th bracket, which is the 129th level and the first beyond 128.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    // Well over the limit of 67108864 bytes, which is 64 MiB. The rows after the two huge ones
    // also show that the rest of an overlong line is not taken for further lines.
    const std::string huge(100'000'000, 'A');
    // Starts after the id, so that both overlong rows can put their own in front.
    const std::string too_long =
        R"(,"err":"The line is longer than the limit of 67108864 bytes."})";
    // The id is recovered only where the line begins with it: 14 is found even behind a byte-order
    // mark, but 21, which follows the command, becomes null. In the last two rows the JSON is
    // valid and just the id is wrong; the text "22" is not turned into a number. The name of 1000
    // letters is cut to 64 and an ellipsis, which keeps the answer short.
    const Row rows[] = {
        {"a trailing comma", R"({"id": 11, "cmd": "get_settings",})",
         R"({"id":11,"err":"The line is not valid JSON: trailing comma at line 1 column 34."})"},
        {"invalid UTF-8 in a string", "{\"id\": 12, \"cmd\": \"get_\xff\"}",
         R"({"id":12,"err":"The line is not valid JSON: invalid unicode code point at line 1 column 25."})"},
        {"a lone high surrogate", R"({"id": 13, "cmd": "\ud800"})",
         R"({"id":13,"err":"The line is not valid JSON: unexpected end of hex escape at line 1 column 26."})"},
        {"a byte-order mark", "\xEF\xBB\xBF{\"id\": 14, \"cmd\": \"get_settings\"}",
         R"({"id":14,"err":"The line is not valid JSON: expected value at line 1 column 1."})"},
        {"two objects on one line", R"({"id": 15, "cmd": "get_settings"} {"id": 16})",
         R"({"id":15,"err":"The line is not valid JSON: trailing characters at line 1 column 35."})"},
        {"nesting past 128", R"({"id": 17, "cmd": "get_settings", "args": {"a": )" + deep + "}}",
         R"({"id":17,"err":"The line is not valid JSON: recursion limit exceeded at line 1 column 175."})"},
        {"a 100 MB line", R"({"id": 18, "cmd": "save_photo", "body": ")" + huge + R"("})",
         R"({"id":18)" + too_long},
        {"a 100 MB unknown command name", R"({"id": 19, "cmd": ")" + huge + R"("})",
         R"({"id":19)" + too_long},
        {"a long unknown command name", R"({"id": 20, "cmd": ")" + std::string(1000, 'q') + R"("})",
         R"({"id":20,"err":"Command )" + std::string(64, 'q') + R"(… not found"})"},
        {"the id after the command", R"({"cmd": "get_settings", "id": 21,})",
         R"({"id":null,"err":"The line is not valid JSON: trailing comma at line 1 column 34."})"},
        {"not JSON at all", "not json at all",
         R"({"id":null,"err":"The line is not valid JSON: expected ident at line 1 column 2."})"},
        {"no id", R"({"cmd": "get_settings"})",
         R"({"id":null,"err":"The line has no integer id (`id`)."})"},
        {"a text id", R"({"id": "22", "cmd": "get_settings"})",
         R"({"id":null,"err":"The line has no integer id (`id`)."})"},
    };
    Child child({"--ipc-stdio"}, env());
    for (const Row& row : rows) child.send(row.line);
    // A good command after all the bad lines shows that the program still works.
    child.send(R"({"id": 23, "cmd": "get_settings"})");
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    const auto lines = child.remaining_lines();
    // Refusals are written as their lines are read, so in the order of the input.
    std::vector<std::string> refusals, others;
    // The one successful answer is set aside, so its place among the refusals does not matter.
    for (const auto& line : lines)
        (line.find("\"err\"") != std::string::npos ? refusals : others).push_back(line);
    // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(refusals.size(), std::size(rows));
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(refusals[i], rows[i].answer);
        // Whatever bytes the input held, the refusal itself has to be valid JSON.
        EXPECT_TRUE(tl::json::parse(refusals[i]).has_value());
    }
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(others[0].starts_with(R"({"id":23,"ok":{)")) << others[0];
}

TEST_F(HostTest, ByteAnswersAreBase64OfTheStoredModel) {
    const Design design = committed_design();
    // Read straight from the disk before the program starts, so the expected value does not depend
    // on the program under test.
    const std::string model_bin = file_text(design.folder / "model.bin");
    Child child({"--ipc-stdio"}, env());
    auto answers = run({R"({"id": 1, "cmd": "read_mesh", "args": {"id": ")" + design.id +
                        R"(", "revision": ")" + design.revision + R"("}})"},
                       child);
    EXPECT_EQ(child.status(), 0) << child.err_text;
    std::vector<std::uint8_t> bytes(model_bin.begin(), model_bin.end());
    // Binary results come under the key "bytes" instead of "ok", which is how a reader knows to
    // decode them.
    EXPECT_EQ(answers["1"], R"({"id":1,"bytes":")" + base64_encode(bytes) + R"("})");
}

TEST_F(HostTest, APhotoIsSetAsTheRevisionsPictureAndClearedAgain) {
    const Design design = committed_design();
    const std::string png = file_text(QM_PHOTO_FIXTURE);
    const std::string body = base64_encode(std::vector<std::uint8_t>(png.begin(), png.end()));
    // Stops right after "updated":, because the test does not know the value that follows. The
    // answers are therefore compared by their beginning.
    const std::string summary = R"({"id":")" + design.id + R"(","name":"Part","updated":)";
    const fs::path photo = design.folder / "photo.png";

    // Header names reach the command whatever their case.
    Child setting({"--ipc-stdio"}, env());
    // The first command mixes Photo-Project and photo-revision on purpose. The second leaves out
    // the revision, and the third sends arguments in place of a body; each must get its own
    // sentence.
    auto answers = run({R"({"id": 1, "cmd": "set_photo_thumbnail", "body": ")" + body +
                            R"(", "headers": {"Photo-Project": ")" + design.id +
                            R"(", "photo-revision": ")" + design.revision + R"("}})",
                        R"({"id": 2, "cmd": "set_photo_thumbnail", "body": ")" + body +
                            R"(", "headers": {"photo-project": ")" + design.id + R"("}})",
                        R"({"id": 3, "cmd": "set_photo_thumbnail", "args": {}})"},
                       setting);
    EXPECT_EQ(setting.status(), 0) << setting.err_text;
    EXPECT_TRUE(answers["1"].starts_with(R"({"id":1,"ok":)" + summary)) << answers["1"];
    EXPECT_EQ(answers["2"], R"({"id":2,"err":"The request has no photo-revision."})");
    EXPECT_EQ(answers["3"], R"({"id":3,"err":"Send the picture as PNG bytes."})");
    EXPECT_EQ(file_text(photo), png);  // the page's bytes, as sent

    // A later start sees the stored picture; without a window a save is a cancelled dialog and
    // writes nothing.
    Child clearing({"--ipc-stdio"}, env());
    // A new process on the same folder, so what it knows of the design comes from the disk and not
    // from the first one's memory.
    answers = run({R"({"id": 1, "cmd": "list_projects"})",
                   R"({"id": 2, "cmd": "save_photo", "body": ")" + body + R"("})",
                   R"({"id": 3, "cmd": "clear_photo_thumbnail", "args": {"id": ")" + design.id +
                       R"(", "revision": ")" + design.revision + R"("}})"},
                  clearing);
    EXPECT_EQ(clearing.status(), 0) << clearing.err_text;
    EXPECT_TRUE(answers["1"].starts_with(R"({"id":1,"ok":[)" + summary)) << answers["1"];
    EXPECT_EQ(answers["2"], R"({"id":2,"ok":null})");
    EXPECT_TRUE(answers["3"].starts_with(R"({"id":3,"ok":)" + summary)) << answers["3"];
    EXPECT_FALSE(fs::exists(photo));
    // Clearing takes away the picture alone; the revision's model stays.
    EXPECT_TRUE(fs::exists(design.folder / "model.bin"));
}

TEST_F(HostTest, DesignsAreCreatedRenamedDuplicatedAndDeleted) {
    Child child({"--ipc-stdio"}, env());
    int next = 0;
    // One command at a time: its answer's "ok" value, or the failure line itself.
    auto ask = [&](std::string_view cmd, std::string args) -> tl::json::Value {
        // Reading the answer before returning makes each command see the effects of the one
        // before, which the later ones need because they use the id from create_project. The
        // arguments are pasted in as they are and must already be JSON. On a failure the caller
        // gets the raw line as a text value, so the is_object() checks stop the test.
        ++next;
        child.send(R"({"id":)" + std::to_string(next) + R"(,"cmd":")" + std::string(cmd) +
                   R"(","args":)" + args + "}");
        auto line = child.read_line();
        auto value = tl::json::parse(line);
        EXPECT_TRUE(value.has_value()) << line;
        const auto* ok = value ? value->find("ok") : nullptr;
        EXPECT_NE(ok, nullptr) << cmd << ": " << line;
        return ok ? *ok : tl::json::Value(line);
    };
    auto created = ask("create_project", "{}");
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(created.find("name")->as_string(), "Untitled model");
    std::string id = created.find("id")->as_string();
    auto listed = ask("list_projects", "{}");
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(listed.as_array()[0].find("id")->as_string(), id);

    auto renamed = ask("rename_project", R"({"id":")" + id + R"(","name":"Box"})");
    ASSERT_TRUE(renamed.is_object());
    EXPECT_EQ(renamed.find("name")->as_string(), "Box");
    auto copy = ask("duplicate_project", R"({"id":")" + id + R"("})");
    ASSERT_TRUE(copy.is_object());
    // The copy is numbered from the current name: Box gives "Box 2", not a name built on "Untitled
    // model".
    EXPECT_EQ(copy.find("name")->as_string(), "Box 2");

    // Deleting answers with the list of designs that are left, so no second list_projects is
    // needed.
    auto remaining = ask("delete_project", R"({"id":")" + id + R"("})");
    ASSERT_EQ(remaining.as_array().size(), 1u);
    EXPECT_EQ(remaining.as_array()[0].find("id")->as_string(), copy.find("id")->as_string());
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The folder must be gone from the disk too, not just from the list.
    EXPECT_FALSE(fs::exists(data / "projects" / id));
    EXPECT_TRUE(
        fs::is_regular_file(data / "projects" / copy.find("id")->as_string() / "project.json"));
}

TEST_F(HostTest, ASecondInstanceOnTheSameFolderStopsWithTheSentence) {
    Child first({"--ipc-stdio"}, env());
    first.send(R"({"id": 1, "cmd": "get_settings"})");
    // Waiting for this answer makes sure the first instance is up and holds the folder. Without it
    // the second could win the race and the test would fail at random.
    ASSERT_TRUE(first.read_line().starts_with(R"({"id":1,"ok":)"));

    Child second({"--ipc-stdio"}, env());
    second.finish();
    // This status stands for a folder already in use; a bad data folder setting ends with 102
    // instead.
    EXPECT_EQ(second.status(), 101);
    EXPECT_EQ(second.err_text,
              "could not start Quillmere: Quillmere is already open for this user.\n");
    EXPECT_TRUE(second.remaining_lines().empty());

    // util-linux flock agrees that the file is held, and an instance on another folder runs.
    std::string probe = "flock -n '" + (data / "instance.lock").string() + "' true";
    EXPECT_NE(std::system(probe.c_str()), 0);
    // The lock belongs to the data folder, so another folder can be used at the same time even by
    // the same user.
    Child elsewhere({"--ipc-stdio"}, {{"QUILLMERE_DATA_DIR", (base / "other").string()}});
    elsewhere.finish();
    EXPECT_EQ(elsewhere.status(), 0) << elsewhere.err_text;

    first.finish();
    EXPECT_EQ(first.status(), 0);
    // The same probe now succeeds, as the lock ended with the process that held it.
    EXPECT_EQ(std::system(probe.c_str()), 0);
}

TEST_F(HostTest, ARelativeDataFolderIsRefusedBeforeTheOlderVariable) {
    // The older variable holds a usable absolute path, so falling back to it would let the program
    // start. The relative path must stop it instead.
    Child child({"--ipc-stdio"},
                {{"QUILLMERE_DATA_DIR", "relative/data"}, {"TINKERLOOM_DATA_DIR", data.string()}});
    child.finish();
    EXPECT_EQ(child.status(), 102) << "101 is the second instance's";
    EXPECT_EQ(child.err_text,
              "could not start Quillmere: QUILLMERE_DATA_DIR must be an absolute path.\n");
    // Had the older variable been used, this folder would have been created.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(HostTest, SettingsFallBackFromARefusedFileToToolsJson) {
    fs::create_directories(data);
    // Cut off in the middle of an array, so it cannot be read as JSON.
    write_text(data / "settings.json", "[1, 2");
    write_text(data / "tools.json", R"({"appearance": "dark", "checkForUpdates": false})");
    Child child({"--ipc-stdio"}, env());
    auto answers = run({R"({"id": 1, "cmd": "get_settings"})"}, child);
    EXPECT_EQ(child.status(), 0);
    // Both settings are matched as one piece, so this also relies on the order in which they are
    // written.
    EXPECT_NE(answers["1"].find(R"("appearance":"dark","checkForUpdates":false)"),
              std::string::npos)
        << answers["1"];
    EXPECT_NE(child.err_text.find("Quillmere: "),
              std::string::npos);  // the refused settings.json is named

    // Without either file: the defaults.
    fs::remove(data / "settings.json");
    fs::remove(data / "tools.json");
    Child fresh({"--ipc-stdio"}, env());
    answers = run({R"({"id": 1, "cmd": "get_settings"})"}, fresh);
    // Both defaults are the opposite of what tools.json held, so the two outcomes cannot be
    // confused.
    EXPECT_NE(answers["1"].find(R"("appearance":"light","checkForUpdates":true)"),
              std::string::npos);
}

// A FIFO never blocks the program, wherever it sits in the data folder: each read that meets
// one is refused with a sentence naming the file, and every other command still answers.
TEST_F(HostTest, FifosInTheDataFolderNeverStopItAnswering) {
    // Two designs, because the two files are read at different times: one loses its recipe.json,
    // which opening needs, the other its project.json, which listing needs as well.
    const Design open_one = committed_design();
    const Design listed_one = committed_design();
    // An ordinary open for reading waits until someone opens a FIFO for writing. Nobody does here,
    // so a blocking read would hang the test instead of failing it. mkfifo also refuses a path
    // that exists, hence the removals before the next two.
    ASSERT_EQ(::mkfifo((data / "settings.json").c_str(), 0644), 0);
    fs::remove(open_one.folder / "recipe.json");
    ASSERT_EQ(::mkfifo((open_one.folder / "recipe.json").c_str(), 0644), 0);
    // The folder is <project>/revisions/<revision>, so two steps up lead to the project's own
    // folder.
    const fs::path listed_json = listed_one.folder.parent_path().parent_path() / "project.json";
    fs::remove(listed_json);
    ASSERT_EQ(::mkfifo(listed_json.c_str(), 0644), 0);

    Child child({"--ipc-stdio"}, env());
    auto answers = run({R"({"id": 1, "cmd": "list_projects", "args": {}})",
                        R"({"id": 2, "cmd": "open_project", "args": {"id": ")" + open_one.id + R"("}})",
                        R"({"id": 3, "cmd": "get_settings"})",
                        R"({"id": 4, "cmd": "open_project", "args": {"id": ")" + listed_one.id + R"("}})"},
                       child);
    EXPECT_EQ(child.status(), 0) << child.err_text;
    // The broken recipe.json does not keep this design out of the list; the refusal comes when it
    // is opened.
    EXPECT_NE(answers["1"].find(open_one.id), std::string::npos) << answers["1"];
    // The design whose project.json is a FIFO is listed as damaged, under its folder's name.
    EXPECT_NE(answers["1"].find(R"({"id":")" + listed_one.id + R"(","name":")" + listed_one.id + R"(")"),
              std::string::npos)
        << answers["1"];
    EXPECT_EQ(answers["2"], R"({"id":2,"err":"Couldn't read “recipe.json”: it isn't a regular file."})");
    EXPECT_TRUE(answers["3"].starts_with(R"({"id":3,"ok":{)")) << answers["3"];
    EXPECT_EQ(answers["4"], R"({"id":4,"err":"Couldn't read “project.json”: it isn't a regular file."})");
}

TEST_F(HostTest, TheFormerProductsProjectsComeOverOnceWithTheNotice) {
    const fs::path old = base / "old";
    fs::create_directories(old / "projects" / "p1" / "revisions");
    write_text(old / "projects" / "p1" / "project.json", R"({"name":"Old box"})");
    // Both starts get this same environment, so the state of the data folder is all that differs
    // between them.
    auto with_legacy = env();
    with_legacy["QUILLMERE_LEGACY_DATA_DIR"] = old.string();

    Child first({"--ipc-stdio"}, with_legacy);
    // Asked twice in one run to show that handing out the notice uses it up at once, without a
    // restart.
    auto answers =
        run({R"({"id": 1, "cmd": "migration_notice"})", R"({"id": 2, "cmd": "migration_notice"})"},
            first);
    EXPECT_EQ(first.status(), 0) << first.err_text;
    EXPECT_EQ(answers["1"],
              R"({"id":1,"ok":"Your Tinkerloom projects were brought over to Quillmere."})");
    EXPECT_EQ(answers["2"], R"({"id":2,"ok":null})");  // the notice is shown once
    // The project keeps its folder name, p1, on the way over.
    EXPECT_TRUE(fs::exists(data / "projects" / "p1" / "project.json"));
    EXPECT_TRUE(fs::exists(data / "migrated-from-tinkerloom.json"));

    // The marker stands: a second start brings nothing over and has no notice.
    Child second({"--ipc-stdio"}, with_legacy);
    answers = run({R"({"id": 1, "cmd": "migration_notice"})"}, second);
    EXPECT_EQ(second.status(), 0) << second.err_text;
    EXPECT_EQ(answers["1"], R"({"id":1,"ok":null})");
}

TEST(LineOutput, EventsAreOneLineEachWithTheirPayload) {
    std::FILE* file = std::tmpfile();
    auto output = std::make_shared<LineOutput>(file);
    // The payload is already JSON text and goes into the line as it is, not as a quoted string.
    output->events()("model-progress",
                     R"({"projectId":"p","turnId":"t","kind":"draft","text":"1"})");
    // The id is JSON text too, so "3" appears as the number 3. The message is plain text, and its
    // quotes have to be escaped.
    output->write_line(answer_line("3", failure("No \"way\".")));
    // C requires a repositioning between writing and reading the same stream; this also flushes
    // what was written.
    std::rewind(file);
    char buffer[512] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // Comparing the whole content shows the order of the two lines and that each ends in exactly
    // one newline.
    EXPECT_EQ(std::string(buffer, n),
              "{\"event\":\"model-progress\",\"payload\":{\"projectId\":\"p\",\"turnId\":\"t\","
              "\"kind\":\"draft\","
              "\"text\":\"1\"}}\n{\"id\":3,\"err\":\"No \\\"way\\\".\"}\n");
}

}  // namespace
}  // namespace quillmere::app::testing
