// The fixed limits of a model. The binary reader refuses anything beyond them before it
// allocates, so they also bound what untrusted model bytes can cost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tl::model {

inline constexpr std::size_t max_filaments = 32;
inline constexpr std::size_t max_objects = 64;
inline constexpr std::size_t max_features = 4096;
inline constexpr std::size_t max_regions = 1024;
// A region below this many triangles cannot enclose a solid.
inline constexpr std::size_t min_region_triangles = 4;
// Per mesh and for a whole model.
inline constexpr std::size_t max_vertices = 1'500'000;
inline constexpr std::size_t max_triangles = 500'000;
// Largest allowed magnitude of a vertex coordinate, in millimetres.
inline constexpr float max_coordinate = 20000.0f;

// Largest JSON header of the full binary form, in bytes.
inline constexpr std::uint32_t max_header_bytes = 1'048'576;
// Largest whole binary form: 8 + header + 4 + 12 × vertices + 16 × triangles + 8 × regions at
// their limits, so no document within the other limits exceeds it. File readers use the same cap.
inline constexpr std::size_t max_model_bytes = 27'056'780;

// Stands for "no feature" in feature references and "not painted" in paint lists.
inline constexpr std::uint16_t no_index = 0xFFFF;

}  // namespace tl::model
