#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// A program started with fork and exec, returned only once the exec has happened: until then
// the child is a copy of this process and holds every descriptor this process holds, the
// lock's included. The exec closes the write end of a close-on-exec pipe, so its end of file
// says the child is the program now; a failed exec writes its errno there instead.
struct Started {
    pid_t pid = -1;
    int out = -1;  // the program's standard output, when asked for
    int in = -1;   // its standard input, when asked for
    ~Started() {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Reads one line of the program's output, waiting for it.
    std::string read_line() const {
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Closes its input and waits for it to end.
    void finish() {
        if (in >= 0) ::close(in);
        in = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

std::unique_ptr<Started> start_program(std::vector<std::string> args, bool pipes = false) {
    int report[2], to[2] = {-1, -1}, from[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return nullptr;
    if (pipes && (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0)) return nullptr;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto started = std::make_unique<Started>();
    started->pid = ::fork();
    if (started->pid == 0) {
        if (pipes) {
            ::dup2(to[0], 0);
            ::dup2(from[1], 1);
        }
        ::execv(argv[0], argv.data());
        int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    if (pipes) {
        ::close(to[0]);
        ::close(from[1]);
        started->in = to[1];
        started->out = from[0];
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) == -1 && errno == EINTR) {
    }
    ::close(report[0]);
    if (started->pid < 0 || n != 0) return nullptr;
    return started;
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
    // util-linux holds the lock in its own process while its command runs; the command says
    // so once it runs, which is after the lock was taken, and ends with its input.
    auto holder = start_program({"/usr/bin/flock", "-n", "-o", file_.string(), "/bin/sh", "-c",
                                 "echo held; exec cat >/dev/null"},
                                true);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->read_line(), "held");
    auto lock = InstanceLock::acquire(file_);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), "Quillmere is already open for this user.");
    holder->finish();
    EXPECT_TRUE(InstanceLock::acquire(file_).has_value());
}

// A program the application starts must not keep the lock alive after the application ends.
TEST_F(InstanceLockTest, DescriptorIsNotInheritedByStartedPrograms) {
    auto lock = InstanceLock::acquire(file_);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(::fcntl(lock->descriptor(), F_GETFD) & FD_CLOEXEC);
    auto child = start_program({"/bin/sleep", "60"});
    ASSERT_TRUE(child);
    { auto released = std::move(*lock); }
    EXPECT_EQ(probe(), "locked");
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
