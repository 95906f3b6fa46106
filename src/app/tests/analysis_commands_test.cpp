// An analysis run that has passed its last cancel check when something else lands: it still
// answers its figures, and what is kept of it depends on what landed. The hook holds the run at
// that moment, so each case happens in this order every time.
#include <gmock/gmock.h>

#include <functional>

#include "support.hpp"
#include "test_seams.hpp"

namespace quillmere::app::testing {
namespace {

struct LateArrival {
    const char* name;
    // Done by the hook, on the run's thread, with the design's id.
    std::function<void(AppFixture&, const std::string&)> land;
    const char* read_back;  // the start of read_analysis's answer afterwards
    std::size_t cached;
};
void PrintTo(const LateArrival& c, std::ostream* os) { *os << c.name; }

struct AnalysisCommands : AppFixture, ::testing::WithParamInterface<LateArrival> {};

TEST_P(AnalysisCommands, ARunPastItsLastCancelCheck) {
    const auto& c = GetParam();
    start();
    const auto project = commit_small(make_project("Tetra"));
    const auto design = R"({"id":")" + project.id + R"(","revision":")" + project.revisions.at(0) + R"("})";
    int landed = 0;
    const seams::HoldAfterAnalysis held([&](const std::string& id) {
        c.land(*this, id);
        ++landed;
    });
    EXPECT_THAT(call_text("analyze_model", design), ::testing::StartsWith(R"(ok {"objects":[)"));
    EXPECT_EQ(landed, 1);
    EXPECT_THAT(call_text("read_analysis", design), ::testing::StartsWith(c.read_back));
    EXPECT_EQ(desktop().designs.analyses_kept(), c.cached);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisCommands,
    ::testing::Values(
        // The design's deletion cancels the run too late: the result must not outlive it.
        LateArrival{"deleted",
                    [](AppFixture& f, const std::string& id) {
                        EXPECT_EQ(f.call_text("delete_project", R"({"id":")" + id + R"("})"),
                                  "ok []");
                    },
                    "err Analyze this revision first.", 0},
        // A newer request of the design cancels it too late: the finished result is kept.
        LateArrival{"replaced",
                    [](AppFixture& f, const std::string& id) {
                        (void)f.desktop().designs.find_record(id)->analyses.start_run();
                    },
                    "bytes TA01", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::app::testing
