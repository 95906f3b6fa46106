// The loops' promises: the same results on any number of threads, the serial path below the
// threshold, blocks cut as documented, cancellation stopping the work early.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tl-parallel/fill.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::parallel {
namespace {

constexpr int kThreadCounts[] = {1, 2, 3, 8};

// Terms of very different sizes, so that any other grouping of the additions changes the bits.
double term(std::size_t i) {
    return (i % 7 == 0 ? 1e8 : 1.0) / static_cast<double>(i + 1) * (i % 3 == 0 ? -1 : 1);
}

// On at most `threads` threads of the shared pool (a limit, as the application's tests set it;
// an arena of its own would hide the pool's hand-over from ThreadSanitizer).
template <class F>
auto on_threads(int threads, F&& f) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                    static_cast<std::size_t>(threads));
    return f();
}

// Everything a loop puts out, as bits, for comparing runs on different thread counts.
struct Outputs {
    std::uint64_t sum = 0, blocks_sum = 0, tree_sum = 0;
    std::vector<std::size_t> starts;
    std::vector<std::uint64_t> squares;
    bool operator==(const Outputs&) const = default;
};

Outputs run_all(std::size_t n) {
    Outputs out;
    out.sum = std::bit_cast<std::uint64_t>(deterministic_sum(n, term));
    out.blocks_sum = std::bit_cast<std::uint64_t>(reduce_blocks(
        n, 1000, 0.0,
        [](std::size_t b, std::size_t e, double s) {
            for (std::size_t i = b; i < e; ++i) s += term(i);
            return s;
        },
        [](double a, double b) { return a + b; }, 0));
    out.tree_sum = std::bit_cast<std::uint64_t>(deterministic_reduce(
        std::size_t{0}, n, std::size_t{512}, 0.0,
        [](std::size_t b, std::size_t e, double s) {
            for (std::size_t i = b; i < e; ++i) s += term(i);
            return s;
        },
        [](double a, double b) { return a + b; }));
    // Every third element puts out one item.
    out.starts = *block_starts(n, 777, Cancel(), [](std::size_t b, std::size_t e) {
        std::size_t k = 0;
        for (std::size_t i = b; i < e; ++i) k += i % 3 == 0;
        return k;
    });
    out.squares.assign(n, 0);
    parallel_elements(n, 100, Cancel(), [&](std::size_t i) {
        out.squares[i] = std::bit_cast<std::uint64_t>(std::sqrt(term(i) * term(i)));
    });
    return out;
}

// The tree of halves is oneTBB's, bit for bit (its own reduction asked on one thread, where
// ThreadSanitizer has nothing to see).
TEST(Loops, DeterministicReduceIsOneTbbsTree) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                std::size_t{4097}, std::size_t{100'003}}) {
        SCOPED_TRACE(n);
        const auto fold = [](std::size_t b, std::size_t e, double s) {
            for (std::size_t i = b; i < e; ++i) s += term(i);
            return s;
        };
        const double ours = deterministic_reduce(std::size_t{0}, n, std::size_t{512}, 0.0, fold,
                                                 std::plus<>());
        const double theirs = on_threads(1, [&] {
            return tbb::parallel_deterministic_reduce(
                tbb::blocked_range<std::size_t>(0, n, 512), 0.0,
                [&](const tbb::blocked_range<std::size_t>& r, double s) {
                    return fold(r.begin(), r.end(), s);
                },
                std::plus<>());
        });
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(theirs));
    }
}

TEST(Loops, ResultsAreTheSameBitsOnAnyNumberOfThreads) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{20'000},
                                std::size_t{300'001}}) {
        SCOPED_TRACE(n);
        const Outputs one = on_threads(1, [&] { return run_all(n); });
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(on_threads(threads, [&] { return run_all(n); }) == one);
        }
        ASSERT_EQ(one.starts.size(), (n + 776) / 777 + 1);
        EXPECT_EQ(one.starts.back(), (n + 2) / 3);
    }
}

// A fold that keeps the first of equal values (std::min) is associative but not commutative:
// the block results must be joined in block order to give the serial fold's signed zero.
TEST(Loops, ReduceBlocksJoinsInBlockOrder) {
    constexpr std::size_t n = 100'000;
    std::vector<double> v(n, 1.0);
    v[40'000] = 0.0;
    v[90'000] = -0.0;
    const auto fold = [&](std::size_t b, std::size_t e, double m) {
        for (std::size_t i = b; i < e; ++i) m = std::min(m, v[i]);
        return m;
    };
    const auto join = [](double a, double b) { return std::min(a, b); };
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const double m =
            on_threads(threads, [&] { return reduce_blocks(n, 64, 2.0, fold, join, 0); });
        EXPECT_EQ(m, 0.0);
        EXPECT_FALSE(std::signbit(m));
    }
}

// How parallel_blocks cuts [0, n): one row per case, the blocks in the order the serial path
// runs them.
struct CutCase {
    const char* name;
    std::size_t n, grain;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, BelowTheThresholdRunInOrderOnTheCallingThread) {
    const CutCase& c = GetParam();
    const auto caller = std::this_thread::get_id();
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    bool elsewhere = false;
    EXPECT_TRUE(parallel_blocks(c.n, c.grain, Cancel(), [&](std::size_t b, std::size_t e) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        seen.emplace_back(b, e);
    }));
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(seen, c.blocks);
}

INSTANTIATE_TEST_SUITE_P(
    ParallelBlocks, Cuts,
    ::testing::Values(CutCase{"empty", 0, 4, {}}, CutCase{"one_short_block", 3, 4, {{0, 3}}},
                      CutCase{"exact_blocks", 8, 4, {{0, 4}, {4, 8}}},
                      CutCase{"short_last_block", 9, 4, {{0, 4}, {4, 8}, {8, 9}}},
                      CutCase{"grain_zero_is_one", 2, 0, {{0, 1}, {1, 2}}},
                      // One block of any size never goes to the pool.
                      CutCase{"one_block_past_threshold", 20'000, 20'000, {{0, 20'000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Just below the threshold, thousands of one-element blocks still run inline, in order, even
// with idle threads in the arena.
TEST(Loops, JustBelowTheThresholdRunsInline) {
    const std::size_t n = kParallelThreshold - 1;
    const auto caller = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::size_t> seen;
    bool elsewhere = false;
    on_threads(8, [&] {
        return parallel_blocks(n, 1, Cancel(), [&](std::size_t b, std::size_t) {
            const std::lock_guard guard(lock);
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            seen.push_back(b);
        });
    });
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(seen.size(), n);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The blocks of a pool run cover [0, n) once each.
TEST(Loops, PoolRunsCoverEveryElementOnce) {
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> hits(50'000);
        on_threads(threads, [&] {
            return parallel_blocks(hits.size(), 333, Cancel(), [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
            });
        });
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h == 1; }));
        std::vector<std::atomic<int>> tasks(37);
        EXPECT_TRUE(on_threads(threads, [&] {
            return parallel_tasks(tasks.size(), Cancel(), [&](std::size_t i) { ++tasks[i]; });
        }));
        EXPECT_TRUE(std::all_of(tasks.begin(), tasks.end(), [](const auto& h) { return h == 1; }));
        std::vector<std::size_t> run_of(70'000, 99);
        const FixedRuns runs(run_of.size());
        EXPECT_TRUE(on_threads(threads, [&] {
            return runs.each(Cancel(), [&](std::size_t r, std::size_t k) { run_of[k] = r; });
        }));
        EXPECT_EQ(runs.count, 4u);
        EXPECT_TRUE(std::is_sorted(run_of.begin(), run_of.end()));
        EXPECT_EQ(run_of.back(), 3u);
    }
}

// The number of fixed runs follows the size and the least run asked for alone, and the runs
// cover every element once, in order, on any number of threads.
TEST(Loops, FixedRunsFollowSizeAndLeastRun) {
    struct Case {
        std::size_t n, least, count;
    };
    const Case cases[] = {{70'000, 16384, 4}, {10'000, 16384, 1},  {10'000, 2048, 4},
                          {20'000, 2048, 8},  {1'000'000, 2048, 8}, {100, 2048, 1},
                          {2047, 2048, 1},    {4096, 2048, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const FixedRuns runs(c.n, c.least);
        EXPECT_EQ(runs.count, c.count);
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            std::vector<std::size_t> run_of(c.n, 99);
            EXPECT_TRUE(on_threads(threads, [&] {
                return runs.each(Cancel(), [&](std::size_t r, std::size_t k) { run_of[k] = r; });
            }));
            EXPECT_TRUE(std::is_sorted(run_of.begin(), run_of.end()));
            EXPECT_EQ(run_of.back(), c.count - 1);
        }
    }
}

// A cancel raised by the work itself: the loop answers false and leaves blocks unrun, on the
// serial path right after the block that raised it.
TEST(Loops, CancellationStopsEarly) {
    constexpr std::size_t blocks = 2'000;
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        std::atomic<bool> flag{false};
        std::atomic<std::size_t> ran{0};
        const bool whole = on_threads(threads, [&] {
            return parallel_tasks(blocks, Cancel(&flag), [&](std::size_t) {
                if (ran.fetch_add(1) == 10) flag = true;
            });
        });
        EXPECT_FALSE(whole);
        EXPECT_LT(ran.load(), blocks);
    }
    std::atomic<bool> flag{false};
    std::size_t ran = 0;
    EXPECT_FALSE(parallel_blocks(1000, 10, Cancel(&flag), [&](std::size_t, std::size_t) {
        if (++ran == 3) flag = true;
    }));
    EXPECT_EQ(ran, 3u);
    // A check that has already fired runs nothing.
    ran = 0;
    EXPECT_FALSE(parallel_elements(100'000, 10, Cancel(&flag), [&](std::size_t) { ++ran; }));
    EXPECT_FALSE(block_starts(100'000, 10, Cancel(&flag), [](std::size_t, std::size_t) {
                     return std::size_t{1};
                 }).has_value());
    std::vector<int> filled;
    EXPECT_FALSE(cancellable_resize(filled, 1'000'000, Cancel(&flag), 5));
    EXPECT_EQ(ran, 0u);
    EXPECT_TRUE(filled.empty());
    // Every 64k elements a fixed run looks again.
    flag = false;
    std::atomic<std::size_t> visited{0};
    const FixedRuns runs(1'000'000);
    EXPECT_FALSE(runs.each(Cancel(&flag), [&](std::size_t, std::size_t) {
        if (visited.fetch_add(1) == 100) flag = true;
    }));
    EXPECT_LT(visited.load(), std::size_t{1'000'000});
}

// Runs handed out between asks on the calling thread: every block once, one ask per run before
// it goes out, and on a true answer nothing of the later runs.
struct AskCase {
    std::size_t n, run, grain, stop_at;  // stop_at 0: never stop
    std::size_t asks;                    // questions asked
    bool done;
};

void PrintTo(const AskCase& c, std::ostream* os) {
    *os << "n=" << c.n << " run=" << c.run << " grain=" << c.grain << " stop_at=" << c.stop_at;
}

class AskedRuns : public ::testing::TestWithParam<AskCase> {};

TEST_P(AskedRuns, AskBeforeEveryRunOnTheCallingThread) {
    const AskCase c = GetParam();
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> hits(c.n);
        std::vector<std::pair<std::size_t, std::size_t>> blocks;
        std::mutex m;
        std::size_t asked = 0;
        bool on_caller = true;
        const auto caller = std::this_thread::get_id();
        const bool done = on_threads(threads, [&] {
            return parallel_runs_asking(
                c.n, c.run, c.grain,
                [&] {
                    on_caller = on_caller && std::this_thread::get_id() == caller;
                    return ++asked == c.stop_at;
                },
                [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
                    const std::lock_guard lock(m);
                    blocks.emplace_back(b, e);
                });
        });
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(asked, c.asks);
        EXPECT_TRUE(on_caller);
        // On a refusal the runs out were the two before it: the earlier ones ran whole, those two
        // may have run in part, and nothing after them ran.
        const std::size_t whole = c.done ? c.n : (c.stop_at >= 3 ? (c.stop_at - 2) * c.run : 0);
        const std::size_t reached = c.done ? c.n : std::min(c.n, (c.stop_at - 1) * c.run);
        for (std::size_t i = 0; i < c.n; ++i) {
            const int h = hits[i].load();
            if (i < whole) {
                ASSERT_EQ(h, 1) << i;
            }
            if (i >= reached) {
                ASSERT_EQ(h, 0) << i;
            }
            ASSERT_LE(h, 1) << i;
        }
        for (const auto& [b, e] : blocks) {
            EXPECT_EQ(b % c.grain, 0u);
            EXPECT_EQ(e, std::min(c.n, b + c.grain));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AskedRuns,
    ::testing::Values(AskCase{0, 100, 10, 0, 0, true}, AskCase{12, 32768, 512, 0, 1, true},
                      AskCase{12, 32768, 512, 1, 1, false}, AskCase{100'000, 32768, 512, 0, 4, true},
                      AskCase{100'000, 32768, 512, 2, 2, false},
                      AskCase{100'000, 32768, 512, 4, 4, false},
                      AskCase{1000, 300, 10, 0, 4, true}, AskCase{1000, 300, 10, 3, 3, false},
                      AskCase{1000, 5, 10, 0, 100, true}));

TEST(Loops, InvokeRunsBoth) {
    int a = 0, b = 0;
    parallel_invoke([&] { a = 1; }, [&] { b = 2; });
    EXPECT_EQ(a + b, 3);
}

}  // namespace
}  // namespace tl::parallel
