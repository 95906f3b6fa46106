/*
 * Tests the blocking jobs of a Runtime from the outside: which threads and stacks they use, how
 * values and failures reach the waiter, and what happens to jobs whose waiter is gone or whose
 * runtime shuts down. Most tests build a small runtime and drive one coroutine through block_on,
 * which gives the answer back to the test thread for checking. Promises, atomics and short sleeps
 * force the order of events where the outcome depends on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "proc_util.hpp"
#include "tl-runtime/runtime.hpp"

namespace tl::runtime {
namespace {

using namespace std::chrono_literals;

// Few threads make queueing easy to provoke: with four pool threads, a burst of 50 jobs has to
// share them.
Runtime::Options small_runtime() {
    Runtime::Options options;
    options.workers = 2;
    options.blocking.max_threads = 4;
    return options;
}

TEST(BlockingJob, AnswersTheValueOnAWorkerOfThePool) {
    Runtime rt(small_runtime());
    // The closure is a temporary that lasts to the end of this statement. block_on returns the
    // coroutine's result within it, so the captures by reference stay valid while the coroutine
    // runs.
    auto answer = rt.block_on([&]() -> asio::awaitable<JobResult<std::string>> {
        auto job = rt.spawn_blocking([] { return testing::proc_thread_name(); });
        co_return co_await job.result();
    }());
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(*answer, "tl-blocking");
}

TEST(BlockingJob, TasksRunOnTheAsyncWorkers) {
    Runtime rt(small_runtime());
    auto [name, below] =
        rt.block_on([]() -> asio::awaitable<std::pair<std::string, std::uint64_t>> {
            co_return std::pair(testing::proc_thread_name(), testing::stack_below_here());
        }());
    EXPECT_EQ(name, "tl-async");
    // Allows 64 KiB for frames already on the stack: 2097152 - 65536 = 2031616 bytes must still
    // lie below this point.
    EXPECT_GT(below, (std::size_t{2} << 20) - 64 * 1024);
}

TEST(BlockingJob, PoolThreadsHaveTheirStackSize) {
    auto options = small_runtime();
    // Differs from the 2 MiB expected of the async workers, so a pool that ignored the option
    // would not pass by chance.
    options.blocking.stack_bytes = std::size_t{4} << 20;
    Runtime rt(options);
    auto below = rt.block_on([&]() -> asio::awaitable<JobResult<std::uint64_t>> {
        co_return co_await rt
            .spawn_blocking([] {
                int local = 0;
                return testing::proc_stack_below(&local);
            })
            .result();
    }());
    ASSERT_TRUE(below.has_value());
    EXPECT_GT(*below, (std::size_t{4} << 20) - 64 * 1024);
}

// A job keeps running, and does its work, after the task that started it stopped waiting.
TEST(BlockingJob, FinishesAfterItsAwaiterIsGone) {
    Runtime rt(small_runtime());
    std::promise<void> release;
    std::promise<std::string> written;
    auto gate = release.get_future().share();
    rt.block_on([&]() -> asio::awaitable<void> {
        // The gate is a shared_future held by value, so the job has its own handle to it after the
        // coroutine is gone.
        auto job = rt.spawn_blocking([gate, &written] {
            gate.wait();
            written.set_value("all files written");
        });
        (void)job;  // dropped unawaited
        co_return;
    }());
    // Released only after block_on has returned, so the job cannot have finished while its starter
    // was still there.
    release.set_value();
    auto done = written.get_future();
    // The limit makes a lost job fail the test instead of hanging it.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), "all files written");
}

TEST(BlockingJob, ResultAwaitedAfterTheJobEndedIsStillThere) {
    Runtime rt(small_runtime());
    auto answer = rt.block_on([&]() -> asio::awaitable<JobResult<int>> {
        auto job = rt.spawn_blocking([] { return 42; });
        // Gives the job time to end first, so that result() is awaited on an answer that is
        // already there.
        co_await sleep_for(50ms);
        co_return co_await job.result();
    }());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 42);
}

// What a job's body holds is gone by the time its waiter resumes: a waiter that then drops the
// last other owner of something the body captured (a data folder's instance lock, say) must
// find it released, not still held by a pool thread tidying up after the answer.
TEST(BlockingJob, LetsGoOfWhatItsBodyHoldsBeforeItsWaiterResumes) {
    struct Capture {
        std::atomic<bool>* resumed;
        std::atomic<bool>* destroyed;
        Capture(std::atomic<bool>* r, std::atomic<bool>* d) : resumed(r), destroyed(d) {}
        // Leaves resumed null in the source, so the destructors of moved-from captures return at
        // once and only the last holder reports.
        Capture(Capture&& other) noexcept
            : resumed(std::exchange(other.resumed, nullptr)), destroyed(other.destroyed) {}
        // In the right order the waiter cannot set resumed yet, so this runs its full 200 rounds
        // of at least 1 ms and then sets destroyed. If the waiter came first, it would read
        // destroyed as false during that time.
        ~Capture() {
            if (!resumed) return;
            // Gives a waiter that was resumed too early the time to be seen doing so.
            for (int i = 0; i < 200 && !resumed->load(); ++i) std::this_thread::sleep_for(1ms);
            destroyed->store(true);
        }
    };
    Runtime rt(small_runtime());
    std::atomic<bool> resumed{false}, destroyed{false};
    const bool gone = rt.block_on([&]() -> asio::awaitable<bool> {
        auto job = rt.spawn_blocking([held = Capture(&resumed, &destroyed)] { return 1; });
        auto done = co_await job.result();
        // Must be read before resumed is set: the store ends the destructor's loop, and destroyed
        // could then turn true in time to hide a wrong order.
        const bool seen = destroyed.load();
        resumed.store(true);
        co_return done.has_value() && seen;
    }());
    EXPECT_TRUE(gone) << "the waiter resumed while the job's body was still held";
}

struct FailureCase {
    const char* what;
    std::function<int()> body;
    std::string pattern;  // the description with the id as ([0-9]+)
};

// Found by GoogleTest through the argument's type; failures then show the case's text instead of
// raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

class JobFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(JobFailure, BecomesTheRuntimesOneLineDescription) {
    Runtime rt(small_runtime());
    std::uint64_t id = 0;
    auto answer = rt.block_on([&]() -> asio::awaitable<JobResult<int>> {
        auto job = rt.spawn_blocking(GetParam().body);
        // Taken before the wait, so the id in the error text can be compared with the one the job
        // handle gave.
        id = job.id();
        co_return co_await job.result();
    }());
    ASSERT_FALSE(answer.has_value());
    std::smatch m;
    // regex_match must cover the whole text, so the pattern for a failure without a message also
    // proves that nothing follows "panicked".
    ASSERT_TRUE(std::regex_match(answer.error().text, m, std::regex(GetParam().pattern)))
        << answer.error().text;
    EXPECT_EQ(m[1].str(), std::to_string(id));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobFailure,
    ::testing::Values(
        FailureCase{"failure with a message",
                    []() -> int { throw std::runtime_error("lock poisoned"); },
                    "task ([0-9]+) panicked with message lock poisoned"},
        FailureCase{"thrown text", []() -> int { throw std::string("no model"); },
                    "task ([0-9]+) panicked with message no model"},
        FailureCase{"failure without a message", []() -> int { throw 7; },
                    "task ([0-9]+) panicked"},
        FailureCase{"poisoned lock",
                    []() -> int {
                        Mutex<int> m;
                        try {
                            auto g = m.lock();
                            // Unwinding ends the guard g while an exception is in flight, which is
                            // what poisons the mutex. The exception is caught right here, so the
                            // job itself fails only at the second lock().
                            throw std::runtime_error("holder failed");
                        } catch (const std::runtime_error&) {
                        }
                        return *m.lock();
                    },
                    "task ([0-9]+) panicked with message a lock was left poisoned by a failure "
                    "of its holder"}));

// Jobs still queued when the runtime shuts down never run; their awaiters hear so.
TEST(BlockingJob, QueuedJobDroppedAtShutdownIsCancelled) {
    // These are declared outside the inner block because the job and the task refer to them until
    // the runtime's destructor has finished.
    std::promise<JobResult<int>> second_result;
    std::promise<void> first_started;
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::uint64_t second_id = 0;
    std::thread releaser;
    {
        auto options = small_runtime();
        // One thread, kept busy by the first job, means the second cannot start.
        options.blocking.max_threads = 1;
        Runtime rt(options);
        // The lambda captures nothing and takes parameters instead: spawn returns at once and the
        // closure dies with the statement, while parameters are kept in the coroutine frame.
        rt.spawn([](Runtime& rt, std::promise<void>& first_started, std::shared_future<void> gate,
                    std::uint64_t& second_id,
                    std::promise<JobResult<int>>& second_result) -> asio::awaitable<void> {
            auto first = rt.spawn_blocking([&first_started, gate] {
                first_started.set_value();
                gate.wait();
                return 1;
            });
            auto second = rt.spawn_blocking([] { return 2; });
            second_id = second.id();
            // Resumes during the runtime's destructor: the pool drops the queued job while the
            // async workers still run, so the cancellation can be delivered.
            second_result.set_value(co_await second.result());
        }(rt, first_started, gate, second_id, second_result));
        // Makes sure that the first job holds the only thread. If shutdown begins before the
        // second is submitted, enqueue drops that one as well, with the same result.
        first_started.get_future().wait();
        // Let the runtime begin its shutdown (dropping the queue) before the first job ends.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(100ms);
            release.set_value();
        });
    }
    releaser.join();
    auto result = second_result.get_future();
    // No waiting time is allowed: the answer must have arrived before the runtime was gone.
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    auto value = result.get();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().text, "task " + std::to_string(second_id) + " was cancelled");
}

TEST(BlockingJob, ManyJobsAtOnceAllAnswer) {
    Runtime rt(small_runtime());
    auto total = rt.block_on([&]() -> asio::awaitable<int> {
        std::vector<BlockingJob<int>> jobs;
        // All jobs are submitted before the first is awaited, so they compete for the four threads
        // and many have to queue.
        for (int i = 0; i < 50; ++i) jobs.push_back(rt.spawn_blocking([i] { return i; }));
        int sum = 0;
        // Awaited in order of submission, whatever order they end in; a job that ended early keeps
        // its value until its turn.
        for (auto& job : jobs) sum += *(co_await job.result());
        co_return sum;
    }());
    // The sum of 0 to 49 is 1225; a job that was lost or run with the wrong number would change
    // it.
    EXPECT_EQ(total, 49 * 50 / 2);
}

}  // namespace
}  // namespace tl::runtime
