// The model build from recipe to model document, and the quillmere-build program around it.
#include "geometry/build.hpp"

#include "asset_files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "recipe/validate.hpp"
#include "tl-base/json.hpp"

namespace quillmere::geometry {
namespace {

namespace fs = std::filesystem;

// Builds recipes in two ways and checks what comes back: in process, through build_recipe on a
// runtime, and from outside, by running the quillmere-build program in a shell. The Builds tests
// turn JSON into a recipe with recipe_of, pass it on with an asset source, a solid cache and a
// cancel callback, and look at the model and report directly. The Program tests go through files
// and judge by exit status, printed report, error text and written model. The plate recipe serves
// both: a plate with a hole through it, 4000 - 160 = 3840 mm³, and a cut too far away to touch it.
const char* const plate_recipe = R"({"title":"Plate","features":[
    {"id":"base","op":"add","shape":{"kind":"box","size":[20,20,10]}},
    {"id":"hole","op":"cut","shape":{"kind":"box","size":[4,4,30]}},
    {"id":"missHole3","op":"cut","at":[100,0,0],"shape":{"kind":"box","size":[1,1,1]}}]})";

// A refused recipe is recorded as a failure but doesn't end the test, since ASSERT can't be used
// in a function that returns a value; the caller goes on with an empty recipe.
recipe::Recipe recipe_of(std::string_view text) {
    auto document = tl::json::parse(text);
    EXPECT_TRUE(document);
    auto read = recipe::parse_recipe(*document);
    EXPECT_TRUE(read) << read.error();
    return read ? std::move(*read) : recipe::Recipe{};
}

class Builds : public ::testing::Test {
  protected:
    // Blocks until the build has finished. The asset folder doesn't exist and both caches are new
    // for each call, so nothing carries over between builds and an imported model can't be found;
    // a test that needs asset files makes its own BuildInput.
    BuildResult build(
        recipe::Recipe recipe, tl::kernel::CancelCallback cancel = [] { return false; }) {
        BuildInput input{std::move(recipe),
                         AssetSource("/nonexistent", std::make_shared<AssetCache>()),
                         tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
                         std::move(cancel)};
        return runtime.block_on(build_recipe(runtime, std::move(input)));
    }
    tl::runtime::Runtime runtime;
};

TEST_F(Builds, ARecipeBecomesAModelWithItsNotes) {
    const BuildResult built = build(recipe_of(plate_recipe));
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->model.validate());
    // The cutter is 30 mm tall but only 10 mm of it lies in the plate, so 4 × 4 × 10 = 160 is
    // taken from 4000.
    EXPECT_NEAR(*built->report.volume, 20 * 20 * 10 - 4 * 4 * 10, 1e-6);
    EXPECT_EQ(built->recipe.title, "Plate");
    // back() on an empty vector is undefined, so this has to end the test first.
    ASSERT_FALSE(built->report.warnings.empty());
    // The feature has no name, so the note words its id: missHole3 splits at the capital and at
    // the digit.
    EXPECT_EQ(built->report.warnings.back(),
              "\u201cMiss hole 3\u201d doesn't cut anything \u2014 move it into the part it "
              "should cut.");
}

TEST_F(Builds, RefusalsAndCancellation) {
    // recipe_of expects reading to succeed, so an empty feature list is still a readable recipe
    // and the refusal comes from the build.
    const BuildResult empty = build(recipe_of(R"({"title":"t","features":[]})"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Add at least one feature before building.");
    const BuildResult cancelled = build(recipe_of(plate_recipe), [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Edit cancelled.");
    // The recipe reads without its asset being looked for; the build is what reports the missing
    // model.
    const BuildResult missing = build(recipe_of(
        R"({"title":"t","features":[{"id":"m","op":"add","shape":{"kind":"mesh","asset":"gone"}}]})"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), tl::kernel::missing_model_message("gone"));
}

// Every shape kind (the imported mesh and outline from files), patterns of all three kinds, a
// mirrored group of two colours, a paint, a cut and an intersect.
TEST_F(Builds, EveryShapeKindBuildsToAValidModel) {
    const test_support::TempFolder folder;
    test_support::write_test_assets(folder);
    std::ifstream in(std::string(QM_GEOMETRY_TEST_DATA) + "/every_kind_build.json");
    std::stringstream text;
    text << in.rdbuf();

    // Put together by hand because build() points at a folder that doesn't exist.
    BuildInput input{recipe_of(text.str()),
                     AssetSource(folder.path(), std::make_shared<AssetCache>()),
                     tl::kernel::EngineCache::create(tl::kernel::EngineCache::standard_budget),
                     [] { return false; }};
    const BuildResult built = runtime.block_on(build_recipe(runtime, std::move(input)));
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->model.validate());
    std::vector<std::string> ids;
    // Entries with a slash in their id are left out, so only the plain ids count: 26 + 6 = 32.
    for (const auto& entry : built->report.features)
        if (entry.find("id")->as_string().find('/') == std::string::npos)
            ids.push_back(entry.find("id")->as_string());
    EXPECT_EQ(ids.size(), 26u + 6u);  // every kind, then the group, patterns, paint, cut, trim
    EXPECT_EQ(built->report.colors.size(), 3u);
    // A set, because regions may share a filament; what matters is which numbers occur.
    std::set<std::uint16_t> filaments;
    for (const auto& region : built->model.regions) filaments.insert(region.filament);
    EXPECT_EQ(filaments, (std::set<std::uint16_t>{0, 1, 2}));
}

// ---- quillmere-build -------------------------------------------------------------------------

struct ProgramRun {
    // No exit status is negative, so -1 marks a run that didn't exit normally.
    int status = -1;
    std::string out, err;
};

// GoogleTest makes a new fixture for each test, so each starts with an empty folder. Runs within
// one test share it, and a model.bin left by an earlier run is still there for a later one.
class Program : public ::testing::Test {
  protected:
    test_support::TempFolder temp;
    // Refers into temp, which has to be declared first because members are initialised in the
    // order of declaration.
    const fs::path& folder = temp.path();
    ProgramRun run(const std::string& recipe_text) {
        // The unnamed stream closes at the end of this statement, which flushes the recipe before
        // the program opens it.
        std::ofstream(folder / "recipe.json") << recipe_text;
        const std::string command =
            std::string(QM_BUILD_PROGRAM) + " '" + (folder / "recipe.json").string() + "' '" +
            (folder / "model.bin").string() + "' >'" + (folder / "out").string() + "' 2>'" +
            (folder / "err").string() + "'";
        ProgramRun result;
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code; the code can be taken out only after a
        // normal exit.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(folder / "out");
        result.err = slurp(folder / "err");
        return result;
    }
    // A file that can't be opened reads as an empty string, the same as an empty file.
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(Program, WritesTheModelAndPrintsTheReport) {
    const ProgramRun built = run(plate_recipe);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    const std::string bytes = slurp(folder / "model.bin");
    auto model = tl::model::ModelDoc::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(model) << model.error();
    auto report = tl::json::parse(built.out);
    ASSERT_TRUE(report) << built.out;
    EXPECT_EQ(report->find("volume")->as_number(), 3840.0);
}

// Rounded and chamfered rims on curved outlines: each band between two layers is a strip of
// planar trapezoids, so the volume is that of the layered mesh of the same rings.
TEST_F(Program, RimsBuildToTheVolumesOfTheirLayers) {
    // The second row worked out: 48 sides of circumradius 8 enclose 24 · sin 7.5° · 64 = 200.488,
    // so the 10 mm between the chamfers hold 2004.882. A chamfer of 1 moves the sides in by 1 and
    // the corners to 8 - 1/cos 3.75° = 6.998; each 1 mm frustum between those rings holds 176.422,
    // and the sum is 2357.727. A round cylinder would give 2364.57, so the figures depend on the
    // segment counts.
    const std::pair<const char*, double> table[] = {
        {R"({"kind":"cylinder","radius":10,"height":10,"edges":{"top":{"kind":"fillet","size":2}}})",
         3085.752},
        {R"({"kind":"cylinder","radius":8,"height":12,"segments":48,"edges":{"top":{"kind":"chamfer","size":1},"bottom":{"kind":"chamfer","size":1}}})",
         2357.727},
        {R"({"kind":"cylinder","radius":6,"height":8,"edges":{"top":{"kind":"chamfer","size":0.8},"bottom":{"kind":"fillet","size":1.5}}})",
         874.736},
        {R"({"kind":"tube","radius":10,"wall":2,"height":10,"edges":{"top":{"kind":"fillet","size":0.8}}})",
         1113.989},
        {R"({"kind":"box","size":[30,20,10],"corners":3,"edges":{"top":{"kind":"fillet","size":1}}})",
         5901.05},
    };
    for (const auto& [shape, volume] : table) {
        SCOPED_TRACE(shape);
        const ProgramRun built = run(std::string(R"({"title":"Rim","features":[{"id":"part","op":"add","shape":)") +
                                     shape + "}]}");
        // A failure here ends the whole test, so the shapes after it aren't tried.
        ASSERT_EQ(built.status, 0) << built.err;
        auto report = tl::json::parse(built.out);
        ASSERT_TRUE(report) << built.out;
        // The figures above carry three decimals (two for the box).
        EXPECT_NEAR(report->find("volume")->as_number(), volume, 0.006);
    }
}

TEST_F(Program, ARefusedRecipeOrAFailedBuildIsASentenceOnTheErrorStream) {
    const ProgramRun refused = run(R"({"features":[]})");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(refused.err.empty());
    // The first line break is also the last character. The check for emptiness above is needed as
    // well: on an empty string size() - 1 wraps to npos, which is also what find returns, and the
    // two would match.
    EXPECT_EQ(refused.err.find("\n"), refused.err.size() - 1);  // one sentence
    // The 3 mm cutter swallows the 1 mm cube, so nothing is left to write; the sentence opens with
    // the id of the cut.
    const ProgramRun failed = run(R"({"title":"t","features":[
        {"id":"base","op":"add","shape":{"kind":"box","size":[1,1,1]}},
        {"id":"all","op":"cut","shape":{"kind":"box","size":[3,3,3]}}]})");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "all: this operation removed all material\n");
    // No run in this test succeeds, so a file here could only come from a failed one.
    EXPECT_FALSE(fs::exists(folder / "model.bin"));
}

// A title from a stored file or a peer reads with whatever it holds but NUL; the names and
// lines made from it replace the rest where they are written.
TEST_F(Program, TitlesReadWithTheirHiddenCharacters) {
    // Raw strings keep the backslashes, so the escapes reach the JSON reader and are decoded
    // there. A tab, a line break, a bell and a right-to-left override pass; of these rows only the
    // NUL is refused.
    const struct {
        const char* title;  // as JSON text
        int status;
        std::string err;
    } rows[] = {
        {R"(a\tb)", 0, ""},
        {R"(Box\nwith lid)", 0, ""},
        {R"(Box \u0007\u202Ediltuo)", 0, ""},
        {R"(Box\u0000)", 1, "The title can't hold the NUL character (U+0000).\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const ProgramRun built = run(std::string(R"({"title":")") + row.title +
                                     R"(","features":[{"id":"s","op":"add","shape":{"kind":"sphere","radius":2}}]})");
        EXPECT_EQ(built.status, row.status);
        EXPECT_EQ(built.err, row.err);
    }
}

// Every count is a resolved value first: one beyond ±10000, or one that is no number, gets the
// "evaluates to" sentence with its digits written out, before its own range is looked at.
TEST_F(Program, CountsBeyondTheValueRangeAreWordedAsValues) {
    const std::string big = "100000000000000000000";
    // 65 sides lie inside ±10000 and get the polygon's own sentence, while 100000 sides stop at
    // the value check. 1/0^2 fails while it is worked out, before there is a value to compare. A
    // fractional power of -8 is NaN, which lies in no range. That row has the j delimiter because
    // its text holds )", which would end a plain raw string.
    const struct {
        const char* name;
        std::string feature;
        std::string sentence;
    } rows[] = {
        {"pyramid sides", R"("shape":{"kind":"pyramid","sides":100000,"radius":10,"height":10})",
         "sides evaluates to 100000, outside ±10000 mm"},
        {"pyramid sides of 1e20", R"("shape":{"kind":"pyramid","sides":1e20,"radius":10,"height":10})",
         "sides evaluates to " + big + ", outside ±10000 mm"},
        {"polygon sides just past the range", R"("shape":{"kind":"polygon","sides":65,"radius":10,"height":2})",
         "sides must be between 3 and 64"},
        {"star points", R"("shape":{"kind":"star","points":"1e20","outer":10,"inner":5,"height":2})",
         "points evaluates to " + big + ", outside ±10000 mm"},
        {"cylinder segments", R"("shape":{"kind":"cylinder","radius":5,"height":5,"segments":1e6})",
         "segments evaluates to 1000000, outside ±10000 mm"},
        {"arc segments",
         R"("shape":{"kind":"extrude","height":2,"outline":[[0,0],{"arc":{"center":[0,0],"radius":5,"from":0,"to":90,"segments":"1/0^2"}}]})",
         "arc segments: division by zero"},
        {"arc segments beyond the range",
         R"("shape":{"kind":"extrude","height":2,"outline":[[0,0],{"arc":{"center":[0,0],"radius":5,"from":0,"to":90,"segments":1e20}}]})",
         "arc segments evaluates to " + big + ", outside ±10000 mm"},
        {"gear teeth", R"("shape":{"kind":"gear","teeth":1e20,"module":1,"thickness":3})",
         "teeth evaluates to " + big + ", outside ±10000 mm"},
        {"thread starts", R"("shape":{"kind":"thread","diameter":10,"length":10,"starts":"10^20"})",
         "starts evaluates to " + big + ", outside ±10000 mm"},
        {"linear pattern count",
         R"("shape":{"kind":"sphere","radius":2},"pattern":{"kind":"linear","count":1e20,"step":[5,0,0]})",
         "pattern count evaluates to " + big + ", outside ±10000 mm"},
        {"polar pattern count that is no number",
         R"j("shape":{"kind":"sphere","radius":2},"pattern":{"kind":"polar","count":"(-8)^(1/3)"})j",
         "pattern count evaluates to NaN, outside ±10000 mm"},
        {"second grid count",
         R"("shape":{"kind":"sphere","radius":2},"pattern":{"kind":"grid","count":[2,1e20],"step":[5,5]})",
         "grid count evaluates to " + big + ", outside ±10000 mm"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's text lands inside the feature object, so it can add a pattern beside the
        // shape.
        const ProgramRun built =
            run(std::string(R"({"title":"Counts","features":[{"id":"s","op":"add",)") + row.feature + "}]}");
        EXPECT_EQ(built.status, 1);
        EXPECT_EQ(built.err, "Feature `s`: " + row.sentence + "\n");
    }
}

}  // namespace
}  // namespace quillmere::geometry
