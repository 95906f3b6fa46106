// The contact and thickness passes: one ray per triangle from its centre along its normal.

#include <cmath>
#include <limits>

#include "tl-analysis/bvh.hpp"
#include "tl-parallel/loops.hpp"

namespace tl::analysis {

namespace {

// At most this many triangles are worked between two looks at the cancel check. They go to the
// pool in halves, one half asked for while the one before it is still being worked.
constexpr std::size_t cancel_chunk = 32768;
constexpr std::size_t cancel_run = cancel_chunk / 2;
// Rays per task: small enough that the last tasks of a pass end close together.
constexpr std::size_t ray_block = 512;

double diagonal(const Bounds3& b) {
    const double dx = b.max[0] - b.min[0];
    const double dy = b.max[1] - b.min[1];
    const double dz = b.max[2] - b.min[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3 centre(const MeshTriangle& t) {
    Point3 m;
    for (int a = 0; a < 3; ++a) {
        m[a] = (static_cast<double>(t.corners[0][a]) + static_cast<double>(t.corners[1][a]) +
                static_cast<double>(t.corners[2][a])) /
               3.0;
    }
    return m;
}

// Runs `one(t)` for every triangle on the pool, asking `cancel` before each half chunk is handed
// out.
template <class One>
bool for_each_chunked(std::size_t n, const CancelCheck& cancel, One one) {
    return parallel::parallel_runs_asking(
        n, cancel_run, ray_block, [&] { return cancel && cancel(); },
        [&](std::size_t first, std::size_t last) {
            for (std::size_t t = first; t < last; ++t) one(t);
        });
}

}  // namespace

std::expected<Contacts, std::string> contact_pass(const AnalysisMesh& mesh, const TriangleBvh& bvh,
                                                  const CancelCheck& cancel) {
    const double eps = diagonal(mesh.bounds) * 1e-6 + 0.001;
    Contacts contacts(mesh.triangles.size());
    const bool done = for_each_chunked(mesh.triangles.size(), cancel, [&](std::size_t t) {
        const MeshTriangle& tri = mesh.triangles[t];
        if (tri.area == 0) return;
        const Point3 m = centre(tri);
        const Point3& n = tri.normal;
        const Point3 origin{m[0] - eps * n[0], m[1] - eps * n[1], m[2] - eps * n[2]};
        if (auto hit = bvh.closest_contact(origin, n, 0.0, 2 * eps, static_cast<std::uint32_t>(t), n)) {
            contacts[t] = hit->triangle;
        }
    });
    if (!done) return std::unexpected(std::string(cancelled_sentence));
    return contacts;
}

std::expected<std::vector<float>, std::string> thickness_pass(const AnalysisMesh& mesh,
                                                              const TriangleBvh& bvh,
                                                              const Contacts& contacts,
                                                              const CancelCheck& cancel) {
    const double eps2 = std::max(diagonal(mesh.bounds), 1.0) * 1e-6;
    std::vector<float> thickness(mesh.triangles.size(), std::numeric_limits<float>::infinity());
    const bool done = for_each_chunked(mesh.triangles.size(), cancel, [&](std::size_t t) {
        const MeshTriangle& tri = mesh.triangles[t];
        if (tri.area == 0 || (t < contacts.size() && contacts[t])) return;
        const Point3 m = centre(tri);
        const Point3 back{-tri.normal[0], -tri.normal[1], -tri.normal[2]};
        if (auto hit = bvh.closest_exit(m, back, eps2, std::numeric_limits<double>::infinity(),
                                        static_cast<std::uint32_t>(t), contacts)) {
            thickness[t] = static_cast<float>(hit->t);
        }
    });
    if (!done) return std::unexpected(std::string(cancelled_sentence));
    return thickness;
}

}  // namespace tl::analysis
