// A design's session record made, used, emptied and dropped from several threads at once: the
// design opened (which empties every other design's previews), previewed and read back, its
// ghost asked for, an AI draft kept and read, its print analysis run and read back, another
// design opened (closing this one's previews), and at last the design deleted. Every answer is a record or a sentence, and once
// the design is gone no record of it is left, while the other design's stays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "race.hpp"

namespace quillmere::app::testing {
namespace {

struct SessionRace : RaceFixture {};

TEST_F(SessionRace, OpenEditCloseAndDeleteOfOneDesign) {
    auto design = commit_small(make_project("Raced"));
    auto other = make_project("Other");
    const std::string id = R"("id":")" + design.id + R"(")";
    const std::string epoch = std::to_string(design.epoch);
    std::atomic<bool> deleted{false};
    // Open, and close again by opening the other design.
    threads.emplace_back([&] {
        for (int round = 0; !deleted || round < 40; ++round) {
            check(call_text("open_project", "{" + id + "}"));
            check(call_text("open_project", R"({"id":")" + other.id + R"("})"));
        }
    });
    // Edit: previews, each read back, and a ghost.
    threads.emplace_back([&] {
        for (int g = 1; !deleted || g < 40; ++g) {
            check(call_text("preview_edit", "{" + id + R"(,"epoch":)" + epoch +
                                                R"(,"changes":{"title":"P"},"generation":)" +
                                                std::to_string(g) + "}"));
            check(call_text("read_preview", "{" + id + R"(,"generation":)" + std::to_string(g) + "}"));
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; !deleted || round < 40; ++round)
            check(call_text("feature_ghost", "{" + id + R"(,"path":"none"})"));
    });
    // An AI turn's draft in the design's record, kept, read and closed.
    threads.emplace_back([&] {
        for (int round = 0; !deleted || round < 40; ++round) {
            auto session = desktop().designs.open(design.id);
            if (!session) continue;
            TurnDraftSlot slot{.session = *session};
            const std::string turn = "t" + std::to_string(round);
            desktop().drafts.keep(design.id, turn, std::make_shared<const std::string>("draft"),
                                  &slot);
            check(call_text("read_draft", "{" + id + R"(,"turn":")" + turn + R"("})"));
            desktop().drafts.close_turn(design.id, turn, slot);
        }
    });
    // Its print analysis, run and read back; a run the deletion overtakes keeps nothing.
    const std::string revision = R"(,"revision":")" + design.revisions.at(0) + R"("})";
    threads.emplace_back([&] {
        for (int round = 0; !deleted || round < 10; ++round) {
            check(call_text("analyze_model", "{" + id + revision));
            check(call_text("read_analysis", "{" + id + revision));
        }
    });
    threads.emplace_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto gone = call_text("delete_project", "{" + id + "}");
        check(gone);
        EXPECT_EQ(gone.rfind("ok ", 0), 0u) << gone;
        deleted = true;
    });
    join();
    EXPECT_EQ(faults.load(), 0);

    // Nothing of the deleted design is kept, and no command makes its record again.
    EXPECT_EQ(call_text("open_project", "{" + id + "}").rfind("err ", 0), 0u);
    EXPECT_EQ(call_text("preview_edit", "{" + id + R"(,"epoch":)" + epoch +
                                            R"(,"changes":{"title":"P"},"generation":999})")
                  .rfind("err ", 0),
              0u);
    EXPECT_EQ(call_text("read_preview", "{" + id + R"(,"generation":999})"),
              "err " + std::string(editor::preview_gone_sentence));
    EXPECT_EQ(call_text("read_analysis", "{" + id + revision), "err Analyze this revision first.");
    EXPECT_EQ(call_text("analyze_model", "{" + id + revision).rfind("err ", 0), 0u);
    EXPECT_EQ(desktop().designs.find_record(design.id), nullptr);
    EXPECT_EQ(desktop().designs.analyses_kept(), 0u);
    EXPECT_EQ(desktop().designs.store().lock()->kept.count(design.id), 0u);
    EXPECT_NE(desktop().designs.find_record(other.id), nullptr);
    EXPECT_FALSE(desktop().edit_gate.running());
}

}  // namespace
}  // namespace quillmere::app::testing
