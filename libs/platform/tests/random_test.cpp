/*
 * Tests new_uuid_v4 by its text form and lack of repeats, and random_bytes by gathering bits over
 * many draws.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/random.hpp"

namespace tl::platform {
namespace {

TEST(Uuid, VersionFourInCanonicalLowerCaseText) {
    std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        auto id = new_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, canonical)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated id would leave 1999 entries.
    EXPECT_EQ(seen.size(), 2000u);
}

// Every bit outside the fixed ones takes both values over a few hundred draws.
TEST(RandomBytes, FillsEveryBitBothWays) {
    // OR gathers in `ones` and AND in `zeros`: a bit stuck at 0 keeps `ones` below 0xFF, one stuck
    // at 1 keeps `zeros` above 0.
    std::array<std::byte, 64> ones{}, zeros{};
    zeros.fill(std::byte{0xFF});
    for (int i = 0; i < 200; ++i) {
        std::array<std::byte, 64> b;
        random_bytes(b);
        for (std::size_t k = 0; k < b.size(); ++k) {
            ones[k] |= b[k];
            zeros[k] &= b[k];
        }
    }
    for (std::size_t k = 0; k < ones.size(); ++k) {
        EXPECT_EQ(ones[k], std::byte{0xFF});
        EXPECT_EQ(zeros[k], std::byte{0});
    }
}

}  // namespace
}  // namespace tl::platform
