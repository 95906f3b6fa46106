// The program through --ipc-stdio where files are missing or faulty: designs that are not
// there, exports deleted behind its back, recipes that repeat themselves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "host_session.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

struct FaultHost : ::testing::Test {
    fs::path base = fresh_folder("fault-host");
    fs::path data = base / "data";
    ~FaultHost() override {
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

std::string filled(std::string text, const std::string& id, const std::string& revision) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"$ID", id}, {"$R", revision}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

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
    const std::string revision = "7d1f0c52-8a4e-4b1a-9c3d-5e6f7a8b9c0d";
    const std::string never_made = "0b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e";
    auto created = session.ok("create_project", "{}");
    const std::string deleted = created.find("id")->as_string();
    session.ok("delete_project", R"({"id":")" + deleted + R"("})");
    for (const std::string& id : {never_made, deleted}) {
        for (const NamedDesign& row : commands_naming_a_design()) {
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
    auto built = session.ok(
        "commit_edit",
        R"({"id":")" + id + R"(","epoch":0,"label":"Box","recipe":{"version":3,"title":"Box","features":[)"
        R"({"id":"box","op":"add","shape":{"kind":"box","size":[30,20,20]}},)"
        R"({"id":"hole","op":"cut","shape":{"kind":"cylinder","radius":4,"height":30}}]}})");
    const std::string at = R"({"id":")" + id + R"(","epoch":)" +
                           std::to_string(built.find("epoch")->as_uint());
    for (const char* cmd : {"preview_edit", "commit_edit"}) {
        EXPECT_EQ(session.err(cmd, at + R"(,"generation":1,"label":"Order","changes":{"featureOrder":["box","box","hole"]}})"),
                  "featureOrder lists `box` twice; it must list every feature exactly once.")
            << cmd;
    }
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
}

TEST_F(FaultHost, AKilledExportsTemporaryIsRemovedAtTheNextStartAndNothingElse) {
    const fs::path user = base / "user";
    const fs::path orphan = user / ".r64-1.stl.quillmere-saving-0a1b2c3d";
    const fs::path unnoted = user / ".r64-2.stl.quillmere-saving-4e5f6a7b";
    fs::create_directories(user);
    fs::create_directories(data / "exports-in-progress");
    write_text(orphan, "half an export");
    write_text(unnoted, "not ours to judge");
    write_text(user / "r64-1.stl", "the user's");
    // As a kill in the middle of an export leaves it: the note and the temporary.
    write_text(data / "exports-in-progress" / "0b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e.note", orphan.string());
    write_text(data / "exports-in-progress" / "1b6f9a53-3c1e-4c55-9b8e-2f6c8f3a1d2e.note",
               (user / "r64-1.stl").string());
    Child child({"--ipc-stdio"}, env());
    child.finish();
    EXPECT_EQ(child.status(), 0) << child.err_text;
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(unnoted));
    EXPECT_TRUE(fs::exists(user / "r64-1.stl"));
    EXPECT_TRUE(fs::is_empty(data / "exports-in-progress"));
}

}  // namespace
}  // namespace quillmere::app::testing
