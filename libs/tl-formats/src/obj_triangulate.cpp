// Polygon triangulation: convex faces are fanned, the others ear-clipped in the plane of their
// dominant normal axis, under the file's shared work budget; a fan of more than 64 corners is
// cut into rounds of small triangles instead.
#include <cmath>
#include <numbers>

#include "obj_internal.hpp"
#include "weld.hpp"

namespace tl::formats::detail {
namespace {

using tl::model::Vertex;

struct P2 {
    double x, y;
    friend bool operator==(const P2&, const P2&) = default;
};

// Positive when b points counter-clockwise from a, zero when the two are parallel.
double cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
P2 sub(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }

// Half the length of the cross product of two edges. Coordinates become double before the
// subtraction, so small triangles far from the origin don't lose digits to float rounding.
double triangle_area(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
    const double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
}

// Projects the cleaned polygon so that it runs counter-clockwise.
std::vector<P2> project(const std::vector<const Vertex*>& ring) {
    // Newell's method: the normal is summed over all edges, so it also works for concave or
    // slightly bent polygons and when the first three corners lie on one line.
    double nx = 0, ny = 0, nz = 0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = *ring[i];
        const Vertex& b = *ring[(i + 1) % n];
        nx += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
        ny += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
        nz += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
    }
    int axis;  // 0 x, 1 y, 2 z
    if (std::fabs(nz) >= std::fabs(nx) && std::fabs(nz) >= std::fabs(ny)) axis = 2;
    else if (std::fabs(nx) >= std::fabs(ny)) axis = 0;
    else axis = 1;
    const double component = axis == 0 ? nx : axis == 1 ? ny : nz;
    // u and v follow the dropped axis in cyclic order, which keeps the direction of travel when
    // the normal component is positive. When it is negative, v is mirrored: a square running
    // clockwise in x and y has a negative nz, so its y changes sign and it runs counter-clockwise.
    const double s = component < 0 ? -1.0 : 1.0;
    const int u = axis == 0 ? 1 : axis == 1 ? 2 : 0;
    const int v = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    std::vector<P2> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {double((*ring[i])[u]), s * double((*ring[i])[v])};
    return out;
}

// No corner may turn clockwise; straight ones pass. That alone would admit a pentagram, so the
// turns are summed as well: a simple polygon makes 2π and a pentagram 4π, and the bound of 3π lies
// between. With fewer than five corners, turns of under half a circle each can't add up to 4π.
bool is_convex(const std::vector<P2>& p) {
    const std::size_t n = p.size();
    double turning = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const P2 a = sub(p[i], p[(i + n - 1) % n]);
        const P2 b = sub(p[(i + 1) % n], p[i]);
        const double c = cross(a, b);
        if (c < 0) return false;
        turning += std::atan2(c, a.x * b.x + a.y * b.y);
    }
    return n < 5 || turning < 3.0 * std::numbers::pi;
}

// Ear clipping over corner numbers 0..n-1; emits triples of corner numbers.
void clip_ears(const std::vector<P2>& p, std::uint64_t& budget, std::vector<std::array<std::uint32_t, 3>>& out) {
    std::vector<std::uint32_t> ring(p.size());
    for (std::uint32_t i = 0; i < ring.size(); ++i) ring[i] = i;
    std::size_t position = 0;
    std::size_t attempts = 0;
    // Each attempt costs as much budget as the ring has corners. The loop ends at three corners,
    // after a full round without an ear, or when the budget can't pay for another attempt.
    while (ring.size() >= 4 && attempts < ring.size() && budget >= ring.size()) {
        budget -= ring.size();
        const std::size_t m = ring.size();
        const std::uint32_t prev = ring[(position + m - 1) % m];
        const std::uint32_t cur = ring[position];
        const std::uint32_t next = ring[(position + 1) % m];
        const P2 a = p[prev], b = p[cur], c = p[next];
        // The test is strict, so a corner on a straight line is not cut off as an ear of no area.
        bool ear = cross(sub(b, a), sub(c, a)) > 0;
        for (std::size_t k = 0; ear && k < m; ++k) {
            const std::uint32_t q = ring[k];
            if (q == prev || q == cur || q == next) continue;
            const P2 x = p[q];
            // Another corner at the same place as one of the triangle's own, as where a bridge
            // edge joins a hole to the outline, must not block the ear.
            if (x == a || x == b || x == c) continue;
            // Zero counts as inside, so a corner lying on the triangle's border blocks the ear
            // too.
            if (cross(sub(b, a), sub(x, a)) >= 0 && cross(sub(c, b), sub(x, b)) >= 0 && cross(sub(a, c), sub(x, c)) >= 0)
                ear = false;
        }
        if (ear) {
            out.push_back({prev, cur, next});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(position));
            // After the erase, `position` already names the following corner, unless the last one
            // was cut. `attempts` starts over because the cut changed the neighbours of two
            // corners.
            if (position == ring.size()) position = 0;
            attempts = 0;
        } else {
            position = (position + 1) % m;
            ++attempts;
        }
    }
    // Whatever remains is covered here, so the total is n - 2 triangles however the loop ended.
    cover_ring(ring, out);
}

}  // namespace

void cover_ring(std::vector<std::uint32_t> ring, std::vector<std::array<std::uint32_t, 3>>& out) {
    if (ring.size() <= max_fan_corners) {
        for (std::size_t i = 1; i + 1 < ring.size(); ++i) out.push_back({ring[0], ring[i], ring[i + 1]});
        return;
    }
    // A fan of many corners is a crowd of slivers, each as long as the polygon is wide, which
    // the repair's voxel passes pay for by their boxes. Cutting every other corner off instead,
    // round after round, gives triangles no larger than their neighbourhood: n - 2 all the same.
    while (ring.size() > max_fan_corners) {
        std::vector<std::uint32_t> kept;
        kept.reserve(ring.size() / 2 + 1);
        std::size_t i = 0;
        // With 65 corners, i runs over 0, 2, ... 62 and cuts 32 triangles, leaving 33 corners;
        // their fan adds 31, which makes 63 in all.
        for (; i + 2 < ring.size(); i += 2) {
            out.push_back({ring[i], ring[i + 1], ring[i + 2]});
            kept.push_back(ring[i]);
        }
        // One corner is left over when the ring's size is odd and two when it is even; they have
        // to stay or the outline would lose its end.
        for (; i < ring.size(); ++i) kept.push_back(ring[i]);
        ring = std::move(kept);
    }
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) out.push_back({ring[0], ring[i], ring[i + 1]});
}

// Works with places in the cleaned corner list and turns them back into vertex numbers only when a
// triangle is stored.
void triangulate_face(ObjContent& content, std::uint32_t face_number, std::uint64_t& budget) {
    const ObjFace& face = content.faces[face_number];
    // Cleaning: consecutive repeats and a closing repeat of the first corner go.
    std::vector<std::uint32_t> corners;
    corners.reserve(face.corner_count);
    for (std::uint32_t i = 0; i < face.corner_count; ++i) {
        const std::uint32_t v = content.corners[face.first_corner + i];
        // Positions are compared, not vertex numbers, so two separate vertices at one place also
        // count as a repeat.
        if (!corners.empty() && same_position(content.vertices[corners.back()], content.vertices[v])) continue;
        corners.push_back(v);
    }
    while (corners.size() > 1 && same_position(content.vertices[corners.back()], content.vertices[corners.front()]))
        corners.pop_back();

    double face_area = 0.0;
    if (corners.size() >= 3) {
        std::vector<std::array<std::uint32_t, 3>> local;
        const std::size_t n = corners.size();
        if (n == 3) {
            local.push_back({0, 1, 2});
        } else {
            std::vector<const Vertex*> ring(n);
            for (std::size_t i = 0; i < n; ++i) ring[i] = &content.vertices[corners[i]];
            const std::vector<P2> projected = project(ring);
            if (is_convex(projected)) {
                std::vector<std::uint32_t> ring(n);
                for (std::uint32_t i = 0; i < n; ++i) ring[i] = i;
                cover_ring(std::move(ring), local);
            } else {
                clip_ears(projected, budget, local);
            }
        }
        for (const auto& t : local) {
            const Vertex& a = content.vertices[corners[t[0]]];
            const Vertex& b = content.vertices[corners[t[1]]];
            const Vertex& c = content.vertices[corners[t[2]]];
            // Corners that aren't neighbours can still share a place, where the outline touches
            // itself, so cleaning alone doesn't rule these triangles out.
            if (same_position(a, b) || same_position(b, c) || same_position(a, c)) continue;
            ObjTriangle tri;
            tri.vertices = {corners[t[0]], corners[t[1]], corners[t[2]]};
            tri.area = triangle_area(a, b, c);
            tri.face = face_number;
            face_area += tri.area;
            content.triangles.push_back(tri);
        }
    }
    // Added even when the face gave no triangles, so that entry f belongs to face f as long as the
    // faces are handled once each and in order.
    content.face_areas.push_back(face_area);
}

}  // namespace tl::formats::detail
