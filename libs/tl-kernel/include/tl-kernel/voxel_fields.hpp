// The voxel engine's fields: meshes sampled into banded distance fields with an inside sign, the
// separable Gaussian blur, the surface where a field crosses a level, and the two measures of a
// field near a level that a blend's level search reads. Every pass here is parallel over
// disjoint parts of its output and gives the same result at any thread count.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "tl-kernel/values.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-solid/solid.hpp"

namespace tl::kernel {

// ---- grids and fields ----------------------------------------------------------------------

// A regular grid of sample points: point (i, j, k) lies at origin + voxel × (i, j, k). Every
// count is at least 1.
struct VoxelGrid {
    std::uint32_t nx = 1, ny = 1, nz = 1;
    std::array<double, 3> origin{};
    double voxel = 1;

    std::size_t size() const { return std::size_t(nx) * ny * nz; }
    std::size_t index(std::size_t i, std::size_t j, std::size_t k) const {
        return i + nx * (j + std::size_t(ny) * k);
    }
};

// One f32 per grid point, x fastest (`VoxelGrid::index`); distances in mm, positive inside
// after the sign pass.
using VoxelField = std::vector<float>;

// ---- rasterisation -------------------------------------------------------------------------

// Where the mesh crosses every grid line along one axis a. The lines are numbered
// iv × n_u + iu over the two other axes u = (a + 1) mod 3 and v = (a + 2) mod 3; the crossings of
// line c are `offsets[c]` up to `offsets[c + 1]`, their coordinates ascending, each with the
// winding after it (positive inside an outward mesh).
struct ColumnCrossings {
    std::vector<std::uint32_t> offsets;
    std::vector<double> coordinates;
    std::vector<std::int32_t> windings;
};

// min(distance to the nearest triangle, band) at every grid point. Triangles are handed to
// chunks of four layers and each chunk only visits the points within band of a triangle's box
// and plane, so the cost follows the band's volume around the surface, not the grid's. Checks
// the token once per chunk: "Edit cancelled.".
[[nodiscard]] std::expected<VoxelField, std::string> rasterize_parts(const RawMesh& mesh, const VoxelGrid& grid,
                                                       double band, const CancelToken& token);

// The crossings of every grid line along `axis` (0, 1 or 2), decided by exact orientation
// tests with one tie rule per edge so that a line through a shared edge or corner of a closed
// mesh is counted once. Works in batches of 2048 triangles; "Edit cancelled.".
[[nodiscard]] std::expected<ColumnCrossings, std::string> rasterize_axis(const RawMesh& mesh,
                                                           const VoxelGrid& grid, int axis,
                                                           const CancelToken& token);

// `rasterize_axis` for each axis of the list in order; the first failure is the result.
[[nodiscard]] std::expected<std::vector<ColumnCrossings>, std::string> raster_columns(
    const RawMesh& mesh, const VoxelGrid& grid, std::span<const int> axes,
    const CancelToken& token);

// The winding after the last crossing of `column` whose coordinate is below x (a point exactly
// on a crossing counts as before it); 0 when there is none.
std::int32_t winding_at(const ColumnCrossings& crossings, std::size_t column, double x);

// The sign pass over a run of whole rows of nx values starting at row `first_row`: every point
// that the x crossings put outside (winding 0, or a row without crossings) gets its sign bit
// flipped. Rows are independent, so runs may be done in parallel.
void apply_inside_sign(std::span<float> rows, std::size_t first_row,
                       const ColumnCrossings& x_crossings, const VoxelGrid& grid);

// ---- blur ----------------------------------------------------------------------------------

// The 2r + 1 raw Gaussian weights exp(−(i − r)² / (2 sigma²)), i = 0 … 2r, as f32.
std::vector<float> gaussian_weights(std::uint32_t r, double sigma);

// Blurs the field in place with a separable Gaussian of width sigma grid steps (radius
// ceil(3 sigma)), points beyond a face repeating the face. Nothing happens when sigma ≤ 0. The
// z pass keeps 2r + 1 slice copies, not a second field. Checks the token after the x and y
// passes and before every z slice ("Edit cancelled."); a cancelled field is partly blurred.
[[nodiscard]] std::expected<void, std::string> blur_field(VoxelField& field, const VoxelGrid& grid,
                                            double sigma, const CancelToken& token);

// ---- surfaces ------------------------------------------------------------------------------

// The closed solid of the points where the field is above `level`, by marching tetrahedra.
// Points on the grid's outer faces always count as outside, so the surface is closed; crossings
// very near a grid point share one vertex and the others stay 0.01 of an edge from the ends.
// The empty solid when there is no crossing or an axis has one point. "could not build the
// surface (manifold3d status: {name})" when the engine refuses it; "Edit cancelled.".
[[nodiscard]] std::expected<solid::Solid, std::string> surface_solid(const VoxelGrid& grid,
                                                       const VoxelField& field, float level,
                                                       const CancelToken& token);

// A value near a level with its gradient magnitude (half the central differences).
struct BandSample {
    float value = 0;
    float gradient = 0;
};

// The samples of slice k (1 to nz − 2) within `width` of `level`, interior points only, in
// j-then-i order.
std::vector<BandSample> band_samples(const VoxelField& field, const VoxelGrid& grid,
                                     std::uint32_t k, float level, float width);

// `sum` plus the estimated fraction of every sample's cell above `level`: clamp((v − level) /
// g + 0.5, 0, 1), or 1 or 0 by the sign of v − level where the gradient is flat.
double inside_fraction_sum(std::span<const BandSample> samples, float level, double sum);

}  // namespace tl::kernel
