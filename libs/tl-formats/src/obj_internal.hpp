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

}  // namespace tl::formats::detail
