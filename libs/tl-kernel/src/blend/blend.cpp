// The voxel blend: the parts sampled into a signed distance field, blurred at constant enclosed
// volume, and a new surface extracted, cleaned and simplified.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tl-kernel/blend.hpp"
#include "tl-kernel/voxel.hpp"
#include "tl-kernel/voxel_fields.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

// Rounds a solid by way of a sampled field. blend_parts first refuses a voxel below
// blend_voxel_floor, then lays out a grid padded for the band and the blur. Distances and x
// crossings from the same mesh and grid combine into one signed field, which is blurred in place.
// The enclosed volume is measured before the blur and matched after it by moving the level, and
// the surface at that level is cleaned and, if still heavy, decimated. Failures and cancellation
// travel back as error strings.
constexpr std::size_t blend_triangle_cap = 350'000;
// Lower than the cap: a surface of 320,000 triangles is left alone, while one of 360,000 is
// reduced to about this many.
constexpr std::size_t blend_triangle_target = 300'000;

double extent(double lo, double hi) {
    // A reversed or NaN range fails the test below and counts as zero length.
    const double d = hi - lo;
    return d > 0 ? d : 0;
}

std::array<double, 3> extents(const solid::Box& box) {
    return {extent(box.min.x, box.max.x), extent(box.min.y, box.max.y),
            extent(box.min.z, box.max.z)};
}

// Saturating conversion; NaN becomes 0.
std::int64_t to_i64(double v) {
    if (std::isnan(v)) return 0;
    // The bound lies just under 2^63 (about 9.223e18), because casting an out-of-range double is
    // undefined.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

std::uint64_t to_u64(double v) {
    // NaN and negative values fail the first test and give 0.
    return v > 0 ? (v < 1.8e19 ? std::uint64_t(v) : UINT64_MAX) : 0;
}

RawMesh solid_to_raw_mesh(const solid::Solid& solid) {
    const solid::Mesh64 mesh = solid.to_mesh();
    return {split_vertex_rows(mesh.vert_properties, mesh.num_prop),
            split_triangle_rows(mesh.tri_verts)};
}

// What the volume measure of a field reads: the count of samples well above the level and
// the samples near it, gathered once per field around level 0 with half band b.
struct VolumeSamples {
    std::uint64_t inside = 0;
    std::vector<std::vector<BandSample>> slices;  // by slice k = 1 … nz − 2
};

// `fold`, when given, is the half width of the level search: flat samples (gradient ≤ 1e-6)
// beyond it count the same at every level searched (1 above, 0 below), so those above join the
// inside count and those below are dropped instead of being kept, which far from the parts is
// nearly every sample of the grid.
VolumeSamples gather_volume_samples(const VoxelField& field, const VoxelGrid& grid,
                                    float half_band, std::optional<float> fold = {}) {
    VolumeSamples out;
    out.inside = parallel::reduce_blocks(
        field.size(), 1 << 16, std::uint64_t(0),
        [&](std::size_t begin, std::size_t end, std::uint64_t count) {
            // Samples beyond the half band are fully inside at level 0 and need only counting;
            // those below the negative half band add nothing and are not stored.
            for (std::size_t i = begin; i < end; ++i) count += field[i] - 0.0f > half_band;
            return count;
        },
        std::plus<>());
    // A grid with fewer than three layers has no interior slices, and nz - 2 would wrap around.
    if (grid.nz >= 3) {
        out.slices.resize(grid.nz - 2);
        parallel::parallel_tasks(out.slices.size(), [&](std::size_t s) {
            out.slices[s] = band_samples(field, grid, std::uint32_t(s + 1), 0, half_band);
        });
    }
    if (fold) {
        for (auto& slice : out.slices) {
            std::erase_if(slice, [&](const BandSample& s) {
                if (s.gradient > 1e-6f || std::fabs(s.value) <= *fold) return false;
                // This runs serially and the predicate is applied once per sample, so each folded
                // sample is counted once.
                out.inside += s.value > 0;
                return true;
            });
            slice.shrink_to_fit();
        }
    }
    return out;
}

// (inside + Σ fractions at `level`) × voxel³. Each slice is summed on its own and the slice
// sums are added in slice order, so the volume is the same at any thread count: the level
// search decides on it.
double enclosed_volume(const VolumeSamples& samples, float level, double voxel) {
    std::vector<double> sums(samples.slices.size());
    parallel::parallel_tasks(sums.size(), [&](std::size_t s) {
        sums[s] = inside_fraction_sum(samples.slices[s], level, 0);
    });
    double total = double(samples.inside);
    for (double s : sums) total += s;
    return total * voxel * voxel * voxel;
}

std::expected<solid::Solid, std::string> simplify_surface(const solid::Solid& solid,
                                                          std::size_t target,
                                                          const CancelToken& token) {
    auto reduced = decimate_mesh(solid_to_raw_mesh(solid), target, token);
    if (!reduced) return std::unexpected(std::move(reduced.error()));
    return solid_from_raw_mesh(*reduced, token);
}

}  // namespace

// Estimates the sample count before rounding and padding, in doubles so that a tiny voxel cannot
// overflow it. A 60 mm cube at 1 mm gives 61³ = 226,981.
double blend_cells(const solid::Box& box, double voxel) {
    const auto d = extents(box);
    return (d[0] / voxel + 1) * (d[1] / voxel + 1) * (d[2] / voxel + 1);
}

double blend_voxel_floor(const solid::Box& box, double area) {
    const auto d = extents(box);
    const double largest = std::max({d[0], d[1], d[2]});
    // Bounds both the steps along the longest side and the surface detail. For a 120 mm cube the
    // first gives 0.2, the second sqrt(86,400 × 4 / 1,200,000) ≈ 0.54, so 0.54 wins.
    const double w = std::fmax(largest / 600, std::sqrt(area * 4 / 1'200'000));
    // A zero width must leave here, since doubling it below would never end.
    if (!(w > 0) || !(blend_cells(box, w) > blend_sample_limit)) return w;
    double hi = 2 * w;
    while (blend_cells(box, hi) > blend_sample_limit) hi *= 2;
    double lo = w;
    // Throughout the bisection lo exceeds the sample limit and hi meets it, so returning hi keeps
    // the result within the limit.
    for (int step = 0; step < 50; ++step) {
        const double mid = (lo + hi) * 0.5;
        (blend_cells(box, mid) > blend_sample_limit ? lo : hi) = mid;
    }
    return hi;
}

BlendWidths blend_widths(double voxel, std::uint32_t smoothing) {
    const double c = std::sqrt(std::sqrt(double(smoothing)) * 0.42);
    const double d = std::max(2 * c, 2.0) * voxel;
    // The padding covers the band plus the blur radius, with two steps spare. Smoothing 4 at voxel
    // 1 gives c ≈ 0.917 and d = 2, so e = 2, f = 3 and the padding is 7.
    const std::uint64_t e = to_u64(std::ceil(d / voxel)), f = to_u64(std::ceil(3 * c));
    return {c, d, e + f + 2};
}

std::optional<VoxelGrid> blend_grid(const solid::Box& box, double voxel, std::uint64_t padding) {
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    const auto d = extents(box);
    const double pad = double(padding);
    VoxelGrid grid;
    std::uint32_t* counts[3] = {&grid.nx, &grid.ny, &grid.nz};
    double allowed = 1, samples = 1;
    for (int a = 0; a < 3; ++a) {
        const double first = std::floor(lo[a] / voxel);
        // From 0.3 to 10.2 at voxel 1 with padding 7, first is 0 and n is 11 - 0 + 14 + 1 = 26,
        // with the origin at -7.
        const double n = std::ceil(hi[a] / voxel) - first + 2 * pad + 1;
        // Rounding both ends outward adds at most two samples to the unpadded d / v + 1.
        allowed *= d[a] / voxel + 2 * pad + 3;
        samples *= n;
        // Written so that NaN fails too, before the cast to 32 bits.
        if (!(n >= 1 && n <= double(UINT32_MAX))) return std::nullopt;
        *counts[a] = std::uint32_t(n);
        // Origins are whole multiples of the voxel, so the sampling lattice does not shift with
        // the box.
        grid.origin[std::size_t(a)] = voxel * double(to_i64(first - pad));
    }
    if (!(samples <= allowed)) return std::nullopt;
    grid.voxel = voxel;
    return grid;
}

std::expected<solid::Solid, std::string> blend_parts(const solid::Solid& parts, double voxel,
                                                     std::uint32_t smoothing,
                                                     const CancelToken& token) {
    const solid::Solid solid = parts.with_context(token.context());
    if (const solid::Status status = solid.status(); status != solid::Status::NoError) {
        // Cancellation is tested first, so that a cancelled evaluation is not reported as an
        // engine failure.
        if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
        return std::unexpected("could not evaluate the parts to blend (manifold3d status: " +
                               std::string(solid::status_name(status)) + ")");
    }
    const auto box = solid.bounding_box();
    if (!box || solid.is_empty()) return std::unexpected("blend needs material before it");
    const double floor = blend_voxel_floor(*box, solid.surface_area());
    // Rounded up, so the suggested value itself passes: a floor of 0.532 is shown as 0.54, not
    // 0.53.
    const std::string too_fine = fmt::format(
        "blend voxel is too fine for this size; use at least {:.2f} mm", std::ceil(floor * 100) / 100);
    if (voxel < floor) return std::unexpected(too_fine);
    const BlendWidths widths = blend_widths(voxel, smoothing);
    const auto grid = blend_grid(*box, voxel, widths.padding);
    if (!grid) return std::unexpected(too_fine);

    const RawMesh mesh = solid_to_raw_mesh(solid);
    // Axis 0 is needed because the sign pass works on rows along x.
    auto crossings = rasterize_axis(mesh, *grid, 0, token);
    if (!crossings) return std::unexpected(std::move(crossings.error()));
    auto field = rasterize_parts(mesh, *grid, widths.band, token);
    if (!field) return std::unexpected(std::move(field.error()));
    const std::size_t rows = std::size_t(grid->ny) * grid->nz;
    parallel::parallel_costly_blocks(rows, 64, parallel::Cancel(),
                                     [&](std::size_t first, std::size_t last) {
                                         // Blocks are cut in whole rows, as apply_inside_sign
                                         // requires.
                                         std::span<float> run(field->data() + first * grid->nx,
                                                              (last - first) * grid->nx);
                                         apply_inside_sign(run, first, *crossings, *grid);
                                     });
    crossings = ColumnCrossings{};
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());

    float level = 0;
    if (smoothing > 0) {
        // Must be measured before the blur, which overwrites the field.
        const double target =
            enclosed_volume(gather_volume_samples(*field, *grid, float(widths.band / 2)), 0, voxel);
        if (auto blurred = blur_field(*field, *grid, widths.blur, token); !blurred)
            return std::unexpected(blurred.error());
        // The wider half band is needed because the level may move by up to half a band, so
        // samples further out can still change their fraction. The fold width equals that search
        // range.
        const VolumeSamples around = gather_volume_samples(*field, *grid, float(widths.band),
                                                           float(widths.band / 2));
        double lo = -widths.band / 2, hi = widths.band / 2;
        for (int step = 0; step < 30; ++step) {
            // Raising the level shrinks the volume, so too much volume moves lo up. With a band of
            // 2 the search starts at 0 and next tries 0.5 or -0.5.
            const double mid = (lo + hi) * 0.5;
            (enclosed_volume(around, float(mid), voxel) > target ? lo : hi) = mid;
        }
        level = float((lo + hi) * 0.5);
    }
    auto surface = surface_solid(*grid, *field, level, token);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // Swapping with an empty vector releases the memory, which clear() would keep.
    VoxelField().swap(*field);

    solid::Solid kept = drop_small_pieces(std::move(*surface), 3 * voxel);
    // Checked before the emptiness test, so a cancelled cleanup is not mistaken for parts that are
    // too small.
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    if (kept.is_empty())
        return std::unexpected("the parts are smaller than 3 voxels; use a smaller blend voxel");
    solid::Solid simplified = kept.simplify(0.05 * voxel).with_context(token.context());
    // Counting the triangles needs the finished simplification, so the token is checked after it
    // and before the count is used.
    const std::size_t triangles = simplified.num_tri();
    if (auto checked = token.check(); !checked) return std::unexpected(checked.error());
    if (triangles <= blend_triangle_cap) return simplified;
    return simplify_surface(simplified, blend_triangle_target, token);
}

}  // namespace tl::kernel
