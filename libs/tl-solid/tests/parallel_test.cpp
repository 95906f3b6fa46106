// The fills that look at the context as they go, and the disjoint sets made with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "boolean_cleanup.hpp"
#include "disjoint_sets.hpp"
#include "vertex_sort.hpp"

namespace tl::solid::detail {
namespace {

// The fills that look at the context: whole with a live one, stopped short with a cancelled
// one (as the disjoint sets, which callers must then not use).
struct FillCase {
    const char* name;
    std::size_t n;
    bool cancelled;
};
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class Fills : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fills, ReachTheirSizeUnlessCancelled) {
    const FillCase& c = GetParam();
    const std::atomic<bool> flag{c.cancelled};
    const Cancel cancel(&flag);
    std::vector<std::int32_t> v{7};
    EXPECT_EQ(cancellable_resize(v, c.n + 1, cancel, -1), !c.cancelled);
    std::vector<double> appended{0.5};
    const std::vector<double> more(c.n, 2.5);
    EXPECT_EQ(cancellable_append(appended, more.begin(), more.end(), cancel), !c.cancelled);
    DisjointSets sets(c.n, cancel);
    if (c.cancelled) {
        EXPECT_LT(v.size(), c.n + 1);
        EXPECT_LT(appended.size(), c.n + 1);
        EXPECT_LT(sets.size(), c.n);
        return;
    }
    ASSERT_EQ(v.size(), c.n + 1);
    EXPECT_EQ(v.front(), 7);
    EXPECT_EQ(std::count(v.begin(), v.end(), -1), static_cast<std::ptrdiff_t>(c.n));
    ASSERT_EQ(appended.size(), c.n + 1);
    EXPECT_EQ(std::count(appended.begin(), appended.end(), 2.5), static_cast<std::ptrdiff_t>(c.n));
    ASSERT_EQ(sets.size(), c.n);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(sets.find(std::int32_t(i)), std::int32_t(i));
    ConcurrentDisjointSets shared(c.n, cancel);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(shared.find(std::int32_t(i)), std::int32_t(i));
}

INSTANTIATE_TEST_SUITE_P(ParallelFills, Fills,
                         ::testing::Values(FillCase{"one_step", 1000, false},
                                           FillCase{"many_steps", 500'000, false},
                                           FillCase{"one_step_cancelled", 1000, true},
                                           FillCase{"many_steps_cancelled", 500'000, true}),
                         [](const auto& info) { return std::string(info.param.name); });


// A piece of a Boolean's result is judged empty on sums of its triangles' shares made block by
// block on the pool, which round differently from one pass in triangle order: the judgement
// must be the pass's or say it cannot tell. Shares that cancel to near the threshold, summed
// both ways, find any margin too thin.
TEST(PieceSums, JudgedOnBlockSumsAsOnOnePassOrSentBack) {
    std::mt19937_64 random(7);
    int sure = 0, unsure = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const std::size_t n = 2 + random() % 3000;
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 40) - 20);
        const double tolerance = trial % 3 ? 1e-3 : 1e-9;
        std::uniform_real_distribution<double> share(-scale, scale), size(0, scale);
        std::vector<double> volume(n), area(n);
        double area_sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            volume[k] = share(random);
            area[k] = size(random);
            area_sum += area[k];
        }
        // The last share brings the volume to the threshold give or take 2^-k of it, for k up
        // to a few roundings.
        double before = 0;
        for (std::size_t k = 0; k + 1 < n; ++k) before += volume[k];
        const double aim = tolerance * area_sum *
                           (1 + std::ldexp(share(random) / scale, -static_cast<int>(random() % 52)));
        volume[n - 1] = (trial % 2 ? aim : -aim) - before;
        double v = 0, a = 0;
        for (std::size_t k = 0; k < n; ++k) {
            v += volume[k];
            a += area[k];
        }
        const bool empty = std::abs(v) <= tolerance * a;
        // Blocks of 64 summed each from zero, then joined in order.
        double bv = 0, ba = 0, bs = 0;
        for (std::size_t b = 0; b < n; b += 64) {
            double sv = 0, sa = 0, ss = 0;
            for (std::size_t k = b; k < std::min(n, b + 64); ++k) {
                sv += volume[k];
                sa += area[k];
                ss += std::abs(volume[k]);
            }
            bv += sv;
            ba += sa;
            bs += ss;
        }
        switch (judge_emptiness(static_cast<std::int64_t>(n), bv, bs, ba, tolerance)) {
            case Emptiness::empty:
                EXPECT_TRUE(empty) << "trial " << trial;
                ++sure;
                break;
            case Emptiness::full:
                EXPECT_FALSE(empty) << "trial " << trial;
                ++sure;
                break;
            case Emptiness::unsure: ++unsure; break;
        }
    }
    EXPECT_GT(unsure, 0);
    EXPECT_GT(sure, 0);
    // Pieces far from the threshold, as nearly all are, are judged at once.
    EXPECT_EQ(judge_emptiness(400000, 3.7e5, 3.7e5, 1.1e5, 1e-10), Emptiness::full);
    EXPECT_EQ(judge_emptiness(400000, -3.7e5, 3.7e5, 1.1e5, 1e-10), Emptiness::full);
    EXPECT_EQ(judge_emptiness(1000, 1e-20, 1.0, 1.0, 1e-10), Emptiness::empty);
    EXPECT_EQ(judge_emptiness(1000, 1e-10, 1.0, 1.0, 1e-10), Emptiness::unsure);
    EXPECT_EQ(judge_emptiness(10, std::nan(""), 1.0, 1.0, 1e-10), Emptiness::unsure);
}

}  // namespace
}  // namespace tl::solid::detail
