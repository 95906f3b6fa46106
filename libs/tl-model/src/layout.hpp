// Sizes of a region's arrays in the full binary form, in 64-bit arithmetic so that no declared
// count can overflow them.
#pragma once

#include <cstdint>

#include "bytes.hpp"
#include "tl-model/mesh.hpp"

namespace tl::model::detail {

static_assert(sizeof(Vertex) == 12 && sizeof(Triangle) == 12, "arrays are copied as raw words");

// Vertices, triangles, feature references and, when present, paint, each 16-bit list padded.
inline std::uint64_t region_bytes(std::uint64_t vertices, std::uint64_t triangles, bool paint) {
    const std::uint64_t list = align4(2 * triangles);
    return 12 * vertices + 12 * triangles + list + (paint ? list : 0);
}

inline constexpr char magic_full[4] = {'T', 'L', '0', '2'};

}  // namespace tl::model::detail
