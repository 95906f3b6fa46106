// Whole builds: kernel inputs of growing size evaluated into checked model documents, the
// cache's resumption counted by the engine's own Boolean counter, and the step failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>

#include <unistd.h>

#include "build_support.hpp"
#include "model_support.hpp"
#include "spec_text.hpp"
#include "support.hpp"
#include "tl-kernel/build.hpp"
#include "tl-kernel/report.hpp"

namespace tl::kernel::tests {
namespace {

// What a successful run hands to a test: the report and the model document, moved out of the
// engine's output. After a failed build both are default-constructed, so a test that goes on to
// index the regions first asserts how many there are.
struct Built {
    Report report;
    model::ModelDoc model;
};

// One builder owns one cache, and all its runs share it. A second run on the same builder is
// therefore a warm build, while a new builder starts cold; the cache tests rest on that
// difference. Imported models go into `assets` before the run that names them.
struct Builder {
    std::shared_ptr<EngineCache> cache = EngineCache::create(EngineCache::standard_budget);
    LoadedAssets assets;

    BuildOutput run(const std::string& text) {
        const json::Value doc = parse(text);
        return evaluate_build(*cache, doc, assets, solid::ExecutionContext());
    }
    // Runs a build that is expected to succeed and checks that the model document is valid. A
    // failure is recorded with ADD_FAILURE, because the fatal googletest macros return nothing and
    // so cannot be used in a function that returns a value; the test continues with an empty
    // result.
    Built built(const std::string& text) {
        BuildOutput out = run(text);
        if (auto* failed = std::get_if<BuildOutput::Failed>(&out.result)) {
            ADD_FAILURE() << failed->sentence;
            return {};
        }
        auto& b = std::get<BuildOutput::Built>(out.result);
        EXPECT_TRUE(b.model.validate());
        return {std::move(b.report), std::move(b.model)};
    }
    // The counterpart of `built` for builds that must fail. An unexpected success comes back as
    // the text "(built)", so a comparison with the expected sentence fails and shows what
    // happened.
    std::string failure(const std::string& text) {
        BuildOutput out = run(text);
        if (auto* failed = std::get_if<BuildOutput::Failed>(&out.result)) return failed->sentence;
        return "(built)";
    }
};

double cylinder_volume(double r, double h, int segments) {
    return segments / 2.0 * r * r * std::sin(2 * std::numbers::pi / segments) * h;
}

// `feature_refs` runs parallel to the region's triangles, so this is the number of triangles that
// came from the step whose "feature" is `ref`, an index into the document's "features" list.
std::size_t count_refs(const model::ModelRegion& region, std::uint16_t ref) {
    return std::count(region.feature_refs.begin(), region.feature_refs.end(), ref);
}

// The box is centred at z = 5, so its bottom lies at z = 0 and no notice about the bed is due.
// Eight vertices and twelve triangles mean that the corners are shared between faces and that each
// of the six faces is two triangles.
TEST(Build, OneBox) {
    Builder b;
    const Built out =
        b.built(R"({"features":["base"],"steps":[)" +
                step("base", "add", box(10, 10, 10), at(0, 0, 5), R"("feature":0)") + "]}");
    ASSERT_EQ(out.model.regions.size(), 1u);
    const auto& region = out.model.regions[0];
    EXPECT_EQ(region.mesh.vertices.size(), 8u);
    EXPECT_EQ(region.mesh.triangles.size(), 12u);
    EXPECT_EQ(count_refs(region, 0), 12u);
    EXPECT_FALSE(region.paint);
    EXPECT_EQ(out.report.volume, 1000.0);
    EXPECT_EQ(out.report.bodies, 1u);
    EXPECT_TRUE(out.report.warnings.empty());
    EXPECT_TRUE(out.report.colors.empty());
    ASSERT_EQ(out.report.features.size(), 1u);
    // `rfind` with position 0 can match at the start only, so this checks the prefix and leaves
    // the rest of the engine text open.
    EXPECT_EQ(out.report.engine.rfind("Quillmere solid engine ", 0), 0u);
}

TEST(Build, BoxMinusCylinder) {
    Builder b;
    const Built out =
        b.built(R"({"features":["base","hole"],"steps":[)" +
                step("base", "add", box(20, 20, 10), at(0, 0, 5), R"("feature":0)") + "," +
                step("hole", "cut", R"({"kind":"cylinder","radius":3,"height":20,"segments":32})",
                     at(0, 0, 5), R"("feature":1)") +
                "]}");
    ASSERT_EQ(out.model.regions.size(), 1u);
    EXPECT_NEAR(*out.report.volume, 4000 - cylinder_volume(3, 10, 32), 0.01);
    const auto& region = out.model.regions[0];
    EXPECT_GT(count_refs(region, 0), 0u);
    EXPECT_GE(count_refs(region, 1), 32u);  // the hole's wall
    // The two counts must add up to the whole mesh, so no triangle is left without a step or
    // refers to a feature that does not exist.
    EXPECT_EQ(count_refs(region, 0) + count_refs(region, 1), region.mesh.triangles.size());
}

// The inlay spans z = 9 to 11 but the block ends at 10, so paint reaches 10 * 10 * 1 = 100 cubic
// mm. That amount moves from filament 0 to filament 1 and the total stays 4000: the half of the
// tool above the block must not become material.
TEST(Build, PaintedInlayMovesMaterialIntoThePaintFilament) {
    Builder b;
    const Built out = b.built(
        std::string("{") + palette2 + R"("features":["base","inlay"],"steps":[)" +
        step("base", "add", box(20, 20, 10), at(0, 0, 5), R"("feature":0)") + "," +
        step("inlay", "paint", box(10, 10, 2), at(0, 0, 10), R"("feature":1,"color":1)") + "]}");
    ASSERT_EQ(out.model.regions.size(), 2u);
    EXPECT_EQ(out.model.regions[0].filament, 0);
    EXPECT_EQ(out.model.regions[1].filament, 1);
    EXPECT_NEAR(out.model.regions[0].mesh.volume(), 3900, 1e-3);
    EXPECT_NEAR(out.model.regions[1].mesh.volume(), 100, 1e-3);
    // The painted material belongs to the paint step.
    EXPECT_EQ(count_refs(out.model.regions[1], 1), out.model.regions[1].mesh.triangles.size());
    ASSERT_EQ(out.report.colors.size(), 2u);
    EXPECT_EQ(out.report.colors[0], (ColorUse{"main", 3900}));
    EXPECT_EQ(out.report.colors[1], (ColorUse{"red", 100}));
    EXPECT_EQ(out.report.volume, 4000.0);
    // The two filaments only touch along the inlay's faces, yet they count as one body.
    EXPECT_EQ(out.report.bodies, 1u);
}

// The plate is 210 * 4 * 2 = 1680 and its top is at z = 2. The unit cubes span z = 1.9 to 2.9, so
// each adds 0.9 above the plate, 90 for the hundred. They stand 2 mm apart and do not touch one
// another; the 0.1 mm overlap with the plate is what makes them all one body.
TEST(Build, LinearPatternOfAHundredCopies) {
    Builder b;
    std::string instances;
    for (int i = 0; i < 100; ++i) instances += (i ? "," : "") + at(-99 + 2 * i, 0, 2.4);
    const Built out = b.built(R"({"steps":[)" + step("base", "add", box(210, 4, 2), at(0, 0, 1)) +
                              "," + step("teeth", "add", box(1, 1, 1), instances) + "]}");
    EXPECT_NEAR(*out.report.volume, 1680 + 90, 0.01);
    EXPECT_EQ(out.report.bodies, 1u);
    EXPECT_EQ(out.report.features[1].find("copies")->as_uint(), 100u);
}

// The second matrix is written row by row, with the translation in the fourth column: it negates x
// and then moves by -10. A mirror turns triangles inside out, so unless the winding is restored
// the copy would count as negative volume. Each wedge is half of its 10 mm box, 500 and 500, and
// the copies span x = 5 to 15 and -15 to -5.
TEST(Build, MirroredCopyKeepsItsVolumeAndMakesASecondBody) {
    Builder b;
    const Built out = b.built(R"({"steps":[)" +
                              step("ear", "add", R"({"kind":"wedge","size":[10,10,10]})",
                                   at(10, 0, 5) + "," + "[-1,0,0,-10,0,1,0,0,0,0,1,5,0,0,0,1]") +
                              "]}");
    EXPECT_NEAR(*out.report.volume, 1000, 0.01);
    EXPECT_EQ(out.report.bodies, 2u);
    ASSERT_EQ(out.report.warnings.size(), 1u);
    EXPECT_EQ(out.report.warnings[0], "2 separate bodies; parts that should connect must overlap.");
    const auto& bounds = *out.report.bounds;
    EXPECT_EQ(bounds.find("min")->as_array()[0].as_number(), -15.0);
    EXPECT_EQ(bounds.find("max")->as_array()[0].as_number(), 15.0);
}

// The lid is 2 mm high and centred at z = 4.2, so its lowest point is at 3.2 and the notice
// carries its object's name. The report counts two bodies over both objects, but there is no
// notice about separate bodies, since each object has just one.
TEST(Build, TwoPrintObjectsPrefixTheirNotices) {
    Builder b;
    const Built out =
        b.built(R"({"objects":[{"name":"Base","steps":[)" +
                step("b", "add", box(10, 10, 4), at(0, 0, 2)) + R"(]},{"name":"Lid","steps":[)" +
                step("l", "add", box(10, 10, 2), at(20, 0, 4.2)) + "]}]}");
    ASSERT_EQ(out.model.regions.size(), 2u);
    EXPECT_EQ(out.model.regions[0].object, 0);
    EXPECT_EQ(out.model.regions[1].object, 1);
    ASSERT_EQ(out.model.objects.size(), 2u);
    EXPECT_EQ(out.model.objects[1].name, "Lid");
    ASSERT_EQ(out.report.warnings.size(), 1u);
    EXPECT_EQ(out.report.warnings[0],
              "Lid: The lowest point is at z = 3.20 mm; slicers drop the model onto the bed.");
    EXPECT_EQ(out.report.bodies, 2u);
    EXPECT_EQ(out.report.volume, 600.0);
}

// Three ways to leave the solid as it was: a box fully inside the base, a cut 45 mm away from it,
// and a cut that spans 5 to 7 in x and y and so meets the base along a single vertical edge. All
// must leave the volume at exactly 1000.
TEST(Build, StepsThatChangeNothing) {
    Builder b;
    const Built out = b.built(R"({"steps":[)" + step("base", "add", box(10, 10, 10), at(0, 0, 5)) +
                              "," + step("inside", "add", box(2, 2, 2), at(0, 0, 5)) + "," +
                              step("miss", "cut", box(2, 2, 2), at(50, 0, 5)) + "," +
                              step("graze", "cut", box(2, 2, 2), at(6, 6, 5)) + "]}");
    EXPECT_EQ(out.report.volume, 1000.0);
    ASSERT_EQ(out.report.features.size(), 4u);
    // An add never claims to have no effect; cuts that remove nothing do.
    EXPECT_EQ(out.report.features[1].find("noEffect"), nullptr);
    EXPECT_TRUE(out.report.features[2].find("noEffect")->as_bool());
    EXPECT_TRUE(out.report.features[3].find("noEffect")->as_bool());
}

// Paint that comes with an imported model stays in one region as a value per triangle, unlike a
// paint step, which splits material into a region of its own.
TEST(Build, ImportedModelCarriesItsPaintPerTriangle) {
    Builder b;
    const auto model = cube_model(10, 1);
    b.assets.models.emplace("cube", LoadedAsset<ImportedModel>{model, 42});
    const Built out = b.built(std::string("{") + palette2 + R"("features":["m"],"steps":[)" +
                              step("m", "add", R"({"kind":"mesh","asset":"cube","paint":[0,1]})",
                                   at(0, 0, 0), R"("feature":0)") +
                              "]}");
    ASSERT_EQ(out.model.regions.size(), 1u);
    const auto& region = out.model.regions[0];
    ASSERT_TRUE(region.paint);
    EXPECT_EQ(std::count(region.paint->begin(), region.paint->end(), 1), 2);
    EXPECT_EQ(count_refs(region, 0), 12u);
    // The engine may emit triangles in another order than the import had them, so the paint is
    // checked by position: exactly the triangles with all three corners at z = 10 must carry
    // colour 1.
    for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
        bool top = true;
        for (auto v : region.mesh.triangles[t]) top = top && region.mesh.vertices[v][2] == 10.0f;
        EXPECT_EQ((*region.paint)[t] == 1, top) << t;
    }
    // The same model placed twice in one object gets fresh ids for its second use.
    const Built twice = b.built(std::string("{") + palette2 + R"("features":["a","b"],"steps":[)" +
                                step("a", "add", R"({"kind":"mesh","asset":"cube","paint":[0,1]})",
                                     at(0, 0, 0), R"("feature":0)") +
                                "," +
                                step("b", "add", R"({"kind":"mesh","asset":"cube","paint":[0,1]})",
                                     at(20, 0, 0), R"("feature":1)") +
                                "]}");
    // The copies are 20 mm apart and do not touch, so all 24 triangles survive. Twelve for each
    // reference shows that the two uses of one asset are told apart and not both credited to the
    // same step.
    ASSERT_EQ(twice.model.regions.size(), 1u);
    EXPECT_EQ(count_refs(twice.model.regions[0], 0), 12u);
    EXPECT_EQ(count_refs(twice.model.regions[0], 1), 12u);
}

// An imported model whose file held an object without triangles beside its solid parts: the
// empty part adds nothing and the others build; with no other part the model is empty.
TEST(Build, AnImportedPartWithoutTrianglesIsSkipped) {
    struct Row {
        const char* name;
        bool with_cube;
        const char* failure;  // "" when it builds
    };
    const Row rows[] = {{"an empty part before a cube", true, ""},
                        {"only an empty part", false, "the imported model is empty"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto model = std::make_shared<ImportedModel>();
        // This mesh has vertices but no triangles, so a check for missing vertices alone would let
        // it through. It is placed ahead of the cube to show that skipping it does not end the
        // reading of the parts after it.
        model::Mesh empty;
        empty.vertices = {{0, 0, 0}, {1, 0, 0}};
        model->parts.push_back(ImportedPart{empty, std::nullopt});
        if (row.with_cube) model->parts.push_back(ImportedPart{cube_mesh(10, 5), std::nullopt});
        Builder b;
        b.assets.models.emplace("parts", LoadedAsset<ImportedModel>{model, 42});
        const std::string recipe = R"({"features":["m"],"steps":[)" +
                                   step("m", "add", R"({"kind":"mesh","asset":"parts"})",
                                        at(0, 0, 0), R"("feature":0)") +
                                   "]}";
        if (*row.failure) {
            EXPECT_NE(b.failure(recipe).find(row.failure), std::string::npos) << b.failure(recipe);
            continue;
        }
        const Built out = b.built(recipe);
        EXPECT_EQ(out.report.volume, 1000.0);
        ASSERT_EQ(out.model.regions.size(), 1u);
        EXPECT_EQ(out.model.regions[0].mesh.triangles.size(), 12u);
    }
}

// Each inner box holds 8 cubic mm. The added group is placed twice and away from the base, so
// filament 0 has 320 + 2 * 8 and filament 1 has 2 * 8. The cut places it once inside the base and
// removes 8 + 8, whatever the colours of its parts.
TEST(Build, GroupsKeepTheirColoursWhenAddedAndCutTheirWholeShape) {
    Builder b;
    const std::string group = R"({"kind":"group","steps":[)" +
                              step("a", "add", box(2, 2, 2), at(0, 0, 1)) + "," +
                              step("b", "add", box(2, 2, 2), at(2, 0, 1), R"("color":1)") + "]}";
    const Built added = b.built(std::string("{") + palette2 + R"("steps":[)" +
                                step("base", "add", box(40, 4, 2), at(0, 10, 1)) + "," +
                                step("g", "add", group, at(0, 0, 0) + "," + at(10, 0, 0)) + "]}");
    ASSERT_EQ(added.model.regions.size(), 2u);
    EXPECT_NEAR(added.model.regions[0].mesh.volume(), 320 + 16, 1e-6);
    EXPECT_NEAR(added.model.regions[1].mesh.volume(), 16, 1e-6);
    // The steps inside a group are reported before the group itself, under ids prefixed with the
    // group's, and once however many copies there are; the copy count is on the group's own entry.
    ASSERT_EQ(added.report.features.size(), 4u);
    EXPECT_EQ(added.report.features[1].find("id")->as_string(), "g/a");
    EXPECT_EQ(added.report.features[2].find("id")->as_string(), "g/b");
    EXPECT_EQ(added.report.features[3].find("id")->as_string(), "g");
    EXPECT_EQ(added.report.features[3].find("copies")->as_uint(), 2u);

    const Built cut = b.built(std::string("{") + palette2 + R"("steps":[)" +
                              step("base", "add", box(40, 4, 2), at(0, 0, 1)) + "," +
                              step("g", "cut", group, at(0, 0, 0)) + "]}");
    ASSERT_EQ(cut.model.regions.size(), 1u);
    EXPECT_NEAR(*cut.report.volume, 320 - 16, 1e-6);  // both colours of the group go
}

TEST(Build, BlendWithoutAColourTakesTheLargestFilament) {
    Builder b;
    // A stand-in for the voxel blend: the united material, slightly grown.
    b.cache =
        EngineCache::create(EngineCache::standard_budget,
                            [](const solid::Solid& all, double, std::uint32_t,
                               const CancelCallback&) -> std::expected<solid::Solid, std::string> {
                                return all.scale({1.01, 1.01, 1.01});
                            });
    const Built out = b.built(std::string("{") + palette2 + R"("steps":[)" +
                              step("a", "add", box(10, 10, 10), at(0, 0, 5)) + "," +
                              step("b", "add", box(20, 10, 10), at(15, 0, 5), R"("color":1)") +
                              R"(,{"id":"s","op":"blend","voxel":0.5,"smooth":2}]})");
    ASSERT_EQ(out.model.regions.size(), 1u);
    // Step a holds 1000 cubic mm in filament 0 and step b holds 2000 in filament 1. The blend
    // names no colour, so the fused result becomes a single region in filament 1.
    EXPECT_EQ(out.model.regions[0].filament, 1);
    ASSERT_EQ(out.report.features.size(), 3u);
    EXPECT_EQ(tl::json::write(out.report.features[2]), R"({"id":"s","op":"blend"})");
    // The per-colour list is empty when the result uses one filament, even though the palette has
    // two.
    EXPECT_TRUE(out.report.colors.empty());
}

// ---- notices -----------------------------------------------------------------------------

struct NoticeRow {
    const char* name;
    double x, y, z;  // box size
    // The test centres the box at `lowest + z / 2`, which puts its bottom at this height.
    double lowest;   // z of its bottom
    std::vector<std::string> warnings;
};
// googletest finds this overload by argument lookup and uses it to print the parameter in a
// failure; without it the row would be shown as raw bytes.
void PrintTo(const NoticeRow& row, std::ostream* out) {
    *out << row.name;
}

const std::string under =
    "At least one overall dimension is under 0.8 mm; check it in your slicer.";
const std::string large =
    "The model is larger than 250 mm along one axis; check your printer's build volume.";

class Notices : public testing::TestWithParam<NoticeRow> {};

// The whole list is compared, so a notice too many fails as surely as one that is missing.
TEST_P(Notices, FollowTheRoundedMeasures) {
    const NoticeRow& row = GetParam();
    Builder b;
    const Built out = b.built(
        R"({"steps":[)" +
        step("a", "add", box(row.x, row.y, row.z), at(0, 0, row.lowest + row.z / 2)) + "]}");
    EXPECT_EQ(out.report.warnings, row.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Notices,
    testing::Values(
        NoticeRow{"lowest 0.05", 1, 1, 1, 0.05, {}},
        NoticeRow{"lowest 0.0504", 1, 1, 1, 0.0504, {}},
        NoticeRow{"lowest 0.0506",
                  1,
                  1,
                  1,
                  0.0506,
                  {"The lowest point is at z = 0.05 mm; slicers drop the model onto the bed."}},
        NoticeRow{"below the bed",
                  1,
                  1,
                  1,
                  -3,
                  {"The lowest point is at z = -3.00 mm; slicers drop the model onto the bed."}},
        NoticeRow{"plate 0.8", 10, 10, 0.8, 0, {}},
        NoticeRow{"plate 0.7994", 10, 10, 0.7994, 0, {under}},
        NoticeRow{"250 long", 250, 10, 10, 0, {}},
        NoticeRow{"250.001 long", 250.001, 10, 10, 0, {large}}),
    RowName());

// ---- the cache ---------------------------------------------------------------------------

std::string three_steps(double last_radius) {
    // The first two steps are the same text for any radius, so two specs differ in their last step
    // alone. The holes sit at x = -5 and 5, and for the radii used here, 2 and 3, they stay clear
    // of each other and of the plate's edge.
    return R"({"steps":[)" + step("base", "add", box(20, 20, 10), at(0, 0, 5)) + "," +
           step("a", "cut", R"({"kind":"cylinder","radius":2,"height":20,"segments":24})",
                at(-5, 0, 5)) +
           "," +
           step("b", "cut",
                R"({"kind":"cylinder","radius":)" + std::to_string(last_radius) +
                    R"(,"height":20,"segments":24})",
                at(5, 0, 5)) +
           "]}";
}

// The hole is centred at (-7, -7) and the inlay's nearest corner is (-5, -5), about 2.83 mm away.
// With radius 2 the cut misses the inlay and touches filament 0 only; a test below widens it to 3,
// which reaches both.
std::string painted_plate() {
    return std::string("{") + palette2 + R"("features":["base","inlay","hole"],"steps":[)" +
           step("base", "add", box(20, 20, 10), at(0, 0, 5), R"("feature":0)") + "," +
           step("inlay", "paint", box(10, 10, 2), at(0, 0, 10), R"("feature":1,"color":1)") +
           "," +
           step("hole", "cut", R"({"kind":"cylinder","radius":2,"height":20,"segments":24})",
                at(-7, -7, 5), R"("feature":2)") +
           "]}";
}

struct RerunRow {
    const char* name;
    std::string spec;
    // Pairwise Booleans that the first build must start, compared exactly, so a lost batching of
    // cuts or an added Boolean in the measure shows up here.
    std::uint64_t cold_booleans;
};
void PrintTo(const RerunRow& row, std::ostream* out) {
    *out << row.name;
}

class SecondRun : public testing::TestWithParam<RerunRow> {};

// The second run resumes every object at its last step and reuses the kept measure, so it
// starts no Boolean. The measure of two filaments that only touch needs none in the first run
// either: the painted plate's three are its steps', and the two holes of the plate in one
// filament, cut after cut, are one.
TEST_P(SecondRun, ResumesWithoutBooleanWork) {
    Builder b;
    // The counter is shared by the whole process and also holds the work of earlier tests, so only
    // differences from this reading mean anything. After the warm run the difference must still
    // equal the cold work, which means that the second build added nothing.
    const std::uint64_t before = booleans();
    const Built cold = b.built(GetParam().spec);
    const std::uint64_t cold_work = booleans() - before;
    EXPECT_EQ(cold_work, GetParam().cold_booleans);
    const Built warm = b.built(GetParam().spec);
    EXPECT_EQ(booleans() - before, cold_work);
    EXPECT_EQ(warm.model, cold.model);
    EXPECT_EQ(warm.report, cold.report);
}
INSTANTIATE_TEST_SUITE_P(Rows, SecondRun,
                         testing::Values(RerunRow{"one filament", three_steps(2), 1},
                                         RerunRow{"two filaments", painted_plate(), 3}),
                         RowName());

// The base and the first hole come from the cache, and one Boolean applies the new cylinder. The
// cache grows by one prefix and one tool, with the earlier entries kept beside them. The volume is
// 4000 - 124.23 - 279.52, about 3596.24, so the old hole of radius 2 in the last step has left no
// trace.
TEST(BuildCache, ChangingTheLastStepReevaluatesItAlone) {
    Builder b;
    b.built(three_steps(2));
    const auto usage = b.cache->usage();
    const std::uint64_t before = booleans();
    const Built changed = b.built(three_steps(3));
    EXPECT_EQ(booleans() - before, 1u);
    EXPECT_EQ(b.cache->usage().prefixes, usage.prefixes + 1);
    EXPECT_EQ(b.cache->usage().tools, usage.tools + 1);
    EXPECT_NEAR(*changed.report.volume,
                4000 - cylinder_volume(2, 10, 24) - cylinder_volume(3, 10, 24), 0.01);
}

// A build in two filaments measures as the same build in one: the faces the filaments share
// are not surface, and filaments that share one make one body.
std::string ball_in_post(const std::string& colour) {
    // The ring is wider than the post, so in a second colour it takes a full slice from z = 2 to 4
    // and parts the post's own filament into two pieces that meet only through the ring. The ball
    // is half sunk into the top. The slot runs right through from x = 2 to 4, so the solid falls
    // into two bodies in either colouring.
    return std::string("{") + palette2 + R"("steps":[)" +
           step("post", "add", R"({"kind":"cylinder","radius":8,"height":10,"segments":64})",
                at(0, 0, 5)) +
           "," + step("ball", "add", R"({"kind":"sphere","radius":5})", at(0, 0, 10), colour) +
           "," +
           step("ring", "paint", R"({"kind":"cylinder","radius":9,"height":2,"segments":40})",
                at(0, 0, 3), colour) +
           "," + step("slot", "cut", box(2, 30, 30), at(3, 0, 5)) + "]}";
}
// The stripes overhang the plate in y and reach from z = 3.4 to 4.6, so paint takes just the top
// 0.6 mm. The tab rests on the plate at z = 4 with no overlap, a contact by face alone. The hole
// goes through the first stripe and the plate under it, so it cuts both filaments.
std::string stripes(const std::string& colour) {
    std::string steps = step("base", "add", box(60, 40, 4), at(0, 0, 2));
    for (int i = 0; i < 5; ++i)
        steps += "," + step("s" + std::to_string(i), "paint", box(4, 50, 1.2),
                            at(-20 + 10 * i, 0, 4), colour);
    steps += "," + step("tab", "add", box(6, 6, 3), at(25, 15, 5.5), colour);
    steps += "," + step("hole", "cut", R"({"kind":"cylinder","radius":1.2,"height":10})",
                        at(-20, 0, 2));
    return std::string("{") + palette2 + R"("steps":[)" + steps + "]}";
}

// Each spec is built with the colour and with none. The figures are compared exactly: seams
// between filaments must not add area, split bodies or shift a rounded value.
TEST(Build, TwoFilamentsMeasureAsOne) {
    for (auto* spec : {&ball_in_post, &stripes}) {
        Builder b;
        const Built two = b.built((*spec)(R"("color":1)"));
        const Built one = b.built((*spec)(""));
        // Makes sure that the second filament is really there; otherwise the comparisons below
        // would set a one-filament build against another.
        ASSERT_EQ(two.report.colors.size(), 2u);
        EXPECT_EQ(two.report.volume, one.report.volume);
        EXPECT_EQ(two.report.area, one.report.area);
        EXPECT_EQ(two.report.bodies, one.report.bodies);
        EXPECT_EQ(two.report.bounds, one.report.bounds);
        EXPECT_EQ(two.report.warnings, one.report.warnings);
    }
}

// A region's triangles as corner positions (each rotated to start at its least corner, so the
// winding is kept) with their feature reference and paint, sorted: the region without the
// order in which the engine happened to emit its triangles.
using CornerTriangle = std::tuple<std::array<model::Vertex, 3>, std::uint16_t, std::uint16_t>;
std::vector<CornerTriangle> unordered(const model::ModelRegion& region) {
    std::vector<CornerTriangle> out;
    for (std::size_t t = 0; t < region.mesh.triangles.size(); ++t) {
        std::array<model::Vertex, 3> corners;
        // Corners are compared by position, since vertex indices change with the order in which
        // the mesh was emitted.
        for (int c = 0; c < 3; ++c) corners[c] = region.mesh.vertices[region.mesh.triangles[t][c]];
        // Rotation brings (b, c, a) and (a, b, c) to the same form but leaves (a, c, b) different,
        // so a flipped triangle is still noticed. Sorting the corners would hide it.
        std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()),
                    corners.end());
        // A region without paint gets `no_index` for each triangle, so painted and unpainted
        // regions can be compared through the same tuple.
        out.emplace_back(corners, region.feature_refs[t],
                         region.paint ? (*region.paint)[t] : model::no_index);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A change to a step of a two-filament object that reaches both filaments gives the cold
// build's report exactly, and its regions up to the order of their triangles: the engine's
// source ids, and with them its emission order, depend on which tools the cache already held.
TEST(BuildCache, WarmBuildOfAChangedStepEqualsTheColdBuild) {
    Builder warm;
    warm.built(painted_plate());
    std::string changed = painted_plate();
    // The text replaced is 10 characters long, and the hole is the one step that has it. With
    // radius 3 the cut passes the inlay's corner at 2.83 mm, so both filaments must be worked
    // again.
    changed.replace(changed.find(R"("radius":2)"), 10, R"("radius":3)");
    const Built rebuilt = warm.built(changed);
    // A fresh builder has an empty cache, which makes this the cold reference.
    const Built cold = Builder().built(changed);
    EXPECT_EQ(rebuilt.report, cold.report);
    EXPECT_EQ(rebuilt.model.features, cold.model.features);
    ASSERT_EQ(rebuilt.model.regions.size(), cold.model.regions.size());
    for (std::size_t r = 0; r < cold.model.regions.size(); ++r) {
        EXPECT_EQ(rebuilt.model.regions[r].filament, cold.model.regions[r].filament);
        EXPECT_EQ(unordered(rebuilt.model.regions[r]), unordered(cold.model.regions[r]));
    }
}

// ---- failures ----------------------------------------------------------------------------

struct FailureRow {
    const char* name;
    std::string spec;
    std::string sentence;
};
void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<FailureRow> failure_rows() {
    // Ten thousand placements 0.001 mm apart. One cylinder is small, but the copies together
    // exceed the triangle budget, so the row shows that placements count towards it.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + at(i * 0.001, 0, 0);
    // The sentence begins with the id of the failing step, and a step inside a group is given by
    // its path, as in "g/s". The modelling limit in the last row is reported without a step. In
    // the blend row the part is 1 mm wide and the voxel 0.5, so it covers 2 voxels where 3 are
    // needed.
    return {
        {"first step cuts", R"({"steps":[)" + step("a", "cut", box(1, 1, 1), at(0, 0, 0)) + "]}",
         "a: the first feature must add material"},
        {"first step paints",
         R"({"steps":[)" + step("a", "paint", box(1, 1, 1), at(0, 0, 0)) + "]}",
         "a: the first feature must add material"},
        {"cut removes everything",
         R"({"steps":[)" + step("a", "add", box(1, 1, 1), at(0, 0, 0)) + "," +
             step("b", "cut", box(3, 3, 3), at(0, 0, 0)) + "]}",
         "b: this operation removed all material"},
        {"intersect reaches nothing",
         R"({"steps":[)" + step("a", "add", box(1, 1, 1), at(0, 0, 0)) + "," +
             step("b", "intersect", box(1, 1, 1), at(9, 0, 0)) + "]}",
         "b: this operation removed all material"},
        {"group starting with a cut",
         R"({"steps":[)" + step("a", "add", box(1, 1, 1), at(0, 0, 0)) + "," +
             step("g", "add",
                  R"({"kind":"group","steps":[)" + step("s", "cut", box(1, 1, 1), at(0, 0, 0)) +
                      "]}",
                  at(0, 0, 0)) +
             "]}",
         "g/s: the first feature must add material"},
        {"step budget",
         R"({"steps":[)" + step("a", "add", R"({"kind":"cylinder","radius":1,"height":1})", many) +
             "]}",
         "a: the model exceeded the triangle budget; lower segment counts or blend voxel detail"},
        {"blend of a part under three voxels",
         R"({"steps":[)" + step("a", "add", box(1, 1, 1), at(0, 0, 0)) +
             R"(,{"id":"s","op":"blend","voxel":0.5,"smooth":2}]})",
         "s: the parts are smaller than 3 voxels; use a smaller blend voxel"},
        {"outside the modelling limits",
         R"({"steps":[)" + step("a", "add", box(2, 2, 2), at(20000, 0, 0)) + "]}",
         "the mesh is outside the modeling limits"},
    };
}

class BuildFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(BuildFailure, NamesTheStep) {
    Builder b;
    EXPECT_EQ(b.failure(GetParam().spec), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(Rows, BuildFailure, testing::ValuesIn(failure_rows()), RowName());

// Memory the process holds in RAM, read from Linux's procfs. The first field of statm is the total
// program size and is read just to get past it; the second is the resident page count. If the file
// cannot be opened the result is 0.
std::size_t resident_bytes() {
    std::ifstream in("/proc/self/statm");
    std::size_t pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 300 filleted labels, each some 200,000 triangles: the third is over the model's budget, and
// the build says so before it has built and placed the other tools it will never use.
TEST(Build, ManyFilletedTextsAreRefusedBeforeTheirToolsAreSpent) {
    std::string steps;
    for (int i = 0; i < 300; ++i) {
        // The running number makes every label a different text, so no tool can be reused from the
        // cache for the next step.
        const std::string shape = R"({"kind":"text","text":"Label number )" + std::to_string(i) +
                                  R"( of the shelves, boxes and jars in the kitchen cupboard by the door","size":10,"depth":3,"edges":{"top":{"kind":"fillet","size":0.3}}})";
        steps += (i ? "," : "") + step("f" + std::to_string(i), "add", shape, at(0, i * 20.0, 0));
    }
    Builder b;
    const std::size_t before = resident_bytes();
    std::atomic<bool> running{true};
    // Starting at `before` and only ever raised, the peak cannot fall below it, so the unsigned
    // subtraction at the end cannot wrap. The sampler is the sole writer, which is why a separate
    // load and store are enough.
    std::atomic<std::size_t> peak{before};
    std::thread sampler([&] {
        while (running.load()) {
            peak.store(std::max(peak.load(), resident_bytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::string sentence = b.failure(R"({"steps":[)" + steps + "]}");
    // The flag has to be cleared before the join, or the sampler would loop on and the join would
    // not return. The peak is read after the join, when it no longer changes.
    running = false;
    sampler.join();
    // Ids count from f0, so f5 is the sixth label.
    EXPECT_EQ(sentence, "f5: the model exceeded the triangle budget; lower segment counts or blend voxel detail");
    // The limit is 2^30 bytes, 1 GiB, above what the process held before the build.
    EXPECT_LT(peak.load() - before, std::size_t{1} << 30) << "bytes added at the peak";
}

// Calls `evaluate_build` directly because `Builder::run` makes its own context, which a test could
// not cancel. The context is cancelled before the build starts, so the outcome does not depend on
// timing, and the sentence names no step.
TEST(Build, CancelledRunAnswersEditCancelled) {
    Builder b;
    solid::ExecutionContext context;
    context.cancel();
    const json::Value doc = parse(R"({"steps":[)" + step("a", "add", box(1, 1, 1), at(0, 0, 0)) +
                                  "," + step("b", "add", box(1, 1, 1), at(2, 0, 0)) + "]}");
    BuildOutput out = evaluate_build(*b.cache, doc, b.assets, context);
    ASSERT_TRUE(out.is_failed());
    EXPECT_EQ(std::get<BuildOutput::Failed>(out.result).sentence, "Edit cancelled.");
}

}  // namespace
}  // namespace tl::kernel::tests
