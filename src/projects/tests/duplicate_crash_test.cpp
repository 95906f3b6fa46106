// Crashes in the middle of duplicating and deleting: a child duplicates a project with large
// assets and deletes the copy, in a loop, and is killed with SIGKILL at random moments; after
// every kill each listed design must be whole (every asset byte for byte, its revision
// readable), the source unchanged, and after the start-up's cleanup nothing else is left.
//
// QM_CRASH_KILLS sets the number of kills (a third of it here, default 100); QM_CRASH_SEED
// the seed (default 30).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "commit_fixture.hpp"
#include "projects/lifecycle.hpp"
#include "projects/listing.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

int env_or(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

[[noreturn]] void duplicate_forever(const fs::path& root, const std::string& project_id) {
    ProjectStore store = ProjectStore::open(root).value();
    tl::runtime::Semaphore change_lock{1};
    auto permit = change_lock.try_acquire();
    // Every other copy is deleted again, so that kills also land in deletions.
    for (bool keep = true;; keep = !keep) {
        auto copy = duplicate_project_folder(store, *permit, project_id);
        if (!copy) _exit(3);
        if (!keep && !delete_project_folder(store, *permit, copy->id)) _exit(4);
    }
}

struct DuplicateCrash : CommitFixture {};

TEST_F(DuplicateCrash, AKilledDuplicateNeverShowsAPartialDesign) {
    const int kills = env_or("QM_CRASH_KILLS", 300) / 3;
    std::mt19937 random(static_cast<std::uint32_t>(env_or("QM_CRASH_SEED", 30)));
    std::uniform_int_distribution<int> delay_us(0, 150'000);
    const Project source = make_project("Source");
    ASSERT_TRUE(commit(source.id, "Source").has_value());
    const fs::path assets = store.project_folder(source.id) / "assets";
    fs::create_directories(assets);
    std::string big(3'000'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
    write_text(assets / "m0000000001.model", big);
    write_text(assets / "m0000000001.json", "{\"id\":\"m0000000001\"}");
    write_text(assets / "m0000000002.model", big.substr(0, 1'000'000));
    const std::string source_json = file_text(store.project_folder(source.id) / "project.json");

    int whole_copies = 0;
    for (int round = 0; round < kills; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) duplicate_forever(store.root, source.id);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status) << " in round " << round;

        SCOPED_TRACE(round);
        auto listed = list_projects_in_store(store);
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& summary : *listed) {
            if (summary.id == source.id) continue;
            auto copy = load_history(store, summary.id);
            ASSERT_TRUE(copy.has_value()) << copy.error();
            ASSERT_EQ(copy->cursor, 1u);
            ASSERT_TRUE(load_recipe(store, copy->id, copy->revisions[0]).has_value());
            ASSERT_TRUE(load_revision_model(store, copy->id, copy->revisions[0]).has_value());
            const fs::path copied = store.project_folder(copy->id) / "assets";
            ASSERT_EQ(file_text(copied / "m0000000001.model"), big);
            ASSERT_EQ(file_text(copied / "m0000000002.model"), big.substr(0, 1'000'000));
            ASSERT_TRUE(fs::exists(copied / "m0000000001.json"));
            ++whole_copies;
            fs::remove_all(store.project_folder(copy->id));
        }
        ASSERT_EQ(file_text(store.project_folder(source.id) / "project.json"), source_json);
        // The next start finishes what the kill cut short, as the program does once it holds
        // the instance lock: half-made copies and half-deleted designs go entirely.
        for (const fs::path& folder : leftover_folders(store.root)) ASSERT_TRUE(remove_tree(folder).has_value());
        for (const auto& entry : fs::directory_iterator(store.root)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == source.id) << name << " is left after the kill";
        }
    }
    // The run must have finished copies now and then, or it proved little.
    EXPECT_GT(whole_copies, 0);
    std::cout << "duplicate crash test: " << kills << " kills, " << whole_copies << " whole copies\n";
}

}  // namespace
}  // namespace quillmere::projects
