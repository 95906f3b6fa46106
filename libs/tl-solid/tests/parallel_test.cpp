// The fills that look at the context as they go, and the disjoint sets made with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace tl::solid::detail
