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

}  // namespace
}  // namespace quillmere::app::testing
