// How the voxel blend sizes its grid: the finest voxel a solid allows, and the padded grid of a
// blend. `blend_parts` (voxel.hpp) uses these; they are here so the sizes can be checked alone.
#pragma once

#include <cstdint>
#include <optional>

#include "tl-kernel/voxel_fields.hpp"
#include "tl-solid/vec.hpp"

namespace tl::kernel {

// Samples of an unpadded blend grid above which a voxel is too fine.
inline constexpr double blend_sample_limit = 64'000'000;

// (dx / v + 1) × (dy / v + 1) × (dz / v + 1) over the box's extents, unrounded.
double blend_cells(const solid::Box& box, double voxel);

// The finest voxel for a solid of this box and surface area: at least the largest extent / 600
// and √(area / 300,000), raised (by doubling, then 50 halvings) until the unpadded grid holds
// at most `blend_sample_limit` samples.
double blend_voxel_floor(const solid::Box& box, double area);

// The widths a blend works with, from its voxel and smoothing: blur width C (cells), band D
// (mm) and padding P (samples per side).
struct BlendWidths {
    double blur = 0;
    double band = 0;
    std::uint64_t padding = 0;
};
BlendWidths blend_widths(double voxel, std::uint32_t smoothing);

// The padded grid over the box at `voxel`, or none when its sample count would pass the limit
// plus its padding (so no field beyond that is ever allocated) or an axis would pass u32.
std::optional<VoxelGrid> blend_grid(const solid::Box& box, double voxel, std::uint64_t padding);

}  // namespace tl::kernel
