// Crashes at random moments: a child process commits revisions, creates designs and exports
// in a loop and is killed with SIGKILL; after every kill the project must open with its cursor
// on a complete revision and every commit the child saw succeed still in it, and once the
// next start has cleaned up no temporary file or half-made design is left in the data folder
// and the export is whole or not there.
//
// QM_CRASH_KILLS sets the number of kills (default 300); QM_CRASH_SEED the seed (default 30).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "commit_fixture.hpp"
#include "projects/lifecycle.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;
using ::testing::IsEmpty;

int env_or(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// The child: commits forever, reporting each revision id on `report` once commit_revision has
// answered success.
// The bytes of the child's i-th export: large enough for a kill to cut the write.
std::string export_bytes(int i) {
    return std::string(1'000'000, static_cast<char>('a' + i % 26));
}

[[noreturn]] void commit_forever(const fs::path& root, const std::string& project_id, int report,
                                 const fs::path& exports) {
    ProjectStore store = ProjectStore::open(root).value();
    tl::runtime::Semaphore change_lock{1};
    auto permit = change_lock.try_acquire();
    for (int i = 0;; ++i) {
        auto project = load_history(store, project_id);
        if (!project) _exit(3);
        auto start = check_edit_allowed(store, project_id, project->epoch);
        if (!start) _exit(4);
        ModelBuild build = small_build("Crash " + std::to_string(i));
        // A larger model makes the writes last long enough to be cut in the middle.
        auto& mesh = build.model.regions.front().mesh;
        for (int k = 0; k < 2000; ++k) {
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            const float z = static_cast<float>(20 + k);
            mesh.vertices.insert(mesh.vertices.end(), {{0, 0, z}, {1, 0, z}, {0, 1, z}, {0, 0, z + 0.5f}});
            mesh.triangles.insert(mesh.triangles.end(), {{base, base + 2, base + 1}, {base, base + 1, base + 3},
                                                         {base, base + 3, base + 2}, {base + 1, base + 2, base + 3}});
        }
        build.model.regions.front().feature_refs.assign(mesh.triangles.size(), tl::model::no_index);
        CommitRequest request{.ticket = start->ticket,
                              .build = std::move(build),
                              .info = new_revision_info(RevisionSource::Editor, "crash", 1),
                              .lines = {{"user", "line " + std::to_string(i), {}}},
                              .coalescing_key = std::nullopt,
                              .cost = std::nullopt};
        auto committed = commit_revision(store, std::move(request));
        if (!committed) _exit(5);
        const std::string line = committed->revisions.back() + "\n";
        if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(6);
        if (i % 4 == 0 && !create_project_folder(store, *permit, "Made")) _exit(7);
        if (!save_chosen_file(exports / "part.glb", export_bytes(i))) _exit(8);
    }
}

std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

struct Crash : StoreFixture {
    fs::path exports = fresh_folder("crash-exports");
    ~Crash() override { fs::remove_all(exports); }
};

TEST_F(Crash, AKilledCommitNeverLosesACommittedRevisionNorPointsAtAPartialOne) {
    const int kills = env_or("QM_CRASH_KILLS", 300);
    std::mt19937 random(static_cast<std::uint32_t>(env_or("QM_CRASH_SEED", 30)));
    std::uniform_int_distribution<int> delay_us(0, 120'000);
    const Project project = make_project("Crash");
    std::set<std::string> committed;
    std::size_t reports = 0;
    int killed_mid_run = 0;
    for (int round = 0; round < kills; ++round) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            commit_forever(store.root, project.id, pipe_fds[1], exports);
        }
        ::close(pipe_fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that stopped on its own hit a refusal, which is a failure of its own.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status) << " in round " << round;
        if (WTERMSIG(status) == SIGKILL) ++killed_mid_run;
        const std::string lines = drain(pipe_fds[0]);
        ::close(pipe_fds[0]);
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = lines.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a report cut short";
            committed.insert(lines.substr(at, end - at));
            ++reports;
            at = end + 1;
        }

        SCOPED_TRACE(round);
        auto loaded = load_history(store, project.id);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        const std::set<std::string> listed(loaded->revisions.begin(), loaded->revisions.end());
        for (const std::string& id : committed) ASSERT_TRUE(listed.contains(id)) << "lost " << id;
        EXPECT_EQ(loaded->cursor, loaded->revisions.size());
        if (loaded->cursor == 0) continue;
        const std::string current = *current_revision(*loaded);
        ASSERT_TRUE(load_recipe(store, project.id, current).has_value());
        ASSERT_TRUE(load_revision_model(store, project.id, current).has_value());
        ASSERT_TRUE(read_file_limited(revisions_folder(project) / current / "build.json", json_file_cap)
                        .has_value());
        auto view = load_project_view(store, *loaded);
        ASSERT_TRUE(view.has_value()) << view.error();
        ASSERT_TRUE(view->report.has_value());
        // What a write cut short left is hidden, and the next start removes it: the data
        // folder then holds no temporary file and only designs that open.
        for (const fs::path& folder : leftover_folders(store.root)) ASSERT_TRUE(remove_tree(folder).has_value());
        for (const fs::path& file : leftover_saving_files(base, fs::file_time_type::clock::now()))
            ASSERT_TRUE(remove_tree(file).has_value());
        EXPECT_THAT(names_starting(base, "."), IsEmpty());
        for (const auto& entry : fs::directory_iterator(store.root))
            ASSERT_TRUE(load_history(store, entry.path().filename().string()).has_value()) << entry.path();
        // The export is whole or absent; a temporary file of it says what it is.
        for (const auto& entry : fs::directory_iterator(exports)) {
            const std::string name = entry.path().filename().string();
            if (name == "part.glb") {
                const std::string bytes = file_text(entry.path());
                ASSERT_EQ(bytes.size(), 1'000'000u);
                ASSERT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
            } else {
                ASSERT_TRUE(name.starts_with(".part.glb.quillmere-saving-")) << name;
                fs::remove(entry.path());
            }
        }
    }
    EXPECT_EQ(killed_mid_run, kills);
    // The run must have committed something, or it proved nothing.
    EXPECT_GT(reports, 0u);
    RecordProperty("kills", kills);
    RecordProperty("commits_reported", static_cast<int>(reports));
    std::cout << "crash test: " << kills << " kills, " << reports << " commits reported, "
              << load_history(store, project.id)->revisions.size() << " revisions\n";
}

}  // namespace
}  // namespace quillmere::projects
