// Compose (side by side, no Boolean) and decompose (into connected pieces).
#include <numeric>

#include "node.hpp"

namespace tl::solid {

using detail::Evaluated;
using detail::MeshData;
using detail::Tri;

// Evaluates the operands in order and appends their meshes into one without intersecting them. The
// first failed operand decides the result, and operands without a mesh are skipped.
Solid Solid::compose(std::span<const Solid> solids) {
    std::vector<detail::MeshPtr> meshes;
    for (const Solid& s : solids) {
        Evaluated e = detail::evaluate(s);
        if (!e.ok()) return detail::make_solid(Evaluated::fail(e.status));
        if (e.has_mesh()) meshes.push_back(e.mesh);
    }
    if (meshes.empty()) return Solid();
    if (meshes.size() == 1) return detail::make_solid(Evaluated{Status::NoError, meshes.front()});
    // Summed in 64 bits and tested by fits before anything is reserved, so an oversized result is
    // refused before its memory is asked for.
    std::int64_t tris = 0, verts = 0;
    bool same_props = true;
    for (const auto& m : meshes) {
        tris += static_cast<std::int64_t>(m->tri.size());
        verts += static_cast<std::int64_t>(m->pos.size());
        same_props = same_props && m->num_prop == meshes.front()->num_prop;
    }
    if (!detail::fits(tris, verts))
        return detail::make_solid(Evaluated::fail(Status::ResultTooLarge));
    auto out = std::make_shared<MeshData>();
    // Operands with differing property counts fall back to 3, the count at which decompose finds
    // no extra property rows to copy.
    out->num_prop = same_props ? meshes.front()->num_prop : 3;
    out->pos.reserve(verts);
    out->tri.reserve(tris);
    out->tri_source.reserve(tris);
    for (const auto& m : meshes) detail::append_mesh(*out, *m);
    return detail::make_solid(std::move(out));
}

// Joins the corners of each triangle in a union-find, numbers the resulting sets, then copies each
// triangle into its piece's mesh. A failure comes back as a single failed solid, whereas an empty
// solid gives an empty list.
std::vector<Solid> Solid::decompose() const {
    const detail::Cancel cancel = detail::cancel_of(*this);
    const Evaluated e = detail::evaluate(*this);
    if (!e.ok()) return {detail::make_solid(Evaluated::fail(e.status))};
    if (!e.has_mesh()) return {};
    const MeshData& m = *e.mesh;
    const std::size_t nv = m.pos.size(), nt = m.tri.size();

    // Vertices are never shared between fans, so pieces connect exactly through vertices.
    std::vector<std::int32_t> parent(nv);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::int32_t x) {
        while (parent[x] != x) {
            // Path halving: each visited vertex is pointed at its grandparent, which keeps later
            // searches short.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    auto unite = [&](std::int32_t a, std::int32_t b) {
        a = find(a);
        b = find(b);
        // The smaller index becomes the root, so a set's root is its lowest vertex: uniting 7 with
        // 3 sets parent[7] = 3.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    for (std::size_t t = 0; t < nt; ++t) {
        // Polls for cancellation once every 65536 triangles, starting with the first.
        if ((t & 0xFFFF) == 0 && cancel())
            return {detail::make_solid(Evaluated::fail(Status::Cancelled))};
        // Two unions are enough, as corners 1 and 2 become connected through corner 0.
        unite(m.tri[t][0], m.tri[t][1]);
        unite(m.tri[t][0], m.tri[t][2]);
    }

    // Pieces in order of their first triangle.
    std::vector<std::int32_t> piece_of_root(nv, -1), piece_of_tri(nt);
    std::int32_t pieces = 0;
    for (std::size_t t = 0; t < nt; ++t) {
        // Any corner would do, since all three share a root by now.
        const std::int32_t r = find(m.tri[t][0]);
        if (piece_of_root[r] < 0) piece_of_root[r] = pieces++;
        piece_of_tri[t] = piece_of_root[r];
    }
    // A connected solid hands back the mesh it already has, without a copy.
    if (pieces == 1) return {detail::make_solid(Evaluated{Status::NoError, e.mesh})};

    std::vector<std::shared_ptr<MeshData>> out(pieces);
    for (auto& p : out) {
        p = std::make_shared<MeshData>();
        p->num_prop = m.num_prop;
    }
    // Property rows may be shared by corners of different pieces: each piece gets its own copy.
    std::vector<std::int32_t> new_vert(nv, -1), new_row, row_piece;
    if (m.num_prop > 3) {
        new_row.assign(m.prop.size() / m.extra(), -1);
        row_piece.assign(new_row.size(), -1);
    }
    for (std::size_t t = 0; t < nt; ++t) {
        MeshData& p = *out[piece_of_tri[t]];
        Tri tri, row{};
        for (int i = 0; i < 3; ++i) {
            // One table serves all pieces because a vertex belongs to exactly one of them; -1
            // means not yet copied.
            std::int32_t& v = new_vert[m.tri[t][i]];
            if (v < 0) {
                v = static_cast<std::int32_t>(p.pos.size());
                p.pos.push_back(m.pos[m.tri[t][i]]);
            }
            tri[i] = v;
            if (m.num_prop > 3) {
                const std::int32_t old = m.tri_prop[t][i];
                std::int32_t& r = new_row[old];
                // new_row[old] holds only for the piece noted in row_piece[old]. When a triangle
                // of another piece uses the row, it is copied again and both entries are replaced.
                if (row_piece[old] != piece_of_tri[t]) {
                    row_piece[old] = piece_of_tri[t];
                    // The index is taken before the insert: with 2 extra values per row and 6
                    // stored, the new row is number 3.
                    r = static_cast<std::int32_t>(p.prop.size() / m.extra());
                    p.prop.insert(p.prop.end(), m.prop.begin() + old * m.extra(),
                                  m.prop.begin() + (old + 1) * m.extra());
                }
                row[i] = r;
            }
        }
        p.tri.push_back(tri);
        p.tri_source.push_back(m.tri_source[t]);
        if (m.num_prop > 3) p.tri_prop.push_back(row);
    }
    std::vector<Solid> result;
    result.reserve(pieces);
    for (auto& p : out) result.push_back(detail::make_solid(std::move(p)));
    return result;
}

}  // namespace tl::solid
