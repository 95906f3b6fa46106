/*
 * Turns the bytes of a binary STL into an indexed mesh. The exact size check comes first and
 * bounds every later read, so the record loop needs no tests of its own. Each corner's three raw
 * float words are looked up in a hash map, which yields the index of its vertex.
 */
#include "stl.hpp"

#include <bit>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

namespace quillmere::analyze {

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian hosts only, as everywhere this program runs
}

struct CornerHash {
    std::size_t operator()(const std::array<std::uint32_t, 3>& k) const {
        std::uint64_t h = k[0];
        h = h * 0x9E3779B97F4A7C15ull ^ k[1];
        h = h * 0x9E3779B97F4A7C15ull ^ k[2];
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

}  // namespace

bool looks_like_binary_stl(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 84) return false;
    // Held in 64 bits so that 50 * count can't wrap; two triangles, for example, need exactly 184
    // bytes.
    const std::uint64_t count = read_u32(bytes.data() + 80);
    return bytes.size() == 84 + 50 * count;
}

std::expected<tl::model::Mesh, std::string> read_binary_stl(std::span<const std::uint8_t> bytes,
                                                            const std::string& name) {
    if (!looks_like_binary_stl(bytes)) {
        return std::unexpected(fmt::format("{} is not a binary STL file.", name));
    }
    const std::uint32_t count = read_u32(bytes.data() + 80);
    tl::model::Mesh mesh;
    mesh.triangles.reserve(count);
    std::unordered_map<std::array<std::uint32_t, 3>, std::uint32_t, CornerHash> index;
    for (std::uint32_t t = 0; t < count; ++t) {
        // The last 12 skips the normal: the corners of record 1 start at 84 + 50 + 12 = 146.
        const std::uint8_t* record = bytes.data() + 84 + 50 * std::size_t{t} + 12;
        tl::model::Triangle tri{};
        for (int c = 0; c < 3; ++c) {
            std::array<std::uint32_t, 3> key;
            tl::model::Vertex v;
            for (int a = 0; a < 3; ++a) {
                key[a] = read_u32(record + 12 * c + 4 * a);
                v[a] = std::bit_cast<float>(key[a]);
            }
            // The size is taken before the push, so it is the index the new vertex gets; a known
            // corner keeps its first index.
            auto [it, added] = index.try_emplace(key, static_cast<std::uint32_t>(mesh.vertices.size()));
            if (added) mesh.vertices.push_back(v);
            tri[c] = it->second;
        }
        // Triangles with repeated corners carry no surface; the model's check refuses them.
        if (tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) mesh.triangles.push_back(tri);
    }
    return mesh;
}

}  // namespace quillmere::analyze
