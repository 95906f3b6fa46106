// The pieces of the OBJ reader that live in files of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "tl-formats/obj.hpp"

namespace tl::formats::detail {

// Decoded as UTF-8 (U+FFFD for invalid sequences), split at Unicode white space, the words
// joined by single spaces.
std::string normalise_name(std::string_view bytes);

struct MtlDefinition {
    std::uint32_t number = 0;
    std::optional<tl::model::Rgb> color;
    bool textured = false;
};
using MtlTable = boost::unordered_flat_map<std::string, MtlDefinition>;

// Adds the materials a library defines to `table`; a name already there keeps its first
// definition.
void read_mtl(std::string_view bytes, MtlTable& table);

// Triangulates face `face` of `content` and appends its kept triangles to content.triangles and
// its area to content.face_areas. `budget` is the file's remaining ear-clipping work.
void triangulate_face(ObjContent& content, std::uint32_t face, std::uint64_t& budget);

// Triangles over a ring of corner numbers as a convex polygon takes them: a fan from its first
// corner up to 64 corners; beyond, every other corner cut off in rounds until 64 are left,
// which are fanned. n - 2 triangles either way.
inline constexpr std::size_t max_fan_corners = 64;
void cover_ring(std::vector<std::uint32_t> ring, std::vector<std::array<std::uint32_t, 3>>& out);

}  // namespace tl::formats::detail
