// The edit slot raced from eight threads; built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "store_fixture.hpp"

namespace quillmere::projects {
namespace {

using namespace testing;

struct Slot : StoreFixture {
    Project a = make_project("A");
};

// Tickets released from many threads while edits begin: the slot is claimed by one at a time
// and never freed by a ticket that does not hold it.
TEST_F(Slot, ReleasesFromOtherThreadsNeverFreeANewerEdit) {
    std::mutex store_lock;
    std::vector<std::thread> threads;
    std::atomic<int> begun{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                std::optional<EditTicket> ticket;
                {
                    std::lock_guard hold(store_lock);
                    auto start = check_edit_allowed(store, a.id, 0);
                    if (!start) continue;
                    ticket.emplace(std::move(start->ticket));
                    ++begun;
                    // While this edit holds the slot, nobody else can claim it.
                    EXPECT_EQ(store.slot()->edit_id, ticket->edit_id());
                }
                std::lock_guard hold(store_lock);
                EXPECT_EQ(store.slot()->edit_id, ticket->edit_id());
                ticket.reset();  // released outside any other edit's claim
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(begun, 0);
    EXPECT_FALSE(store.slot().has_value());
}

// Cancels and releases from other threads while the owner reads its token.
TEST_F(Slot, CancelsFromOtherThreadsAreSeenByTheEdit) {
    auto start = check_edit_allowed(store, a.id, 0).value();
    std::thread canceller([&] { store.cancel_edit_of(a.id); });
    while (!start.ticket.cancel().is_cancelled()) std::this_thread::yield();
    canceller.join();
    std::thread releaser([ticket = std::move(start.ticket)]() mutable { ticket.release(); });
    releaser.join();
    EXPECT_FALSE(store.slot().has_value());
}

}  // namespace
}  // namespace quillmere::projects
