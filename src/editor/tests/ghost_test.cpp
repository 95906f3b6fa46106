// The ghost of one feature, the placements of all, and one ghost per design at a time.
#include "editor/ghost.hpp"

#include "recipe/validate.hpp"
#include "support.hpp"

namespace quillmere::editor::testing {
namespace {

// A hidden block, a group holding a peg, and a cut.
recipe::Recipe parts() {
    return recipe::parse_recipe(tl::json::parse(R"({"version":3,"title":"Parts","features":[
        {"id":"block","op":"add","hidden":true,"shape":{"kind":"box","size":[10,10,10]}},
        {"id":"grp","op":"add","at":[30,0,0],"shape":{"kind":"group","features":[
          {"id":"peg","op":"add","shape":{"kind":"cylinder","radius":2,"height":8}}]}},
        {"id":"hole","op":"cut","at":[30,0,0],"shape":{"kind":"cylinder","radius":1,"height":20}}
    ]})")
                                     .value())
        .value();
}

struct Ghosts : ::testing::Test {
    std::shared_ptr<tl::kernel::EngineCache> cache =
        tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget);
    geometry::AssetSource assets{fresh_folder("ghost"), std::make_shared<geometry::AssetCache>()};

    // "regions {n}" of the ghost's document, or the sentence.
    std::string ghost(const recipe::Recipe& recipe, std::string_view path) {
        auto bytes = build_feature_ghost(cache, recipe, path, assets, [] { return false; });
        if (!bytes) return bytes.error();
        auto model = tl::model::ModelDoc::decode(*bytes);
        if (!model) return "undecodable: " + model.error();
        return "regions " + std::to_string(model->regions.size());
    }
};

TEST_F(Ghosts, BuildOneFeatureEvenHiddenOrInAGroup) {
    const auto recipe = parts();
    struct Row {
        std::string path, answer;
    } rows[] = {
        {"block", "regions 1"},
        {"grp/peg", "regions 1"},
        {"hole", "regions 1"},
        {"grp", "regions 1"},  // a group is a compiled feature of its own
        {"peg/x", "The model has no part `peg/x`."},
        {"block/x", "The model has no part `block/x`."},
        {"", "The model has no part ``."},
        {"nothing", "The model has no part `nothing`."},
    };
    for (const auto& row : rows) EXPECT_EQ(ghost(recipe, row.path), row.answer) << row.path;
    // The recipe handed in is not changed.
    EXPECT_TRUE(recipe.features[0].hidden);
    EXPECT_EQ(build_feature_ghost(cache, recipe, "block", assets, [] { return true; }).error(),
              "Edit cancelled.");
}

TEST_F(Ghosts, PlacementsAreKeyedByPathInEvaluationOrder) {
    auto placed = feature_placements(*cache, parts());
    ASSERT_TRUE(placed.has_value()) << placed.error();
    std::vector<std::string> keys;
    for (const auto& member : placed->as_object()) keys.push_back(member.key);
    // The hidden block is not emitted, so it has no place.
    EXPECT_EQ(keys, (std::vector<std::string>{"grp", "grp/peg", "hole"}));
    const auto& hole = *placed->find("hole");
    EXPECT_EQ(tl::json::write(hole),
              R"({"feature":2,"object":0,"op":"cut","copies":1,"instances":[[1.0,0.0,0.0,30.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0]],"bounds":[[29.0,-1.0,-10.0],[31.0,1.0,10.0]]})");

    auto empty = recipe::parse_recipe(tl::json::parse(R"({"version":3,"title":"None"})").value());
    EXPECT_EQ(tl::json::write(feature_placements(*cache, empty.value()).value()), "{}");

    // Placements are evaluated without assets: an imported mesh is placed but has nothing to
    // measure, so its bounds are null.
    auto imported = recipe::parse_recipe(tl::json::parse(R"({"version":3,"title":"Imported",
        "features":[{"id":"part","op":"add","shape":{"kind":"mesh","asset":"m0123456789"}},
                    {"id":"peg","op":"add","shape":{"kind":"box","size":[1,1,1]}}]})")
                                              .value());
    ASSERT_TRUE(imported.has_value()) << imported.error();
    auto without_assets = feature_placements(*cache, *imported).value();
    EXPECT_TRUE(without_assets.find("part")->find("bounds")->is_null());
    EXPECT_EQ(tl::json::write(*without_assets.find("peg")->find("bounds")),
              "[[-0.5,-0.5,-0.5],[0.5,0.5,0.5]]");
}

TEST(GhostRunsTest, ANewerGhostCancelsTheOlderAndWaitsForItsTurn) {
    GhostRuns runs;
    auto first = runs.begin("a");
    auto other = runs.begin("b");
    first.wait_turn();
    auto second = runs.begin("a");
    EXPECT_TRUE(first.cancel_check()());
    EXPECT_FALSE(second.cancel_check()());
    EXPECT_FALSE(other.cancel_check()());

    std::atomic<bool> second_running{false};
    std::thread waiting([&] {
        second.wait_turn();
        second_running = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(second_running);  // the older one still holds the design
    other.wait_turn();             // another design's turn is its own
    { auto done = std::move(first); }
    waiting.join();
    EXPECT_TRUE(second_running);
}

}  // namespace
}  // namespace quillmere::editor::testing
