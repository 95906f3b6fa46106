// Calls of one turn issued at once from several tasks: they take the turn's lock one after
// another, each sees the state the previous one left, and the pieces of a reply that run side
// by side share nothing they write. Also run under ThreadSanitizer, with the data-parallel
// pool held to the calling threads (oneTBB is not instrumented, so its joins are invisible).
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "support.hpp"

namespace quillmere::agent {
namespace {

TEST(ToolThreads, ManyCallsOfOneTurnAtOnce) {
    const tbb::global_control callers_only(tbb::global_control::max_allowed_parallelism, 1);
    testing::Turn turn(true);
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    auto call = [&](ToolKind kind, std::string arguments) -> boost::asio::awaitable<void> {
        auto envelope = co_await run_agent_tool(turn.context, kind, testing::parse(arguments));
        if (envelope.find("resultType")->as_string() != "success") ++failures;
        ++done;
    };
    constexpr int builds = 4;
    for (int i = 0; i < builds; ++i) {
        turn.runtime.spawn(call(ToolKind::build_model,
                                fmt::format(R"({{"changes":{{"title":"Plate {}"}}}})", i)));
        turn.runtime.spawn(call(ToolKind::get_model, "{}"));
        turn.runtime.spawn(call(ToolKind::render_view, R"({"saved":true,"xray":true})"));
    }
    for (int i = 0; i < 300000 && done < 3 * builds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(done, 3 * builds);
    EXPECT_EQ(failures, builds);  // nothing was saved before this turn: the renders are refused
    std::lock_guard guard(turn.lock);
    EXPECT_EQ(turn.drafts, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(turn.context->state.builds_used, static_cast<std::uint64_t>(builds));
}

}  // namespace
}  // namespace quillmere::agent
