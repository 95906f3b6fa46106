// The feature ghost: which steps and assets a feature needs, read from the plain input, and
// the ghost documents of plain, grouped, cut, painted, imported and blend features.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model_support.hpp"
#include "spec_text.hpp"
#include "support.hpp"
#include "tl-kernel/editor.hpp"

namespace tl::kernel::tests {
namespace {

// Text that goes straight in front of another member of a JSON object, so it has to bring its own
// trailing comma.
const std::string ids = feature_ids(10);

// ---- the steps a ghost needs ---------------------------------------------------------------

struct StepsRow {
    const char* name;
    std::string spec;
    std::uint64_t feature;
    // Empty optional means that no step carries the feature; an engaged value lists the mesh
    // assets first and the profile assets second.
    std::optional<FeatureAssetNames> names;
};
// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const StepsRow& row, std::ostream* out) {
    *out << row.name;
}

// The asset name goes into the JSON unescaped, so it must hold no quotes or backslashes.
std::string mesh(std::string_view asset) {
    return R"({"kind":"mesh","asset":")" + std::string(asset) + R"("})";
}
// The height is there to complete the shape; the rows compare nothing but asset names.
std::string profile(std::string_view asset) {
    return R"({"kind":"profile","asset":")" + std::string(asset) + R"(","height":2})";
}

std::vector<StepsRow> steps_rows() {
    const std::string i = at(0, 0, 0);
    // One step whose feature is the integer 3. The same text is found when 3 is asked for, missed
    // when 4 is, and passed over when it stands at the root beside an objects list.
    const std::string three = step("a", "add", mesh("m0"), i, R"("feature":3)");
    // The blend with feature 5 is third of four steps. The answer must take in m0 and o1, which
    // come before it, and leave out m3, which comes after it.
    const std::string blend_list = "{" + ids + R"("steps":[)" + step("a", "add", mesh("m0"), i) +
                                   "," + step("b", "add", profile("o1"), i) + "," +
                                   R"({"id":"s","op":"blend","voxel":1,"smooth":2,"feature":5},)" +
                                   step("c", "add", mesh("m3"), i) + "]}";
    // In the nested row the group holds x with o1 and y with m2, and feature 1 sits on y, so m2
    // alone is expected and neither its sibling nor the earlier m0. In the objects row the first
    // object's steps is a number; the search has to pass over it and go on to the second object.
    return {
        {"an integer feature", "{" + ids + R"("steps":[)" + three + "]}", 3,
         FeatureAssetNames{{"m0"}, {}}},
        {"a fraction is no feature index",
         "{" + ids + R"("steps":[)" + step("a", "add", mesh("m0"), i, R"("feature":3.0)") + "]}", 3,
         std::nullopt},
        {"a string is no feature index",
         "{" + ids + R"("steps":[)" + step("a", "add", mesh("m0"), i, R"("feature":"3")") + "]}", 3,
         std::nullopt},
        {"another index", "{" + ids + R"("steps":[)" + three + "]}", 4, std::nullopt},
        {"a blend needs its list up to itself", blend_list, 5, FeatureAssetNames{{"m0"}, {"o1"}}},
        {"a nested step needs itself alone",
         "{" + ids + R"("steps":[)" + step("a", "add", mesh("m0"), i) + "," +
             step("g", "add",
                  group(step("x", "add", profile("o1"), i) + "," +
                        step("y", "add", mesh("m2"), i, R"("feature":1)")),
                  i) +
             "]}",
         1, FeatureAssetNames{{"m2"}, {}}},
        {"the group itself before its steps",
         "{" + ids + R"("steps":[)" +
             step("g", "add", group(step("x", "add", profile("o1"), i, R"("feature":1)")), i,
                  R"("feature":1)") +
             "]}",
         1, FeatureAssetNames{{}, {"o1"}}},
        {"objects in order, the root's steps not looked at",
         "{" + ids + R"("objects":[{"steps":7},{"steps":[)" +
             step("b", "add", mesh("m1"), i, R"("feature":3)") + R"(]}],"steps":[)" + three + "]}",
         3, FeatureAssetNames{{"m1"}, {}}},
        {"no step list", R"({"objects":7})", 0, std::nullopt},
    };
}

class FeatureSteps : public testing::TestWithParam<StepsRow> {};

TEST_P(FeatureSteps, NameTheAssetsOfTheGhost) {
    const StepsRow& row = GetParam();
    const auto names = find_feature_steps(parse(row.spec), row.feature);
    // Compares presence first, so that once the early return below is passed both optionals are
    // known to hold a value and can be dereferenced.
    ASSERT_EQ(names.has_value(), row.names.has_value());
    if (!names) return;
    EXPECT_EQ(names->models, row.names->models);
    EXPECT_EQ(names->outlines, row.names->outlines);
}

INSTANTIATE_TEST_SUITE_P(Rows, FeatureSteps, testing::ValuesIn(steps_rows()), RowName());

// ---- ghost documents -----------------------------------------------------------------------

struct Expected {
    // Index into the palette of the ghost document, not of the input: for a cut it is 0, the
    // single hole filament, whatever colours the steps name.
    std::uint16_t filament;
    double volume;
};

// One ghost request and the whole document it must give: palette, object name and regions, the
// last two in the order the document holds them.
struct GhostRow {
    const char* name;
    std::string spec;
    std::uint64_t feature;
    std::vector<std::string> palette;  // filament ids
    // Name of the one object in the ghost; inputs without an objects list expect "Model".
    std::string object;
    std::vector<Expected> regions;
    bool painted = false;  // some triangle carries paint
};
void PrintTo(const GhostRow& row, std::ostream* out) {
    *out << row.name;
}

// Like the feature ids, this ends in a comma so that the steps member can follow directly.
const char* const palette3 = R"("palette":[["main","Main","#D28F61"],["red","Red","#FF0000"],)"
                             R"(["blue","Blue","#0000FF"]],)";

// The stand-in blend keeps the united material as it is.
std::shared_ptr<EngineCache> ghost_cache() {
    // Handing the input back unchanged lets the blend row state its volume by plain arithmetic
    // instead of depending on a voxel size.
    return EngineCache::create(
        EngineCache::standard_budget,
        [](const solid::Solid& all, double, std::uint32_t,
           const CancelCallback&) -> std::expected<solid::Solid, std::string> { return all; });
}

// What one evaluation needs. Each test makes its own, so no tool stored by an earlier row can hide
// a failure in a later one.
struct Ghosts {
    std::shared_ptr<EngineCache> cache = ghost_cache();
    // The single imported model is a cube of side 10, which gives the 1000 expected by the import
    // row.
    LoadedAssets assets = [] {
        LoadedAssets a;
        a.models.emplace("cube", LoadedAsset<ImportedModel>{cube_model(10, 1), 7});
        return a;
    }();
    // The context defaults to a fresh one; the cancel test passes its own.
    std::expected<model::ModelDoc, std::string> run(const std::string& spec, std::uint64_t feature,
                                                    solid::ExecutionContext context = {}) {
        return evaluate_editor(*cache, parse(spec), feature, assets, context);
    }
};

// Expected volumes are those of the tools, not of their effect on the base: the 2 by 2 by 20 cut
// counts its full 80, although just 10 of its height lies in the plate. The six copies are 2 group
// placements times 3 boxes of 8, so 48. The blend is the exception and shows the object itself:
// plate 16000, plus the box of 64, less the hole of 2 by 2 by 10, so 40, with the later box left
// out.
std::vector<GhostRow> ghost_rows() {
    const std::string o = at(0, 0, 0);
    // A plate of volume 16000 spanning z 0 to 10. It carries feature 0, so if it leaked into the
    // ghost of another feature both the volume and the feature check would fail.
    const std::string base = step("base", "add", box(40, 40, 10), at(0, 0, 5), R"("feature":0)");
    // The spacing of 10 is wider than the boxes of side 2 placed here, so the copies never overlap
    // and their volumes simply add up.
    const std::string three = at(0, 0, 20) + "," + at(10, 0, 20) + "," + at(20, 0, 20);
    return {
        {"six copies through a group",
         "{" + ids + R"("steps":[)" + base + "," +
             step("g", "add", group(step("f", "add", box(2, 2, 2), three, R"("feature":2)")),
                  o + "," + at(0, 30, 0), R"("feature":1)") +
             "]}",
         2,
         {"main"},
         "Model",
         {{0, 48}}},
        {"a cut in the hole filament",
         "{" + ids + R"("steps":[)" + base + "," +
             step("h", "cut", box(2, 2, 20), at(0, 0, 5), R"("feature":1)") + "]}",
         1,
         {"cut"},
         "Model",
         {{0, 80}}},
        {"an intersect in its own filament",
         "{" + ids + palette2 + R"("steps":[)" + base + "," +
             step("h", "intersect", box(2, 2, 20), at(0, 0, 5), R"("feature":1,"color":1)") + "]}",
         1,
         {"intersect"},
         "Model",
         {{0, 80}}},
        {"a paint in its colour over the palette",
         "{" + ids + palette3 + R"("steps":[)" + base + "," +
             step("p", "paint", box(4, 4, 4), at(0, 0, 10), R"("feature":1,"color":2)") + "]}",
         1,
         {"main", "red", "blue"},
         "Model",
         {{2, 64}}},
        {"a feature of the second object",
         "{" + ids + R"("objects":[{"name":"Base","steps":[)" + base +
             R"(]},{"name":"Lid","steps":[)" +
             step("l", "add", box(2, 3, 4), at(0, 0, 30), R"("feature":1,"color":0)") + "]}]}",
         1,
         {"main"},
         "Lid",
         {{0, 24}}},
        {"an added group keeps its filaments",
         "{" + ids + palette3 + R"("steps":[)" + base + "," +
             step("g", "add",
                  group(step("r", "add", box(2, 2, 2), at(0, 0, 20), R"("color":1)") + "," +
                        step("b", "add", box(2, 2, 2), at(5, 0, 20), R"("color":2)")),
                  o + "," + at(0, 10, 0), R"("feature":1)") +
             "]}",
         1,
         {"main", "red", "blue"},
         "Model",
         {{1, 16}, {2, 16}}},
        {"a cut group in the hole filament",
         "{" + ids + palette3 + R"("steps":[)" + base + "," +
             step("g", "cut",
                  group(step("r", "add", box(2, 2, 2), at(0, 0, 9), R"("color":1)") + "," +
                        step("b", "add", box(2, 2, 2), at(5, 0, 9), R"("color":2)")),
                  o, R"("feature":1)") +
             "]}",
         1,
         {"cut"},
         "Model",
         {{0, 16}}},
        {"an imported model with its paint",
         "{" + ids + palette3 + R"("steps":[)" +
             step("m", "add", R"({"kind":"mesh","asset":"cube","paint":[0,1]})", o,
                  R"("feature":0)") +
             "]}",
         0,
         {"main", "red", "blue"},
         "Model",
         {{0, 1000}},
         true},
        {"a blend: the object after it",
         "{" + ids + palette3 + R"("steps":[)" + base + "," +
             step("r", "add", box(4, 4, 4), at(30, 0, 2), R"("color":1)") + "," +
             step("h", "cut", box(2, 2, 40), at(0, 0, 5)) + "," +
             R"({"id":"s","op":"blend","voxel":1,"smooth":0,"feature":3},)" +
             step("late", "add", box(4, 4, 4), at(-30, 0, 2)) + "]}",
         3,
         {"main", "red", "blue"},
         "Model",
         {{0, 16000 + 64 - 40}}},
    };
}

class Ghost : public testing::TestWithParam<GhostRow> {};

TEST_P(Ghost, HoldsTheFeatureAlone) {
    const GhostRow& row = GetParam();
    Ghosts ghosts;
    auto doc = ghosts.run(row.spec, row.feature);
    ASSERT_TRUE(doc) << doc.error();
    // Hides the feature id text of the same name for the rest of this test.
    std::vector<std::string> ids;
    for (const auto& filament : doc->palette) ids.push_back(filament.id);
    EXPECT_EQ(ids, row.palette);
    // Holds for the input with two objects as well: the ghost keeps the one that owns the feature.
    ASSERT_EQ(doc->objects.size(), 1u);
    EXPECT_EQ(doc->objects[0].name, row.object);
    // Must stop the test on a mismatch, because the loop indexes the document's regions by the
    // row's count.
    ASSERT_EQ(doc->regions.size(), row.regions.size());
    bool painted = false;
    for (std::size_t r = 0; r < row.regions.size(); ++r) {
        const model::ModelRegion& region = doc->regions[r];
        EXPECT_EQ(region.object, 0);
        EXPECT_EQ(region.filament, row.regions[r].filament) << r;
        EXPECT_NEAR(region.mesh.volume(), row.regions[r].volume, 1e-3) << r;
        // Every triangle belongs to the requested feature, whatever step made it.
        EXPECT_TRUE(std::all_of(region.feature_refs.begin(), region.feature_refs.end(),
                                [&](std::uint16_t ref) { return ref == row.feature; }));
        // Paint is optional per region, and a triangle without paint holds no_index, so a paint
        // list made up of that value alone does not count as painted.
        if (region.paint)
            painted = painted || std::any_of(region.paint->begin(), region.paint->end(),
                                             [](std::uint16_t p) { return p != no_index; });
    }
    // Checked after the loop because the row speaks of the document as a whole; one painted region
    // is enough.
    EXPECT_EQ(painted, row.painted);
    // Cuts get a palette of their own with one entry, so its name and colour are checked here
    // rather than in every row.
    if (row.palette == std::vector<std::string>{"cut"}) {
        EXPECT_EQ(doc->palette[0].name, "Hole");
        EXPECT_EQ(doc->palette[0].color, "#9AA0A6");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Ghost, testing::ValuesIn(ghost_rows()), RowName());

// ---- failures ------------------------------------------------------------------------------

struct GhostFailureRow {
    const char* name;
    std::string spec;
    std::uint64_t feature;
    // The complete message, including the path of step ids in front of it where a step is to
    // blame.
    std::string sentence;
};
void PrintTo(const GhostFailureRow& row, std::ostream* out) {
    *out << row.name;
}

// `count` copies along x, 3 mm apart.
std::string copies(int count) {
    // The cylinders placed with this have a diameter of 2, so at 3 mm apart neighbours do not
    // touch.
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + at(3.0 * i, 0, 0);
    return out;
}

// With 251 segments the side has 2 × 251 = 502 triangles and the two caps 2 × 249 = 498, which
// makes exactly 1000.
const std::string thousand_triangles =
    R"({"kind":"cylinder","radius":1,"height":1,"segments":251})";

std::vector<GhostFailureRow> ghost_failure_rows() {
    const std::string o = at(0, 0, 0);
    const std::string base = step("base", "add", box(40, 40, 10), at(0, 0, 5), R"("feature":0)");
    // Refused from 2001 × 1000 = 2,001,000 triangles. Inside the group 1001 copies would pass
    // alone, but its 2 placements make them 2,002,000.
    const std::string budget =
        "the model exceeded the triangle budget; lower segment counts or blend voxel detail";
    // Opens the object and the palette list itself and leaves both open; the row closes the list.
    // It holds 33 entries, one above the limit of 32.
    std::string palette33 = R"({"palette":[)";
    for (int i = 0; i < 33; ++i)
        palette33 +=
            (i ? "," : "") + std::string(R"(["f)") + std::to_string(i) + R"(","F","#000000"])";
    // Errors about the request or the whole input come without a label, those of a step with its
    // path. In the group row the feature sits on g, yet the message names g/f, where the cut comes
    // first. The tiny box fails even though the plate is solid, because the plate is not part of
    // that ghost.
    return {
        {"no step uses the feature", "{" + ids + R"("steps":[)" + base + "]}", 9,
         "The recipe has no feature 9."},
        {"the input does not read", palette33 + "]," + ids + R"("steps":[)" + base + "]}", 0,
         "A model needs 1 to 32 filaments."},
        {"a tool that cannot be built, labelled inside its group",
         "{" + ids + R"("steps":[)" + base + "," +
             step("g", "add", group(step("f", "add", box(0, 1, 1), o, R"("feature":1)")), o) + "]}",
         1, "g/f: dimensions must be positive"},
        {"2,001 placements of 1,000 triangles",
         "{" + ids + R"("steps":[)" +
             step("f", "add", thousand_triangles, copies(2001), R"("feature":0)") + "]}",
         0, "f: " + budget},
        {"placements counted through the group",
         "{" + ids + R"("steps":[)" + base + "," +
             step("g", "add",
                  group(step("f", "add", thousand_triangles, copies(1001), R"("feature":1)")),
                  o + "," + at(0, 10, 0)) +
             "]}",
         1, "g/f: " + budget},
        {"a nested step's failure keeps its own label",
         "{" + ids + R"("steps":[)" + base + "," +
             step("g", "add", group(step("f", "cut", box(1, 1, 1), o)), o, R"("feature":1)") + "]}",
         1, "g/f: the first feature must add material"},
        {"material too small to mesh leaves no region",
         "{" + ids + R"("steps":[)" + base + "," +
             step("dot", "add", box(0.001, 0.001, 0.001), at(0, 0, 20), R"("feature":1)") + "]}",
         1, "The model has no geometry."},
    };
}

class GhostFailure : public testing::TestWithParam<GhostFailureRow> {};

TEST_P(GhostFailure, IsOneSentence) {
    const GhostFailureRow& row = GetParam();
    Ghosts ghosts;
    auto doc = ghosts.run(row.spec, row.feature);
    // Has to end the test when a document comes back, since reading error() from an expected that
    // holds a value is undefined.
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), row.sentence);
}

INSTANTIATE_TEST_SUITE_P(Rows, GhostFailure, testing::ValuesIn(ghost_failure_rows()), RowName());

// The other side of the limit from the failure row with 2001 placements: 2000 × 1000 triangles get
// past the budget, which shows in the different sentence, one about the finished mesh and without
// a step label.
TEST(GhostBudget, TwoThousandPlacementsOfAThousandTrianglesAreEvaluated) {
    // The budget admits them; the document of 2,000,000 triangles is then refused for its size.
    Ghosts ghosts;
    auto doc =
        ghosts.run("{" + ids + R"("steps":[)" +
                       step("f", "add", thousand_triangles, copies(2000), R"("feature":0)") + "]}",
                   0);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "The mesh has more than 500000 triangles or 1500000 vertices.");
}

TEST(GhostCancel, ACancelledContextAnswersEditCancelledUnlabelled) {
    Ghosts ghosts;
    solid::ExecutionContext context;
    // Cancelled before the call, so the copy that run takes is already cancelled and the result
    // does not depend on timing.
    context.cancel();
    auto doc = ghosts.run("{" + ids + R"("steps":[)" +
                              step("f", "add", box(1, 1, 1), at(0, 0, 0), R"("feature":0)") + "]}",
                          0, context);
    ASSERT_FALSE(doc);
    // The exact match also rules out an "f: " prefix, which other failures of this step would
    // carry.
    EXPECT_EQ(doc.error(), "Edit cancelled.");
}

TEST(GhostCache, AGhostAfterABuildReusesTheStoredTools) {
    Ghosts ghosts;
    // Parsed once and used for both calls, so the build and the ghost see the same steps.
    const json::Value spec =
        parse("{" + ids + R"("steps":[)" +
              step("a", "add", box(10, 10, 10), at(0, 0, 5), R"("feature":0)") + "," +
              step("b", "add", box(2, 2, 2), at(0, 0, 11), R"("feature":1)") + "]}");
    ASSERT_FALSE(evaluate_build(*ghosts.cache, spec, {}, solid::ExecutionContext()).is_failed());
    // Read after the build and before the ghost; taken any earlier, it would miss the tools the
    // build stores.
    const auto tools = ghosts.cache->usage().tools;
    auto doc = evaluate_editor(*ghosts.cache, spec, 1, {}, solid::ExecutionContext());
    ASSERT_TRUE(doc) << doc.error();
    // An unchanged figure means the ghost of b added no tool of its own to the cache.
    EXPECT_EQ(ghosts.cache->usage().tools, tools);
}

}  // namespace
}  // namespace tl::kernel::tests
