// Catmull-Clark subdivision with the projection onto the limit surface.
#include <sys/random.h>

#include <unordered_map>

#include "tl-kernel/generators.hpp"

namespace tl::kernel {
namespace {

// Refines a polygon mesh by splitting every face into quads, once per level, and then moves the
// vertices to where endless refinement would take them. Each pass finds the shared edges, computes
// a point per face and per edge, shifts the old vertices and writes new faces. The new vertices
// are stored as old ones, then edge points, then face points, and the face indices depend on that
// order. The projection expects quads only, so it runs after at least one pass.
constexpr std::uint32_t none = 0xffffffffu;

struct Edge {
    std::uint32_t a, b;    // in the order the first face walks it
    std::uint32_t face_a;  // that face
    std::uint32_t face_b;  // the last other face found, or `none` on a boundary
};

// Edges are looked up through a randomly seeded hash; the edge list keeps the order of
// creation, so the seed never reaches the result.
struct EdgeKeyHash {
    std::uint64_t seed;
    // Each step can be undone, so two different keys never share a full 64-bit hash; collisions
    // arise only when the table reduces it to a bucket.
    std::size_t operator()(std::uint64_t key) const {
        std::uint64_t x = key ^ seed;
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        x ^= x >> 31;
        return static_cast<std::size_t>(x);
    }
};

std::uint64_t random_seed() {
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    // GRND_NONBLOCK makes the call fail instead of waiting when the system has no randomness ready
    // yet. The constant seed then serves, which changes only the bucket layout and not the mesh.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) seed ^= 0x5bd1e995u;
    return seed;
}

Vec3d add(const Vec3d& a, const Vec3d& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3d scaled(const Vec3d& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

PolyMesh subdivide_once(const PolyMesh& mesh, std::uint64_t seed) {
    const auto& P = mesh.positions;
    const std::size_t nv = P.size(), nf = mesh.faces.size();

    // In a closed quad mesh each face has four sides shared by two, so 2 × nf is the edge count.
    // For other meshes it is only a starting size.
    std::unordered_map<std::uint64_t, std::uint32_t, EdgeKeyHash> lookup(2 * nf,
                                                                         EdgeKeyHash{seed});
    std::vector<Edge> edges;
    edges.reserve(2 * nf);
    std::vector<std::vector<std::uint32_t>> face_edges(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t k = face.size();
        face_edges[f].reserve(k);
        for (std::size_t j = 0; j < k; ++j) {
            const std::uint32_t a = face[j], b = face[(j + 1) % k];
            // The smaller index goes in the high half, so an edge walked as 3 to 7 and as 7 to 3
            // gives one key.
            const std::uint64_t key =
                (std::uint64_t{std::min(a, b)} << 32) | std::uint64_t{std::max(a, b)};
            auto [it, fresh] = lookup.try_emplace(key, static_cast<std::uint32_t>(edges.size()));
            if (fresh) {
                edges.push_back({a, b, static_cast<std::uint32_t>(f), none});
            } else {
                edges[it->second].face_b = static_cast<std::uint32_t>(f);
            }
            // Entry j is the edge from corner j to corner j + 1; the quads built below rely on
            // this.
            face_edges[f].push_back(it->second);
        }
    }
    const std::size_t ne = edges.size();

    std::vector<Vec3d> face_points(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        Vec3d sum{};
        for (std::uint32_t v : mesh.faces[f]) sum = add(sum, P[v]);
        face_points[f] = scaled(sum, 1.0 / static_cast<double>(mesh.faces[f].size()));
    }

    std::vector<Vec3d> edge_points(ne);
    for (std::size_t e = 0; e < ne; ++e) {
        const Edge& edge = edges[e];
        // A boundary edge has no second face point to average, so its plain midpoint is used. An
        // inner edge takes the mean of its two ends and two face points.
        if (edge.face_b == none) {
            edge_points[e] = scaled(add(P[edge.a], P[edge.b]), 0.5);
        } else {
            edge_points[e] = scaled(add(add(P[edge.a], P[edge.b]),
                                        add(face_points[edge.face_a], face_points[edge.face_b])),
                                    0.25);
        }
    }

    std::vector<Vec3d> face_sum(nv, Vec3d{}), edge_sum(nv, Vec3d{});
    std::vector<std::uint32_t> face_count(nv, 0), edge_count(nv, 0);
    for (std::size_t f = 0; f < nf; ++f) {
        for (std::uint32_t v : mesh.faces[f]) {
            face_sum[v] = add(face_sum[v], face_points[f]);
            ++face_count[v];
        }
    }
    for (const Edge& edge : edges) {
        // The original midpoint is summed here, not the edge point computed above, because the
        // vertex rule below is stated in midpoints.
        const Vec3d mid = scaled(add(P[edge.a], P[edge.b]), 0.5);
        edge_sum[edge.a] = add(edge_sum[edge.a], mid);
        edge_sum[edge.b] = add(edge_sum[edge.b], mid);
        ++edge_count[edge.a];
        ++edge_count[edge.b];
    }

    PolyMesh out;
    out.positions.reserve(nv + ne + nf);
    for (std::size_t v = 0; v < nv; ++v) {
        const std::uint32_t n = edge_count[v];
        // Around an inner vertex edges and faces are equal in number; on an open border there is
        // one more edge, and such a vertex stays put.
        if (n >= 3 && n == face_count[v]) {
            const double inv = 1.0 / n;
            const Vec3d favg = scaled(face_sum[v], inv);
            const Vec3d ravg = scaled(edge_sum[v], inv);
            // This is (F + 2R + (n - 3)P) / n. A cube's corner at (1, 1, 1) has n = 3, F = 1/3 and
            // R = 2/3 per axis, so it moves to 5/9.
            out.positions.push_back(
                scaled(add(add(favg, scaled(ravg, 2)), scaled(P[v], n - 3.0)), inv));
        } else {
            out.positions.push_back(P[v]);
        }
    }
    out.positions.insert(out.positions.end(), edge_points.begin(), edge_points.end());
    out.positions.insert(out.positions.end(), face_points.begin(), face_points.end());

    std::size_t corners = 0;
    for (const auto& face : mesh.faces) corners += face.size();
    out.faces.reserve(corners);
    const auto edge_vertex = [&](std::uint32_t e) { return static_cast<std::uint32_t>(nv + e); };
    for (std::size_t f = 0; f < nf; ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t k = face.size();
        const auto centre = static_cast<std::uint32_t>(nv + ne + f);
        for (std::size_t j = 0; j < k; ++j) {
            // Starting at the corner and passing the next edge, the centre and the previous edge
            // keeps the face's winding. Adding k before the subtraction stops the unsigned index
            // from wrapping at j = 0.
            out.faces.push_back({face[j], edge_vertex(face_edges[f][j]), centre,
                                 edge_vertex(face_edges[f][(j + k - 1) % k])});
        }
    }
    return out;
}

// The limit mask for quads: weights n² on the vertex, 4 on each edge neighbour (counted
// twice in E, once from each quad beside the edge) and 1 on each diagonal neighbour.
void project_to_limit(PolyMesh& mesh) {
    const std::size_t nv = mesh.positions.size();
    std::vector<std::uint32_t> n(nv, 0);
    std::vector<Vec3d> E(nv, Vec3d{}), F(nv, Vec3d{});
    // All sums are gathered before any position changes, so the update below can work in place
    // without mixing old and new points.
    for (const auto& q : mesh.faces) {
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint32_t v = q[c];
            ++n[v];
            E[v] = add(E[v], add(mesh.positions[q[(c + 1) % 4]], mesh.positions[q[(c + 3) % 4]]));
            F[v] = add(F[v], mesh.positions[q[(c + 2) % 4]]);
        }
    }
    for (std::size_t v = 0; v < nv; ++v) {
        // Vertices with fewer than three quads, such as those along a plain open border, keep
        // their position.
        if (n[v] < 3) continue;
        const double k = n[v];
        // The weights add up to n² + 4n + n = n(n + 5): for n = 4 that is 16 + 16 + 4 = 36, so a
        // flat region stays flat.
        mesh.positions[v] = scaled(add(add(scaled(mesh.positions[v], k * k), scaled(E[v], 2)), F[v]),
                                   1.0 / (k * (k + 5)));
    }
}

}  // namespace

// Level 0 returns the input untouched, with no projection. The projection runs once, after the
// last level, because every pass needs unprojected control points.
PolyMesh subdivide(PolyMesh mesh, std::uint32_t levels) {
    if (levels == 0) return mesh;
    const std::uint64_t seed = random_seed();
    for (std::uint32_t level = 0; level < levels; ++level) mesh = subdivide_once(mesh, seed);
    project_to_limit(mesh);
    return mesh;
}

}  // namespace tl::kernel
