// Carrying per-triangle paint from a mesh as read onto the mesh its repair produced: every
// repaired triangle takes the paint of the source triangle nearest to its centroid, found
// through a uniform grid over the source mesh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tl-model/mesh.hpp"

namespace quillmere::imports {

// A uniform grid of cells over a mesh's bounds, each listing the triangles whose bounding box
// touches it. About two triangles per cell, at most 256 cells along an axis. A triangle whose
// corners repeat an earlier one's is not listed (the earlier one is found in its place), and
// when large triangles would be listed in too many cells the cells grow until the lists hold
// at most 16 entries per triangle and 4,000,000 more (and never more than 64,000,000), so the
// grid's memory stays linear in the mesh.
inline constexpr std::size_t max_grid_entries = 64'000'000;
class TransferGrid {
  public:
    // The mesh must have a vertex; it is borrowed for the grid's lifetime.
    explicit TransferGrid(const tl::model::Mesh& source);

    // The source triangle nearest to `point` by the ring search (rings of cells around the
    // point's cell, stopping once the ring's distance covers the best found), or none when no
    // cell within reach holds a triangle.
    std::optional<std::uint32_t> nearest(const std::array<double, 3>& point) const;

    // ---- what the grid is, for tests ------------------------------------------------------
    double cell_size() const { return cell_; }
    std::array<std::uint32_t, 3> cells() const { return {n_[0], n_[1], n_[2]}; }
    std::array<std::uint32_t, 3> cell_of(const std::array<double, 3>& point) const;
    // The triangles listed in a cell, in ascending order.
    std::span<const std::uint32_t> triangles_in(std::uint32_t x, std::uint32_t y,
                                                std::uint32_t z) const;
    std::size_t entry_count() const { return entries_.size(); }

  private:
    const tl::model::Mesh& mesh_;
    std::array<double, 3> low_{};
    double cell_ = 1.0;
    std::array<std::uint32_t, 3> n_{1, 1, 1};
    std::vector<std::uint32_t> offsets_;  // one more than the cells
    std::vector<std::uint32_t> entries_;
};

// The squared distance from `p` to the closest point of triangle (a, b, c).
double squared_distance_to_triangle(const std::array<double, 3>& p, const std::array<double, 3>& a,
                                    const std::array<double, 3>& b,
                                    const std::array<double, 3>& c);

// The repaired mesh's paint: kept as it is when the repair left the mesh unchanged, all
// unpainted (0xFFFF) when the source has no vertex, else looked up per repaired triangle (in
// parallel) through the grid. `cancelled` is asked before every 1,024 lookups; once it answers
// true the rest stay unpainted (the caller answers the cancel).
std::vector<std::uint16_t> transfer_paint(const tl::model::Mesh& source,
                                          std::span<const std::uint16_t> paint,
                                          const tl::model::Mesh& repaired,
                                          const std::function<bool()>& cancelled = nullptr);

}  // namespace quillmere::imports
