/*
 * Runs real programs through ChildProcess and checks what comes back: output lines, error text,
 * exit status, and which processes are still alive. Tests start a child on a Runtime's executor
 * and drive its coroutines with block_on from outside the workers; run_collect is the common path,
 * reading standard output to its end and then waiting for the status. Tests about lifetime destroy
 * the handle by moving it into an inner scope, then look the process up in /proc.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "tl-runtime/process.hpp"
#include "tl-runtime/runtime.hpp"

namespace tl::runtime {
namespace {

Runtime::Options two_workers() {
    Runtime::Options options;
    options.workers = 2;
    return options;
}

ProcessOptions with_args(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = std::move(args);
    return options;
}

struct Output {
    std::vector<std::string> lines;
    int status = -1;
};

// Takes the child by value, so the coroutine's frame owns the handle for as long as it reads and
// waits. Output is drained before the wait, because a child blocked on a full pipe would never
// exit.
asio::awaitable<Output> run_collect(ChildProcess child) {
    Output out;
    while (auto line = co_await child.read_line()) out.lines.push_back(*line);
    out.status = co_await child.wait();
    co_return out;
}

// Running, and not merely a zombie.
bool running(long pid) {
    // A process that is gone has no stat file: the stream fails to open, text stays empty and the
    // answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain one, so the search is from the
    // end. In "12 (sleep) S 1" the closing parenthesis is at index 9 and the state letter at 11.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ChildProcess, AnOwnGroupEndsWithTheChildsHandle) {
    Runtime rt(two_workers());
    // The shell starts sleep in the background, prints its process id and stays alive in wait, so
    // the test learns the id of a process it did not start itself.
    auto options = with_args({"-c", "sleep 60 & echo $!; wait"});
    options.own_process_group = true;
    options.kill_with_parent = true;
    auto child = ChildProcess::start(rt.executor(), "/bin/sh", options);
    ASSERT_TRUE(child) << child.error();
    auto line = rt.block_on(child->read_line());
    ASSERT_TRUE(line);
    long grandchild = std::stol(*line);
    EXPECT_EQ(::getpgid(static_cast<pid_t>(grandchild)), static_cast<pid_t>(child->pid()));
    { auto gone = std::move(*child); }
    // The kill takes effect a little later, so this polls up to 200 times at 10 ms, about two
    // seconds, and stops as soon as the process is gone or a zombie.
    for (int i = 0; i < 200 && running(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running(grandchild));
}

// A program the user opened (the slicer) keeps running when its handle, and we, are gone.
TEST(ChildProcess, AChildThatOutlivesItsOwnerKeepsRunning) {
    Runtime rt(two_workers());
    ProcessOptions options = with_args({"60"});
    options.pipe_stdout = false;
    auto child = ChildProcess::start(rt.executor(), "/bin/sleep", options);
    ASSERT_TRUE(child) << child.error();
    const long pid = child->pid();
    child->outlive_owner();
    { auto gone = std::move(*child); }
    // Gives a wrongly sent signal time to take effect, or the check could pass on a process about
    // to die.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(running(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(ChildProcess, ByteReadsFollowLineReads) {
    Runtime rt(two_workers());
    auto options = with_args({"-c", "printf 'head\nrest of it'"});
    auto child = ChildProcess::start(rt.executor(), "/bin/sh", options);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(rt.block_on(child->read_line()), "head");
    std::string rest;
    // Smaller than the ten bytes left, so the rest needs at least three reads; a read of zero
    // bytes is the end of output. Whatever read_line took from the pipe beyond the newline has to
    // come back through read_some.
    char buffer[4];
    while (std::size_t n = rt.block_on(child->read_some(buffer, sizeof buffer))) rest.append(buffer, n);
    EXPECT_EQ(rest, "rest of it");
    rt.block_on(child->wait());
}

TEST(ChildProcess, OutputIsReadLineByLine) {
    Runtime rt(two_workers());
    auto child = ChildProcess::start(rt.executor(), "/bin/sh",
                                     with_args({"-c", "printf 'one\\ntwo\\r\\n\\nlast'; exit 3"}));
    ASSERT_TRUE(child.has_value()) << child.error();
    auto out = rt.block_on(run_collect(std::move(*child)));
    // The carriage return before the newline is dropped, an empty line is kept, and the last piece
    // counts as a line though no newline ends it.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"one", "two", "", "last"}));
    EXPECT_EQ(out.status, 3);
}

// Each argument reaches the program as it is: no shell splits, expands or runs anything.
TEST(ChildProcess, ArgumentsArriveWhole) {
    Runtime rt(two_workers());
    // The first argument is printf's format, which it reuses for each of the other five, giving
    // five lines; the empty argument shows as an empty line.
    std::vector<std::string> args = {"%s\\n", "two words", "$(touch /tmp/x)", "a;b|c", "\"q\"", ""};
    auto child = ChildProcess::start(rt.executor(), "/usr/bin/printf", with_args(args));
    ASSERT_TRUE(child.has_value()) << child.error();
    auto out = rt.block_on(run_collect(std::move(*child)));
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"two words", "$(touch /tmp/x)", "a;b|c", "\"q\"", ""}));
    EXPECT_EQ(out.status, 0);
}

TEST(ChildProcess, InputAndEnvironmentReachTheChild) {
    Runtime rt(two_workers());
    auto options = with_args({"-c", "echo \"$GREETING\"; cat; echo err >&2"});
    options.environment = std::vector<std::string>{"GREETING=hello there"};
    options.pipe_stdin = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::start(rt.executor(), "/bin/sh", options);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto out = rt.block_on([&]() -> asio::awaitable<Output> {
        auto written = co_await child->write("from the parent\n");
        EXPECT_TRUE(written.has_value());
        // cat copies until the end of its input, so without this the read loop below would never
        // end.
        child->close_stdin();
        Output o;
        while (auto line = co_await child->read_line()) o.lines.push_back(*line);
        // The shell writes to stderr last, and little enough to fit in the pipe, so reading it
        // after stdout does not stall the child.
        auto err = co_await child->read_error_line();
        o.lines.push_back("stderr: " + err.value_or("(none)"));
        o.status = co_await child->wait();
        co_return o;
    }());
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{"hello there", "from the parent", "stderr: err"}));
    EXPECT_EQ(out.status, 0);
}

// Writing to a child that has ended fails with a sentence; it used to end this program with
// SIGPIPE. The child itself gets SIGPIPE back: `yes` into a closed pipe ends by it.
TEST(ChildProcess, WritingToAnEndedChildFailsAndTheChildKeepsTheDefaultPipeSignal) {
    Runtime rt(two_workers());
    // exec closes the shell's own stdin, so the child no longer reads the pipe. head leaves after
    // one byte, yes then dies of SIGPIPE, and the subshell prints that status on stderr.
    auto options = with_args({"-c", "exec <&-; (yes; echo $? >&2) | head -c 1 > /dev/null"});
    options.pipe_stdin = true;
    options.pipe_stderr = true;
    auto child = ChildProcess::start(rt.executor(), "/bin/sh", options);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto [written, yes_status] = rt.block_on([&]() -> asio::awaitable<std::pair<bool, std::string>> {
        auto status = co_await child->read_error_line();
        co_await child->wait();
        std::string block(1 << 16, 'x');
        bool ok = true;
        // Stops at the first refused write; ok stays true only if all eight blocks of 65536 bytes
        // were accepted.
        for (int i = 0; i < 8 && ok; ++i) ok = (co_await child->write(block)).has_value();
        co_return std::pair{ok, status.value_or("")};
    }());
    EXPECT_FALSE(written);
    EXPECT_EQ(yes_status, "141");  // 128 + SIGPIPE
}

TEST(ChildProcess, MissingProgramFailsWithTheSystemsText) {
    Runtime rt(two_workers());
    auto child = ChildProcess::start(rt.executor(), "/nonexistent/copilot", {});
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(ChildProcess, KilledChildReportsTheSignal) {
    Runtime rt(two_workers());
    auto child = ChildProcess::start(rt.executor(), "/bin/sleep", with_args({"30"}));
    ASSERT_TRUE(child.has_value());
    child->terminate();
    auto status = rt.block_on(child->wait());
    EXPECT_EQ(status, 128 + 15);
}

// Children started from several threads while the workers read other children's pipes: the
// fork must not leave the child waiting on a lock another thread held at that moment.
TEST(ChildProcess, ChildrenStartedWhileTheWorkersAreBusyAllRun) {
    Runtime::Options options;
    options.workers = 4;
    Runtime rt(options);
    std::mutex mutex;
    std::vector<long> pids;
    auto starter = [&] {
        int ran = 0;
        for (int i = 0; i < 150; ++i) {
            auto child = ChildProcess::start(rt.executor(), "/bin/echo", with_args({"ran"}));
            // A failed start ends this thread's loop early, and the lower total shows in the final
            // count.
            if (!child) return ran;
            {
                std::lock_guard lock(mutex);
                pids.push_back(child->pid());
            }
            Output out = rt.block_on(run_collect(std::move(*child)));
            ran += out.lines == std::vector<std::string>{"ran"} && out.status == 0;
        }
        return ran;
    };
    std::vector<std::future<int>> starters;
    for (int t = 0; t < 6; ++t) starters.push_back(std::async(std::launch::async, starter));
    // A child stuck before exec holds its output open and never ends: after a wait far longer
    // than the children need, end every child so the test reports rather than hangs.
    bool stuck = false;
    for (auto& s : starters) stuck |= s.wait_for(std::chrono::minutes(3)) != std::future_status::ready;
    if (stuck) {
        std::lock_guard lock(mutex);
        for (long pid : pids) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    int ran = 0;
    // get blocks until its starter returns, so it has to come after the kill above, which closes
    // the output a stuck starter is reading.
    for (auto& s : starters) ran += s.get();
    EXPECT_FALSE(stuck) << "a child never reached its program";
    EXPECT_EQ(ran, 6 * 150);
}

}  // namespace
}  // namespace tl::runtime
