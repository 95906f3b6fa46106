// The editor table's rules as scripted scenarios: preview jobs whose builds a scenario holds and
// releases, run once with a stand-in model and once with the real model build behind the gate.
#include "editor/table.hpp"

#include "support.hpp"

namespace quillmere::editor::testing {
namespace {

constexpr std::string_view superseded = "Superseded by a newer preview.";
constexpr std::string_view cancelled = "Preview cancelled.";
constexpr std::string_view gone = "That preview is no longer available.";

struct Scenario : ::testing::TestWithParam<BuildKind> {
    tl::runtime::Runtime runtime;
    HeldBuilds builds{runtime, GetParam()};
    EditorTable table;
    const std::string a = projects::new_identifier();
    const std::string b = projects::new_identifier();

    // Starts the preview of `title` for a design at (epoch, generation); waits until it builds
    // (or, when it is refused, until it has answered).
    std::shared_ptr<Pending> start(const std::string& id, std::uint64_t epoch,
                                   std::uint64_t generation, const std::string& title,
                                   bool empty = false) {
        auto pending = std::make_shared<Pending>();
        auto job = run_into(pending, table, id, epoch, generation, titled(title, empty),
                            builds.function());
        runtime.spawn(std::move(job));
        EXPECT_TRUE(eventually([&] { return builds.gate(title)->started || pending->answered(); }))
            << title;
        return pending;
    }
    // A preview of `title` built to its end.
    void finished(const std::string& id, std::uint64_t epoch, std::uint64_t generation,
                  const std::string& title) {
        auto job = start(id, epoch, generation, title);
        builds.release(title);
        EXPECT_EQ(job->wait(), "ok " + std::to_string(generation));
    }
    // "model {name of its first object}" for readable bytes, else the sentence.
    std::string read(const std::string& id, std::uint64_t generation) {
        auto bytes = table.read_preview_result(id, generation);
        if (!bytes) return bytes.error();
        auto model = tl::model::ModelDoc::decode(**bytes);
        if (!model) return "undecodable: " + model.error();
        return "model " + model->objects.at(0).name;
    }
};

TEST_P(Scenario, ARequestNotNewerIsRefusedAtOnceAndTheRunningJobGoesOn) {
    auto five = start(a, 1, 5, "five");
    EXPECT_EQ(start(a, 1, 5, "again")->wait(), superseded);
    EXPECT_EQ(start(a, 1, 4, "older")->wait(), superseded);
    EXPECT_EQ(start(a, 0, 9, "old epoch")->wait(), superseded);
    EXPECT_FALSE(builds.gate("again")->started);
    EXPECT_TRUE(table.is_running(a));
    builds.release("five");
    EXPECT_EQ(five->wait(), "ok 5");
    EXPECT_EQ(read(a, 5), "model five");
}

TEST_P(Scenario, ANewerGenerationCancelsTheRunningJobWhichIsSupersededEvenWhenItsBuildSucceeds) {
    builds.gate("five")->ignores_cancel = true;
    auto five = start(a, 1, 5, "five");
    auto six = start(a, 1, 6, "six");
    builds.release("five");
    EXPECT_EQ(five->wait(), superseded);
    EXPECT_EQ(read(a, 5), superseded);
    builds.release("six");
    EXPECT_EQ(six->wait(), "ok 6");
    EXPECT_EQ(read(a, 6), "model six");
}

TEST_P(Scenario, AHigherEpochWinsOverAHigherGeneration) {
    auto old = start(a, 1, 9, "nine");
    auto newer = start(a, 2, 1, "one");
    // The overtaken job's held build sees its token and stops.
    EXPECT_EQ(old->wait(), superseded);
    builds.release("one");
    EXPECT_EQ(newer->wait(), "ok 1");
}

TEST_P(Scenario, TheFinishedGenerationStaysReadableWhileTheNextBuildsAndNotAfter) {
    finished(a, 1, 5, "five");
    auto six = start(a, 1, 6, "six");
    EXPECT_EQ(read(a, 5), "model five");
    EXPECT_EQ(read(a, 5), "model five");  // read, not taken
    EXPECT_EQ(read(a, 4), superseded);
    EXPECT_EQ(read(a, 6), gone);
    EXPECT_EQ(read(a, 7), gone);
    builds.release("six");
    EXPECT_EQ(six->wait(), "ok 6");
    EXPECT_EQ(read(a, 6), "model six");
    EXPECT_EQ(read(a, 5), superseded);
    EXPECT_EQ(read(b, 6), gone);  // another design has none
}

TEST_P(Scenario, ARegistrationWithANewEpochDropsTheFinishedPreview) {
    finished(a, 1, 5, "five");
    auto below = start(a, 2, 6, "six");
    EXPECT_EQ(read(a, 5), superseded);
    builds.release("six");
    EXPECT_EQ(below->wait(), "ok 6");

    finished(a, 2, 8, "eight");
    auto above = start(a, 3, 3, "three");
    EXPECT_EQ(read(a, 8), gone);  // not below the latest registered generation, 3
    builds.release("three");
    EXPECT_EQ(above->wait(), "ok 3");
}

TEST_P(Scenario, CancellingARunningPreviewKeepsTheEarlierOneReadable) {
    finished(a, 1, 5, "five");
    auto six = start(a, 1, 6, "six");
    table.cancel_preview(a);
    EXPECT_EQ(six->wait(), cancelled);
    EXPECT_FALSE(table.is_running(a));
    EXPECT_EQ(read(a, 5), "model five");
    // Cancelling an idle design does nothing; the next generation builds normally.
    table.cancel_preview(a);
    finished(a, 1, 7, "seven");
}

TEST_P(Scenario, AFailedBuildAnswersItsSentenceAndLeavesThePreviousPreview) {
    finished(a, 1, 5, "five");
    auto six = start(a, 1, 6, "empty", true);
    builds.release("empty");
    EXPECT_EQ(six->wait(), "Add at least one feature before building.");
    EXPECT_EQ(read(a, 5), "model five");
    EXPECT_EQ(read(a, 6), gone);
}

TEST_P(Scenario, ClearingAndForgettingDropEveryPreviewAndSupersedeRunningJobs) {
    finished(a, 1, 1, "a1");
    auto b1 = start(b, 1, 1, "b1");
    table.clear_previews();
    EXPECT_EQ(read(a, 1), gone);
    builds.release("b1");
    EXPECT_EQ(b1->wait(), superseded);
    EXPECT_EQ(read(b, 1), gone);

    // After clearing, the same generation registers again as new.
    finished(a, 1, 1, "a1 again");
    auto b2 = start(b, 1, 2, "b2");
    table.forget_project_edits(b);
    EXPECT_EQ(b2->wait(), superseded);
    EXPECT_EQ(read(a, 1), "model a1 again");
}

TEST_P(Scenario, ACommitTakesTheFinishedPreviewOnlyForTheSameEpochTitleAndInput) {
    finished(a, 1, 5, "five");
    EXPECT_FALSE(table.take_matching_preview(a, 1, titled("Five")).has_value());
    EXPECT_FALSE(table.take_matching_preview(a, 2, titled("five")).has_value());
    auto other_input = titled("five");
    other_input.parameters[0].value = 80;
    EXPECT_FALSE(table.take_matching_preview(a, 1, other_input).has_value());
    EXPECT_FALSE(table.take_matching_preview(b, 1, titled("five")).has_value());
    EXPECT_EQ(read(a, 5), "model five");

    // A recipe that differs only in what the compiler drops (a feature's name) still matches;
    // the build then carries the commit's recipe.
    auto renamed = titled("five");
    renamed.features[0].name = "Foot";
    auto taken = table.take_matching_preview(a, 1, renamed);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->recipe, renamed);
    EXPECT_EQ(taken->model.objects.at(0).name, "five");
    EXPECT_EQ(read(a, 5), gone);
    EXPECT_FALSE(table.take_matching_preview(a, 1, renamed).has_value());
}

TEST_P(Scenario, AFinishedAnswerCarriesTheGenerationTheBuiltRecipeAndTheReport) {
    auto job = start(a, 4, 12, "twelve");
    builds.release("twelve");
    job->wait();
    std::lock_guard lock(job->mutex);
    ASSERT_TRUE(job->answer->has_value()) << job->answer->error();
    const auto& answer = **job->answer;
    EXPECT_EQ(answer.generation, 12u);
    EXPECT_EQ(answer.recipe, titled("twelve").serialize());
    EXPECT_FALSE(answer.report.engine.empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, Scenario, ::testing::Values(BuildKind::fake, BuildKind::real),
                         [](const auto& info) {
                             return std::string(info.param == BuildKind::fake ? "Fake" : "Real");
                         });

}  // namespace
}  // namespace quillmere::editor::testing
