// The background mode: whether a lowered niceness can be put back decides whether it is lowered
// at all, since pool threads that keep niceness 19 would slow every later job.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "platform/thread_priority.hpp"

namespace tl::platform {
namespace {

TEST(ThreadPriority, TheNicenessIsLoweredOnlyWhereItCanBePutBack) {
    const struct {
        int nice;
        unsigned long long limit;
        bool privileged;
        bool may;
    } rows[] = {
        {0, 0, false, false},              // the default soft limit allows no lowering at all
        {0, 20, false, true},              // 20 - 20 = 0
        {0, 19, false, false},             // 20 - 19 = 1
        {5, 15, false, true},              // a thread started at 5 goes back to 5
        {-5, 20, false, false},            // below 0 needs more
        {-5, 25, false, true},
        {0, RLIM_INFINITY, false, true},
        {-20, 0, true, true},              // the capability allows anything
    };
    for (const auto& row : rows) {
        EXPECT_EQ(may_restore_nice(row.nice, row.limit, row.privileged), row.may)
            << "nice " << row.nice << ", limit " << row.limit << ", privileged " << row.privileged;
    }
}

TEST(ThreadPriority, LeavingPutsBackWhatEnteringFound) {
    const ThreadPriority start = current_thread_priority();
    auto before = enter_background_mode();
    ASSERT_TRUE(before) << before.error();
    const ThreadPriority inside = current_thread_priority();
    EXPECT_EQ(inside.nice, before->niced ? 19 : start.nice);
    ASSERT_TRUE(leave_background_mode(*before));
    const ThreadPriority after = current_thread_priority();
    EXPECT_EQ(after.nice, start.nice);
    EXPECT_EQ(after.io_priority, start.io_priority);
}

}  // namespace
}  // namespace tl::platform
