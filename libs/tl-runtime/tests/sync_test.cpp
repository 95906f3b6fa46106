/*
 * Exercises the mutex, once-cell, semaphore, notification, timer and runtime from plain threads
 * and from coroutines. Coroutines run to a result through block_on, or on their own through spawn.
 * Several waits are raced against a timer with ||, whose result index is 0 when the left side
 * finished first and 1 when the timer did; this also bounds a test whose wake-up never comes.
 * Spawned tasks outlive the expression that starts them, so tests learn of their progress through
 * a Notify or the permit count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tl-runtime/runtime.hpp"
#include "tl-runtime/sync.hpp"
#include "tl-runtime/wait.hpp"

namespace tl::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

Runtime::Options two_workers() {
    Runtime::Options options;
    options.workers = 2;
    return options;
}

// ---- Mutex ---------------------------------------------------------------------------------

TEST(Mutex, HolderThatFailsPoisonsTheLock) {
    Mutex<std::vector<int>> m;
    try {
        // Unwinding destroys the guard while the exception is in flight, and that is what poisons
        // the lock: the data may have been left half changed.
        auto guard = m.lock();
        guard->push_back(1);
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.poisoned());
    EXPECT_THROW((void)m.lock(), PoisonedLock);
}

TEST(Mutex, ExceptionCaughtInsideTheSectionDoesNotPoison) {
    Mutex<int> m;
    {
        auto guard = m.lock();
        try {
            // Caught while the guard is still alive, so the guard is later destroyed in the
            // ordinary way and the lock stays usable.
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
        *guard = 3;
    }
    EXPECT_FALSE(m.poisoned());
    EXPECT_EQ(*m.lock(), 3);
}

TEST(Mutex, CountsStayExactUnderContention) {
    Mutex<long> m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The temporary guard lives to the end of the full expression, so the read, the
            // addition and the write all happen under the lock. 8 threads of 10000 make 80000.
            for (int i = 0; i < 10000; ++i) ++*m.lock();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(*m.lock(), 80000);
}

TEST(Mutex, WaitWhileHoldingALockIsRefused) {
    Runtime rt(two_workers());
    Mutex<int> m;
    Semaphore s(1);
    Notify n;
    auto refused = rt.block_on([&]() -> asio::awaitable<int> {
        int count = 0;
        // Held across all three waits. A coroutine may resume on another worker, so suspending
        // here could unlock on a thread that never locked. The semaphore has a free permit and is
        // refused all the same, so the check does not depend on having to wait.
        auto guard = m.lock();
        try {
            co_await sleep_for(1ms);
        } catch (const LockHeldAcrossWait&) {
            ++count;
        }
        try {
            (void)co_await s.acquire();
        } catch (const LockHeldAcrossWait&) {
            ++count;
        }
        try {
            co_await n.notified();
        } catch (const LockHeldAcrossWait&) {
            ++count;
        }
        co_return count;
    }());
    EXPECT_EQ(refused, 3);
}

// ---- OnceCell ------------------------------------------------------------------------------

#if QM_DEBUG_CHECKS
TEST(Mutex, TheLockOrderIsCheckedBeforeTheWait) {
    Mutex<int> outer(LockRank{1, "outer"}, 0);
    Mutex<int> inner(LockRank{2, "inner"}, 0);
    Mutex<int> unranked;
    {
        auto a = outer.lock();
        auto b = inner.lock();
        auto c = unranked.lock();
    }
    // Against the order, and the same lock twice (which would deadlock at once): refused
    // before the wait, naming both locks, and the thread's state stays sound.
    {
        // Rank 2 is held when rank 1 is asked for, so the second lock throws. The exception is
        // caught inside this scope, and b is still held for the repeated lock further down.
        auto b = inner.lock();
        try {
            auto a = outer.lock();
            FAIL() << "the order was not checked";
        } catch (const LockOrderViolation& violation) {
            EXPECT_STREQ(violation.what(),
                         "the lock `outer` was taken while `inner` was held, against the lock order");
        }
        EXPECT_THROW((void)inner.lock(), LockOrderViolation);
    }
    EXPECT_FALSE(outer.poisoned());
    // Once the guards are gone the order starts afresh.
    EXPECT_NO_THROW({
        auto a = outer.lock();
        auto b = inner.lock();
    });
}
#endif

TEST(OnceCell, ConcurrentFirstCallersKeepExactlyOneValue) {
    OnceCell<int> cell;
    std::atomic<int> made{0};
    std::vector<int> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t] { seen[t] = cell.get_or_init([&] { return 100 + made.fetch_add(1); }); });
    for (auto& t : threads) t.join();
    ASSERT_NE(cell.get(), nullptr);
    for (int v : seen) EXPECT_EQ(v, *cell.get());
    // Racing callers may each run the maker, so made can exceed 1; what counts is that all eight
    // saw the one value that was kept.
    EXPECT_GE(made.load(), 1);
}

TEST(OnceCell, SecondSetIsDropped) {
    OnceCell<std::string> cell;
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_TRUE(cell.set("first"));
    EXPECT_FALSE(cell.set("second"));
    EXPECT_EQ(*cell.get(), "first");
}

// ---- Semaphore -----------------------------------------------------------------------------

TEST(Semaphore, TryAcquireNeverWaits) {
    Semaphore save_permit(1);
    auto first = save_permit.try_acquire();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(save_permit.try_acquire().has_value());
    first.reset();
    // The permit of this try lives in a temporary and goes back at the end of the statement, so
    // one is available again on the next line.
    EXPECT_TRUE(save_permit.try_acquire().has_value());
    EXPECT_EQ(save_permit.available(), 1u);
}

// A released permit goes to the task that waits, not to a later try.
TEST(Semaphore, ReleasedPermitGoesToTheWaiterFirst) {
    Runtime rt(two_workers());
    Semaphore s(1);
    auto held = s.try_acquire();
    Notify waiting, finish;
    // A spawned task takes what it uses as parameters: a lambda's captures die with it.
    rt.spawn([](Semaphore& s, Notify& waiting, Notify& finish) -> asio::awaitable<void> {
        waiting.notify_one();
        auto permit = co_await s.acquire();
        co_await finish.notified();
    }(s, waiting, finish));
    // The task signals just before it asks for the permit, so this alone does not prove that it
    // has queued.
    rt.block_on(waiting.notified());
    std::this_thread::sleep_for(100ms);  // let the waiter queue up
    held.reset();
    // The permit is the waiter's now, whether or not it has resumed yet.
    EXPECT_FALSE(s.try_acquire().has_value());
    // Lets the task end and give its permit back. The loop below waits for that, because s and
    // both notifications are destroyed before rt and the task refers to them.
    finish.notify_one();
    while (s.available() == 0) std::this_thread::sleep_for(1ms);
}

TEST(Semaphore, OnePermitSerialisesTasks) {
    auto options = two_workers();
    options.workers = 4;
    Runtime rt(options);
    Semaphore s(1);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    Notify done;
    std::atomic<int> finished{0};
    for (int i = 0; i < 20; ++i)
        rt.spawn([](Semaphore& s, std::atomic<int>& inside, std::atomic<int>& most,
                    std::atomic<int>& finished, Notify& done) -> asio::awaitable<void> {
            {
                auto permit = co_await s.acquire();
                int now = ++inside;
                int seen = most.load();
                // Raises the maximum to now. A failed exchange reloads seen, so the loop ends once
                // another task has stored as much or more.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Suspends with the permit held, which frees the worker for other tasks; a
                // semaphore that let two in would show here as a maximum above 1.
                co_await sleep_for(1ms);
                --inside;
            }
            // The permit goes back before the last task says it is done, so the count below
            // is not read while the last holder still has it.
            if (++finished == 20) done.notify_one();
        }(s, inside, most, finished, done));
    rt.block_on(done.notified());
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(s.available(), 1u);
}

// ---- Notify --------------------------------------------------------------------------------

TEST(Notify, PermitStoredBeforeTheWaitIsTakenAtOnce) {
    Runtime rt(two_workers());
    Notify wake;
    wake.notify_one();
    wake.notify_one();  // a second notification stores nothing more
    auto first = rt.block_on([&]() -> asio::awaitable<bool> {
        auto r = co_await (wake.notified() || sleep_for(2s));
        co_return r.index() == 0;
    }());
    EXPECT_TRUE(first);
    // The first wait used up the one stored permit, so this one has to run into its 50 ms timer.
    auto second = rt.block_on([&]() -> asio::awaitable<bool> {
        auto r = co_await (wake.notified() || sleep_for(50ms));
        co_return r.index() == 0;
    }());
    EXPECT_FALSE(second);
}

TEST(Notify, WakesATaskThatWaits) {
    Runtime rt(two_workers());
    Notify wake;
    std::thread notifier([&] {
        std::this_thread::sleep_for(30ms);
        wake.notify_one();
    });
    auto woken = rt.block_on([&]() -> asio::awaitable<bool> {
        auto r = co_await (wake.notified() || sleep_for(10s));
        co_return r.index() == 0;
    }());
    notifier.join();
    EXPECT_TRUE(woken);
}

// A wait given up (the timer won) consumes nothing: the next notification is still stored.
TEST(Notify, CancelledWaitLeavesTheNextPermit) {
    Runtime rt(two_workers());
    Notify wake;
    auto timed_out = rt.block_on([&]() -> asio::awaitable<bool> {
        auto r = co_await (wake.notified() || sleep_for(20ms));
        co_return r.index() == 1;
    }());
    EXPECT_TRUE(timed_out);
    wake.notify_one();
    auto woken = rt.block_on([&]() -> asio::awaitable<bool> {
        auto r = co_await (wake.notified() || sleep_for(2s));
        co_return r.index() == 0;
    }());
    EXPECT_TRUE(woken);
}

TEST(Timer, SleepSuspendsForAtLeastTheDuration) {
    Runtime rt(two_workers());
    auto start = std::chrono::steady_clock::now();
    rt.block_on(sleep_for(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Runtime, BlockOnFromAWorkerIsRefused) {
    Runtime rt(two_workers());
    bool refused = rt.block_on([](Runtime& rt) -> asio::awaitable<bool> {
        try {
            // This runs on a worker, where blocking would take away a thread the awaited work may
            // need; block_on throws a logic_error instead of waiting.
            rt.block_on(sleep_for(1ms));
        } catch (const std::logic_error&) {
            co_return true;
        }
        co_return false;
    }(rt));
    EXPECT_TRUE(refused);
}

TEST(Runtime, FailureEscapingATaskIsReportedAndGoesNoFurther) {
    Runtime rt(two_workers());
    ::testing::internal::CaptureStderr();
    Notify after;
    rt.spawn([]() -> asio::awaitable<void> {
        throw std::runtime_error("kaput");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself, before spawn was entered.
        co_return;
    }());
    rt.spawn([](Notify& after) -> asio::awaitable<void> {
        co_await sleep_for(20ms);
        after.notify_one();
    }(after));
    // The second task finishing shows that the runtime still runs tasks after the first one
    // failed.
    rt.block_on(after.notified());
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quillmere: a task failed: kaput\n");
}

}  // namespace
}  // namespace tl::runtime
