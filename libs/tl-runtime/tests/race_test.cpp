// The first of two operations: the loser is cancelled whenever the winner finishes, even when
// the winner finishes before the loser has begun to wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "tl-runtime/race.hpp"
#include "tl-runtime/runtime.hpp"

namespace tl::runtime {
namespace {

using namespace std::chrono_literals;

asio::awaitable<int> ready() { co_return 7; }

asio::awaitable<void> forever() { co_await sleep_for(24h); }

// A wait that polls its own condition, as the turn's cancellation waits do.
asio::awaitable<void> polling_forever() {
    for (;;) co_await sleep_for(5ms);
}

// Runs the race on the runtime; a race that never ends fails the test program at once rather
// than holding the whole suite until its time-out.
template <class Race>
void expect_finishes(Runtime& rt, Race race, std::size_t winner) {
    auto done = std::async(std::launch::async, [&rt, race] { return rt.block_on(race()).index(); });
    if (done.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "the race never ended\n");
        std::_Exit(1);
    }
    EXPECT_EQ(done.get(), winner);
}

TEST(FirstOf, AWinnerThatNeverWaitsCancelsTheLoser) {
    Runtime rt;
    for (int round = 0; round < 50; ++round) {
        expect_finishes(rt, [] { return first_of(ready(), forever()); }, 0);
        expect_finishes(rt, [] { return first_of(forever(), ready()); }, 1);
        expect_finishes(rt, [] { return first_of(ready(), polling_forever()); }, 0);
        expect_finishes(rt, [] { return first_of(polling_forever(), ready()); }, 1);
    }
}

}  // namespace
}  // namespace tl::runtime
