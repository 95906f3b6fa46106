// The export commands through the dispatcher: the model facts of a stored revision.
#include <gtest/gtest.h>

#include "support.hpp"

namespace quillmere::app::testing {
namespace {

struct ExportCommands : AppFixture {
    ExportCommands() {
        start();
        project = commit_small(make_project("Lamp"));
        revision = project.revisions.at(0);
    }
    records::Project project;
    std::string revision;

    std::string facts(std::string heights) {
        return call_text("model_facts", "{\"id\":\"" + project.id + "\",\"revision\":\"" +
                                            revision + "\"" + heights + "}");
    }
};

// The tetrahedron is 10 mm tall in the one default filament.
TEST_F(ExportCommands, ModelFactsTakeTheDefaultHeights) {
    const std::string tetra =
        R"({"objects":[{"name":"Model","size":[10.0,10.0,10.0]}],"colors":[{"id":"main",)";
    EXPECT_EQ(facts(""), "ok " + tetra + R"("layers":50,"used":true}],"layers":50})");
    // The first layer follows the layer height when it is not given.
    EXPECT_EQ(facts(R"(,"layerHeight":0.5,"firstLayerHeight":null)"),
              "ok " + tetra + R"("layers":20,"used":true}],"layers":20})");
    EXPECT_EQ(facts(R"(,"layerHeight":0.5,"firstLayerHeight":2)"),
              "ok " + tetra + R"("layers":17,"used":true}],"layers":17})");
}

TEST_F(ExportCommands, ModelFactsRefuseBadHeightsAndMissingRevisions) {
    EXPECT_EQ(facts(R"(,"layerHeight":0.01)"), "err Layer heights must be 0.02 to 10 mm.");
    EXPECT_EQ(facts(R"(,"firstLayerHeight":10.5)"), "err Layer heights must be 0.02 to 10 mm.");
    {
        auto store = desktop().projects->lock();
        fs::remove(store->project_folder(project.id) / "revisions" / revision / "model.bin");
    }
    EXPECT_EQ(facts(""), "err " + std::string(projects::pruned_model_sentence));
}

}  // namespace
}  // namespace quillmere::app::testing
