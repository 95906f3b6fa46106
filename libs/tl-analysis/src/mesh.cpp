/*
 * Gathers the triangles of one object into a single flat array, with normals, areas and a bounding
 * box worked out in double precision. The build step picks the object's regions, lays their
 * triangle counts out as running starts, fills the array in parallel and then reduces it to
 * bounds. The same starts later lead from a triangle index back to its region, so array order and
 * starts must stay in step.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "tl-analysis/mesh.hpp"
#include "tl-base/number.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// The cross product of two edges is as long as twice the area: edges of 2 and 3 at a right angle
// give length 6 and area 3. A sliver at or below the threshold, or one with a NaN corner, keeps
// the normal and area that MeshTriangle starts with, which avoids a division by nearly zero.
MeshTriangle make_triangle(const model::Mesh& mesh, const model::Triangle& tri) {
    MeshTriangle out;
    for (int k = 0; k < 3; ++k) out.corners[k] = mesh.vertices[tri[k]];
    // Widened before the subtraction, so the edges are differences taken in double.
    auto wide = [&](int k, int axis) { return static_cast<double>(out.corners[k][axis]); };
    const Point3 e1{wide(1, 0) - wide(0, 0), wide(1, 1) - wide(0, 1), wide(1, 2) - wide(0, 2)};
    const Point3 e2{wide(2, 0) - wide(0, 0), wide(2, 1) - wide(0, 1), wide(2, 2) - wide(0, 2)};
    const Point3 cross{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    if (length > 1e-12) {
        out.normal = {cross[0] / length, cross[1] / length, cross[2] / length};
        out.area = 0.5 * length;
    }
    return out;
}

}  // namespace

std::vector<std::uint32_t> object_region_indices(const model::ModelDoc& document,
                                                 std::uint16_t object) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < document.regions.size(); ++i) {
        if (document.regions[i].object == object) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

std::optional<AnalysisMesh> AnalysisMesh::build(const model::ModelDoc& document,
                                                std::uint16_t object) {
    AnalysisMesh mesh;
    mesh.regions = object_region_indices(document, object);
    // Regions of 5, 0 and 7 triangles give starts 0, 5, 5 and 12; the closing total lets each
    // region end where the next one starts.
    std::uint32_t total = 0;
    for (auto r : mesh.regions) {
        mesh.region_starts.push_back(total);
        total += static_cast<std::uint32_t>(document.regions[r].mesh.triangles.size());
    }
    mesh.region_starts.push_back(total);
    if (total == 0) return std::nullopt;

    // Sized up front so that each block writes its own elements and needs no lock.
    mesh.triangles.resize(total);
    for (std::size_t k = 0; k < mesh.regions.size(); ++k) {
        const auto& region_mesh = document.regions[mesh.regions[k]].mesh;
        const std::uint32_t base = mesh.region_starts[k];
        parallel::parallel_costly_blocks(
            region_mesh.triangles.size(), 4096, parallel::Cancel(),
            [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i)
                    mesh.triangles[base + i] = make_triangle(region_mesh, region_mesh.triangles[i]);
            });
    }

    constexpr double inf = std::numeric_limits<double>::infinity();
    // The neutral box for the reduction: the first real coordinate replaces either infinity.
    const Bounds3 empty{{inf, inf, inf}, {-inf, -inf, -inf}};
    mesh.bounds = parallel::reduce_blocks(
        mesh.triangles.size(), 8192, empty,
        [&](std::size_t first, std::size_t last, Bounds3 b) {
            for (std::size_t i = first; i < last; ++i) {
                for (const auto& c : mesh.triangles[i].corners) {
                    for (int a = 0; a < 3; ++a) {
                        b.min[a] = num::min_ignoring_nan(b.min[a], static_cast<double>(c[a]));
                        b.max[a] = num::max_ignoring_nan(b.max[a], static_cast<double>(c[a]));
                    }
                }
            }
            return b;
        },
        [](Bounds3 a, const Bounds3& b) {
            for (int k = 0; k < 3; ++k) {
                a.min[k] = num::min_ignoring_nan(a.min[k], b.min[k]);
                a.max[k] = num::max_ignoring_nan(a.max[k], b.max[k]);
            }
            return a;
        });
    return mesh;
}

// The result is a position in regions, not an index into the document. With starts 0, 5, 5, 12 and
// t = 5, the search over the first three passes them all and gives 2, skipping the empty region 1.
// The closing total is left out, so t must be below the triangle count.
std::uint32_t AnalysisMesh::region_of(std::uint32_t t) const {
    // region_starts is ascending; empty regions repeat a start, and the last region whose start
    // is at most t is the one holding it.
    auto it = std::upper_bound(region_starts.begin(), region_starts.end() - 1, t);
    return static_cast<std::uint32_t>(it - region_starts.begin() - 1);
}

}  // namespace tl::analysis
