// SipHash: the published SipHash-2-4 vectors run through the same code as the SipHash-1-3
// that makes the keys, and SipHash-1-3 itself against an independent implementation.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support.hpp"
#include "tl-kernel/assets.hpp"
#include "tl-kernel/keys.hpp"

namespace tl::kernel {
namespace {

struct Vector {
    const char* name;
    std::size_t length;  // the message is the bytes 0, 1, ..., length - 1
    std::uint64_t digest;
};
void PrintTo(const Vector& row, std::ostream* out) {
    *out << row.name;
}

std::vector<unsigned char> counting_bytes(std::size_t length) {
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

// Hashes the message whole, byte by byte, and in pieces of 3 and 5, which must all agree.
template <class Hasher>
void expect_digest(std::uint64_t k0, std::uint64_t k1, const Vector& row) {
    const auto bytes = counting_bytes(row.length);
    Hasher whole(k0, k1);
    whole.write(bytes.data(), bytes.size());
    EXPECT_EQ(whole.finish(), row.digest);
    Hasher single(k0, k1);
    for (unsigned char b : bytes) single.write_u8(b);
    EXPECT_EQ(single.finish(), row.digest);
    Hasher pieces(k0, k1);
    for (std::size_t at = 0, step = 3; at < bytes.size(); at += step, step = 8 - step)
        pieces.write(bytes.data() + at, std::min(step, bytes.size() - at));
    EXPECT_EQ(pieces.finish(), row.digest);
}

// The reference implementation's vectors: key 00 01 .. 0f, message 00 01 .. (length - 1).
class SipHash24Vectors : public testing::TestWithParam<Vector> {};
TEST_P(SipHash24Vectors, MatchThePublishedDigest) {
    expect_digest<SipHasher24>(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Reference, SipHash24Vectors,
                         testing::Values(Vector{"empty", 0, 0x726fdb47dd0e0e31ull},
                                         Vector{"one", 1, 0x74f839c593dc67fdull},
                                         Vector{"two", 2, 0x0d6c8009d9a94f5aull},
                                         Vector{"three", 3, 0x85676696d7fb7e2dull},
                                         Vector{"paper fifteen", 15, 0xa129ca6149be45e5ull},
                                         Vector{"sixty-three", 63, 0x958a324ceb064572ull}),
                         tests::RowName{});

// SipHash-1-3 under the all-zero key, as CPython's bytes hash computes it with hash
// randomisation off (PYTHONHASHSEED=0).
class SipHash13Vectors : public testing::TestWithParam<Vector> {};
TEST_P(SipHash13Vectors, MatchAnIndependentImplementation) {
    expect_digest<SipHasher13>(0, 0, GetParam());
}
INSTANTIATE_TEST_SUITE_P(ZeroKey, SipHash13Vectors,
                         testing::Values(Vector{"one", 1, 0x68a914128e01e473ull},
                                         Vector{"seven", 7, 0x2f098ab0c751325aull},
                                         Vector{"eight", 8, 0xead411e67ebe2eeaull},
                                         Vector{"nine", 9, 0x75927f9d95124362ull},
                                         Vector{"fifteen", 15, 0xf30eb725bb91c9eaull},
                                         Vector{"sixteen", 16, 0x8972188433a5c5b7ull},
                                         Vector{"sixty_three", 63, 0x385d3e39e5f37359ull}),
                         tests::RowName{});

TEST(SipHash, VersionFingerprintIsTheTaggedVersionBytes) {
    // "version", 0xFF, 42 as u64 little-endian, under the zero key (CPython, as above).
    EXPECT_EQ(version_fingerprint(42), 0x5bf72579316d3d3full);
}

TEST(PairHasher, FeedsBothStatesAndKeepsThemApart) {
    const KeySeeds seeds{1, 2, 3, 4};
    PairHasher pair(seeds);
    pair.write_u64(0x1122334455667788ull);
    pair.write("abc");
    SipHasher13 first(1, 2), second(3, 4);
    for (SipHasher13* h : {&first, &second}) {
        h->write_u64(0x1122334455667788ull);
        h->write("abc");
    }
    const Key128 key = pair.finish();
    EXPECT_EQ(key.lo, first.finish());
    EXPECT_EQ(key.hi, second.finish());
    EXPECT_NE(key.lo, key.hi);
}

}  // namespace
}  // namespace tl::kernel
