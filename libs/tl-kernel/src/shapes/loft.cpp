// Lofts through stacked rings and round sweeps along section centres: both become rings of
// 3D points, skinned into one polygon mesh, optionally subdivided, then triangulated.
#include <cmath>

#include "refuse.hpp"
#include "tl-kernel/generators.hpp"
#include "tl-solid/triangulate.hpp"

namespace tl::kernel {
namespace {

using shapes::bad_dimensions;
using shapes::refuse;

// Both refusals in triangulate_face use this sentence: a face normal that is too short or not
// finite, and a cut that yields the wrong number of triangles.
constexpr const char* folds = "the outline folds onto itself or repeats a point";

Vec3d sub(const Vec3d& a, const Vec3d& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3d& a, const Vec3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec3d& a) {
    return std::sqrt(dot(a, a));
}
Vec3d scaled(const Vec3d& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

// A vector perpendicular to t (not normalised), picked by t's largest component so that it
// never vanishes.
Vec3d perpendicular(const Vec3d& t) {
    // Each result has a zero dot product with t because its terms cancel in pairs; in the first
    // case t[0] * (-t[1] - t[2]) + t[1] * t[0] + t[2] * t[0] is 0. A tie falls through to a later
    // case: t = (0, 0, 1) fails both tests on ax and the test on ay, and gives (1, 1, 0). The
    // result is non-zero as long as t is.
    const double ax = std::fabs(t[0]), ay = std::fabs(t[1]), az = std::fabs(t[2]);
    if (ax > ay && ax > az) return {-t[1] - t[2], t[0], t[0]};
    if (ax > ay) return {t[2], t[2], -t[0] - t[1]};
    if (ay > az) return {t[1], -t[0] - t[2], t[1]};
    return {t[2], t[2], -t[0] - t[1]};
}

using Triangles = std::vector<std::array<std::uint32_t, 3>>;

// Any face of more than four corners: projected onto its own plane by Newell's normal and cut
// by the polygon triangulation, which must give exactly corners − 2 triangles.
[[nodiscard]] ShapeResult<void> triangulate_face(const std::vector<std::uint32_t>& face,
                                                 const std::vector<Vec3d>& vertices,
                                                 Triangles& out) {
    // The sum over all edges has twice the face's area as its length, so corners that are not
    // quite in one plane still give a usable average direction. The unit square (0,0,0), (1,0,0),
    // (1,1,0), (0,1,0) gives (0, 0, 2): only the edge from (1,1,0) to (0,1,0) adds anything, (1 -
    // 0) * (1 + 1).
    Vec3d normal{};
    const std::size_t k = face.size();
    for (std::size_t i = 0; i < k; ++i) {
        const Vec3d& p = vertices[face[i]];
        const Vec3d& q = vertices[face[(i + 1) % k]];
        normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    const double size = length(normal);
    // Written as a negated comparison so that a NaN length is refused too; isfinite then catches
    // infinity. Past this line the division by size is sound.
    if (!(size > 0.000000000001) || !std::isfinite(size)) return refuse(folds);
    const Vec3d n = scaled(normal, 1 / size);
    Vec3d u = perpendicular(n);
    u = scaled(u, 1 / length(u));
    // With v = n × u the axes satisfy u × v = n, so a face that runs counterclockwise around its
    // normal also runs counterclockwise in the projected plane.
    const Vec3d v = cross(n, u);
    auto triangles = solid::triangulate_polygons({face_projection(face, vertices, u, v)});
    // The count is tested before anything is appended, so a refused face leaves out as it was. The
    // triangle indices count corners of the face, and the loop below maps them back to mesh
    // vertices.
    if (!triangles || triangles->size() != k - 2) return refuse(folds);
    for (const auto& t : *triangles) out.push_back({face[t[0]], face[t[1]], face[t[2]]});
    return {};
}

}  // namespace

// Point i of the result is corner i of the face; triangulate_face relies on that order to turn
// triangle indices back into vertex indices.
std::vector<solid::Vec2> face_projection(const std::vector<std::uint32_t>& face,
                                         const std::vector<Vec3d>& vertices, const Vec3d& u,
                                         const Vec3d& v) {
    std::vector<solid::Vec2> points;
    points.reserve(face.size());
    for (std::uint32_t index : face) points.push_back({dot(vertices[index], u), dot(vertices[index], v)});
    return points;
}

// Puts a point every 15 degrees, starting at center + radius * normal and passing center + radius
// * binormal at k = 6. All rings start at their own normal, so point k of one ring pairs with
// point k of the next when loft_mesh joins them.
std::vector<Vec3d> sweep_ring_points(const Vec3d& center, const Vec3d& normal,
                                     const Vec3d& binormal, double radius) {
    std::vector<Vec3d> ring;
    ring.reserve(24);
    for (int k = 0; k < 24; ++k) {
        const double c = solid::cosd(k * 15.0), s = solid::sind(k * 15.0);
        ring.push_back({center[0] + radius * (c * normal[0] + s * binormal[0]),
                        center[1] + radius * (c * normal[1] + s * binormal[1]),
                        center[2] + radius * (c * normal[2] + s * binormal[2])});
    }
    return ring;
}

// Vertex k of ring i is stored at i * a + k, where a is the points per ring, and every face is
// built from that formula. The winding assumes rings that run counterclockwise around the
// direction in which they are stacked; sweep_solid's frames give this.
ShapeResult<solid::Solid> loft_mesh(const std::vector<std::vector<Vec3d>>& rings,
                                    std::uint32_t subdivision) {
    // The empty test has to come first, because front() on an empty vector is undefined.
    if (rings.empty() || rings.front().size() < 3)
        return refuse("every ring needs the same number of points (at least 3)");
    const std::size_t a = rings.front().size();
    for (const auto& ring : rings) {
        if (ring.size() != a) return refuse("every ring needs the same number of points (at least 3)");
    }
    if (rings.size() == 1) return refuse("a loft needs at least 2 rings");
    // The limits are applied before a * R is reserved and before indices are narrowed to 32 bits.
    if (a > max_shape_points || rings.size() > max_shape_records)
        return refuse("the shape has too many points");

    const std::size_t R = rings.size();
    PolyMesh mesh;
    mesh.positions.reserve(a * R);
    for (const auto& ring : rings) mesh.positions.insert(mesh.positions.end(), ring.begin(), ring.end());
    mesh.faces.reserve(a * (R - 1) + 2);
    std::vector<std::uint32_t> bottom(a);
    // The first ring is listed backwards, 3, 2, 1, 0 for four points, so that this cap faces away
    // from the loft, opposite to the top cap, which keeps the ring's own order.
    for (std::size_t k = 0; k < a; ++k) bottom[k] = static_cast<std::uint32_t>(a - 1 - k);
    mesh.faces.push_back(std::move(bottom));
    for (std::size_t i = 0; i + 1 < R; ++i) {
        for (std::size_t k = 0; k < a; ++k) {
            // The modulo closes the wall: with a = 4, i = 0 and k = 3 the face is 3, 0, 4, 7.
            const std::size_t next = (k + 1) % a;
            mesh.faces.push_back({static_cast<std::uint32_t>(i * a + k),
                                  static_cast<std::uint32_t>(i * a + next),
                                  static_cast<std::uint32_t>((i + 1) * a + next),
                                  static_cast<std::uint32_t>((i + 1) * a + k)});
        }
    }
    std::vector<std::uint32_t> top(a);
    for (std::size_t k = 0; k < a; ++k) top[k] = static_cast<std::uint32_t>((R - 1) * a + k);
    mesh.faces.push_back(std::move(top));

    // Subdivision takes the polygon mesh, so it has to run before the faces are cut into
    // triangles.
    mesh = subdivide(std::move(mesh), subdivision);

    Triangles triangles;
    triangles.reserve(mesh.faces.size() * 2);
    for (const auto& face : mesh.faces) {
        if (face.size() == 3) {
            triangles.push_back({face[0], face[1], face[2]});
        } else if (face.size() == 4) {
            const auto& P = mesh.positions;
            // The four corners need not lie in one plane, so the choice of diagonal changes the
            // surface. The shorter one is cut, and a tie takes 0–2. Both splits keep the winding
            // of the face.
            if (length(sub(P[face[1]], P[face[3]])) >= length(sub(P[face[0]], P[face[2]]))) {
                triangles.push_back({face[0], face[1], face[2]});
                triangles.push_back({face[0], face[2], face[3]});
            } else {
                triangles.push_back({face[0], face[1], face[3]});
                triangles.push_back({face[1], face[2], face[3]});
            }
        } else if (auto cut = triangulate_face(face, mesh.positions, triangles); !cut) {
            return std::unexpected(std::move(cut.error()));
        }
    }
    return mesh_to_solid(std::move(mesh.positions), std::move(triangles));
}

ShapeResult<solid::Solid> loft_solid(const std::vector<std::pair<double, Points>>& rings,
                                     std::uint32_t subdivision) {
    std::vector<std::vector<Vec3d>> rings3;
    rings3.reserve(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        // Heights must rise strictly, so two rings at the same Z are refused; the negated
        // comparison refuses NaN as well. Ring count and point counts are left to loft_mesh.
        if (i > 0 && !(rings[i].first > rings[i - 1].first))
            return refuse("loft rings must increase in Z");
        std::vector<Vec3d> ring;
        ring.reserve(rings[i].second.size());
        for (const auto& [x, y] : rings[i].second) ring.push_back({x, y, rings[i].first});
        rings3.push_back(std::move(ring));
    }
    return loft_mesh(rings3, subdivision);
}

ShapeResult<solid::Solid> sweep_solid(
    const std::vector<std::pair<std::array<double, 3>, double>>& sections,
    std::uint32_t subdivision) {
    const std::size_t n = sections.size();
    std::vector<std::vector<Vec3d>> rings;
    rings.reserve(n);
    std::optional<Vec3d> previous_normal;
    for (std::size_t i = 0; i < n; ++i) {
        // The direction at an inner section runs from its predecessor to its successor, while the
        // two ends use their single neighbour. With three sections, the middle one uses section 2
        // minus section 0, and the last uses section 2 minus section 1.
        Vec3d t = sub(sections[std::min(i + 1, n - 1)].first, sections[i > 0 ? i - 1 : 0].first);
        const double t_length = length(t);
        if (auto bad = bad_dimensions({t_length})) return *bad;
        if (auto bad = bad_dimensions({sections[i].second})) return *bad;
        t = scaled(t, 1 / t_length);
        // Reusing the last normal keeps successive rings from twisting against each other. It is
        // dropped when it lies within about 11.5 degrees of the new direction (cosine above 0.98),
        // where too little of it would remain after the projection below.
        const Vec3d reference = previous_normal && std::fabs(dot(*previous_normal, t)) <= 0.98
                                    ? *previous_normal
                                    : perpendicular(t);
        // Removing the part along t leaves the reference square to the path; it is then scaled
        // back to length 1 so that the ring keeps its radius.
        Vec3d normal = sub(reference, scaled(t, dot(reference, t)));
        normal = scaled(normal, 1 / length(normal));
        const Vec3d binormal = cross(t, normal);
        rings.push_back(sweep_ring_points(sections[i].first, normal, binormal, sections[i].second));
        previous_normal = normal;
    }
    return loft_mesh(rings, subdivision);
}

}  // namespace tl::kernel
