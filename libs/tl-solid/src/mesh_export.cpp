/*
 * Flattens an indexed mesh into a record of vertex rows, triangle corners and per-source runs. A
 * triangle order grouped by source is worked out first, and both the corner list and the run table
 * follow it, so they must use the same one. With positions alone, points are copied across and
 * keep their indices. With extra properties, corners refer to property rows instead, and merge
 * pairs tie together the rows that lie at one point.
 */
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "mesh_io.hpp"

namespace tl::solid::detail {
namespace {

// The triangles by source, each source's in their own order. A solid has few sources and long
// runs of one, so this counts them out instead of sorting every triangle.
std::vector<std::uint32_t> source_order(const std::vector<std::uint32_t>& source) {
    const std::size_t nt = source.size();
    std::vector<std::uint32_t> order(nt);
    // Empty input returns here too, so the code below has at least two triangles.
    if (std::is_sorted(source.begin(), source.end())) {
        std::iota(order.begin(), order.end(), 0u);
        return order;
    }
    std::vector<std::uint32_t> ids;
    for (std::size_t t = 0; t < nt; ++t)
        if (t == 0 || source[t] != source[t - 1]) ids.push_back(source[t]);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<std::uint32_t> rank(nt);
    for (std::size_t t = 0; t < nt; ++t)
        rank[t] = t > 0 && source[t] == source[t - 1]
                      ? rank[t - 1]
                      : static_cast<std::uint32_t>(
                            std::lower_bound(ids.begin(), ids.end(), source[t]) - ids.begin());
    // Counts go one slot late, so the running sum leaves in start[r] the first output slot of rank
    // r. Sources {7, 2, 7} have ranks {1, 0, 1}; the counts {0, 1, 2} sum to {0, 1, 3}, and the
    // order becomes {1, 0, 2}.
    std::vector<std::size_t> start(ids.size() + 1, 0);
    for (const std::uint32_t r : rank) ++start[r + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (std::size_t t = 0; t < nt; ++t) order[start[rank[t]]++] = static_cast<std::uint32_t>(t);
    return order;
}

}  // namespace

Mesh64 export_mesh(const MeshData& m) {
    Mesh64 out;
    out.num_prop = m.num_prop;
    const std::size_t nt = m.tri.size();
    const std::vector<std::uint32_t> order = source_order(m.tri_source);

    out.tri_verts.reserve(3 * nt);
    if (m.num_prop == 3) {
        out.vert_properties.reserve(3 * m.pos.size());
        for (const Vec3& p : m.pos)
            out.vert_properties.insert(out.vert_properties.end(), {p.x, p.y, p.z});
        for (std::uint32_t t : order)
            for (int i = 0; i < 3; ++i)
                out.tri_verts.push_back(static_cast<std::uint64_t>(m.tri[t][i]));
    } else {
        // One row per property row and point of the surface using it (a row shared by two
        // points, as after a vertex split, is written once for each); rows at one point are
        // merged to the first of them.
        const std::size_t extra = m.extra();
        const std::size_t rows = extra ? m.prop.size() / extra : 0;
        std::vector<std::int32_t> point_of(rows, -1);
        std::vector<std::pair<std::int32_t, std::int32_t>> written;  // (row, point)
        std::unordered_map<std::uint64_t, std::uint64_t> copies;
        for (std::size_t t = 0; t < nt; ++t)
            for (int i = 0; i < 3; ++i) {
                const std::int32_t r = m.tri_prop[t][i];
                // The first corner to use a row claims it for its point; a row no corner uses
                // stays at -1.
                if (point_of[r] < 0) point_of[r] = m.tri[t][i];
            }
        // The original rows go in first and in order, so a row's index in the output equals its
        // index here and out_row can return r unchanged.
        for (std::size_t r = 0; r < rows; ++r)
            written.push_back({static_cast<std::int32_t>(r), point_of[r]});
        auto out_row = [&](std::size_t t, int i) -> std::uint64_t {
            const std::int32_t r = m.tri_prop[t][i], p = m.tri[t][i];
            if (point_of[r] == p) return static_cast<std::uint64_t>(r);
            const std::uint64_t key = (std::uint64_t(std::uint32_t(r)) << 32) | std::uint32_t(p);
            // The size before the push is the index the new copy will get. With 6 rows, row 4
            // claimed by point 1 and also used by point 9 gets a copy at index 6.
            auto [it, fresh] = copies.try_emplace(key, written.size());
            if (fresh) written.push_back({r, p});
            return it->second;
        };
        // This may append to written, so it has to finish before the rows are emitted below.
        for (std::uint32_t t : order)
            for (int i = 0; i < 3; ++i) out.tri_verts.push_back(out_row(t, i));
        std::vector<std::int64_t> first_row(m.pos.size(), -1);
        out.vert_properties.reserve(written.size() * m.num_prop);
        for (std::size_t w = 0; w < written.size(); ++w) {
            const auto [r, p] = written[w];
            // An unused row is still emitted, at the origin and unmerged, because dropping it
            // would shift the indices after it.
            const Vec3 pos = p >= 0 ? m.pos[p] : Vec3{};
            out.vert_properties.insert(out.vert_properties.end(), {pos.x, pos.y, pos.z});
            out.vert_properties.insert(out.vert_properties.end(), m.prop.begin() + r * extra,
                                       m.prop.begin() + (r + 1) * extra);
            if (p < 0) continue;
            if (first_row[p] < 0) {
                first_row[p] = static_cast<std::int64_t>(w);
            } else {
                out.merge_from_vert.push_back(w);
                out.merge_to_vert.push_back(static_cast<std::uint64_t>(first_row[p]));
            }
        }
    }

    // Starts count corners, not triangles: sources {7, 2, 7} give starts {0, 3, 9} for ids {2, 7}.
    // The closing entry makes one more start than ids, so an empty mesh has the single start 0.
    for (std::size_t k = 0; k < nt; ++k) {
        const std::uint32_t id = m.tri_source[order[k]];
        if (k == 0 || id != out.run_source_id.back()) {
            out.run_starts.push_back(3 * k);
            out.run_source_id.push_back(id);
        }
    }
    out.run_starts.push_back(3 * nt);
    return out;
}

}  // namespace tl::solid::detail
