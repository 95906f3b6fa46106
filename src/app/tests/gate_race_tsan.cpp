// Many callers at the edit gate at once, on two designs: one edit at a time in the whole
// application, every refusal one of the two running-edit sentences.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.hpp"

namespace quillmere::app::testing {
namespace {

struct GateRace : AppFixture {
    GateRace() { start(); }
};

TEST_F(GateRace, OneEditAtATimeAcrossDesigns) {
    auto a = make_project("A");
    auto b = make_project("B");
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::atomic<int> passed{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                const auto& design = (t + round) % 2 ? a : b;
                auto edit = desktop().begin_edit(design.id, 0);
                if (!edit) {
                    if (edit.error() != projects::edit_running_sentence &&
                        edit.error() != projects::other_edit_sentence)
                        ++bad;
                    continue;
                }
                int now = ++holding;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                ++passed;
                desktop().cancel_preview(design.id);
                --holding;
                edit->ticket.release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(passed.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_FALSE(desktop().projects->lock()->slot().has_value());
}

}  // namespace
}  // namespace quillmere::app::testing
