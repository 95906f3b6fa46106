// Runs of steps of one kind, evaluated as one Boolean, give what the same steps give one
// Boolean a step: the same report with its no-effect notes, the same material per filament,
// the same failures naming the same step; and an edit resumes from the start of the run it
// changed.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "build_support.hpp"
#include "spec_text.hpp"
#include "support.hpp"
#include "tl-kernel/build.hpp"

namespace tl::kernel::tests {
namespace {

BuildOutput build(EngineCache& cache, const std::string& text, bool runs) {
    BuildOptions options;
    options.step_runs = runs;
    return evaluate_build(cache, parse(text), {}, solid::ExecutionContext(), options);
}

std::string cylinder(double r, double h) {
    return R"({"kind":"cylinder","radius":)" + std::to_string(r) + R"(,"height":)" +
           std::to_string(h) + R"(,"segments":24})";
}

std::string spec(const std::string& steps, bool two_colours = false) {
    return std::string("{") + (two_colours ? palette2 : "") + R"("steps":[)" + steps + "]}";
}

// A 40 × 40 × 10 plate on the bed.
std::string plate() {
    return step("plate", "add", box(40, 40, 10), at(0, 0, 5));
}

// A hole through the plate at (x, y).
std::string hole(const std::string& id, double x, double y, double r = 1.5) {
    return step(id, "cut", cylinder(r, 20), at(x, y, 5));
}

struct RunRow {
    const char* name;
    std::string spec;
    std::string sentence = {};  // of a failing build
    bool fewer = false;         // fewer Booleans in runs: no run had to go step by step
};
void PrintTo(const RunRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<RunRow> run_rows() {
    std::string grid = plate();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            grid += "," + hole("h" + std::to_string(3 * i + j), -12.0 + 12 * i, -12.0 + 12 * j);
    // A cut far off, one that only touches the plate's side, a cavity inside it and a notch
    // at its corner smaller than the volume tolerance (4000 mm³ × 1e-6): the notch leaves the
    // bounds as they were, so it has no effect.
    const std::string misses = step("miss", "cut", box(2, 2, 2), at(90, 0, 5)) + "," +
                               step("graze", "cut", box(2, 2, 2), at(21, 0, 5)) + "," +
                               step("cavity", "cut", box(2, 2, 2), at(6, 6, 5)) + "," +
                               step("notch", "cut", box(0.1, 0.1, 0.1), at(20, 20, 10));
    // A spike whose tip a cut takes off: too little volume to count, but the bounds move.
    const std::string spike =
        plate() + "," + step("spike", "add", box(0.05, 0.05, 10), at(0, 0, 15)) + "," +
        hole("a", -10, -10) + "," + step("tip", "cut", box(0.2, 0.2, 0.02), at(0, 0, 20)) + "," +
        hole("b", 10, 10);
    const std::string red = R"("color":1)";
    const std::string two =
        plate() + "," + step("inlay", "add", box(10, 10, 4), at(-10, 0, 9), red) + "," +
        step("boss", "add", box(6, 6, 6), at(-14, 0, 12)) + "," + hole("across", -15, 0) + "," +
        hole("main", 10, 10) + "," + hole("red", -8, 2, 1);
    const std::string red_away =
        plate() + "," + step("dot", "add", box(2, 2, 2), at(15, 15, 11), red) + "," +
        hole("a", -10, -10) + "," + step("lift", "cut", box(3, 3, 3), at(15, 15, 11)) + "," +
        hole("b", -10, 10);
    const std::string again = plate() + "," + hole("a", 0, 0) + "," + hole("same", 0, 0) + "," +
                              hole("wider", 0, 0, 2) + "," + hole("b", 10, 0);
    return {
        {"holes apart", spec(grid), "", true},
        {"cuts that miss, graze, hollow and nick", spec(plate() + "," + misses), "", true},
        {"a tip too small to weigh", spec(spike)},
        {"two filaments cut across", spec(two, true), "", true},
        {"a filament cut away", spec(red_away, true)},
        {"a cut repeated", spec(again)},
    };
}

class StepRuns : public testing::TestWithParam<RunRow> {};

TEST_P(StepRuns, GiveWhatTheStepsGiveOneAtATime) {
    auto alone_cache = EngineCache::create(EngineCache::standard_budget);
    auto runs_cache = EngineCache::create(EngineCache::standard_budget);
    const std::uint64_t before = booleans();
    const BuildOutput alone = build(*alone_cache, GetParam().spec, false);
    const std::uint64_t alone_work = booleans() - before;
    const BuildOutput runs = build(*runs_cache, GetParam().spec, true);
    const std::uint64_t runs_work = booleans() - before - alone_work;
    if (GetParam().fewer) {
        EXPECT_LT(runs_work, alone_work);
    }
    ASSERT_FALSE(alone.is_failed()) << std::get<BuildOutput::Failed>(alone.result).sentence;
    ASSERT_FALSE(runs.is_failed()) << std::get<BuildOutput::Failed>(runs.result).sentence;
    const Report& a = std::get<BuildOutput::Built>(alone.result).report;
    const Report& b = std::get<BuildOutput::Built>(runs.result).report;
    EXPECT_EQ(b.features, a.features);
    EXPECT_EQ(b.warnings, a.warnings);
    EXPECT_EQ(b.bounds, a.bounds);
    EXPECT_EQ(b.bodies, a.bodies);
    // A batched Boolean triangulates differently from a chain of them; the measures agree.
    EXPECT_NEAR(*b.volume, *a.volume, 0.011);
    EXPECT_NEAR(*b.area, *a.area, 0.011);
    ASSERT_EQ(b.colors.size(), a.colors.size());
    for (std::size_t k = 0; k < a.colors.size(); ++k) {
        EXPECT_EQ(b.colors[k].filament, a.colors[k].filament);
        EXPECT_NEAR(b.colors[k].volume, a.colors[k].volume, 0.011);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StepRuns, testing::ValuesIn(run_rows()), RowName());

// The step a failure names is the one that fails when the steps run one at a time.
std::vector<RunRow> failing_rows() {
    // Rows of 30 spheres of 4,608 triangles each: the fourth row passes 500,000.
    std::string spheres;
    for (int row = 0; row < 4; ++row) {
        std::string copies;
        for (int i = 0; i < 30; ++i) copies += (i ? "," : "") + at(12.0 * i, 20.0 * row, 5);
        spheres += std::string(row ? "," : "") + step("s" + std::to_string(row), "add",
                                                      R"({"kind":"sphere","radius":5})", copies);
    }
    return {
        {"a cut in a run takes everything",
         spec(plate() + "," + step("far", "cut", box(2, 2, 2), at(90, 0, 5)) + "," +
              step("all", "cut", box(50, 50, 20), at(0, 0, 5))),
         "all: this operation removed all material"},
        {"adds over the model's budget", spec(spheres),
         "s3: the model exceeded the triangle budget; lower segment counts or blend voxel "
         "detail"},
        {"a shape without volume after a run",
         spec(plate() + "," + hole("a", 0, 0) + "," + hole("b", 10, 0) + "," +
              step("flat", "cut", box(0, 1, 1), at(-10, 0, 5))),
         "flat: dimensions must be positive"},
    };
}

class FailingRuns : public testing::TestWithParam<RunRow> {};

TEST_P(FailingRuns, NameTheStepThatFails) {
    auto alone_cache = EngineCache::create(EngineCache::standard_budget);
    auto runs_cache = EngineCache::create(EngineCache::standard_budget);
    const BuildOutput alone = build(*alone_cache, GetParam().spec, false);
    const BuildOutput runs = build(*runs_cache, GetParam().spec, true);
    ASSERT_TRUE(alone.is_failed());
    ASSERT_TRUE(runs.is_failed());
    EXPECT_EQ(std::get<BuildOutput::Failed>(alone.result).sentence, GetParam().sentence);
    EXPECT_EQ(std::get<BuildOutput::Failed>(runs.result).sentence, GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailingRuns, testing::ValuesIn(failing_rows()), RowName());

std::string five_holes(double third_radius, int extra = 0) {
    std::string steps = plate();
    for (int i = 0; i < 5 + extra; ++i)
        steps += "," + hole("h" + std::to_string(i), -15.0 + 6 * i, 0, i == 2 ? third_radius : 1.5);
    return spec(steps);
}

// A run's prefix is stored where it ends: an edit inside it evaluates the run again from its
// start, one Boolean, and a step added after it resumes from its end.
TEST(StepRunCache, AnEditResumesFromTheStartOfItsRun) {
    auto cache = EngineCache::create(EngineCache::standard_budget);
    ASSERT_FALSE(build(*cache, five_holes(1.5), true).is_failed());
    for (const std::string& next : {five_holes(2), five_holes(2, 1)}) {
        const std::uint64_t before = booleans();
        const BuildOutput warm = build(*cache, next, true);
        EXPECT_EQ(booleans() - before, 1u);
        auto fresh = EngineCache::create(EngineCache::standard_budget);
        const BuildOutput cold = build(*fresh, next, true);
        ASSERT_FALSE(warm.is_failed());
        ASSERT_FALSE(cold.is_failed());
        const Report& a = std::get<BuildOutput::Built>(warm.result).report;
        const Report& b = std::get<BuildOutput::Built>(cold.result).report;
        EXPECT_EQ(a.features, b.features);
        EXPECT_NEAR(*a.volume, *b.volume, 0.011);
    }
}

// Holes of one tool, met again at every hole after the first (one of them a pattern of two),
// placed before the run is made ready: each hole's walls name its own feature, and the model
// is the same on any number of threads.
TEST(StepRunModel, HolesOfOneToolNameTheirOwnFeaturesOnAnyNumberOfThreads) {
    std::string steps = step("plate", "add", box(40, 40, 10), at(0, 0, 5), R"("feature":0)");
    for (int i = 0; i < 4; ++i)
        steps += "," + step("h" + std::to_string(i), "cut", cylinder(1.5, 20),
                            at(-12.0 + 8 * i, -8, 5), "\"feature\":" + std::to_string(i + 1));
    steps += "," + step("pair", "cut", cylinder(1.5, 20), at(-6, 10, 5) + "," + at(6, 10, 5),
                        R"("feature":5)");
    const std::string text =
        R"({"features":["plate","h0","h1","h2","h3","pair"],"steps":[)" + steps + "]}";
    std::optional<std::vector<std::uint8_t>> first;
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        auto cache = EngineCache::create(EngineCache::standard_budget);
        const BuildOutput out = build(*cache, text, true);
        ASSERT_FALSE(out.is_failed()) << std::get<BuildOutput::Failed>(out.result).sentence;
        const model::ModelDoc& model = std::get<BuildOutput::Built>(out.result).model;
        ASSERT_EQ(model.regions.size(), 1u);
        const auto& refs = model.regions[0].feature_refs;
        for (std::uint16_t ref = 0; ref < 6; ++ref)
            EXPECT_GT(std::count(refs.begin(), refs.end(), ref), 0) << ref;
        auto bytes = model.encode();
        ASSERT_TRUE(bytes);
        if (!first)
            first = std::move(*bytes);
        else
            EXPECT_EQ(*bytes, *first);
    }
}

}  // namespace
}  // namespace tl::kernel::tests
