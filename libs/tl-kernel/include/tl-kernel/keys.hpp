// The 128-bit keys under which the solid cache keeps feature solids and evaluated step lists,
// and the SipHash that makes them.
//
// A key is a digest of a byte stream under a cache's two secret seed pairs. Keys mean
// something only to the cache whose seeds made them; they are never written to disk.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace tl::kernel {

// A 128-bit key: the digest under the first seed in `lo`, under the second in `hi`. Written
// into a hash as 16 bytes, `lo` first, each little-endian.
struct Key128 {
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    friend auto operator<=>(const Key128&, const Key128&) = default;
};

// The cache's two SipHash key pairs (k0, k1).
struct KeySeeds {
    std::uint64_t k0 = 0, k1 = 0;  // first state
    std::uint64_t k2 = 0, k3 = 0;  // second state
    friend bool operator==(const KeySeeds&, const KeySeeds&) = default;
};

// SipHash with C compression rounds and D finalisation rounds, 64-bit output, over a stream of
// bytes written in pieces (the pieces' boundaries do not change the result). SipHash-1-3 makes
// the keys; SipHash-2-4 exists to check this code against the published test vectors.
template <int C, int D>
class SipHasher {
  public:
    SipHasher(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ull),
          v1_(k1 ^ 0x646f72616e646f6dull),
          v2_(k0 ^ 0x6c7967656e657261ull),
          v3_(k1 ^ 0x7465646279746573ull) {}

    void write(const void* data, std::size_t size) {
        auto* p = static_cast<const unsigned char*>(data);
        length_ += size;
        if (fill_ != 0) {
            while (size != 0 && fill_ < 8) {
                tail_ |= static_cast<std::uint64_t>(*p++) << (8 * fill_++);
                --size;
            }
            if (fill_ < 8) return;
            compress(tail_);
            tail_ = 0;
            fill_ = 0;
        }
        for (; size >= 8; size -= 8, p += 8) compress(load_le(p));
        for (std::size_t i = 0; i < size; ++i) tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        fill_ = static_cast<unsigned>(size);
    }
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    void write_u8(std::uint8_t v) { write(&v, 1); }
    void write_u16(std::uint16_t v) { write_le(v); }
    void write_u32(std::uint32_t v) { write_le(v); }
    void write_u64(std::uint64_t v) {
        if (fill_ == 0) {
            length_ += 8;
            compress(v);
        } else {
            write_le(v);
        }
    }
    // The 8 bytes of the double, as stored.
    void write_f64(double v) { write_u64(std::bit_cast<std::uint64_t>(v)); }

    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
        v3 ^= b;
        for (int i = 0; i < C; ++i) round(v0, v1, v2, v3);
        v0 ^= b;
        v2 ^= 0xff;
        for (int i = 0; i < D; ++i) round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

  private:
    static std::uint64_t load_le(const unsigned char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        return v;
    }
    template <class T>
    void write_le(T v) {
        unsigned char bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<unsigned char>(v >> (8 * i));
        write(bytes, sizeof(T));
    }
    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round(v0_, v1_, v2_, v3_);
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;  // the bytes of an unfinished word, low byte first
    unsigned fill_ = 0;       // how many bytes `tail_` holds
    std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// Two SipHash-1-3 states over one byte stream, keyed with the two seed pairs; every write goes
// to both. Multi-byte values are written little-endian.
class PairHasher {
  public:
    explicit PairHasher(const KeySeeds& seeds) : a_(seeds.k0, seeds.k1), b_(seeds.k2, seeds.k3) {}

    void write(std::string_view bytes) {
        a_.write(bytes);
        b_.write(bytes);
    }
    void write_u8(std::uint8_t v) {
        a_.write_u8(v);
        b_.write_u8(v);
    }
    void write_u16(std::uint16_t v) {
        a_.write_u16(v);
        b_.write_u16(v);
    }
    void write_u32(std::uint32_t v) {
        a_.write_u32(v);
        b_.write_u32(v);
    }
    void write_u64(std::uint64_t v) {
        a_.write_u64(v);
        b_.write_u64(v);
    }
    void write_f64(double v) { write_u64(std::bit_cast<std::uint64_t>(v)); }
    // A variable-length field, led by its length as u64 so that the stream stays unambiguous.
    void write_sized(std::string_view bytes) {
        write_u64(bytes.size());
        write(bytes);
    }
    void write_key(const Key128& key) {
        write_u64(key.lo);
        write_u64(key.hi);
    }

    Key128 finish() const { return {a_.finish(), b_.finish()}; }

  private:
    SipHasher13 a_;
    SipHasher13 b_;
};

// For hash maps keyed by Key128: the keys are already uniform, so the low word serves.
struct Key128Hash {
    std::size_t operator()(const Key128& key) const noexcept {
        return static_cast<std::size_t>(key.lo ^ (key.hi * 0x9e3779b97f4a7c15ull));
    }
};

}  // namespace tl::kernel
