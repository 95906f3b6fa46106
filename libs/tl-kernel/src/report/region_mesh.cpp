// One evaluated solid as one model region: welding, feature references and paint per run, and
// the removal of pieces that enclose next to no volume.
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "tl-base/number.hpp"
#include "tl-base/disjoint_sets.hpp"
#include "tl-kernel/regions.hpp"
#include "tl-kernel/report.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::kernel {
namespace {

// Pieces enclosing at most this much (mm^3) are Boolean slivers, not material.
constexpr double sliver_volume = 1e-6;

}  // namespace

// The returned function keeps a reference to `origins` and a view of `feature_refs`, so both must
// outlive it. An id that is not found gives a default SourceLookup.
SourceLookupFn object_lookup(const SourceOrigins& origins,
                             std::span<const std::uint16_t> feature_refs) {
    return [&origins, feature_refs](std::uint32_t id) -> SourceLookup {
        if (origins.empty()) return {};
        const auto found = origins.find(id);
        if (found == origins.end()) return {};
        // Packed value: the high 32 bits are an index into `feature_refs`, bits 16 to 31 a paint
        // filament, and bit 0 says whether that paint applies. So 0x0000000200030001 gives step 2
        // and paint 3.
        const std::uint64_t value = found->second;
        const std::uint64_t step = value >> 32;
        SourceLookup out;
        out.feature = step < feature_refs.size() ? feature_refs[step] : no_index;
        if (value & 1) out.paint = static_cast<std::uint16_t>((value >> 16) & 0xFFFF);
        return out;
    };
}

// Welds first, then labels the triangles run by run, then drops slivers. Labelling has to come
// before the removal, because the runs refer to triangles by their place in the engine's order.
model::ModelRegion mesh_region(const solid::Solid& solid, std::uint16_t object,
                               std::uint16_t filament, const SourceLookupFn& lookup) {
    solid::Mesh64 mesh = solid.to_mesh();
    const std::size_t per = mesh.num_prop;
    Positions positions = positions_from_rows(mesh.vert_properties, per);
    std::vector<std::uint64_t> corners = std::move(mesh.tri_verts);

    // With properties beyond x, y and z, one point may be stored as several vertices. The merge
    // lists say which belong together; without the weld, pieces would fall apart along those seams
    // when they are grouped below.
    if (per > 3) {
        const std::size_t n = positions.size();
        std::vector<std::uint64_t> rep(n);
        std::iota(rep.begin(), rep.end(), std::uint64_t{0});
        for (std::size_t i = 0; i < mesh.merge_from_vert.size(); ++i) {
            if (mesh.merge_from_vert[i] >= n) throw std::logic_error("merge index outside");
            rep[mesh.merge_from_vert[i]] = mesh.merge_to_vert[i];
        }
        std::vector<std::uint64_t> renumber(n, 0);
        Positions kept;
        // Only vertices that stand for themselves are kept, numbered in order. With four vertices
        // and 3 merged into 1, `rep` is 0, 1, 2, 1 and a corner at 3 becomes 1. This relies on
        // each merge target standing for itself.
        for (std::size_t v = 0; v < n; ++v) {
            if (rep[v] != v) continue;
            renumber[v] = kept.size();
            kept.push_back(positions[v]);
        }
        for (auto& c : corners) c = renumber[rep[c]];
        positions = std::move(kept);
    }

    const std::size_t tri_count = corners.size() / 3;
    std::vector<model::Triangle> triangles(tri_count);
    parallel::parallel_elements(tri_count, parallel::kParallelThreshold, {}, [&](std::size_t t) {
        triangles[t] = {static_cast<std::uint32_t>(corners[3 * t]),
                        static_cast<std::uint32_t>(corners[3 * t + 1]),
                        static_cast<std::uint32_t>(corners[3 * t + 2])};
    });

    std::vector<std::uint16_t> features(tri_count, no_index);
    std::vector<std::uint16_t> paint(tri_count, no_index);
    bool painted = false;
    // Run starts count corners, hence the division by 3: starts 0, 6, 12 give triangles 0 and 1 to
    // the first run, 2 and 3 to the second. A last run with no following start reaches to the end.
    for (std::size_t k = 0; k < mesh.run_source_id.size() && k < mesh.run_starts.size(); ++k) {
        const SourceLookup found = lookup(mesh.run_source_id[k]);
        const std::size_t from = std::min<std::size_t>(tri_count, mesh.run_starts[k] / 3);
        const std::size_t to = k + 1 < mesh.run_starts.size()
                                   ? std::min<std::size_t>(tri_count, mesh.run_starts[k + 1] / 3)
                                   : tri_count;
        for (std::size_t t = from; t < to; ++t) features[t] = found.feature;
        // Paint equal to the region's own filament stays `no_index`, and a region with no other
        // paint gets no paint list at all.
        if (found.paint && *found.paint != filament) {
            for (std::size_t t = from; t < to; ++t) paint[t] = *found.paint;
            painted = true;
        }
    }

    // Slivers: connected pieces whose enclosed volume is next to nothing.
    tl::DisjointSets<std::uint32_t> pieces(positions.size());
    // Triangles joined through shared vertex indices form one piece, even where they meet at a
    // single vertex.
    for (const auto& t : triangles) {
        pieces.unite(t[0], t[1]);
        pieces.unite(t[0], t[2]);
    }
    const double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const auto& p : positions)
        for (int a = 0; a < 3; ++a) {
            lo[a] = tl::num::min_ignoring_nan(lo[a], p[a]);
            hi[a] = tl::num::max_ignoring_nan(hi[a], p[a]);
        }
    std::array<double, 3> centre{};
    // The reference point does not change the volume of a closed piece, but one near the mesh
    // keeps the products small, and so the rounding, when the model lies far from the origin.
    for (int a = 0; a < 3; ++a) centre[a] = (lo[a] + hi[a]) / 2;
    std::vector<double> volume(positions.size(), 0.0);
    std::vector<std::uint32_t> component(tri_count);
    for (std::size_t t = 0; t < tri_count; ++t) {
        const auto& p = positions[triangles[t][0]];
        const auto& q = positions[triangles[t][1]];
        const auto& r = positions[triangles[t][2]];
        const double ax = p[0] - centre[0], ay = p[1] - centre[1], az = p[2] - centre[2];
        const double bx = q[0] - centre[0], by = q[1] - centre[1], bz = q[2] - centre[2];
        const double cx = r[0] - centre[0], cy = r[1] - centre[1], cz = r[2] - centre[2];
        // Six times the signed volume of the tetrahedron from the centre to this triangle. Corners
        // one unit along x, y and z give 1, so 1/6 is added; over a closed piece the signed parts
        // sum to the enclosed volume.
        const double triple =
            ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
        component[t] = pieces.find(triangles[t][0]);
        volume[component[t]] += triple / 6;
    }
    std::vector<bool> stays(tri_count);
    std::size_t staying = 0;
    for (std::size_t t = 0; t < tri_count; ++t) {
        // The absolute value judges a piece by size whichever way its triangles are wound.
        stays[t] = std::abs(volume[component[t]]) > sliver_volume;
        staying += stays[t];
    }
    if (staying != tri_count) {
        // Vertices are renumbered in order of first use by a staying triangle, so those of the
        // slivers drop out; 0xFFFFFFFF marks one not placed yet. Features and paint are filtered
        // in the same pass to stay parallel to the triangles.
        std::vector<std::uint32_t> renumber(positions.size(), 0xFFFFFFFFu);
        Positions kept_positions;
        std::vector<model::Triangle> kept_triangles;
        std::vector<std::uint16_t> kept_features, kept_paint;
        for (std::size_t t = 0; t < tri_count; ++t) {
            if (!stays[t]) continue;
            model::Triangle tri;
            for (int c = 0; c < 3; ++c) {
                std::uint32_t& slot = renumber[triangles[t][c]];
                if (slot == 0xFFFFFFFFu) {
                    slot = static_cast<std::uint32_t>(kept_positions.size());
                    kept_positions.push_back(positions[triangles[t][c]]);
                }
                tri[c] = slot;
            }
            kept_triangles.push_back(tri);
            kept_features.push_back(features[t]);
            if (painted) kept_paint.push_back(paint[t]);
        }
        positions = std::move(kept_positions);
        triangles = std::move(kept_triangles);
        features = std::move(kept_features);
        paint = std::move(kept_paint);
    }

    model::ModelRegion region;
    region.object = object;
    region.filament = filament;
    region.mesh.vertices.resize(positions.size());
    // Narrowing to float comes last, so the sliver volumes above are computed in double.
    parallel::parallel_elements(positions.size(), parallel::kParallelThreshold, {},
                                [&](std::size_t v) {
                                    const auto& p = positions[v];
                                    region.mesh.vertices[v] = {float(p[0]), float(p[1]),
                                                               float(p[2])};
                                });
    region.mesh.triangles = std::move(triangles);
    region.feature_refs = std::move(features);
    if (painted) region.paint = std::move(paint);
    return region;
}

}  // namespace tl::kernel
