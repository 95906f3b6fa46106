// Many callers at the edit gate at once, on two designs: one edit at a time in the whole
// application, every refusal one of the two running-edit sentences.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "projects/listing.hpp"
#include "quick_sweep.hpp"
#include "race.hpp"

namespace quillmere::app::testing {
namespace {

struct GateRace : RaceFixture {};

TEST_F(GateRace, OneEditAtATimeAcrossDesigns) {
    auto a = make_project("A");
    auto b = make_project("B");
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::atomic<int> passed{0};
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                const auto& design = (t + round) % 2 ? a : b;
                auto edit = desktop().edit_gate.begin(design.id, 0);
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
                desktop().designs.cancel_preview(design.id);
                --holding;
                edit->ticket.release();
            }
        });
    }
    join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(passed.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_FALSE(desktop().edit_gate.running());
}

// One design opened, previewed, renamed and at last deleted from several threads at once
// through the dispatcher: the kept document, the previews and the edit slot stay consistent
// (no internal fault), and once the design is deleted nothing of it is kept.
TEST_F(GateRace, OpenPreviewRenameAndDeleteOfOneDesign) {
    auto design = make_project("Raced");
    const std::string id = R"("id":")" + design.id + R"(")";
    std::atomic<bool> deleted{false};
    threads.emplace_back([&] {
        for (int g = 1; !deleted || g < 20; ++g)
            check(call_text("preview_edit", "{" + id + R"(,"epoch":0,"changes":{"title":"P"},"generation":)" +
                                                std::to_string(g) + "}"));
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round)
            check(call_text("rename_project", "{" + id + R"(,"name":"Raced )" +
                                                  std::to_string(round) + R"("})"));
    });
    threads.emplace_back([&] {
        for (int round = 0; !deleted || round < 20; ++round) {
            check(call_text("open_project", "{" + id + "}"));
            check(call_text("cancel_edit", "{" + id + "}"));
        }
    });
    threads.emplace_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        check(call_text("delete_project", "{" + id + "}"));
        deleted = true;
    });
    join();
    EXPECT_EQ(faults.load(), 0);
    // A reader that lost the race to the delete may have kept the document again just before;
    // the next read finds the folder gone and drops it.
    EXPECT_EQ(call_text("open_project", "{" + id + "}").rfind("err ", 0), 0u);
    EXPECT_EQ(call_text("preview_edit", "{" + id + R"(,"epoch":0,"changes":{"title":"P"},"generation":999})")
                  .rfind("err ", 0),
              0u);
    EXPECT_EQ(desktop().designs.store().lock()->kept.count(design.id), 0u);
    EXPECT_FALSE(desktop().edit_gate.running());
}

// The quick commands, and the reads of the designs from the disk, while renames, duplicates,
// deletes and commits write the store: every answer is a record or a sentence (no internal
// fault), and at the end the list is exactly what the disk holds.
TEST_F(GateRace, QuickCommandsRaceTheDesignsWriters) {
    auto kept = commit_small(make_project("Kept"));
    auto gone = make_project("Gone");
    std::atomic<bool> done{false};
    for (const std::string& id : {kept.id, gone.id})
        threads.emplace_back([&, id] {
            const std::string design = R"({"id":")" + id + R"(")";
            while (!done) {
                faults += sweep_inline(app, id, kept.revisions.back()).faults;
                for (const auto& [command, args] :
                     {std::pair<std::string, std::string>{"list_projects", "{}"},
                      {"list_profiles", design + "}"},
                      {"read_mesh", design + R"(,"revision":")" + kept.revisions.back() + R"("})"}}) {
                    check(call_text(command, args));
                }
            }
        });
    threads.emplace_back([&] {
        for (int round = 0; round < 10; ++round) {
            const std::string kept_id = R"({"id":")" + kept.id + R"(")";
            check(call_text("rename_project", kept_id + R"(,"name":"Kept )" +
                                                  std::to_string(round) + R"("})"));
            auto copy = call_text("duplicate_project", kept_id + "}");
            check(copy);
            if (copy.rfind("ok ", 0) == 0)
                check(call_text("delete_project",
                                R"({"id":")" +
                                    tl::json::parse(copy.substr(3)).value().find("id")->as_string() +
                                    R"("})"));
        }
        check(call_text("delete_project", R"({"id":")" + gone.id + R"("})"));
        done = true;
    });
    join();
    EXPECT_EQ(faults.load(), 0);
    auto on_disk = projects::list_projects_in_store(*desktop().designs.store().lock()).value();
    EXPECT_EQ(call_text("list_projects"),
              "ok " + records::reply_body(std::span<const records::ProjectSummary>(on_disk)));
    ASSERT_EQ(on_disk.size(), 1u);
    EXPECT_EQ(on_disk[0].id, kept.id);
}

}  // namespace
}  // namespace quillmere::app::testing
