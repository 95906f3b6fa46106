// Decoding untrusted bytes must not allocate for arrays the data cannot hold. This binary counts
// the largest single allocation made while a decode runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures.hpp"

namespace {
std::atomic<std::size_t> largest{0};
}

void* operator new(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once the stored peak is at least `size`,
    // even when several threads allocate together.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which would pass for a failure here, so a zero-byte request takes
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tl::model {
namespace {

using testing::Bytes;
using testing::full_form;
using testing::simple_header;

// The largest allocation made by decoding `bytes`, and its message.
std::pair<std::size_t, std::string> decode_counting(const Bytes& bytes) {
    largest = 0;
    const auto result = ModelDoc::decode(bytes);
    // Read before the pair is built, so that copying the message is not counted.
    const std::size_t peak = largest;
    return {peak, result ? std::string() : result.error()};
}

TEST(DecodeAllocation, NothingForArraysBeyondTheData) {
    const std::string header = simple_header(
        R"({"object":0,"filament":0,"vertices":1500000,"triangles":500000,"paint":true})");
    const Bytes complete_size_less_one = [&] {
        Bytes b = full_form(header).bytes;
        // Vertices and triangles take 12 bytes each and the two lists 2 bytes per triangle each:
        // 18,000,000 + 6,000,000 + 2,000,000, less one byte.
        b.resize(b.size() + 12 * 1'500'000 + 12 * 500'000 + 2 * 1'000'000 - 1);
        return b;
    }();
    const std::pair<std::string, Bytes> cases[] = {
        {"counts at the limits, no data", full_form(header).bytes},
        {"counts at the limits, one byte short", complete_size_less_one},
    };
    for (const auto& [name, bytes] : cases) {
        const auto [peak, message] = decode_counting(bytes);
        EXPECT_EQ(message, "The model data is incomplete.") << name;
        // The smallest of the declared arrays, a list of 500,000 two-byte entries, takes 1,000,000
        // bytes, so reserving even that one would break this bound.
        EXPECT_LT(peak, 64u * 1024) << name;
    }
}

TEST(DecodeAllocation, NothingForRefusedCounts) {
    // Both sums reach 8,589,934,590, which no longer fits in 32 bits.
    const auto [peak, message] = decode_counting(
        full_form(simple_header("[0,0,4294967295,4294967295],[0,0,4294967295,4294967295]")).bytes);
    EXPECT_EQ(message, "The model has more than 500000 triangles or 1500000 vertices.");
    EXPECT_LT(peak, 64u * 1024);
}

}  // namespace
}  // namespace tl::model
