// Mesh import: the record's shape is checked first, then its indices and positions, then its
// topology. Edge uses are paired by direction within each vertex pair (the k-th use from the
// lower to the higher vertex with the k-th use back), which accepts surfaces that touch along
// an edge or at a vertex; such shared vertices are then split into one vertex per fan.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "disjoint_sets.hpp"
#include "mesh_io.hpp"

namespace tl::solid::detail {

namespace {

Status check_shape(const Mesh64& m, std::vector<std::uint64_t>& starts) {
    if (m.num_prop < 3) return Status::MissingPositionProperties;
    if (m.vert_properties.size() % m.num_prop != 0) return Status::PropertiesWrongLength;
    // A dangling partial triangle cannot be part of a closed surface.
    if (m.tri_verts.size() % 3 != 0) return Status::NotManifold;
    const std::size_t nv = m.num_vert(), nt = m.num_tri();
    if (m.merge_from_vert.size() != m.merge_to_vert.size())
        return Status::MergeVectorsDifferentLengths;
    for (std::size_t i = 0; i < m.merge_from_vert.size(); ++i)
        if (m.merge_from_vert[i] >= nv || m.merge_to_vert[i] >= nv)
            return Status::MergeIndexOutOfBounds;
    const std::size_t runs = m.run_source_id.size();
    if (!m.run_transform.empty() && m.run_transform.size() != 12 * runs)
        return Status::TransformWrongLength;
    starts = m.run_starts;
    if (runs > 0 && starts.size() == runs) starts.push_back(m.tri_verts.size());
    if (runs > 0 && starts.size() != runs + 1) return Status::RunIndexWrongLength;
    if (!starts.empty()) {
        if (starts.front() != 0 || starts.back() != m.tri_verts.size())
            return Status::RunIndexWrongLength;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (starts[i] % 3 != 0) return Status::RunIndexWrongLength;
            if (i > 0 && starts[i] < starts[i - 1]) return Status::RunIndexWrongLength;
        }
    }
    if (!m.face_id.empty() && m.face_id.size() != nt) return Status::FaceIdWrongLength;
    if (!m.halfedge_tangent.empty() && m.halfedge_tangent.size() != 12 * nt)
        return Status::InvalidTangents;
    if (!fits(static_cast<std::int64_t>(nt), static_cast<std::int64_t>(nv)))
        return Status::ResultTooLarge;
    return Status::NoError;
}

}  // namespace

std::atomic<std::uint64_t> imports_started{0};

Evaluated import_mesh(const Mesh64& m, const Cancel& cancel) {
    imports_started.fetch_add(1, std::memory_order_relaxed);
    std::vector<std::uint64_t> starts;
    if (const Status s = check_shape(m, starts); s != Status::NoError) return Evaluated::fail(s);
    const std::size_t nv = m.num_vert(), nt = m.num_tri();
    const std::uint32_t np = m.num_prop;

    // Indices and positions.
    std::atomic<bool> out_of_bounds{false}, non_finite{false};
    if (!parallel_blocks(m.tri_verts.size(), 1u << 16, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i)
                if (m.tri_verts[i] >= nv) out_of_bounds.store(true, std::memory_order_relaxed);
        }))
        return Evaluated::fail(Status::Cancelled);
    if (out_of_bounds.load()) return Evaluated::fail(Status::VertexOutOfBounds);
    if (!parallel_blocks(nv, 1u << 16, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v)
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite(m.vert_properties[v * np + k]))
                        non_finite.store(true, std::memory_order_relaxed);
        }))
        return Evaluated::fail(Status::Cancelled);
    if (non_finite.load()) return Evaluated::fail(Status::NonFiniteVertex);

    // Vertices named as copies of one another become one point of the surface.
    DisjointSets same(nv);
    for (std::size_t i = 0; i < m.merge_from_vert.size(); ++i)
        same.unite(static_cast<std::int32_t>(m.merge_from_vert[i]),
                   static_cast<std::int32_t>(m.merge_to_vert[i]));
    std::vector<std::int32_t> point(nv);
    for (std::size_t v = 0; v < nv; ++v) point[v] = same.find(static_cast<std::int32_t>(v));

    // Triangles that repeat a point have no area and no edges of their own: drop them.
    std::vector<std::int32_t> kept;
    kept.reserve(nt);
    for (std::size_t t = 0; t < nt; ++t) {
        const std::int32_t a = point[m.tri_verts[3 * t]], b = point[m.tri_verts[3 * t + 1]],
                           c = point[m.tri_verts[3 * t + 2]];
        if (a != b && b != c && a != c) kept.push_back(static_cast<std::int32_t>(t));
    }
    if (cancel()) return Evaluated::fail(Status::Cancelled);
    const std::size_t nk = kept.size();
    auto corner_point = [&](std::size_t k, int i) {
        return point[m.tri_verts[3 * static_cast<std::size_t>(kept[k]) + i]];
    };

    // Pair the edge uses.
    std::vector<EdgeUse> uses(3 * nk);
    if (!parallel_blocks(nk, 1u << 14, cancel, [&](std::size_t b, std::size_t e) {
            for (std::size_t k = b; k < e; ++k)
                for (int i = 0; i < 3; ++i) {
                    uses[3 * k + i] = EdgeUse::of(corner_point(k, i), corner_point(k, (i + 1) % 3),
                                                  static_cast<std::int32_t>(3 * k + i));
                }
        }))
        return Evaluated::fail(Status::Cancelled);
    if (!cancellable_sort(uses, std::less<>(), cancel)) return Evaluated::fail(Status::Cancelled);
    std::vector<std::int32_t> pair(3 * nk, -1);
    for (std::size_t g = 0; g < uses.size();) {
        std::size_t end = g, mid = g;
        while (end < uses.size() && uses[end].key == uses[g].key) ++end;
        while (mid < end && uses[mid].backward == 0) ++mid;
        if (mid - g != end - mid) return Evaluated::fail(Status::NotManifold);
        for (std::size_t k = 0; k < mid - g; ++k) {
            pair[uses[g + k].halfedge] = uses[mid + k].halfedge;
            pair[uses[mid + k].halfedge] = uses[g + k].halfedge;
        }
        g = end;
    }
    if (cancel()) return Evaluated::fail(Status::Cancelled);

    // Corners meet around a vertex through paired edges; each connected set is one fan.
    DisjointSets fans(3 * nk);
    for (std::size_t h = 0; h < 3 * nk; ++h) {
        const std::int32_t o = pair[h];
        const std::int32_t other_tri = o / 3, other_corner = o % 3;
        // Halfedge h starts at corner h; its partner ends there, at the partner's next corner.
        fans.unite(static_cast<std::int32_t>(h), 3 * other_tri + (other_corner + 1) % 3);
    }
    if (cancel()) return Evaluated::fail(Status::Cancelled);

    // Number the vertices: each used point in input order for its first fan, then one new
    // vertex per further fan in order of first use.
    auto mesh = std::make_shared<MeshData>();
    std::vector<std::int32_t> first_fan(nv, -1), primary(nv, -1), extra_of(3 * nk, -1);
    for (std::size_t c = 0; c < 3 * nk; ++c) {
        const std::int32_t p = corner_point(c / 3, static_cast<int>(c % 3));
        if (first_fan[p] < 0) first_fan[p] = fans.find(static_cast<std::int32_t>(c));
    }
    auto position = [&](std::int32_t p) {
        const double* row = &m.vert_properties[static_cast<std::size_t>(p) * np];
        return Vec3{row[0], row[1], row[2]};
    };
    for (std::size_t p = 0; p < nv; ++p)
        if (first_fan[p] >= 0) {
            primary[p] = static_cast<std::int32_t>(mesh->pos.size());
            mesh->pos.push_back(position(static_cast<std::int32_t>(p)));
        }
    mesh->tri.resize(nk);
    for (std::size_t c = 0; c < 3 * nk; ++c) {
        const std::int32_t p = corner_point(c / 3, static_cast<int>(c % 3));
        const std::int32_t fan = fans.find(static_cast<std::int32_t>(c));
        std::int32_t v = primary[p];
        if (fan != first_fan[p]) {
            if (extra_of[fan] < 0) {
                extra_of[fan] = static_cast<std::int32_t>(mesh->pos.size());
                mesh->pos.push_back(position(p));
            }
            v = extra_of[fan];
        }
        mesh->tri[c / 3][c % 3] = v;
    }

    // Source ids by run.
    mesh->tri_source.resize(nk);
    if (m.run_source_id.empty()) {
        std::fill(mesh->tri_source.begin(), mesh->tri_source.end(), reserve_ids(1));
    } else {
        std::size_t run = 0;
        for (std::size_t k = 0; k < nk; ++k) {
            const std::uint64_t corner = 3 * static_cast<std::uint64_t>(kept[k]);
            while (corner >= starts[run + 1]) ++run;
            mesh->tri_source[k] = m.run_source_id[run];
        }
    }

    // Extra properties: one row per input vertex that a kept corner uses, in input order.
    if (np > 3) {
        mesh->num_prop = np;
        std::vector<std::int32_t> row(nv, -1);
        mesh->tri_prop.resize(nk);
        for (std::size_t k = 0; k < nk; ++k)
            for (int i = 0; i < 3; ++i)
                row[m.tri_verts[3 * static_cast<std::size_t>(kept[k]) + i]] = 0;
        std::int32_t next = 0;
        for (std::size_t v = 0; v < nv; ++v)
            if (row[v] >= 0) {
                row[v] = next++;
                mesh->prop.insert(mesh->prop.end(), m.vert_properties.begin() + v * np + 3,
                                  m.vert_properties.begin() + (v + 1) * np);
            }
        for (std::size_t k = 0; k < nk; ++k)
            for (int i = 0; i < 3; ++i)
                mesh->tri_prop[k][i] = row[m.tri_verts[3 * static_cast<std::size_t>(kept[k]) + i]];
    }
    mesh->update_bbox();
    return {Status::NoError, std::move(mesh)};
}

}  // namespace tl::solid::detail
