// Welding corners into an indexed vertex list: equal positions share one vertex, numbered in
// order of first use. -0 and 0 are the same position; the list keeps the value first read.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "tl-model/mesh.hpp"

namespace tl::formats::detail {

struct PositionKey {
    std::array<std::uint32_t, 3> bits;
    friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

inline PositionKey position_key(const tl::model::Vertex& v) {
    PositionKey key{};
    for (int i = 0; i < 3; ++i) key.bits[i] = v[i] == 0.0f ? 0u : std::bit_cast<std::uint32_t>(v[i]);
    return key;
}

struct PositionKeyHash {
    std::size_t operator()(const PositionKey& k) const noexcept {
        std::uint64_t h = (static_cast<std::uint64_t>(k.bits[0]) << 32) | k.bits[1];
        h ^= static_cast<std::uint64_t>(k.bits[2]) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

class Welder {
public:
    explicit Welder(std::vector<tl::model::Vertex>& out, std::size_t expected = 0) : out_(out) {
        table_.reserve(expected);
    }
    // The index of `v`, appending it to the list when its position is new.
    std::uint32_t index(const tl::model::Vertex& v) {
        auto [it, inserted] = table_.try_emplace(position_key(v), static_cast<std::uint32_t>(out_.size()));
        if (inserted) out_.push_back(v);
        return it->second;
    }

private:
    std::vector<tl::model::Vertex>& out_;
    boost::unordered_flat_map<PositionKey, std::uint32_t, PositionKeyHash> table_;
};

inline bool same_position(const tl::model::Vertex& a, const tl::model::Vertex& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace tl::formats::detail
