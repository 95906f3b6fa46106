/*
 * Checks the channel from both ends: sent values are received and counted, and a receive that
 * yields nothing tells an empty channel from one whose senders are gone. Disconnection rests on
 * ownership, so the tests move or destroy the two ends at chosen points. Receiving comes before
 * the threads are joined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tl-runtime/channel.hpp"

namespace tl::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ManyProducersDeliverEveryValueThenDisconnect) {
    auto [tx, rx] = channel<int>();
    std::vector<std::thread> producers;
    // Each thread holds its own copy of the sender, and the block after the loop destroys the
    // original. Were it kept, recv would wait for ever once the 4000 values were read.
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i) tx.send(p * 1000 + i);
        });
    { auto dropped = std::move(tx); }
    long sum = 0;
    int count = 0;
    for (;;) {
        auto v = rx.recv();
        if (!v) {
            EXPECT_EQ(v.error(), ChannelState::Disconnected);
            break;
        }
        sum += *v;
        ++count;
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(count, 4000);
    // The producers send 0 to 3999 once each, so the sum is 7998000.
    EXPECT_EQ(sum, 3999L * 4000 / 2);
}

// The kernel's waiter polls in short slices; an empty slice is not an end.
TEST(Channel, EmptySliceIsToldApartFromAGoneProducer) {
    auto [tx, rx] = channel<std::string>();
    auto start = std::chrono::steady_clock::now();
    auto slice = rx.recv_for(5ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);
    ASSERT_FALSE(slice.has_value());
    EXPECT_EQ(slice.error(), ChannelState::Empty);

    std::thread producer([tx = std::move(tx)] {
        std::this_thread::sleep_for(20ms);
        tx.send("built");
    });
    // Starts as Empty so that the loop below makes its first receive.
    std::expected<std::string, ChannelState> got = std::unexpected(ChannelState::Empty);
    while (!got && got.error() == ChannelState::Empty) got = rx.recv_for(5ms);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "built");
    producer.join();
    EXPECT_EQ(rx.try_recv().error(), ChannelState::Disconnected);
}

TEST(Channel, SendAfterTheReceiverIsGoneIsRefused) {
    auto [tx, rx] = channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace tl::runtime
