// An import in the application's own process: while it runs it holds the edit slot and is
// listed as a busy job named with the file's stem; cancelled, it leaves neither behind.
#include <fstream>

#include "support.hpp"
#include "test_meshes.hpp"

namespace quillmere::app::testing {
namespace {

struct ImportCommands : AppFixture {};

// The file imported and the busy job's name: its stem, cut to 80 code points on a code point's
// boundary.
struct BusyNameRow {
    std::string name;
    std::string file;
    std::string busy_name;
};
void PrintTo(const BusyNameRow& row, std::ostream* os) {
    *os << row.name;
}
struct RunningImport : AppFixture, ::testing::WithParamInterface<BusyNameRow> {};

TEST_P(RunningImport, HoldsTheSlotAndABusyJobUntilItIsCancelled) {
    start();
    auto project = make_project("Spheres");
    auto other = make_project("Other");
    const fs::path file = base / GetParam().file;
    {
        auto bytes = overlapping_spheres(400, 40);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<BusyJob> listed;
    std::string refusal;
    on_event = [&](const Event& event) {
        if (event.name != "model-progress" || event.payload.find("Cleaning up ") == std::string::npos ||
            !listed.empty())
            return;
        listed = app->busy->running();
        auto edit = desktop().edit_gate.begin(other.id, other.epoch);
        refusal = edit ? "began" : edit.error();
        auto store = desktop().designs.store().lock();
        store->cancel_edit_of(project.id);
    };
    EXPECT_EQ(call_text("import_model", R"({"id":")" + project.id + R"(","epoch":0,"path":")" +
                                            file.string() + R"("})"),
              "err Edit cancelled.");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, BusyKind::import_model);
    EXPECT_EQ(listed[0].name, GetParam().busy_name);
    EXPECT_EQ(refusal, "Another model is being edited. Wait for it or cancel it first.");
    EXPECT_TRUE(app->busy->running().empty());
    EXPECT_TRUE(desktop().edit_gate.begin(other.id, other.epoch).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    ImportCommands, RunningImport,
    ::testing::Values(BusyNameRow{"a_short_name", "spheres.stl", "spheres"},
                      BusyNameRow{"a_stem_past_80_code_points",
                                  std::string(79, 's') + "\u00e9\u00e9\u00e9 plate.stl",
                                  std::string(79, 's') + "\u00e9"}),
    [](const auto& info) { return info.param.name; });

// The busy job is registered after the edit gate: with the registry closed by an installation,
// the gate's refusal still answers first, and an import the gate let in is refused by the
// registry with the design's edit slot given back and nothing left in its conversation.
TEST_F(ImportCommands, TheBusyJobComesAfterTheEditGate) {
    start();
    auto project = make_project("Spheres");
    const fs::path file = base / "spheres.stl";
    {
        auto bytes = overlapping_spheres(1, 8);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto import_at = [&](std::uint64_t epoch) {
        return call_text("import_model", R"({"id":")" + project.id + R"(","epoch":)" + std::to_string(epoch) +
                                             R"(,"path":")" + file.string() + R"("})");
    };
    ASSERT_FALSE(app->busy->least(true).has_value());  // closes the registry
    EXPECT_EQ(import_at(project.epoch + 1), "err This model changed in the meantime. Refresh and try again.");
    EXPECT_EQ(import_at(project.epoch), "err Quillmere is already updating.");
    EXPECT_TRUE(desktop().edit_gate.begin(project.id, project.epoch).has_value());
    app->busy->reopen();
    EXPECT_EQ(import_at(project.epoch).substr(0, 3), "ok ");
}

}  // namespace
}  // namespace quillmere::app::testing
