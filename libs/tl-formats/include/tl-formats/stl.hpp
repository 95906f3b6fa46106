// STL, binary and ASCII: read into one welded, indexed mesh; written as binary STL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tl-model/mesh.hpp"

namespace tl::formats {

inline constexpr std::size_t max_stl_bytes = 400'000'000;
inline constexpr std::size_t max_stl_triangles = 4'000'000;

// Reads binary or ASCII STL (a file of exactly 84 + 50 n bytes is binary whatever its header
// says) into a mesh whose vertices are distinct and numbered in order of first use, with
// triangles in file order and their winding kept. Degenerate triangles are dropped silently;
// -0 and 0 weld. Refuses with one sentence: over 400,000,000 bytes or 4,000,000 triangles, a
// coordinate that is not finite or above 1,000,000 in magnitude, an unreadable ASCII vertex line
// (quoted), fewer than 4 triangles left, or bytes that are neither form. Limits are checked
// while reading, so a huge count is refused before anything is reserved for it. One pass.
[[nodiscard]] std::expected<tl::model::Mesh, std::string> read_stl(std::span<const std::uint8_t> bytes);

// Binary STL of `mesh`: the header "Quillmere mm" and 68 zero bytes, then per triangle its unit
// normal (computed in f64, rounded to f32; (0, 0, 0) for a degenerate triangle), its corners and
// a zero attribute word. An index outside the vertex list is written as the corner (0, 0, 0).
// Exactly 84 + 50 n bytes, reserved once. Cannot fail.
std::vector<std::uint8_t> write_stl(const tl::model::Mesh& mesh);

}  // namespace tl::formats
