// The window's quick commands while the store is busy: a commit of a 26 MB model, a duplicate
// and a delete run in a loop, and every inline command of the table is called through the
// dispatcher in the middle of each commit, while the commit holds the store lock inside its
// write. A quick command that waited for that lock would never answer; the commit's write goes
// on only once a whole round of them has answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "projects/assets.hpp"
#include "projects/kept.hpp"
#include "projects/opening.hpp"
#include "quick_sweep.hpp"
#include "support.hpp"

namespace quillmere::app::testing {
namespace {

// A file layer whose fsync, while `hold` is set, waits for `release` (or gives up after a
// minute, so that a quick command stuck on the store lock fails the test instead of hanging).
class HeldFsync : public projects::FileLayer {
  public:
    int fsync(int fd) const override {
        std::unique_lock lock(mutex_);
        if (hold_) {
            ++held_;
            waiting_.notify_all();
            released_.wait_for(lock, std::chrono::minutes(1), [&] { return !hold_; });
        }
        lock.unlock();
        return FileLayer::fsync(fd);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
        held_ = 0;
    }
    // Waits until a write is held since `hold`; false after a minute without one.
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return waiting_.wait_for(lock, std::chrono::minutes(1), [&] { return held_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        released_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable waiting_, released_;
    mutable bool hold_ = false;
    mutable int held_ = 0;
};

struct QuickCommands : AppFixture {
    QuickCommands() { start(); }
};

TEST_F(QuickCommands, AnswerWhileACommitDuplicateAndDeleteRunInALoop) {
    HeldFsync files;
    desktop().designs.store().lock()->files = &files;
    auto design = commit_small(make_project("Big"));
    const std::string id = design.id;
    const tl::model::ModelDoc big = grid_model(big_model_side);

    std::atomic<bool> done{false};
    std::atomic<int> sweeps{0}, faults{0};
    std::mutex current_mutex;
    std::string current = design.revisions.back();
    std::thread quick([&] {
        while (!done) {
            std::string revision;
            {
                std::lock_guard lock(current_mutex);
                revision = current;
            }
            auto swept = sweep_inline(app, id, revision);
            faults += swept.faults;
            ++sweeps;
        }
    });

    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        files.hold();
        std::thread commit([&] {
            recipe::Recipe recipe;
            recipe.version = 3;
            recipe.title = "Big";
            auto after = commit_model(design, std::move(recipe), "Big", big);
            std::lock_guard lock(current_mutex);
            design = after;
            current = after.revisions.back();
        });
        // The commit is inside its write with the store lock held: two whole rounds of the
        // quick commands started after this point must answer before it may go on.
        const bool held = files.wait_held();
        EXPECT_TRUE(held) << "the commit never reached its write";
        const int seen = sweeps.load();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (held && sweeps.load() < seen + 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(sweeps.load(), seen + 2) << "a quick command waited for the commit";
        EXPECT_FALSE(desktop().designs.store_is_free()) << "the commit let go of the store";
        files.release();
        commit.join();

        auto copy = call_text("duplicate_project", R"({"id":")" + id + R"("})");
        ASSERT_EQ(copy.rfind("ok ", 0), 0u) << copy;
        const std::string copy_id =
            tl::json::parse(copy.substr(3)).value().find("id")->as_string();
        auto left = call_text("delete_project", R"({"id":")" + copy_id + R"("})");
        ASSERT_EQ(left.rfind("ok ", 0), 0u) << left;
        EXPECT_EQ(left.find(copy_id), std::string::npos) << left;
    }
    done = true;
    quick.join();
    desktop().designs.store().lock()->files = &projects::real_files();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_GE(sweeps.load(), 2 * rounds);
    // The list and the displayed model after the writers are done.
    auto listed = call_text("list_projects");
    EXPECT_NE(listed.find(id), std::string::npos) << listed;
    EXPECT_EQ(listed.find("\"name\":\"Big 2\""), std::string::npos) << listed;
    auto mesh = call("read_mesh", R"({"id":")" + id + R"(","revision":")" + current + R"("})");
    ASSERT_TRUE(std::holds_alternative<BytesAnswer>(mesh)) << text_of(mesh);
    EXPECT_GT(std::get<BytesAnswer>(mesh).bytes.size(), 20'000'000u);
}

// A settings write holds its turn across settings.json's fsync but not the settings lock: the
// quick commands that read the settings answer the stored record meanwhile, the new one after.
TEST_F(QuickCommands, ReadTheSettingsWhileSettingsJsonIsWritten) {
    HeldFsync files;
    desktop().settings_files = &files;
    files.hold();
    std::thread write([&] {
        EXPECT_EQ(call_text("set_check_for_updates", R"({"on":false})").rfind("ok ", 0), 0u);
    });
    ASSERT_TRUE(files.wait_held());
    auto reads = std::async(std::launch::async, [&] {
        return std::vector<std::string>{call_text("get_settings"), call_text("graphics_info")};
    });
    const bool answered = reads.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    files.release();
    write.join();
    ASSERT_TRUE(answered) << "a settings read waited for the write";
    const auto during = reads.get();
    EXPECT_NE(during[0].find("\"checkForUpdates\":true"), std::string::npos) << during[0];
    EXPECT_EQ(during[1].rfind("ok ", 0), 0u) << during[1];
    EXPECT_NE(call_text("get_settings").find("\"checkForUpdates\":false"), std::string::npos);
    desktop().settings_files = &projects::real_files();
}

// The design commands answer what the disk holds: a change behind the store's back (another
// copy of the folder, a backup put back) is in the next answer.
TEST_F(QuickCommands, TheDesignCommandsAnswerWhatTheDiskHolds) {
    auto a = commit_small(make_project("Alpha"));
    auto b = make_project("Beta");
    for (int i = 0; i < 3; ++i) {
        auto listed = call_text("list_projects");
        EXPECT_NE(listed.find(a.id), std::string::npos) << listed;
        EXPECT_EQ(call_text("list_profiles", R"({"id":")" + b.id + R"("})"), "ok []");
        auto mesh = call("read_mesh", R"({"id":")" + a.id + R"(","revision":")" +
                                          a.revisions.back() + R"("})");
        EXPECT_TRUE(std::holds_alternative<BytesAnswer>(mesh)) << text_of(mesh);
    }

    // Renamed behind the store's back.
    {
        auto project = projects::load_history(*desktop().designs.store().lock(), b.id).value();
        project.name = "Gamma";
        const auto folder = desktop().designs.store().lock()->project_folder(b.id);
        std::ofstream(folder / "project.json.tmp") << records::write_project_json(project);
        fs::rename(folder / "project.json.tmp", folder / "project.json");
    }
    EXPECT_NE(call_text("list_projects").find("\"name\":\"Gamma\""), std::string::npos);

    // Removed behind the store's back: left out of the list, and its sentence for the others.
    fs::remove_all(desktop().designs.store().lock()->project_folder(b.id));
    auto listed = call_text("list_projects");
    EXPECT_EQ(listed.find(b.id), std::string::npos) << listed;
    EXPECT_EQ(call_text("list_profiles", R"({"id":")" + b.id + R"("})").rfind("err ", 0), 0u);
    EXPECT_EQ(call_text("list_profiles", R"({"id":"x"})"), "err Invalid project or revision ID.");
    EXPECT_EQ(call_text("read_mesh", R"({"id":"x","revision":"y"})"),
              "err Invalid project or revision ID.");
}

// The displayed model is model.bin's bytes as they are now, and the profile list the assets
// folder as it is now.
TEST_F(QuickCommands, TheDisplayedModelAndProfilesAreReadFromTheDisk) {
    auto a = commit_small(make_project("Alpha"));
    const auto folder = desktop().designs.store().lock()->project_folder(a.id);
    fs::create_directories(folder / "assets");
    ASSERT_EQ(call_text("open_project", R"({"id":")" + a.id + R"("})").rfind("ok ", 0), 0u);
    const std::string mesh_args =
        R"({"id":")" + a.id + R"(","revision":")" + a.revisions.back() + R"("})";
    const fs::path model = folder / "revisions" / a.revisions.back() / "model.bin";
    auto on_disk = [&] {
        std::ifstream in(model, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    auto mesh = call("read_mesh", mesh_args);
    ASSERT_TRUE(std::holds_alternative<BytesAnswer>(mesh)) << text_of(mesh);
    EXPECT_EQ(std::get<BytesAnswer>(mesh).bytes, on_disk());
    EXPECT_EQ(call_text("list_profiles", R"({"id":")" + a.id + R"("})"), "ok []");

    // Replaced behind the store's back: the new bytes.
    std::ofstream(model, std::ios::binary | std::ios::trunc) << "other bytes";
    mesh = call("read_mesh", mesh_args);
    ASSERT_TRUE(std::holds_alternative<BytesAnswer>(mesh)) << text_of(mesh);
    EXPECT_EQ(std::get<BytesAnswer>(mesh).bytes, on_disk());
    // A description that is not an outline's is skipped without a word.
    std::ofstream(folder / "assets" / "stray.json") << "{}";
    EXPECT_EQ(call_text("list_profiles", R"({"id":")" + a.id + R"("})"), "ok []");
}

// The design list, the displayed model and the profile list read the disk under the store
// lock, so none of them answers halfway through a writer; and they wait for it as tasks, so
// the caller's thread (the window's) is back at once. Held here by the test, as a commit
// holds it across its fsyncs: nothing answers until it is free, then each answers the disk as
// it is by then, a design folder copied in meanwhile included.
TEST_F(QuickCommands, TheDesignReadsWaitForTheStoreLockNotTheCaller) {
    auto a = commit_small(make_project("Alpha"));
    const std::string copied_id = "3f2b8c1e-5d4a-4b6f-9e7d-2a1c0b9e8f7d";
    struct Asked {
        const char* command;
        std::string args;
    };
    const std::vector<Asked> asked = {
        {"list_projects", "{}"},
        {"read_mesh", R"({"id":")" + a.id + R"(","revision":")" + a.revisions.back() + R"("})"},
        {"list_profiles", R"({"id":")" + copied_id + R"("})"},
    };
    std::vector<std::unique_ptr<Answered>> answers;
    {
        auto held = desktop().designs.store().lock();
        for (const Asked& ask : asked) {
            answers.push_back(std::make_unique<Answered>());
            Call c{ask.command, tl::json::parse(ask.args).value()};
            ASSERT_TRUE(dispatch(app, std::move(c), answers.back()->reply())) << ask.command;
        }
        for (std::size_t i = 0; i < asked.size(); ++i) {
            std::lock_guard lock(answers[i]->mutex);
            EXPECT_EQ(answers[i]->count, 0) << asked[i].command << " answered without the store lock";
        }
        // A backup put back while the lock is held: its folder, its document naming its own id.
        const fs::path from = held->project_folder(a.id);
        const fs::path to = held->project_folder(copied_id);
        fs::copy(from, to, fs::copy_options::recursive);
        auto project = records::read_project_json(file_text(to / "project.json")).value();
        project.id = copied_id;
        project.name = "Restored";
        write_text(to / "project.json", records::write_project_json(project));
    }
    const std::string listed = text_of(answers[0]->wait());
    EXPECT_NE(listed.find(a.id), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("name":"Restored")"), std::string::npos) << listed;
    EXPECT_TRUE(std::holds_alternative<BytesAnswer>(answers[1]->wait()));
    EXPECT_EQ(text_of(answers[2]->wait()), "ok []");
}

}  // namespace
}  // namespace quillmere::app::testing
