/*
 * Starts threads through spawn_thread and checks their name, stack size, failure result and three
 * ways a handle can end: joined, destroyed or detached. Name and stack are read from /proc inside
 * the new thread and compared after the join. The parameterised test runs once for each ThreadCase
 * in the list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <stdexcept>

#include "proc_util.hpp"
#include "tl-runtime/thread.hpp"

namespace tl::runtime {
namespace {

struct ThreadCase {
    const char* what;
    std::string name;
    std::size_t stack_bytes;
    std::string expected_name;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const ThreadCase& c, std::ostream* os) {
    *os << c.what;
}

class ThreadShape : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadShape, NameAndStackAsProcShowsThem) {
    const auto& c = GetParam();
    std::string seen_name;
    std::uint64_t stack_below = 0;
    // The body writes plain locals by reference; join orders those writes before the reads below.
    auto thread = spawn_thread(c.name, c.stack_bytes, [&] {
        int local = 0;
        seen_name = testing::proc_thread_name();
        stack_below = testing::proc_stack_below(&local);
    });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    ASSERT_TRUE(thread->join().has_value());
    EXPECT_EQ(seen_name, c.expected_name);
    // At least the stack asked for lies below the body's first frame, less what the thread's
    // start used (the C library may hand out a larger stack it kept from an ended thread).
    EXPECT_GT(stack_below, c.stack_bytes - 64 * 1024);
}

// Linux keeps at most 15 bytes of a thread's name. The last case is 14 bytes plus a two-byte
// character, 16 in all; a cut at 15 would leave half of that character, so the whole of it goes.
INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadShape,
    ::testing::Values(ThreadCase{"kernel thread", "tl-kernel", std::size_t{16} << 20, "tl-kernel"},
                      ThreadCase{"configuration thread", "qm-config", std::size_t{8} << 20,
                                 "qm-config"},
                      ThreadCase{"small stack", "small", std::size_t{256} << 10, "small"},
                      ThreadCase{"long name cut to 15 bytes", "a-very-long-thread-name",
                                 std::size_t{1} << 20, "a-very-long-thr"},
                      ThreadCase{"name cut before a split character", "fourteen-bytes\xc3\xa9",
                                 std::size_t{1} << 20, "fourteen-bytes"}));

TEST(Thread, FailureOfTheBodyComesBackFromJoin) {
    auto thread = spawn_thread("fails", 1 << 20, [] { throw std::runtime_error("no context"); });
    ASSERT_TRUE(thread.has_value());
    auto joined = thread->join();
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), "no context");
}

TEST(Thread, DestroyingAnUnjoinedThreadWaitsForIt) {
    std::atomic<bool> finished{false};
    {
        auto thread = spawn_thread("waits", 1 << 20, [&] { finished = true; });
        ASSERT_TRUE(thread.has_value());
    }
    EXPECT_TRUE(finished);
}

TEST(Thread, ADetachedThreadRunsOnAfterItsHandleIsGone) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false, finished = false;
    {
        auto thread = spawn_thread("detached", 1 << 20, [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
            finished = true;
            changed.notify_all();
        });
        ASSERT_TRUE(thread.has_value());
        thread->detach();
        EXPECT_FALSE(thread->joinable());
    }  // no join here: the body is still waiting
    std::unique_lock lock(mutex);
    released = true;
    changed.notify_all();
    // The wait gives up the mutex, which lets the body run. The body sets finished and notifies
    // with the mutex held, so this returns only after its notify_all is done with changed, and the
    // locals can go.
    changed.wait(lock, [&] { return finished; });
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tl::runtime
