// The agent's quick print check: the summary's figures, its limits and its stops.
#include <gtest/gtest.h>

#include "print_check.hpp"
#include "recipe/queries.hpp"
#include "support.hpp"

namespace quillmere::agent {
namespace {

// Builds a document whose objects carry nothing but names. That is enough for the summary tests,
// where the names come from the document and the figures from the analysis. An empty list gives a
// document without objects.
tl::model::ModelDoc objects_named(std::vector<std::string> names) {
    tl::model::ModelDoc doc;
    for (auto& name : names) doc.objects.push_back({std::move(name)});
    return doc;
}

TEST(PrintCheckSummary, FiguresAndKeys) {
    tl::analysis::PrintAnalysis analysis;
    auto& s = analysis.total;
    // The filament body is listed twice, and the later figure replaces the earlier one: the
    // summary shows 3.3 from 3.26, not the sum of 15.6.
    s.filaments = {{"body", 0, 12.34}, {"red", 0, 0.05}, {"body", 0, 3.26}};
    s.printTime = 3570;  // 59.5 minutes, rounded up
    s.overhangArea = 123.4;
    s.minThickness = 0.805;
    s.thinWallArea = 0.04;  // above 0, so listed, though it rounds to 0.0
    s.floatingBodies = 2;
    s.colorChanges = 3;
    s.colorChangeLayers = 2;
    s.purgeGrams = 1.25;
    analysis.objects = {{}, {}, {}, {}};
    analysis.objects[0].bodies = 1;
    analysis.objects[1].bodies = 2;
    analysis.objects[2].bodies = 3;
    // The warning about colour changes is left out of the summary's list, and the other one stays.
    // The count itself is carried by colorChanges.
    analysis.warnings = {"The model changes color 3 times.", "Thin walls near the lid."};
    // Four summaries, three objects: the extra summary is not read.
    const auto summary = print_check_summary(objects_named({"Lid", "Lid", "Lid"}), analysis);
    // Object names become JSON keys and so have to differ: the second and third Lid get the
    // suffixes (2) and (3), which keeps their body counts apart.
    EXPECT_EQ(tl::json::write(summary),
              R"j({"warnings":["Thin walls near the lid."],"bodiesPerObject":{"Lid":1,"Lid (2)":2,"Lid (3)":3},)j"
              R"j("filamentGrams":{"body":3.3,"red":0.1},"printTime":"about 1 h 0 min","overhangMm2":123.0,)j"
              R"j("thinnestWallMm":0.81,"thinWallMm2":0.0,"floatingParts":2,"colorChanges":3,"colorChangeLayers":2,"purgeGrams":1.3})j");

    // Seconds are rounded to whole minutes, with a floor of one minute: 29 s would round to 0 but
    // reads 1. Hours are split off after rounding, so 3570 s is 59.5 minutes, becomes 60 and reads
    // 1 h 0 min, while 3630 s is 60.5, becomes 61 and reads 1 h 1 min.
    const std::vector<std::pair<double, std::string>> times = {
        {29, "about 1 min"}, {3540, "about 59 min"}, {3570, "about 1 h 0 min"}, {3630, "about 1 h 1 min"}};
    for (const auto& [seconds, text] : times) {
        tl::analysis::PrintAnalysis a;
        a.total.printTime = seconds;
        // An overhang this small is left out of the summary. The limit is applied before rounding,
        // since 0.6 would otherwise appear as 1.0. Thin walls differ: there 0.04 was enough to be
        // listed.
        a.total.overhangArea = 0.6;
        a.warnings = {"The model changes color once."};
        EXPECT_EQ(tl::json::write(print_check_summary(objects_named({}), a)),
                  R"({"warnings":[],"bodiesPerObject":{},"filamentGrams":{},"printTime":")" + text + R"("})");
    }
}

TEST(PrintCheck, LimitsAndStops) {
    testing::Turn turn(false);
    // The build has to succeed first, because the next lines dereference the draft model it leaves
    // behind. Changing just the title keeps the fixture's geometry.
    ASSERT_EQ(turn.call(ToolKind::build_model, R"({"changes":{"title":"P"}})").find("resultType")->as_string(), "success");
    const auto model = *turn.context->state.draft_model;
    const auto& recipe = turn.context->state.draft_recipe;
    const auto names = recipe::part_names(recipe, model.features);

    // Over the triangle cap nothing runs.
    tl::model::ModelDoc big = model;
    auto& mesh = big.regions.at(0).mesh;
    while (big.triangle_count() <= 412'345) {
        // The triangles are copied before they are appended, because inserting a vector's own
        // range into itself is not allowed: growth would invalidate the source iterators.
        const auto copy = mesh.triangles;
        mesh.triangles.insert(mesh.triangles.end(), copy.begin(), copy.end());
    }
    // Only this mesh was doubled, so the surplus can be cut from its end. The total was at or
    // below the target before the last doubling, so the surplus is no larger than the half just
    // added.
    mesh.triangles.resize(mesh.triangles.size() - (big.triangle_count() - 412'345));
    ASSERT_EQ(big.triangle_count(), 412'345u);
    EXPECT_EQ(tl::json::write(turn.runtime.block_on(run_print_check(turn.runtime, big, recipe, {}))),
              R"({"skipped":"The model has 412,345 triangles; the quick check covers up to 300,000."})");

    // A clock that jumps past five seconds stops the analysis at its next check.
    auto start = std::chrono::steady_clock::now();
    int calls = 0;
    // The first reading gives the start time and every later one lies six seconds after it, so the
    // time limit is reached without any real waiting.
    auto late = [&] { return start + (calls++ == 0 ? std::chrono::seconds(0) : std::chrono::seconds(6)); };
    EXPECT_EQ(tl::json::write(print_check_task(model, names, {}, late)),
              R"({"skipped":"The check took too long for this model."})");
    // Five seconds exactly is still in time.
    calls = 0;
    // Both clocks share the counter, which is why it is reset first. Without the reset all
    // readings would be five seconds past the start, the elapsed time would be zero, and the edge
    // would not be tested.
    auto edge = [&] { return start + (calls++ == 0 ? std::chrono::seconds(0) : std::chrono::seconds(5)); };
    EXPECT_NE(print_check_task(model, names, {}, edge).find("printTime"), nullptr);

    projects::CancelToken cancelled;
    cancelled.cancel();
    // Cancellation is reported in the same skipped form as the size and time limits, so a caller
    // has one shape to handle when there are no figures.
    EXPECT_EQ(tl::json::write(print_check_task(model, names, cancelled)), R"({"skipped":"Analysis cancelled."})");
    EXPECT_NE(turn.runtime.block_on(run_print_check(turn.runtime, model, recipe, {})).find("bodiesPerObject"), nullptr);
}

}  // namespace
}  // namespace quillmere::agent
