// Trimming by a plane: triangles on the kept side stay, triangles across the plane are cut at
// their edge crossings, and the open rim is closed by triangulating its loops in the plane.
// Vertices exactly on the plane count as kept, so a mesh whose vertices lie on the plane is
// cut along its existing edges without new vertices.
#include <cmath>
#include <map>
#include <unordered_map>

#include "disjoint_sets.hpp"
#include "mesh_io.hpp"
#include "node.hpp"
#include "polygon.hpp"

namespace tl::solid {

using detail::Evaluated;
using detail::Tri;

Solid Solid::trim_by_plane(Vec3 normal, double origin_offset) const {
    const double len = length(normal);
    if (!(len > 0) || !std::isfinite(len) || !std::isfinite(origin_offset))
        return detail::make_solid(Evaluated::fail(Status::InvalidConstruction));
    const Evaluated e = detail::evaluate(*this);
    if (!e.ok() || !e.has_mesh()) return detail::make_solid(e);
    if (!detail::in_range(e.mesh->bbox))
        return detail::make_solid(Evaluated::fail(Status::VertexOutOfBounds));
    const detail::MeshData& m = *e.mesh;
    const Vec3 n = normal * (1 / len);
    const detail::Cancel cancel = detail::cancel_of(*this);

    std::vector<double> side(m.pos.size());
    for (std::size_t v = 0; v < m.pos.size(); ++v) side[v] = dot(m.pos[v], n) - origin_offset;

    std::vector<Vec3> pos = m.pos;
    std::vector<Tri> tris;
    std::vector<std::uint32_t> ids;
    std::unordered_map<std::uint64_t, std::int32_t> crossing;  // edge -> new vertex
    auto cut = [&](std::int32_t a, std::int32_t b) {
        auto [it, fresh] =
            crossing.try_emplace(detail::edge_key(a, b), static_cast<std::int32_t>(pos.size()));
        if (fresh) {
            // Interpolate from the lower index so both triangles of the edge get the same point.
            const std::int32_t lo = std::min(a, b), hi = std::max(a, b);
            const double t = side[lo] / (side[lo] - side[hi]);
            pos.push_back(m.pos[lo] + (m.pos[hi] - m.pos[lo]) * t);
        }
        return it->second;
    };
    for (std::size_t t = 0; t < m.tri.size(); ++t) {
        if ((t & 0xFFFF) == 0 && cancel())
            return detail::make_solid(Evaluated::fail(Status::Cancelled));
        const Tri& tri = m.tri[t];
        int below = 0, above = 0;
        for (int i = 0; i < 3; ++i) {
            below += side[tri[i]] < 0;
            above += side[tri[i]] > 0;
        }
        if (below == 0 && above == 0) {
            // A face in the plane bounds the kept part only when it faces away from it.
            const Vec3 a = m.pos[tri[0]];
            if (dot(cross(m.pos[tri[1]] - a, m.pos[tri[2]] - a), n) < 0) {
                tris.push_back(tri);
                ids.push_back(m.tri_source[t]);
            }
            continue;
        }
        if (below == 0) {
            tris.push_back(tri);
            ids.push_back(m.tri_source[t]);
            continue;
        }
        if (above == 0) continue;
        std::vector<std::int32_t> poly;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t a = tri[i], b = tri[(i + 1) % 3];
            if (side[a] >= 0) poly.push_back(a);
            if ((side[a] > 0 && side[b] < 0) || (side[a] < 0 && side[b] > 0))
                poly.push_back(cut(a, b));
        }
        for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
            tris.push_back({poly[0], poly[k], poly[k + 1]});
            ids.push_back(m.tri_source[t]);
        }
    }

    // The rim: directed edges of kept triangles without their reverse, followed into loops.
    std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
    for (const Tri& t : tris)
        for (int i = 0; i < 3; ++i) ++edges[{t[i], t[(i + 1) % 3]}];
    std::multimap<std::int32_t, std::int32_t> rim;
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        const int missing = count - (back == edges.end() ? 0 : back->second);
        for (int k = 0; k < missing; ++k) rim.emplace(edge.first, edge.second);
    }
    // Cap rings run against the rim, seen from outside the kept part (from -n).
    const Vec3 helper = std::abs(n.x) < 0.6 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = cross(helper, n) * (1 / length(cross(helper, n)));
    const Vec3 w = cross(u, n);  // u × w = -n
    Polygons rings;
    std::vector<std::int32_t> ring_vertex;
    while (!rim.empty()) {
        std::vector<std::int32_t> loop;
        auto it = rim.begin();
        const std::int32_t start = it->first;
        std::int32_t at = start;
        while (it != rim.end()) {
            loop.push_back(at);
            at = it->second;
            rim.erase(it);
            if (at == start) break;
            it = rim.find(at);
        }
        SimplePolygon ring;
        for (auto k = loop.rbegin(); k != loop.rend(); ++k) {
            ring.push_back({dot(pos[*k], u), dot(pos[*k], w)});
            ring_vertex.push_back(*k);
        }
        rings.push_back(std::move(ring));
    }
    const std::optional<std::vector<Triangle>> cap = detail::triangulate_rings(rings, -1, cancel);
    if (!cap) return detail::make_solid(Evaluated::fail(Status::Cancelled));
    const std::uint32_t cap_id = detail::reserve_ids(1);
    for (const Triangle& t : *cap) {
        tris.push_back({ring_vertex[t[0]], ring_vertex[t[1]], ring_vertex[t[2]]});
        ids.push_back(cap_id);
    }

    // Rebuild through the importer: it drops unused vertices, splits vertices where the rim
    // pinched, and confirms the result is closed.
    Mesh64 record;
    for (const Vec3& p : pos)
        record.vert_properties.insert(record.vert_properties.end(), {p.x, p.y, p.z});
    std::vector<std::size_t> order(tris.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ids[a] != ids[b] ? ids[a] < ids[b] : a < b;
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Tri& t = tris[order[k]];
        record.tri_verts.insert(record.tri_verts.end(),
                                {std::uint64_t(t[0]), std::uint64_t(t[1]), std::uint64_t(t[2])});
        if (k == 0 || ids[order[k]] != record.run_source_id.back()) {
            record.run_starts.push_back(3 * k);
            record.run_source_id.push_back(ids[order[k]]);
        }
    }
    if (record.tri_verts.empty()) return Solid();
    return detail::make_solid(detail::import_mesh(record, cancel));
}

}  // namespace tl::solid
