#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/instance_lock.hpp"

namespace tl::platform {
namespace {

namespace fs = std::filesystem;

struct Run {
    int status;
    std::string output;
};

// Runs a command line of fixed, test-made words and collects its output.
Run run(const std::string& command) {
    Run r{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), pipe)) r.output += buf.data();
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r;
}

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("lock-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "instance.lock";
    }
    std::string probe() {
        return run(std::string(QM_LOCK_PROBE) + " '" + file_.string() + "'").output;
    }
    fs::path dir_, file_;
};

TEST_F(InstanceLockTest, SecondProcessIsToldQuillmereIsOpen) {
    auto lock = InstanceLock::acquire(file_);
    ASSERT_TRUE(lock.has_value()) << lock.error();
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(probe(), "Quillmere is already open for this user.");
    { auto released = std::move(*lock); }
    EXPECT_EQ(probe(), "locked");
}

TEST_F(InstanceLockTest, ARestartedProgramFindsTheLockFree) {
    // The probe takes the lock, starts itself again in place, and the new start takes it too.
    EXPECT_EQ(run(std::string(QM_LOCK_PROBE) + " '" + file_.string() + "' restart").output, "locked\nlocked");
}

TEST_F(InstanceLockTest, UtilLinuxFlockSeesTheSameLock) {
    {
        auto lock = InstanceLock::acquire(file_);
        ASSERT_TRUE(lock.has_value());
        EXPECT_EQ(run("flock -n '" + file_.string() + "' true").status, 1);
    }
    EXPECT_EQ(run("flock -n '" + file_.string() + "' true").status, 0);
}

TEST_F(InstanceLockTest, LockHeldByAnotherProgramRefusesUs) {
    // util-linux holds the lock in its own process while it waits for `sleep`.
    std::string cmd = "flock -n -o '" + file_.string() +
                      "' sleep 2 </dev/null >/dev/null 2>&1 & echo $!; sleep 0.3";
    pid_t holder = std::stoi(run(cmd).output);
    auto lock = InstanceLock::acquire(file_);
    ::kill(holder, SIGTERM);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), "Quillmere is already open for this user.");
}

// A program the application starts must not keep the lock alive after the application ends.
TEST_F(InstanceLockTest, DescriptorIsNotInheritedByStartedPrograms) {
    auto lock = InstanceLock::acquire(file_);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(::fcntl(lock->descriptor(), F_GETFD) & FD_CLOEXEC);
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    { auto released = std::move(*lock); }
    EXPECT_EQ(probe(), "locked");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(InstanceLockTest, UnopenableFileGivesTheSystemsText) {
    auto lock = InstanceLock::acquire(dir_ / "missing-folder" / "instance.lock");
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), "No such file or directory");
}

TEST_F(InstanceLockTest, DifferentDataFoldersLockIndependently) {
    auto first = InstanceLock::acquire(file_);
    fs::create_directories(dir_ / "other");
    auto second = InstanceLock::acquire(dir_ / "other" / "instance.lock");
    EXPECT_TRUE(first.has_value());
    EXPECT_TRUE(second.has_value());
}

}  // namespace
}  // namespace tl::platform
