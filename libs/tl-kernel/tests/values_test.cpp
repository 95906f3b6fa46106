// The shared kernel values, the cancellation token and the voxel job runner.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <future>
#include <thread>

#include "tl-kernel/values.hpp"
#include "tl-kernel/voxel.hpp"

namespace tl::kernel::tests {
namespace {

// A solid with nothing in it yields a null pointer rather than a part with zero triangles, so
// callers must test the result before they use it.
TEST(PartFromSolid, EmptySolidGivesNoPart) {
    EXPECT_EQ(part_from_solid(solid::Solid()), nullptr);
}

// The flag centres the box on the origin, so each side is halved: 1 × 2 × 3 runs from (-0.5, -1,
// -1.5) to (0.5, 1, 1.5). Six faces of two triangles give 12, and the volume is 1 × 2 × 3 = 6.
TEST(PartFromSolid, BoxGivesItsBoundsTrianglesAndVolume) {
    auto part = part_from_solid(solid::Solid::cube({1, 2, 3}, true));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->bounds.min, (solid::Vec3{-0.5, -1, -1.5}));
    EXPECT_EQ(part->bounds.max, (solid::Vec3{0.5, 1, 1.5}));
    EXPECT_EQ(part->triangles, 12u);
    EXPECT_DOUBLE_EQ(part->volume(), 6.0);
    // Asked again on purpose: a repeated call must give the same volume as the first.
    EXPECT_DOUBLE_EQ(part->volume(), 6.0);
}

TEST(OncePositions, ComputedOnceAndKept) {
    OncePositions positions;
    int calls = 0;
    auto make = [&] {
        ++calls;
        return Positions{{1, 2, 3}};
    };
    EXPECT_EQ(positions.get(make), (Positions{{1, 2, 3}}));
    // Compares addresses, not contents: repeated calls must hand out a reference to the one stored
    // object, so an equal copy would fail.
    EXPECT_EQ(&positions.get(make), &positions.get(make));
    EXPECT_EQ(calls, 1);
    OncePositions retried;
    // The exception has to pass through get to the caller, and the object must stay usable for the
    // next attempt.
    EXPECT_THROW(retried.get([]() -> Positions { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(retried.get(make).size(), 1u);  // a throwing first try leaves them to be made
}

TEST(PackOrigin, PlacesItsFields) {
    // The first value fills the upper 32 bits, the second bits 16 to 31, and the flag bit 0: 3,
    // 0x0102 and true become 0x00000003, 0x0102 and 0x0001 side by side.
    EXPECT_EQ(pack_origin(3, 0x0102, true), 0x0000000301020001ull);
    // An all-ones first value must not spill into the lower half.
    EXPECT_EQ(pack_origin(0xFFFFFFFF, 0, false), 0xFFFFFFFF00000000ull);
}

TEST(CancelToken, OnlyTheOwnerAsksTheCallback) {
    std::atomic<int> asked{0};
    solid::ExecutionContext context;
    const CancelToken token(context, std::this_thread::get_id(), [&] {
        ++asked;
        return true;
    });
    std::expected<void, std::string> elsewhere;
    // The join comes before the result is read, so the write made in the thread is complete and
    // visible here.
    std::thread([&] { elsewhere = token.check(); }).join();
    EXPECT_TRUE(elsewhere);  // another thread sees only the flag, still clear
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(context.is_cancelled());

    // This thread is the owner, so the check asks the callback. Its yes is stored as the flag in
    // the context, which the token and the local variable share.
    auto here = token.check();
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error(), "Edit cancelled.");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(context.is_cancelled());
    std::thread([&] { elsewhere = token.check(); }).join();
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error(), "Edit cancelled.");
    EXPECT_FALSE(token.check());
    EXPECT_EQ(asked, 1);  // once set, the flag answers
}

TEST(CancelToken, WithoutOwnerNeverAsks) {
    std::atomic<int> asked{0};
    // A default thread id belongs to no running thread, so no caller can match the owner and the
    // callback stays unused. Only cancel() can stop such a token.
    const CancelToken token(solid::ExecutionContext(), std::thread::id{}, [&] {
        ++asked;
        return true;
    });
    EXPECT_TRUE(token.check());
    token.cancel();
    EXPECT_FALSE(token.check());
    EXPECT_TRUE(token.context().is_cancelled());
    EXPECT_EQ(asked, 0);
}

using Job = std::expected<int, std::string>;

TEST(VoxelJob, CancelledBeforeItStarts) {
    bool ran = false;
    // The question is put once before the job is called. A yes at that point returns the sentence
    // and the job body is never entered.
    auto result = run_voxel_job([] { return true; },
                                [&](const CancelToken&) -> Job {
                                    ran = true;
                                    return 1;
                                });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Edit cancelled.");
    EXPECT_FALSE(ran);
}

TEST(VoxelJob, OffThePoolRunsOnItsOwnThreadAndIsCancelledByTheCaller) {
    const auto caller = std::this_thread::get_id();
    std::atomic<int> polls{0};
    std::thread::id job_thread, owner;
    // Answers no three times and yes from the fourth poll on, so the job is already waiting or
    // about to start when the stop arrives.
    auto result = run_voxel_job([&] { return ++polls > 3; },
                                [&](const CancelToken& token) -> Job {
                                    job_thread = std::this_thread::get_id();
                                    // The owner is the empty id, so the loop below can end only
                                    // when the calling thread's poll sets the shared flag.
                                    owner = token.owner();
                                    while (token.check()) std::this_thread::yield();
                                    EXPECT_TRUE(token.context().is_cancelled());
                                    // The job's own error text is dropped: after a cancellation
                                    // the caller gets the fixed sentence instead.
                                    return std::unexpected("the job stopped");
                                });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Edit cancelled.");
    EXPECT_NE(job_thread, caller);
    EXPECT_EQ(owner, std::thread::id{});
    EXPECT_GE(polls, 4);
}

TEST(VoxelJob, OnThePoolRunsInPlaceAndItsTokenAsks) {
    // Work enqueued into the default arena runs on one of its workers.
    std::promise<void> finished;
    // Enqueue returns at once while the task still refers to locals of this test, so the wait at
    // the end must stay.
    tbb::this_task_arena::enqueue([&] {
        const auto here = std::this_thread::get_id();
        int asked = 0;  // the second question says stop
        bool ran_here = false;
        const bool on_pool = on_pool_thread();
        // The counter can be a plain int because the job runs in place, on the thread that asks.
        // The first question gives 1 > 1, no; the second gives 2 > 1, yes.
        auto result = run_voxel_job([&] { return ++asked > 1; },
                                    [&](const CancelToken& token) -> Job {
                                        ran_here = std::this_thread::get_id() == here &&
                                                   token.owner() == here;
                                        if (!token.check()) return std::unexpected("stopped");
                                        return 5;
                                    });
        // These are EXPECT and not ASSERT: an early return from the lambda would skip set_value
        // and leave the test waiting.
        EXPECT_TRUE(on_pool);
        EXPECT_TRUE(ran_here);
        EXPECT_EQ(asked, 2);  // once before the start, once through the token
        EXPECT_EQ(result, Job(std::unexpected("Edit cancelled.")));
        // Comes last, because the test may return and destroy its locals as soon as the promise is
        // set.
        finished.set_value();
    });
    finished.get_future().wait();
}

TEST(VoxelJob, ApplicationThreadsThatRanParallelLoopsAreNotPoolThreads) {
    const auto here = std::this_thread::get_id();
    std::atomic<int> wrong{0};
    // The calling thread takes part in the loop alongside the workers. Only iterations that land
    // on it are judged, since the others do run on pool threads.
    tbb::parallel_for(0, 64, [&](int) {
        if (std::this_thread::get_id() == here && on_pool_thread()) ++wrong;
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(on_pool_thread());
}

TEST(VoxelJob, ResultsAndSentencesComeBackUnchanged) {
    auto never = [] { return false; };
    EXPECT_EQ(run_voxel_job(never, [](const CancelToken&) -> Job { return 7; }), Job(7));
    EXPECT_EQ(run_voxel_job(never, [](const CancelToken&) -> Job { return std::unexpected("no"); }),
              Job(std::unexpected("no")));
    // An exception thrown in the job reaches the caller with its type kept, even though the job
    // may have run on another thread.
    EXPECT_THROW(
        run_voxel_job(never, [](const CancelToken&) -> Job { throw std::logic_error("x"); }),
        std::logic_error);
}

TEST(VoxelJob, ASuccessAfterALateCancellationIsKept) {
    // The caller asks to stop only after the job's last check; the finished result stands.
    std::atomic<bool> finished_checks{false};
    auto result = run_voxel_job([&] { return finished_checks.load(); },
                                [&](const CancelToken& token) -> Job {
                                    if (!token.check()) return std::unexpected("stopped");
                                    finished_checks = true;
                                    // Keeps the job alive after its last check, giving the caller
                                    // time to poll and see the yes before the value is returned.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    return 3;
                                });
    EXPECT_EQ(result, Job(3));
}

}  // namespace
}  // namespace tl::kernel::tests
